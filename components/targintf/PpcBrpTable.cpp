/*
 * Sets, checks and removes breakpoints on a PowerPC target through the breakpoint table, and
 * creates PowerPC contexts. SetOnTarget chooses by the kind in the type word and notes each
 * success in record lists that run parallel to the addresses. IsHit takes its handles from these
 * records, and RemoveFromTarget undoes just what they mark as set. A success therefore has to be
 * recorded before the next address is tried, because the failure path finds the half-made settings
 * only there.
 */
#include "components/targintf/PpcBrpTable.h"

#include <algorithm>

#include "components/targintf/BrpMessages.h"

// The PowerPC members run the Cortex members' code with the PowerPC context; data settings
// with a data value name it.

namespace {
// The end address passed for data breakpoints that are not ranges, where each address gets a
// setting of its own.
constexpr DWORD kPpcNoEnd = 0xFFFFFFFF;
}  // namespace

// ---- CoPpcCtxObject ----

HRESULT CoPpcCtxObject::CreateClone(IZEBPpcContext** clone) {
  if (!clone) return E_POINTER;
  *clone = nullptr;
  CoPpcCtxObject* object = nullptr;
  HRESULT hr = platform::CreateInstance(&object);
  if (FAILED(hr)) return E_OUTOFMEMORY;
  hr = object->QueryInterface(platform::IidOf<IZEBPpcContext>(), reinterpret_cast<void**>(clone));
  // Drops the reference from creation. After a successful query the caller's reference keeps the
  // clone alive; after a failed one the object goes away here.
  object->Release();
  if (FAILED(hr)) return E_NOINTERFACE;
  (*clone)->StampTime();
  return S_OK;
}

HRESULT CreatePpcContext(CoPpcCtxObject** context) {
  if (!context) return E_POINTER;
  *context = nullptr;
  const HRESULT hr = platform::CreateInstance(context);
  return FAILED(hr) ? E_OUTOFMEMORY : S_OK;
}

// ---- CoPpcBrpObject ----

BOOL CoPpcBrpObject::IsTypeSupported(DWORD type) { return m_pTable && m_pTable->IsKindSupported(type); }

// Gives 0 when the address has no handle set, for example because it was set as a software
// breakpoint or skipped.
DWORD CoPpcBrpObject::HandleOf(size_t i) const {
  return i < m_HandleRecords.size() && m_HandleRecords[i].set ? m_HandleRecords[i].handle : 0;
}

// The check goes by the type, not by the records: a software breakpoint that fell back to hardware
// is still recognised by comparing the program counter with its addresses.
BOOL CoPpcBrpObject::IsHit() {
  if (!m_pTable || !m_pContext) return FALSE;
  const DWORD kind = BrpKindOf(m_dwType);
  const DWORD pc = m_pContext->GetPC();
  if (kind == BRP_KIND_SWCODE) return HasCodeAddress(pc);
  if (kind == BRP_KIND_HWCODE) {
    for (size_t i = 0; i < m_Addresses.size(); ++i)
      if (m_pTable->IsHwBreakpointHit(HandleOf(i)) == S_OK && HasCodeAddress(pc)) return TRUE;
    return FALSE;
  }
  if (kind > BRP_KIND_HWCODE) {
    for (size_t i = 0; i < m_Addresses.size(); ++i) {
      // Only S_OK counts as a hit; S_FALSE, though a success code, moves on to the next handle.
      if (m_pTable->IsDataBreakpointHit(HandleOf(i)) != S_OK) continue;
      if (m_pDiag && m_pDiag->IsLogLevel(10))
        m_pDiag->LevelPrintf(2, "Halted on data breakpoint '%s'", m_strDescription.c_str());
      return TRUE;
    }
  }
  return FALSE;
}

void CoPpcBrpObject::LogSet(const char* what, DWORD address) {
  if (!m_pDiag || !m_pDiag->IsLogLevel(50)) return;
  if (m_strDescription.empty())
    m_pDiag->LevelPrintf(2, "%s breakpoint set at 0x%08X", what, address);
  else
    m_pDiag->LevelPrintf(2, "%s breakpoint set at 0x%08X (%s)", what, address, m_strDescription.c_str());
}

// Takes back the settings recorded so far, then reports the address that failed. That address has
// no record yet, so it is not removed. The fixed FALSE lets callers return the result directly.
BOOL CoPpcBrpObject::Fail(DWORD address) {
  RemoveFromTarget();
  if (m_pDiag) m_pDiag->FormatResourceError(IDS_BRP_HW_SET_FAILED, E_FAIL, 0, address);
  return FALSE;
}

BOOL CoPpcBrpObject::SetHardware(size_t i, DWORD address, DWORD type) {
  HandleRecord& record = m_HandleRecords[i];
  ULONG handle = 0;
  if (FAILED(m_pTable->SetHwCodeBreakpoint(address, type, &handle))) return Fail(address);
  record = {handle, TRUE, FALSE};
  LogSet("HW", address);
  return TRUE;
}

