// The Cortex target interface's memory and register access: the generic object's memory
// primitives on the port's memory space 1, registers by name over the register context or the
// port, the monitor extensions that run flash drivers, and the small queries (byte order, setup
// and information objects).
#include <algorithm>
#include <cstring>

#include "targintf/arm/CortexMessages.h"
#include "targintf/arm/CortexTargIntf.h"
#include "targintf/arm/ZanArmjtagPort.h"

namespace {

// Passed with each memory call to the port in this file; 32-bit extension registers go through
// space 3 instead.
constexpr DWORD kMemorySpace = 1;
// Both have the sign bit clear, so FAILED does not catch them. A caller must compare with S_OK to
// notice that an access was not completed.
constexpr HRESULT kNotDone = 0x40400, kPartlyDone = 0x40402;

// The port takes the access width of the mode's low byte; 0 is the default width, a 32-bit
// access. Blocks always move 32-bit units. The upper bytes are the memory map's own.
ULONG DefaultWidth(ULONG mode) { return (mode & 0xFF) == 0 ? 3 : mode & 0xFF; }
// The mode is ignored on purpose of the block rule above: modes 0 and 1 both give width 3.
ULONG BlockWidth(ULONG) { return 3; }

// Returns a borrowed pointer: the reference is dropped at once and the caller's own keeps the
// object alive, so the result must be neither released nor kept beyond the call. A null object, or
// one without the interface, gives null, which means no flags.
IZEBFlagArray* FlagsOf(IUnknown* object) {
  IZEBFlagArray* flags = nullptr;
  if (object && SUCCEEDED(object->QueryInterface(IID_PPV_ARGS(&flags)))) flags->Release();  // the caller holds it
  return flags;
}

}  // namespace

// Stops at the first misaligned address. The list methods call it before the transfer, so one bad
// address rejects the whole list before anything is moved. Without m_pBase the loop does not run
// and the result is S_OK.
HRESULT CoCortexTargIntf::CheckAlignment(ULONG mode, ULONG count, const ULONG* addresses) {
  for (ULONG i = 0; m_pBase && i < count; ++i)
    if (m_pBase->IsMemAccessAligned(addresses[i], mode & 0xFF) != S_OK)
      return m_diag.ResourceError(IDS_CORTEX_UNALIGNED, E_FAIL, nullptr, nullptr, 0);
  return S_OK;
}

// A port failure: a core that cannot be reached is a status, a lost connection E_FAIL.
HRESULT CoCortexTargIntf::MemoryFailure(BOOL write, const char* text, ULONG address, IZEBFlagArray* flags,
                                        ULONG count, HRESULT inaccessible) {
  // Checked first, because an unreachable core is an expected state and must not start a
  // connection check. Callers have already made sure that m_pPort exists.
  if (m_pPort->IsCoreInaccessible()) {
    // Clears what the port may have set before it failed, so no element is left marked from the
    // aborted access.
    if (flags) flags->ClearFlags();
    (void)count;
    if (m_diag.IsLogLevel(75)) {
      if (text)
        m_diag.LevelPrintf(1, text, static_cast<unsigned>(address));
      else
        m_diag.LevelPrintf(1, "Memory access failed");
    }
    // Partly done needs both a flag array and a caller that asked for it. WriteMemMulti with flags
    // gets kPartlyDone and without flags kNotDone, while WriteBlock gets kNotDone either way.
    return flags && inaccessible == kPartlyDone ? kPartlyDone : kNotDone;
  }
  // A write that fails while the connection still tests good is reported as a status. For a read
  // the test is skipped by the short circuit, and the failure goes on to the connection check.
  if (write && TestConnection() == S_OK) return kNotDone;
  m_pBase->RequestConnectionCheck();
  return E_FAIL;
}

// There are two levels of failure: the port call itself can fail, which MemoryFailure sorts out,
// or it can succeed with valid still FALSE, which means the value was not written and gives
// kNotDone.
HRESULT CoCortexTargIntf::WriteMem(ULONG mode, ULONG address, ULONG value, ULONG mask) {
  if (!m_pPort) return NoPort();
  mode = DefaultWidth(mode);
  if (const HRESULT hr = CheckAlignment(mode, 1, &address); FAILED(hr)) return hr;
  BOOL valid = FALSE;
  // A mask of 0 stands for no mask and becomes all ones, so all bits are written.
  if (!m_pPort->WriteValue(mode, kMemorySpace, address, value, mask ? mask : 0xFFFFFFFF, &valid))
    return MemoryFailure(TRUE, "Memory access failed at 0x%08X", address, nullptr, 1, kNotDone);
  return valid ? S_OK : kNotDone;
}

