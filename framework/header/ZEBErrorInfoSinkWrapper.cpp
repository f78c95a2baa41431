/*
 * Holds one counted reference to an error-info sink and forwards calls to it. Create or Attach
 * must succeed first; until then, and after Destroy, the forwarding calls answer FALSE.
 */
#include "framework/header/ZEBErrorInfoSinkWrapper.h"

#include "framework/base/comext/ZEBUtilitiesWrapper.h"
#include "platform/com/Bstr.h"
#include "platform/com/ComPtr.h"

BOOL CZEBErrorInfoSinkWrapper::Create() {
  platform::ComPtr<IUnknown> object;
  // The local pointer lets go of the object on return; the reference taken in Attach keeps the
  // sink alive.
  object.Attach(ZEBWrapper::CreateUtilityObject(kProgId));
  return object && Attach(object.Get());
}

BOOL CZEBErrorInfoSinkWrapper::Attach(IUnknown* object) {
  // The old sink goes first, so a failed Attach leaves the wrapper empty.
  Destroy();
  if (!object) return FALSE;
  void* sink = nullptr;
  if (FAILED(object->QueryInterface(IID_IZEBErrorInfoSink, &sink)) || !sink) return FALSE;
  // QueryInterface has already counted this reference, so there is no AddRef; Destroy releases it.
  m_pSink = static_cast<IZEBErrorInfoSink*>(sink);
  return TRUE;
}

void CZEBErrorInfoSinkWrapper::Destroy() {
  if (IZEBErrorInfoSink* sink = m_pSink) {
    m_pSink = nullptr;
    sink->Release();
  }
}

// The test is for S_OK exactly, so a success code such as S_FALSE also gives FALSE, here and in
// the calls below.
BOOL CZEBErrorInfoSinkWrapper::PushErrorInfo(IErrorInfo* info) { return m_pSink && m_pSink->PushErrorInfo(info) == S_OK; }
BOOL CZEBErrorInfoSinkWrapper::GetFirstErrorInfo(BOOL remove, IErrorInfo** info) {
  return m_pSink && m_pSink->GetFirstErrorInfo(remove, info) == S_OK;
}
BOOL CZEBErrorInfoSinkWrapper::GetNextErrorInfo(IErrorInfo** info) {
  return m_pSink && m_pSink->GetNextErrorInfo(info) == S_OK;
}
BOOL CZEBErrorInfoSinkWrapper::GetLastErrorInfo(BOOL remove, IErrorInfo** info) {
  return m_pSink && m_pSink->GetLastErrorInfo(remove, info) == S_OK;
}
BOOL CZEBErrorInfoSinkWrapper::GetPrevErrorInfo(IErrorInfo** info) {
  return m_pSink && m_pSink->GetPrevErrorInfo(info) == S_OK;
}
BOOL CZEBErrorInfoSinkWrapper::Clear() { return m_pSink && m_pSink->Clear() == S_OK; }

BOOL CZEBErrorInfoSinkWrapper::Show(HWND parent, const char* leadingText, const char* caption) {
  if (!m_pSink) return FALSE;
  platform::ComPtr<DIZEBErrorInfoSink> shower;
  if (FAILED(m_pSink->QueryInterface(IID_DIZEBErrorInfoSink, reinterpret_cast<void**>(shower.GetAddressOf()))) ||
      !shower)
    return FALSE;
  // Null texts become empty strings.
  const platform::Bstr text(leadingText ? leadingText : "");
  const platform::Bstr title(caption ? caption : "");
  return shower->ShowMessages(static_cast<LONGLONG>(reinterpret_cast<intptr_t>(parent)), text.Get(), title.Get()) == S_OK;
}
