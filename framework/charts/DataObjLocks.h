// Scoped locks on the host's chart data: a data object (IZEBDataObjectClient) or a collection
// of them (IZEBDataObjectCollectionClient). The lock is taken on construction and released on
// destruction, on the calling thread; an object without the interface gives a lock that does
// nothing. The locks move but never copy, so each lock is released once.
//
//   {
//     CDataObjLocalLock lock(dataObject);
//     ... work on the data object's arrays ...
//   }
#pragma once

#include <utility>

#include "framework/charts/ChartHostInterfaces.h"

template <class TClient, HRESULT (TClient::*LockCall)(), HRESULT (TClient::*UnlockCall)()>
class CDataObjLockImpl {
 public:
  explicit CDataObjLockImpl(IUnknown* object) {
    if (object) object->QueryInterface(IID_PPV_ARGS(&m_client));
    if (m_client) (m_client.Get()->*LockCall)();
  }
  ~CDataObjLockImpl() { Unlock(); }
  CDataObjLockImpl(CDataObjLockImpl&& other) noexcept = default;
  CDataObjLockImpl& operator=(CDataObjLockImpl&& other) noexcept {
    if (this != &other) {
      Unlock();
      m_client = std::move(other.m_client);
    }
    return *this;
  }
  CDataObjLockImpl(const CDataObjLockImpl&) = delete;
  CDataObjLockImpl& operator=(const CDataObjLockImpl&) = delete;

  bool IsLocked() const { return static_cast<bool>(m_client); }

 private:
  void Unlock() {
    if (!m_client) return;
    (m_client.Get()->*UnlockCall)();
    m_client = nullptr;
  }
  platform::ComPtr<TClient> m_client;
};

using CDataObjLocalLock = CDataObjLockImpl<IZEBDataObjectClient, &IZEBDataObjectClient::LockDataObject,
                                           &IZEBDataObjectClient::UnlockDataObject>;
using CDataObjGlobalLock =
    CDataObjLockImpl<IZEBDataObjectCollectionClient, &IZEBDataObjectCollectionClient::LockCollection,
                     &IZEBDataObjectCollectionClient::UnlockCollection>;
