/*
 * Serves a mutex-guarded list of word pairs to COM callers and to in-process code. The two word
 * getters share GetWord, which checks the index and returns one half of a pair as a variant, while
 * GetEntry gives direct access to the pair. The modifying COM methods check their arguments,
 * answer S_FALSE and leave the list as it was; among the methods here only Clear changes it. The
 * mutex is recursive, so a thread that already holds it can call in again.
 */
#include "targintf/zircel2/DcacheHandler.h"

#include <mutex>

#include "framework/base/comext/AtlExtVariant.h"
#include "framework/base/storage/ZEBStorageWrapper.h"

KRV_DISPATCH_TABLE(DIZEBDcacheHandler) {
  using D = DIZEBDcacheHandler;
  // Late-bound clients call by these numbers, so an identifier must stay with its method.
  // GetRangeObject, Load and Save have no entry and are reached through IZEBDcacheHandler.
  static const platform::DispatchTable table{platform::DispMethod("GetEnumerator", 1, &D::GetEnumerator),
                                             platform::DispMethod("GetCount", 2, &D::GetCount),
                                             platform::DispMethod("GetFirstWord", 3, &D::GetFirstWord),
                                             platform::DispMethod("GetSecondWord", 4, &D::GetSecondWord),
                                             platform::DispMethod("Add", 5, &D::Add),
                                             platform::DispMethod("Remove", 6, &D::Remove),
                                             platform::DispMethod("RemoveAll", 7, &D::RemoveAll)};
  return table;
}

HRESULT CoDcacheHandler::GetEnumerator(IUnknown** enumerator) { return enumerator ? S_FALSE : E_POINTER; }

HRESULT CoDcacheHandler::GetCount(LONG* count) {
  if (!count) return E_POINTER;
  std::lock_guard<std::recursive_mutex> hold(ObjectMutex());
  *count = static_cast<LONG>(m_entries.size());
  return S_OK;
}

HRESULT CoDcacheHandler::GetWord(LONG index, VARIANT* value, bool second) {
  if (!value) return E_POINTER;
  try {
    std::lock_guard<std::recursive_mutex> hold(ObjectMutex());
    // The sign is tested before the cast, which would turn -1 into a huge size_t. With two
    // entries, index 1 passes and index 2 gives E_INVALIDARG.
    if (index < 0 || static_cast<size_t>(index) >= m_entries.size()) return E_INVALIDARG;
    const Entry& entry = m_entries[static_cast<size_t>(index)];
    AtlExt::GetVariantFromDword(second ? entry.second : entry.first, *value);
    return S_OK;
  } catch (...) {
    // An exception must not cross the COM boundary, so one from the lock or the conversion becomes
    // a failure code.
    return E_UNEXPECTED;
  }
}

HRESULT CoDcacheHandler::GetFirstWord(LONG index, VARIANT* value) { return GetWord(index, value, false); }

HRESULT CoDcacheHandler::GetSecondWord(LONG index, VARIANT* value) { return GetWord(index, value, true); }

HRESULT CoDcacheHandler::Add(VARIANT first, VARIANT second, LONG* index) {
  if (!index) return E_POINTER;
  DWORD word = 0;
  // Both values must convert to a DWORD; a pair that passes is still not stored, and the caller
  // gets index -1 with S_FALSE.
  if (!AtlExt::GetDwordFromVariant(first, word) || !AtlExt::GetDwordFromVariant(second, word)) return E_INVALIDARG;
  *index = -1;
  return S_FALSE;
}

HRESULT CoDcacheHandler::Remove(LONG, VARIANT_BOOL* done) {
  if (!done) return E_POINTER;
  *done = VARIANT_FALSE;
  return S_FALSE;
}

HRESULT CoDcacheHandler::RemoveAll(VARIANT_BOOL* done) {
  if (!done) return E_POINTER;
  *done = VARIANT_FALSE;
  return S_FALSE;
}

HRESULT CoDcacheHandler::GetRangeObject(LONG, IUnknown** object) { return object ? S_FALSE : E_POINTER; }

HRESULT CoDcacheHandler::Load(IUnknown* storage) {
  if (!storage) return E_POINTER;
  CZEBStorageWrapper node;
  // Only tests whether the storage can be wrapped: no entry is read, and Save, which calls this,
  // writes none.
  return node.Create(storage) ? S_OK : E_INVALIDARG;
}

HRESULT CoDcacheHandler::Save(IUnknown* storage) { return Load(storage); }

void CoDcacheHandler::Clear() {
  std::lock_guard<std::recursive_mutex> hold(ObjectMutex());
  m_entries.clear();
}

size_t CoDcacheHandler::GetEntryCount() {
  std::lock_guard<std::recursive_mutex> hold(ObjectMutex());
  return m_entries.size();
}

const CoDcacheHandler::Entry* CoDcacheHandler::GetEntry(size_t index) {
  std::lock_guard<std::recursive_mutex> hold(ObjectMutex());
  return index < m_entries.size() ? &m_entries[index] : nullptr;
}
