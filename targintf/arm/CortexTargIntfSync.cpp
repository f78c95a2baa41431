// The Cortex target interface in a multi-core sync group: preparing, executing and undoing a
// synchronous start or break of its core. How the cores are coupled depends on the controller's
// multi-core run-control mode: 1 two run-control registers of the host controller written through
// this core's memory access, 2 the port's synchronisation configuration, 3 halt and restart
// connections in the cross-trigger interfaces; 0 none.
#include "targintf/arm/ArmjtagPort.h"
#include "targintf/arm/CortexHwTriggerResources.h"
#include "targintf/arm/CortexTargIntf.h"

namespace {

// Mode 1: the arm and break registers of the host controller.
constexpr ULONG kSyncArmAddress = 0xF0000438;
constexpr ULONG kSyncArmBits = 0x01000100;
constexpr ULONG kSyncBreakAddress = 0xF0000494;
constexpr ULONG kSyncBreakBits = 0x80000000;

}  // namespace

// Without an info object the mode reads as none. CanSyncGo then refuses, and both prepare calls
// return S_OK without marking anything as pending.
LONG CoCortexTargIntf::SyncMode() {
  CInfo* info = Info();
  return info ? info->m_multiCoreMode.GetItemValue() : ZEBCortexMcrcNone;
}

BOOL CoCortexTargIntf::WriteSyncBreak() { return WriteMem(3, kSyncBreakAddress, kSyncBreakBits, kSyncBreakBits) == S_OK; }

BOOL CoCortexTargIntf::WriteSyncArm() {
  // The break register only after the arm register was written.
  return WriteMem(3, kSyncArmAddress, kSyncArmBits, kSyncArmBits) == S_OK && WriteSyncBreak();
}

// Builds the five configuration words for the port. With clear set, all of them stay zero.
// Otherwise words 1 and 2 both carry the role of this core: a master sends 0, 1, 1, 0, 0 and any
// other core, also one without an info object, sends 0, 2, 2, 0, 0.
void CoCortexTargIntf::SendSyncConfig(BOOL clear) {
  if (!m_pPort) return;
  DWORD words[5] = {};
  if (!clear) {
    CInfo* info = Info();
    words[1] = words[2] = info && info->m_isMaster.GetItemValue() ? 1 : 2;
  }
  m_pPort->SetSyncConfig(words);
}

// Claims the halt and restart connections for the sync user and has the trigger registers written
// at once, so the coupling is in place before the core starts. A claim that cannot be made is only
// traced with the caller's text and still gives S_OK; E_FAIL is returned just for a failed
// register update.
HRESULT CoCortexTargIntf::AllocateSyncBreak(const char* failureText) {
  auto* triggers = dynamic_cast<CCortexHwTriggerResources*>(m_pTriggers.get());
  // The separate sync user, instead of the manager itself, owns these claims, so FreeSyncResources
  // can give them back without touching the claims of others.
  if (triggers && triggers->CrossTriggers().SetHaltSync(&triggers->SyncUser())) {
    if (!UpdateTriggerRegisters()) return E_FAIL;
  } else {
    Trace(49, 1, "%s", failureText);
  }
  return S_OK;
}

// Changes the allocation only; no register update is requested here.
void CoCortexTargIntf::FreeSyncResources() {
  if (auto* triggers = dynamic_cast<CCortexHwTriggerResources*>(m_pTriggers.get())) triggers->SyncUser().ReleaseAll();
}

// ---------------------------------------------------------------- ITargIntfSyncGroupHandling

HRESULT CoCortexTargIntf::CanSyncGo(LONG) {
  const LONG mode = SyncMode();
  // The range test relies on the three mode constants being consecutive: modes 1 to 3 pass, 0 for
  // none gives E_FAIL.
  return mode >= ZEBCortexMcrcLumeraHsm && mode <= ZEBCortexMcrcTms570 ? S_OK : E_FAIL;
}

HRESULT CoCortexTargIntf::CanSyncBreak(LONG reserved) { return CanSyncGo(reserved); }

// Only kind 2 sets up the coupling and makes the sync active. Other kinds in modes 1 to 3 just
// record the kind and mark the go as pending, which ExecuteSyncGo requires.
HRESULT CoCortexTargIntf::PrepareSyncGo(LONG group, LONG kind) {
  try {
    Trace(74, 2, "PrepareSyncGo(%d,%d)", static_cast<int>(group), static_cast<int>(kind));
    // Cleared before anything can fail, so that a failed preparation does not leave the sync
    // active from an earlier one.
    m_bSyncActive = FALSE;
    switch (SyncMode()) {
      case ZEBCortexMcrcLumeraHsm:
        if (kind == 2) {
          if (!WriteSyncArm()) return E_FAIL;
          m_bSyncActive = TRUE;
        }
        break;
      case ZEBCortexMcrcLpc4000:
        if (kind == 2) {
          SendSyncConfig(FALSE);
          m_bSyncActive = TRUE;
        }
        break;
      case ZEBCortexMcrcTms570:
        if (kind == 2) {
          if (FAILED(AllocateSyncBreak("PrepareSyncGo failed to allocate sync break trigger !"))) return E_FAIL;
          m_bSyncActive = TRUE;
        }
        break;
      // Leaves before the go is marked as pending, so an ExecuteSyncGo after this S_OK returns
      // E_FAIL unless an earlier go is still pending.
      default: return S_OK;
    }
    m_dwSyncKind = static_cast<DWORD>(kind);
    m_bSyncGoPending = TRUE;
    return S_OK;
  } catch (...) {
    return E_FAIL;
  }
}

