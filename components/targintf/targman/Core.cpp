/*
 * Represents one core of an MCU and owns its target interface from creation to clean-up. Host
 * calls run under the core's lock and end in a small set of inner steps (Load, Unload,
 * ConnectInner, DisconnectInner, ResetInner), with events before and after so that listeners can
 * follow. In managed mode, loading and a slave's connect go through the MCU, while a master also
 * carries its slaves along when it connects, disconnects or resets. Init comes first. Cleanup has
 * to be called explicitly, because the slaves collection holds references back to the core.
 */
#include "components/targintf/targman/Core.h"

#include <chrono>
#include <thread>

#include "components/targintf/targman/Mcu.h"
#include "components/targintf/targman/TargetManager.h"
#include "framework/base/storage/ZEBStorageHandlerWrapper.h"
#include "framework/base/storage/ZEBStorageWrapper.h"
#include "interfaces/ZEBTargIntf.h"

using targman::BoolOut;
using targman::GiveObject;
using targman::GiveText;
using targman::Guarded;

// Maps names and ids for late-bound clients. A property's get and put share one id, and an id has
// to stay with its member because clients may bind by number alone.
KRV_DISPATCH_TABLE(DIZEBCore) {
  using D = DIZEBCore;
  static const platform::DispatchTable table{
      platform::DispGet("IsValid", 1, &D::IsValid),
      platform::DispGet("Mcu", 2, &D::GetMcu),
      platform::DispGet("Name", 3, &D::GetName),
      platform::DispGet("FullName", 4, &D::GetFullName),
      platform::DispGet("Info", 5, &D::GetInfo),
      platform::DispGet("Enabled", 6, &D::GetEnabled),
      platform::DispPut("Enabled", 6, &D::PutEnabled),
      platform::DispGet("IsMaster", 7, &D::IsMaster),
      platform::DispGet("Master", 8, &D::GetMaster),
      platform::DispGet("NumOfSlaves", 9, &D::GetNumOfSlaves),
      platform::DispMethod("Slave", 10, &D::Slave),
      platform::DispGet("Slaves", 11, &D::GetSlaves),
      platform::DispGet("CanLoadTargIntf", 12, &D::CanLoadTargIntf),
      platform::DispMethod("LoadTargIntf", 13, &D::LoadTargIntf),
      platform::DispMethod("UnloadTargIntf", 14, &D::UnloadTargIntf),
      platform::DispGet("IsTargIntfLoaded", 15, &D::IsTargIntfLoaded),
      platform::DispGet("TargIntf", 16, &D::GetTargIntf),
      platform::DispGet("ResetMode", 17, &D::GetResetMode),
      platform::DispPut("ResetMode", 17, &D::PutResetMode),
      platform::DispGet("CanConnect", 18, &D::CanConnect),
      platform::DispMethod("Connect", 19, &D::Connect),
      platform::DispGet("CanDisconnect", 20, &D::CanDisconnect),
      platform::DispMethod("Disconnect", 21, &D::Disconnect),
      platform::DispGet("IsConnected", 22, &D::IsConnected),
      platform::DispMethod("Reset", 23, &D::Reset),
      platform::DispGet("SyncGroup", 24, &D::GetSyncGroup),
      platform::DispGet("HasDummy", 25, &D::HasDummy),
      platform::DispGet("DummyCore", 26, &D::GetDummyCore)};
  return table;
}

namespace {

// The position in this array is the index into m_bOptions, so a new order here changes which
// option a flag sets.
const char* const kOptionNames[6] = {"DisableSlaves",        "ReenableSlaves",   "UnloadSlaveTargIntfs",
                                     "ReloadSlaveTargIntfs", "DisconnectSlaves", "ReconnectSlaves"};

// Pause between two tests in Wait, and so also the shortest timeout that allows a second test.
constexpr ULONG kPollMs = 100;
// What a wait test answers to be asked again.
constexpr HRESULT kTryAgain = 2;

}  // namespace

// Repeating an earlier Cleanup does no harm: the manager pointer is null then, so no event is
// fired, and there is nothing left to unload.
CoCore::~CoCore() { Cleanup(); }


// ---------------------------------------------------------------- for the MCU

