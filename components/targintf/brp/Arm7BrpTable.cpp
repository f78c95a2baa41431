/*
 * Puts one breakpoint object's addresses on the target one by one and takes them back. For a
 * software kind, setting goes through the table's software path first and then falls back to
 * hardware. Each success is noted in three parallel vectors, and removal walks those vectors, so
 * it undoes what was actually set rather than what the type word asks for.
 */
#include "components/targintf/brp/Arm7BrpTable.h"

#include "components/targintf/brp/BrpMessages.h"

// ---- CoArm7BrpObject ----

BOOL CoArm7BrpObject::IsTypeSupported(DWORD type) { return BrpKindOf(type) != 0; }

BOOL CoArm7BrpObject::IsHit() { return m_pContext && HasCodeAddress(m_pContext->GetPC()); }

void CoArm7BrpObject::Record(BYTE kind, DWORD address, DWORD saved) {
  m_SettingKinds.push_back(kind);
  m_SettingValues.push_back(address);
  m_SavedInstructions.push_back(saved);
}

BOOL CoArm7BrpObject::SetOnTarget() {
  // Earlier settings were taken back or went with the target's breakpoints (ResetStates); they
  // must not be taken back once more.
  m_SettingKinds.clear();
  m_SettingValues.clear();
  m_SavedInstructions.clear();
  if (m_Addresses.empty()) return TRUE;
  if (!m_pTable) return FALSE;
  const DWORD type = m_dwType;
  const DWORD kind = BrpKindOf(type);
  // Stored before the loop because a rollback in mid-loop already passes it to RemoveSwBreakpoint.
  m_dwSetType = type;
  for (DWORD address : m_Addresses) {
    BOOL done = TRUE;
    ULONG handle = 0;
    if (kind == BRP_KIND_HWCODE) {
      done = SUCCEEDED(m_pTable->SetHwCodeBreakpoint(address, type, &handle));
      if (done) Record(kHardware, address, 0);
    } else if (kind == BRP_KIND_SWCODE) {
      ULONG saved = 0;
      // Any result but S_OK, other success codes included, leads to the skip or the hardware
      // fallback.
      if (m_pTable->SetSwBreakpoint(address, type, &saved) == S_OK) {
        Record(kSoftware, address, saved);
      } else if (IsExceptionBrp(type)) {
        continue;  // an exception breakpoint is set where it can be
      } else {
        done = SUCCEEDED(m_pTable->SetHwCodeBreakpoint(address, type, &handle));
        if (done) Record(kHardware, address, 0);
      }
    } else if (kind > BRP_KIND_HWCODE) {
      // The end address is inclusive: address 0x1000 with range 4 covers 0x1000 to 0x1003. Kind 3
      // also lands here.
      done = SUCCEEDED(m_pTable->SetDataBreakpoint(address, address + m_dwRange - 1, m_dwDataValue, m_dwDataMask,
                                                   type, &handle));
      if (done) Record(kData, address, 0);
    }
    if (!done) {
      // One failed address takes back the ones already recorded, so after FALSE no setting stays
      // recorded.
      RemoveFromTarget();
      if (m_pDiag) m_pDiag->FormatResourceError(IDS_BRP_HW_SET_FAILED, E_FAIL, 0, address);
      return FALSE;
    }
  }
  return TRUE;
}

BOOL CoArm7BrpObject::RemoveFromTarget() {
  if (m_pTable) {
    for (size_t i = 0; i < m_SettingKinds.size(); ++i) {
      const DWORD address = m_SettingValues[i];
      switch (m_SettingKinds[i]) {
        case kSoftware: m_pTable->RemoveSwBreakpoint(address, m_dwSetType, m_SavedInstructions[i]); break;
        case kHardware: m_pTable->RemoveHwCodeBreakpoint(address); break;
        case kData: m_pTable->RemoveDataBreakpoint(address); break;
        default: break;
      }
    }
  }
  m_SettingKinds.clear();
  m_SettingValues.clear();
  m_SavedInstructions.clear();
  return TRUE;
}

// ---- CArm7BrpTable ----

HRESULT CArm7BrpTable::SetSwBreakpoint(DWORD address, DWORD type, ULONG* saved) {
  // E_FAIL here makes SetOnTarget try a hardware breakpoint, or skip the address for an exception
  // breakpoint.
  if (!CanSetSwBreakpoint(address, type)) return E_FAIL;
  return m_pSwBrp->SetSwBreakpoint(address, type, saved);
}

HRESULT CArm7BrpTable::RemoveSwBreakpoint(DWORD address, DWORD type, DWORD saved) {
  return m_pSwBrp ? m_pSwBrp->ClearSwBreakpoint(address, type, saved) : E_FAIL;
}
