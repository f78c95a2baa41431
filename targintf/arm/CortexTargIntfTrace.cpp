// The Cortex target interface's hardware breakpoints, data breakpoints, trace registers and
// program trace triggers. Hardware code breakpoints, data breakpoints and trace triggers are
// resources of the core's hardware debug configuration; the trigger registers reach the target
// at the next start, reset or breakpoint update (or at once for trace triggers).
#include "components/targintf/brp/BrpWords.h"
#include "platform/core/Text.h"
#include "targintf/arm/ArmjtagPort.h"
#include "targintf/arm/CortexHwTriggerResources.h"
#include "targintf/arm/CortexMessages.h"
#include "targintf/arm/CortexTargIntf.h"

namespace {

// Base address that marks a trace unit as absent; accesses to it end with E_NOTIMPL before the
// lock is taken.
constexpr DWORD kNoUnit = 0xFFFFFFFF;

// The running numbers of the resource names.
enum { kHwBrpCounter = 0, kProgTrigCounter = 1, kDataTrigCounter = 2, kDataRangeCounter = 3 };

// Hands out a handle for the resource user that set() makes on the debug configuration of the
// trigger resources triggersOf() gives; E_FAIL (handle 0) without them or when set() makes none.
template <class TriggersOf, class Set>
HRESULT AddBreakpointUser(ULONG* handle, TriggersOf&& triggersOf, Set&& set) {
  if (!handle) return E_FAIL;
  *handle = 0;
  // Both callables run inside the try, so an exception while looking up the resources, building
  // the name or allocating becomes E_FAIL with the handle already 0.
  try {
    CCortexHwTriggerResources* triggers = triggersOf();
    if (!triggers) return E_FAIL;
    CResourceUser* user = set(triggers->Config());
    if (!user) return E_FAIL;
    *handle = triggers->AddHandle(user);
    return S_OK;
  } catch (...) {
    return E_FAIL;
  }
}

}  // namespace

// Null when there are no trigger resources or when they are of another class; callers have to
// check for both cases at once through this one result.
CCortexHwTriggerResources* CoCortexTargIntf::HwTriggers() const {
  return dynamic_cast<CCortexHwTriggerResources*>(m_pTriggers.get());
}

// ---------------------------------------------------------------- ITargIntfHWCodeBreakpoints

HRESULT CoCortexTargIntf::SetHwCodeBreakpoint(ULONG address, ULONG type, ULONG* handle) {
  return AddBreakpointUser(handle, [this] { return HwTriggers(); }, [&](CHwDebugCfg& config) {
    // The type is adjusted first, so that the name and the allocated breakpoint agree on ARM or
    // Thumb.
    type = ThumbRule(type);
    // Code and data breakpoints draw from the same counter. With the counter at 5, a Thumb code
    // breakpoint becomes "THUMB HWBRP 00000005" and a data breakpoint set next "HWBRP 00000006". A
    // number is used up even if the allocation then fails.
    const std::string name = platform::Format("%s HWBRP %08X", (type & BRP_TYPE_THUMB) ? "THUMB" : "ARM",
                                              static_cast<unsigned>(m_dwResourceNameCounters[kHwBrpCounter]++));
    return config.SetHwBreakpoint(address, type, name.c_str());
  });
}

HRESULT CoCortexTargIntf::RemoveHwCodeBreakpoint(ULONG handle) {
  try {
    // TakeHandle turns the handle back into the user that SetHwCodeBreakpoint registered. Without
    // trigger resources there is nothing to remove, which counts as success.
    if (CCortexHwTriggerResources* triggers = HwTriggers())
      triggers->Config().ClearHwBreakpoint(triggers->TakeHandle(handle));
    return S_OK;
  } catch (...) {
    return E_FAIL;
  }
}

// The handle is not looked at: the answer follows from the halt cause of the core and is the same
// for whichever code breakpoint is asked about.
HRESULT CoCortexTargIntf::IsHwBreakpointHit(ULONG) {
  return m_pPort && m_pPort->GetHaltCause() == 1 ? S_OK : S_FALSE;
}

// ---------------------------------------------------------------- ITargIntfDataBreakpoints

HRESULT CoCortexTargIntf::SetDataBreakpoint(ULONG start, ULONG end, ULONG, ULONG, ULONG type, ULONG* handle) {
  return AddBreakpointUser(handle, [this] { return HwTriggers(); }, [&](CHwDebugCfg& config) {
    const std::string name =
        platform::Format("HWBRP %08X", static_cast<unsigned>(m_dwResourceNameCounters[kHwBrpCounter]++));
    // The end address counts only for a range. For other types the start is passed twice, so a
    // breakpoint at 0x1000 covers 0x1000 to 0x1000 whatever end the caller gave.
    return config.SetWatchpoint(start, (type & BRP_KIND_RANGE) ? end : start, type, name.c_str());
  });
}

