/*
 * Builds a controller's cores and memory devices from its description, then serves them to
 * Automation clients, to workspace storage and to operations that span several cores. Init must
 * come first: it stores the manager and target, attaches the dummy, creates and links the cores,
 * then creates the memory devices. The group operations and the storage methods work on list
 * copies from Cores() and MemDevs(), so no list lock is held while they call a core or device.
 * Cleanup undoes Init and clears m_pManager, after which IsValid reports false.
 */
#include "components/targintf/targman/Mcu.h"

#include <cstdio>

#include "components/targintf/targman/Core.h"
#include "components/targintf/targman/MemDev.h"
#include "components/targintf/targman/Target.h"
#include "components/targintf/targman/TargetManager.h"
#include "framework/base/storage/ZEBStorageWrapper.h"
#include "framework/base/system/StrSep.h"

using targman::BoolOut;
using targman::GiveObject;
using targman::GiveText;
using targman::Guarded;

KRV_DISPATCH_TABLE(DIZEBMcu) {
  using D = DIZEBMcu;
  // A function-local static, built on first use and then shared by all controllers. The numbers
  // are the DISPIDs that late-bound clients may have stored, so a member must keep its number when
  // others are added.
  static const platform::DispatchTable table{
      platform::DispGet("IsValid", 1, &D::IsValid),
      platform::DispGet("Target", 2, &D::GetTarget),
      platform::DispGet("Name", 3, &D::GetName),
      platform::DispGet("FullName", 4, &D::GetFullName),
      platform::DispGet("Info", 5, &D::GetInfo),
      platform::DispGet("NumOfCores", 6, &D::GetNumOfCores),
      platform::DispMethod("Core", 7, &D::GetCore),
      platform::DispGet("Cores", 8, &D::GetCores),
      platform::DispGet("NumOfMemDevs", 9, &D::GetNumOfMemDevs),
      platform::DispMethod("MemDev", 10, &D::GetMemDev),
      platform::DispGet("MemDevs", 11, &D::GetMemDevs),
      platform::DispGet("IsPrimary", 12, &D::IsPrimary),
      platform::DispMethod("CreateCopy", 13, &D::CreateCopy),
      platform::DispGet("IsCopy", 14, &D::IsCopy),
      platform::DispGet("SourceMcu", 15, &D::GetSourceMcu),
      platform::DispMethod("RemoveCopy", 16, &D::RemoveCopy),
      platform::DispGet("NumOfCopies", 17, &D::GetNumOfCopies),
      platform::DispMethod("Copy", 18, &D::GetCopy),
      platform::DispGet("Copies", 19, &D::GetCopies),
      platform::DispGet("HasDummy", 20, &D::HasDummy),
      platform::DispGet("DummyMcu", 21, &D::GetDummyMcu),
      platform::DispGet("PreferredCoreForReset", 22, &D::GetPreferredCoreForReset)};
  return table;
}

namespace {

// The object of a name (exact) or zero-based index: E_INVALIDARG when none matches.
template <class T>
HRESULT FindItem(const std::vector<T*>& items, const VARIANT& key, IDispatch** out) {
  T* found = nullptr;
  if (!targman::FindByKey(key, items, found) || !found) return E_INVALIDARG;
  return GiveObject(found->Dispatch(), out);
}

// True when master is core or reaches it through its masters: linking would close a cycle.
bool ClosesCycle(CoCore* core, CoCore* master) {
  // Climbs from master through MasterCore() until it meets core or runs out of masters. With A
  // under B and B under C, putting C under A walks A, B, C and returns true. A core named as its
  // own master is caught on the first step.
  for (int depth = 0; master && depth < 1024; ++depth, master = master->MasterCore())
    if (master == core) return true;
  // Still set only when 1024 steps did not reach the top; such a chain counts as a cycle and the
  // link is refused.
  return master != nullptr;
}

}  // namespace

// Covers a controller dropped without an explicit Cleanup, such as one whose Init returned FALSE.
// A second run finds empty lists and a null manager, and fires no event.
CoMcu::~CoMcu() { Cleanup(); }


std::vector<CoCore*> CoMcu::Cores() {
  // The lock covers only the copying. The copied pointers add no references, so they are good only
  // while m_cores or the caller holds the cores.
  std::lock_guard<std::recursive_mutex> lock(m_coreLock);
  return m_cores;
}

