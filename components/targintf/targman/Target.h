// A target of the target manager's workspace: one target configuration file of the target
// information database with the controllers (MCUs) it describes. It forwards the manager's
// connect, disconnect, reset and target-interface operations to its MCUs and stores itself in
// the workspace.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "components/targintf/targman/Collections.h"
#include "components/targintf/targman/DummyWrappers.h"
#include "components/targintf/targman/SyncGroup.h"
#include "framework/base/wrappers/ZEBTargbaseWrapper.h"
#include "platform/com/ConnectionPoint.h"

class CoTargetManager;
class CoMcu;
class CoCore;
class CZEBDiagHelper;
class CZEBStorageWrapper;

class CoTarget : public platform::ObjectRoot,
                 public IZEBTarget,
                 public platform::DispatchImpl<DIZEBTarget>,
                 public platform::ConnectionPointContainerImpl {
 public:
  BEGIN_COM_MAP(CoTarget)
    COM_INTERFACE_ENTRY(IZEBTarget)
    COM_INTERFACE_ENTRY(DIZEBTarget)
    COM_INTERFACE_ENTRY2(IDispatch, DIZEBTarget)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
  END_COM_MAP()

  static constexpr LONG kSyncGroups = 4;

  ~CoTarget();

  // ---- for the manager ----
  BOOL InitFromPath(CoTargetManager* manager, const std::string& name, const std::string& path);
  BOOL InitFromObject(CoTargetManager* manager, const std::string& name, IUnknown* description);
  void Cleanup();
  bool HasName(const std::string& name) const { return m_strName == name; }
  const std::string& Name() const { return m_strName; }
  // Writes "Name", "CfgPath", "NumOfMcus" and the "Mcu%d" keys; the workspace folder decides
  // whether "CfgPath" is the bare file name.
  BOOL Store(CZEBStorageWrapper& key, const std::string& workspaceFolder);
  BOOL Load(CZEBStorageWrapper& key);
  LONG ListCores(IZEBCoreLister* lister, LONG which);
  BOOL CanResolveConnProblem();
  BOOL ResolveConnProblem(LONGLONG argument);
  DIZEBTarget* Dispatch() { return this; }
  CoTargetManager* Manager() const { return m_pManager; }
  // ---- for the MCUs ----
  CoMcu* FindMcu(const std::string& name);
  // The core of "mcu.core"; null when either part names nothing.
  CoCore* FindCoreByDottedName(const std::string& name);
  std::vector<CoMcu*> Mcus();
  // The dummy target; null when the target has none.
  CZEBDummyTargetWrapper* DummyTarget() { return m_dummy.IsValid() ? &m_dummy : nullptr; }

  // ---- DIZEBTarget ----
  HRESULT IsValid(VARIANT_BOOL* valid) override;
  HRESULT Remove() override;
  HRESULT GetTargetManager(IDispatch** manager) override;
  HRESULT GetName(BSTR* name) override;
  HRESULT Rename(BSTR name, VARIANT_BOOL* renamed) override;
  HRESULT GetTargetInfo(IDispatch** info) override;
  HRESULT GetNumOfMcus(LONG* count) override;
  HRESULT GetMcu(VARIANT key, IDispatch** mcu) override;
  HRESULT GetMcus(IDispatch** collection) override;
  HRESULT GetNumOfSyncGroups(LONG* count) override;
  HRESULT ClearSyncGroup(LONG group) override;
  HRESULT AddCoreToSyncGroup(LONG group, IDispatch* core, VARIANT_BOOL* added) override;
  HRESULT IsSyncGroupReady(LONG group, VARIANT_BOOL* ready) override;
  HRESULT PrepareSyncGo(LONG group, LONG runMode, VARIANT_BOOL* done) override;
  HRESULT ExecuteSyncGo(LONG group, VARIANT_BOOL* done) override;
  HRESULT PrepareSyncBreak(LONG group, VARIANT_BOOL* done) override;
  HRESULT ExecuteSyncBreak(LONG group, VARIANT_BOOL* done) override;
  HRESULT UndoPrepareSync(LONG group) override;
  HRESULT SetRunCtrlGroupSyncObj(LONG group, IDispatch* core, VARIANT value) override;
  HRESULT IsDummy(VARIANT_BOOL* dummy) override;
  HRESULT GetDummyTarget(IDispatch** dummy) override;
  HRESULT CheckSyncGroup(LONG group, VARIANT_BOOL* ok) override;
  HRESULT GetSyncGroupCheckText(LONG group, BSTR* text) override;

  // ---- IZEBTarget ----
  HRESULT SetLoadCpuDbs(LONG load) override;
  HRESULT GetLoadCpuDbs(LONG* load) override;
  HRESULT SetCheckFamilyRequired(LONG check) override;
  HRESULT GetCheckFamilyRequired(LONG* check) override;
  HRESULT GetMcuEnum(IUnknown** enumerator) override;
  HRESULT LoadTargIntfs() override;
  HRESULT UnloadTargIntfs() override;
  HRESULT CanConnect() override;
  HRESULT Connect(LONG resetMode) override;
  HRESULT CanDisconnect() override;
  HRESULT Disconnect() override;
  HRESULT CanReset() override;
  HRESULT Reset() override;
  HRESULT ClearConnectErrors() override;

 private:
  template <class F>
  HRESULT Locked(F&& body) {
    return targman::LockedMember(m_pManager, *this, body);
  }
  BOOL Build();
  // Creates the dummy target when the description asks for one; nothing without the component.
  void CreateDummy();
  // A boolean group member: E_INVALIDARG outside 0 to 3, else the out value from the group.
  template <class F>
  HRESULT GroupResult(LONG group, VARIANT_BOOL* out, F&& op);
  static bool ValidGroup(LONG group) { return group >= 0 && group < kSyncGroups; }

  CoTargetManager* m_pManager = nullptr;
  CZEBDiagHelper* m_pDiag = nullptr;
  std::string m_strName;
  CZEBTargbaseWrapper m_description;
  BOOL m_bOwnsDescription = FALSE;
  LONG m_nLoadCpuDbs = 1;
  LONG m_nCheckFamilyRequired = 1;
  std::recursive_mutex m_mcuLock;
  std::vector<CoMcu*> m_mcus;  // one reference each
  targman::CCollectionSlot<targman::CoMcuCollection> m_mcusCollection;
  CSyncGroup m_syncGroups[kSyncGroups];
  CZEBDummyTargetWrapper m_dummy;
  platform::DispEventSource m_events{this, DIID__DZEBTargetEvents};
};