BOOL CoCore::Init(CoTargetManager* manager, CoMcu* mcu, IUnknown* description, ULONG index, BOOL managed) {
  // Manager, MCU and diagnostics are plain pointers without a reference. They have to outlive the
  // core or be dropped through Cleanup.
  m_pManager = manager;
  m_pDiag = manager ? &manager->Diag() : nullptr;
  m_pMcu = mcu;
  m_bManaged = managed;
  // The options are a convenience: a missing file, section or flag leaves them off and does not
  // make Init fail.
  try {
    CZEBStorageHandlerWrapper handler;
    CZEBStorageWrapper ini, section;
    if (handler.Create() && handler.OpenZebIni(FALSE, TRUE, ini) && ini.IsValid() &&
        ini.OpenKey("ZEBTargetManager", FALSE, section) && section.IsValid())
      for (int i = 0; i < 6; ++i) m_bOptions[i] = section.ReadFlag(kOptionNames[i], 0) ? TRUE : FALSE;
  } catch (...) {
  }
  try {
    // The description is the one thing a core cannot do without, since its name, enabled state and
    // target interface GUID come from it.
    if (!description || !m_info.Create(description)) return FALSE;
    m_info.GetName(m_strName);
    m_bEnabled = m_info.IsEnabled() ? TRUE : FALSE;
  } catch (...) {
    return FALSE;
  }
  // The dummy is optional. If attaching throws, it is dropped and the core carries on without one.
  if (CZEBDummyMcuWrapper* dummyMcu = mcu ? mcu->DummyMcu() : nullptr) {
    try {
      targman::AttachDummy(
          m_dummy, [&](IDispatch** out) { return dummyMcu->CustomInterface()->GetDummyCore(out); }, m_pDiag,
          [&](IZEBDummyCore* dummy) { return dummy->Attach(Dispatch(), static_cast<LONG>(index)); });
    } catch (...) {
      m_dummy.ReleaseDispatch();
    }
  }
  return TRUE;
}

void CoCore::Cleanup() {
  // Fired before anything is torn down and outside the lock taken below, so listeners still find a
  // complete core. The manager pointer is the mark for "not yet cleaned up".
  if (m_pManager) m_events.Fire(kOnCleanup);
  {
    auto lock = LockObject();
    try {
      // Has to precede clearing the slaves, because Unload also unloads their target interfaces.
      Unload();
      m_master.ReleaseDispatch();
      m_pMasterCore = nullptr;
      // The collection holds this core and this core holds the collection. Releasing it here
      // breaks that cycle; otherwise the destructor would never run.
      m_slavesCollection.Release();
      m_slaves.Clear();
      m_slaveCores.clear();
      if (m_dummy.IsValid()) {
        m_dummy.CallIgnoringFailure([](IZEBDummyCore* dummy) { return dummy->Detach(); });
        m_dummy.ReleaseDispatch();
      }
      m_info.Destroy();
      m_strName.clear();
    } catch (...) {
    }
    // From here on IsValid answers false to clients that still hold a reference.
    m_pManager = nullptr;
    m_pDiag = nullptr;
    m_pMcu = nullptr;
    for (BOOL& option : m_bOptions) option = FALSE;
  }
}

void CoCore::LoadEntry(CZEBStorageWrapper& key) {
  // The present value is the default, so an entry without the flag keeps what the description
  // gave. The flag is set directly, without the events and slave handling of PutEnabled.
  m_bEnabled = key.ReadFlag("Enabled", m_bEnabled ? 1 : 0) ? TRUE : FALSE;
}

BOOL CoCore::SaveEntry(CZEBStorageWrapper& key) {
  return key.WriteString("Name", m_strName.c_str()) && key.WriteFlag("Enabled", m_bEnabled ? 1 : 0);
}

BOOL CoCore::AddSlave(CoCore* slave) {
  // Slaves are kept twice: m_slaves for calls on them, m_slaveCores as plain pointers for
  // enumeration. The second grows only when the first accepted the slave, so the two stay in step;
  // RemoveSlave takes it out of both.
  if (!slave || !m_slaves.Add(slave->Dispatch())) return FALSE;
  m_slaveCores.push_back(slave);
  return TRUE;
}

void CoCore::SetMaster(CoCore* master) {
  m_master.ReleaseDispatch();
  m_pMasterCore = nullptr;
  // The plain pointer is set only when the attachment worked, so it never names a master that
  // m_master does not hold. Null leaves the core without a master.
  if (master && m_master.AttachAndAdvise(master->Dispatch(), TRUE)) m_pMasterCore = master;
}

void CoCore::RemoveSlave(CoCore* slave) {
  if (!slave) return;
  m_slaves.Remove(slave->Dispatch());
  std::erase(m_slaveCores, slave);
}

// ---------------------------------------------------------------- the target interface

BOOL CoCore::IsLoaded() {
  auto lock = LockObject();
  return m_targIntf.IsValid() ? TRUE : FALSE;
}

BOOL CoCore::CreateAndAttach() {
  // Drops an earlier target interface without disconnecting it or cleaning it up, so callers must
  // make sure none is loaded or call Unload first.
  m_targIntf.Destroy();
  GUID clsid{};
  if (!m_info.IsValid() || !m_info.GetTargIntfGuid(clsid)) return FALSE;
  m_targIntf.CreateTargIntf(clsid);
  return TRUE;
}

