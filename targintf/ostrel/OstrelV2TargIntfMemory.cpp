// The 16-bit target interface's memory: values, lists and blocks through the retry loop with the
// generic object's context cache, the CRC, registers by address, register banks, the monitor
// extension and the memory access objects of the two paths.
#include <chrono>
#include <cstring>
#include <vector>

#include "targintf/ostrel/OstrelV2TargIntf.h"

namespace {

// The low byte of the mode is the width in bytes, and 0 stands for the default of 2. So 0x20000004
// gives 4 and 0x100 gives 2; the upper bits are dropped.
ULONG OstrelWidth(ULONG mode) { return (mode & 0xFF) == 0 ? 2 : mode & 0xFF; }

// Bit 31 of an address selects the port's second access mode.
DWORD OstrelBlockMode(ULONG address) { return (address & 0x80000000u) ? 1 : 0; }

}  // namespace

// ---------------------------------------------------------------- common parts

BOOL CoOstrelV2TargIntf::IsHaltedNow() { return m_pBase && m_pBase->IsHalted() == S_OK; }
// Without the generic object the target counts as neither halted nor running, so both checks can
// be FALSE and one must not be taken as the opposite of the other.
BOOL CoOstrelV2TargIntf::IsRunningNow() { return m_pBase && m_pBase->IsRunning() == S_OK; }

// An active TTF with bit 15 of its event mask blocks memory while the target runs.
BOOL CoOstrelV2TargIntf::IsBlockedWhileRunning() {
  return m_bTtfActive && (m_dwTtfEventMask & 0x8000) && IsRunningNow();
}

HRESULT CoOstrelV2TargIntf::LostConnection() {
  // Only a check is requested here; the run state is not changed. The fixed E_FAIL lets callers
  // return this call directly.
  if (m_pBase) m_pBase->RequestConnectionCheck();
  return E_FAIL;
}

// No port: internal error; a setup change the port cannot follow: the connection is lost.
HRESULT CoOstrelV2TargIntf::Prologue() {
  // Callers must run this before their first port access, because the functions they hand to Retry
  // use m_pPort without a check. Any result but S_OK is to be returned as it is.
  if (!m_pPort) return m_diag.InternalError(kNoPort, nullptr);
  if (!ApplySetupChanges()) return LostConnection();
  return S_OK;
}

// ---------------------------------------------------------------- ITargIntfMemAccess

HRESULT CoOstrelV2TargIntf::WriteMem(ULONG mode, ULONG address, ULONG value, ULONG mask) {
  // The flag 0x20000000 is kept for the port beside the width. The context call at the end needs
  // the plain width and masks the flag off again.
  const ULONG width = OstrelWidth(mode) | (mode & 0x20000000);
  if (IsBlockedWhileRunning()) return kNotDone;
  if (const HRESULT hr = Prologue(); hr != S_OK) return hr;
  // A mask of 0 means that all bits are written.
  if (mask == 0) mask = 0xFFFFFFFF;
  // The context's pseudo address lives in the generic object's context only.
  if (address != 0xFFFE) {
    BOOL ok = FALSE;
    // Two results are kept apart: a failed Retry means the transfer itself broke and the
    // connection is in doubt, while ok tells whether the value was accepted. Only the first leads
    // to LostConnection; a refused value is kNotDone.
    if (!Retry([&](DWORD retry) { return m_pPort->WriteValue(width | retry, 0, address, value, mask, &ok); }))
      return LostConnection();
    if (!ok) return kNotDone;
  }
  // The context follows the target write. ReadMem asks the context first on a halted target and
  // would otherwise return the old value for a register held there.
  if (IsHaltedNow() && m_pContext) m_pContext->WriteRegister(width & 0xFF, address, value, mask);
  return S_OK;
}

