/*
 * Holds the workspace's list of targets and runs connect, disconnect and reset over that list, on
 * the caller's thread or on a worker. Init attaches the comm-device manager, targets come in
 * through AddTarget or LoadWorkspace, and CleanupInner undoes all of it. Two locks protect the
 * state: the object lock covers whole operations such as a run, the list lock covers brief access
 * to m_targets and is taken second when both are needed. The atomic m_bRunning admits one run at a
 * time, and an asynchronous run holds a reference to the manager until its last step.
 */
#include "components/targintf/targman/TargetManager.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "components/targintf/targman/ConnectDlg.h"
#include "components/targintf/targman/Core.h"
#include "components/targintf/targman/Mcu.h"
#include "components/targintf/targman/Target.h"
#include "framework/base/storage/ZEBStorageHandlerWrapper.h"
#include "framework/base/storage/ZEBStorageWrapper.h"
#include "framework/base/wrappers/ZEBTargbaseWrapper.h"
#include "interfaces/ZEBHost.h"

using targman::BoolOut;
using targman::GiveObject;
using targman::GiveText;
using targman::Guarded;

// ConnectResetMode is listed twice under id 15 because a property's get and put share one dispatch
// id. Clients may bind to these numbers, so an existing entry has to keep its id.
KRV_DISPATCH_TABLE(DIZEBTargetManager) {
  using D = DIZEBTargetManager;
  static const platform::DispatchTable table{
      platform::DispMethod("GetVersionText", 1, &D::GetVersionText),
      platform::DispMethod("Init", 2, &D::Init),
      platform::DispMethod("Cleanup", 3, &D::Cleanup),
      platform::DispMethod("RemoveAllTargets", 4, &D::RemoveAllTargets),
      platform::DispMethod("SelectTargetConfigFile", 5, &D::SelectTargetConfigFile),
      platform::DispMethod("AddTarget", 6, &D::AddTarget),
      platform::DispGet("NumOfTargets", 7, &D::GetNumOfTargets),
      platform::DispMethod("GetTarget", 8, &D::GetTarget),
      platform::DispGet("Targets", 9, &D::GetTargets),
      platform::DispGet("CanConnectAll", 10, &D::CanConnectAll),
      platform::DispMethod("ConnectAll", 11, &D::ConnectAll),
      platform::DispGet("CanDisconnectAll", 12, &D::CanDisconnectAll),
      platform::DispMethod("DisconnectAll", 13, &D::DisconnectAll),
      platform::DispGet("CommDevManager", 14, &D::GetCommDevManager),
      platform::DispGet("ConnectResetMode", 15, &D::GetConnectResetMode),
      platform::DispPut("ConnectResetMode", 15, &D::SetConnectResetMode),
      platform::DispGet("CanResetAll", 16, &D::CanResetAll),
      platform::DispMethod("ResetAll", 17, &D::ResetAll)};
  return table;
}

// Id 0 is the automation default member, so a script can write collection(key) for Item. Id -4 is
// the standard id under which For Each looks for the enumerator.
#define KRV_COLLECTION_TABLE(I)                                                                       \
  KRV_DISPATCH_TABLE(I) {                                                                             \
    static const platform::DispatchTable table{                                                       \
        platform::DispMethod("Item", 0, &I::Item), platform::DispGet("Count", 1, &I::Count),          \
        platform::DispMethod("Refresh", 2, &I::Refresh), platform::DispGet("_NewEnum", -4, &I::_NewEnum)}; \
    return table;                                                                                     \
  }
// Each expansion defines its own function with its own static table, built on first use.
KRV_COLLECTION_TABLE(DIZEBTargetCollection)
KRV_COLLECTION_TABLE(DIZEBMcuCollection)
KRV_COLLECTION_TABLE(DIZEBCoreCollection)
KRV_COLLECTION_TABLE(DIZEBMemDevCollection)
#undef KRV_COLLECTION_TABLE

namespace {

constexpr const char* kSourceName = "ZEB Target Manager";

// The run's events: started and done.
struct RunEvents {
  DISPID started, done;
};

// The default branch stands for kResetAll: Run and WholeRun pass in no commands besides the three
// run commands.
RunEvents EventsOf(LONG command) {
  switch (command) {
    case CConnectThread::kConnectAll: return {CoTargetManager::kOnConnectAllStarted, CoTargetManager::kOnConnectAllDone};
    case CConnectThread::kDisconnectAll:
      return {CoTargetManager::kOnDisconnectAllStarted, CoTargetManager::kOnDisconnectAllDone};
    default: return {CoTargetManager::kOnResetAllStarted, CoTargetManager::kOnResetAllDone};
  }
}

}  // namespace

