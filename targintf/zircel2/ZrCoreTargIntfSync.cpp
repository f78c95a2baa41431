// The second-generation core in a multi-core sync group: each core arms its own bit in the
// controller's break and suspend switch, and the master core fires the common start or break
// trigger for all of them.
#include "targintf/zircel2/ZrCoreTargIntf.h"

namespace {

// The switch's per-core arm words (bit 8), the group word and the common triggers.
constexpr DWORD kZrSyncArm[3] = {0xF0000420, 0xF0000424, 0xF0000428};
// The low three bits of this word belong to core indexes 0 to 2: index 0 owns 1, index 1 owns 2
// and index 2 owns 4.
constexpr DWORD kZrSyncGroup = 0xF0000494;
constexpr DWORD kZrSyncStart = 0xF000049C;
constexpr DWORD kZrSyncBreak = 0xF0000498;
constexpr DWORD kZrSyncBreakRouting = 0xF0000490;

// The group bit of a core index (0 for an index the switch has no bit for).
DWORD ZrSyncGroupBit(ULONG index) { return index < 3 ? 1u << index : 0; }

// One switch word written as (value, mask); FALSE without a port or when the write failed.
BOOL ZrSyncWrite(CoZrCoreTargIntf& core, DWORD address, DWORD value, DWORD mask) {
  return core.Port() && core.PortWrite(1, 3, address, value, mask) == CZircelPort::kMemOk;
}

}  // namespace

// ---------------------------------------------------------------- ITargIntfSyncGroupHandling

HRESULT CoZrCoreTargIntf::CanSyncGo(LONG) { return S_OK; }
HRESULT CoZrCoreTargIntf::CanSyncQuery(LONG) { return E_FAIL; }
HRESULT CoZrCoreTargIntf::CanSyncBreak(LONG) { return S_OK; }