std::vector<CoMemDev*> CoMcu::MemDevs() {
  std::lock_guard<std::recursive_mutex> lock(m_memDevLock);
  return m_memDevs;
}

// ---------------------------------------------------------------- for the target

BOOL CoMcu::Init(CoTargetManager* manager, CoTarget* target, IUnknown* description) {
  // Set before anything can fail, so that Cleanup announces the end even of a controller whose
  // Init stopped early.
  m_pManager = manager;
  m_pDiag = manager ? &manager->Diag() : nullptr;
  m_pTarget = target;
  try {
    if (!description || !m_info.Create(description)) return FALSE;
    m_info.GetName(m_strName);
    ULONG managed = 0;
    m_info.QueryNumEntry("IsManaged", 0, managed);
    m_bManaged = managed != 0;
  } catch (...) {
    return FALSE;
  }
  // Must come before the children are created: CoMemDev::Init asks DummyMcu() for the dummy to
  // attach to and gets null when there is none. A throw here only drops the dummy, and Init goes
  // on without it.
  if (CZEBDummyTargetWrapper* dummyTarget = target ? target->DummyTarget() : nullptr) {
    try {
      targman::AttachDummy(
          m_dummy, [&](IDispatch** out) { return dummyTarget->CustomInterface()->GetDummyMcu(out); }, m_pDiag,
          [&](IZEBDummyMcu* dummy) { return dummy->Attach(Dispatch()); });
    } catch (...) {
      m_dummy.ReleaseDispatch();
    }
  }

  BOOL ok = TRUE;
  {
    std::lock_guard<std::recursive_mutex> lock(m_coreLock);
    const ULONG count = m_info.GetNumOfCores();
    // A core that cannot be made is skipped and the loop goes on, though Init then returns FALSE.
    // Each core is told its index in the description, which can differ from its place in m_cores:
    // if core 1 of 0 to 2 fails, core 2 sits at position 1.
    for (ULONG i = 0; i < count; ++i) {
      platform::ComPtr<IZEBCoreInfo> info;
      platform::ComPtr<CoCore> core;
      if (!m_info.GetCoreInfo(i, &info) || FAILED(platform::CreateInstance(&core)) ||
          !core->Init(manager, this, info.Get(), i, m_bManaged)) {
        if (core) core->Cleanup();
        ok = FALSE;
        continue;
      }
      // Detach passes the reference on to m_cores; Cleanup gives it back with Release.
      m_cores.push_back(core.Detach());
    }
  }
  // Linking waits until the core list is complete, because a description may name a core that
  // comes later.
  LinkCores();

  {
    std::lock_guard<std::recursive_mutex> lock(m_memDevLock);
    const ULONG devices = m_info.GetNumOfMemDevs();
    for (ULONG i = 0; i < devices; ++i) {
      platform::ComPtr<IZEBMemDevInfo> info;
      platform::ComPtr<CoMemDev> device;
      // Unlike a failed core, a failed memory device ends Init at once: later devices are not
      // created and the dummy gets no Complete call.
      if (!m_info.GetMemDevInfo(i, &info) || FAILED(platform::CreateInstance(&device)) ||
          !device->Init(manager, this, info.Get())) {
        if (device) device->Cleanup();
        return FALSE;
      }
      m_memDevs.push_back(device.Detach());
    }
  }
  // Sent only after the children exist; its failure does not change Init's result.
  if (m_dummy.IsValid()) m_dummy.CallIgnoringFailure([](IZEBDummyMcu* dummy) { return dummy->Complete(); });
  return ok;
}