// Creates, attaches and initialises the target interface: the first setup source refers to
// the core's description (VT_BYREF | VT_UNKNOWN with the object itself in the pointer field),
// the host is the core. Only S_OK counts; a failure leaves nothing loaded.
BOOL CoCore::Load() {
  auto lock = LockObject();
  // A loaded target interface is kept and not initialised a second time.
  if (m_targIntf.IsValid()) return TRUE;
  BOOL ok = FALSE;
  try {
    if (CreateAndAttach()) {
      // Log and error sinks are handed over before Init, so that messages from the initialisation
      // itself reach them.
      if (m_pDiag && m_pDiag->GetLogSink()) m_targIntf.SetLogLevel(m_pDiag->GetLevel(), m_pDiag->GetLogSink());
      if (IZEBErrorInfoSink* sink = m_pDiag ? m_pDiag->GetErrorInfoSink() : nullptr) m_targIntf.SetErrorInfoSink(sink);
      platform::Variant setup1, setup2;
      setup1.vt = VT_UNKNOWN | VT_BYREF;
      setup1.ppunkVal = reinterpret_cast<IUnknown**>(static_cast<IUnknown*>(m_info));
      ok = m_targIntf.GetUnknown()->Init(setup1, setup2, Dispatch()) == S_OK;
    }
  } catch (...) {
    ok = FALSE;
  }
  // Unload and not just Destroy, so a target interface that failed halfway through Init still gets
  // its Cleanup call.
  if (!ok) Unload();
  return ok;
}

// Disconnects, unloads the slaves' target interfaces, cleans up and releases; exceptions are
// swallowed.
void CoCore::Unload() {
  // Load and Cleanup already hold this lock when they come here, so the lock has to be recursive.
  auto lock = LockObject();
  if (!m_targIntf.IsValid()) return;
  // Each step has its own try block, so a target interface that throws in one step still goes
  // through the others and is released at the end.
  try {
    m_targIntf.GetUnknown()->Disconnect(0);
  } catch (...) {
  }
  try {
    // Slaves go before this core's own Cleanup, since outside managed mode a slave needs its
    // master's target interface to be loaded.
    m_slaves.UnloadAll();
  } catch (...) {
  }
  try {
    if (m_targIntf.IsValid()) m_targIntf.GetUnknown()->Cleanup();
  } catch (...) {
  }
  m_targIntf.Destroy();
}

bool CoCore::CanConnectTest() {
  // An unmanaged slave has to wait for its master's connection; in managed mode the MCU sees to
  // the order, so that test is waived. Connection state 0 means not connected, so a connected core
  // answers false.
  return (IsMasterCore() || m_master.IsConnected() || m_bManaged) && m_bEnabled && m_targIntf.IsValid() &&
         m_targIntf.ConnectionState() == 0;
}

// Connected is the target interface's connection state, not its run state (whose 0 also means
// "unknown" while connected).
bool CoCore::ConnectedTest() { return m_bEnabled && m_targIntf.IsValid() && m_targIntf.ConnectionState() != 0; }

BOOL CoCore::ConnectInner(LONG mode) {
  // The two events form a pair: once OnConnecting is fired, OnConnected follows even if the core
  // is disabled or not loaded, and carries the outcome. Listeners must read its argument.
  Fire(kOnConnecting);
  BOOL ok = FALSE;
  Locked([&]() -> HRESULT {
    if (!m_bEnabled || !m_targIntf.IsValid()) return S_FALSE;
    // A core's own reset mode wins over the one passed in. With m_nResetMode 2 and mode 1 the core
    // connects with 2; with m_nResetMode 0 it uses 1. This also holds for the mode a client gives
    // to Connect.
    const LONG effective = m_nResetMode != 0 ? m_nResetMode : mode;
    if (m_bManaged) {
      IZEBManagedTargIntf* managed = m_targIntf.Managed();
      // A managed target interface has to answer exactly S_OK; a mere success code is not enough.
      ok = managed && managed->Connect(effective) == S_OK;
    } else {
      ULONG state = 0;
      // The call may succeed without a connection, so the connection state has the last word.
      ok = SUCCEEDED(m_targIntf.GetUnknown()->Connect(effective, &state)) && m_targIntf.ConnectionState() != 0;
    }
    return S_OK;
  });
  Fire(kOnConnected, ok);
  return ok;
}

BOOL CoCore::DisconnectInner() {
  // Same pairing as in ConnectInner: OnDisconnected follows in any case and tells whether it
  // worked.
  Fire(kOnDisconnecting);
  BOOL ok = FALSE;
  Locked([&]() -> HRESULT {
    if (!m_bEnabled || !m_targIntf.IsValid()) return S_FALSE;
    if (m_bManaged) {
      IZEBManagedTargIntf* managed = m_targIntf.Managed();
      ok = managed && SUCCEEDED(managed->Disconnect());
    } else {
      ok = SUCCEEDED(m_targIntf.GetUnknown()->Disconnect(0));
    }
    return S_OK;
  });
  Fire(kOnDisconnected, ok);
  return ok;
}

