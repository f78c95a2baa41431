// The target manager "KRV.TargetManager.4.5": the root of a debug workspace's target model. It
// keeps the targets (each one target configuration file), creates and owns the workspace's
// comm-device manager, stores the targets in the host's workspace storage and connects,
// disconnects and resets every core of every target, on the caller's thread or on its worker
// thread. Members marked locked in the interfaces hold the object lock for their whole run;
// targets, MCUs, cores and memory devices take it before their own.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "components/targintf/targman/Collections.h"
#include "components/targintf/wrappers/TargetManagerWrappers.h"
#include "framework/base/system/Thread.h"
#include "framework/header/ZEBDiagHelper.h"
#include "framework/header/ZEBLogSourceImpl.h"
#include "platform/com/ConnectionPoint.h"

class CoTarget;
class CoTargetManager;

// The worker of the asynchronous whole-workspace runs. The command is written by the manager
// before the thread starts and cleared by the worker as the run's last step.
class CConnectThread : public Win32Ext::CThread {
 public:
  enum : LONG { kIdle = 0, kConnectAll = 1, kDisconnectAll = 2, kResetAll = 3 };
  explicit CConnectThread(CoTargetManager* manager) : m_pManager(manager) {}
  ~CConnectThread() override;
  void SetCommand(LONG command) { m_command = command; }
  LONG GetCommand() const { return m_command; }
  // The thread body.
  virtual DWORD Run();

 protected:
  DWORD ThreadMain() override { return Run(); }

 private:
  CoTargetManager* const m_pManager;
  std::atomic<LONG> m_command{kIdle};
};

