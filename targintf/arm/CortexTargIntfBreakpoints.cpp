// The Cortex target interface's software breakpoints: the port patches a breakpoint instruction
// into target memory and gives back what it replaced. Cortex-M cores run Thumb code only.
#include "targintf/arm/CortexTargIntf.h"
#include "targintf/arm/ZanArmjtagPort.h"

namespace {

constexpr ULONG kThumbFlag = 1u << 26;

}  // namespace

ULONG CoCortexTargIntf::ThumbRule(ULONG type) {
  if (m_coreKind.IsM() && !(type & kThumbFlag)) {
    if (m_diag.IsLogLevel(10)) m_diag.LevelPrintf(1, "ARM mode breakpoint for thumb only Cortex-M, force thumb mode !");
    type |= kThumbFlag;
  }
  return type;
}

// A Thumb breakpoint reaches the port with bit 0 of the address set.
static ULONG ThumbAddress(CoCortexTargIntf& self, ULONG address, ULONG flags) {
  return (self.ThumbRule(flags) & kThumbFlag) ? address | 1 : address;
}

HRESULT CoCortexTargIntf::CheckSwBreakpoint(ULONG address, ULONG flags) {
  if (!m_pBase) return E_FAIL;
  const ULONG size = (flags & kThumbFlag) || m_coreKind.IsM() ? 2 : 4;
  return m_pBase->IsMemRangeWritable(address & ~1u, size);
}

HRESULT CoCortexTargIntf::SetSwBreakpoint(ULONG address, ULONG flags, ULONG* saved) {
  if (!m_pPort) return E_FAIL;
  DWORD original = 0, status = 0;
  if (!m_pPort->SetSwBreakpoint(ThumbAddress(*this, address, flags), &original, &status)) return E_FAIL;
  switch (status) {
    case 1:
      if (saved) *saved = original;
      return S_OK;
    case 2:
    case 3: return S_FALSE;
    case 4: return 2;
    default: return E_FAIL;
  }
}

HRESULT CoCortexTargIntf::ClearSwBreakpoint(ULONG address, ULONG flags, ULONG saved) {
  if (!m_pPort) return E_FAIL;
  DWORD status = 0;
  if (!m_pPort->ClearSwBreakpoint(ThumbAddress(*this, address, flags), saved, &status)) return E_FAIL;
  return status == 1 ? S_OK : S_FALSE;
}