// ---------------------------------------------------------------- the worker

CConnectThread::~CConnectThread() {
  // The run's last act may drop the manager's last reference: then this destructor runs on the
  // worker itself, and the base lets the thread finish alone.
  if (IsStarted() && GetID() != static_cast<DWORD>(gettid())) WaitFinished(INFINITE, nullptr);
}

DWORD CConnectThread::Run() {
  // Kept in a local because the member is gone if FinishAsyncRun destroys this object.
  CoTargetManager* manager = m_pManager;
  if (!manager) return 0;
  const LONG command = m_command;
  // A command outside the three does no work but still reaches FinishAsyncRun, so the running flag
  // and the run's reference are given back in that case too.
  if (command == kConnectAll || command == kDisconnectAll || command == kResetAll) manager->RunOnWorker(command);
  // Must come before FinishAsyncRun: after that call no member may be touched.
  m_command = kIdle;
  manager->FinishAsyncRun();  // may destroy the manager and this object
  return 0;
}

// ---------------------------------------------------------------- the manager

CoTargetManager::CoTargetManager() : m_diag(&CLSID_ZEBTargetManager) {}

// An exception that left a destructor would end the process, so it is swallowed here.
CoTargetManager::~CoTargetManager() {
  try {
    CleanupInner();
  } catch (...) {
  }
}

// Returns a copy so that callers can loop without the list lock while targets come and go. The
// copy adds no references: a pointer in it is good for as long as the list or somebody else still
// holds the target.
std::vector<CoTarget*> CoTargetManager::Targets() {
  std::lock_guard<std::recursive_mutex> lock(m_targetLock);
  return m_targets;
}

// Gives up the list's reference to the target; a target that is not in the list is left alone. The
// entry is erased before Release, because Release may destroy the target and the list must not
// show a dead pointer. The loop ends there, since erase has made the iterator invalid.
void CoTargetManager::RemoveTarget(CoTarget* target) {
  std::lock_guard<std::recursive_mutex> lock(m_targetLock);
  for (auto it = m_targets.begin(); it != m_targets.end(); ++it) {
    if (*it == target) {
      m_targets.erase(it);
      target->Release();
      return;
    }
  }
}

// The comparison is exact, so names that differ in case count as different.
bool CoTargetManager::IsNameFree(const std::string& name) {
  std::lock_guard<std::recursive_mutex> lock(m_targetLock);
  for (CoTarget* target : m_targets)
    if (target->HasName(name)) return false;
  return true;
}

// The list is emptied under its lock first and the targets are cleaned up afterwards, without the
// lock. If a target calls RemoveTarget during its Cleanup, it is no longer found there and its
// reference is not dropped twice.
void CoTargetManager::RemoveAll() {
  std::vector<CoTarget*> targets;
  {
    std::lock_guard<std::recursive_mutex> lock(m_targetLock);
    targets.swap(m_targets);
  }
  for (CoTarget* target : targets) {
    target->Cleanup();
    target->Release();
  }
}

// May run more than once, for instance from Cleanup and again from the destructor. Targets go
// before the comm-device manager, and the diagnostic sinks go last so that they are still attached
// during the earlier steps.
void CoTargetManager::CleanupInner() {
  m_targetsCollection.Release();
  RemoveAll();
  ReleaseCommDevManager();
  m_strWorkspaceFolder.clear();
  m_diag.ReleaseErrorInfoSink();
  m_diag.DisconnectLogSink();
}

// Unregisters with the cookie from RegisterClient while the interface is still held. A failing
// unregistration must not stop the release, so its exception is dropped. Cookie 0 stands for no
// registration.
void CoTargetManager::ReleaseCommDevManager() {
  if (!m_commDevManager.IsValid()) return;
  try {
    m_commDevManager.UnregisterClient(m_dwCommDevCookie);
  } catch (...) {
  }
  m_commDevManager.ReleaseDispatch();
  m_dwCommDevCookie = 0;
}