class CoTargetManager : public platform::ObjectRoot,
                        public platform::DispatchImpl<DIZEBTargetManager>,
                        public platform::ConnectionPointContainerImpl,
                        public IZEBTargetManager,
                        public ZEBLogSourceImpl<CoTargetManager>,
                        public ZEBErrorInfoSourceImpl<CoTargetManager> {
 public:
  BEGIN_COM_MAP(CoTargetManager)
    COM_INTERFACE_ENTRY(DIZEBTargetManager)
    COM_INTERFACE_ENTRY2(IDispatch, DIZEBTargetManager)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    COM_INTERFACE_ENTRY(IZEBTargetManager)
    COM_INTERFACE_ENTRY(IZEBLogSource)
    COM_INTERFACE_ENTRY(_IZEBLogSinkEvents)
    COM_INTERFACE_ENTRY(IZEBErrorInfoSource)
  END_COM_MAP()

  // Event dispatch ids of _DZEBTargetManagerEvents.
  enum : DISPID {
    kOnCleanup = 1, kOnTargetAdded = 2, kOnConnectAllStarted = 3, kOnConnectAllDone = 4,
    kOnDisconnectAllStarted = 5, kOnDisconnectAllDone = 6, kOnResetAllStarted = 7, kOnResetAllDone = 8
  };
  // A workspace with more targets than this is taken as damaged.
  static constexpr ULONG kMaxTargets = 1024;

  CoTargetManager();
  ~CoTargetManager();

  CZEBDiagHelper& Diag() { return m_diag; }
  LONG GetLoadCpuDbsFlag() const { return m_nLoadCpuDbs; }
  LONG GetCheckFamilyRequiredFlag() const { return m_nCheckFamilyRequired; }
  DIZEBTargetManager* Dispatch() { return this; }
  // Takes the target out of the list and drops the list's reference (the caller holds one).
  void RemoveTarget(CoTarget* target);
  // True when no target of the list carries the name.
  bool IsNameFree(const std::string& name);
  // The asynchronous run's body on the worker thread: started event, the run under the lock,
  // done event.
  void RunOnWorker(LONG command);
  // The asynchronous run's last act: lets the next run start and drops the run's reference to
  // the manager, which may destroy it.
  void FinishAsyncRun();

  // ---- DIZEBTargetManager ----
  HRESULT GetVersionText(BSTR* text) override;
  HRESULT Init(VARIANT host, VARIANT_BOOL* done) override;
  HRESULT Cleanup() override;
  HRESULT RemoveAllTargets() override;
  HRESULT SelectTargetConfigFile(VARIANT owner, VARIANT_BOOL unused, BSTR* path) override;
  HRESULT AddTarget(VARIANT source, VARIANT name, IDispatch** target) override;
  HRESULT GetNumOfTargets(LONG* count) override;
  HRESULT GetTarget(VARIANT key, IDispatch** target) override;
  HRESULT GetTargets(IDispatch** collection) override;
  HRESULT CanConnectAll(VARIANT_BOOL* can) override;
  HRESULT ConnectAll(VARIANT_BOOL async, VARIANT_BOOL* done) override;
  HRESULT CanDisconnectAll(VARIANT_BOOL* can) override;
  HRESULT DisconnectAll(VARIANT_BOOL async, VARIANT_BOOL* done) override;
  HRESULT GetCommDevManager(IDispatch** manager) override;
  HRESULT GetConnectResetMode(LONG* mode) override;
  HRESULT SetConnectResetMode(VARIANT mode) override;
  HRESULT CanResetAll(VARIANT_BOOL* can) override;
  HRESULT ResetAll(VARIANT_BOOL async, VARIANT_BOOL* done) override;

  // ---- IZEBTargetManager ----
  HRESULT SetLoadCpuDbs(LONG load) override;
  HRESULT GetLoadCpuDbs(LONG* load) override;
  HRESULT SetCheckFamilyRequired(LONG check) override;
  HRESULT GetCheckFamilyRequired(LONG* check) override;
  HRESULT GetTargetEnum(IUnknown** enumerator) override;
  HRESULT LoadWorkspace(IUnknown* storage) override;
  HRESULT StoreWorkspace(IUnknown* storage) override;
  HRESULT LoadTargIntfs() override;
  HRESULT UnloadTargIntfs() override;
  HRESULT ConnectWithDialog(HWND owner, LONG autoConnect, LONG closeWhenConnected) override;
  HRESULT ClearConnectErrors() override;
  HRESULT ListCores(IZEBCoreLister* lister, LONG which, LONG* count) override;
  HRESULT ShowConnectFailedDialog(HWND owner, LONG* retry) override;
  HRESULT CanResolveConnProblem(LONG* can) override;
  HRESULT ResolveConnProblem(HWND owner, LONG* resolved) override;
  HRESULT SetWorkspaceFolder(BSTR folder) override;
  HRESULT GetWorkspaceFolder(BSTR* folder) override;

 private:
  void CleanupInner();
  // Unregisters from the comm-device manager and lets it go (nothing without one).
  void ReleaseCommDevManager();
  void RemoveAll();
  std::vector<CoTarget*> Targets();
  // Creates and initialises a target from a path or a database object; null when it failed.
  platform::ComPtr<CoTarget> MakeTarget(const std::string& name, const std::string& path, IUnknown* object);
  // The three whole-workspace runs.
  HRESULT WholeRun(LONG command, VARIANT_BOOL async, VARIANT_BOOL* done);
  bool RunTargets(LONG command);
  // True when some target answers the test with S_OK.
  bool AnyTarget(HRESULT (IZEBTarget::*test)());

  CZEBDiagHelper m_diag;
  LONG m_nLoadCpuDbs = 1;
  LONG m_nCheckFamilyRequired = 1;
  std::recursive_mutex m_targetLock;
  std::vector<CoTarget*> m_targets;  // one reference each
  targman::CCollectionSlot<targman::CoTargetCollection> m_targetsCollection;
  CConnectThread m_thread{this};
  // Set while a whole-workspace run is under way; a second request is refused.
  std::atomic<bool> m_bRunning{false};
  CZEBCommDevManagerWrapper m_commDevManager;
  DWORD m_dwCommDevCookie = 0;
  BOOL m_bInsideDebuggerHost = FALSE;
  LONG m_nConnectResetMode = 1;
  std::string m_strWorkspaceFolder;
  platform::DispEventSource m_events{this, DIID__DZEBTargetManagerEvents};
};