HRESULT CoCortexTargIntf::RemoveDataBreakpoint(ULONG handle) {
  try {
    if (CCortexHwTriggerResources* triggers = HwTriggers())
      triggers->Config().ClearWatchpoint(triggers->TakeHandle(handle));
    return S_OK;
  } catch (...) {
    return E_FAIL;
  }
}

HRESULT CoCortexTargIntf::IsDataBreakpointHit(ULONG handle) {
  CCortexHwTriggerResources* triggers = HwTriggers();
  CInfo* info = Info();
  if (!m_pPort || !triggers || !info) return S_FALSE;
  CResourceUser* user = triggers->FindHandle(handle);
  // The halt cause only says that some data breakpoint stopped the core. Which one it was is
  // settled below by matching the last data fault address against the watchpoints of this handle's
  // user.
  if (!user || m_pPort->GetHaltCause() != 2) return S_FALSE;
  // The result is an index, so 0 is a hit as well; only a negative value means no match.
  return triggers->Config().FindWatchpoint(user, info->m_lastDataFaultAddr.GetItemValue()) >= 0 ? S_OK : S_FALSE;
}

// ---------------------------------------------------------------- trace registers

HRESULT CoCortexTargIntf::TraceRegister(BOOL etb, BOOL write, ULONG index, ULONG* value) {
  // Shared path of the four register accessors. A null pointer can only come from a read, as the
  // setters pass the address of their own parameter.
  if (!write && !value) return E_POINTER;
  CInfo* info = Info();
  if (!m_pPort || !info || !m_pBase) return E_FAIL;
  const DWORD base = etb ? info->m_etbBase.GetItemValue() : info->m_etmBase.GetItemValue();
  if (base == kNoUnit) return E_NOTIMPL;
  // From here on no path may return before Unlock below; failures and exceptions are therefore
  // collected in result.
  if (m_pBase->Lock() != S_OK) return E_FAIL;
  const char* unit = etb ? "Etb" : "Etm";
  HRESULT result = S_OK;
  try {
    // The index counts 32-bit registers while the port takes byte offsets: index 3 becomes offset
    // 0x0C.
    const DWORD offset = index * 4;
    BOOL ok = FALSE;
    if (write) {
      if (m_diag.IsLogLevel(100)) m_diag.LevelPrintf(2, "Set%s 0x%08X\t 0x%08X", unit, offset, *value);
      ok = etb ? m_pPort->WriteEtbReg(offset, *value) : m_pPort->WriteEtmReg(offset, *value);
    } else {
      // Read into a local first, so the caller's value stays untouched when the access fails.
      DWORD read = 0;
      ok = etb ? m_pPort->ReadEtbReg(offset, &read) : m_pPort->ReadEtmReg(offset, &read);
      if (ok) {
        *value = read;
        if (m_diag.IsLogLevel(100)) m_diag.LevelPrintf(2, "Get%s 0x%08X\treturns 0x%08X", unit, offset, read);
      }
    }
    if (!ok) {
      m_diag.LevelPrintf(0, "%s%s 0x%08X\t failed !", write ? "Set" : "Get", unit, offset);
      result = E_FAIL;
    }
  } catch (...) {
    // Only an exception is stored as the last error code; a plain failed access is logged and
    // returned as E_FAIL.
    result = E_UNEXPECTED;
    m_diag.SetLastErrorCode(result);
  }
  m_pBase->Unlock();
  return result;
}

HRESULT CoCortexTargIntf::GetEtm(ULONG index, ULONG* value) { return TraceRegister(FALSE, FALSE, index, value); }
HRESULT CoCortexTargIntf::SetEtm(ULONG index, ULONG value) { return TraceRegister(FALSE, TRUE, index, &value); }
HRESULT CoCortexTargIntf::GetEtb(ULONG index, ULONG* value) { return TraceRegister(TRUE, FALSE, index, value); }
HRESULT CoCortexTargIntf::SetEtb(ULONG index, ULONG value) { return TraceRegister(TRUE, TRUE, index, &value); }

// Reads a block of trace buffer data under the same locking rule as TraceRegister. Unlike the
// register index there, start is handed to the port without scaling, and the buffer must have room
// for the whole count.
HRESULT CoCortexTargIntf::GetEtbBlock(ULONG start, ULONG count, ULONG* buffer) {
  if (!buffer) return E_POINTER;
  CInfo* info = Info();
  if (!m_pPort || !info || !m_pBase) return E_FAIL;
  if (info->m_etbBase.GetItemValue() == kNoUnit) return E_NOTIMPL;
  if (m_pBase->Lock() != S_OK) return E_FAIL;
  HRESULT result = S_OK;
  try {
    // The cast relies on ULONG and DWORD having the same size.
    if (m_pPort->ReadEtbData(start, reinterpret_cast<DWORD*>(buffer), count)) {
      if (m_diag.IsLogLevel(100)) m_diag.LevelPrintf(2, "GetEtbBlock 0x%08X\t OK", static_cast<unsigned>(start));
    } else {
      m_diag.LevelPrintf(0, "GetEtbBlock 0x%08X\t failed !", static_cast<unsigned>(start));
      result = E_FAIL;
    }
  } catch (...) {
    result = E_UNEXPECTED;
    m_diag.SetLastErrorCode(result);
  }
  m_pBase->Unlock();
  return result;
}

