/*
 * Maps target addresses to the words of a register context, and sets, removes and hit-tests
 * breakpoints through a shared table. Setting a breakpoint records each software use and data
 * handle as it succeeds; removal works from those records, both on request and when a later
 * address fails. Hit tests combine the program counter held in the context with what the table
 * reports. The table's update ends with a commit under the same lock.
 */
#include "components/targintf/brp/ZrCoreBrpTable.h"

#include <cstring>
#include <iterator>

#include "components/targintf/brp/BrpMessages.h"

namespace {
// Passed as the end address for data breakpoints that are not ranges.
constexpr DWORD kZrNoEnd = 0xFFFFFFFF;
// The single registers above the core-register base, in the order of words 32 to 38.
constexpr ULONG kZrSingleOffsets[] = {0xFE00, 0xFE04, 0xFE08, 0xFE28, 0xFE2C, 0xFE3C, 0xFE38};
}  // namespace

// ---- CoZrCoreContext ----

HRESULT CoZrCoreContext::Word(ULONG index, ULONG* value) const {
  // The index is not checked here, so callers must pass one below the block size.
  if (!value) return E_POINTER;
  *value = m_Registers[index];
  return S_OK;
}

HRESULT CoZrCoreContext::GetRegisterFF80(ULONG index, ULONG* value) {
  if (!value) return E_POINTER;
  if (index > 15) return E_INVALIDARG;
  return Word(index, value);
}

HRESULT CoZrCoreContext::GetRegisterFF00(ULONG index, ULONG* value) {
  if (!value) return E_POINTER;
  if (index > 15) return E_INVALIDARG;
  // Words 16 to 31 hold this bank; index 3 reads word 19.
  return Word(16 + index, value);
}

HRESULT CoZrCoreContext::GetRegisters(ULONG* registers) {
  if (!registers) return E_POINTER;
  std::memcpy(registers, m_Registers, sizeof m_Registers);
  return S_OK;
}

HRESULT CoZrCoreContext::SetRegisters(const ULONG* registers) {
  if (!registers) return E_POINTER;
  std::memcpy(m_Registers, registers, sizeof m_Registers);
  return S_OK;
}

void CoZrCoreContext::ClearRegisters() {
  std::memset(m_Registers, 0, sizeof m_Registers);
  // All ones stands for no known program counter; SetOnTarget uses the same value when it has no
  // context.
  m_Registers[kZrCoreContextPC] = 0xFFFFFFFF;
}

// The two low address bits pick the byte or half inside the word, not the word.
ULONG* CoZrCoreContext::WordAt(ULONG address) {
  const ULONG base = m_dwCoreRegisterBase;
  // Without this test the unsigned subtraction below would wrap and could land on a register
  // offset.
  if (address < base) return nullptr;
  // An access at base + 0xFF06 gives offset 0xFF04 and so word 17; the caller still uses the low
  // bits to choose the lane.
  const ULONG offset = (address - base) & ~3u;
  if (offset >= 0xFF80 && offset <= 0xFFBC) return &m_Registers[(offset - 0xFF80) / 4];
  if (offset >= 0xFF00 && offset <= 0xFF3C) return &m_Registers[16 + (offset - 0xFF00) / 4];
  // These offsets have gaps, so they are searched: 0xFE28 is entry 3 and gives word 35.
  for (ULONG i = 0; i < std::size(kZrSingleOffsets); ++i)
    if (offset == kZrSingleOffsets[i]) return &m_Registers[32 + i];
  return nullptr;
}

HRESULT CreateZrCoreContext(CoZrCoreContext** context) {
  if (!context) return E_POINTER;
  *context = nullptr;
  const HRESULT hr = platform::CreateInstance(context);
  return FAILED(hr) ? E_OUTOFMEMORY : S_OK;
}

// ---- CoZrCoreBrpObject ----

BOOL CoZrCoreBrpObject::IsTypeSupported(DWORD type) { return m_pTable && m_pTable->IsKindSupported(type); }