void CoMcu::LinkCores() {
  // Walks the descriptions again and matches them to cores by name, since skipped cores shift the
  // positions in m_cores. An entry that cannot be read or found is passed over, so it costs its
  // own link and not the others.
  for (ULONG i = 0; i < m_info.GetNumOfCores(); ++i) {
    platform::ComPtr<IZEBCoreInfo> info;
    if (!m_info.GetCoreInfo(i, &info)) continue;
    CZEBCoreInfoWrapper description;
    if (!description.Create(info.Get())) continue;
    std::string name;
    description.GetName(name);
    CoCore* core = FindCore(name);
    if (!core) continue;
    if (description.IsMasterCore()) {
      for (ULONG j = 0; j < description.GetNumOfSlaves(); ++j) {
        platform::ComPtr<IZEBCoreInfo> slaveInfo;
        CZEBCoreInfoWrapper slaveDescription;
        if (!description.GetSlaveInfo(j, &slaveInfo) || !slaveDescription.Create(slaveInfo.Get())) continue;
        std::string slaveName;
        slaveDescription.GetName(slaveName);
        CoCore* slave = FindCore(slaveName);
        if (!slave || ClosesCycle(slave, core)) continue;
        // A link has two halves. SetMaster runs only if AddSlave accepted the slave, so that both
        // ends agree.
        if (core->AddSlave(slave)) slave->SetMaster(core);
      }
      LONG slaves = 0;
      core->GetNumOfSlaves(&slaves);
      std::string dotted;
      // Only a master core without slaves at this point can be put below another master, named by
      // a dotted path. In controller "M1", the path "M1.CoreA" starts with "M1.", so three
      // characters are cut and FindCore gets "CoreA"; any other prefix goes to the target's
      // search.
      if (slaves != 0 || !description.QueryStringEntry("Master", dotted) || dotted.empty() || !m_pTarget) continue;
      // A master in this controller: the controller is not in the target's list before its Init ends.
      CoCore* master = dotted.rfind(m_strName + ".", 0) == 0 ? FindCore(dotted.substr(m_strName.size() + 1))
                                                             : m_pTarget->FindCoreByDottedName(dotted);
      if (!master) continue;
      if (ClosesCycle(core, master)) {
        if (m_pDiag)
          m_pDiag->WarningPrintf("Master '%s' of core '%s.%s' ignored: it would close a cycle of masters !",
                                 dotted.c_str(), m_strName.c_str(), name.c_str());
        continue;
      }
      if (master->AddSlave(core)) core->SetMaster(master);
    } else {
      // The same link seen from the slave's side, for a slave that its master's description does
      // not list.
      platform::ComPtr<IZEBCoreInfo> masterInfo;
      CZEBCoreInfoWrapper masterDescription;
      if (!description.GetMasterInfo(&masterInfo) || !masterDescription.Create(masterInfo.Get())) continue;
      std::string masterName;
      masterDescription.GetName(masterName);
      CoCore* master = FindCore(masterName);
      if (!master || ClosesCycle(core, master)) continue;
      if (master->AddSlave(core)) core->SetMaster(master);
    }
  }
}

void CoMcu::Cleanup() {
  // Fired before the object lock is taken and while the controller is still whole, so handlers can
  // read its name and cores. With a null manager, as on a second call, nothing is announced.
  if (m_pManager) m_events.Fire(1);
  auto lock = LockObject();
  try {
    m_sourceMcu.ReleaseDispatch();
    m_copiesCollection.Release();
    m_copies.Clear();
    m_coresCollection.Release();
    // The list is swapped out under its lock and torn down outside it. A call to Cores() or
    // FindCore during the teardown then sees an empty list, not one half released.
    std::vector<CoCore*> cores;
    {
      std::lock_guard<std::recursive_mutex> listLock(m_coreLock);
      cores.swap(m_cores);
    }
    for (CoCore* core : cores) {
      core->Cleanup();
      core->Release();
    }
    m_memDevsCollection.Release();
    std::vector<CoMemDev*> devices;
    {
      std::lock_guard<std::recursive_mutex> listLock(m_memDevLock);
      devices.swap(m_memDevs);
    }
    for (CoMemDev* device : devices) {
      device->Cleanup();
      device->Release();
    }
    // The dummy goes after the cores and devices, the reverse of the order in Init.
    if (m_dummy.IsValid()) {
      m_dummy.CallIgnoringFailure([](IZEBDummyMcu* dummy) { return dummy->Detach(); });
      m_dummy.ReleaseDispatch();
    }
    m_info.Destroy();
    m_strName.clear();
  } catch (...) {
  }
  // Cleared last, and also after a throw above, so the controller ends up invalid in either case.
  m_pManager = nullptr;
  m_pDiag = nullptr;
  m_pTarget = nullptr;
}

