/*
 * Implements a target: it loads or adopts a description, builds one CoMcu for each usable entry,
 * and passes connect, reset and storage requests on to them. InitFromPath and InitFromObject both
 * end in Build, and Cleanup takes everything down in the reverse sense, leaving m_pManager null as
 * the mark of a dead target. The MCU list has its own lock and is normally walked through a copy.
 * Synchronised go and break are routed by number to a fixed array of CSyncGroup objects, which do
 * their own locking.
 */
#include "components/targintf/targman/Target.h"

#include <cstdio>

#include "components/targintf/targman/Core.h"
#include "components/targintf/targman/Mcu.h"
#include "components/targintf/targman/TargetManager.h"
#include "framework/base/storage/ZEBStorageWrapper.h"
#include "framework/base/system/StrSep.h"

using targman::BoolOut;
using targman::GiveObject;
using targman::GiveText;
using targman::Guarded;

KRV_DISPATCH_TABLE(DIZEBTarget) {
  using D = DIZEBTarget;
  // The numbers are the dispatch ids through which late-bound callers reach the members, so an
  // existing entry must keep its number.
  static const platform::DispatchTable table{
      platform::DispGet("IsValid", 1, &D::IsValid),
      platform::DispMethod("Remove", 2, &D::Remove),
      platform::DispGet("TargetManager", 3, &D::GetTargetManager),
      platform::DispGet("Name", 4, &D::GetName),
      platform::DispMethod("Rename", 5, &D::Rename),
      platform::DispGet("TargetInfo", 6, &D::GetTargetInfo),
      platform::DispGet("NumOfMcus", 7, &D::GetNumOfMcus),
      platform::DispMethod("GetMcu", 8, &D::GetMcu),
      platform::DispGet("Mcus", 9, &D::GetMcus),
      platform::DispGet("NumOfSyncGroups", 10, &D::GetNumOfSyncGroups),
      platform::DispMethod("ClearSyncGroup", 11, &D::ClearSyncGroup),
      platform::DispMethod("AddCoreToSyncGroup", 12, &D::AddCoreToSyncGroup),
      platform::DispMethod("IsSyncGroupReady", 13, &D::IsSyncGroupReady),
      platform::DispMethod("PrepareSyncGo", 14, &D::PrepareSyncGo),
      platform::DispMethod("ExecuteSyncGo", 15, &D::ExecuteSyncGo),
      platform::DispMethod("PrepareSyncBreak", 16, &D::PrepareSyncBreak),
      platform::DispMethod("ExecuteSyncBreak", 17, &D::ExecuteSyncBreak),
      platform::DispMethod("UndoPrepareSync", 18, &D::UndoPrepareSync),
      platform::DispMethod("SetRunCtrlGroupSyncObj", 19, &D::SetRunCtrlGroupSyncObj),
      platform::DispGet("IsDummy", 20, &D::IsDummy),
      platform::DispGet("DummyTarget", 21, &D::GetDummyTarget),
      platform::DispMethod("CheckSyncGroup", 22, &D::CheckSyncGroup),
      platform::DispMethod("GetSyncGroupCheckText", 23, &D::GetSyncGroupCheckText)};
  return table;
}