// If the port call succeeds, *value is written even when valid is FALSE, so use it only on S_OK.
// If the port call fails, *value is left untouched.
HRESULT CoCortexTargIntf::ReadMem(ULONG mode, ULONG address, ULONG* value) {
  if (!m_pPort) return NoPort();
  if (!value) return E_POINTER;
  mode = DefaultWidth(mode);
  if (const HRESULT hr = CheckAlignment(mode, 1, &address); FAILED(hr)) return hr;
  BOOL valid = FALSE;
  DWORD word = 0;
  if (!m_pPort->ReadValue(mode, kMemorySpace, address, &word, &valid))
    return MemoryFailure(FALSE, "Memory access failed at 0x%08X", address, nullptr, 1, kNotDone);
  *value = word;
  return valid ? S_OK : kNotDone;
}

// The pointers are checked only for a nonzero count, so an empty list may come with null arrays.
// The failure text is null because a list has no single address to print.
HRESULT CoCortexTargIntf::WriteMemMulti(ULONG mode, ULONG count, const ULONG* addresses, const ULONG* values,
                                        IUnknown* flagObject) {
  if (!m_pPort) return NoPort();
  if (count && (!addresses || !values)) return E_POINTER;
  mode = DefaultWidth(mode);
  if (const HRESULT hr = CheckAlignment(mode, count, addresses); FAILED(hr)) return hr;
  IZEBFlagArray* flags = FlagsOf(flagObject);
  BOOL complete = FALSE;
  if (!m_pPort->WriteValues(mode, kMemorySpace, count, addresses, values, nullptr, flags, &complete))
    return MemoryFailure(TRUE, nullptr, 0, flags, count, kPartlyDone);
  // An incomplete transfer is partly done only if the caller has flags to look at; without them it
  // is reported as not done.
  return complete ? S_OK : flags ? kPartlyDone : kNotDone;
}

// Follows WriteMemMulti, but takes the flag array directly, so no QueryInterface is needed.
HRESULT CoCortexTargIntf::ReadMemMulti(ULONG mode, ULONG count, const ULONG* addresses, ULONG* values,
                                       IZEBFlagArray* flags) {
  if (!m_pPort) return NoPort();
  if (count && (!addresses || !values)) return E_POINTER;
  mode = DefaultWidth(mode);
  if (const HRESULT hr = CheckAlignment(mode, count, addresses); FAILED(hr)) return hr;
  BOOL complete = FALSE;
  if (!m_pPort->ReadValues(mode, kMemorySpace, count, addresses, values, flags, &complete))
    return MemoryFailure(FALSE, nullptr, 0, flags, count, kPartlyDone);
  return complete ? S_OK : flags ? kPartlyDone : kNotDone;
}

// Blocks skip CheckAlignment, and the width code is fixed whatever the mode says. An incomplete
// block is kNotDone even when flags were passed, unlike in the list methods.
HRESULT CoCortexTargIntf::WriteBlock(ULONG mode, ULONG start, ULONG count, const BYTE* data, IUnknown* flagObject) {
  if (!m_pPort) return NoPort();
  if (count && !data) return E_POINTER;
  IZEBFlagArray* flags = FlagsOf(flagObject);
  BOOL complete = FALSE;
  if (!m_pPort->WriteBlock(BlockWidth(mode), kMemorySpace, start, count, data, flags, &complete))
    return MemoryFailure(TRUE, "Memory access failed at 0x%08X", start, flags, count, kNotDone);
  return complete ? S_OK : kNotDone;
}

HRESULT CoCortexTargIntf::ReadBlock(ULONG mode, ULONG start, ULONG count, BYTE* data, IZEBFlagArray* flags) {
  if (!m_pPort) return NoPort();
  if (count && !data) return E_POINTER;
  BOOL complete = FALSE;
  if (!m_pPort->ReadBlock(BlockWidth(mode), kMemorySpace, start, count, data, flags, &complete)) {
    // Handled here and not by MemoryFailure because a core in reset also counts as a status for
    // block reads. The result is kPartlyDone with or without flags, where MemoryFailure would need
    // them.
    if (m_pPort->IsCoreInaccessible() || m_pPort->IsInReset()) {
      if (flags) flags->ClearFlags();
      if (m_diag.IsLogLevel(75)) m_diag.LevelPrintf(1, "Memory access failed at 0x%08X", static_cast<unsigned>(start));
      return kPartlyDone;
    }
    m_pBase->RequestConnectionCheck();
    return E_FAIL;
  }
  return complete ? S_OK : kPartlyDone;
}