CoCore* CoMcu::FindCore(const std::string& name) {
  std::lock_guard<std::recursive_mutex> lock(m_coreLock);
  // The first match wins if two cores share a name. The returned pointer carries no extra
  // reference.
  for (CoCore* core : m_cores)
    if (core->HasName(name)) return core;
  return nullptr;
}

BOOL CoMcu::LoadEntry(CZEBStorageWrapper& key) {
  BOOL ok = TRUE;
  // Keys are matched by position, "Core0" to the first core, and no name is compared, so the list
  // order must be the same as when it was saved. A missing core key makes the result FALSE, but
  // the remaining cores still load.
  const std::vector<CoCore*> cores = Cores();
  for (size_t i = 0; i < cores.size(); ++i) {
    CZEBStorageWrapper entry;
    if (!key.OpenKey(targman::Numbered("Core%u", i).c_str(), FALSE, entry) || !entry.IsValid()) {
      ok = FALSE;
      continue;
    }
    cores[i]->LoadEntry(entry);
  }
  // A workspace without the memory devices' keys keeps their states.
  const std::vector<CoMemDev*> devices = MemDevs();
  for (size_t i = 0; i < devices.size(); ++i) {
    CZEBStorageWrapper entry;
    if (key.OpenKey(targman::Numbered("MemDev%u", i).c_str(), FALSE, entry) && entry.IsValid()) devices[i]->LoadEntry(entry);
  }
  return ok;
}

BOOL CoMcu::SaveEntry(CZEBStorageWrapper& key) {
  const std::vector<CoCore*> cores = Cores();
  const std::vector<CoMemDev*> devices = MemDevs();
  // The && stops at the first failed write: if "Name" fails, "NumOfCores" is not written, yet the
  // cores are still saved below.
  BOOL ok = key.WriteString("Name", m_strName.c_str()) && key.WriteLong("NumOfCores", static_cast<ULONG>(cores.size()), FALSE, 0);
  for (size_t i = 0; i < cores.size(); ++i) {
    CZEBStorageWrapper entry;
    if (!key.OpenKey(targman::Numbered("Core%u", i).c_str(), TRUE, entry) || !entry.IsValid() || !cores[i]->SaveEntry(entry))
      ok = FALSE;
  }
  if (!key.WriteLong("NumOfMemDevs", static_cast<ULONG>(devices.size()), FALSE, 0)) ok = FALSE;
  for (size_t i = 0; i < devices.size(); ++i) {
    CZEBStorageWrapper entry;
    if (!key.OpenKey(targman::Numbered("MemDev%u", i).c_str(), TRUE, entry) || !entry.IsValid() ||
        !devices[i]->SaveEntry(entry))
      ok = FALSE;
  }
  return ok;
}

LONG CoMcu::ListCores(IZEBCoreLister* lister, LONG which) {
  if (!lister || (which != 0 && which != 1)) return 0;
  LONG count = 0;
  // The count follows the filter: with three cores, one of them disabled, mode 0 returns 3 and
  // mode 1 returns 2.
  for (CoCore* core : Cores()) {
    if (which == 1 && !core->IsEnabledCore()) continue;
    lister->OnCore(core->Dispatch());
    ++count;
  }
  return count;
}

BOOL CoMcu::CanResolveConnProblem() {
  for (CoCore* core : Cores())
    if (core->IsEnabledCore() && core->CanResolveConnProblem()) return TRUE;
  return FALSE;
}

BOOL CoMcu::ResolveConnProblem(LONGLONG argument) {
  const std::vector<CoCore*> cores = Cores();
  // Two passes over one copy: master cores first, then the others, whatever their order in the
  // list. The first core that succeeds ends the search, so later ones are not asked.
  for (bool masters : {true, false})
    for (CoCore* core : cores)
      if (core->IsEnabledCore() && core->IsMasterCore() == masters && core->ResolveConnProblem(argument)) return TRUE;
  return FALSE;
}

// ---------------------------------------------------------------- DIZEBMcu

HRESULT CoMcu::IsValid(VARIANT_BOOL* valid) { return BoolOut(valid, m_pManager != nullptr); }

HRESULT CoMcu::GetTarget(IDispatch** target) { return targman::GiveOwner(m_pTarget, target); }

HRESULT CoMcu::GetName(BSTR* name) { return GiveText(m_strName, name); }