// Returns a ready target, or null when creation or initialization fails. A given object takes
// precedence over the path. The target is not in the list yet: the caller adds it and takes the
// list's own reference, as the returned pointer drops its reference when it goes out of scope.
platform::ComPtr<CoTarget> CoTargetManager::MakeTarget(const std::string& name, const std::string& path,
                                                       IUnknown* object) {
  platform::ComPtr<CoTarget> target;
  if (FAILED(platform::CreateInstance(&target)) || !target) return nullptr;
  // The target learns its manager and name here, before it is in the list.
  const BOOL ok = object ? target->InitFromObject(this, name, object) : target->InitFromPath(this, name, path);
  if (!ok) {
    target->Cleanup();
    return nullptr;
  }
  return target;
}

// ---------------------------------------------------------------- DIZEBTargetManager

HRESULT CoTargetManager::GetVersionText(BSTR* text) {
  return GiveText("Quendra Korvan Target Interface, V1.10.12", text);
}

// Returns S_OK with done true on success. S_FALSE means that the settings forbid use inside the
// host or that the comm-device manager could not be set up.
HRESULT CoTargetManager::Init(VARIANT host, VARIANT_BOOL* done) {
  auto lock = LockObject();
  return Guarded([&]() -> HRESULT {
    if (done) *done = VARIANT_FALSE;
    m_bInsideDebuggerHost = FALSE;
    platform::ComPtr<IUnknown> framework;
    // The interface is queried just to recognize the host, and the pointer is let go on return. A
    // host passed as something other than VT_UNKNOWN is not recognized.
    if (host.vt == VT_UNKNOWN && host.punkVal &&
        SUCCEEDED(host.punkVal->QueryInterface(IID_IZEBHostSettingsFolder, reinterpret_cast<void**>(&framework))) &&
        framework)
      m_bInsideDebuggerHost = TRUE;
    if (m_bInsideDebuggerHost) {
      // Stays 0 when the settings cannot be opened or read, so a missing section or an exception
      // does not block Init.
      int dontUse = 0;
      try {
        CZEBStorageHandlerWrapper handler;
        CZEBStorageWrapper ini, section;
        if (handler.Create() && handler.OpenZebIni(FALSE, TRUE, ini) && ini.IsValid() &&
            ini.OpenKey("ZEBTargetManager", FALSE, section) && section.IsValid())
          dontUse = section.ReadFlag("DontUseInsideZeb", 0);
      } catch (...) {
      }
      // Leaves before the old comm-device manager is released, so one from an earlier Init stays
      // in place.
      if (dontUse) return S_FALSE;
    }
    m_diag.SetSourceName(kSourceName);

    bool ok = false;
    try {
      // A second Init makes a new comm-device manager: the one held so far is let go first.
      ReleaseCommDevManager();
      if (m_commDevManager.CreateAndAdvise(kCommDevManagerProgId, FALSE)) {
        DIZEBCommDevManager* devices = m_commDevManager.GetInterface();
        // Both sink interfaces are optional: a comm-device manager without them is still accepted.
        // The sinks are set before RegisterClient, so they are in place when registration runs.
        platform::ComPtr<IZEBLogSource> logSource;
        if (SUCCEEDED(devices->QueryInterface(IID_PPV_ARGS(&logSource))) && logSource) {
          logSource->SetLogSink(m_diag.GetLogSink());
          logSource->SetLogLevel(static_cast<LONG>(m_diag.GetLevel()));
        }
        platform::ComPtr<IZEBErrorInfoSource> errorSource;
        if (SUCCEEDED(devices->QueryInterface(IID_PPV_ARGS(&errorSource))) && errorSource)
          errorSource->SetErrorInfoSink(m_diag.GetErrorInfoSink());
        ok = m_commDevManager.RegisterClient(TRUE, static_cast<DIZEBTargetManager*>(this), m_dwCommDevCookie) != FALSE;
        if (!ok) m_dwCommDevCookie = 0;
      }
    } catch (...) {
      ok = false;
    }
    // The error goes out first because CleanupInner lets go of the sinks. CleanupInner also
    // removes the targets and clears the workspace folder, so a repeated Init that fails here
    // empties the manager.
    if (!ok) {
      m_diag.ErrorPrintf("Failed to load and init CommDev manager !");
      m_diag.ReportError("Failed to load and init CommDev manager !", E_FAIL, nullptr, nullptr, 0);
      m_commDevManager.ReleaseDispatch();
      m_dwCommDevCookie = 0;
      CleanupInner();
      m_bInsideDebuggerHost = FALSE;
      return S_FALSE;
    }
    if (done) *done = VARIANT_TRUE;
    return S_OK;
  });
}

