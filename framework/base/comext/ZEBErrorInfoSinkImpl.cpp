/*
 * Puts a mutex and HRESULT answers around the error list. Each reader checks its out-pointer,
 * takes m_lock, moves the list's position and passes the entry, with its reference, through
 * Answer. The position belongs to the sink and not to a caller, so two threads that walk it at the
 * same time move each other's place.
 */
#include "framework/base/comext/ZEBErrorInfoSinkImpl.h"

HRESULT CoZEBErrorInfoSinkImpl::CreateInstance(IZEBErrorInfoSink** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  CoZEBErrorInfoSinkImpl* sink = nullptr;
  const HRESULT hr = platform::CreateInstance(&sink);
  if (FAILED(hr)) return hr == E_OUTOFMEMORY ? hr : E_OUTOFMEMORY;
  // The query takes the caller's reference and Release drops the creation one, so a failed query
  // leaves no object behind.
  const HRESULT qi = sink->QueryInterface(IID_IZEBErrorInfoSink, reinterpret_cast<void**>(out));
  sink->Release();
  return qi;
}

HRESULT CoZEBErrorInfoSinkImpl::Answer(IErrorInfo** out, IErrorInfo* entry) {
  *out = entry;
  // S_FALSE passes SUCCEEDED, so callers must compare with S_OK or test the pointer for null.
  return entry ? S_OK : S_FALSE;
}

HRESULT CoZEBErrorInfoSinkImpl::PushErrorInfo(IErrorInfo* info) {
  if (!info) return E_INVALIDARG;
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  m_list.Add(info);
  return S_OK;
}

HRESULT CoZEBErrorInfoSinkImpl::GetFirstErrorInfo(BOOL remove, IErrorInfo** info) {
  if (!info) return E_POINTER;
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  return Answer(info, m_list.GetFirst(remove));
}

HRESULT CoZEBErrorInfoSinkImpl::GetNextErrorInfo(IErrorInfo** info) {
  if (!info) return E_POINTER;
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  return Answer(info, m_list.GetNext());
}

HRESULT CoZEBErrorInfoSinkImpl::GetLastErrorInfo(BOOL remove, IErrorInfo** info) {
  if (!info) return E_POINTER;
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  return Answer(info, m_list.GetLast(remove));
}

HRESULT CoZEBErrorInfoSinkImpl::GetPrevErrorInfo(IErrorInfo** info) {
  if (!info) return E_POINTER;
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  return Answer(info, m_list.GetPrev());
}

HRESULT CoZEBErrorInfoSinkImpl::Clear() {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  m_list.Clear();
  return S_OK;
}
