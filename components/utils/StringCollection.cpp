/*
 * Keeps an ordered list of UTF-8 texts behind a BSTR interface and moves it to and from a storage
 * node. The methods that touch the list take the object lock for themselves, and index checks go
 * through Inside. Load refills the list through RemoveAll and Add, while Save writes from a copy,
 * so neither holds the lock during calls into the storage.
 */
#include "components/utils/StringCollection.h"

#include "components/utils/Guard.h"
#include "interfaces/ZEBStorage.h"

namespace krvutils {

HRESULT CoZEBStringCollection::GetItem(LONG index, BSTR* text) {
  if (!text) return E_POINTER;
  auto lock = LockObject();
  // A bad index is not an error: S_FALSE comes back and *text is left untouched.
  if (!Inside(index)) return S_FALSE;
  return platform::Bstr(items_[index]).CopyTo(text);
}

// An index outside the list, negative ones included, appends instead of failing: SetItem(7, x) on
// three items makes x item 3.
HRESULT CoZEBStringCollection::SetItem(LONG index, BSTR text) {
  if (!text) return E_INVALIDARG;
  auto lock = LockObject();
  if (Inside(index)) {
    items_[index] = platform::BstrToUtf8(text);
  } else {
    items_.push_back(platform::BstrToUtf8(text));
  }
  return S_OK;
}

HRESULT CoZEBStringCollection::GetCount(LONG* count) {
  if (!count) return E_POINTER;
  auto lock = LockObject();
  *count = static_cast<LONG>(items_.size());
  return S_OK;
}

// Answers false together with S_FALSE, whatever the collection holds.
HRESULT CoZEBStringCollection::GetOption(VARIANT_BOOL* option) {
  if (!option) return E_POINTER;
  *option = VARIANT_FALSE;
  return S_FALSE;
}

// Hands back the new number of items, not the index of the added one: the first Add gives 1 for
// item 0.
HRESULT CoZEBStringCollection::Add(BSTR text, LONG* count) {
  if (!count) return E_POINTER;
  if (!text) return E_INVALIDARG;
  auto lock = LockObject();
  items_.push_back(platform::BstrToUtf8(text));
  *count = static_cast<LONG>(items_.size());
  return S_OK;
}

HRESULT CoZEBStringCollection::RemoveAll() {
  auto lock = LockObject();
  items_.clear();
  return S_OK;
}

HRESULT CoZEBStringCollection::Clone(IDispatch** clone) {
  if (!clone) return E_POINTER;
  *clone = nullptr;
  platform::ComPtr<CoZEBStringCollection> copy;
  HRESULT hr = platform::CreateInstance(&copy);
  if (FAILED(hr)) return hr;
  {
    auto lock = LockObject();
    // Only the source needs the lock; nobody else knows the new copy yet.
    copy->items_ = items_;
  }
  return copy->QueryInterface(platform::IidOf<DIZEBStringCollection>(), reinterpret_cast<void**>(clone));
}

HRESULT CoZEBStringCollection::Insert(LONG index, BSTR text) {
  if (!text) return E_INVALIDARG;
  auto lock = LockObject();
  // Insert(1, x) turns a, b into a, x, b. An index outside the list, one equal to its size
  // included, appends.
  items_.insert(Inside(index) ? items_.begin() + index : items_.end(), platform::BstrToUtf8(text));
  return S_OK;
}

HRESULT CoZEBStringCollection::Remove(LONG index) {
  auto lock = LockObject();
  if (!Inside(index)) return S_FALSE;
  items_.erase(items_.begin() + index);
  return S_OK;
}

namespace {

// Gives an empty pointer both for a null storage and for an object without DIZEBStorage; Load and
// Save turn that into E_INVALIDARG.
platform::ComPtr<DIZEBStorage> NodeOf(IUnknown* storage) {
  platform::ComPtr<DIZEBStorage> node;
  if (storage) storage->QueryInterface(IID_PPV_ARGS(&node));
  return node;
}

platform::Bstr ItemName(size_t index) { return platform::Bstr("Item" + std::to_string(index)); }

}  // namespace

HRESULT CoZEBStringCollection::Load(IUnknown* storage) {
  platform::ComPtr<DIZEBStorage> node = NodeOf(storage);
  if (!node) return E_INVALIDARG;
  return GuardUnexpected([&] {
    RemoveAll();
    LONG size = 0;
    // The list is already cleared here, so a node without a readable "Size" loads as an empty
    // collection with S_OK.
    if (node->ReadLong(platform::Bstr("Size").Get(), 0, &size) != S_OK) return S_OK;
    for (LONG i = 0; i < size; ++i) {
      BSTR text = nullptr;
      const HRESULT hr = node->ReadString(ItemName(static_cast<size_t>(i)).Get(), &text);
      // Storages answer S_FALSE for an empty text (the ini files keep none): below "Size" that
      // is an empty item, so a saved empty text does not cut off the items after it.
      if (hr != S_OK) {
        SysFreeString(text);
        text = nullptr;
        // A real failure ends the loop but keeps the items read so far, and the result is still
        // S_OK.
        if (hr != S_FALSE) break;
      }
      platform::Bstr item;
      // Attach takes over the BSTR from ReadString, so item frees it at the end of the pass.
      item.Attach(text);
      LONG count = 0;
      Add(item.Get() ? item.Get() : platform::Bstr("").Get(), &count);
    }
    return S_OK;
  });
}

HRESULT CoZEBStringCollection::Save(IUnknown* storage, LONG) {
  platform::ComPtr<DIZEBStorage> node = NodeOf(storage);
  if (!node) return E_INVALIDARG;
  return GuardUnexpected([&] {
    std::vector<std::string> items;
    {
      auto lock = LockObject();
      items = items_;
    }
    // "Size" goes first because Load trusts it as the number of items to ask for. A write that is
    // refused here or below ends the save, still with S_OK.
    if (node->WriteLong(platform::Bstr("Size").Get(), static_cast<LONG>(items.size()), 0, 0) != S_OK) return S_OK;
    for (size_t i = 0; i < items.size(); ++i) {
      // An empty text goes as an empty string, not as a missing one.
      const platform::Bstr text = items[i].empty() ? platform::Bstr(u"") : platform::Bstr(items[i]);
      if (node->WriteString(ItemName(i).Get(), text.Get()) != S_OK) break;
    }
    return S_OK;
  });
}

// Serves the lister calls, which have no use for the count that Add demands.
HRESULT CoZEBStringCollection::Append(BSTR text) {
  auto lock = LockObject();
  items_.push_back(platform::BstrToUtf8(text));
  return S_OK;
}

}  // namespace krvutils