HRESULT CoTargetManager::Cleanup() {
  // Fired before the lock is taken and before anything is released, so handlers can still reach
  // the targets.
  m_events.Fire(kOnCleanup);
  auto lock = LockObject();
  return Guarded([&] {
    CleanupInner();
    m_bInsideDebuggerHost = FALSE;
    return S_OK;
  });
}

HRESULT CoTargetManager::RemoveAllTargets() {
  auto lock = LockObject();
  return Guarded([&] {
    RemoveAll();
    return S_OK;
  });
}

// Lets the user pick a configuration file through a short-lived database object. S_FALSE with a
// null path means that nothing was chosen or that the database failed.
HRESULT CoTargetManager::SelectTargetConfigFile(VARIANT owner, VARIANT_BOOL, BSTR* path) {
  if (!path) return E_POINTER;
  *path = nullptr;
  // Window handles are pointer-sized: a 64-bit owner comes as VT_I8.
  HWND window = nullptr;
  // Other variant types leave the window null, so the selection is shown without an owner.
  if (owner.vt == VT_I4) window = reinterpret_cast<HWND>(static_cast<intptr_t>(owner.lVal));
  if (owner.vt == VT_I8) window = reinterpret_cast<HWND>(static_cast<intptr_t>(owner.llVal));
  auto lock = LockObject();
  CZEBTargbaseWrapper database;
  HRESULT hr = S_FALSE;
  try {
    database.Create(FALSE);
    database.Init(nullptr, nullptr, nullptr, nullptr, nullptr);
    database.SetLoadCpuDbs(m_nLoadCpuDbs);
    database.SetCheckFamilyRequired(m_nCheckFamilyRequired);
    std::string chosen;
    if (database.SelTargbase(window, 1, chosen) && !chosen.empty()) hr = GiveText(chosen, path);
  } catch (...) {
    hr = S_FALSE;
  }
  // Placed after the first try block so that it runs on success and after an exception alike. Its
  // own try block makes sure that Destroy is still reached when Cleanup throws.
  try {
    if (database.IsValid()) database.Cleanup();
  } catch (...) {
  }
  database.Destroy();
  return hr;
}

// The source is either the path of an existing file or an object that describes the target. Other
// variant types, null objects and paths that are not regular files give E_INVALIDARG.
HRESULT CoTargetManager::AddTarget(VARIANT source, VARIANT name, IDispatch** target) {
  if (target) *target = nullptr;
  std::string path;
  IUnknown* object = nullptr;
  if (source.vt == VT_BSTR) {
    path = source.bstrVal ? platform::Bstr(source.bstrVal).Utf8() : std::string();
    // With the error code argument a file system error makes the test false instead of throwing.
    std::error_code error;
    if (path.empty() || !std::filesystem::is_regular_file(path, error)) return E_INVALIDARG;
  } else if (source.vt == VT_DISPATCH || source.vt == VT_UNKNOWN) {
    object = source.vt == VT_DISPATCH ? source.pdispVal : source.punkVal;
    if (!object) return E_INVALIDARG;
  } else {
    return E_INVALIDARG;
  }
  std::string targetName;
  targman::TextFromVariant(name, targetName);

  HRESULT hr = S_FALSE;
  {
    auto lock = LockObject();
    // An empty name is replaced by the first free number, counted from 0: with Target0 and Target2
    // in the list the new target becomes Target1. The object lock is held from the search to the
    // insertion, so two callers do not get the same number.
    hr = Guarded([&]() -> HRESULT {
      if (targetName.empty())
        for (size_t n = 0;; ++n)
          if (IsNameFree(targetName = targman::Numbered("Target%u", n))) break;
      platform::ComPtr<CoTarget> made = MakeTarget(targetName, path, object);
      if (!made) return S_FALSE;
      {
        // The list needs its own reference, because made drops the first one at the end of the
        // lambda.
        std::lock_guard<std::recursive_mutex> listLock(m_targetLock);
        m_targets.push_back(made.Get());
        made->AddRef();
      }
      return target ? made->QueryInterface(IID_PPV_ARGS(reinterpret_cast<DIZEBTarget**>(target))) : S_OK;
    });
  }
  // Fired after the lock's scope has ended, so a handler can call back into the manager.
  if (hr == S_OK) m_events.Fire(kOnTargetAdded, targetName);
  return hr;
}