HRESULT CoOstrelV2TargIntf::ReadMem(ULONG mode, ULONG address, ULONG* value) {
  if (!value) return E_POINTER;
  const ULONG width = OstrelWidth(mode);
  if (IsBlockedWhileRunning()) return kNotDone;
  // On a halted target the context answers for the addresses it holds. The port is then not
  // needed, and pending setup changes are left for a later access.
  if (IsHaltedNow() && m_pContext && m_pContext->ReadRegister(width, address, value) == S_OK) return S_OK;
  if (const HRESULT hr = Prologue(); hr != S_OK) return hr;
  BOOL ok = FALSE;
  // Here ok is part of the retry condition, so a refused read is repeated as well, unlike a
  // refused write. If it still fails, a running target gives kNotDone; with ok FALSE and the
  // target not running, the connection is taken as lost.
  if (!Retry([&](DWORD retry) { return m_pPort->ReadValue(width | retry, 0, address, value, &ok) && ok; }))
    return ok || IsRunningNow() ? kNotDone : LostConnection();
  return S_OK;
}

HRESULT CoOstrelV2TargIntf::WriteMemMulti(ULONG mode, ULONG count, const ULONG* addresses, const ULONG* values,
                                          IUnknown* results) {
  if (!addresses || !values) return E_POINTER;
  const ULONG width = OstrelWidth(mode);
  if (IsBlockedWhileRunning()) return kNotDone;
  if (const HRESULT hr = Prologue(); hr != S_OK) return hr;
  platform::ComPtr<IZEBFlagArray> flags;
  // The flag array is optional. Without one the caller could not tell which values were written,
  // so a refusal is then reported as kNotDone and not as kPartlyDone.
  if (results) results->QueryInterface(IID_PPV_ARGS(&flags));
  BOOL ok = FALSE;
  if (!Retry([&](DWORD retry) {
        return m_pPort->WriteValues(width | retry, 0, count, addresses, values, nullptr, flags.Get(), &ok);
      }))
    return LostConnection();
  if (!ok) return flags ? kPartlyDone : kNotDone;
  // The context is updated only when the whole list was accepted, since this loop does not look at
  // the flags of single values.
  if (IsHaltedNow() && m_pContext)
    for (ULONG i = 0; i < count; ++i) m_pContext->WriteRegister(width, addresses[i], values[i], 0xFFFFFFFF);
  return S_OK;
}

HRESULT CoOstrelV2TargIntf::ReadMemMulti(ULONG mode, ULONG count, const ULONG* addresses, ULONG* values,
                                         IZEBFlagArray* results) {
  if (!addresses || !values) return E_POINTER;
  const ULONG width = OstrelWidth(mode);
  if (IsBlockedWhileRunning()) return kNotDone;
  if (const HRESULT hr = Prologue(); hr != S_OK) return hr;
  BOOL ok = FALSE;
  if (!Retry([&](DWORD retry) {
        return m_pPort->ReadValues(width | retry, 0, count, addresses, values, results, &ok) && ok;
      })) {
    // A list read that fails on a running target is an incomplete answer, not a lost connection.
    // Whether it is partly done or not done depends on the caller having passed a flag array.
    if (!ok && !IsRunningNow()) return LostConnection();
    return results ? kPartlyDone : kNotDone;
  }
  // The whole list comes from the target first; then each address the context knows is overwritten
  // with the context's value. A list read thus agrees with ReadMem, which prefers the context too.
  if (IsHaltedNow() && m_pContext)
    for (ULONG i = 0; i < count; ++i) {
      ULONG cached = 0;
      if (m_pContext->ReadRegister(width, addresses[i], &cached) == S_OK) values[i] = cached;
    }
  return S_OK;
}