BOOL CoCore::ResetInner() {
  Fire(kOnResetting);
  BOOL ok = FALSE;
  Locked([&]() -> HRESULT {
    if (!m_targIntf.IsValid()) return S_FALSE;
    if (m_bManaged) {
      IZEBManagedTargIntf* managed = m_targIntf.Managed();
      ok = managed && SUCCEEDED(managed->ResetTarget());
    } else {
      ULONG state = 0;
      ok = SUCCEEDED(m_targIntf.GetUnknown()->ResetTarget(&state));
    }
    return S_OK;
  });
  Fire(kOnReset, ok);
  return ok;
}

namespace {

template <class I>
platform::ComPtr<I> QueryHeld(IUnknown* object) {
  // The typed pointer holds a reference of its own; it is null for a null object, which is the
  // case when nothing is loaded, and for a missing interface.
  platform::ComPtr<I> typed;
  if (object && FAILED(object->QueryInterface(IID_PPV_ARGS(&typed)))) typed = nullptr;
  return typed;
}

}  // namespace

BOOL CoCore::CanResolveConnProblem() {
  auto lock = LockObject();
  const auto problems = QueryHeld<IZEBTargIntfResConnProb>(m_targIntf.GetUnknown());
  try {
    return problems && problems->HasConnectionProblem() == S_OK;
  } catch (...) {
    return FALSE;
  }
}

BOOL CoCore::ResolveConnProblem(LONGLONG argument) {
  auto lock = LockObject();
  const auto problems = QueryHeld<IZEBTargIntfResConnProb>(m_targIntf.GetUnknown());
  try {
    // The problem is asked about again under the same lock, because it may have vanished since
    // CanResolveConnProblem. The argument is a window handle carried as a 64-bit integer.
    return problems && problems->HasConnectionProblem() == S_OK &&
           problems->ResolveConnectionProblem(reinterpret_cast<HWND>(static_cast<intptr_t>(argument))) == S_OK;
  } catch (...) {
    return FALSE;
  }
}

// The forwarders take no core lock: the sync group calls them under its own.
template <class F>
BOOL CoCore::SyncCall(F&& call) {
  // The reference keeps the target interface alive if another thread unloads it during the call.
  // Holding the core's lock across the call could deadlock with a thread that has the core's lock
  // and wants the group's.
  platform::ComPtr<IZEBTargIntfSyncGroupHandling> sync;
  {
    auto lock = LockObject();  // only to take the pointer with a reference
    sync = m_targIntf.SyncGroup();
  }
  if (!sync) return FALSE;
  try {
    // Only S_OK becomes TRUE. S_FALSE, errors, exceptions and a missing interface all look alike
    // to the caller.
    return call(sync.Get()) == S_OK;
  } catch (...) {
    return FALSE;
  }
}

BOOL CoCore::IsSyncGroupSupported() {
  return SyncCall([](IZEBTargIntfSyncGroupHandling* s) { return s->IsSyncGroupSupported(); });
}
BOOL CoCore::CanSyncGo(LONG value) {
  return SyncCall([&](IZEBTargIntfSyncGroupHandling* s) { return s->CanSyncGo(value); });
}
BOOL CoCore::CanSyncQuery(LONG value) {
  return SyncCall([&](IZEBTargIntfSyncGroupHandling* s) { return s->CanSyncQuery(value); });
}
BOOL CoCore::CanSyncBreak(LONG value) {
  return SyncCall([&](IZEBTargIntfSyncGroupHandling* s) { return s->CanSyncBreak(value); });
}
BOOL CoCore::PrepareSyncGo(LONG group, LONG runMode) {
  // Prepare, execute and undo are passed on one by one. Nothing here checks their order or
  // remembers a prepared step, so the caller has to keep the sequence.
  return SyncCall([&](IZEBTargIntfSyncGroupHandling* s) { return s->PrepareSyncGo(group, runMode); });
}
BOOL CoCore::ExecuteSyncGo(LONG group) {
  return SyncCall([&](IZEBTargIntfSyncGroupHandling* s) { return s->ExecuteSyncGo(group); });
}
BOOL CoCore::PrepareSyncBreak(LONG group) {
  return SyncCall([&](IZEBTargIntfSyncGroupHandling* s) { return s->PrepareSyncBreak(group); });
}
BOOL CoCore::ExecuteSyncBreak(LONG group) {
  return SyncCall([&](IZEBTargIntfSyncGroupHandling* s) { return s->ExecuteSyncBreak(group); });
}
BOOL CoCore::UndoPrepareSync(LONG group) {
  return SyncCall([&](IZEBTargIntfSyncGroupHandling* s) { return s->UndoPrepareSync(group); });
}
// The group's run-control object, or null to release the one the target interface holds.
BOOL CoCore::SetRunCtrlGroupSyncObj(LONG group, IUnknown* object) {
  return SyncCall([&](IZEBTargIntfSyncGroupHandling* s) { return s->SetRunCtrlGroupSyncObj(group, object); });
}

// ---------------------------------------------------------------- DIZEBCore

HRESULT CoCore::IsValid(VARIANT_BOOL* valid) { return BoolOut(valid, m_pManager != nullptr); }

