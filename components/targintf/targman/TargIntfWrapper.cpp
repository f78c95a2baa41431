/*
 * Creates a target interface object, subscribes to its events and collects the optional interfaces
 * it offers, then gives all of them back in OnDestroy.
 */
#include "components/targintf/targman/TargIntfWrapper.h"

#include "framework/base/comext/ZEBWrapperSupport.h"

using ZEBWrapper::ReleaseAndClear;

namespace {

template <class I>
void Query(IUnknown* object, I*& out) {
  // The pointer is forced to null on failure, so a plain null test tells whether the interface is
  // there.
  if (FAILED(object->QueryInterface(platform::IidOf<I>(), reinterpret_cast<void**>(&out)))) out = nullptr;
}

}  // namespace

void CMyTargIntfWrapper::CreateTargIntf(const GUID& clsid) {
  Create(clsid, TRUE);
  DWORD cookie = 0;
  if (FAILED(platform::Advise(m_pI, static_cast<_IZEBTargIntfEvents*>(&m_events), platform::IidOf<_IZEBTargIntfEvents>(),
                              &cookie))) {
    // An object whose events cannot be advised is destroyed before the throw, so no half-connected
    // wrapper remains.
    Destroy();
    ThrowZEBException(E_FAIL, nullptr, nullptr);
  }
  m_dwEventCookie = cookie;
}

void CMyTargIntfWrapper::OnCreate() {
  // The memory filter and monitor extension parts are optional: a failure leaves them empty.
  Query(m_pI, m_pMemoryFilter);
  Query(m_pI, m_pMonExt);
  // A non-null m_pMonExt therefore means that the client is registered and OnDestroy owes a
  // ReleaseMonExtClient.
  if (m_pMonExt && FAILED(m_pMonExt->SetMonExtClient(&m_monExtClient))) ReleaseAndClear(m_pMonExt);
  Query(m_pI, m_pManaged);
  Query(m_pI, m_pSyncGroup);
}

void CMyTargIntfWrapper::OnDestroy() {
  if (m_pMonExt) {
    m_pMonExt->ReleaseMonExtClient();
    ReleaseAndClear(m_pMonExt);
  }
  ReleaseAndClear(m_pMemoryFilter);
  ReleaseAndClear(m_pManaged);
  ReleaseAndClear(m_pSyncGroup);
  if (m_dwEventCookie != 0) {
    DWORD cookie = m_dwEventCookie;
    // Zeroed before the call, so the same subscription is not ended twice.
    m_dwEventCookie = 0;
    if (m_pI) platform::Unadvise(m_pI, platform::IidOf<_IZEBTargIntfEvents>(), &cookie);
  }
}

LONG CMyTargIntfWrapper::ConnectionState() const {
  LONG state = 0;
  if (!m_pI || FAILED(m_pI->GetConnectionState(nullptr, &state))) return 0;
  return state;
}