HRESULT CoCortexTargIntf::ExecuteSyncGo(LONG group) {
  Trace(74, 2, "ExecuteSyncGo(%d)", static_cast<int>(group));
  if (!m_bSyncGoPending) return E_FAIL;
  // The flag is used up before the port is called: one preparation allows one execution, even if
  // the port call fails or throws.
  m_bSyncGoPending = FALSE;
  try {
    return m_pPort && m_pPort->ExecuteSyncGo() ? S_OK : E_FAIL;
  } catch (...) {
    return E_FAIL;
  }
}

HRESULT CoCortexTargIntf::PrepareSyncBreak(LONG group) {
  try {
    Trace(74, 2, "PrepareSyncBreak(%d)", static_cast<int>(group));
    switch (SyncMode()) {
      case ZEBCortexMcrcLumeraHsm:
        if (!WriteSyncBreak()) return E_FAIL;
        m_bSyncBreakPending = TRUE;
        break;
      case ZEBCortexMcrcLpc4000:
        SendSyncConfig(FALSE);
        m_bSyncBreakPending = TRUE;
        break;
      case ZEBCortexMcrcTms570:
        if (FAILED(AllocateSyncBreak("PrepareSyncBreak failed to allocate sync break trigger !"))) return E_FAIL;
        m_bSyncBreakPending = TRUE;
        break;
      // Success without a pending break: with no multi-core mode there is nothing to prepare, and
      // nothing is marked for ExecuteSyncBreak.
      default: break;
    }
    return S_OK;
  } catch (...) {
    return E_FAIL;
  }
}

HRESULT CoCortexTargIntf::ExecuteSyncBreak(LONG group) {
  try {
    Trace(74, 2, "ExecuteSyncBreak(%d)", static_cast<int>(group));
    const BOOL goWasPending = m_bSyncGoPending;
    if (goWasPending) Trace(49, 1, "%s", "ExecuteSyncGo call missing !");
    // A break must have been prepared; the flag is then used up in the same way as the one of the
    // go.
    if (!m_bSyncBreakPending) return E_FAIL;
    m_bSyncBreakPending = FALSE;
    // A prepared go that was never executed means the group start did not take place as planned,
    // so the filters on mode and role in the other branch are skipped and this core is halted
    // itself.
    if (goWasPending) {
      Trace(49, 1, "ExecuteSyncBreak(%d) execute because of missing ExecuteSyncGo call", static_cast<int>(group));
    } else {
      const LONG mode = SyncMode();
      CInfo* info = Info();
      const BOOL master = info && info->m_isMaster.GetItemValue();
      if (mode == ZEBCortexMcrcTms570 && !master) {
        // The master core stops the group.
        Trace(74, 2, "ExecuteSyncBreak(Slave %d) ignored", static_cast<int>(group));
        m_bSyncGoPending = FALSE;
        return S_OK;
      }
      // Only mode 2 and the master in mode 3 get past this point. A core in mode 1 reports success
      // without a break command of its own.
      if (mode != ZEBCortexMcrcLpc4000 && mode != ZEBCortexMcrcTms570) {
        Trace(74, 2, "ExecuteSyncBreak(%d) ignored", static_cast<int>(group));
        m_bSyncGoPending = FALSE;
        return S_OK;
      }
    }
    if (IsRunning()) return Break();
    if (!m_pPort || !m_pPort->ExecuteSyncBreak()) return E_FAIL;
    m_bSyncGoPending = FALSE;
    return S_OK;
  } catch (...) {
    return E_FAIL;
  }
}

HRESULT CoCortexTargIntf::UndoPrepareSync(LONG group) {
  Trace(74, 2, "UndoPrepareSync(%d)", static_cast<int>(group));
  m_dwSyncKind = 0;
  try {
    // The zero configuration is sent only if the port still holds a sync word. Errors are
    // swallowed, as undoing must not fail its caller; the claims of mode 3 are given back
    // separately by FreeSyncResources.
    if (m_pPort && m_pPort->GetSyncWord() != 0) SendSyncConfig(TRUE);
  } catch (...) {
  }
  return S_OK;
}

HRESULT CoCortexTargIntf::SetRunCtrlGroupSyncObj(LONG, IUnknown* object) {
  m_pSyncGroup = object;
  return S_OK;
}

// ---------------------------------------------------------------- ITargIntfRunCtrlCoreSyncHelper

HRESULT CoCortexTargIntf::GetRunCtrlSyncObject(IUnknown** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  CInfo* info = Info();
  // S_FALSE with a null object tells the caller that there is nothing to synchronise with: no
  // group was set, a go is already prepared, or the core is inactive after reset. On success the
  // caller owns the reference that QueryInterface added.
  if (!m_pSyncGroup || m_bSyncGoPending || (info && info->m_inactiveAfterReset.GetItemValue())) return S_FALSE;
  return m_pSyncGroup->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(object));
}

HRESULT CoCortexTargIntf::CheckRunCtrlSync(IUnknown* object) {
  // No object, or one without the group sync interface, counts as passed, so a core outside a
  // group is not held up.
  if (!object) return S_OK;
  platform::ComPtr<ITargIntfRunCtrlGroupSync> sync;
  if (FAILED(object->QueryInterface(IID_PPV_ARGS(&sync)))) return S_OK;
  return sync->CheckRunCtrlSync();
}
