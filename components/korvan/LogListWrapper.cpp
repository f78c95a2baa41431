/*
 * Holds one counted reference to a log list and an optional event connection to it, and turns the
 * list's HRESULTs into return values or exceptions. Create feeds Attach, which swaps lists through
 * Detach and may then call Advise; the cookie is nonzero exactly while connected. Attaching,
 * advising and GetLogSink report failure as FALSE, whereas the forwarding members pass through
 * List and Check and can raise.
 */
#include "components/korvan/LogListWrapper.h"

#include "framework/base/comext/ZEBUtilitiesWrapper.h"
#include "framework/base/comext/ZEBWrapperSupport.h"
#include "platform/com/ComPtr.h"
#include "platform/com/ConnectionPoint.h"

using ZEBWrapper::Check;
using ZEBWrapper::CInBstr;

// The local pointer owns the creation reference and drops it on return; Attach gets its own
// through QueryInterface. When creation fails, a list held earlier stays attached.
BOOL CZEBLogListWrapper::Create(BOOL advise) {
  platform::ComPtr<IUnknown> object;
  object.Attach(ZEBWrapper::CreateUtilityObject(kClassName));
  return object && Attach(object.Get(), advise);
}

// The new object is queried before the old list is let go, so a null or unsuitable object changes
// nothing. TRUE means the list is held, even if advising failed; IsAdvised tells the difference.
BOOL CZEBLogListWrapper::Attach(IUnknown* object, BOOL advise) {
  if (!object) return FALSE;
  void* list = nullptr;
  if (FAILED(object->QueryInterface(IID_IZEBLogList, &list)) || !list) return FALSE;
  // QueryInterface added a reference, which must be given back here because the wrapper already
  // owns one for this list.
  if (list == m_pList) {
    static_cast<IZEBLogList*>(list)->Release();
    return FALSE;
  }
  Detach();
  m_pList = static_cast<IZEBLogList*>(list);
  if (advise) Advise();
  return TRUE;
}

BOOL CZEBLogListWrapper::Advise() {
  if (!m_pList) return FALSE;
  if (m_dwCookie != 0) return TRUE;
  DWORD cookie = 0;
  if (FAILED(platform::Advise(m_pList, static_cast<_IZEBLogListEvents*>(this), IID__IZEBLogListEvents, &cookie)))
    return FALSE;
  m_dwCookie = cookie;
  return TRUE;
}

void CZEBLogListWrapper::Detach() {
  IZEBLogList* list = m_pList;
  if (!list) return;
  // Unadvise needs the list alive, so it comes before Release. Cookie and pointer are each cleared
  // ahead of the call that ends them, so a nested Detach does not repeat it.
  if (m_dwCookie != 0) {
    DWORD cookie = m_dwCookie;
    m_dwCookie = 0;
    platform::Unadvise(list, IID__IZEBLogListEvents, &cookie);
  }
  m_pList = nullptr;
  list->Release();
}

BOOL CZEBLogListWrapper::GetLogSink(IZEBLogSink** sink) {
  if (!sink) return FALSE;
  *sink = nullptr;
  return m_pList && SUCCEEDED(m_pList->QueryInterface(IID_IZEBLogSink, reinterpret_cast<void**>(sink))) && *sink;
}

HRESULT CZEBLogListWrapper::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID__IZEBLogListEvents) {
    *object = static_cast<_IZEBLogListEvents*>(this);
    // No AddRef is needed: the sink's lifetime is not governed by its count.
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

IZEBLogList* CZEBLogListWrapper::List() const { return ZEBWrapper::Held(m_pList); }

void CZEBLogListWrapper::SetLimits(ULONG maximum, ULONG dropCount) { Check(List()->SetLimits(maximum, dropCount)); }
void CZEBLogListWrapper::Shutdown() { Check(List()->Shutdown()); }
void CZEBLogListWrapper::Clear() { Check(List()->Clear()); }

LONG CZEBLogListWrapper::GetCount() {
  LONG count = 0;
  Check(List()->GetCount(&count));
  return count;
}

LONG CZEBLogListWrapper::GetFirstIndex() {
  LONG index = 0;
  Check(List()->GetFirstIndex(&index));
  return index;
}

BOOL CZEBLogListWrapper::GetEntry(LONG index, ZEBLogEntry& entry) {
  const HRESULT hr = List()->GetEntry(index, &entry);
  // Tested before Check, which would raise for this code too; other failures still raise.
  if (hr == E_INVALIDARG) return FALSE;
  return Check(hr) == S_OK;
}

void CZEBLogListWrapper::SetLogLevel(LONG level) { Check(List()->SetLogLevel(level)); }

LONG CZEBLogListWrapper::GetLogLevel() {
  LONG level = 0;
  Check(List()->GetLogLevel(&level));
  return level;
}

void CZEBLogListWrapper::OpenLogFile(const char* path, BOOL append, const char* header) {
  // Fetched first, so a detached wrapper raises before any text is converted.
  IZEBLogList* list = List();
  Check(list->OpenLogFile(CInBstr(path), append ? 1 : 0, CInBstr(header)));
}

void CZEBLogListWrapper::CloseLogFile(const char* trailer) { Check(List()->CloseLogFile(CInBstr(trailer))); }

BOOL CZEBLogListWrapper::IsLogFileOpen() {
  LONG open = 0;
  Check(List()->IsLogFileOpen(&open));
  return open != 0;
}

void CZEBLogListWrapper::SaveToFile(const char* path, BOOL append) {
  IZEBLogList* list = List();
  Check(list->SaveToFile(CInBstr(path), append ? 1 : 0));
}

BOOL CZEBLogListWrapper::LoadFromFile(const char* path, BOOL append) {
  IZEBLogList* list = List();
  // A success code other than S_OK, such as S_FALSE, gives FALSE; a failed one raises.
  return Check(list->LoadFromFile(CInBstr(path), append ? 1 : 0)) == S_OK;
}

void CZEBLogListWrapper::SaveRangeToFile(const char* path, LONG first, LONG count) {
  IZEBLogList* list = List();
  Check(list->SaveRangeToFile(CInBstr(path), first, count));
}

BOOL CZEBLogListWrapper::CopyToClipboard(LONG first, LONG count) {
  return Check(List()->CopyToClipboard(first, count)) == S_OK;
}

BOOL CZEBLogListWrapper::GetEntryText(LONG index, std::string& text) {
  BSTR value = nullptr;
  const HRESULT hr = Check(List()->GetEntryText(index, &value));
  platform::Bstr held;
  // Takes ownership of the string, so it is freed on both returns; text changes only for S_OK.
  held.Attach(value);
  if (hr != S_OK) return FALSE;
  text = held.Utf8();
  return TRUE;
}
