/*
 * Keeps the registers of a PVX context and sets and takes back software code breakpoints. A
 * breakpoint object hands its addresses one by one to its table, which forwards them to the
 * family's interface and narrows each answer to 0, 1, 2 or -1. The object keeps one record per
 * address, and RemoveFromTarget works from those records alone, so a change of the address list in
 * between does not affect the removal. The context supplies the code address that IsHit compares
 * with the breakpoint's addresses.
 */
#include "components/targintf/brp/ZrPVXBrpTable.h"

#include <cstring>

namespace {
// The family's code for an address that held a breakpoint already.
constexpr ULONG kPVXRefreshed = 0xFC01;
}  // namespace

// ---- CoZrPVXContext ----

HRESULT CoZrPVXContext::GetPC(ULONG* address) {
  if (!address) return E_POINTER;
  *address = GetCodeAddress();
  return S_OK;
}

HRESULT CoZrPVXContext::GetRegister(ULONG index, ULONG* value) {
  if (!value) return E_POINTER;
  if (index > 7) return E_INVALIDARG;
  *value = m_Registers[index];
  return S_OK;
}

HRESULT CoZrPVXContext::GetRegisters(ULONG* registers) {
  if (!registers) return E_POINTER;
  std::memcpy(registers, m_Registers, sizeof m_Registers);
  return S_OK;
}

HRESULT CoZrPVXContext::SetRegisters(const ULONG* registers) {
  if (!registers) return E_POINTER;
  std::memcpy(m_Registers, registers, sizeof m_Registers);
  return S_OK;
}

// The eight window registers from the window base (the two low bits pick the byte or half),
// then the five control registers at their exact offsets.
ULONG* CoZrPVXContext::WordAt(ULONG address) {
  // Testing the lower bound first keeps the unsigned subtraction from wrapping. With the window
  // base at 0x1000, address 0x1006 gives 6 / 4 = 1, the second register.
  if (address >= m_dwWindowBase && address - m_dwWindowBase <= 31) return &m_Registers[(address - m_dwWindowBase) / 4];
  if (address < m_dwControlBase) return nullptr;
  const ULONG offset = address - m_dwControlBase;
  // Offset 16 maps to word 8 and offset 32 to word 12; unlike in the window, an offset such as 18
  // matches nothing.
  if (offset >= 16 && offset <= 32 && offset % 4 == 0) return &m_Registers[8 + (offset - 16) / 4];
  return nullptr;
}

HRESULT CreateZrPVXContext(CoZrPVXContext** context) {
  if (!context) return E_POINTER;
  *context = nullptr;
  const HRESULT hr = platform::CreateInstance(context);
  return FAILED(hr) ? E_OUTOFMEMORY : S_OK;
}

// ---- CoZrPVXBrpObject ----

BOOL CoZrPVXBrpObject::IsHit() {
  return m_pContext && BrpKindOf(m_dwType) == BRP_KIND_SWCODE && HasCodeAddress(m_pContext->GetCodeAddress());
}

// A failure takes back the addresses this run set, so nothing stays on the target without a
// set state.
BOOL CoZrPVXBrpObject::SetOnTarget() {
  const DWORD type = m_dwType;
  const size_t count = m_Addresses.size();
  // Tested before the table, so an object with nothing to set succeeds even without one.
  if (BrpKindOf(type) != BRP_KIND_SWCODE || count == 0) return TRUE;
  if (!m_pTable) return FALSE;
  // Kept for the removal, which must name the type used here even if m_dwType changes later.
  m_dwSetType = type;
  if (m_Records.size() < count) m_Records.resize(count);
  const BOOL log = m_pDiag && m_pDiag->IsLogLevel(50);
  for (size_t i = 0; i < count; ++i) {
    const DWORD address = m_Addresses[i];
    Record& record = m_Records[i];
    record.set = FALSE;
    ULONG code = 0;
    const int answer = m_pTable->SetSwBreakpoint(address, type, &code);
    if (answer == 0 && code == kPVXRefreshed) {
      if (log) m_pDiag->LevelPrintf(2, "SW breakpoint refreshed at 0x%08X", address);
    } else if (answer == 0) {
      record = {address, code, TRUE};
      if (log) m_pDiag->LevelPrintf(2, "SW breakpoint set at 0x%08X, code 0x%08X", address, code);
    } else if (answer == -1) {
      if (log) m_pDiag->LevelPrintf(0, "Failed to set SW breakpoint at 0x%08X", address);
      RemoveFromTarget();
      return FALSE;
    }
    // 1 or 2: the address stays unset.
  }
  return TRUE;
}

BOOL CoZrPVXBrpObject::RemoveFromTarget() {
  const BOOL log = m_pDiag && m_pDiag->IsLogLevel(50);
  for (Record& record : m_Records) {
    if (!record.set) continue;
    // Cleared before the call, so a removal that fails is not tried again by the next one.
    record.set = FALSE;
    if (!m_pTable) continue;
    if (m_pTable->RemoveSwBreakpoint(record.address, m_dwSetType, record.code)) {
      if (log) m_pDiag->LevelPrintf(2, "SW breakpoint removed from 0x%08X, code 0x%08X", record.address, record.code);
    } else if (log) {
      m_pDiag->LevelPrintf(0, "Failed to remove SW breakpoint at 0x%08X", record.address);
    }
  }
  return TRUE;
}

// ---- CZrPVXBrpTable ----

int CZrPVXBrpTable::SetSwBreakpoint(DWORD address, DWORD type, ULONG* code) {
  if (!m_pSwBrp) return -1;
  const HRESULT hr = m_pSwBrp->SetSwBreakpoint(address, type, code);
  // Failure codes and other success codes all become -1, which makes SetOnTarget roll back.
  return hr == 0 || hr == 1 || hr == 2 ? static_cast<int>(hr) : -1;
}

BOOL CZrPVXBrpTable::RemoveSwBreakpoint(DWORD address, DWORD type, DWORD code) {
  return m_pSwBrp && m_pSwBrp->ClearSwBreakpoint(address, type, code) == S_OK;
}