HRESULT CoMcu::GetFullName(BSTR* name) {
  if (!name) return E_POINTER;
  // Read once, so that the test and the use see the same pointer. Without a target the name starts
  // with the dot: ".M1" for controller "M1".
  CoTarget* owner = m_pTarget;
  return GiveText((owner ? owner->Name() : std::string()) + "." + m_strName, name);
}

HRESULT CoMcu::GetInfo(IDispatch** info) { return GiveObject(static_cast<IUnknown*>(m_info), info); }

HRESULT CoMcu::GiveChildFullName(CoMcu* mcu, const std::string& child, BSTR* name) {
  if (!name) return E_POINTER;
  std::string text;
  // With "T.M1" as the controller's full name, the child "CoreA" gives "T.M1.CoreA"; a null mcu
  // gives ".CoreA".
  if (mcu) {
    platform::Bstr full;
    mcu->GetFullName(&full);
    text = full.Utf8();
  }
  return GiveText(text + "." + child, name);
}

HRESULT CoMcu::GetNumOfCores(LONG* count) {
  if (!count) return E_POINTER;
  *count = 0;
  if (!m_info.IsValid()) return S_FALSE;
  *count = static_cast<LONG>(Cores().size());
  // S_FALSE passes SUCCEEDED, so callers must read the count to tell an empty list from a filled
  // one.
  return *count ? S_OK : S_FALSE;
}

HRESULT CoMcu::GetCore(VARIANT key, IDispatch** core) {
  if (!core) return E_POINTER;
  *core = nullptr;
  // Without a description the answer is S_FALSE and a null object; an unknown key on a described
  // controller gives E_INVALIDARG instead.
  if (!m_info.IsValid()) return S_FALSE;
  return Guarded([&] { return FindItem(Cores(), key, core); });
}

HRESULT CoMcu::GetCores(IDispatch** collection) {
  if (!collection) return E_POINTER;
  *collection = nullptr;
  return Locked([&] {
    // The collection gets callbacks into GetCore, GetNumOfCores and EnumCores, so it shows the
    // current list and not a copy of its own. They hold smart pointers to the controller, since a
    // client can keep the collection after this call returns.
    return m_coresCollection.Get(collection, [&](targman::CoCoreCollection& c) {
      platform::ComPtr<DIZEBMcu> self(this);
      platform::ComPtr<IZEBMcu> custom(this);
      c.Attach(
          GetUnknown(), [self](VARIANT key, IDispatch** item) { return self->GetCore(key, item); },
          [self](LONG* count) { return self->GetNumOfCores(count); },
          [custom](IUnknown** e) { return custom->EnumCores(e); });
    });
  });
}

HRESULT CoMcu::GetNumOfMemDevs(LONG* count) {
  if (!count) return E_POINTER;
  *count = 0;
  if (!m_info.IsValid()) return S_FALSE;
  *count = static_cast<LONG>(MemDevs().size());
  return *count ? S_OK : S_FALSE;
}

HRESULT CoMcu::GetMemDev(VARIANT key, IDispatch** device) {
  if (!device) return E_POINTER;
  *device = nullptr;
  if (!m_info.IsValid()) return S_FALSE;
  return Guarded([&] { return FindItem(MemDevs(), key, device); });
}

HRESULT CoMcu::GetMemDevs(IDispatch** collection) {
  if (!collection) return E_POINTER;
  *collection = nullptr;
  return Locked([&] {
    return m_memDevsCollection.Get(collection, [&](targman::CoMemDevCollection& c) {
      platform::ComPtr<DIZEBMcu> self(this);
      platform::ComPtr<IZEBMcu> custom(this);
      c.Attach(
          GetUnknown(), [self](VARIANT key, IDispatch** item) { return self->GetMemDev(key, item); },
          [self](LONG* count) { return self->GetNumOfMemDevs(count); },
          [custom](IUnknown** e) { return custom->EnumMemDevs(e); });
    });
  });
}

HRESULT CoMcu::IsPrimary(VARIANT_BOOL* primary) {
  bool result = false;
  Locked([&] {
    // A controller is primary when it holds no source controller, the opposite test to IsCopy.
    result = !m_sourceMcu.IsValid();
    return S_OK;
  });
  return BoolOut(primary, result);
}

// The target makes no copies of its MCUs.
HRESULT CoMcu::CreateCopy(VARIANT, IDispatch** copy) {
  if (copy) *copy = nullptr;
  return Locked([&] { return S_FALSE; });
}