// An empty list gives S_FALSE, though count is validly set to 0.
HRESULT CoTargetManager::GetNumOfTargets(LONG* count) {
  if (!count) return E_POINTER;
  *count = static_cast<LONG>(Targets().size());
  return *count ? S_OK : S_FALSE;
}

// Searches a copy of the list and does not take the object lock, so a lookup need not wait for a
// run to end. An unknown key gives S_FALSE and a null target.
HRESULT CoTargetManager::GetTarget(VARIANT key, IDispatch** target) {
  if (!target) return E_POINTER;
  *target = nullptr;
  return Guarded([&]() -> HRESULT {
    CoTarget* found = nullptr;
    if (!targman::FindByKey(key, Targets(), found) || !found) return S_FALSE;
    return GiveObject(found->Dispatch(), target);
  });
}

HRESULT CoTargetManager::GetTargets(IDispatch** collection) {
  if (!collection) return E_POINTER;
  *collection = nullptr;
  auto lock = LockObject();
  return Guarded([&] {
    return m_targetsCollection.Get(collection, [&](targman::CoTargetCollection& c) {
      // The callbacks capture this reference, so the manager lives as long as they do. They ask
      // the manager on each call and therefore show the current list, not the one at creation.
      platform::ComPtr<DIZEBTargetManager> self(this);
      c.Attach(
          GetUnknown(), [self](VARIANT key, IDispatch** item) { return self->GetTarget(key, item); },
          [self](LONG* count) { return self->GetNumOfTargets(count); },
          [self](IUnknown** e) {
            // GetTargetEnum belongs to the custom interface, hence the query from the dispatch
            // interface.
            platform::ComPtr<IZEBTargetManager> custom;
            if (FAILED(self->QueryInterface(IID_PPV_ARGS(&custom)))) return E_NOINTERFACE;
            return custom->GetTargetEnum(e);
          });
    });
  });
}

// Stops at the first target whose test gives S_OK; an empty list gives false. The object lock
// makes the question wait while a run on another thread holds it.
bool CoTargetManager::AnyTarget(HRESULT (IZEBTarget::*test)()) {
  auto lock = LockObject();
  for (CoTarget* target : Targets())
    if ((static_cast<IZEBTarget*>(target)->*test)() == S_OK) return true;
  return false;
}

HRESULT CoTargetManager::CanConnectAll(VARIANT_BOOL* can) { return BoolOut(can, AnyTarget(&IZEBTarget::CanConnect)); }

HRESULT CoTargetManager::CanDisconnectAll(VARIANT_BOOL* can) {
  return BoolOut(can, AnyTarget(&IZEBTarget::CanDisconnect));
}

HRESULT CoTargetManager::CanResetAll(VARIANT_BOOL* can) { return BoolOut(can, AnyTarget(&IZEBTarget::CanReset)); }

HRESULT CoTargetManager::ConnectAll(VARIANT_BOOL async, VARIANT_BOOL* done) {
  return WholeRun(CConnectThread::kConnectAll, async, done);
}

HRESULT CoTargetManager::DisconnectAll(VARIANT_BOOL async, VARIANT_BOOL* done) {
  if (!done) return E_POINTER;
  return WholeRun(CConnectThread::kDisconnectAll, async, done);
}

HRESULT CoTargetManager::ResetAll(VARIANT_BOOL async, VARIANT_BOOL* done) {
  if (!done) return E_POINTER;
  return WholeRun(CConnectThread::kResetAll, async, done);
}

// Runs the command on the targets in list order and goes on after a failure. S_FALSE counts as
// failure too: with results S_OK, S_FALSE, S_OK all three targets are called and the answer is
// false. An empty list gives true.
bool CoTargetManager::RunTargets(LONG command) {
  bool ok = true;
  for (CoTarget* target : Targets()) {
    HRESULT hr = E_FAIL;
    try {
      if (command == CConnectThread::kConnectAll) hr = target->Connect(m_nConnectResetMode);
      else if (command == CConnectThread::kDisconnectAll) hr = target->Disconnect();
      else hr = target->Reset();
    } catch (...) {
      // One target's exception is turned into a failure so that the remaining targets still get
      // their turn.
      hr = E_UNEXPECTED;
    }
    if (hr != S_OK) ok = false;
  }
  return ok;
}

