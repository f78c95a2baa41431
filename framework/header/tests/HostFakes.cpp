// The bodies of the host stand-ins: the log sink, the error-info sink, the debug server and the
// log level listener.
#include "framework/header/tests/HostFakes.h"

namespace hostfakes {

// Release returns the count left after undoing the AddRef, so one holder goes 1, 2, 1 and the
// result is 1. The object must be alive.
ULONG RefCount(IUnknown* object) {
  object->AddRef();
  return object->Release();
}

HRESULT CLogSink::LogMessage(LONG kind, BSTR source, BSTR text) {
  if (!text) return E_INVALIDARG;
  lines.push_back({kind, platform::BstrToUtf8(source), platform::BstrToUtf8(text)});
  return S_OK;
}

HRESULT CLogSink::RegisterSource(IUnknown*, DWORD* id) {
  // Registration is off by default; the call then fails and leaves id unwritten.
  if (!registration) return E_NOTIMPL;
  *id = 7;
  return S_OK;
}

HRESULT CLogSink::UnregisterSource(DWORD id) {
  // The id is recorded before the answer is chosen, so a test sees the call even when it returns
  // E_NOTIMPL.
  unregistered.push_back(id);
  return registration ? S_OK : E_NOTIMPL;
}

HRESULT CLogSink::AddOutputStream(ISequentialStream*) { return E_NOTIMPL; }

HRESULT CLogSink::RemoveOutputStream(ISequentialStream*) { return E_NOTIMPL; }

HRESULT CLogSink::GetLogLevel(LONG* out) {
  if (!out) return E_POINTER;
  *out = level;
  return S_OK;
}

HRESULT CErrorSink::PushErrorInfo(IErrorInfo* info) {
  // Refusal is tested first, so a null info also gets E_FAIL then, and nothing is stored.
  if (refuse) return E_FAIL;
  if (!info) return E_INVALIDARG;
  // Appending keeps the order of arrival; CRecordingDiag::LastError reads the back element.
  pushed.emplace_back(info);
  return S_OK;
}

HRESULT CErrorSink::GetFirstErrorInfo(BOOL, IErrorInfo**) { return E_NOTIMPL; }

HRESULT CErrorSink::GetNextErrorInfo(IErrorInfo**) { return E_NOTIMPL; }

HRESULT CErrorSink::GetLastErrorInfo(BOOL, IErrorInfo**) { return E_NOTIMPL; }

HRESULT CErrorSink::GetPrevErrorInfo(IErrorInfo**) { return E_NOTIMPL; }

HRESULT CErrorSink::Clear() { return E_NOTIMPL; }

HRESULT CDebugServer::GetServiceObject(IUnknown** out) { return Give(service, out); }

HRESULT CDebugServer::GetCoreObject(IUnknown**) { return E_NOTIMPL; }

HRESULT CDebugServer::GetErrorInfoObject(IUnknown** out) { return Give(errorObject, out); }

// Clears the result before looking at the object, so an object the test never set yields E_FAIL
// and a null pointer.
HRESULT CDebugServer::Give(const platform::ComPtr<IUnknown>& object, IUnknown** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!object) return E_FAIL;
  return object.CopyTo(out);
}

HRESULT CLevelListener::OnLogLevelChanged(LONG level) {
  // Starts at -1 and keeps only the latest level, so an earlier event is overwritten.
  heard = level;
  return S_OK;
}

}  // namespace hostfakes