namespace {

// The folder of a path with one trailing "/" ("" for a bare name); "\" counts as "/".
std::string FolderOf(std::string path) {
  for (char& c : path)
    if (c == '\\') c = '/';
  // The slash stays in the result: "\work\prj\a.cfg" gives "/work/prj/", and "a.cfg" gives an
  // empty string.
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

CoTarget::~CoTarget() { Cleanup(); }


std::vector<CoMcu*> CoTarget::Mcus() {
  // The copy lets callers walk the MCUs without holding m_mcuLock. Its pointers add no references;
  // the ones taken in Build are given back by Cleanup.
  std::lock_guard<std::recursive_mutex> lock(m_mcuLock);
  return m_mcus;
}

// ---------------------------------------------------------------- for the manager

BOOL CoTarget::InitFromPath(CoTargetManager* manager, const std::string& name, const std::string& path) {
  m_pManager = manager;
  m_pDiag = &manager->Diag();
  m_strName = name;
  m_nLoadCpuDbs = manager->GetLoadCpuDbsFlag();
  m_nCheckFamilyRequired = manager->GetCheckFamilyRequiredFlag();
  try {
    m_description.Create(FALSE);
    m_description.SetLogLevel(m_pDiag->GetLevel(), m_pDiag->GetLogSink());
    m_description.Init(nullptr, nullptr, nullptr, nullptr, nullptr);
    m_description.SetLoadCpuDbs(m_nLoadCpuDbs);
    m_description.SetCheckFamilyRequired(m_nCheckFamilyRequired);
    // Set before the load, so that after a failed LoadInfoFile a later Cleanup still shuts down
    // the description created here.
    m_bOwnsDescription = TRUE;
    if (!m_description.LoadInfoFile(path)) return FALSE;
  } catch (...) {
    return FALSE;
  }
  return Build();
}

BOOL CoTarget::InitFromObject(CoTargetManager* manager, const std::string& name, IUnknown* description) {
  m_pManager = manager;
  m_pDiag = &manager->Diag();
  m_strName = name;
  try {
    m_description.Create(description, FALSE);
  } catch (...) {
    return FALSE;
  }
  // The description belongs to the caller, so Cleanup only lets go of the wrapper and neither
  // closes the info file nor cleans up the object behind it.
  m_bOwnsDescription = FALSE;
  return Build();
}

void CoTarget::CreateDummy() {
  m_dummy.ReleaseDispatch();
  ULONG isDummy = 0;
  try {
    m_description.QueryNumEntry("IsDummy", 0, isDummy);
  } catch (...) {
    isDummy = 0;
  }
  // A failed read of the entry counts as 0, so a target is a dummy only when its description says
  // so with a non-zero value.
  if (isDummy == 0 || !m_dummy.CreateAndAdvise(kDummyTargetProgId, TRUE)) return;
  targman::GiveDummyLogSink(m_dummy.GetInterface(), m_pDiag);
  try {
    m_dummy.Call([&](IZEBDummyTarget* dummy) { return dummy->Attach(Dispatch()); });
  } catch (...) {
    // Without a successful Attach the dummy is dropped, and IsDummy, which tests this wrapper,
    // then reports false.
    m_dummy.ReleaseDispatch();
  }
}

BOOL CoTarget::Build() {
  // The dummy is attached before the MCUs are built and is told Complete only once at least one of
  // them is in the list.
  CreateDummy();
  {
    std::lock_guard<std::recursive_mutex> lock(m_mcuLock);
    try {
      const ULONG count = m_description.GetNumOfMcus();
      for (ULONG i = 0; i < count; ++i) {
        platform::ComPtr<IZEBMcuInfo> info;
        platform::ComPtr<CoMcu> mcu;
        if (!m_description.GetMcuInfo(i, &info) || FAILED(platform::CreateInstance(&mcu)) ||
            !mcu->Init(m_pManager, this, info.Get())) {
          if (mcu) mcu->Cleanup();
          // A failing MCU is left out and the rest close up. If the second of three descriptions
          // fails, m_mcus holds two and index 1 is the third description, so list positions need
          // not match description positions.
          continue;
        }
        // The list takes over the reference; Cleanup gives it back with Release.
        m_mcus.push_back(mcu.Detach());
      }
    } catch (...) {
    }
    // An exception in the loop keeps the MCUs made so far, and the target fails only when there
    // are none at all.
    if (m_mcus.empty()) return FALSE;
  }
  if (m_dummy.IsValid()) m_dummy.CallIgnoringFailure([](IZEBDummyTarget* dummy) { return dummy->Complete(); });
  // Each group's number equals its array index, the same value that callers pass as group.
  for (LONG i = 0; i < kSyncGroups; ++i)
    if (!m_syncGroups[i].SetNumber(i)) {
      m_syncGroups[i].Reset();
      return FALSE;
    }
  return TRUE;
}

void CoTarget::Cleanup() {
  // The event goes out while the name and the MCUs are still in place. On a second run, such as
  // the destructor after Remove, the manager is already null and nothing is fired.
  if (m_pManager) m_events.Fire(1);
  {
    auto lock = LockObject();
    if (m_dummy.IsValid()) m_dummy.CallIgnoringFailure([](IZEBDummyTarget* dummy) { return dummy->BeginCleanup(); });
    // Groups go before the MCUs because their Clear still calls into the member cores and drops
    // the references held on them. A group that throws does not stop the others.
    for (CSyncGroup& group : m_syncGroups) {
      try {
        group.Reset();
      } catch (...) {
      }
    }
    try {
      m_mcusCollection.Release();
      std::vector<CoMcu*> mcus;
      {
        std::lock_guard<std::recursive_mutex> listLock(m_mcuLock);
        // The list is emptied in one step, so lookups find no MCU that is being torn down, and
        // m_mcuLock is not held while the MCUs clean up.
        mcus.swap(m_mcus);
      }
      for (CoMcu* mcu : mcus) {
        mcu->Cleanup();
        mcu->Release();
      }
    } catch (...) {
    }
    if (m_dummy.IsValid()) {
      m_dummy.CallIgnoringFailure([](IZEBDummyTarget* dummy) { return dummy->Detach(); });
      m_dummy.ReleaseDispatch();
    }
    try {
      if (m_description.IsValid()) {
        // Only a description created in InitFromPath is closed and cleaned up; the wrapper itself
        // is destroyed in both cases, also after an exception.
        if (m_bOwnsDescription) {
          if (m_description.IsInfoFileLoaded()) m_description.CloseInfoFile();
          m_description.Cleanup();
          m_bOwnsDescription = FALSE;
        }
        m_description.Destroy();
      }
    } catch (...) {
      m_description.Destroy();
    }
    m_strName.clear();
  }
  // Cleared last, because the steps above may still need the manager; from here on IsValid answers
  // false.
  m_pManager = nullptr;
  m_pDiag = nullptr;
}

BOOL CoTarget::Store(CZEBStorageWrapper& key, const std::string& workspaceFolder) {
  if (!key.WriteString("Name", m_strName.c_str())) return FALSE;
  if (!m_description.IsValid()) return FALSE;
  std::string path;
  // A description without a file path is stored without CfgPath, and the MCUs are still written.
  if (m_description.GetInfoFilePath(path) && !path.empty()) {
    for (char& c : path)
      if (c == '\\') c = '/';
    // The folder ends up with exactly one trailing slash, the form FolderOf returns. With
    // "/work/prj", the path "/work/prj/a.cfg" is stored as "a.cfg", while "/work/prj/sub/a.cfg"
    // stays whole because its folder differs.
    std::string folder = workspaceFolder;
    for (char& c : folder)
      if (c == '\\') c = '/';
    while (!folder.empty() && folder.back() == '/') folder.pop_back();
    folder += '/';
    // Folders compare with their letter case: on this file system /Work and /work are two folders,
    // and a bare name would load the other one's file.
    if (!workspaceFolder.empty() && FolderOf(path) == folder) path = path.substr(folder.size());
    if (!key.WriteString("CfgPath", path.c_str())) return FALSE;
  }
  const std::vector<CoMcu*> mcus = Mcus();
  if (!key.WriteLong("NumOfMcus", static_cast<ULONG>(mcus.size()), FALSE, 0)) return FALSE;
  for (size_t i = 0; i < mcus.size(); ++i) {
    CZEBStorageWrapper entry;
    // An entry that cannot be opened is skipped, but one that opens and then fails to save makes
    // the whole Store fail.
    if (!key.OpenKey(targman::Numbered("Mcu%u", i).c_str(), TRUE, entry) || !entry.IsValid()) continue;
    if (!mcus[i]->SaveEntry(entry)) return FALSE;
  }
  return TRUE;
}

BOOL CoTarget::Load(CZEBStorageWrapper& key) {
  BOOL ok = TRUE;
  const std::vector<CoMcu*> mcus = Mcus();
  // Entries are matched by position, so "Mcu1" goes to the second MCU in the list. A missing or
  // failing entry turns the result to FALSE, yet the remaining MCUs are still loaded.
  for (size_t i = 0; i < mcus.size(); ++i) {
    CZEBStorageWrapper entry;
    if (!key.OpenKey(targman::Numbered("Mcu%u", i).c_str(), FALSE, entry) || !entry.IsValid() || !mcus[i]->LoadEntry(entry)) ok = FALSE;
  }
  return ok;
}

LONG CoTarget::ListCores(IZEBCoreLister* lister, LONG which) {
  LONG count = 0;
  for (CoMcu* mcu : Mcus()) count += mcu->ListCores(lister, which);
  return count;
}

BOOL CoTarget::CanResolveConnProblem() {
  for (CoMcu* mcu : Mcus())
    if (mcu->CanResolveConnProblem()) return TRUE;
  return FALSE;
}

// The walk ends at the first MCU that resolves the problem; those after it are not asked.
BOOL CoTarget::ResolveConnProblem(LONGLONG argument) {
  for (CoMcu* mcu : Mcus())
    if (mcu->ResolveConnProblem(argument)) return TRUE;
  return FALSE;
}

CoMcu* CoTarget::FindMcu(const std::string& name) {
  std::lock_guard<std::recursive_mutex> lock(m_mcuLock);
  for (CoMcu* mcu : m_mcus)
    if (mcu->HasName(name)) return mcu;
  return nullptr;
}

CoCore* CoTarget::FindCoreByDottedName(const std::string& name) {
  CStrSep parts(name.c_str(), ".");
  std::string mcuName, coreName;
  // "A.B" looks up core "B" in MCU "A". Both parts are required, and anything after a second dot
  // is not read.
  if (!parts.GetNext(mcuName, false) || !parts.GetNext(coreName, false)) return nullptr;
  CoMcu* mcu = FindMcu(mcuName);
  return mcu ? mcu->FindCore(coreName) : nullptr;
}

// ---------------------------------------------------------------- DIZEBTarget

HRESULT CoTarget::IsValid(VARIANT_BOOL* valid) { return BoolOut(valid, m_pManager != nullptr); }

HRESULT CoTarget::Remove() {
  // This reference keeps the object alive until the method returns, even if the manager gives up
  // its own in RemoveTarget.
  platform::ComPtr<IUnknown> keep(GetUnknown());
  const HRESULT hr = Locked([&] {
    // Cleanup sets m_pManager to null, so the pointer is saved first for the RemoveTarget call.
    CoTargetManager* manager = m_pManager;
    Cleanup();
    manager->RemoveTarget(this);
    return S_OK;
  });
  // The body returns only S_OK, so S_FALSE means that it did not run; removing a target that is
  // already detached counts as success.
  return hr == S_FALSE ? S_OK : hr;
}

HRESULT CoTarget::GetTargetManager(IDispatch** manager) { return targman::GiveOwner(m_pManager, manager); }

HRESULT CoTarget::GetName(BSTR* name) { return GiveText(m_strName, name); }

HRESULT CoTarget::Rename(BSTR name, VARIANT_BOOL* renamed) {
  if (renamed) *renamed = VARIANT_FALSE;
  const std::string text = name ? platform::Bstr(name).Utf8() : std::string();
  const HRESULT hr = Locked([&]() -> HRESULT {
    // The check and the assignment share one locked section, so the name cannot be taken between
    // them by another caller under the same lock.
    if (!m_pManager->IsNameFree(text)) return S_FALSE;
    m_strName = text;
    return S_OK;
  });
  if (hr != S_OK) return FAILED(hr) ? hr : S_FALSE;
  if (renamed) *renamed = VARIANT_TRUE;
  return S_OK;
}

HRESULT CoTarget::GetTargetInfo(IDispatch** info) {
  if (!info) return E_POINTER;
  *info = nullptr;
  return Guarded([&] { return GiveObject(m_description.GetDisp(), info); });
}

HRESULT CoTarget::GetNumOfMcus(LONG* count) {
  if (!count) return E_POINTER;
  *count = static_cast<LONG>(Mcus().size());
  // A count of 0 is still written to the out value, but is reported as S_FALSE.
  return *count ? S_OK : S_FALSE;
}

HRESULT CoTarget::GetMcu(VARIANT key, IDispatch** mcu) {
  if (!mcu) return E_POINTER;
  *mcu = nullptr;
  return Guarded([&]() -> HRESULT {
    const std::vector<CoMcu*> mcus = Mcus();
    CoMcu* found = nullptr;
    // The text "1" is looked up as a name, while the number 1 picks the second MCU. A key that is
    // neither ends like an unknown name, with null and S_FALSE.
    targman::FindByKey(
        key, [&](const std::string& name) { return FindMcu(name); },
        [&](DWORD index) { return index < mcus.size() ? mcus[index] : nullptr; }, found);
    return found ? GiveObject(found->Dispatch(), mcu) : S_FALSE;
  });
}

HRESULT CoTarget::GetMcus(IDispatch** collection) {
  if (!collection) return E_POINTER;
  *collection = nullptr;
  return Locked([&] {
    return m_mcusCollection.Get(collection, [&](targman::CoMcuCollection& c) {
      // The callbacks hold references to the target, so the collection keeps it alive for as long
      // as it keeps them; Cleanup releases the collection.
      platform::ComPtr<DIZEBTarget> self(this);
      platform::ComPtr<IZEBTarget> custom(this);
      c.Attach(
          GetUnknown(), [self](VARIANT key, IDispatch** item) { return self->GetMcu(key, item); },
          [self](LONG* count) { return self->GetNumOfMcus(count); },
          [custom](IUnknown** e) { return custom->GetMcuEnum(e); });
    });
  });
}

// The sync group members take neither the manager's nor the target's lock: each group has its
// own.
HRESULT CoTarget::GetNumOfSyncGroups(LONG* count) {
  if (!count) return E_POINTER;
  *count = kSyncGroups;
  return S_OK;
}

template <class F>
HRESULT CoTarget::GroupResult(LONG group, VARIANT_BOOL* out, F&& op) {
  // The out value is false before any check, so a bad group number or an exception leaves a
  // defined answer. Otherwise S_OK stands for TRUE and S_FALSE for FALSE.
  if (out) *out = VARIANT_FALSE;
  if (!ValidGroup(group)) return E_INVALIDARG;
  return Guarded([&] { return BoolOut(out, op(m_syncGroups[group]) != FALSE); });
}

HRESULT CoTarget::ClearSyncGroup(LONG group) {
  if (!ValidGroup(group)) return E_INVALIDARG;
  return Guarded([&] {
    m_syncGroups[group].Clear();
    return S_OK;
  });
}

HRESULT CoTarget::AddCoreToSyncGroup(LONG group, IDispatch* core, VARIANT_BOOL* added) {
  if (!ValidGroup(group) || !core) return E_INVALIDARG;
  // This member insists on the out value; the others that go through GroupResult accept null and
  // answer by the HRESULT alone.
  if (!added) return E_POINTER;
  return GroupResult(group, added, [&](CSyncGroup& g) { return g.AddCore(core, this); });
}

HRESULT CoTarget::IsSyncGroupReady(LONG group, VARIANT_BOOL* ready) {
  return GroupResult(group, ready, [](CSyncGroup& g) { return g.IsReady(); });
}

HRESULT CoTarget::PrepareSyncGo(LONG group, LONG runMode, VARIANT_BOOL* done) {
  return GroupResult(group, done, [&](CSyncGroup& g) { return g.PrepareGo(runMode); });
}

HRESULT CoTarget::ExecuteSyncGo(LONG group, VARIANT_BOOL* done) {
  return GroupResult(group, done, [](CSyncGroup& g) { return g.ExecuteGo(); });
}

HRESULT CoTarget::PrepareSyncBreak(LONG group, VARIANT_BOOL* done) {
  return GroupResult(group, done, [](CSyncGroup& g) { return g.PrepareBreak(); });
}

HRESULT CoTarget::ExecuteSyncBreak(LONG group, VARIANT_BOOL* done) {
  return GroupResult(group, done, [](CSyncGroup& g) { return g.ExecuteBreak(); });
}

HRESULT CoTarget::UndoPrepareSync(LONG group) {
  if (!ValidGroup(group)) return E_INVALIDARG;
  // The outcome is dropped on purpose of the interface: for a valid group number the caller gets
  // S_OK whether or not anything was undone.
  Guarded([&] { return m_syncGroups[group].UndoPrepare() ? S_OK : S_FALSE; });
  return S_OK;
}

// The value hands the group's synchronisation object to the named member core; nothing (empty,
// null or the number 0) releases the one it holds. Any other value reaches no core.
HRESULT CoTarget::SetRunCtrlGroupSyncObj(LONG group, IDispatch* core, VARIANT value) {
  if (!ValidGroup(group)) return E_INVALIDARG;
  // One level of reference is unwrapped, as script callers often pass a variant by reference.
  const VARIANT* v = value.vt == (VT_VARIANT | VT_BYREF) && value.pvarVal ? value.pvarVal : &value;
  IUnknown* object = nullptr;
  bool valid = true;
  if (v->vt == VT_UNKNOWN || v->vt == VT_DISPATCH) {
    // Both pointer types share the same storage in the variant, and IDispatch derives from
    // IUnknown, so one read serves both. The pointer is borrowed from the caller.
    object = v->punkVal;
  } else if (v->vt != VT_EMPTY && v->vt != VT_NULL) {
    platform::Variant number;
    // The number 0 leaves object null and goes on as a release; 5, or a value that cannot be
    // converted, clears valid and the group is not called.
    valid = SUCCEEDED(VariantChangeType(&number, v, 0, VT_I4)) && number.lVal == 0;
  }
  Guarded([&] { return valid && m_syncGroups[group].SetRunCtrlSyncObj(core, object) ? S_OK : S_FALSE; });
  return S_OK;
}

HRESULT CoTarget::IsDummy(VARIANT_BOOL* dummy) { return BoolOut(dummy, m_dummy.IsValid() != FALSE); }

HRESULT CoTarget::GetDummyTarget(IDispatch** dummy) {
  if (!dummy) return E_POINTER;
  *dummy = nullptr;
  DIZEBDummyTarget* held = m_dummy.GetInterface();
  return held ? GiveObject(held, dummy) : S_FALSE;
}

HRESULT CoTarget::CheckSyncGroup(LONG group, VARIANT_BOOL* ok) {
  if (ok) *ok = VARIANT_FALSE;
  // An unknown group is an ordinary "not ok" here, not an invalid argument, and
  // GetSyncGroupCheckText has a matching text for it.
  if (!ValidGroup(group)) return S_FALSE;
  return GroupResult(group, ok, [](CSyncGroup& g) { return g.Check(); });
}

HRESULT CoTarget::GetSyncGroupCheckText(LONG group, BSTR* text) {
  if (!text) return E_POINTER;
  *text = nullptr;
  if (!ValidGroup(group)) return GiveText("Sync group doesn't exist", text);
  return Locked([&] { return GiveText(m_syncGroups[group].GetCheckText(), text); });
}

// ---------------------------------------------------------------- IZEBTarget

HRESULT CoTarget::SetLoadCpuDbs(LONG load) {
  m_nLoadCpuDbs = load;
  return S_OK;
}

HRESULT CoTarget::GetLoadCpuDbs(LONG* load) {
  if (!load) return E_POINTER;
  *load = m_nLoadCpuDbs;
  return S_OK;
}

HRESULT CoTarget::SetCheckFamilyRequired(LONG check) {
  m_nCheckFamilyRequired = check;
  return S_OK;
}

HRESULT CoTarget::GetCheckFamilyRequired(LONG* check) {
  if (!check) return E_POINTER;
  *check = m_nCheckFamilyRequired;
  return S_OK;
}

HRESULT CoTarget::GetMcuEnum(IUnknown** enumerator) {
  return targman::EnumerateDispatch(Mcus(), Dispatch(), enumerator);
}

HRESULT CoTarget::LoadTargIntfs() {
  bool ok = true;
  for (CoMcu* mcu : Mcus())
    if (mcu->LoadTargIntfs() != S_OK) ok = false;
  return ok ? S_OK : E_FAIL;
}

HRESULT CoTarget::UnloadTargIntfs() {
  for (CoMcu* mcu : Mcus()) mcu->UnloadTargIntfs();
  return S_OK;
}

HRESULT CoTarget::CanConnect() {
  // One MCU that can connect is enough here, whereas Connect reports success only if all of them
  // do.
  for (CoMcu* mcu : Mcus())
    if (mcu->CanConnect() == S_OK) return S_OK;
  return S_FALSE;
}

HRESULT CoTarget::Connect(LONG resetMode) {
  bool ok = true;
  // There is no rollback: if the second of three MCUs fails, the third is still connected, the
  // first stays connected, and the result is E_FAIL.
  for (CoMcu* mcu : Mcus())
    if (mcu->Connect(static_cast<ULONG>(resetMode)) != S_OK) ok = false;
  return ok ? S_OK : E_FAIL;
}

HRESULT CoTarget::CanDisconnect() {
  for (CoMcu* mcu : Mcus())
    if (mcu->CanDisconnect() == S_OK) return S_OK;
  return S_FALSE;
}

HRESULT CoTarget::Disconnect() {
  bool ok = true;
  for (CoMcu* mcu : Mcus())
    if (mcu->Disconnect() != S_OK) ok = false;
  // A partial failure is reported as S_FALSE, which passes a SUCCEEDED test, so callers must
  // compare with S_OK. Reset answers in the same way, while Connect gives E_FAIL.
  return ok ? S_OK : S_FALSE;
}

HRESULT CoTarget::CanReset() {
  for (CoMcu* mcu : Mcus())
    if (mcu->CanReset() == S_OK) return S_OK;
  return S_FALSE;
}

HRESULT CoTarget::Reset() {
  bool ok = true;
  // All MCUs get their reset, whatever the earlier ones returned.
  for (CoMcu* mcu : Mcus())
    if (mcu->Reset() != S_OK) ok = false;
  return ok ? S_OK : S_FALSE;
}

HRESULT CoTarget::ClearConnectErrors() {
  for (CoMcu* mcu : Mcus()) mcu->ClearConnectErrors();
  return S_OK;
}