// One run at a time: a request while a run is under way (also from the run's own event
// handlers) is refused without an event.
HRESULT CoTargetManager::WholeRun(LONG command, VARIANT_BOOL async, VARIANT_BOOL* done) {
  if (done) *done = VARIANT_FALSE;
  bool idle = false;
  // Tests and claims the flag in one atomic step, so of two simultaneous requests just one gets
  // through.
  if (!m_bRunning.compare_exchange_strong(idle, true)) return S_FALSE;
  // VARIANT_TRUE is -1; another nonzero value such as 1 selects the synchronous run.
  if (async == VARIANT_TRUE) {
    bool started = false;
    {
      auto lock = LockObject();
      // The command and the reference must be in place before Create, since the worker may read
      // the command and even finish before Create returns.
      m_thread.SetCommand(command);
      GetControllingUnknown()->AddRef();  // the run's reference, dropped by its last act
      started = m_thread.Create(0) != 0;
      if (!started) m_thread.SetCommand(CConnectThread::kIdle);
    }
    if (!started) {
      // No worker exists to call FinishAsyncRun, so the flag and the reference are given back
      // here.
      m_bRunning = false;
      GetControllingUnknown()->Release();
      return S_FALSE;
    }
    // True here says that the worker has started; the outcome of the run arrives with the done
    // event.
    return BoolOut(done, true);
  }
  const RunEvents events = EventsOf(command);
  // Both events are fired outside the object lock, which is held just for RunTargets.
  m_events.Fire(events.started);
  bool ok = false;
  {
    auto lock = LockObject();
    ok = RunTargets(command);
  }
  // -1 and 0 are the values of VARIANT_TRUE and VARIANT_FALSE.
  m_events.Fire(events.done, static_cast<int16_t>(ok ? -1 : 0));
  m_bRunning = false;
  return BoolOut(done, ok);
}

void CoTargetManager::RunOnWorker(LONG command) {
  // The new thread must enter COM before it fires events or calls targets; CoUninitialize at the
  // end balances this call. The multithreaded apartment needs no message loop.
  if (CoInitializeEx(nullptr, COINIT_MULTITHREADED) != S_OK) return;
  const RunEvents events = EventsOf(command);
  m_events.Fire(events.started);
  bool ok = false;
  {
    auto lock = LockObject();
    try {
      ok = RunTargets(command);
    } catch (...) {
      ok = false;
    }
  }
  m_events.Fire(events.done, static_cast<int16_t>(ok ? -1 : 0));
  CoUninitialize();
}

// Balances the AddRef in WholeRun. The flag is cleared first, because Release may destroy the
// manager together with the flag.
void CoTargetManager::FinishAsyncRun() {
  IUnknown* self = GetControllingUnknown();
  m_bRunning = false;
  self->Release();
}

// Gives S_FALSE and a null pointer while no comm-device manager is held, as after Cleanup.
HRESULT CoTargetManager::GetCommDevManager(IDispatch** manager) {
  if (!manager) return E_POINTER;
  *manager = nullptr;
  auto lock = LockObject();
  DIZEBCommDevManager* devices = m_commDevManager.GetInterface();
  return devices ? GiveObject(devices, manager) : S_FALSE;
}

HRESULT CoTargetManager::GetConnectResetMode(LONG* mode) {
  if (!mode) return E_POINTER;
  *mode = m_nConnectResetMode;
  return S_OK;
}

// RunTargets reads the mode anew for each target it connects, and both dialogs start with it.
HRESULT CoTargetManager::SetConnectResetMode(VARIANT mode) {
  m_nConnectResetMode = targman::ReadResetMode(mode);
  return S_OK;
}

// ---------------------------------------------------------------- IZEBTargetManager

HRESULT CoTargetManager::SetLoadCpuDbs(LONG load) {
  // SelectTargetConfigFile hands this value to the database it opens.
  m_nLoadCpuDbs = load;
  return S_OK;
}

HRESULT CoTargetManager::GetLoadCpuDbs(LONG* load) {
  if (!load) return E_POINTER;
  *load = m_nLoadCpuDbs;
  return S_OK;
}

HRESULT CoTargetManager::SetCheckFamilyRequired(LONG check) {
  m_nCheckFamilyRequired = check;
  return S_OK;
}

HRESULT CoTargetManager::GetCheckFamilyRequired(LONG* check) {
  if (!check) return E_POINTER;
  *check = m_nCheckFamilyRequired;
  return S_OK;
}