// Unlike WriteBlock, this honours the access width of the mode, so the start address is checked
// against it. A port failure requests a connection check without testing for an unreachable core.
HRESULT CoCortexTargIntf::FillBlock(ULONG mode, ULONG start, ULONG count, ULONG pattern) {
  if (!m_pPort) return NoPort();
  mode = DefaultWidth(mode);
  if (const HRESULT hr = CheckAlignment(mode, 1, &start); FAILED(hr)) return hr;
  if (m_pPort->FillMemory(mode, kMemorySpace, start, count, pattern)) return S_OK;
  m_pBase->RequestConnectionCheck();
  return E_FAIL;
}

// The unnamed mode parameter is ignored; the port gets one memory space for both source and
// destination.
HRESULT CoCortexTargIntf::CopyBlock(ULONG, ULONG source, ULONG destination, ULONG count) {
  if (!m_pPort) return NoPort();
  if (m_pPort->CopyMemory(kMemorySpace, source, destination, count)) return S_OK;
  m_pBase->RequestConnectionCheck();
  return E_FAIL;
}

HRESULT CoCortexTargIntf::CalcCRC(ULONG, ULONG start, ULONG count, ULONG* checksum) {
  if (!m_pPort) return NoPort();
  if (!checksum) return E_POINTER;
  WORD crc = 0;
  // The 16-bit result is widened, so the upper half of *checksum is 0. On failure *checksum is not
  // written.
  if (m_pPort->CalcCrc16(kMemorySpace, start, count, &crc)) {
    *checksum = crc;
    return S_OK;
  }
  // Nothing was computed: the caller must not take a checksum of memory never read.
  if (m_pPort->IsCoreInaccessible()) {
    if (m_diag.IsLogLevel(75)) m_diag.LevelPrintf(1, "Memory access failed at 0x%08X", static_cast<unsigned>(start));
    return kNotDone;
  }
  m_pBase->RequestConnectionCheck();
  return E_FAIL;
}

// ---------------------------------------------------------------- registers

HRESULT CoCortexTargIntf::GetRegister(const char* name, IUnknown*, VARIANT* value) {
  // The variant's type is overwritten without clearing it, so the caller must pass one that owns
  // nothing, such as a string. Extension registers are looked up first and therefore win over a
  // context register of the same name.
  if (!name || !value) return E_POINTER;
  // The controller's register descriptions carry no address space this interface can use: every
  // register goes by name.
  const auto extension = m_extensionRegisters.find(name);
  if (extension != m_extensionRegisters.end()) {
    if (!m_pPort) return NoPort();
    const CortexExtensionRegister& r = extension->second;
    if (r.kind == kCortexRegister64) {
      DWORD low = 0, high = 0;
      if (!m_pPort->ReadRegister64(r.code, &low, &high)) {
        m_pBase->RequestConnectionCheck();
        return E_FAIL;
      }
      value->vt = VT_UI8;
      // The cast comes before the shift, as shifting a 32-bit value by 32 is undefined. High 1 and
      // low 2 give 0x100000002.
      value->ullVal = (static_cast<ULONGLONG>(high) << 32) | low;
      return S_OK;
    }
    DWORD word = 0;
    BOOL valid = FALSE;
    // The first 3 is the 32-bit width and the second the space, with the register code in place of
    // an address. Only a failed call requests a connection check; an invalid value just gives
    // E_FAIL.
    const BOOL ok = m_pPort->ReadValue(3, 3, r.code, &word, &valid);
    if (!ok) m_pBase->RequestConnectionCheck();
    value->vt = VT_UI4;
    value->ulVal = word;
    return ok && valid ? S_OK : E_FAIL;
  }
  DWORD word = 0;
  const BOOL ok = m_pContextPort && m_pContextPort->ReadRegister(name, m_pArmContext, &word);
  value->vt = VT_UI4;
  // A failed read still fills the variant with this marker, so the HRESULT has to decide, since a
  // register could really hold that value.
  value->ulVal = ok ? word : 0xDEADBEEF;
  return ok ? S_OK : E_FAIL;
}

