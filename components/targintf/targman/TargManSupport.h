// Shared pieces of the target manager's objects: out-value helpers, the reading of connect
// reset modes, the enumerator builder and the lock taken by the "locked" members.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "interfaces/ZEBTargetManager.h"
#include "platform/com/Com.h"

namespace targman {

// Writes a boolean out value when given; S_OK for true, S_FALSE for false.
inline HRESULT BoolOut(VARIANT_BOOL* out, bool value) {
  if (out) *out = value ? VARIANT_TRUE : VARIANT_FALSE;
  return value ? S_OK : S_FALSE;
}

// A copy of the text; E_POINTER without a place for it.
HRESULT GiveText(const std::string& text, BSTR* out);

// The object queried for iid into out (with a reference); S_FALSE for no object.
HRESULT GiveObject(IUnknown* object, REFIID iid, void** out);
template <class I>
HRESULT GiveObject(IUnknown* object, I** out) {
  return GiveObject(object, platform::IidOf<I>(), reinterpret_cast<void**>(out));
}

// The connect reset modes: 0 "Default", 1 "Reset", 2 "Break", 3 "KeepRunning", 4
// "ResetPassive". A text is a name (case-blind, unknown names 0), anything else a number (a
// failed conversion 0); numbers are not range-checked.
LONG ReadResetMode(const VARIANT& mode);

// A zero-based index from a variant; false when it cannot be converted.
bool IndexFromVariant(const VARIANT& key, DWORD& index);

// The text of a VT_BSTR variant; false for other types.
bool TextFromVariant(const VARIANT& key, std::string& text);

// The member a key names: a text is a name (byName), anything else a zero-based index (byIndex,
// null past the end). False when the key is neither a text nor a number; `found` null when nothing
// matches.
template <class T, class ByName, class ByIndex>
bool FindByKey(const VARIANT& key, ByName byName, ByIndex byIndex, T*& found) {
  found = nullptr;
  std::string name;
  if (TextFromVariant(key, name)) {
    found = byName(name);
    return true;
  }
  DWORD index = 0;
  if (!IndexFromVariant(key, index)) return false;
  found = byIndex(index);
  return true;
}

// The same over a list of members that know their names (HasName).
template <class T>
bool FindByKey(const VARIANT& key, const std::vector<T*>& items, T*& found) {
  return FindByKey(
      key,
      [&](const std::string& name) -> T* {
        for (T* item : items)
          if (item->HasName(name)) return item;
        return nullptr;
      },
      [&](DWORD index) { return index < items.size() ? items[index] : nullptr; }, found);
}

// Collects dispatch pointers for an enumerator: room for n elements and a terminator.
class CVariantArray {
 public:
  CVariantArray() = default;
  CVariantArray(const CVariantArray&) = delete;
  CVariantArray& operator=(const CVariantArray&) = delete;
  ~CVariantArray() { Free(); }

  BOOL Alloc(size_t n);
  // Appends a VT_DISPATCH element with one reference while there is room.
  BOOL AddDispatch(IDispatch* object);
  void Free();
  // An IEnumVARIANT over copies of the elements that keeps the owner alive; FALSE when it
  // cannot be made.
  BOOL CreateEnum(IUnknown* owner, IUnknown** out);

 private:
  std::vector<platform::Variant> m_items;
  size_t m_capacity = 0;
};

// Builds an enumerator over the dispatch interfaces of the objects; E_POINTER without out,
// S_FALSE when it cannot be built.
template <class T>
HRESULT EnumerateDispatch(const std::vector<T*>& objects, IUnknown* owner, IUnknown** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  CVariantArray array;
  if (!array.Alloc(objects.size())) return S_FALSE;
  for (T* object : objects) array.AddDispatch(object->Dispatch());
  return array.CreateEnum(owner, out) ? S_OK : S_FALSE;
}

// Runs a member body: exceptions become E_UNEXPECTED.
template <class F>
HRESULT Guarded(F&& body) {
  try {
    return body();
  } catch (...) {
    return E_UNEXPECTED;
  }
}

// A "locked" member of an object of the target model: the manager's lock, then the object's;
// `detached` without a manager (also when it went while waiting for the locks).
template <class M, class O, class F>
HRESULT LockedMember(M* const& manager, O& object, F&& body, HRESULT detached = S_FALSE) {
  M* held = manager;
  if (!held) return detached;
  auto managerLock = held->LockObject();
  auto lock = object.LockObject();
  if (!manager) return detached;
  return Guarded(body);
}

// The owning object's automation interface: E_POINTER without out, E_FAIL without owner.
template <class T>
HRESULT GiveOwner(T* owner, IDispatch** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  return owner ? GiveObject(owner->Dispatch(), out) : E_FAIL;
}

// "Target%u" and the like.
std::string Numbered(const char* format, size_t number);

}  // namespace targman