HRESULT CoCore::GetMcu(IDispatch** mcu) { return targman::GiveOwner(m_pMcu, mcu); }

HRESULT CoCore::GetName(BSTR* name) { return GiveText(m_strName, name); }

HRESULT CoCore::GetFullName(BSTR* name) { return CoMcu::GiveChildFullName(m_pMcu, m_strName, name); }

HRESULT CoCore::GetInfo(IDispatch** info) { return targman::GiveObject(static_cast<IUnknown*>(m_info), info); }

HRESULT CoCore::GetEnabled(VARIANT_BOOL* enabled) { return BoolOut(enabled, m_bEnabled != FALSE); }

HRESULT CoCore::PutEnabled(VARIANT_BOOL enabled) {
  // Only VARIANT_TRUE is on: any other value switches an enabled core off.
  const bool on = enabled == VARIANT_TRUE;
  // Both events go out before the change, while the target interface can still be used. The
  // condition is tested again under the lock, since the state may have changed in between.
  if (m_bEnabled && !on) {
    Fire(kOnDisabling);
    Fire(kOnTargIntfUnloading);
  }
  bool raiseEnabled = false;
  const HRESULT hr = Locked([&]() -> HRESULT {
    if (m_bEnabled && !on) {
      // Slaves are disabled while their master is still enabled and loaded; Unload then takes away
      // the target interface they depend on.
      m_slaves.DisableAll();
      m_bEnabled = FALSE;
      Unload();
      return S_OK;
    }
    // Enabling does not load a target interface; that takes a separate call. OnEnabled is fired
    // only after the locked section has ended.
    if (!m_bEnabled && on) {
      m_bEnabled = TRUE;
      m_slaves.ReenableMarked();
      raiseEnabled = true;
      return S_OK;
    }
    // Setting the value the core already has changes nothing and is told apart by S_FALSE.
    return S_FALSE;
  });
  if (raiseEnabled) Fire(kOnEnabled);
  return hr;
}

HRESULT CoCore::IsMaster(VARIANT_BOOL* master) { return BoolOut(master, IsMasterCore()); }

HRESULT CoCore::GetMaster(IDispatch** core) {
  if (!core) return E_POINTER;
  *core = nullptr;
  DIZEBCore* master = m_master.GetInterface();
  return master ? GiveObject(master, core) : S_FALSE;
}

HRESULT CoCore::GetNumOfSlaves(LONG* count) {
  if (!count) return E_POINTER;
  *count = static_cast<LONG>(m_slaves.GetCount());
  return S_OK;
}

HRESULT CoCore::Slave(VARIANT key, IDispatch** core) {
  if (!core) return E_POINTER;
  *core = nullptr;
  return Guarded([&]() -> HRESULT {
    DIZEBCore* found = nullptr;
    // Two kinds of miss: a key that is neither a usable name nor index is E_INVALIDARG, while a
    // valid key that matches no slave is S_FALSE with a null result.
    if (!targman::FindByKey(
            key, [&](const std::string& name) { return m_slaves.FindByName(name); },
            [&](DWORD index) { return m_slaves.GetAt(index); }, found))
      return E_INVALIDARG;
    return found ? GiveObject(found, core) : S_FALSE;
  });
}

HRESULT CoCore::GetSlaves(IDispatch** collection) {
  if (!collection) return E_POINTER;
  *collection = nullptr;
  return Locked([&] {
    return m_slavesCollection.Get(collection, [&](targman::CoCoreCollection& c) {
      // The forwarders hold references to this core, so the collection stays usable as long as a
      // client has it, until Cleanup detaches it. Two pointers are needed because EnumSlaves
      // belongs to the other interface.
      platform::ComPtr<DIZEBCore> self(this);
      platform::ComPtr<IZEBCore> custom(this);
      c.Attach(
          GetUnknown(), [self](VARIANT key, IDispatch** item) { return self->Slave(key, item); },
          [self](LONG* count) { return self->GetNumOfSlaves(count); },
          [custom](IUnknown** e) { return custom->EnumSlaves(e); });
    });
  });
}

HRESULT CoCore::CanLoadTargIntf(VARIANT_BOOL* can) {
  bool result = false;
  Locked([&] {
    VARIANT_BOOL masterLoaded = VARIANT_FALSE;
    if (DIZEBCore* master = m_master.GetInterface()) master->IsTargIntfLoaded(&masterLoaded);
    // An unmanaged slave can load only after its master. Without a reachable master the flag stays
    // VARIANT_FALSE and the answer is no.
    result = !m_targIntf.IsValid() && (IsMasterCore() || m_bManaged || masterLoaded == VARIANT_TRUE);
    return S_OK;
  });
  return BoolOut(can, result);
}

