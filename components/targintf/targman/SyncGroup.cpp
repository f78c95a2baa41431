/*
 * Starts and stops a set of cores together in two steps: a prepare pass arms the members and
 * raises a flag, and the matching execute call uses up that flag and triggers them. Cores enter
 * through AddCore, which looks up the target's own CoCore for the object it is given and stamps
 * the group number on it; Clear takes the stamp off again. m_lock guards the member list, but the
 * prepare and execute calls to the master go out on a local reference after the lock is released.
 * The master is first to be prepared and to go, and last to break.
 */
#include "components/targintf/targman/SyncGroup.h"

#include "components/targintf/targman/Core.h"
#include "components/targintf/targman/Mcu.h"
#include "components/targintf/targman/Target.h"
#include "components/targintf/wrappers/TargetManagerWrappers.h"
#include "platform/core/Text.h"

namespace {

constexpr const char* kNoCheck = "No check done !";

}  // namespace

CSyncGroup::~CSyncGroup() = default;

BOOL CSyncGroup::SetNumber(LONG number) {
  m_nNumber = number;
  return TRUE;
}

void CSyncGroup::Reset() {
  Clear();
  // Clear comes first because it passes the current number to UndoPrepareSync; with -1 already
  // stored the members would be told to undo the wrong group.
  m_nNumber = -1;
}

void CSyncGroup::SetCheckText(const std::string& text) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  m_strCheckText = text;
}

std::string CSyncGroup::GetCheckText() {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  return m_strCheckText;
}

void CSyncGroup::Clear() {
  SetCheckText(kNoCheck);
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  // Each member gets its id set back to -1 before its reference goes, since AddCore refuses a core
  // that still carries another group's number.
  for (const auto& core : m_members) {
    core->UndoPrepareSync(m_nNumber);
    core->SetSyncGroupId(-1);
  }
  m_members.clear();
}

BOOL CSyncGroup::AddCore(IDispatch* object, CoTarget* target) {
  SetCheckText(kNoCheck);
  if (!object || !target) return FALSE;
  std::string coreName, mcuName;
  try {
    CZEBCoreWrapper core;
    if (!core.AttachDispatch(object)) return FALSE;
    core.GetName(coreName);
    CZEBMcuWrapper mcu;
    core.GetMcu(mcu);
    if (!mcu.IsValid()) return FALSE;
    platform::Bstr name;
    if (FAILED(mcu.GetInterface()->GetName(&name))) return FALSE;
    mcuName = name.Utf8();
  } catch (...) {
    return FALSE;
  }
  // The given object serves only as a source of names. The group stores the target's own core
  // found by them, so an object whose MCU or core name is unknown to this target is refused.
  CoMcu* mcu = target->FindMcu(mcuName);
  CoCore* own = mcu ? mcu->FindCore(coreName) : nullptr;
  if (!own) return FALSE;
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  // Adding a member again succeeds without a second list entry. In group 2, a core with id 2
  // returns TRUE, one with id 0 returns FALSE, and one with -1 joins.
  if (own->SyncGroupId() == m_nNumber) return TRUE;
  if (own->SyncGroupId() != -1) return FALSE;
  own->SetSyncGroupId(m_nNumber);
  m_members.emplace_back(own);
  return TRUE;
}

CoCore* CSyncGroup::Master() {
  for (const auto& core : m_members)
    if (core->IsMasterCore()) return core.Get();
  return nullptr;
}

CoCore* CSyncGroup::SameMcuMaster() {
  if (m_members.empty() || !m_members.front()->Mcu()) return nullptr;
  CoMcu* mcu = m_members.front()->Mcu();
  for (const auto& core : m_members)
    if (core->Mcu() != mcu) return nullptr;
  return Master();
}

BOOL CSyncGroup::IsReady() {
  platform::ComPtr<CoCore> master;
  {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    master = SameMcuMaster();
  }
  return master && master->CanSyncQuery(m_nNumber);
}

// The master first, outside the lock, then the others in list order under it; the first
// failure clears the flag and ends the walk.
template <class F>
BOOL CSyncGroup::Prepare(BOOL& flag, F&& call) {
  platform::ComPtr<CoCore> master;
  {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    master = SameMcuMaster();
  }
  if (!master) return FALSE;
  // The flag outlives this call only if every member agrees. Members prepared before a failure
  // stay prepared until UndoPrepare or Clear reaches them.
  flag = TRUE;
  if (!call(master.Get())) {
    flag = FALSE;
    return FALSE;
  }
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  for (const auto& core : m_members)
    if (core.Get() != master.Get() && !call(core.Get())) {
      flag = FALSE;
      break;
    }
  return flag;
}

BOOL CSyncGroup::PrepareGo(LONG runMode) {
  return Prepare(m_bGoPrepared, [&](CoCore* core) { return core->PrepareSyncGo(m_nNumber, runMode); });
}

BOOL CSyncGroup::PrepareBreak() {
  return Prepare(m_bBreakPrepared, [&](CoCore* core) { return core->PrepareSyncBreak(m_nNumber); });
}

BOOL CSyncGroup::ExecuteGo() {
  platform::ComPtr<CoCore> master;
  {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    master = Master();
  }
  if (!m_bGoPrepared || !master) return FALSE;
  // One prepare pays for one go: the flag drops before the master is triggered, so even a failed
  // go needs a new PrepareGo.
  m_bGoPrepared = FALSE;
  if (!master->ExecuteSyncGo(m_nNumber)) return FALSE;
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  for (const auto& core : m_members)
    if (core.Get() != master.Get() && !core->ExecuteSyncGo(m_nNumber)) return FALSE;
  return TRUE;
}

BOOL CSyncGroup::ExecuteBreak() {
  platform::ComPtr<CoCore> master;
  {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    master = Master();
  }
  if (!m_bBreakPrepared || !master) return FALSE;
  m_bBreakPrepared = FALSE;
  {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // The other members break before the master, and the first one that fails ends the call
    // without reaching it.
    for (const auto& core : m_members)
      if (core.Get() != master.Get() && !core->ExecuteSyncBreak(m_nNumber)) return FALSE;
  }
  return master->ExecuteSyncBreak(m_nNumber);
}

BOOL CSyncGroup::UndoPrepare() {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  if (m_members.empty() || !m_members.front()->Mcu()) return FALSE;
  // The whole list is compared before the first undo, so a group that spans two MCUs is left
  // untouched.
  for (const auto& core : m_members)
    if (core->Mcu() != m_members.front()->Mcu()) return FALSE;
  for (const auto& core : m_members) core->UndoPrepareSync(m_nNumber);
  return TRUE;
}

BOOL CSyncGroup::SetRunCtrlSyncObj(IDispatch* object, IUnknown* groupObject) {
  std::string name;
  try {
    CZEBCoreWrapper core;
    if (!object || !core.AttachDispatch(object)) return FALSE;
    core.GetName(name);
  } catch (...) {
    return FALSE;
  }
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  for (const auto& core : m_members)
    if (core->HasName(name)) return core->SetRunCtrlGroupSyncObj(m_nNumber, groupObject);
  return FALSE;
}

BOOL CSyncGroup::Check() {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  if (!Master()) {
    m_strCheckText = "No master core in sync group !";
    return FALSE;
  }
  // The text names the first member without support; later ones are not examined.
  for (const auto& core : m_members)
    if (!core->IsSyncGroupSupported()) {
      m_strCheckText = platform::Format("Core '%s' doesn't support sync group handling !", core->Name().c_str());
      return FALSE;
    }
  m_strCheckText = "Sync group is ok";
  return TRUE;
}