HRESULT CoOstrelV2TargIntf::WriteBlock(ULONG, ULONG start, ULONG count, const BYTE* data, IUnknown* flagObject) {
  // A null buffer is accepted only together with a count of 0.
  if (!data && count) return E_POINTER;
  if (IsBlockedWhileRunning()) return kNotDone;
  if (const HRESULT hr = Prologue(); hr != S_OK) return hr;
  platform::ComPtr<IZEBFlagArray> flags;
  if (flagObject) flagObject->QueryInterface(IID_PPV_ARGS(&flags));
  BOOL ok = FALSE;
  if (!Retry([&](DWORD retry) {
        return m_pPort->WriteBlock(1 | retry, OstrelBlockMode(start), start, count, data, flags.Get(), &ok);
      }))
    return LostConnection();
  if (!ok) return kNotDone;
  // Only a single 16-bit word at an even address is passed on to the context. The low byte comes
  // first: the bytes 0x34, 0x12 become 0x1234.
  if (count == 2 && !(start & 1) && IsHaltedNow() && m_pContext)
    m_pContext->WriteRegister(2, start, static_cast<ULONG>(data[0] | data[1] << 8), 0xFFFFFFFF);
  return S_OK;
}

HRESULT CoOstrelV2TargIntf::ReadBlock(ULONG, ULONG start, ULONG count, BYTE* data, IZEBFlagArray* progress) {
  if (!data && count) return E_POINTER;
  // Block reads answer kPartlyDone where single values answer kNotDone, both here and when the
  // transfer fails on a running target.
  if (IsBlockedWhileRunning()) return kPartlyDone;
  // Counterpart of the context update in WriteBlock: an aligned word of a halted target may come
  // from the context and is split again with the low byte first. Other blocks go to the port.
  if (count == 2 && !(start & 1) && IsHaltedNow() && m_pContext) {
    ULONG cached = 0;
    if (m_pContext->ReadRegister(2, start, &cached) == S_OK) {
      data[0] = static_cast<BYTE>(cached);
      data[1] = static_cast<BYTE>(cached >> 8);
      return S_OK;
    }
  }
  if (const HRESULT hr = Prologue(); hr != S_OK) return hr;
  BOOL ok = FALSE;
  if (!Retry([&](DWORD retry) {
        return m_pPort->ReadBlock(1 | retry, OstrelBlockMode(start), start, count, data, progress, &ok);
      }))
    return IsRunningNow() ? kPartlyDone : LostConnection();
  return ok ? S_OK : kPartlyDone;
}

HRESULT CoOstrelV2TargIntf::FillBlock(ULONG mode, ULONG start, ULONG count, ULONG pattern) {
  if (const HRESULT hr = Prologue(); hr != S_OK) return hr;
  // Fill and copy are attempted once, without Retry, and a failure of either is treated as a lost
  // connection.
  if (!m_pPort->FillMemory(mode, 0, start, count, pattern)) return LostConnection();
  return S_OK;
}

HRESULT CoOstrelV2TargIntf::CopyBlock(ULONG, ULONG source, ULONG destination, ULONG count) {
  if (const HRESULT hr = Prologue(); hr != S_OK) return hr;
  if (!m_pPort->CopyMemory(0, source, destination, count)) return LostConnection();
  return S_OK;
}

HRESULT CoOstrelV2TargIntf::CalcCRC(ULONG, ULONG start, ULONG count, ULONG* checksum) {
  if (!checksum) return E_POINTER;
  if (IsBlockedWhileRunning()) return kNotDone;
  if (const HRESULT hr = Prologue(); hr != S_OK) return hr;
  // The cached program window is checked through its uncached alias.
  if (m_icache.IsInitialised() && start >= COstrelIcacheHandler::kWindowStart &&
      start <= COstrelIcacheHandler::kWindowEnd)
    start += CIcacheAccessFilter::kOffset;
  WORD crc = 0;
  if (!Retry([&](DWORD) { return m_pPort->CalcCrc16(0, start, count, &crc); })) return LostConnection();
  *checksum = crc;
  return S_OK;
}

// ---------------------------------------------------------------- registers

