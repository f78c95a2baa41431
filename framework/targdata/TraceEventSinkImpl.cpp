/*
 * Connects three kinds of event sink to their sources and passes incoming events on to the views.
 * SetConnectionPoint hands the sink's own event interface to the shared Connect, which ends the
 * former connection before it makes a new one. Events then enter through the interface methods and
 * leave through protected virtuals. Two sinks answer S_OK whatever happens, while the paged one
 * passes results through.
 */
#include "framework/targdata/TraceEventSinkImpl.h"

#include "platform/com/ConnectionPoint.h"

// ---------------------------------------------------------------- CTraceSinkConnection

CTraceSinkConnection::~CTraceSinkConnection() { Connect(nullptr, nullptr); }

HRESULT CTraceSinkConnection::Connect(IUnknown* sink, IUnknown* source) {
  HRESULT hr = S_OK;
  // hr from the disconnect survives only when no new source is given; the advise below overwrites
  // it.
  if (IsConnected() && m_pSource) {
    DWORD cookie = m_dwCookie;
    hr = platform::Unadvise(m_pSource, m_iid, &cookie);
  }
  // Once the source is let go its connection cannot be ended any more.
  m_dwCookie = m_dwNotConnected;
  // The reference is dropped only after Unadvise, which still needs the source alive.
  if (m_pSource) {
    m_pSource->Release();
    m_pSource = nullptr;
  }
  if (source) {
    DWORD cookie = m_dwNotConnected;
    hr = platform::Advise(source, sink, m_iid, &cookie);
    // A failed advise leaves the cookie at its not-connected value and no source held, so nothing
    // has to be undone later.
    if (SUCCEEDED(hr)) {
      m_dwCookie = cookie;
      source->AddRef();
      m_pSource = source;
    }
  }
  return hr;
}

// ---------------------------------------------------------------- CTraceEventSinkExImpl

CTraceEventSinkExImpl& CTraceEventSinkExImpl::operator=(const CTraceEventSinkExImpl& other) {
  // Assignment copies nothing: it ends this sink's own connection, and self-assignment keeps it.
  if (this != &other) SetConnectionPoint(nullptr);
  return *this;
}

CTraceEventSinkExImpl::~CTraceEventSinkExImpl() { SetConnectionPoint(nullptr); }

HRESULT CTraceEventSinkExImpl::OnRefresh(ULONG first, ULONG second) {
  _OnRefresh(first, second);
  return S_OK;
}

HRESULT CTraceEventSinkExImpl::OnStatusChanged(ULONG state) {
  _OnStatusChanged(static_cast<tagTRACESTATE>(state));
  return S_OK;
}

LONG CTraceEventSinkExImpl::SetConnectionPoint(IUnknown* source) {
  m_connection.Connect(static_cast<ITraceEvtSinkEx*>(this), source);
  return S_OK;
}

// ---------------------------------------------------------------- CSrcCodeEvtImpl

CSrcCodeEvtImpl& CSrcCodeEvtImpl::operator=(const CSrcCodeEvtImpl& other) {
  if (this != &other) SetConnectionPoint(nullptr);
  return *this;
}

CSrcCodeEvtImpl::~CSrcCodeEvtImpl() { SetConnectionPoint(nullptr); }

HRESULT CSrcCodeEvtImpl::OnRefresh(ULONG value) {
  _OnRefresh(value);
  return S_OK;
}

LONG CSrcCodeEvtImpl::SetConnectionPoint(IUnknown* source) {
  m_connection.Connect(static_cast<ISrcCodeEvt*>(this), source);
  return S_OK;
}

// ---------------------------------------------------------------- CPagedTraceEvtSinkImpl

CPagedTraceEvtSinkImpl& CPagedTraceEvtSinkImpl::operator=(const CPagedTraceEvtSinkImpl& other) {
  if (this != &other) SetConnectionPoint(nullptr);
  return *this;
}

CPagedTraceEvtSinkImpl::~CPagedTraceEvtSinkImpl() { SetConnectionPoint(nullptr); }

HRESULT CPagedTraceEvtSinkImpl::OnSizeChanged(int size) { return _PagedTraceEvtSink_OnSizeChanged(size); }

HRESULT CPagedTraceEvtSinkImpl::OnPageChanged(UINT page) { return _PagedTraceEvtSink_OnPageChanged(page); }

LONG CPagedTraceEvtSinkImpl::SetConnectionPoint(IUnknown* source) {
  return m_connection.Connect(static_cast<IPagedTraceEvtSink*>(this), source);
}