HRESULT CoTargetManager::GetTargetEnum(IUnknown** enumerator) {
  // Held so that the list cannot change while the enumerator is built from it.
  std::lock_guard<std::recursive_mutex> lock(m_targetLock);
  return targman::EnumerateDispatch(m_targets, Dispatch(), enumerator);
}

// Replaces the current targets by the stored ones. An entry that cannot be read or built is
// skipped and the rest is still loaded; S_FALSE then tells that something is missing. Unlike
// AddTarget, it fires no event for the targets.
HRESULT CoTargetManager::LoadWorkspace(IUnknown* storage) {
  CZEBStorageWrapper root;
  if (!storage || !root.Create(storage)) return E_INVALIDARG;
  auto lock = LockObject();
  return Guarded([&]() -> HRESULT {
    RemoveAll();
    // Read signed: a negative or huge count is a damaged workspace.
    const LONG count = static_cast<LONG>(root.ReadLong("NumOfTargets", 0));
    // The sign is tested before the cast, which would turn -1 into 4294967295. The old targets are
    // already gone here, so a damaged count leaves an empty list.
    if (count < 0 || static_cast<ULONG>(count) > kMaxTargets) return S_FALSE;
    bool ok = true;
    for (LONG i = 0; i < count; ++i) {
      CZEBStorageWrapper key;
      std::string name, path;
      if (!root.OpenKey(targman::Numbered("Target%u", static_cast<size_t>(i)).c_str(), FALSE, key) || !key.IsValid() ||
          !key.ReadString("Name", name) || !key.ReadString("CfgPath", path)) {
        ok = false;
        continue;
      }
      // Paths stored with backslashes become usable with the forward slash.
      for (char& c : path)
        if (c == '\\') c = '/';
      // A relative path is tried below the workspace folder: "/work/demo/" and "cfg/a.cfg" give
      // "/work/demo/cfg/a.cfg". If nothing exists there, the path stays as it was stored.
      if (!path.empty() && path[0] != '/' && !m_strWorkspaceFolder.empty()) {
        std::string folder = m_strWorkspaceFolder;
        while (!folder.empty() && folder.back() == '/') folder.pop_back();
        const std::string joined = folder + "/" + path;
        std::error_code error;
        if (std::filesystem::exists(joined, error)) path = joined;
      }
      platform::ComPtr<CoTarget> target = MakeTarget(name, path, nullptr);
      if (!target) {
        ok = false;
        continue;
      }
      {
        std::lock_guard<std::recursive_mutex> listLock(m_targetLock);
        m_targets.push_back(target.Get());
        target->AddRef();
      }
      // The target is already in the list and stays there when its own settings fail to load; just
      // the result changes.
      if (!target->Load(key)) ok = false;
    }
    return ok ? S_OK : S_FALSE;
  });
}

// Writes the count and numbers the keys from 0 without gaps, as LoadWorkspace expects: three
// targets give NumOfTargets 3 and Target0 to Target2. One target's failure does not stop the
// others from being stored.
HRESULT CoTargetManager::StoreWorkspace(IUnknown* storage) {
  CZEBStorageWrapper root;
  if (!storage || !root.Create(storage)) return E_INVALIDARG;
  auto lock = LockObject();
  return Guarded([&]() -> HRESULT {
    const std::vector<CoTarget*> targets = Targets();
    bool ok = root.WriteLong("NumOfTargets", static_cast<ULONG>(targets.size()), FALSE, 0) != FALSE;
    for (size_t i = 0; i < targets.size(); ++i) {
      CZEBStorageWrapper key;
      if (!root.OpenKey(targman::Numbered("Target%u", i).c_str(), TRUE, key) || !key.IsValid() ||
          !targets[i]->Store(key, m_strWorkspaceFolder))
        ok = false;
    }
    return ok ? S_OK : S_FALSE;
  });
}

// The manager's lock first: the target interfaces call back into their cores (the init helper,
// the waits), which take it, while a run on another thread may hold it.
HRESULT CoTargetManager::LoadTargIntfs() {
  auto lock = LockObject();
  bool ok = true;
  for (CoTarget* target : Targets())
    if (target->LoadTargIntfs() != S_OK) ok = false;
  return ok ? S_OK : S_FALSE;
}