BOOL CoPpcBrpObject::SetData(size_t i, DWORD start, DWORD end, DWORD type) {
  ULONG handle = 0;
  if (FAILED(m_pTable->SetDataBreakpoint(start, end, m_dwDataValue, m_dwDataMask, type, &handle))) return Fail(start);
  // The last flag marks the handle as a data setting, which later selects RemoveDataBreakpoint
  // instead of RemoveHwCodeBreakpoint.
  m_HandleRecords[i] = {handle, TRUE, TRUE};
  // Bit 23 of the type: the breakpoint compares a data value, which the log line names.
  if ((type & (1u << 23)) && m_pDiag && m_pDiag->IsLogLevel(50)) {
    if (m_strDescription.empty())
      m_pDiag->LevelPrintf(2, "Data breakpoint set at 0x%08X, value 0x%08X", start, m_dwDataValue);
    else
      m_pDiag->LevelPrintf(2, "Data breakpoint set at 0x%08X, value 0x%08X (%s)", start, m_dwDataValue,
                           m_strDescription.c_str());
    return TRUE;
  }
  LogSet("Data", start);
  return TRUE;
}

BOOL CoPpcBrpObject::SetOnTarget() {
  const DWORD type = m_dwType;
  const DWORD kind = BrpKindOf(type);
  const size_t count = m_Addresses.size();
  // Nothing to set counts as success and leaves the existing records untouched.
  if (count == 0 || kind == 0) return TRUE;
  if (!m_pTable) return FALSE;
  m_dwSetType = type;
  // Records parallel to the addresses, nothing set yet.
  m_SwRecords.assign(kind == BRP_KIND_SWCODE ? count : 0, SwRecord{});
  // Software breakpoints need handle records too, since each address may fall back to hardware.
  // Both lists are replaced without removing anything from the target, so earlier settings must be
  // taken back before this point.
  m_HandleRecords.assign(count, HandleRecord{});
  if (kind == BRP_KIND_SWCODE) {
    for (size_t i = 0; i < count; ++i) {
      const DWORD address = m_Addresses[i];
      // If the table declines the address, or SharedSwSet gives an answer not handled below,
      // control reaches SetHardware at the end of the loop body.
      if (m_pTable->CanSetSwBreakpoint(address, type)) {
        ULONG saved = 0;
        const int answer = m_pTable->SharedSwSet(address, type, &saved);
        if (answer == CPpcBrpTable::kSwSet) {
          m_SwRecords[i] = {address, saved, TRUE};
          LogSet("SW", address);
          continue;
        }
        // A skipped address counts as success but gets no record, so removal passes over it.
        if (answer == CPpcBrpTable::kSwSkip) continue;
        if (answer == CPpcBrpTable::kSwFailed) {
          if (m_pDiag && m_pDiag->IsLogLevel(50))
            m_pDiag->LevelPrintf(0, "Failed to set SW breakpoint at 0x%08X", address);
          RemoveFromTarget();
          return FALSE;
        }
      }
      if (!SetHardware(i, address, type)) return FALSE;
    }
  } else if (kind == BRP_KIND_HWCODE) {
    for (size_t i = 0; i < count; ++i)
      if (!SetHardware(i, m_Addresses[i], type)) return FALSE;
  } else if (IsRangeBrpKind(type)) {
    const DWORD start = m_Addresses[0];
    // The end is inclusive: start 0x1000 with a range of 0x10 gives 0x100F. With exactly two
    // addresses the second one is the end and m_dwRange is not used.
    const DWORD end = count == 2 ? m_Addresses[1] : start + m_dwRange - 1;
    if (!SetData(0, start, end, type)) return FALSE;
  } else {
    for (size_t i = 0; i < count; ++i)
      if (!SetData(i, m_Addresses[i], kPpcNoEnd, type)) return FALSE;
  }
  return TRUE;
}

// Takes back what the records say was set, whatever the type is now, and clears the records so
// that nothing is taken back twice.
BOOL CoPpcBrpObject::RemoveFromTarget() {
  // The software list is empty for hardware and data kinds, so the longer list sets the number of
  // rounds.
  const size_t count = std::max(m_SwRecords.size(), m_HandleRecords.size());
  for (size_t i = 0; i < count; ++i) {
    if (i < m_SwRecords.size() && m_SwRecords[i].set) {
      // Cleared before the call, so a removal that fails is not tried again by a later call.
      m_SwRecords[i].set = FALSE;
      if (m_pTable) m_pTable->SharedSwRemove(m_SwRecords[i].address, m_dwSetType);
      continue;
    }
    if (i >= m_HandleRecords.size() || !m_HandleRecords[i].set) continue;
    HandleRecord& record = m_HandleRecords[i];
    record.set = FALSE;
    if (!m_pTable) continue;
    const HRESULT hr =
        record.data ? m_pTable->RemoveDataBreakpoint(record.handle) : m_pTable->RemoveHwCodeBreakpoint(record.handle);
    if (FAILED(hr) && m_pDiag && m_pDiag->IsLogLevel(50))
      m_pDiag->LevelPrintf(
          0, record.data ? "Failed to remove DATA breakpoint ID 0x%08X" : "Failed to remove HW breakpoint ID 0x%08X",
          record.handle);
  }
  // Failed removals of handles are only logged; the caller gets TRUE in every case.
  return TRUE;
}