HRESULT CoMcu::IsCopy(VARIANT_BOOL* copy) {
  bool result = false;
  Locked([&] {
    result = m_sourceMcu.IsValid();
    return S_OK;
  });
  return BoolOut(copy, result);
}

HRESULT CoMcu::GetSourceMcu(IDispatch** source) {
  if (!source) return E_POINTER;
  *source = nullptr;
  return Locked([&] { return GiveObject(m_sourceMcu.GetInterface(), source); });
}

HRESULT CoMcu::RemoveCopy() { return m_sourceMcu.IsValid() ? S_OK : S_FALSE; }

HRESULT CoMcu::GetNumOfCopies(LONG* count) {
  if (!count) return E_POINTER;
  *count = static_cast<LONG>(m_copies.GetCount());
  return S_OK;
}

HRESULT CoMcu::GetCopy(VARIANT key, IDispatch** copy) {
  if (!copy) return E_POINTER;
  *copy = nullptr;
  DIZEBMcu* found = nullptr;
  // The two callbacks let the key be a name or an index. A failed lookup gives E_INVALIDARG; a
  // lookup that succeeds with no copy behind it gives S_FALSE and null.
  if (!targman::FindByKey(
          key, [&](const std::string& name) { return m_copies.FindByName(name); },
          [&](DWORD index) { return m_copies.GetAt(index); }, found))
    return E_INVALIDARG;
  return found ? GiveObject(found, copy) : S_FALSE;
}

HRESULT CoMcu::GetCopies(IDispatch** collection) {
  if (!collection) return E_POINTER;
  *collection = nullptr;
  return Locked([&] {
    return m_copiesCollection.Get(collection, [&](targman::CoMcuCollection& c) {
      platform::ComPtr<DIZEBMcu> self(this);
      platform::ComPtr<IZEBMcu> custom(this);
      c.Attach(
          GetUnknown(), [self](VARIANT key, IDispatch** item) { return self->GetCopy(key, item); },
          [self](LONG* count) { return self->GetNumOfCopies(count); },
          [custom](IUnknown** e) { return custom->EnumCopies(e); });
    });
  });
}

HRESULT CoMcu::HasDummy(VARIANT_BOOL* has) { return BoolOut(has, m_dummy.IsValid() != FALSE); }

HRESULT CoMcu::GetDummyMcu(IDispatch** dummy) {
  if (!dummy) return E_POINTER;
  *dummy = nullptr;
  DIZEBDummyMcu* held = m_dummy.GetInterface();
  return held ? GiveObject(held, dummy) : S_FALSE;
}

HRESULT CoMcu::GetPreferredCoreForReset(IDispatch** core) {
  if (!core) return E_POINTER;
  *core = nullptr;
  return Locked([&]() -> HRESULT {
    std::string preferred;
    // An entry in the description is binding: if it names no core of this controller, the answer
    // is S_FALSE and no master is tried. Without the entry, the first master core in list order is
    // given.
    if (m_info.QueryStringEntry("PreferredCoreForReset", preferred)) {
      CoCore* found = FindCore(preferred);
      return found ? GiveObject(found->Dispatch(), core) : S_FALSE;
    }
    for (CoCore* candidate : Cores())
      if (candidate->IsMasterCore()) return GiveObject(candidate->Dispatch(), core);
    return S_FALSE;
  });
}

HRESULT CoMcu::GetReserved29(LONG* value) {
  // Cleared although the call fails, so the caller does not read a stale number.
  if (value) *value = 0;
  return E_NOTIMPL;
}

// ---------------------------------------------------------------- IZEBMcu

HRESULT CoMcu::EnumCores(IUnknown** enumerator) { return targman::EnumerateDispatch(Cores(), Dispatch(), enumerator); }

HRESULT CoMcu::EnumMemDevs(IUnknown** enumerator) {
  return targman::EnumerateDispatch(MemDevs(), Dispatch(), enumerator);
}

HRESULT CoMcu::EnumCopies(IUnknown** enumerator) {
  if (!enumerator) return E_POINTER;
  *enumerator = nullptr;
  return Locked([&] {
    targman::CVariantArray array;
    if (!array.Alloc(m_copies.GetCount())) return S_FALSE;
    for (size_t i = 0; i < m_copies.GetCount(); ++i) array.AddDispatch(m_copies.GetAt(i));
    return array.CreateEnum(Dispatch(), enumerator) ? S_OK : S_FALSE;
  });
}

