// The dispatch event sink the server's client wrappers are built on: the wrapper itself answers
// the event interface (IUnknown, IDispatch and the events' IID) and counts no references, so it
// lives and dies with its wrapper. T names its handlers in its dispatch table
// (KRV_DISPATCH_TABLE(T)); events the table does not list are accepted and ignored (S_OK).
//
// Event messages: a wrapper with a window registered posts each event to it as one of the
// messages below and never waits for the window; without a window it calls its virtual handler.
#pragma once

#include "platform/com/ConnectionPoint.h"
#include "platform/com/Dispatch.h"
#include "platform/core/WindowTypes.h"

namespace KorvanEventMessage {
inline constexpr UINT TargetAttached = WM_USER + 2;
inline constexpr UINT TargetReleased = WM_USER + 3;
inline constexpr UINT ActionText = WM_USER + 4;
inline constexpr UINT Progress = WM_USER + 5;  // wParam: the percentage
inline constexpr UINT FlashModName = WM_USER + 6;
inline constexpr UINT InfoText = WM_USER + 7;
}  // namespace KorvanEventMessage

template <class T>
class CKorvanEventSink : public platform::DispEventSinkImpl<T> {
 public:
  explicit CKorvanEventSink(const IID& events) : m_events(events) {}
  CKorvanEventSink(const CKorvanEventSink&) = delete;
  CKorvanEventSink& operator=(const CKorvanEventSink&) = delete;
  virtual ~CKorvanEventSink() = default;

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