BOOL CoZrCoreBrpObject::IsHit() {
  if (!m_pTable || !m_pContext) return FALSE;
  const DWORD kind = BrpKindOf(m_dwType);
  const DWORD pc = m_pContext->GetPCValue();
  if (kind == BRP_KIND_SWCODE) return !m_bException && HasCodeAddress(pc);
  if (kind == BRP_KIND_HWCODE) return m_pTable->IsHwBreakpointHit(0) == S_OK && HasCodeAddress(pc);
  // Data hits are decided by handle alone; the program counter is not compared with the addresses.
  // The first handle reported as hit ends the search.
  if (kind > BRP_KIND_HWCODE) {
    for (ULONG handle : m_DataHandles) {
      if (m_pTable->IsDataBreakpointHit(handle) != S_OK) continue;
      if (m_pDiag && m_pDiag->IsLogLevel(10))
        m_pDiag->LevelPrintf(2, "Halted on data breakpoint '%s'", m_strDescription.c_str());
      return TRUE;
    }
  }
  return FALSE;
}

void CoZrCoreBrpObject::LogSet(const char* what, DWORD address) {
  if (!m_pDiag || !m_pDiag->IsLogLevel(50)) return;
  if (m_strDescription.empty())
    m_pDiag->LevelPrintf(2, "%s breakpoint set at 0x%08X", what, address);
  else
    m_pDiag->LevelPrintf(2, "%s breakpoint set at 0x%08X (%s)", what, address, m_strDescription.c_str());
}

void CoZrCoreBrpObject::LogExceptionSkipped(DWORD address) {
  if (m_pDiag) m_pDiag->LevelPrintf(1, "Exception handling at 0x%08X temporary disabled", address);
}

BOOL CoZrCoreBrpObject::Fail(DWORD address) {
  // Earlier addresses of the same run may already be set, so they are taken back before the error
  // is reported.
  RemoveFromTarget();
  if (!m_pDiag) return FALSE;
  if (m_strDescription.empty())
    m_pDiag->FormatResourceError(IDS_BRP_HW_SET_FAILED, E_FAIL, 0, address);
  else
    m_pDiag->FormatResourceError(IDS_BRP_HW_SET_FAILED_DESC, E_FAIL, 0, address, m_strDescription.c_str());
  return FALSE;
}

BOOL CoZrCoreBrpObject::SetHardware(DWORD address, DWORD type) {
  ULONG handle = 0;
  // The handle is not kept, because hardware code breakpoints are not removed one by one.
  if (FAILED(m_pTable->SetHwCodeBreakpoint(address, type, &handle))) return Fail(address);
  LogSet("HW", address);
  return TRUE;
}

BOOL CoZrCoreBrpObject::SetData(DWORD start, DWORD end, DWORD type) {
  ULONG handle = 0;
  if (FAILED(m_pTable->SetDataBreakpoint(start, end, m_dwDataValue, m_dwDataMask, type, &handle))) return Fail(start);
  // Recorded only after success, so a rollback removes just the handles the table gave out.
  m_DataHandles.push_back(handle);
  LogSet("Data", start);
  return TRUE;
}

