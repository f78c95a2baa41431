/*
 * Puts the code and data breakpoints of the 16-bit cores on the target, takes them back and
 * decides whether a halt belongs to one of them. SetOnTarget walks the object's addresses and goes
 * through the table, which reduces the family interface's answers to set, refused or failed. Each
 * software setting made is kept in a record, and removal works from these records alone. The table
 * commits before it sets all breakpoints and after it has removed them, both times under its lock.
 */
#include "components/targintf/brp/OstrelxBrpTable.h"

#include "components/targintf/brp/BrpMessages.h"

// ---- CoOstrelxBrpObject ----

BOOL CoOstrelxBrpObject::IsTypeSupported(DWORD type) { return m_pTable && m_pTable->IsKindSupported(type); }

BOOL CoOstrelxBrpObject::IsHit() {
  if (!m_pTable || !m_pContext) return FALSE;
  const DWORD kind = BrpKindOf(m_dwType);
  if (kind == BRP_KIND_SWCODE) return HasCodeAddress(m_pContext->GetPC());
  // No handles are kept for hardware code settings, so the family is asked with handle 0 and the
  // program counter has to tell which breakpoint was hit.
  if (kind == BRP_KIND_HWCODE) return m_pTable->IsHwHit() == S_OK && HasCodeAddress(m_pContext->GetPC());
  if (kind > BRP_KIND_HWCODE) {
    // A handle of -1 means that no data setting is in place; testing it first keeps the cast from
    // passing 0xFFFFFFFF to the family.
    if (m_lDataHandle == -1 || m_pTable->IsDataBreakpointHit(static_cast<DWORD>(m_lDataHandle)) != S_OK) return FALSE;
    if (m_pDiag && m_pDiag->IsLogLevel(10))
      m_pDiag->LevelPrintf(2, "Halted on data breakpoint '%s'", m_strDescription.c_str());
    return TRUE;
  }
  return FALSE;
}

void CoOstrelxBrpObject::LogSet(const char* what, DWORD address, BOOL withDescription) {
  if (!m_pDiag || !m_pDiag->IsLogLevel(50)) return;
  if (!withDescription || m_strDescription.empty())
    m_pDiag->LevelPrintf(2, "%s breakpoint set at 0x%08X", what, address);
  else
    m_pDiag->LevelPrintf(2, "%s breakpoint set at 0x%08X (%s)", what, address, m_strDescription.c_str());
}

BOOL CoOstrelxBrpObject::FailSoftware(DWORD address, BOOL withDescription) {
  // Earlier addresses of the same breakpoint may already be set; they are taken back before the
  // error is reported, so that the breakpoint is not left half set.
  RemoveSoftware();
  if (!m_pDiag) return FALSE;
  if (withDescription && !m_strDescription.empty())
    m_pDiag->FormatResourceError(IDS_BRP_SW_SET_FAILED_DESC, E_FAIL, 0, address, m_strDescription.c_str());
  else
    m_pDiag->FormatResourceError(IDS_BRP_SW_SET_FAILED, E_FAIL, 0, address);
  return FALSE;
}

BOOL CoOstrelxBrpObject::FailHardware(DWORD address) {
  if (!m_pDiag) return FALSE;
  if (!m_strDescription.empty())
    m_pDiag->FormatResourceError(IDS_BRP_HW_SET_FAILED_DESC, E_FAIL, 0, address, m_strDescription.c_str());
  else
    m_pDiag->FormatResourceError(IDS_BRP_HW_SET_FAILED, E_FAIL, 0, address);
  return FALSE;
}

int CoOstrelxBrpObject::SetSoftware(DWORD address, DWORD type, SwRecord& record) {
  ULONG saved = 0;
  BOOL set = FALSE;
  if (!m_pTable->SetSw(address, type, &saved, &set)) return -1;
  if (!set) return 0;
  // The record is filled only for S_OK, so removal does not touch an address that was refused.
  record = {address, saved, TRUE};
  return 1;
}

void CoOstrelxBrpObject::RemoveSoftware() {
  for (auto* records : {&m_SwRecords, &m_SecSwRecords}) {
    for (SwRecord& record : *records) {
      if (!record.set) continue;
      // The flag is cleared whatever the family answers, so a second removal finds nothing to do.
      record.set = FALSE;
      if (m_pTable) m_pTable->RemoveSw(record.address, m_dwSwType, record.saved);
    }
  }
}

