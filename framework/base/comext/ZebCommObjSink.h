// Two event helpers for code that works with the debugger host's target communication objects:
//
// CZebCommObjSink receives a communication object's events (processed, removed) and calls its
// two handlers, which derived classes override. It lives inside its owner and counts no
// references; it connects to one source at a time and disconnects itself when it goes away.
//
//   class CMyAccess : public CZebCommObjSink {
//     void NotifyCommObjProccessed(IUnknown* obj, LONG, LONG) override { ... }
//   };
//   CMyAccess access;
//   if (!access.AdviseSource(commObj)) ...
//
// CZebFireResetEvent raises reset events on the host's reset-event interface, on request and,
// when asked, once when it goes out of scope.
#pragma once

#include <atomic>

#include "interfaces/ZEBDebugServer.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/Dispatch.h"

class CZebCommObjSink;
const platform::DispatchTable& KrvDispatchTableOf(std::type_identity<CZebCommObjSink>);

class CZebCommObjSink : public platform::DispEventSinkImpl<CZebCommObjSink> {
 public:
  CZebCommObjSink() = default;
  // A copy keeps the source but is not connected: the connection belongs to the original.
  CZebCommObjSink(const CZebCommObjSink& other);
  // Ends this sink's own connection first; the result is not connected.
  CZebCommObjSink& operator=(const CZebCommObjSink& other);
  virtual ~CZebCommObjSink();

  // IUnknown, IDispatch and the event interface, all answered by the sink itself. AddRef and
  // Release answer 1: the sink lives inside its owner; they only count who still holds it, so
  // that the sink can wait for an event call in progress before it goes away.
  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override {
    ++m_lHolders;
    return 1;
  }
  ULONG Release() override {
    --m_lHolders;
    return 1;
  }

  // Connects to the source's events, ending an existing connection first; 1 on success, 0
  // when the old connection cannot be ended or the new one cannot be made.
  int AdviseSource(IUnknown* source);
  // 1 when not connected; otherwise whether the disconnection succeeded (the sink counts as
  // not connected afterwards in any case).
  int UnadviseSource();
  BOOL IsConnected() const { return m_dwCookie != platform::kCookieNotConnected; }
  IUnknown* GetSource() const { return m_pSource; }

  // The handlers: the object was processed (the last value arrives as a boolean, -1 or 0), the
  // object was removed from its queue. They run on the thread that fires the events.
  virtual void NotifyCommObjProccessed(IUnknown* /*commObj*/, LONG /*value*/, LONG /*flag*/) {}
  virtual void NotifyCommObjRemoved(IUnknown* /*commObj*/, LONG /*value*/) {}

 protected:
  // Disconnects, then waits until no event call holds the sink any more (a source fires from
  // its own thread and may be inside a handler right now). A derived class whose handlers use
  // its members calls this first thing in its destructor, without holding its own locks.
  void EndEvents();

 private:
  friend const platform::DispatchTable& KrvDispatchTableOf(std::type_identity<CZebCommObjSink>);
  // The dispatch entries: the arguments converted to the event's parameter types.
  HRESULT OnProcessedEvent(IUnknown* commObj, LONG value, VARIANT_BOOL flag);
  HRESULT OnRemovedEvent(IUnknown* commObj, LONG value);

  IUnknown* m_pSource = nullptr;  // not owned
  DWORD m_dwCookie = platform::kCookieNotConnected;
  std::atomic<LONG> m_lHolders{0};  // connections and event calls holding the sink
};

class CZebFireResetEvent {
 public:
  // Asks object (may be null) for the host's reset-event interface.
  CZebFireResetEvent(IUnknown* object, int fireOnDestruction);
  CZebFireResetEvent(const CZebFireResetEvent& other);
  CZebFireResetEvent& operator=(const CZebFireResetEvent& other);
  // Raises kind 5 with 0 when so asked, then lets the interface go.
  virtual ~CZebFireResetEvent();

  // The host's result; E_NOINTERFACE without the interface.
  HRESULT FireResetEvent(tagRESETTYPE kind, LONG value);
  HRESULT FireLastStoredEvent() { return FireResetEvent(RESETTYPE_LAST_STORED_EVENT, 0); }

 private:
  platform::ComPtr<IZebResetEventHost> m_pResetEvent;
  int m_bFireOnDestruction = FALSE;
};