// A failure takes back what this run set, so nothing stays on the target without a set state.
BOOL CoZrCoreBrpObject::SetOnTarget() {
  const DWORD type = m_dwType;
  const DWORD kind = BrpKindOf(type);
  const size_t count = m_Addresses.size();
  if (kind == 0) return TRUE;
  if (!m_pTable) return FALSE;
  // Stored before the first setting, since a rollback in the middle of the run already needs it
  // for SharedSwRemove.
  m_dwSetType = type;
  // Handles and set flags of an earlier run are forgotten here without touching the target, so
  // RemoveFromTarget has to come before setting again.
  m_DataHandles.clear();
  if (kind == BRP_KIND_SWCODE) {
    if (count == 0) return TRUE;
    // Record i belongs to address i. The vector never shrinks; surplus records stay unset and
    // removal passes over them.
    if (m_SwRecords.size() < count) m_SwRecords.resize(count);
    for (SwRecord& record : m_SwRecords) record.set = FALSE;
    const DWORD pc = m_pContext ? m_pContext->GetPCValue() : 0xFFFFFFFF;
    for (size_t i = 0; i < count; ++i) {
      const DWORD address = m_Addresses[i];
      // The exception breakpoint leaves out just this address and goes on with the rest.
      if (m_bException && address == pc) {
        LogExceptionSkipped(address);
        continue;
      }
      if (m_pTable->CanSetSwBreakpoint(address, type)) {
        ULONG saved = 0;
        const int answer = m_pTable->SharedSwSet(address, type, &saved);
        if (answer == CZrCoreBrpTable::kSwSet) {
          m_SwRecords[i] = {address, saved, TRUE};
          LogSet("SW", address);
          continue;
        }
        // No record is made, so removal will not release a use for this address.
        if (answer == CZrCoreBrpTable::kSwSkip) continue;
        if (answer == CZrCoreBrpTable::kSwFailed) {
          if (m_pDiag && m_pDiag->IsLogLevel(50))
            m_pDiag->LevelPrintf(0, "Failed to set SW breakpoint at 0x%08X", address);
          // Takes back the software uses and also leaves any hardware code breakpoints of this run
          // to the family's commit.
          RemoveFromTarget();
          // The trap vector breakpoints are the target interface's own: the start they refuse
          // tells the client why.
          if (m_pDiag && m_bException)
            m_pDiag->FormatError(
                "Can't set the trap vector breakpoint at 0x%08X: no writable memory there "
                "(check BTV or the trap vector table's address in the trap settings) !",
                E_FAIL, 0, address);
          return FALSE;
        }
      }
      // Refused or not possible: the exception breakpoint stops here, the others go to hardware.
      if (m_bException) {
        // Answers TRUE although the remaining addresses are not tried; those set earlier in the
        // loop stay set and recorded.
        LogExceptionSkipped(address);
        return TRUE;
      }
      // The choice is made per address, so one breakpoint can end up with software settings at
      // some addresses and hardware at others.
      if (!SetHardware(address, type)) return FALSE;
    }
  } else if (kind == BRP_KIND_HWCODE) {
    for (size_t i = 0; i < count; ++i)
      if (!SetHardware(m_Addresses[i], type)) return FALSE;
  } else if (IsRangeBrpKind(type)) {
    // A range needs its first address; without one there is nothing to set.
    if (count == 0) return TRUE;
    const DWORD start = m_Addresses[0];
    // The end is inclusive: start 0x1000 with range 0x10 ends at 0x100F. With exactly two
    // addresses the second is the end and the range is ignored.
    const DWORD end = count == 2 ? m_Addresses[1] : start + m_dwRange - 1;
    if (!SetData(start, end, type)) return FALSE;
  } else {
    // Each address takes its own data breakpoint and handle; a failure at one removes those before
    // it.
    for (size_t i = 0; i < count; ++i)
      if (!SetData(m_Addresses[i], kZrNoEnd, type)) return FALSE;
  }
  return TRUE;
}

// Takes back the software uses and data handles recorded, whatever the type is now, and clears
// the records so that nothing is taken back twice. Hardware code breakpoints go with the
// family's commit.
BOOL CoZrCoreBrpObject::RemoveFromTarget() {
  for (SwRecord& record : m_SwRecords) {
    if (!record.set) continue;
    // Cleared even when there is no table, so the record is spent either way.
    record.set = FALSE;
    if (m_pTable) m_pTable->SharedSwRemove(record.address, m_dwSetType);
  }
  std::vector<ULONG> handles;
  // The swap empties the member before the first table call, so a repeated removal finds no
  // handles.
  handles.swap(m_DataHandles);
  if (m_pTable)
    for (ULONG handle : handles) m_pTable->RemoveDataBreakpoint(handle);
  return TRUE;
}

// ---- CZrCoreBrpTable ----

BOOL CZrCoreBrpTable::Update(DWORD userBreakpoints) {
  Lock lock(m_Lock);
  if (!CZEBSharedSwBrpTable::Update(userBreakpoints)) return FALSE;
  // Any answer other than S_OK, including success codes such as S_FALSE, makes the update report
  // FALSE. The commit is not reached when the base update fails.
  return Commit() == S_OK;
}