BOOL CoOstrelxBrpObject::SetOnTarget() {
  const size_t count = m_Addresses.size();
  DWORD type = m_dwType;
  DWORD kind = BrpKindOf(type);
  if (count == 0 || kind == 0) return TRUE;
  if (!m_pTable) return FALSE;
  if (kind == BRP_KIND_SWCODE) {
    m_dwSwType = type;
    m_SwRecords.resize(count);
    // Resizing leaves existing records as they were; a stale flag would make RemoveSoftware clear
    // an address that this call did not set.
    for (SwRecord& record : m_SwRecords) record.set = FALSE;
    const BOOL secondaries = IsOstrelxBrp(type);
    if (secondaries) {
      m_SecSwRecords.resize(count);
      for (SwRecord& record : m_SecSwRecords) record.set = FALSE;
    }
    // A secondary address equal to the program counter is skipped below. Without a context the
    // value 0xFFFFFFFF skips nothing more, since it already marks a missing secondary.
    const DWORD pc = m_pContext ? m_pContext->GetPC() : 0xFFFFFFFF;
    BOOL refused = FALSE;
    for (size_t i = 0; i < count && !refused; ++i) {
      const DWORD address = m_Addresses[i];
      const int answer = SetSoftware(address, type, m_SwRecords[i]);
      if (answer < 0) return FailSoftware(address, FALSE);
      if (answer == 0) {
        // A refusal is final only for a type that may not convert; otherwise the loop ends and the
        // hardware branch below handles all addresses again from the first.
        if (!ConvertsBrp(type)) return FailSoftware(address, TRUE);
        refused = TRUE;
        break;
      }
      LogSet("SW", address, TRUE);
      if (!secondaries || i >= m_SecAddresses.size() || i >= m_SecEnabled.size()) continue;
      const DWORD secondary = m_SecAddresses[i];
      if (secondary == 0xFFFFFFFF || m_SecEnabled[i] == 0 || secondary == pc) continue;
      const int second = SetSoftware(secondary, type, m_SecSwRecords[i]);
      if (second < 0) return FailSoftware(secondary, FALSE);
      if (second == 0) {
        if (!ConvertsBrp(type)) return FailSoftware(secondary, FALSE);
        refused = TRUE;
        break;
      }
      LogSet("SW", secondary, FALSE);
    }
    if (!refused) return TRUE;
    // The whole breakpoint goes on as a hardware one: the software settings made so far are taken
    // back now, so that none stays in target memory.
    RemoveSoftware();
    m_dwType = BrpTypeConvertedToHW(m_dwType);
    m_dwState |= BRP_STATE_CHANGEDTOHW;
    type = m_dwType;
    kind = BRP_KIND_HWCODE;
  }
  if (kind == BRP_KIND_HWCODE) {
    for (DWORD address : m_Addresses) {
      if (FAILED(m_pTable->SetHwCode(address, type))) return FailHardware(address);
      LogSet("HW", address, TRUE);
    }
    return TRUE;
  }
  if (!IsRangeBrpKind(type)) return TRUE;
  const DWORD start = m_Addresses[0];
  // Two addresses are the inclusive ends of the range; otherwise the length gives the end, so
  // start 0x1000 with a range of 0x10 ends at 0x100F.
  const DWORD end = count == 2 ? m_Addresses[1] : start + m_dwRange - 1;
  ULONG handle = 0;
  if (FAILED(m_pTable->SetDataBreakpoint(start, end, m_dwDataValue, m_dwDataMask, type, &handle)))
    return FailHardware(start);
  m_lDataHandle = static_cast<LONG>(handle);
  LogSet("Data", start, TRUE);
  return TRUE;
}

// Software settings are taken back by their records whatever the type is now (a type changed while
// set must not leave break instructions behind); hardware and data settings are only forgotten.
BOOL CoOstrelxBrpObject::RemoveFromTarget() {
  RemoveSoftware();
  m_lDataHandle = -1;
  return TRUE;
}

// ---- COstrelxBrpTable ----

BOOL COstrelxBrpTable::SetSw(DWORD address, DWORD type, ULONG* saved, BOOL* set) {
  *set = FALSE;
  if (!m_pSwBrp) return FALSE;
  const HRESULT hr = m_pSwBrp->SetSwBreakpoint(address, type, saved);
  if (hr == E_FAIL) return FALSE;
  *set = hr == S_OK;
  return TRUE;
}

BOOL COstrelxBrpTable::RemoveSw(DWORD address, DWORD type, DWORD saved) {
  return m_pSwBrp && m_pSwBrp->ClearSwBreakpoint(address, type, saved) != E_FAIL;
}

HRESULT COstrelxBrpTable::SetHwCode(DWORD address, DWORD type) {
  ULONG handle = 0;
  return SetHwCodeBreakpoint(address, type, &handle);
}

BOOL COstrelxBrpTable::SetAll(DWORD userBreakpoints) {
  Lock lock(m_Lock);
  if (Commit() != S_OK) return FALSE;
  return CZEBBrpTable::SetAll(userBreakpoints);
}

BOOL COstrelxBrpTable::RemoveAll() {
  Lock lock(m_Lock);
  // The removals must come before the commit so that it covers them; the base class's own answer
  // is dropped.
  CZEBBrpTable::RemoveAll();
  return Commit() == S_OK;
}
