// CMyTargIntfWrapper: how a core holds its family target interface. A component wrapper over
// IZEBTargIntf that also listens to the target interface events (and ignores them), keeps the
// memory filter and monitor extension interfaces (registered as the monitor extension's client)
// and the optional managed-connection and sync group interfaces. The core learns of connection
// changes only through the calls it makes itself.
#pragma once

#include "framework/base/wrappers/ZEBComponentWrapper.h"
#include "interfaces/ZEBMemoryMap.h"
#include "interfaces/ZEBMonExt.h"
#include "interfaces/ZEBTargIntf.h"
#include "interfaces/ZEBTargIntfFamily.h"

class CMyTargIntfWrapper : public CZEBComponentWrapper<CMyTargIntfWrapper, IZEBTargIntf> {
 public:
  CMyTargIntfWrapper() = default;
  CMyTargIntfWrapper(const CMyTargIntfWrapper&) = delete;
  CMyTargIntfWrapper& operator=(const CMyTargIntfWrapper&) = delete;
  ~CMyTargIntfWrapper() override { Destroy(); }

  // Creates the object of the class in process and attaches it with both event interfaces
  // advised; raises the framework exception when it cannot be created or advised.
  void CreateTargIntf(const GUID& clsid);

  IZEBManagedTargIntf* Managed() const { return m_pManaged; }
  IZEBTargIntfSyncGroupHandling* SyncGroup() const { return m_pSyncGroup; }
  // The connection state (0 not connected); 0 when the question fails.
  LONG ConnectionState() const;

 protected:
  void OnCreate() override;
  void OnDestroy() override;

 private:
  // The target interface's events: every handler does nothing.
  struct CEventSink : AtlExt::CSimpleIUnknownImpl<_IZEBTargIntfEvents> {
    HRESULT OnConnected() override { return S_OK; }
    HRESULT OnDisconnecting() override { return S_OK; }
    HRESULT OnTargetStateChanged() override { return S_OK; }
    HRESULT OnTargetHalted() override { return S_OK; }
    HRESULT OnCommDevNotification() override { return S_OK; }
    HRESULT OnTargetReset() override { return S_OK; }
  };
  // The monitor extension's client: not counted, every notification answered.
  struct CMonExtClient : AtlExt::CSimpleIUnknownImpl<IZEBMonExtClient> {};

  CEventSink m_events;
  DWORD m_dwEventCookie = 0;
  IZEBHandleMemoryFilter* m_pMemoryFilter = nullptr;
  IZEBHandleMonExt2* m_pMonExt = nullptr;
  CMonExtClient m_monExtClient;
  IZEBManagedTargIntf* m_pManaged = nullptr;
  IZEBTargIntfSyncGroupHandling* m_pSyncGroup = nullptr;
};