// Register space (bit 31): a 4-byte block of the port's second mode; otherwise a memory value.
HRESULT CoOstrelV2TargIntf::ReadRegister(ULONG width, ULONG address, ULONG* value) {
  if (!value) return E_POINTER;
  // Ordinary addresses take the full ReadMem path with context, setup changes and retry. The
  // register space below goes to the port in a single attempt and ignores the width.
  if (!(address & 0x80000000u)) return ReadMem(width & 0xFF, address, value);
  if (!m_pPort) return m_diag.InternalError(kNoPort, nullptr);
  BYTE bytes[4] = {};
  BOOL ok = FALSE;
  // All four bytes must arrive. They are joined with the low byte first, so 78 56 34 12 becomes
  // 0x12345678. The top byte is widened to ULONG before its shift, because as an int it would
  // reach the sign bit.
  if (!m_pPort->ReadBlock(1, 1, address, 4, bytes, nullptr, &ok) || !ok) return E_FAIL;
  *value = static_cast<ULONG>(bytes[0] | bytes[1] << 8 | bytes[2] << 16) | static_cast<ULONG>(bytes[3]) << 24;
  return S_OK;
}

HRESULT CoOstrelV2TargIntf::WriteRegister(ULONG width, ULONG address, ULONG value) {
  // The width is passed on whole, not cut to its low byte as in ReadRegister, because WriteMem
  // also looks at the flag 0x20000000.
  if (!(address & 0x80000000u)) return WriteMem(width, address, value, 0xFFFFFFFF);
  if (!m_pPort) return m_diag.InternalError(kNoPort, nullptr);
  const BYTE bytes[4] = {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8), static_cast<BYTE>(value >> 16),
                         static_cast<BYTE>(value >> 24)};
  BOOL ok = FALSE;
  if (!m_pPort->WriteBlock(1, 1, address, 4, bytes, nullptr, &ok) || !ok) return E_FAIL;
  return S_OK;
}

HRESULT CoOstrelV2TargIntf::ReadRegBank(LONG bank, USHORT* words) {
  // Banks are read and written only while the target does not run. This is tested before the port,
  // so a running target gets the message about running.
  if (IsRunningNow()) return m_diag.ResourceError(IDS_OV2_RUNNING, E_FAIL, nullptr, nullptr, 0);
  if (!m_pPort) return m_diag.InternalError(kNoPort, nullptr);
  if (!m_pPort->ReadRegisterBank(static_cast<DWORD>(bank), words)) return LostConnection();
  return S_OK;
}

HRESULT CoOstrelV2TargIntf::WriteRegBank(LONG bank, const USHORT* words) {
  if (IsRunningNow()) return m_diag.ResourceError(IDS_OV2_RUNNING, E_FAIL, nullptr, nullptr, 0);
  if (!m_pPort) return m_diag.InternalError(kNoPort, nullptr);
  if (!m_pPort->WriteRegisterBank(static_cast<DWORD>(bank), words)) return LostConnection();
  return S_OK;
}

// ---------------------------------------------------------------- monitor extension

// The parameter block is the eight words of the stub; the start address is the function's.
HRESULT CoOstrelV2TargIntf::StartMonExt(ULONG start, ULONG bytes, void* params, ULONG) {
  // Sixteen bytes are exactly the eight words copied below; any other size is refused instead of
  // being filled up or cut.
  if (bytes != 16 || !params) return E_INVALIDARG;
  if (!m_pPort) return m_diag.InternalError(kNoPort, nullptr);
  if (!ApplySetupChanges()) return LostConnection();
  if (IsRunningNow()) return m_diag.ResourceError(IDS_OV2_RUNNING, E_FAIL, nullptr, nullptr, 0);
  WORD values[8];
  // The copy is made bytewise because nothing guarantees that the caller's untyped block is
  // aligned for WORD access.
  std::memcpy(values, params, sizeof values);
  if (!m_pPort->StartMonitorExtension(start, values)) return LostConnection();
  return S_OK;
}