// ---------------------------------------------------------------- IZebTraceResourceAllocator

HRESULT CoCortexTargIntf::AllocProgramTraceTrigger(ULONG kind, ULONG address, ULONG, ULONG, ULONG* handle) {
  if (!handle) return E_INVALIDARG;
  // A successful BeginTargetAccess must be paired with EndTargetAccess, so nothing returns between
  // the two.
  if (!BeginTargetAccess()) return m_diag.GetLastErrorCode();
  // This result remains when the core has no ETM triggers; the handle is then not written.
  HRESULT result = E_NOTIMPL;
  try {
    const std::string name =
        platform::Format("PROGTRIG %08X", static_cast<unsigned>(m_dwResourceNameCounters[kProgTrigCounter]++));
    CCortexHwTriggerResources* triggers = HwTriggers();
    if (triggers && triggers->Config().HasEtmTriggers()) {
      // The index itself serves as the handle and does not go through AddHandle. Index 0 is
      // therefore a valid handle, and since a failed allocation also stores 0, callers must go by
      // the result.
      const LONG index = triggers->Config().SetEtmTrigger(name.c_str(), kind, address);
      if (index < 0) {
        *handle = 0;
        m_diag.LevelPrintf(0, "Allocating Programm Trace Triggers failed!");
        result = E_FAIL;
      } else {
        *handle = static_cast<ULONG>(index);
        result = UpdateTriggerRegisters() ? S_OK : E_FAIL;
      }
    }
  } catch (...) {
    result = E_NOTIMPL;
  }
  EndTargetAccess();
  // Reported only after the target access has ended, and with E_FAIL even where the method returns
  // E_NOTIMPL.
  if (FAILED(result)) m_diag.ResourceError(IDS_CORTEX_ALLOC_PROGTRACE, E_FAIL, nullptr, nullptr, 0);
  return result;
}

HRESULT CoCortexTargIntf::FreeProgramTraceTrigger(ULONG handle) {
  if (!BeginTargetAccess()) return m_diag.GetLastErrorCode();
  HRESULT result = E_FAIL;
  try {
    if (CCortexHwTriggerResources* triggers = HwTriggers()) {
      // The handle is the index given out by AllocProgramTraceTrigger. The register update that
      // follows takes the trigger off the target at once instead of at the next start.
      triggers->Config().ClearEtmTrigger(static_cast<LONG>(handle));
      result = UpdateTriggerRegisters() ? S_OK : E_FAIL;
    }
  } catch (...) {
    result = E_NOTIMPL;
  }
  EndTargetAccess();
  if (FAILED(result)) m_diag.ResourceError(IDS_CORTEX_FREE_PROGTRACE, E_FAIL, nullptr, nullptr, 0);
  return result;
}

// A failed target access takes precedence: the caller then gets the last error instead of
// E_NOTIMPL. The handle is never written.
HRESULT CoCortexTargIntf::AllocDataTraceTrigger(ULONG, ULONG, ULONG, ULONG, ULONG*) {
  if (!BeginTargetAccess()) return m_diag.GetLastErrorCode();
  // The request takes its name ("DATATRIG %08X") though this core has no data trace triggers.
  ++m_dwResourceNameCounters[kDataTrigCounter];
  EndTargetAccess();
  return E_NOTIMPL;
}

HRESULT CoCortexTargIntf::AllocDataTraceRange(ULONG, ULONG, ULONG, ULONG, ULONG*) {
  if (!BeginTargetAccess()) return m_diag.GetLastErrorCode();
  ++m_dwResourceNameCounters[kDataRangeCounter];  // "DATARANGE %08X"
  EndTargetAccess();
  return E_NOTIMPL;
}

// Brings the current allocation to the target without waiting for a start or reset, for example
// after breakpoints were set or removed. A failed update gives E_FAIL, an exception E_NOTIMPL.
HRESULT CoCortexTargIntf::UpdateResources() {
  if (!BeginTargetAccess()) return m_diag.GetLastErrorCode();
  HRESULT result = E_FAIL;
  try {
    result = UpdateTriggerRegisters() ? S_OK : E_FAIL;
  } catch (...) {
    result = E_NOTIMPL;
  }
  EndTargetAccess();
  return result;
}