template <class F>
HRESULT CoMcu::GroupOperation(F&& body) {
  // After Cleanup there is no manager to lock, but Cores() is empty then too, so the body finds
  // nothing to act on.
  CoTargetManager* manager = m_pManager;
  if (!manager) return body();
  auto lock = manager->LockObject();
  return body();
}

HRESULT CoMcu::LoadTargIntfs() {
  return GroupOperation([&] {
    // One copy, taken under the manager's lock, serves both passes. With the cores listed as slave
    // S, master M, the order is M, then S. CanLoadTargIntf is compared with S_OK because S_FALSE
    // would pass SUCCEEDED as well. LoadOwn's outcome does not affect the result.
    const std::vector<CoCore*> cores = Cores();
    for (bool masters : {true, false})
      for (CoCore* core : cores)
        if (core->IsEnabledCore() && core->IsMasterCore() == masters && core->CanLoadTargIntf(nullptr) == S_OK)
          core->LoadOwn();
    return S_OK;
  });
}

HRESULT CoMcu::UnloadTargIntfs() {
  return GroupOperation([&] {
    // There is no test for enabled cores here, so a core disabled after loading is unloaded too.
    const std::vector<CoCore*> cores = Cores();
    for (bool masters : {false, true})
      for (CoCore* core : cores)
        if (core->IsMasterCore() == masters) core->UnloadOwn();
    return S_OK;
  });
}

HRESULT CoMcu::CanConnect() {
  // One willing core is enough. Only the HRESULT is needed, hence the null out argument.
  for (CoCore* core : Cores())
    if (core->CanConnect(nullptr) == S_OK) return S_OK;
  return S_FALSE;
}

HRESULT CoMcu::Connect(ULONG mode) {
  return GroupOperation([&] {
    // A failure is remembered but does not stop the loop, so the other cores still get their
    // attempt. Cores that cannot connect now are skipped and not counted as failures; if no core
    // qualifies, the result is S_OK.
    const std::vector<CoCore*> cores = Cores();
    bool ok = true;
    for (bool masters : {true, false})
      for (CoCore* core : cores)
        if (core->IsEnabledCore() && core->IsMasterCore() == masters && core->CanConnect(nullptr) == S_OK &&
            !core->ConnectInner(static_cast<LONG>(mode)))
          ok = false;
    return ok ? S_OK : S_FALSE;
  });
}

HRESULT CoMcu::CanDisconnect() {
  for (CoCore* core : Cores())
    if (core->CanDisconnect(nullptr) == S_OK) return S_OK;
  return S_FALSE;
}

HRESULT CoMcu::Disconnect() {
  return GroupOperation([&] {
    // Cores that are not connected are skipped, so calling this again after a full disconnect
    // returns S_OK without touching them.
    const std::vector<CoCore*> cores = Cores();
    bool ok = true;
    for (bool masters : {false, true})
      for (CoCore* core : cores)
        if (core->IsEnabledCore() && core->IsMasterCore() == masters && core->IsConnected(nullptr) == S_OK &&
            !core->DisconnectInner())
          ok = false;
    return ok ? S_OK : S_FALSE;
  });
}

// A reset is offered under the same condition as a disconnect: at least one core must answer S_OK
// to CanDisconnect.
HRESULT CoMcu::CanReset() { return CanDisconnect(); }

HRESULT CoMcu::Reset() {
  return GroupOperation([&] {
    // Unlike Disconnect, this loop does not ask whether a core is connected: ResetInner runs for
    // each enabled core, and one false makes the result S_FALSE once the rest have had their turn.
    const std::vector<CoCore*> cores = Cores();
    bool ok = true;
    for (bool masters : {true, false})
      for (CoCore* core : cores)
        if (core->IsEnabledCore() && core->IsMasterCore() == masters && !core->ResetInner()) ok = false;
    return ok ? S_OK : S_FALSE;
  });
}

HRESULT CoMcu::ClearConnectErrors() {
  for (CoCore* core : Cores()) core->ClearConnectErrors();
  return S_OK;
}
