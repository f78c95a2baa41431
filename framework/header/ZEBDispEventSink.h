// The dispatch event sink that client wrappers are built on: the wrapper itself answers the
// event interface (IUnknown, IDispatch and the events' IID) and counts no references, so it lives
// and dies with its wrapper. T names its handlers in its dispatch table (KRV_DISPATCH_TABLE(T));
// events the table does not list are accepted and ignored (S_OK).
#pragma once

#include "platform/com/ConnectionPoint.h"
#include "platform/com/Dispatch.h"

template <class T>
class ZEBDispEventSink : public platform::DispEventSinkImpl<T> {
 public:
  explicit ZEBDispEventSink(const IID& events) : m_events(events) {}
  ZEBDispEventSink(const ZEBDispEventSink&) = delete;
  ZEBDispEventSink& operator=(const ZEBDispEventSink&) = delete;
  virtual ~ZEBDispEventSink() = default;

  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == m_events) {
      *object = static_cast<IDispatch*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }

  BOOL IsSinkAdvised() const { return m_dwSinkCookie != platform::kCookieNotConnected; }

 protected:
  // Connects the sink to the source's point for the events; the failure HRESULT otherwise.
  HRESULT AdviseSink(IUnknown* source) {
    if (IsSinkAdvised()) return S_OK;
    DWORD cookie = platform::kCookieNotConnected;
    const HRESULT hr = platform::Advise(source, static_cast<IDispatch*>(this), m_events, &cookie);
    if (SUCCEEDED(hr)) m_dwSinkCookie = cookie;
    return hr;
  }
  // Disconnects; the sink counts as not connected afterwards whatever the source answers.
  void UnadviseSink(IUnknown* source) {
    if (!IsSinkAdvised()) return;
    DWORD cookie = m_dwSinkCookie;
    m_dwSinkCookie = platform::kCookieNotConnected;
    if (source) platform::Unadvise(source, m_events, &cookie);
  }

 private:
  const IID& m_events;
  DWORD m_dwSinkCookie = platform::kCookieNotConnected;
};
