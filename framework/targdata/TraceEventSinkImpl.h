// Bases for the views of a debugger front end that follow the host's trace and source code
// objects: each implements one event interface as a connection-point sink and hands every event
// to a protected virtual that the view overrides.
//
//   class CTraceView : public platform::ObjectRoot, public CTraceEventSinkExImpl {
//     BEGIN_COM_MAP(CTraceView) COM_INTERFACE_ENTRY(ITraceEvtSinkEx) END_COM_MAP()
//     void _OnRefresh(ULONG first, ULONG second) override { Redraw(); }
//   };
//   view->SetConnectionPoint(traceObject);   // ... and SetConnectionPoint(nullptr) when done
//
// The deriving class answers QueryInterface, AddRef and Release; the base's forms are those of a
// sink inside its owner (the event interface and IUnknown, no counting), which also serve while
// the base part is destroyed, after the view is gone. A sink holds its source with one
// reference. A copy starts not connected: the connection belongs to the original. A sink still
// connected when it is destroyed disconnects itself.
#pragma once

#include "framework/base/comext/AtlExtSimpleUnknown.h"
#include "interfaces/ZEBDebugServer.h"

// The connection of one sink: the cookie, the source, and connecting and disconnecting.
class CTraceSinkConnection {
 public:
  CTraceSinkConnection(REFIID iid, DWORD notConnected)
      : m_iid(iid), m_dwNotConnected(notConnected), m_dwCookie(notConnected) {}
  CTraceSinkConnection(const CTraceSinkConnection& other) = delete;
  CTraceSinkConnection& operator=(const CTraceSinkConnection& other) = delete;
  ~CTraceSinkConnection();

  // Disconnects from the held source, then connects sink to source when it is given. The
  // HRESULT of the last step taken (connect, or the disconnect when source is null, S_OK when
  // neither happened).
  HRESULT Connect(IUnknown* sink, IUnknown* source);
  BOOL IsConnected() const { return m_dwCookie != m_dwNotConnected; }
  IUnknown* GetSource() const { return m_pSource; }
  DWORD GetCookie() const { return m_dwCookie; }

 private:
  const IID m_iid;
  const DWORD m_dwNotConnected;
  DWORD m_dwCookie;
  IUnknown* m_pSource = nullptr;  // one reference
};

// The trace object's events: refreshes and state changes.
class CTraceEventSinkExImpl : public AtlExt::CSimpleIUnknownImpl<ITraceEvtSinkEx> {
 public:
  CTraceEventSinkExImpl() = default;
  CTraceEventSinkExImpl(const CTraceEventSinkExImpl&) : CTraceEventSinkExImpl() {}
  CTraceEventSinkExImpl& operator=(const CTraceEventSinkExImpl& other);
  virtual ~CTraceEventSinkExImpl();

  HRESULT OnRefresh(ULONG first, ULONG second) override;
  HRESULT OnStatusChanged(ULONG state) override;

  // Ends the connection to the held source, then connects to source (when given). S_OK.
  LONG SetConnectionPoint(IUnknown* source);
  BOOL IsConnected() const { return m_connection.IsConnected(); }

 protected:
  virtual void _OnRefresh(ULONG /*first*/, ULONG /*second*/) {}
  virtual void _OnStatusChanged(tagTRACESTATE /*state*/) {}

 private:
  CTraceSinkConnection m_connection{IID_ITraceEvtSinkEx, 0xFEFEFEFE};
};

// The source code object's refresh events.
class CSrcCodeEvtImpl : public AtlExt::CSimpleIUnknownImpl<ISrcCodeEvt> {
 public:
  CSrcCodeEvtImpl() = default;
  CSrcCodeEvtImpl(const CSrcCodeEvtImpl&) : CSrcCodeEvtImpl() {}
  CSrcCodeEvtImpl& operator=(const CSrcCodeEvtImpl& other);
  virtual ~CSrcCodeEvtImpl();

  HRESULT OnRefresh(ULONG value) override;

  // As CTraceEventSinkExImpl's. S_OK.
  LONG SetConnectionPoint(IUnknown* source);
  BOOL IsConnected() const { return m_connection.IsConnected(); }

 protected:
  virtual void _OnRefresh(ULONG /*value*/) {}

 private:
  CTraceSinkConnection m_connection{IID_ISrcCodeEvt, 0xFEFEFEFE};
};

// A paged trace's size and page changes.
class CPagedTraceEvtSinkImpl : public AtlExt::CSimpleIUnknownImpl<IPagedTraceEvtSink> {
 public:
  CPagedTraceEvtSinkImpl() = default;
  CPagedTraceEvtSinkImpl(const CPagedTraceEvtSinkImpl&) : CPagedTraceEvtSinkImpl() {}
  CPagedTraceEvtSinkImpl& operator=(const CPagedTraceEvtSinkImpl& other);
  virtual ~CPagedTraceEvtSinkImpl();

  // What the protected virtuals return.
  HRESULT OnSizeChanged(int size) override;
  HRESULT OnPageChanged(UINT page) override;

  // As CTraceEventSinkExImpl's, but the HRESULT of the last step: the connect's failure when
  // the source has no point for the events.
  LONG SetConnectionPoint(IUnknown* source);
  BOOL IsConnected() const { return m_connection.IsConnected(); }

 protected:
  virtual LONG _PagedTraceEvtSink_OnSizeChanged(int /*size*/) { return 0; }
  virtual LONG _PagedTraceEvtSink_OnPageChanged(UINT /*page*/) { return 0; }

 private:
  CTraceSinkConnection m_connection{IID_IPagedTraceEvtSink, 0};
};