HRESULT CoTargetManager::UnloadTargIntfs() {
  // Taken for the same reason as in LoadTargIntfs. The targets' results are not passed on.
  auto lock = LockObject();
  for (CoTarget* target : Targets()) target->UnloadTargIntfs();
  return S_OK;
}

// With an owner window: the connect dialog in connect mode, started with the connect reset mode.
HRESULT CoTargetManager::ConnectWithDialog(HWND owner, LONG autoConnect, LONG closeWhenConnected) {
  // Without a window the connect runs synchronously on this thread, with no dialog.
  if (!owner) {
    VARIANT_BOOL done = VARIANT_FALSE;
    return ConnectAll(VARIANT_FALSE, &done);
  }
  CConnectDlg dialog(FALSE, CWnd::FromHandle(owner));
  dialog.m_nResetOption = m_nConnectResetMode;
  dialog.m_bAutoConnect = autoConnect ? TRUE : FALSE;
  dialog.m_bCloseWhenConnected = closeWhenConnected ? TRUE : FALSE;
  // The dialog reaches the manager through its dispatch interface. This method does not hold the
  // object lock while the dialog is open, so a run started from it can take the lock.
  dialog.m_manager.AttachAndAdvise(static_cast<DIZEBTargetManager*>(this), TRUE);
  dialog.DoModal();
  return dialog.m_bConnected ? S_OK : S_FALSE;
}

HRESULT CoTargetManager::ClearConnectErrors() {
  for (CoTarget* target : Targets()) target->ClearConnectErrors();
  return S_OK;
}

// Adds up what the targets report: 2 cores from one and 3 from another give 5. The count is set to
// 0 before the lister is checked, so it is defined on that error too.
HRESULT CoTargetManager::ListCores(IZEBCoreLister* lister, LONG which, LONG* count) {
  if (!count) return E_POINTER;
  *count = 0;
  if (!lister) return E_INVALIDARG;
  return Guarded([&] {
    for (CoTarget* target : Targets()) *count += target->ListCores(lister, which);
    return S_OK;
  });
}

HRESULT CoTargetManager::ShowConnectFailedDialog(HWND owner, LONG* retry) {
  if (retry) *retry = 0;
  CConnectDlg dialog(TRUE, owner ? CWnd::FromHandle(owner) : nullptr);
  dialog.m_nResetOption = m_nConnectResetMode;
  dialog.m_manager.AttachAndAdvise(static_cast<DIZEBTargetManager*>(this), TRUE);
  // Closing the dialog other than with OK leaves retry at 0.
  if (dialog.DoModal() != IDOK) return S_FALSE;
  if (retry) *retry = 1;
  return S_OK;
}

HRESULT CoTargetManager::CanResolveConnProblem(LONG* can) {
  bool result = false;
  for (CoTarget* target : Targets())
    if (target->CanResolveConnProblem()) {
      result = true;
      break;
    }
  if (can) *can = result ? 1 : 0;
  return result ? S_OK : S_FALSE;
}

// Asks the targets in list order and stops at the first that resolves its problem, so later ones
// are not asked in this call. The window handle travels as a 64-bit integer, which holds a full
// pointer.
HRESULT CoTargetManager::ResolveConnProblem(HWND owner, LONG* resolved) {
  bool result = false;
  for (CoTarget* target : Targets())
    if (target->ResolveConnProblem(static_cast<LONGLONG>(reinterpret_cast<intptr_t>(owner)))) {
      result = true;
      break;
    }
  if (resolved) *resolved = result ? 1 : 0;
  return result ? S_OK : S_FALSE;
}

// Empty text is refused, so this method cannot clear the folder; CleanupInner does that.
HRESULT CoTargetManager::SetWorkspaceFolder(BSTR folder) {
  const std::string text = folder ? platform::Bstr(folder).Utf8() : std::string();
  if (text.empty()) return E_INVALIDARG;
  auto lock = LockObject();
  m_strWorkspaceFolder = text;
  return S_OK;
}

HRESULT CoTargetManager::GetWorkspaceFolder(BSTR* folder) {
  if (!folder) return E_POINTER;
  auto lock = LockObject();
  const HRESULT hr = GiveText(m_strWorkspaceFolder, folder);
  // An error from GiveText is passed on as it is. An empty folder gives S_FALSE, which tells the
  // caller that none is set.
  return FAILED(hr) || m_strWorkspaceFolder.empty() ? (FAILED(hr) ? hr : S_FALSE) : S_OK;
}
