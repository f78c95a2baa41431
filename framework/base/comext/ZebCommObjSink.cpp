/*
 * Connects a sink embedded in its owner to a source's events, and forwards reset events to a host
 * interface. Incoming calls pass through the dispatch table to OnProcessedEvent or OnRemovedEvent,
 * which call the virtual handlers and answer S_OK. m_dwCookie alone tells whether a connection
 * exists; m_pSource is a borrowed pointer, so the source must outlive the connection. AddRef and
 * Release feed m_lHolders, on which EndEvents waits after disconnecting.
 */
#include "framework/base/comext/ZebCommObjSink.h"

#include <chrono>
#include <thread>

// ---------------------------------------------------------------- CZebCommObjSink

const platform::DispatchTable& KrvDispatchTableOf(std::type_identity<CZebCommObjSink>) {
  // Built once on first use and shared by all sinks, since the entries name members and not an
  // instance.
  static const platform::DispatchTable table{
      platform::DispMethod("NotifyCommObjProccessed", DISPID_NotifyCommObjProccessed,
                           &CZebCommObjSink::OnProcessedEvent),
      platform::DispMethod("NotifyCommObjRemoved", DISPID_NotifyCommObjRemoved, &CZebCommObjSink::OnRemovedEvent)};
  return table;
}

CZebCommObjSink::CZebCommObjSink(const CZebCommObjSink& other) : m_pSource(other.m_pSource) {}

CZebCommObjSink& CZebCommObjSink::operator=(const CZebCommObjSink& other) {
  if (this != &other) {
    UnadviseSource();
    m_pSource = other.m_pSource;
  }
  return *this;
}

// A derived part is already destroyed here, so a late event would reach only the base handlers;
// this is why derived classes call EndEvents themselves.
CZebCommObjSink::~CZebCommObjSink() { EndEvents(); }

void CZebCommObjSink::EndEvents() {
  // Disconnecting comes first: while the source still holds its reference, the count below cannot
  // reach zero.
  UnadviseSource();
  // An event call in progress ends in microseconds; the bound only keeps a source that never
  // lets the sink go from hanging its owner.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (m_lHolders.load() > 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::microseconds(100));
}

HRESULT CZebCommObjSink::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IDispatch || iid == DIID__ZebCommObjectEvents) {
    *object = static_cast<IDispatch*>(this);
    // Each successful query must be matched by a Release, or EndEvents waits its full ten seconds.
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

int CZebCommObjSink::AdviseSource(IUnknown* source) {
  // The old connection is ended at the source it was made with.
  if (IsConnected() && !UnadviseSource()) return 0;
  // Stored before connecting, so GetSource can give a source while IsConnected is false.
  m_pSource = source;
  if (!source) return 0;
  DWORD cookie = platform::kCookieNotConnected;
  if (FAILED(platform::Advise(source, static_cast<IDispatch*>(this), DIID__ZebCommObjectEvents, &cookie))) return 0;
  m_dwCookie = cookie;
  return 1;
}

int CZebCommObjSink::UnadviseSource() {
  if (!IsConnected()) return 1;
  DWORD cookie = m_dwCookie;
  m_dwCookie = platform::kCookieNotConnected;
  if (!m_pSource) return 0;
  return SUCCEEDED(platform::Unadvise(m_pSource, DIID__ZebCommObjectEvents, &cookie)) ? 1 : 0;
}

HRESULT CZebCommObjSink::OnProcessedEvent(IUnknown* commObj, LONG value, VARIANT_BOOL flag) {
  NotifyCommObjProccessed(commObj, value, static_cast<LONG>(flag));
  return S_OK;
}

HRESULT CZebCommObjSink::OnRemovedEvent(IUnknown* commObj, LONG value) {
  NotifyCommObjRemoved(commObj, value);
  return S_OK;
}

// ---------------------------------------------------------------- CZebFireResetEvent

CZebFireResetEvent::CZebFireResetEvent(IUnknown* object, int fireOnDestruction)
    : m_bFireOnDestruction(fireOnDestruction) {
  // When the object refuses the interface, m_pResetEvent stays null and FireResetEvent answers
  // E_NOINTERFACE.
  if (object) object->QueryInterface(IID_PPV_ARGS(&m_pResetEvent));
}

// The copy takes over the flag too, so original and copy each fire a scope-end event when
// destroyed.
CZebFireResetEvent::CZebFireResetEvent(const CZebFireResetEvent& other)
    : m_pResetEvent(other.m_pResetEvent), m_bFireOnDestruction(other.m_bFireOnDestruction) {}

CZebFireResetEvent& CZebFireResetEvent::operator=(const CZebFireResetEvent& other) {
  m_pResetEvent = other.m_pResetEvent;
  m_bFireOnDestruction = other.m_bFireOnDestruction;
  return *this;
}

CZebFireResetEvent::~CZebFireResetEvent() {
  if (m_bFireOnDestruction) FireResetEvent(RESETTYPE_SCOPE_END, 0);
}

HRESULT CZebFireResetEvent::FireResetEvent(tagRESETTYPE kind, LONG value) {
  if (!m_pResetEvent) return E_NOINTERFACE;
  return m_pResetEvent->FireResetEvent(kind, value);
}