HRESULT CoOstrelV2TargIntf::GetMonExtResult(ULONG bytes, void* buffer, ULONG, ULONG* count) {
  // A larger buffer is accepted, but only its first 16 bytes are written.
  if (bytes < 16 || !buffer) return E_INVALIDARG;
  if (!m_pPort) return m_diag.InternalError(kNoPort, nullptr);
  BOOL done = FALSE;
  WORD values[8] = {};
  if (!m_pPort->GetMonitorExtensionResult(&done, values)) return LostConnection();
  // S_FALSE tells the caller that the function has not finished and that it can ask again. The
  // buffer and the count are untouched in this case.
  if (!done) return S_FALSE;
  std::memcpy(buffer, values, sizeof values);
  if (count) *count = 16;
  return S_OK;
}

// ---------------------------------------------------------------- the memory access objects

HRESULT CoOstrelV2TargIntf::MemAccess_Read(DWORD path, DWORD start, DWORD count, BYTE* buffer) {
  if (!buffer) {
    m_diag.SetLastErrorCode(E_POINTER);
    return E_POINTER;
  }
  // An address in register space forces path 1 whatever path the access object was attached with:
  // 0x80000010 read through a path 0 object still uses path 1.
  if (start & 0x80000000u) path = 1;
  if (!m_pPort) return m_diag.InternalError(kNoPort, nullptr);
  // From here on EndTargetCommand must follow. That is why the block below has no return and
  // catches every exception: both ways lead to the one call at the end.
  if (!m_pBase || FAILED(m_pBase->BeginTargetCommand())) return E_FAIL;
  HRESULT hr = S_OK;
  try {
    const auto began = std::chrono::steady_clock::now();
    if (m_diag.IsTraceLevel())
      m_diag.LevelPrintf(2, "MemAccess_Read(Start: 0x%08X, Bytes: %d (0x%08X))", static_cast<unsigned>(start),
                         static_cast<int>(count), static_cast<unsigned>(count));
    BOOL ok = FALSE;
    if (!m_pPort->ReadBlock(1, path, start, count, buffer, nullptr, &ok)) {
      if (!IsRunningNow()) hr = LostConnection();
    } else if (!ok) {
      hr = kPartlyDone;
    }
    // Bytes that were not accessible are the answer's own (0x40402, 0x40400), not a failure.
    if (FAILED(hr)) {
      // The error code is replaced by a message that names the first and the last address: a start
      // of 0x1000 with a count of 0x10 reports 0x1000 to 0x100F.
      hr = m_diag.FormatResourceError(IDS_OV2_READ_BLOCK, E_FAIL, 0, static_cast<unsigned>(start),
                                      static_cast<unsigned>(start + count - 1));
      m_pBase->CheckConnection(FALSE, TRUE);
    }
    if (m_diag.IsTraceLevel()) {
      LONG state = 0;
      m_pBase->GetRunState(&state);
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
      m_diag.LevelPrintf(2, "MemAccess_Read, Result: 0x%08X, Time: %d, State: 0x%08X", static_cast<unsigned>(hr),
                         static_cast<int>(ms.count()), static_cast<unsigned>(state));
    }
  } catch (...) {
    hr = E_UNEXPECTED;
  }
  m_pBase->EndTargetCommand();
  return hr;
}

