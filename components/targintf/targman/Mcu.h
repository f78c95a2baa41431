// A controller (MCU) of a target in the target manager's workspace: it creates and owns the
// controller's cores and memory devices, links master and slave cores from their descriptions,
// runs the group operations over its cores (masters before slaves to load, connect and reset,
// slaves first to unload and disconnect) and stores its cores' and memory devices' states in
// the workspace.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "components/targintf/targman/Collections.h"
#include "components/targintf/targman/DummyWrappers.h"
#include "components/targintf/targman/MemberLists.h"
#include "components/targintf/wrappers/TargetManagerWrappers.h"
#include "framework/base/wrappers/ZEBTargetInfoWrappers.h"
#include "platform/com/ConnectionPoint.h"

class CoTargetManager;
class CoTarget;
class CoCore;
class CoMemDev;
class CZEBDiagHelper;
class CZEBStorageWrapper;

class CoMcu : public platform::ObjectRoot,
              public IZEBMcu,
              public platform::DispatchImpl<DIZEBMcu>,
              public platform::ConnectionPointContainerImpl {
 public:
  BEGIN_COM_MAP(CoMcu)
    COM_INTERFACE_ENTRY(IZEBMcu)
    COM_INTERFACE_ENTRY(DIZEBMcu)
    COM_INTERFACE_ENTRY2(IDispatch, DIZEBMcu)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
  END_COM_MAP()

  ~CoMcu();

  // ---- for the target ----
  BOOL Init(CoTargetManager* manager, CoTarget* target, IUnknown* description);
  void Cleanup();
  bool HasName(const std::string& name) const { return m_strName == name; }
  const std::string& Name() const { return m_strName; }
  CoCore* FindCore(const std::string& name);
  BOOL LoadEntry(CZEBStorageWrapper& key);
  BOOL SaveEntry(CZEBStorageWrapper& key);
  // Hands the cores (mode 0 all, 1 the enabled ones, others none) to the lister; the number
  // handed over.
  LONG ListCores(IZEBCoreLister* lister, LONG which);
  BOOL CanResolveConnProblem();
  BOOL ResolveConnProblem(LONGLONG argument);
  DIZEBMcu* Dispatch() { return this; }
  CoTarget* Target() const { return m_pTarget; }
  // "target.mcu.child" of a core or memory device of mcu.
  static HRESULT GiveChildFullName(CoMcu* mcu, const std::string& child, BSTR* name);
  // The dummy controller; null when the controller has none.
  CZEBDummyMcuWrapper* DummyMcu() { return m_dummy.IsValid() ? &m_dummy : nullptr; }
  // A copy of the core list, taken under its lock.
  std::vector<CoCore*> Cores();

  // ---- DIZEBMcu ----
  HRESULT IsValid(VARIANT_BOOL* valid) override;
  HRESULT GetTarget(IDispatch** target) override;
  HRESULT GetName(BSTR* name) override;
  HRESULT GetFullName(BSTR* name) override;
  HRESULT GetInfo(IDispatch** info) override;
  HRESULT GetNumOfCores(LONG* count) override;
  HRESULT GetCore(VARIANT key, IDispatch** core) override;
  HRESULT GetCores(IDispatch** collection) override;
  HRESULT GetNumOfMemDevs(LONG* count) override;
  HRESULT GetMemDev(VARIANT key, IDispatch** device) override;
  HRESULT GetMemDevs(IDispatch** collection) override;
  HRESULT IsPrimary(VARIANT_BOOL* primary) override;
  HRESULT CreateCopy(VARIANT name, IDispatch** copy) override;
  HRESULT IsCopy(VARIANT_BOOL* copy) override;
  HRESULT GetSourceMcu(IDispatch** source) override;
  HRESULT RemoveCopy() override;
  HRESULT GetNumOfCopies(LONG* count) override;
  HRESULT GetCopy(VARIANT key, IDispatch** copy) override;
  HRESULT GetCopies(IDispatch** collection) override;
  HRESULT HasDummy(VARIANT_BOOL* has) override;
  HRESULT GetDummyMcu(IDispatch** dummy) override;
  HRESULT GetPreferredCoreForReset(IDispatch** core) override;
  HRESULT GetReserved29(LONG* value) override;

  // ---- IZEBMcu ----
  HRESULT EnumCores(IUnknown** enumerator) override;
  HRESULT EnumMemDevs(IUnknown** enumerator) override;
  HRESULT EnumCopies(IUnknown** enumerator) override;
  HRESULT LoadTargIntfs() override;
  HRESULT UnloadTargIntfs() override;
  HRESULT CanConnect() override;
  HRESULT Connect(ULONG mode) override;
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
  void LinkCores();
  // A group operation over the cores: under the manager's lock, which every core takes first
  // (the target interfaces call back into their cores while it is held).
  template <class F>
  HRESULT GroupOperation(F&& body);
  std::vector<CoMemDev*> MemDevs();

  CoTargetManager* m_pManager = nullptr;
  CZEBDiagHelper* m_pDiag = nullptr;
  CoTarget* m_pTarget = nullptr;
  CZEBMcuInfoWrapper m_info;
  std::string m_strName;
  std::recursive_mutex m_coreLock;
  std::vector<CoCore*> m_cores;  // one reference each
  targman::CCollectionSlot<targman::CoCoreCollection> m_coresCollection;
  std::recursive_mutex m_memDevLock;
  std::vector<CoMemDev*> m_memDevs;  // one reference each
  targman::CCollectionSlot<targman::CoMemDevCollection> m_memDevsCollection;
  CZEBMcuWrapper m_sourceMcu;
  CMcuList m_copies;
  targman::CCollectionSlot<targman::CoMcuCollection> m_copiesCollection;
  BOOL m_bManaged = FALSE;
  CZEBDummyMcuWrapper m_dummy;
  platform::DispEventSource m_events{this, DIID__DZEBMcuEvents};
};
