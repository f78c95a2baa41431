/*
 * Holds a debug system's interface for a client, with an optional event sink, and manages the
 * lifetime of the trigger switch handler made for a core. Teardown runs in a fixed order: end the
 * handler, disconnect the sink, release the log source, then drop the interface.
 */
#include "targintf/zircel2/DebugSystemWrapper.h"

#include "targintf/zircel2/HeskHandler.h"

// ---------------------------------------------------------------- CZEBDebugSystemWrapper

void CZEBDebugSystemWrapper::ReleaseDispatch() {
  // Must come first, since disconnecting the sink needs the interface that Detach gives up.
  UnadviseEvents();
  ZEBWrapper::ReleaseAndClear(m_pLogSource);
  // The call is qualified because the virtual Detach calls ReleaseDispatch and would recurse
  // without end.
  ZEBWrapperBase::Detach();
}

BOOL CZEBDebugSystemWrapper::AdviseEvents() {
  if (!m_pInterface || m_sink) return FALSE;
  platform::ComPtr<IDispatch> sink;
  if (FAILED(platform::CreateDispatchSink(
          DIID__DZEBDebugSystemEvents,
          [this](DISPID id, DISPPARAMS* params) {
            // The sink calls back through a raw this, so it has to be disconnected before the
            // wrapper is destroyed.
            OnEvent(id, params);
            return S_OK;
          },
          &sink)))
    return FALSE;
  DWORD cookie = platform::kCookieNotConnected;
  // The members are set only after this succeeds, so a refusal leaves the wrapper unadvised and a
  // later call can try again.
  if (FAILED(platform::Advise(m_pInterface, sink.Get(), DIID__DZEBDebugSystemEvents, &cookie))) return FALSE;
  m_sink = sink;
  m_dwCookie = cookie;
  return TRUE;
}

void CZEBDebugSystemWrapper::UnadviseEvents() {
  if (!m_sink) return;
  if (m_pInterface) platform::Unadvise(m_pInterface, DIID__DZEBDebugSystemEvents, &m_dwCookie);
  m_dwCookie = platform::kCookieNotConnected;
  m_sink.Reset();
}

BOOL CZEBDebugSystemWrapper::GetSetup(IDispatch** setup) const {
  return B([&](DIZEBDebugSystem* p) { return p->GetSetup(setup); });
}

BOOL CZEBDebugSystemWrapper::GetInfo(IDispatch** info) const {
  return B([&](DIZEBDebugSystem* p) { return p->GetInfo(info); });
}

BOOL CZEBDebugSystemWrapper::ReadStatus() const {
  return VB([](DIZEBDebugSystem* p, VARIANT_BOOL* done) { return p->ReadStatus(done); });
}

void CZEBDebugSystemWrapper::SetLogSink(IZEBLogSink* sink) {
  CheckResult(QueryOnFirstUse(m_pLogSource)->SetLogSink(sink));
}

void CZEBDebugSystemWrapper::SetLogLevel(LONG level) { CheckResult(QueryOnFirstUse(m_pLogSource)->SetLogLevel(level)); }

// ---------------------------------------------------------------- CMyDebugSystemWrapper

BOOL CMyDebugSystemWrapper::Create(IUnknown* core) {
  Destroy();
  platform::ComPtr<CoHeskHandler> handler;
  if (FAILED(platform::CreateInstance(&handler)) || !handler) return FALSE;
  platform::ComPtr<IUnknown> unknown;
  if (FAILED(handler->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)))) return FALSE;
  CDebugSystemBase* part = handler.Get();
  // From here unknown keeps the handler alive, so part stays valid for the Exit on the failure
  // path below.
  handler.Reset();
  m_pDebugSystem = part;
  if (!part->Init(core) || !Attach(unknown.Get())) {
    part->Exit();
    m_pDebugSystem = nullptr;
    return FALSE;
  }
  return TRUE;
}

void CMyDebugSystemWrapper::Destroy() {
  if (CDebugSystemBase* part = m_pDebugSystem) {
    // Cleared before Exit so that a nested Destroy cannot end the handler twice; Exit precedes the
    // release because the pointer is only borrowed.
    m_pDebugSystem = nullptr;
    part->Exit();
  }
  ReleaseDispatch();
}