HRESULT CoOstrelV2TargIntf::MemAccess_Write(DWORD path, DWORD start, DWORD count, const BYTE* buffer) {
  if (!buffer) {
    m_diag.SetLastErrorCode(E_POINTER);
    return E_POINTER;
  }
  // The path is chosen by the same rule as for reading: bit 31 of the address overrides the path
  // of the access object.
  if (start & 0x80000000u) path = 1;
  if (!m_pPort) return m_diag.InternalError(kNoPort, nullptr);
  // As in MemAccess_Read, a successful begin obliges the method to reach EndTargetCommand, so
  // results are collected in hr and returned only after it.
  if (!m_pBase || FAILED(m_pBase->BeginTargetCommand())) return E_FAIL;
  HRESULT hr = S_OK;
  try {
    const auto began = std::chrono::steady_clock::now();
    if (m_diag.IsTraceLevel())
      m_diag.LevelPrintf(2, "MemAccess_Write(Start: 0x%08X, Bytes: %d (0x%08X))", static_cast<unsigned>(start),
                         static_cast<int>(count), static_cast<unsigned>(count));
    BOOL ok = FALSE;
    // The block is written in one attempt without Retry. A broken transfer ends in the error
    // message below, while a refused one keeps kNotDone as its result.
    if (!m_pPort->WriteBlock(1, path, start, count, buffer, nullptr, &ok))
      hr = LostConnection();
    else if (!ok)
      hr = kNotDone;
    // Bytes that were not accessible are the answer's own (0x40402, 0x40400), not a failure.
    if (FAILED(hr)) {
      hr = m_diag.FormatResourceError(IDS_OV2_WRITE_BLOCK, E_FAIL, 0, static_cast<unsigned>(start),
                                      static_cast<unsigned>(start + count - 1));
      m_pBase->CheckConnection(FALSE, TRUE);
    }
    if (m_diag.IsTraceLevel()) {
      LONG state = 0;
      m_pBase->GetRunState(&state);
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
      m_diag.LevelPrintf(2, "MemAccess_Write, Result: 0x%08X, Time: %d, State: 0x%08X", static_cast<unsigned>(hr),
                         static_cast<int>(ms.count()), static_cast<unsigned>(state));
    }
  } catch (...) {
    // The exception is turned into a result so that the command opened above is still closed.
    hr = E_UNEXPECTED;
  }
  m_pBase->EndTargetCommand();
  return hr;
}

void CoMemAccess::Attach(CoOstrelV2TargIntf* owner, DWORD path) {
  const auto lock = LockObject();
  m_pOwner = owner;
  m_dwPath = path;
}

void CoMemAccess::Detach() {
  // Read and Write hold the same lock for their whole transfer, so the owner cannot be taken away
  // in the middle of one. After this call both answer E_FAIL.
  const auto lock = LockObject();
  m_pOwner = nullptr;
}