HRESULT CoCore::LoadOwn() {
  // Being loaded already counts as success but raises no event.
  if (IsLoaded()) return S_OK;
  const HRESULT hr = Locked([&]() -> HRESULT {
    // Another thread may have loaded it since the first test. S_FALSE then keeps this call from
    // announcing a load it did not do.
    if (m_targIntf.IsValid()) return S_FALSE;
    return Load() ? S_OK : S_FALSE;
  });
  if (hr == S_OK) {
    // The reference is taken under the lock and the event fired outside it, so a listener may call
    // back and the object outlives an unload in the meantime.
    platform::ComPtr<IUnknown> loaded;
    {
      auto lock = LockObject();
      loaded = m_targIntf.GetUnknown();
    }
    m_events.Fire(kOnTargIntfLoaded, platform::Variant(loaded.Get()));
  }
  return hr;
}

HRESULT CoCore::UnloadOwn() {
  if (!IsLoaded()) return S_OK;
  // Listeners are told first, while the target interface is still there, so the test has to be
  // repeated under the lock.
  Fire(kOnTargIntfUnloading);
  return Locked([&]() -> HRESULT {
    if (!m_targIntf.IsValid()) return S_FALSE;
    Unload();
    return S_OK;
  });
}

HRESULT CoCore::LoadTargIntf(VARIANT, VARIANT, IDispatch** targIntf) {
  if (targIntf) *targIntf = nullptr;
  HRESULT hr = S_FALSE;
  // In managed mode target interfaces are loaded for the whole MCU. If that does not fully
  // succeed, all are unloaded again, so no mix of loaded and unloaded cores remains. The two setup
  // arguments are not used.
  if (m_bManaged && m_pMcu && m_pManager) {
    hr = Locked([&] {
      if (m_pMcu->LoadTargIntfs() == S_OK) return S_OK;
      m_pMcu->UnloadTargIntfs();
      return S_FALSE;
    });
  } else {
    hr = LoadOwn();
  }
  // The result of this look-up is not passed on: the load stands, and the caller sees a null
  // pointer if none could be given.
  if (hr == S_OK && targIntf) Locked([&] { return GetTargIntf(targIntf); });
  return hr;
}

HRESULT CoCore::UnloadTargIntf() {
  // Unloading one managed core unloads the target interfaces of its whole MCU, the counterpart of
  // LoadTargIntf.
  if (m_bManaged && m_pMcu && m_pManager) return Locked([&] { return m_pMcu->UnloadTargIntfs(), S_OK; });
  return UnloadOwn();
}

HRESULT CoCore::IsTargIntfLoaded(VARIANT_BOOL* loaded) { return BoolOut(loaded, IsLoaded() != FALSE); }

HRESULT CoCore::GetTargIntf(IDispatch** targIntf) {
  if (!targIntf) return E_POINTER;
  *targIntf = nullptr;
  auto lock = LockObject();
  if (!m_targIntf.IsValid()) return S_FALSE;
  return m_targIntf.GetUnknown()->QueryInterface(platform::IidOf<DIZEBTargIntf>(), reinterpret_cast<void**>(targIntf));
}

HRESULT CoCore::GetResetMode(LONG* mode) {
  if (!mode) return E_POINTER;
  *mode = m_nResetMode;
  return S_OK;
}

HRESULT CoCore::PutResetMode(VARIANT mode) {
  // A stored 0 means the core has no mode of its own, and the caller's mode is used when
  // connecting.
  m_nResetMode = targman::ReadResetMode(mode);
  return S_OK;
}

HRESULT CoCore::CanConnect(VARIANT_BOOL* can) {
  bool result = false;
  Locked([&] {
    result = CanConnectTest();
    return S_OK;
  });
  return BoolOut(can, result);
}

HRESULT CoCore::Connect(VARIANT mode, VARIANT_BOOL* connected) {
  if (connected) *connected = VARIANT_FALSE;
  const HRESULT hr = Locked([&]() -> HRESULT {
    // Connecting does not load on demand. The missing target interface goes to the error sink, and
    // the client gets S_FALSE, not a failure code.
    if (!m_targIntf.IsValid()) {
      if (m_pDiag) m_pDiag->ReportError("No target interface loaded !", E_FAIL, nullptr, nullptr, 0);
      return S_FALSE;
    }
    LONG effective = targman::ReadResetMode(mode);
    // Matters most in managed mode, where the value goes on to ManagedConnect and may reach the
    // MCU instead of this core's ConnectInner.
    if (effective == 0) effective = m_nResetMode;
    if (m_bManaged) return ManagedConnect(static_cast<ULONG>(effective));
    return ConnectInner(effective) ? S_OK : S_FALSE;
  });
  if (hr == S_OK && connected) *connected = VARIANT_TRUE;
  return hr;
}

HRESULT CoCore::CanDisconnect(VARIANT_BOOL* can) {
  bool result = false;
  Locked([&] {
    result = ConnectedTest();
    return S_OK;
  });
  return BoolOut(can, result);
}

HRESULT CoCore::Disconnect(VARIANT) {
  return Locked([&] {
    if (m_bManaged) return ManagedDisconnect();
    return DisconnectInner() ? S_OK : S_FALSE;
  });
}