// Only kind 2 writes to the switch. Any other kind just records the mode and marks the go as
// pending, which is what ExecuteSyncGo asks for.
HRESULT CoZrCoreTargIntf::PrepareSyncGo(LONG group, LONG kind) {
  if (!Info()) return E_FAIL;
  try {
    if (m_diag.GetLevel() > 74)
      m_diag.LevelPrintf(2, "PrepareSyncGo(%d,%d)", static_cast<int>(group), static_cast<int>(kind));
    m_bSyncArmed = FALSE;
    if (kind == 2) {
      const ULONG index = Info()->m_bsCoreIdx.GetItemValue();
      if (IsMasterCore()) {
        m_bTriggerSwitchUsed = TRUE;
        // The chain stops at the first write that fails, so the arm word comes before the group
        // bit, and run control is touched only after both have succeeded.
        if (!ZrSyncWrite(*this, kZrSyncArm[0], 0x100, 0x100) || !ZrSyncWrite(*this, kZrSyncGroup, 1, 1) ||
            !SetHsmRunControl(TRUE, FALSE, FALSE))
          return E_FAIL;
        m_bGroupBitSet = TRUE;
      } else if (index == 1 || index == 2) {
        m_bTriggerSwitchUsed = TRUE;
        // A core of index 2, for example, writes 0x100 to 0xF0000428 and then bit 4 to the group
        // word. The mask equals the bit, which leaves the other cores' bits as they are.
        if (!ZrSyncWrite(*this, kZrSyncArm[index], 0x100, 0x100) ||
            !ZrSyncWrite(*this, kZrSyncGroup, ZrSyncGroupBit(index), ZrSyncGroupBit(index)))
          return E_FAIL;
        m_bGroupBitSet = TRUE;
      }
      m_bSyncArmed = TRUE;
    }
    m_lSyncMode = kind;
    // While this is set, GetRunCtrlSyncObject answers S_FALSE. ExecuteSyncGo, ExecuteSyncBreak and
    // UndoPrepareSync clear it.
    m_bSyncGoPending = TRUE;
    return S_OK;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

HRESULT CoZrCoreTargIntf::ExecuteSyncGo(LONG group) {
  if (!m_bSyncGoPending) return E_FAIL;
  // The pending mark is used up before the role is checked, so a slave core needs the prepare and
  // execute pair too, and a second execute without a new prepare fails.
  m_bSyncGoPending = FALSE;
  if (!IsMasterCore()) return S_OK;
  try {
    if (m_diag.GetLevel() > 74) m_diag.LevelPrintf(2, "ExecuteSyncGo(%d)", static_cast<int>(group));
    m_bTriggerSwitchUsed = TRUE;
    return ZrSyncWrite(*this, kZrSyncStart, 2, 2) ? S_OK : E_FAIL;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

HRESULT CoZrCoreTargIntf::PrepareSyncBreak(LONG group) {
  if (!Info()) return E_FAIL;
  try {
    if (m_diag.GetLevel() > 74) m_diag.LevelPrintf(2, "PrepareSyncBreak(%d)", static_cast<int>(group));
    m_bTriggerSwitchUsed = TRUE;
    // An index of 3 or more gives 0 here, and the group write is then skipped.
    const DWORD bit = ZrSyncGroupBit(Info()->m_bsCoreIdx.GetItemValue());
    if (bit) ZrSyncWrite(*this, kZrSyncGroup, bit, bit);
    if (!SetHsmRunControl(FALSE, TRUE, FALSE)) return E_FAIL;
    m_bGroupBitSet = TRUE;
    return S_OK;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

HRESULT CoZrCoreTargIntf::ExecuteSyncBreak(LONG group) {
  try {
    // A go that was prepared but never executed is dropped here, so that it does not outlive the
    // break.
    if (m_bSyncGoPending) {
      if (m_diag.IsLogLevel(50)) m_diag.LevelPrintf(1, "ExecuteSyncGo call missing !");
      m_bSyncGoPending = FALSE;
    }
    if (!IsMasterCore()) return S_OK;
    if (m_diag.GetLevel() > 74) m_diag.LevelPrintf(2, "ExecuteSyncBreak(%d)", static_cast<int>(group));
    // The order matters: the break trigger is written first, then bits 4 to 7 of the routing word
    // are set to 3 and put back to 0. The mask 0xF0 keeps the rest of that word.
    const BOOL ok = ZrSyncWrite(*this, kZrSyncBreak, 2, 2) &&
                    ZrSyncWrite(*this, kZrSyncBreakRouting, 0x30, 0xF0) &&
                    ZrSyncWrite(*this, kZrSyncBreakRouting, 0, 0xF0);
    return ok ? S_OK : E_FAIL;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

HRESULT CoZrCoreTargIntf::UndoPrepareSync(LONG group) {
  try {
    if (m_diag.GetLevel() > 74) m_diag.LevelPrintf(2, "UndoPrepareSync(%d)", static_cast<int>(group));
    m_lSyncMode = 0;
    // A withdrawn prepare leaves no start pending: the core's poll would otherwise answer
    // "running" for good.
    m_bSyncGoPending = FALSE;
    // Without a group bit set by an earlier prepare there is nothing to take back in the switch,
    // so a repeated undo ends here with S_OK.
    if (!m_bGroupBitSet || !Info()) return S_OK;
    const ULONG index = Info()->m_bsCoreIdx.GetItemValue();
    const DWORD bit = ZrSyncGroupBit(index);
    // Value 0 under the core's own mask clears that one bit and leaves the other members of the
    // group armed.
    if (bit) ZrSyncWrite(*this, kZrSyncGroup, 0, bit);
    m_bGroupBitSet = FALSE;
    if (index < 3) ZrSyncWrite(*this, kZrSyncArm[index], 0, 0x100);
    SetHsmRunControl(FALSE, FALSE, TRUE);
    return S_OK;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

HRESULT CoZrCoreTargIntf::SetRunCtrlGroupSyncObj(LONG group, IUnknown* object) {
  if (m_diag.GetLevel() > 74) m_diag.LevelPrintf(2, "SetRunCtrlGroupSyncObj(%d)", static_cast<int>(group));
  // The old object is dropped first. A null object, or one without the interface, therefore leaves
  // the core without a group object, and the call still answers S_OK.
  m_pGroupSync = nullptr;
  if (object) object->QueryInterface(IID_PPV_ARGS(&m_pGroupSync));
  return S_OK;
}

// ---------------------------------------------------------------- ITargIntfRunCtrlCoreSyncHelper

HRESULT CoZrCoreTargIntf::GetRunCtrlSyncObject(IUnknown** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  CInfo* info = Info();
  if (!m_pGroupSync || m_bSyncGoPending || (info && info->m_inactiveAfterReset.GetItemValue())) return S_FALSE;
  // QueryInterface adds a reference, which the caller has to release.
  return m_pGroupSync->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(object));
}

HRESULT CoZrCoreTargIntf::CheckRunCtrlSync(IUnknown* object) {
  if (!object) return S_OK;
  platform::ComPtr<ITargIntfRunCtrlGroupSync> sync;
  // An object that cannot take part in group sync does not hold the core back: it counts as a
  // passed check, just like a null object.
  if (FAILED(object->QueryInterface(IID_PPV_ARGS(&sync))) || !sync) return S_OK;
  return sync->CheckRunCtrlSync();
}
