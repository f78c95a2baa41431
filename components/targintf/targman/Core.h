// A core of a controller in the target manager's workspace: its name, enabled flag, connect
// reset mode, master and slave links, sync group id, and the core's family target interface,
// which it connects, disconnects and resets. Every state change is announced on
// _DZEBCoreEvents. Locked members take the target manager's lock, then the core's own.
#pragma once

#include <string>

#include "components/targintf/targman/Collections.h"
#include "components/targintf/targman/DummyWrappers.h"
#include "components/targintf/targman/MemberLists.h"
#include "components/targintf/targman/TargIntfWrapper.h"
#include "components/targintf/wrappers/TargetManagerWrappers.h"
#include "framework/base/wrappers/ZEBTargetInfoWrappers.h"
#include "framework/header/ZEBDiagHelper.h"
#include "platform/com/ConnectionPoint.h"

class CoTargetManager;
class CoMcu;
class CZEBStorageWrapper;

class CoCore : public platform::ObjectRoot,
               public IZEBCore,
               public IZEBTargIntfManager,
               public platform::DispatchImpl<DIZEBCore>,
               public platform::ConnectionPointContainerImpl {
 public:
  BEGIN_COM_MAP(CoCore)
    COM_INTERFACE_ENTRY(IZEBCore)
    COM_INTERFACE_ENTRY(IZEBTargIntfManager)
    COM_INTERFACE_ENTRY(DIZEBCore)
    COM_INTERFACE_ENTRY2(IDispatch, DIZEBCore)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
  END_COM_MAP()

  // Event dispatch ids of _DZEBCoreEvents.
  enum : DISPID {
    kOnCleanup = 1, kOnEnabled = 2, kOnDisabling = 3, kOnTargIntfLoaded = 7, kOnTargIntfUnloading = 8,
    kOnConnecting = 9, kOnConnected = 10, kOnDisconnecting = 11, kOnDisconnected = 12, kOnResetting = 13,
    kOnReset = 14
  };

  ~CoCore();

  // ---- for the MCU ----
  BOOL Init(CoTargetManager* manager, CoMcu* mcu, IUnknown* description, ULONG index, BOOL managed);
  void Cleanup();
  void LoadEntry(CZEBStorageWrapper& key);
  BOOL SaveEntry(CZEBStorageWrapper& key);
  bool HasName(const std::string& name) const { return m_strName == name; }
  const std::string& Name() const { return m_strName; }
  BOOL AddSlave(CoCore* slave);
  void SetMaster(CoCore* master);
  void RemoveSlave(CoCore* slave);
  // The master's core object; null for a master core.
  CoCore* MasterCore() const { return m_pMasterCore; }
  bool IsMasterCore() const { return !m_pMasterCore; }
  bool IsEnabledCore() const { return m_bEnabled != FALSE; }
  DIZEBCore* Dispatch() { return this; }
  CZEBCoreInfoWrapper& Description() { return m_info; }
  // The target interface steps the MCU calls in its group operations.
  BOOL IsLoaded();
  // Loads or unloads this core's own target interface with the events.
  HRESULT LoadOwn();
  HRESULT UnloadOwn();
  BOOL ConnectInner(LONG mode);
  BOOL DisconnectInner();
  BOOL ResetInner();
  bool CanConnectTest();
  bool ConnectedTest();
  BOOL CanResolveConnProblem();
  BOOL ResolveConnProblem(LONGLONG argument);
  // The sync group's view of the core: its group id (written by the group) and the forwarders
  // to the target interface's sync group handling (TRUE when it answered S_OK).
  LONG SyncGroupId() const { return m_nSyncGroup; }
  void SetSyncGroupId(LONG group) { m_nSyncGroup = group; }
  CoMcu* Mcu() const { return m_pMcu; }
  BOOL IsSyncGroupSupported();
  BOOL CanSyncGo(LONG value);
  BOOL CanSyncQuery(LONG value);
  BOOL CanSyncBreak(LONG value);
  BOOL PrepareSyncGo(LONG group, LONG runMode);
  BOOL ExecuteSyncGo(LONG group);
  BOOL PrepareSyncBreak(LONG group);
  BOOL ExecuteSyncBreak(LONG group);
  BOOL UndoPrepareSync(LONG group);
  BOOL SetRunCtrlGroupSyncObj(LONG group, IUnknown* object);

  // ---- DIZEBCore ----
  HRESULT IsValid(VARIANT_BOOL* valid) override;
  HRESULT GetMcu(IDispatch** mcu) override;
  HRESULT GetName(BSTR* name) override;
  HRESULT GetFullName(BSTR* name) override;
  HRESULT GetInfo(IDispatch** info) override;
  HRESULT GetEnabled(VARIANT_BOOL* enabled) override;
  HRESULT PutEnabled(VARIANT_BOOL enabled) override;
  HRESULT IsMaster(VARIANT_BOOL* master) override;
  HRESULT GetMaster(IDispatch** core) override;
  HRESULT GetNumOfSlaves(LONG* count) override;
  HRESULT Slave(VARIANT key, IDispatch** core) override;
  HRESULT GetSlaves(IDispatch** collection) override;
  HRESULT CanLoadTargIntf(VARIANT_BOOL* can) override;
  HRESULT LoadTargIntf(VARIANT a, VARIANT b, IDispatch** targIntf) override;
  HRESULT UnloadTargIntf() override;
  HRESULT IsTargIntfLoaded(VARIANT_BOOL* loaded) override;
  HRESULT GetTargIntf(IDispatch** targIntf) override;
  HRESULT GetResetMode(LONG* mode) override;
  HRESULT PutResetMode(VARIANT mode) override;
  HRESULT CanConnect(VARIANT_BOOL* can) override;
  HRESULT Connect(VARIANT mode, VARIANT_BOOL* connected) override;
  HRESULT CanDisconnect(VARIANT_BOOL* can) override;
  HRESULT Disconnect(VARIANT unused) override;
  HRESULT IsConnected(VARIANT_BOOL* connected) override;
  HRESULT Reset(VARIANT_BOOL* done) override;
  HRESULT GetSyncGroup(LONG* group) override;
  HRESULT HasDummy(VARIANT_BOOL* has) override;
  HRESULT GetDummyCore(IDispatch** dummy) override;

  // ---- IZEBCore ----
  HRESULT EnumSlaves(IUnknown** enumerator) override;
  HRESULT CreateTargIntf(IUnknown** targIntf) override;
  HRESULT InitTargIntf(VARIANT setup1, VARIANT setup2, IUnknown* helper) override;
  HRESULT GetInitHelper(IUnknown** helper) override;
  HRESULT GetErrorInfoSink(IUnknown** sink) override;
  HRESULT WaitForMaster(ULONG timeout) override;
  HRESULT WaitForSlavesDisconnected(ULONG timeout) override;
  HRESULT WasReset() override;
  HRESULT WaitForMasterReset(ULONG timeout) override;
  HRESULT HasConnectFailed() override;
  HRESULT ClearConnectErrors() override;

  // ---- IZEBTargIntfManager ----
  HRESULT IsManaged() override { return m_bManaged ? S_OK : S_FALSE; }
  HRESULT IsMonitored() override { return S_FALSE; }
  HRESULT ManagedConnect(ULONG mode) override;
  HRESULT ManagedDisconnect() override;
  HRESULT ManagedReset() override;

 private:
  // Takes the manager's lock and then the core's; S_FALSE without a manager.
  template <class F>
  HRESULT Locked(F&& body) {
    return targman::LockedMember(m_pManager, *this, body);
  }
  // Polls a condition every 100 ms within timeout (0: one try).
  template <class F>
  HRESULT Wait(ULONG timeout, F&& test);
  BOOL Load();
  void Unload();
  // Creates the object of the description's target interface class and attaches it; FALSE
  // without a class, raises when it cannot be created.
  BOOL CreateAndAttach();
  // A forwarder: TRUE when the sync group handling answered S_OK.
  template <class F>
  BOOL SyncCall(F&& call);
  // The managed interface's answer; none without an enabled core holding one.
  template <class F>
  HRESULT ManagedQuery(F&& call, HRESULT without);
  void Fire(DISPID id) { m_events.Fire(id); }
  void Fire(DISPID id, bool ok) { m_events.Fire(id, static_cast<int16_t>(ok ? -1 : 0)); }

  CoTargetManager* m_pManager = nullptr;
  CZEBDiagHelper* m_pDiag = nullptr;
  CoMcu* m_pMcu = nullptr;
  CZEBCoreInfoWrapper m_info;
  std::string m_strName;
  LONG m_nSyncGroup = -1;
  BOOL m_bEnabled = FALSE;
  CZEBCoreWrapper m_master;
  CoCore* m_pMasterCore = nullptr;
  CCoreList m_slaves;
  std::vector<CoCore*> m_slaveCores;  // the same cores as m_slaves, for the MCU's walks
  targman::CCollectionSlot<targman::CoCoreCollection> m_slavesCollection;
  // The target interface; empty while none is loaded.
  CMyTargIntfWrapper m_targIntf;
  LONG m_nResetMode = 0;
  // Options of zeb.ini's "ZEBTargetManager" section; read, not consulted.
  BOOL m_bOptions[6] = {};
  platform::ComPtr<IUnknown> m_initHelper;
  BOOL m_bManaged = FALSE;
  CZEBDummyCoreWrapper m_dummy;
  platform::DispEventSource m_events{this, DIID__DZEBCoreEvents};
};