HRESULT CoCore::IsConnected(VARIANT_BOOL* connected) {
  bool result = false;
  Locked([&] {
    result = ConnectedTest();
    return S_OK;
  });
  return BoolOut(connected, result);
}

HRESULT CoCore::Reset(VARIANT_BOOL* done) {
  if (done) *done = VARIANT_FALSE;
  const HRESULT hr = Locked([&] {
    if (m_bManaged) return ManagedReset();
    return ResetInner() ? S_OK : S_FALSE;
  });
  if (hr == S_OK && done) *done = VARIANT_TRUE;
  return hr;
}

HRESULT CoCore::GetSyncGroup(LONG* group) {
  if (!group) return E_POINTER;
  *group = m_nSyncGroup;
  return S_OK;
}

HRESULT CoCore::HasDummy(VARIANT_BOOL* has) { return BoolOut(has, m_dummy.IsValid() != FALSE); }

HRESULT CoCore::GetDummyCore(IDispatch** dummy) {
  if (!dummy) return E_POINTER;
  *dummy = nullptr;
  DIZEBDummyCore* held = m_dummy.GetInterface();
  return held ? GiveObject(held, dummy) : S_FALSE;
}

// ---------------------------------------------------------------- IZEBCore

HRESULT CoCore::EnumSlaves(IUnknown** enumerator) {
  if (!enumerator) return E_POINTER;
  *enumerator = nullptr;
  return Locked([&] { return targman::EnumerateDispatch(m_slaveCores, Dispatch(), enumerator); });
}

HRESULT CoCore::CreateTargIntf(IUnknown** targIntf) {
  if (!targIntf) return E_POINTER;
  *targIntf = nullptr;
  return Locked([&]() -> HRESULT {
    // First half of a load in two steps: the client creates the target interface here and
    // initialises it with InitTargIntf. In between IsLoaded already answers TRUE, although Init
    // has not run.
    Unload();
    if (!CreateAndAttach()) return S_FALSE;
    return m_targIntf.GetUnknown()->QueryInterface(platform::IidOf<IZEBTargIntf>(), reinterpret_cast<void**>(targIntf));
  });
}

HRESULT CoCore::InitTargIntf(VARIANT setup1, VARIANT setup2, IUnknown* helper) {
  platform::ComPtr<IDispatch> loaded;
  const HRESULT hr = Locked([&]() -> HRESULT {
    if (!m_targIntf.IsValid()) return S_FALSE;
    // The helper can be fetched through GetInitHelper only while Init runs. It is cleared
    // afterwards even when Init throws, and E_UNEXPECTED then stays as the result.
    m_initHelper = helper;
    HRESULT result = E_UNEXPECTED;
    try {
      result = m_targIntf.GetUnknown()->Init(setup1, setup2, Dispatch());
    } catch (...) {
    }
    m_initHelper = nullptr;
    // Success codes other than S_OK are turned into E_FAIL so that the client cannot take them for
    // a finished initialisation. The target interface stays created after a failure.
    if (result != S_OK) return FAILED(result) ? result : E_FAIL;
    if (FAILED(m_targIntf.GetUnknown()->QueryInterface(platform::IidOf<DIZEBTargIntf>(),
                                                        reinterpret_cast<void**>(&loaded))))
      loaded = nullptr;
    return S_OK;
  });
  if (hr == S_OK) m_events.Fire(kOnTargIntfLoaded, platform::Variant(static_cast<IUnknown*>(loaded.Get())));
  return hr;
}

HRESULT CoCore::GetInitHelper(IUnknown** helper) {
  if (!helper) return E_POINTER;
  *helper = nullptr;
  return Locked([&] { return m_initHelper ? m_initHelper.CopyTo(helper) : S_FALSE; });
}

// The core keeps no sink of its own: it answers the one it hands its target interface (the
// manager's), S_FALSE when there is none.
HRESULT CoCore::GetErrorInfoSink(IUnknown** sink) {
  if (!sink) return E_POINTER;
  *sink = nullptr;
  return Locked([&] {
    IZEBErrorInfoSink* own = m_pDiag ? m_pDiag->GetErrorInfoSink() : nullptr;
    if (!own) return S_FALSE;
    own->AddRef();
    *sink = own;
    return S_OK;
  });
}

template <class F>
HRESULT CoCore::Wait(ULONG timeout, F&& test) {
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    // The lock is held for one test at a time and is free during the sleep, so other threads can
    // bring about the state being waited for.
    const HRESULT hr = Locked([&] { return test(); });
    if (hr != kTryAgain) return hr;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    // Gives up when another pause would pass the timeout. With 250 ms the tests run at about 0,
    // 100 and 200 ms, and then 200 + 100 > 250 ends the wait; below 100 ms there is one test. The
    // 64-bit sum cannot wrap for large timeouts.
    if (static_cast<ULONGLONG>(elapsed.count()) + kPollMs > timeout) return S_FALSE;
    std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
  }
}