HRESULT CoMemAccess::Read(ULONG address, ULONG count, BYTE* buffer) {
  if (!buffer) return E_POINTER;
  const auto lock = LockObject();
  try {
    // Exceptions are turned into E_UNEXPECTED here because they must not cross a COM interface.
    return m_pOwner ? m_pOwner->MemAccess_Read(m_dwPath, address, count, buffer) : E_FAIL;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

HRESULT CoMemAccess::Write(ULONG address, ULONG count, const BYTE* buffer) {
  if (!buffer) return E_POINTER;
  const auto lock = LockObject();
  try {
    return m_pOwner ? m_pOwner->MemAccess_Write(m_dwPath, address, count, buffer) : E_FAIL;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

// ---------------------------------------------------------------- the instruction-cache filter

HRESULT CIcacheAccessFilter::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  // No reference is counted here: the filter is a member of the cache handler and lives exactly as
  // long as that handler.
  if (iid == IID_IUnknown || iid == platform::IidOf<IZEBMemoryAccessFilter>()) {
    *object = static_cast<IZEBMemoryAccessFilter*>(this);
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

HRESULT CIcacheAccessFilter::WriteMem(ULONG mode, ULONG address, ULONG value, ULONG mask) {
  // Without a memory access object a write is dropped and still answers S_OK, while the reads
  // below return zeros with kNotDone. This state exists before Install has finished and after
  // Remove.
  return m_pMemAccess ? m_pMemAccess->WriteMem(mode, address + kOffset, value, mask) : S_OK;
}

HRESULT CIcacheAccessFilter::ReadMem(ULONG mode, ULONG address, ULONG* value) {
  if (m_pMemAccess) return m_pMemAccess->ReadMem(mode, address + kOffset, value);
  if (value) *value = 0;
  return CoOstrelV2TargIntf::kNotDone;
}

HRESULT CIcacheAccessFilter::WriteMemMulti(ULONG mode, ULONG count, const ULONG* addresses, const ULONG* values,
                                           IUnknown* progress) {
  if (!m_pMemAccess) return S_OK;
  if (!addresses) return E_POINTER;
  // The addresses are moved in a copy because the caller's list is constant. A failed allocation
  // becomes E_FAIL instead of an exception leaving the method.
  std::vector<ULONG> moved;
  try {
    moved.assign(addresses, addresses + count);
  } catch (...) {
    return E_FAIL;
  }
  for (ULONG& address : moved) address += kOffset;
  return m_pMemAccess->WriteMemMulti(mode, count, moved.data(), values, progress);
}

HRESULT CIcacheAccessFilter::ReadMemMulti(ULONG mode, ULONG count, const ULONG* addresses, ULONG* values,
                                          IZEBFlagArray* flags) {
  if (!m_pMemAccess) {
    // The values are cleared so that a caller who overlooks the result does not work with old
    // contents.
    if (values) std::memset(values, 0, count * sizeof(ULONG));
    return CoOstrelV2TargIntf::kNotDone;
  }
  if (!addresses) return E_POINTER;
  std::vector<ULONG> moved;
  try {
    moved.assign(addresses, addresses + count);
  } catch (...) {
    return E_FAIL;
  }
  for (ULONG& address : moved) address += kOffset;
  return m_pMemAccess->ReadMemMulti(mode, count, moved.data(), values, flags);
}

// Blocks: flag bits 1 to 7 cleared, bit 0 set.
HRESULT CIcacheAccessFilter::WriteBlock(ULONG mode, ULONG start, ULONG count, const BYTE* data, IUnknown* progress) {
  if (!m_pMemAccess) return S_OK;
  // The low byte of the mode always ends up as 1, while the upper bits pass through: 0x20000004
  // becomes 0x20000001.
  return m_pMemAccess->WriteBlock((mode & ~0xFEu) | 1, start + kOffset, count, data, progress);
}

HRESULT CIcacheAccessFilter::ReadBlock(ULONG mode, ULONG start, ULONG count, BYTE* data, IZEBFlagArray* flags) {
  if (!m_pMemAccess) {
    if (data) std::memset(data, 0, count);
    return CoOstrelV2TargIntf::kNotDone;
  }
  return m_pMemAccess->ReadBlock((mode & ~0xFEu) | 1, start + kOffset, count, data, flags);
}

BOOL COstrelIcacheHandler::Init(ITargIntfBase* base, ITargIntfMemAccess* memory) {
  // Initialising again first removes a filter installed through the earlier interfaces, because
  // its cookie belongs to them.
  Release();
  if (!base || !memory) return FALSE;
  if (FAILED(base->QueryInterface(IID_PPV_ARGS(&m_pFilters))) || !m_pFilters) return FALSE;
  m_pMemAccess = memory;
  return TRUE;
}

void COstrelIcacheHandler::Install() {
  // A cookie other than 0 marks an installed filter, so each connect may call this without
  // installing a second one.
  if (!IsInitialised() || m_cookie) return;
  const tagZEBMemRange range{kWindowStart, kWindowSize};
  ULONG cookie = 0;
  if (m_pFilters->InstallFilter(99, 1, &range, 3, 0, &m_filter, &cookie) != S_OK || !cookie) return;
  m_cookie = cookie;
  // The filter gets its target only once the installation has succeeded; a failed one leaves both
  // the cookie and the filter empty.
  m_filter.SetMemAccess(m_pMemAccess.Get());
}

void COstrelIcacheHandler::Remove() {
  if (!m_cookie) return;
  // Forwarding is cut before the filter is taken out, so an access arriving in between no longer
  // reaches the memory object. Clearing the cookie at the end lets Install work again.
  m_filter.SetMemAccess(nullptr);
  if (m_pFilters) m_pFilters->RemoveFilter(m_cookie);
  m_cookie = 0;
}

void COstrelIcacheHandler::Release() {
  // The filter has to be removed while m_pFilters is still set; with the pointer gone, Remove
  // could no longer take it out.
  Remove();
  m_pFilters = nullptr;
  m_pMemAccess = nullptr;
}
