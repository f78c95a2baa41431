/*
 * Keeps pairs of key and text in a vector and reads, changes or removes them by key or position.
 * GetString, SetString and RemoveString turn their VARIANT into an index with Find and answer
 * S_FALSE when there is none. They hold the lock from the search until the entry has been used,
 * because an index is valid only as long as the vector stays unchanged.
 */
#include "components/utils/StringTable.h"

#include "components/utils/Guard.h"
#include "framework/base/comext/AtlExtVariant.h"
#include "platform/core/Text.h"

namespace krvutils {

// The caller must hold the lock. A text is not tried as a number: "2" looks for the key "2", while
// the number 2 means the third entry.
size_t CoZEBStringTable::Find(const VARIANT& key) const {
  if (key.vt == VT_BSTR) {
    const std::string name = platform::BstrToUtf8(key.bstrVal);
    for (size_t i = 0; i < entries_.size(); ++i)
      if (platform::EqualsNoCase(entries_[i].first, name)) return i;
    return entries_.size();
  }
  DWORD position = 0;
  if (!AtlExt::GetDwordFromVariant(key, position) || position >= entries_.size()) return entries_.size();
  return position;
}

HRESULT CoZEBStringTable::GetSize(ULONG* size) {
  if (!size) return E_POINTER;
  auto lock = LockObject();
  *size = static_cast<ULONG>(entries_.size());
  return S_OK;
}

HRESULT CoZEBStringTable::Clear() {
  auto lock = LockObject();
  entries_.clear();
  return S_OK;
}

HRESULT CoZEBStringTable::GetString(VARIANT key, BSTR* text) {
  if (!text) return E_POINTER;
  return GuardUnexpected([&] {
    auto lock = LockObject();
    const size_t i = Find(key);
    if (i == entries_.size()) return S_FALSE;
    return platform::Bstr(entries_[i].second).CopyTo(text);
  });
}

HRESULT CoZEBStringTable::AddString(BSTR text, VARIANT key) {
  try {
    std::string name;
    // Keys are stored as text, so a number 7 becomes "7" and is found again only by that text.
    // VT_EMPTY gives an empty key.
    if (key.vt != VT_EMPTY) {
      platform::Variant converted;
      if (FAILED(VariantChangeType(&converted, &key, 0, VT_BSTR))) return E_FAIL;
      name = platform::BstrToUtf8(converted.bstrVal);
    }
    const std::string value = text ? platform::BstrToUtf8(text) : std::string();
    auto lock = LockObject();
    entries_.emplace_back(std::move(name), value);
    return S_OK;
  } catch (...) {
    return E_FAIL;
  }
}

HRESULT CoZEBStringTable::RemoveString(VARIANT key) {
  auto lock = LockObject();
  const size_t i = Find(key);
  if (i == entries_.size()) return S_FALSE;
  // Later entries move down one position. Among duplicate keys only the first goes, and the next
  // one then answers to the key.
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
  return S_OK;
}

HRESULT CoZEBStringTable::SetString(VARIANT key, BSTR text) {
  return GuardUnexpected([&] {
    auto lock = LockObject();
    const size_t i = Find(key);
    if (i == entries_.size()) return S_FALSE;
    // The key and the position stay; a null text empties the entry.
    entries_[i].second = text ? platform::BstrToUtf8(text) : std::string();
    return S_OK;
  });
}

}  // namespace krvutils