// A wait test answers S_OK (granted), S_FALSE (ended) or kTryAgain.
HRESULT CoCore::WaitForMaster(ULONG timeout) {
  return Wait(timeout, [&]() -> HRESULT {
    DIZEBCore* master = m_master.GetInterface();
    // A core without a master has nothing to wait for and is granted at once.
    if (!master) return S_OK;
    VARIANT_BOOL flag = VARIANT_FALSE;
    if (master->GetEnabled(&flag) != S_OK || master->IsConnected(&flag) == S_OK) return S_OK;
    platform::ComPtr<IZEBCore> custom;
    // A master whose connect attempt has failed ends the wait early instead of using up the
    // timeout.
    if (SUCCEEDED(master->QueryInterface(IID_PPV_ARGS(&custom))) && custom->HasConnectFailed() == S_OK)
      return S_FALSE;
    return kTryAgain;
  });
}

HRESULT CoCore::WaitForSlavesDisconnected(ULONG timeout) {
  return Wait(timeout, [&]() -> HRESULT {
    // Slaves pass at once, since only a master has slaves to wait for.
    if (!IsMasterCore() || m_slaves.NoneConnected()) return S_OK;
    return kTryAgain;
  });
}

template <class F>
HRESULT CoCore::ManagedQuery(F&& call, HRESULT without) {
  return Locked([&]() -> HRESULT {
    // A disabled or unloaded core answers S_FALSE without the question being asked. The parameter
    // named without is the answer for a target interface that offers no managed interface.
    if (!m_bEnabled || !m_targIntf.IsValid()) return S_FALSE;
    IZEBManagedTargIntf* managed = m_targIntf.Managed();
    if (!managed) return without;
    return call(managed);
  });
}

HRESULT CoCore::WasReset() {
  // Other success codes and errors of the target interface become S_FALSE, so S_OK alone means
  // that a reset took place.
  return ManagedQuery([](IZEBManagedTargIntf* m) { return m->WasReset() == S_OK ? S_OK : S_FALSE; }, E_UNEXPECTED);
}

HRESULT CoCore::WaitForMasterReset(ULONG timeout) {
  return Wait(timeout, [&]() -> HRESULT {
    DIZEBCore* master = m_master.GetInterface();
    if (!master) return S_OK;
    VARIANT_BOOL flag = VARIANT_FALSE;
    if (master->GetEnabled(&flag) != S_OK) return S_OK;
    platform::ComPtr<IZEBCore> custom;
    if (SUCCEEDED(master->QueryInterface(IID_PPV_ARGS(&custom))) && custom->WasReset() == S_OK) return S_OK;
    // Unlike WaitForMaster, a failed connect does not end this wait; it goes on until the reset is
    // seen or the time is up.
    return kTryAgain;
  });
}

HRESULT CoCore::HasConnectFailed() {
  // Without the managed interface no failure can be known, so the answer is "not failed" and not
  // an error.
  return ManagedQuery([](IZEBManagedTargIntf* m) { return m->ConnectFailed() == S_OK ? S_OK : S_FALSE; }, S_FALSE);
}

HRESULT CoCore::ClearConnectErrors() {
  const HRESULT hr = ManagedQuery(
      [](IZEBManagedTargIntf* m) {
        m->ClearConnectFailed();
        return S_OK;
      },
      S_OK);
  // Having nothing to clear is fine, so the S_FALSE of a disabled or unloaded core becomes S_OK.
  // E_UNEXPECTED alone is passed on.
  return hr == E_UNEXPECTED ? hr : S_OK;
}

// ---------------------------------------------------------------- IZEBTargIntfManager

HRESULT CoCore::ManagedConnect(ULONG mode) {
  if (!m_bManaged) return E_NOTIMPL;
  return Locked([&]() -> HRESULT {
    // A slave does not connect by itself in managed mode: it asks the MCU, which can then take the
    // master into account.
    if (!IsMasterCore()) return m_pMcu && m_pMcu->Connect(mode) == S_OK ? S_OK : S_FALSE;
    if (!ConnectInner(static_cast<LONG>(mode))) return S_FALSE;
    // Marked slaves follow only after the master is connected; if it fails they are left alone.
    m_slaves.ReconnectMarked();
    return S_OK;
  });
}

HRESULT CoCore::ManagedDisconnect() {
  if (!m_bManaged) return E_NOTIMPL;
  return Locked([&] {
    // The reverse of connecting: slaves are disconnected while their master's connection still
    // stands.
    if (IsMasterCore()) m_slaves.DisconnectAll();
    return DisconnectInner() ? S_OK : S_FALSE;
  });
}

HRESULT CoCore::ManagedReset() {
  if (!m_bManaged) return E_NOTIMPL;
  return Locked([&] {
    // The master is reset before its connected slaves, and a failed reset leaves them untouched.
    if (!ResetInner()) return S_FALSE;
    if (IsMasterCore()) m_slaves.ResetConnected();
    return S_OK;
  });
}