HRESULT CoCortexTargIntf::SetRegister(const char* name, IUnknown*, VARIANT value) {
  if (!name) return E_POINTER;
  const auto extension = m_extensionRegisters.find(name);
  if (extension != m_extensionRegisters.end()) {
    if (!m_pPort) return NoPort();
    const CortexExtensionRegister& r = extension->second;
    if (r.kind == kCortexRegister64) {
      DWORD low = 0, high = 0;
      // A 64-bit value is split in two: 0x100000002 gives low 2 and high 1. A 32-bit value fills
      // the low half and leaves the high half 0.
      if (value.vt == VT_UI8) {
        low = static_cast<DWORD>(value.ullVal);
        high = static_cast<DWORD>(value.ullVal >> 32);
      } else if (value.vt == VT_UI4) {
        low = value.ulVal;
      }
      if (m_pPort->WriteRegister64(r.code, low, high)) return S_OK;
      m_pBase->RequestConnectionCheck();
      return E_FAIL;
    }
    BOOL valid = FALSE;
    const BOOL ok = m_pPort->WriteValue(3, 3, r.code, value.vt == VT_UI4 ? value.ulVal : 0, 0xFFFFFFFF, &valid);
    if (!ok) m_pBase->RequestConnectionCheck();
    return ok && valid ? S_OK : E_FAIL;
  }
  // Context registers accept VT_UI4 only; other types are refused and not converted.
  if (value.vt != VT_UI4 || !m_pContextPort) return E_FAIL;
  return m_pContextPort->WriteRegister(name, m_pArmContext, value.ulVal) ? S_OK : E_FAIL;
}

// ---------------------------------------------------------------- monitor extensions

HRESULT CoCortexTargIntf::StartMonExt(ULONG entry, ULONG bytes, void* params, ULONG) {
  // The parameter block is exactly 16 bytes, and the entry address must be a multiple of 4. The
  // running check comes before the port is used, so a running target gets its own message.
  if (bytes != 16 || !params) return E_INVALIDARG;
  if (IsRunning()) return m_diag.ResourceError(IDS_CORTEX_TARGET_RUNNING, E_FAIL, nullptr, nullptr, 0);
  if (entry % 4 != 0) return E_INVALIDARG;
  if (!m_pPort) return NoPort();
  WORD words[8];
  const BYTE* in = static_cast<const BYTE*>(params);
  // Builds each word from a low and a high byte, which works for an unaligned buffer and any host
  // byte order: bytes 0x34, 0x12 give 0x1234.
  for (int i = 0; i < 8; ++i) words[i] = static_cast<WORD>(in[2 * i] | (in[2 * i + 1] << 8));
  if (m_pPort->StartMonExt(entry, words)) return S_OK;
  m_pBase->RequestConnectionCheck();
  return E_FAIL;
}

// Meant for polling after StartMonExt: S_FALSE says the extension has not finished, and buffer and
// count are then untouched. A larger buffer is accepted, but only its first 16 bytes are written.
HRESULT CoCortexTargIntf::GetMonExtResult(ULONG bytes, void* buffer, ULONG, ULONG* count) {
  if (bytes < 16 || !buffer) return E_INVALIDARG;
  if (!m_pPort) return NoPort();
  BOOL finished = FALSE;
  WORD words[8] = {};
  if (!m_pPort->CheckMonExt(&finished, words)) {
    m_pBase->RequestConnectionCheck();
    return E_FAIL;
  }
  if (!finished) return S_FALSE;
  BYTE* out = static_cast<BYTE*>(buffer);
  for (int i = 0; i < 8; ++i) {
    // The reverse of the packing in StartMonExt, low byte first: 0x1234 becomes 0x34, 0x12.
    out[2 * i] = static_cast<BYTE>(words[i]);
    out[2 * i + 1] = static_cast<BYTE>(words[i] >> 8);
  }
  if (count) *count = 16;
  return S_OK;
}

// ---------------------------------------------------------------- small queries

HRESULT CoCortexTargIntf::GetEndian(ULONG, ULONG* endian) {
  // The answer is 2 for big endian and 1 for little endian, so 0 is not a valid result.
  if (!m_pPort || !endian) return E_FAIL;
  *endian = Info()->m_bigEndian.GetItemValue() ? 2 : 1;
  return S_OK;
}

HRESULT CoCortexTargIntf::GetCompSetup(IDispatch** setup) {
  if (!setup) return E_POINTER;
  *setup = nullptr;
  if (!m_pSetup) return E_FAIL;
  // IID_PPV_ARGS takes the interface id from the pointer type, so the cast makes it ask for
  // DIZEBCompSetup and not IDispatch. It relies on DIZEBCompSetup deriving from IDispatch. The
  // caller must release the returned reference.
  return m_pSetup->QueryInterface(IID_PPV_ARGS(reinterpret_cast<DIZEBCompSetup**>(setup)));
}

// Works like GetCompSetup, with the same cast to choose the interface id; an object that is not
// there gives E_FAIL and a null result.
HRESULT CoCortexTargIntf::GetCompInfo(IDispatch** info) {
  if (!info) return E_POINTER;
  *info = nullptr;
  if (!m_pInfo) return E_FAIL;
  return m_pInfo->QueryInterface(IID_PPV_ARGS(reinterpret_cast<DIZEBCompInfo**>(info)));
}
