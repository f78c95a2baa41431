// The second-generation core target interface: memory and registers. Every access goes through
// the retrying port primitives (a failed attempt counts in "AccessErrorCounter"), after the setup
// changes reached the target; the cold start mode writes in aligned lines, the emulation memory
// is remapped or its write errors ignored by the user's choice, and a download into a mirrored
// range is copied into the other cores' RAMs.
#include <algorithm>
#include <cstring>
#include <vector>

#include "interfaces/ZEBDataUtils.h"
#include "platform/core/Time.h"
#include "targintf/zircel2/ZrCoreTargIntf.h"

namespace {

// Whether a port answer asks for another attempt (1 refused, 2 access error).
bool ZrCoreRetryAnswer(int answer) { return answer == CZircelPort::kMemFailed || answer == CZircelPort::kMemPartly; }

// Lies above the low byte, which carries the path, so the code that swaps the path in a mode keeps
// this bit.
constexpr DWORD kZrRetryBit = 0x8000;
// The chunk must stay a multiple of the line: WriteBlockAligned fills its buffer up to the next
// line end and relies on that end lying within the chunk.
constexpr DWORD kZrLine = 32, kZrChunk = 1024;

}  // namespace

// ---------------------------------------------------------------- the retry loop

DWORD CoZrCoreTargIntf::GetAccessAttempts() const {
  // The setting counts repetitions, so the first try is added: 0 gives one attempt, 3 gives four.
  // Without a setup there is a single attempt.
  const CSetup* setup = Setup();
  return (setup ? setup->m_maxAccRetry.GetItemValue() : 0) + 1;
}

// Counts refused attempts, not failed accesses: an access that succeeds at the third try adds 2.
void CoZrCoreTargIntf::CountAccessError() {
  if (CInfo* info = Info()) info->m_accessErrorCounter.SetItemValue(info->m_accessErrorCounter.GetItemValue() + 1);
}

// The first generation's retry marker outlives the call: an access that used up its attempts
// leaves it set, and the next access starts with the retry bit.
int CoZrCoreTargIntf::EndRetries(int answer) {
  // Reached when the port's answer asks for no further attempt, be it success or kMemInDoubt; both
  // end the marker's life.
  m_bRetryMarker = FALSE;
  return answer;
}

// The first generation's guard of the core register range against the ZR028 erratum: while the
// core runs, no single or block access nor checksum goes there.
BOOL CoZrCoreTargIntf::IsZr028Guarded(DWORD address) {
  // The setup and the run-time information must both allow the guard. The run state is asked last,
  // so the base is troubled only for addresses inside the range.
  const CSetup* setup = Setup();
  const CInfo* info = Info();
  return IsFirstGeneration() && setup && info && setup->m_handlePravZr028Bug.GetItemValue() &&
         info->m_allowHandlePravZr028Bug.GetItemValue() && address >= 0xF7E10000 && address <= 0xF7E1FFFF &&
         m_pBase && m_pBase->IsRunning() == S_OK;
}

// Blocks the calling thread for the configured delay; a delay of 0 skips Sleep altogether.
void CoZrCoreTargIntf::WaitBeforeRetry() const {
  if (const CSetup* setup = Setup())
    if (const DWORD delay = setup->m_accRetryDelay.GetItemValue()) Sleep(delay);
}

// The pattern shared by the port primitives: try, and on a refusal count it, wait and try again
// with the retry bit set. With 2 retries configured there are three attempts, the sixth argument
// of Write being true, true, false. If all are refused, the counter has grown by 3 and the last
// answer is returned.
int CoZrCoreTargIntf::PortWrite(DWORD mode, DWORD width, DWORD address, DWORD value, DWORD mask) {
  if (IsZr028Guarded(address)) return CZircelPort::kMemFailed;
  const DWORD attempts = GetAccessAttempts();
  int answer = CZircelPort::kMemInDoubt;
  // A marker left by an earlier access that used up its attempts makes even the first attempt a
  // marked one.
  if (m_bRetryMarker) mode |= kZrRetryBit;
  for (DWORD i = 0; i < attempts; ++i) {
    // Only the last attempt reports its failure.
    answer = m_pPort->Write(mode, width, address, value, mask, i + 1 < attempts);
    if (!ZrCoreRetryAnswer(answer)) return EndRetries(answer);
    CountAccessError();
    WaitBeforeRetry();
    mode |= kZrRetryBit;
    // Set for the first generation only; for the second this assignment keeps it FALSE, so its
    // next access starts without the bit.
    m_bRetryMarker = IsFirstGeneration();
  }
  return answer;
}

// The same loop as PortWrite. The caller should use the value only when the answer is kMemOk.
int CoZrCoreTargIntf::PortRead(DWORD mode, DWORD width, DWORD address, DWORD* value) {
  if (IsZr028Guarded(address)) return CZircelPort::kMemFailed;
  const DWORD attempts = GetAccessAttempts();
  int answer = CZircelPort::kMemInDoubt;
  if (m_bRetryMarker) mode |= kZrRetryBit;
  for (DWORD i = 0; i < attempts; ++i) {
    answer = m_pPort->Read(mode, width, address, value);
    if (!ZrCoreRetryAnswer(answer)) return EndRetries(answer);
    CountAccessError();
    WaitBeforeRetry();
    mode |= kZrRetryBit;
    m_bRetryMarker = IsFirstGeneration();
  }
  return answer;
}

// A retry passes the whole list again, so entries that already went through may be written twice.
// A null mask array is what WriteMemMulti passes.
int CoZrCoreTargIntf::PortWriteList(DWORD mode, DWORD width, DWORD count, const DWORD* addresses, const DWORD* values,
                                    const DWORD* masks, DWORD last) {
  const DWORD attempts = GetAccessAttempts();
  int answer = CZircelPort::kMemInDoubt;
  if (m_bRetryMarker) mode |= kZrRetryBit;
  for (DWORD i = 0; i < attempts; ++i) {
    answer = m_pPort->WriteList(mode, width, count, addresses, values, masks, last);
    if (!ZrCoreRetryAnswer(answer)) return EndRetries(answer);
    CountAccessError();
    WaitBeforeRetry();
    mode |= kZrRetryBit;
    m_bRetryMarker = IsFirstGeneration();
  }
  return answer;
}

// As with the write list, a retry asks for all addresses again and not just for the one that was
// refused.
int CoZrCoreTargIntf::PortReadList(DWORD mode, DWORD width, DWORD count, const DWORD* addresses, DWORD* values,
                                   IZEBFlagArray* last) {
  const DWORD attempts = GetAccessAttempts();
  int answer = CZircelPort::kMemInDoubt;
  if (m_bRetryMarker) mode |= kZrRetryBit;
  for (DWORD i = 0; i < attempts; ++i) {
    answer = m_pPort->ReadList(mode, width, count, addresses, values, last);
    if (!ZrCoreRetryAnswer(answer)) return EndRetries(answer);
    CountAccessError();
    WaitBeforeRetry();
    mode |= kZrRetryBit;
    m_bRetryMarker = IsFirstGeneration();
  }
  return answer;
}

// The guard looks at the address as the caller gave it, before the cold start translation replaces
// it.
int CoZrCoreTargIntf::PortChecksum(DWORD mode, DWORD address, DWORD count, DWORD* checksum) {
  if (IsZr028Guarded(address)) return CZircelPort::kMemFailed;
  const CInfo* info = Info();
  if (info && info->m_coldStartMode.GetItemValue()) {
    // Only the low byte of the mode is the path; the translation may change it, and the upper bits
    // are put back around the result.
    DWORD path = mode & 0xFF;
    TranslateColdStartAddress(path, address);
    mode = (mode & ~0xFFu) | path;
  }
  const DWORD attempts = GetAccessAttempts();
  int answer = CZircelPort::kMemInDoubt;
  if (m_bRetryMarker) mode |= kZrRetryBit;
  for (DWORD i = 0; i < attempts; ++i) {
    answer = m_pPort->Checksum(mode, address, count, checksum);
    if (!ZrCoreRetryAnswer(answer)) return EndRetries(answer);
    CountAccessError();
    WaitBeforeRetry();
    mode |= kZrRetryBit;
    m_bRetryMarker = IsFirstGeneration();
  }
  return answer;
}

int CoZrCoreTargIntf::PortWriteBlock(DWORD mode, DWORD address, DWORD count, const BYTE* data, IUnknown* progress,
                                     BOOL ignore) {
  // The guard's answer depends on the caller: kMemPartly with a progress object, kMemFailed
  // without. ReadBlock and MemAccess_Read turn these two into different results, so the
  // distinction must stay.
  if (IsZr028Guarded(address)) return progress ? CZircelPort::kMemPartly : CZircelPort::kMemFailed;
  const CInfo* info = Info();
  if (info && info->m_coldStartMode.GetItemValue()) {
    DWORD path = mode & 0xFF;
    TranslateColdStartAddress(path, address);
    // The cold start mode leaves here, so the retry loop, the progress object and the ignore flag
    // play no part in it.
    return WriteBlockAligned((mode & ~0xFFu) | path, address, count, data);
  }
  platform::ComPtr<IZEBFlagArray> reporter;
  // If the object lacks the interface, the reporter stays null and the block is written without
  // progress.
  if (progress) progress->QueryInterface(IID_PPV_ARGS(&reporter));
  const DWORD attempts = GetAccessAttempts();
  int answer = CZircelPort::kMemInDoubt;
  if (m_bRetryMarker) mode |= kZrRetryBit;
  for (DWORD i = 0; i < attempts; ++i) {
    answer = m_pPort->WriteBlock(mode, address, count, data, reporter.Get());
    // Ends after the first attempt with kMemOk whatever the port answered, even kMemInDoubt;
    // ignored errors are neither repeated nor counted.
    if (ignore) {
      // The user chose to ignore the emulation memory's write errors.
      if (answer != CZircelPort::kMemOk && m_diag.IsLogLevel(10))
        m_diag.LevelPrintf(1, "Write to emulation memory at 0x%08X failed, error ignored", static_cast<unsigned>(address));
      return CZircelPort::kMemOk;
    }
    if (!ZrCoreRetryAnswer(answer)) return EndRetries(answer);
    CountAccessError();
    // Unlike the single-value primitives, no delay follows the last attempt, as nothing is tried
    // after it.
    if (i + 1 < attempts) WaitBeforeRetry();
    mode |= kZrRetryBit;
    m_bRetryMarker = IsFirstGeneration();
  }
  return answer;
}

// Unlike PortWriteBlock, a read in the cold start mode only has its path and address translated
// and then takes the normal retry loop, since reading needs no whole lines.
int CoZrCoreTargIntf::PortReadBlock(DWORD mode, DWORD address, DWORD count, BYTE* data, IZEBFlagArray* progress,
                                    BOOL ignore) {
  if (IsZr028Guarded(address)) return progress ? CZircelPort::kMemPartly : CZircelPort::kMemFailed;
  const CInfo* info = Info();
  if (info && info->m_coldStartMode.GetItemValue()) {
    DWORD path = mode & 0xFF;
    TranslateColdStartAddress(path, address);
    mode = (mode & ~0xFFu) | path;
  }
  const DWORD attempts = GetAccessAttempts();
  int answer = CZircelPort::kMemInDoubt;
  if (m_bRetryMarker) mode |= kZrRetryBit;
  for (DWORD i = 0; i < attempts; ++i) {
    // A repeated attempt reports its bytes again: the progress goes back by the block's size.
    if (i > 0 && progress) {
      // With the cursor at 300 and a block of 256 bytes it goes back to 44. A cursor at or below
      // the block's size goes to 0, because the unsigned subtraction would wrap. The preset 0
      // covers a GetCursor that writes nothing.
      ULONG cursor = 0;
      progress->GetCursor(&cursor);
      progress->SetCursor(cursor > count ? cursor - count : 0);
    }
    answer = m_pPort->ReadBlock(mode, address, count, data, progress);
    if (ignore) return CZircelPort::kMemOk;
    if (!ZrCoreRetryAnswer(answer)) return EndRetries(answer);
    CountAccessError();
    if (i + 1 < attempts) WaitBeforeRetry();
    mode |= kZrRetryBit;
    m_bRetryMarker = IsFirstGeneration();
  }
  return answer;
}

// Only kMemFailed is tried again here; kMemPartly ends the loop at once, unlike in the memory
// primitives. The retry bit and the marker are not involved, as the port call takes no mode. The
// optional answer receives the last result on failure too, so the caller can tell the causes
// apart.
BOOL CoZrCoreTargIntf::PortSetSwBreakpoint(DWORD address, DWORD* saved, int* answer) {
  const DWORD attempts = GetAccessAttempts();
  int result = CZircelPort::kMemInDoubt;
  for (DWORD i = 0; i < attempts; ++i) {
    result = m_pPort->SetSwBreakpoint(address, saved);
    if (result != CZircelPort::kMemFailed) break;
    CountAccessError();
    WaitBeforeRetry();
  }
  if (answer) *answer = result;
  return result == CZircelPort::kMemOk;
}

// The port answers only yes or no here, so every failure is repeated, a lost connection included.
// The saved value must be the one PortSetSwBreakpoint delivered for this address.
BOOL CoZrCoreTargIntf::PortClearSwBreakpoint(DWORD address, DWORD saved) {
  for (DWORD i = 0, attempts = GetAccessAttempts(); i < attempts; ++i) {
    if (m_pPort->ClearSwBreakpoint(address, saved)) return TRUE;
    CountAccessError();
    WaitBeforeRetry();
  }
  return FALSE;
}

// Each attempt passes the whole trigger image again. FALSE means that all attempts failed and each
// was counted.
BOOL CoZrCoreTargIntf::PortSetTriggers(const DWORD* image) {
  for (DWORD i = 0, attempts = GetAccessAttempts(); i < attempts; ++i) {
    if (m_pPort->SetTriggers(image)) return TRUE;
    CountAccessError();
    WaitBeforeRetry();
  }
  return FALSE;
}

// Same loop as PortSetTriggers; the first success ends it.
BOOL CoZrCoreTargIntf::PortClearTriggers() {
  for (DWORD i = 0, attempts = GetAccessAttempts(); i < attempts; ++i) {
    if (m_pPort->ClearTriggers()) return TRUE;
    CountAccessError();
    WaitBeforeRetry();
  }
  return FALSE;
}

// ---------------------------------------------------------------- cold start, emulation memory, mirror

void CoZrCoreTargIntf::TranslateColdStartAddress(DWORD& path, DWORD& address) {
  // The additions wrap around 32 bits on purpose: 0x9F000010 + 0x61000000 and 0xAF000010 +
  // 0x51000000 both give 0x00000010. Both 1 MB windows thus land at 0 to 0x000FFFFF on path 1;
  // other addresses and paths pass unchanged.
  if (path == 1 && address >= 0x9F000000 && address <= 0x9F0FFFFF) {
    address += 0x61000000;
  } else if (path == 2 && address >= 0xAF000000 && address <= 0xAF0FFFFF) {
    path = 1;
    address += 0x51000000;
  }
}

// Whole 32-byte lines of at most 1024 bytes per port call: the head and the tail of a line the
// data does not cover are read first. No retry.
int CoZrCoreTargIntf::WriteBlockAligned(DWORD mode, DWORD address, DWORD count, const BYTE* data) {
  // An empty block is answered with kMemInDoubt, which callers such as WriteBlock treat as a lost
  // connection, so a count of 0 should not get this far in the cold start mode.
  if (count == 0) return CZircelPort::kMemInDoubt;
  BYTE buffer[kZrChunk];
  while (count > 0) {
    // Example: 40 bytes to 0x1005. The offset is 5 and the line starts at 0x1000, so 5 bytes are
    // read as the head. The data ends at 45 in the buffer, 13 bytes into its line, so 19 bytes are
    // read from 0x102D. Then 64 bytes are written to 0x1000.
    const DWORD offset = address % kZrLine;
    const DWORD lineStart = address - offset;
    if (offset && m_pPort->ReadBlock(mode, lineStart, offset, buffer, nullptr) != CZircelPort::kMemOk)
      return CZircelPort::kMemInDoubt;
    // The offset shortens the first chunk so that it ends on a line: from 0x1005 at most 1019
    // bytes go out and the next round starts at 0x1400 with offset 0. Later rounds therefore need
    // no head.
    const DWORD n = std::min(count, kZrChunk - offset);
    std::memcpy(buffer + offset, data, n);
    DWORD end = offset + n;
    if (const DWORD tail = end % kZrLine) {
      if (m_pPort->ReadBlock(mode, lineStart + end, kZrLine - tail, buffer + end, nullptr) != CZircelPort::kMemOk)
        return CZircelPort::kMemInDoubt;
      end += kZrLine - tail;
    }
    // A failure here or in one of the reads ends the call at once; the chunks of earlier rounds
    // are already in the target.
    if (m_pPort->WriteBlock(mode, lineStart, end, buffer, nullptr) != CZircelPort::kMemOk)
      return CZircelPort::kMemInDoubt;
    address += n;
    data += n;
    count -= n;
  }
  return CZircelPort::kMemOk;
}

// May replace the path and the address in place, and returns whether write errors are to be
// ignored. Only path 1 is concerned.
BOOL CoZrCoreTargIntf::PrepareEmemWrite(DWORD& path, DWORD& address) {
  const CSetup* setup = Setup();
  if (path != 1 || !setup) return FALSE;
  // Example: 0xAF001234 on path 1 becomes 0xBF001234 on path 0, and 0xF00E6010 becomes 0xF90E6010.
  if (setup->m_remapEmemAccess.GetItemValue()) {
    if ((address & 0xFF000000) == 0xAF000000) {
      address = 0xBF000000 + (address & 0xFFFFFF), path = 0;
    } else if (address >= 0xF00E6000 && address <= 0xF00E6FFF) {
      address = 0xF90E6000 + (address & 0xFFF), path = 0;
    } else if (address >= 0xF00E8000 && address <= 0xF00E8FFF) {
      address = 0xF90E8000 + (address & 0xFFF), path = 0;
    }
  }
  // Tests the address after the remapping. A remapped address lies outside these ranges, so its
  // errors are reported even with the ignore switch on; ignoring takes effect only where nothing
  // was remapped.
  if (!setup->m_ignoreEmemAccessErrors.GetItemValue()) return FALSE;
  return (address & 0xFF000000) == 0xAF000000 || (address >= 0xF00E6000 && address <= 0xF00E6FFF) ||
         (address >= 0xF00E8000 && address <= 0xF00E8FFF);
}

// The same bytes into each destination of every record whose range holds the start, clipped to
// the range (the rest of a download past it would land in another RAM). Results are ignored.
void CoZrCoreTargIntf::MirrorDownload(DWORD mode, DWORD address, DWORD count, const BYTE* data) {
  // WriteBlock calls this after its own write succeeded. It acts only on the master core, with the
  // setup switch on and between OnPatternStart and OnPatternStop; ordinary writes are not
  // mirrored.
  const CInfo* info = Info();
  const CSetup* setup = Setup();
  if (!info || !setup || !info->m_isMaster.GetItemValue() || !setup->m_downloadToAllRams.GetItemValue() ||
      !m_bDownloading)
    return;
  for (int r = 0; r < m_nDtarCount; ++r) {
    // Layout of a record: start, size, number of destinations, then up to four destination
    // addresses.
    const DWORD* record = m_dtar[r];
    const DWORD start = record[0], size = record[1];
    // Comparing the difference with the size avoids forming start + size, which could wrap at the
    // top of the address space. The first test must come first, or the subtraction would wrap.
    if (address < start || address - start >= size) continue;
    const DWORD offset = address - start;
    // Example: a record of 0x100 bytes from 0x1000 and a download of 0x40 bytes to 0x10F0. The
    // offset is 0xF0, only 0x10 bytes remain in the range, and these go to each destination plus
    // 0xF0.
    const DWORD n = std::min(count, size - offset);
    // The limit of 4 keeps the index inside the record whatever its count says. No progress object
    // is passed, so the mirrored bytes do not count a second time.
    for (DWORD d = 0; d < record[2] && d < 4; ++d) PortWriteBlock(mode, record[3 + d] + offset, n, data, nullptr, FALSE);
  }
}

// Opens the period in which MirrorDownload copies block writes; OnPatternStop must follow, or
// later writes of the master would be mirrored as well.
HRESULT CoZrCoreTargIntf::OnPatternStart() {
  m_bDownloading = TRUE;
  return S_OK;
}

HRESULT CoZrCoreTargIntf::OnPatternStop() {
  m_bDownloading = FALSE;
  return S_OK;
}

// ---------------------------------------------------------------- ITargIntfMemAccessExt

void ZrAdvanceProgress(IUnknown* progress, ULONG size) {
  // Moves the progress on for bytes that were skipped, so that the display still reaches the end.
  // A null object, or one without the flag interface, is accepted.
  platform::ComPtr<IZEBFlagArray> flags;
  if (progress && SUCCEEDED(progress->QueryInterface(IID_PPV_ARGS(&flags))) && flags) flags->SetNextFlags(size);
}

// Only a trace line at high log levels; it stores no error, so the caller still has to return one.
void CoZrCoreTargIntf::ReportAccessFailure(DWORD address) {
  if (m_diag.GetLevel() > 74) m_diag.LevelPrintf(1, "Memory access failed at 0x%08X", static_cast<unsigned>(address));
}

// Checks the whole list before anything reaches the port, so one unaligned address rejects the
// call without a partial transfer. Only the low byte of the width counts. It uses m_pBase
// unchecked, so the base must be there.
HRESULT CoZrCoreTargIntf::CheckAligned(ULONG width, ULONG count, const ULONG* addresses) {
  for (ULONG i = 0; i < count; ++i)
    if (m_pBase->IsMemAccessAligned(addresses[i], width & 0xFF) != S_OK)
      return m_diag.ResourceError(IDS_ZRC_UNALIGNED, E_FAIL, nullptr, nullptr, 0);
  return S_OK;
}

// A port answer of -1: the connection check, and the stored error, which is a failure even when
// none was stored.
HRESULT CoZrCoreTargIntf::LostConnection() {
  m_pBase->RequestConnectionCheck();
  const HRESULT hr = m_diag.GetLastErrorCode();
  return FAILED(hr) ? hr : E_FAIL;
}

// The common steps before a port call: the port itself, TTF and the setup apply.
HRESULT CoZrCoreTargIntf::Prologue() {
  // The order matters to the callers: kNotDone means a deliberate block and triggers no connection
  // check, while a failed setup apply or a missing port does. After S_OK the port pointer is known
  // to be set, which the primitives rely on.
  if (IsAccessBlockedByTtf()) return kNotDone;
  if (!ApplySetupChanges() || !m_pPort) {
    m_pBase->RequestConnectionCheck();
    return E_FAIL;
  }
  return S_OK;
}

// Passes a transferred value on to the register context, if there is one, so that it does not keep
// an outdated value after a direct access.
void CoZrCoreTargIntf::TellContext(ULONG width, ULONG address, ULONG value, ULONG mask) {
  if (m_pContext) m_pContext->WriteRegister(width & 0xFF, address, value, mask);
}

HRESULT CoZrCoreTargIntf::WriteMem(ULONG path, ULONG mode, ULONG address, ULONG value, ULONG mask) {
  if (const HRESULT hr = CheckAligned(mode, 1, &address); FAILED(hr)) return hr;
  CInfo& info = *Info();
  // While the core is inactive after reset, a new PC goes to the context only and not to the
  // target. This comes before Prologue, so it works without a port and applies no setup changes.
  if (info.m_inactiveAfterReset.GetItemValue() && address == info.m_coreRegsBaseAddr.GetItemValue() + CZircelPort::kPC) {
    TellContext(mode, address, value, mask ? mask : 0xFFFFFFFF);
    return S_OK;
  }
  if (const HRESULT hr = Prologue(); hr != S_OK) return hr;
  // The port gets the mask as it came, whereas the context below gets a mask of 0 as all bits.
  const int answer = PortWrite(PortMode(path), CZircelPort::WriteWidthOf(mode), address, value, mask);
  // The sorting used by most methods here: kMemInDoubt puts the connection in question, while a
  // refusal or an access error is only kNotDone.
  if (answer == CZircelPort::kMemInDoubt) return LostConnection();
  if (answer != CZircelPort::kMemOk) return kNotDone;
  TellContext(mode, address, value, mask ? mask : 0xFFFFFFFF);
  return S_OK;
}

// Reads into a local word, so the caller's value stays untouched unless the read succeeded.
HRESULT CoZrCoreTargIntf::ReadMem(ULONG path, ULONG mode, ULONG address, ULONG* value) {
  if (!value) return E_POINTER;
  if (const HRESULT hr = CheckAligned(mode, 1, &address); FAILED(hr)) return hr;
  if (const HRESULT hr = Prologue(); hr != S_OK) return hr;
  DWORD word = 0;
  const int answer = PortRead(PortMode(path), mode & 0xFF, address, &word);
  if (answer == CZircelPort::kMemInDoubt) return LostConnection();
  if (answer != CZircelPort::kMemOk) return kNotDone;
  *value = word;
  TellContext(mode, address, word, 0xFFFFFFFF);
  return S_OK;
}

HRESULT CoZrCoreTargIntf::WriteMemMulti(ULONG path, ULONG mode, ULONG count, const ULONG* addresses,
                                        const ULONG* values, IUnknown* last) {
  if (!addresses || !values) return E_POINTER;
  if (const HRESULT hr = CheckAligned(mode, count, addresses); FAILED(hr)) return hr;
  if (const HRESULT hr = Prologue(); hr != S_OK) return hr;
  (void)last;
  // The last parameter is not used; the port gets no masks, so whole values are written.
  const int answer =
      PortWriteList(PortMode(path), CZircelPort::WriteWidthOf(mode), count, addresses, values, nullptr, 0);
  if (answer == CZircelPort::kMemInDoubt) return LostConnection();
  if (answer != CZircelPort::kMemOk) return kNotDone;
  // The context hears of the values only after the entire list went through; a failed list leaves
  // it as it was.
  for (ULONG i = 0; i < count; ++i) TellContext(mode, addresses[i], values[i], 0xFFFFFFFF);
  return S_OK;
}

HRESULT CoZrCoreTargIntf::ReadMemMulti(ULONG path, ULONG mode, ULONG count, const ULONG* addresses, ULONG* values,
                                       IZEBFlagArray* last) {
  if (!addresses || !values) return E_POINTER;
  if (const HRESULT hr = CheckAligned(mode, count, addresses); FAILED(hr)) return hr;
  if (const HRESULT hr = Prologue(); hr != S_OK) return hr;
  const int answer = PortReadList(PortMode(path), mode & 0xFF, count, addresses, values, last);
  if (answer == CZircelPort::kMemInDoubt) return LostConnection();
  if (answer != CZircelPort::kMemOk) {
    if (count) ReportAccessFailure(addresses[0]);
    // Unlike ReadMem, the two failures are kept apart: a refusal is kNotDone, an access error
    // kAccessError.
    return answer == CZircelPort::kMemFailed ? kNotDone : kAccessError;
  }
  for (ULONG i = 0; i < count; ++i) TellContext(mode, addresses[i], values[i], 0xFFFFFFFF);
  return S_OK;
}

HRESULT CoZrCoreTargIntf::WriteBlock(ULONG path, ULONG, ULONG start, ULONG count, const BYTE* data,
                                     IUnknown* progress) {
  // A start of all ones means no address; it is accepted without doing anything, even when the
  // data pointer is null.
  if (start == 0xFFFFFFFF) return S_OK;
  if (!data) return E_POINTER;
  // Prologue makes the same test, but only here can the progress be moved on by the skipped bytes.
  if (IsAccessBlockedByTtf()) {
    ZrAdvanceProgress(progress, count);
    return kNotDone;
  }
  if (const HRESULT hr = Prologue(); hr != S_OK) return hr;
  const DWORD mode = PortMode(path);
  const int answer = PortWriteBlock(mode, start, count, data, progress, FALSE);
  if (answer == CZircelPort::kMemInDoubt) return LostConnection();
  if (answer != CZircelPort::kMemOk) return kNotDone;
  // An aligned block of four bytes may be a single register, so the context is told as after
  // WriteMem. The copy avoids reading a word through a byte pointer that may be unaligned.
  if (count == 4 && (start & 3) == 0) {
    DWORD word = 0;
    std::memcpy(&word, data, 4);
    TellContext(3, start, word, 0xFFFFFFFF);
  }
  // Comes last, so nothing is mirrored unless the original write succeeded; the results of the
  // copies do not alter the answer.
  MirrorDownload(mode, start, count, data);
  return S_OK;
}

HRESULT CoZrCoreTargIntf::ReadBlock(ULONG path, ULONG, ULONG start, ULONG count, BYTE* data, IZEBFlagArray* progress) {
  if (!data) return E_POINTER;
  if (IsAccessBlockedByTtf()) {
    ZrAdvanceProgress(progress, count);
    return kNotDone;
  }
  if (const HRESULT hr = Prologue(); hr != S_OK) return hr;
  const int answer = PortReadBlock(PortMode(path), start, count, data, progress, FALSE);
  if (answer == CZircelPort::kMemPartly) {
    ReportAccessFailure(start);
    return kAccessError;
  }
  // A refusal by a running core is an access error, and the bytes count as passed in the progress.
  // From a core that is not running the same answer falls through to the connection check below
  // and gives E_FAIL.
  if (answer == CZircelPort::kMemFailed && m_pBase->IsRunning() == S_OK) {
    ZrAdvanceProgress(progress, count);
    ReportAccessFailure(start);
    return kAccessError;
  }
  if (answer != CZircelPort::kMemOk) {
    m_pBase->RequestConnectionCheck();
    return E_FAIL;
  }
  if (count == 4 && (start & 3) == 0) {
    DWORD word = 0;
    std::memcpy(&word, data, 4);
    TellContext(3, start, word, 0xFFFFFFFF);
  }
  return S_OK;
}

HRESULT CoZrCoreTargIntf::CalcCRC(ULONG, ULONG, ULONG start, ULONG count, ULONG* checksum) {
  if (!checksum) return E_POINTER;
  if (const HRESULT hr = Prologue(); hr != S_OK) return hr;
  DWORD sum = 0;
  // Path 1 is fixed here; the path and mode arguments have no influence.
  const int answer = PortChecksum(1, start, count, &sum);
  if (answer == CZircelPort::kMemInDoubt) return LostConnection();
  // A checksum the port could not form is no checksum: the caller must not compare it.
  if (answer != CZircelPort::kMemOk) {
    m_pBase->RequestConnectionCheck();
    return kNotDone;
  }
  *checksum = sum;
  return S_OK;
}

// ---------------------------------------------------------------- the memory access objects' path

HRESULT CoZrCoreTargIntf::MemAccess_Read(DWORD path, DWORD start, DWORD count, BYTE* buffer) {
  // Unlike ReadBlock, this path does not go through Prologue: it neither asks TTF nor applies
  // setup changes, and brackets itself with BeginTargetCommand and EndTargetCommand. No return may
  // be added between the two, or the command would stay open.
  if (!buffer) {
    m_diag.SetLastErrorCode(E_POINTER);
    return E_POINTER;
  }
  if (!m_pBase || m_pBase->BeginTargetCommand() != S_OK) return E_FAIL;
  const BOOL trace = m_diag.IsLogLevel(100);
  if (trace && IsFirstGeneration())
    m_diag.LevelPrintf(2, "MemAccess_Read(Start: 0x%08X, Bytes: %d (0x%08X))", static_cast<unsigned>(start),
                       static_cast<int>(count), static_cast<unsigned>(count));
  else if (trace)
    m_diag.LevelPrintf(2, "MemAccess_Read(Map: %d, Start: 0x%08X, Bytes: %d (0x%08X))", static_cast<int>(path),
                       static_cast<unsigned>(start), static_cast<int>(count), static_cast<unsigned>(count));
  // The elapsed time is an unsigned difference, so it stays right when the tick counter wraps once
  // in between.
  const DWORD began = GetTickCount();
  HRESULT hr = S_OK;
  const int answer = m_pPort ? PortReadBlock(PortMode(path), start, count, buffer, nullptr, FALSE)
                             : CZircelPort::kMemInDoubt;
  // Asked after the read, because it decides what kMemFailed means: an access error while the core
  // runs, otherwise a matter for the connection check.
  const BOOL running = m_pBase->IsRunning() == S_OK;
  if (answer == CZircelPort::kMemInDoubt || (answer == CZircelPort::kMemFailed && !running)) {
    m_pBase->RequestConnectionCheck();
    hr = E_FAIL;
  } else if (answer == CZircelPort::kMemFailed || answer == CZircelPort::kMemPartly) {
    ReportAccessFailure(start);
    hr = kAccessError;
  }
  // Negative is kMemInDoubt, also used when there is no port. The message names the first and the
  // last address: 0x20 bytes from 0x1000 read as 0x1000 to 0x101F.
  if (answer < 0) {
    m_diag.FormatResourceError(IDS_ZRC_READ_BLOCK, E_FAIL, 0, static_cast<unsigned>(start),
                               static_cast<unsigned>(start + count - 1));
    m_pBase->CheckConnection(FALSE, TRUE);
  }
  if (m_diag.GetLevel() > 99) {
    LONG state = 0;
    m_pBase->GetRunState(&state);
    m_diag.LevelPrintf(2, "MemAccess_Read, Result: 0x%08X, Time: %d, State: 0x%08X", static_cast<unsigned>(hr),
                       static_cast<int>(GetTickCount() - began), static_cast<unsigned>(state));
  }
  m_pBase->EndTargetCommand();
  return hr;
}

// Built like MemAccess_Read, with the same command bracket and without Prologue. It does not
// inform the context and does not mirror.
HRESULT CoZrCoreTargIntf::MemAccess_Write(DWORD path, DWORD start, DWORD count, const BYTE* buffer) {
  if (!buffer) {
    m_diag.SetLastErrorCode(E_POINTER);
    return E_POINTER;
  }
  if (!m_pBase || m_pBase->BeginTargetCommand() != S_OK) return E_FAIL;
  DWORD address = start;
  BOOL ignore = FALSE;
  DWORD mode = PortMode(path);
  // Remapping and ignoring errors apply only while the core is halted; otherwise the write goes to
  // the given address and its errors count. The path is copied first, so the trace still shows the
  // caller's path.
  if (m_pBase->IsHalted() == S_OK) {
    DWORD emPath = path;
    ignore = PrepareEmemWrite(emPath, address);
    mode = PortMode(emPath);
  }
  if (m_diag.IsLogLevel(100) && IsFirstGeneration())
    m_diag.LevelPrintf(2, "MemAccess_Write(Start: 0x%08X, Bytes: %d (0x%08X))", static_cast<unsigned>(start),
                       static_cast<int>(count), static_cast<unsigned>(count));
  else if (m_diag.IsLogLevel(100))
    m_diag.LevelPrintf(2, "MemAccess_Write(Map: %d, Start: 0x%08X, Bytes: %d (0x%08X))", static_cast<int>(path),
                       static_cast<unsigned>(start), static_cast<int>(count), static_cast<unsigned>(count));
  const DWORD began = GetTickCount();
  HRESULT hr = S_OK;
  // Writes to the possibly remapped address, while the trace and the error message keep naming the
  // start the caller asked for.
  const int answer = m_pPort ? PortWriteBlock(mode, address, count, buffer, nullptr, ignore)
                             : CZircelPort::kMemInDoubt;
  if (answer == CZircelPort::kMemInDoubt) {
    m_pBase->RequestConnectionCheck();
    hr = E_FAIL;
  } else if (answer == CZircelPort::kMemFailed) {
    hr = kNotDone;
  }
  if (answer < 0) {
    m_diag.FormatResourceError(IDS_ZRC_WRITE_BLOCK, E_FAIL, 0, static_cast<unsigned>(start),
                               static_cast<unsigned>(start + count - 1));
    m_pBase->CheckConnection(FALSE, TRUE);
  }
  if (m_diag.GetLevel() > 99) {
    LONG state = 0;
    m_pBase->GetRunState(&state);
    m_diag.LevelPrintf(2, "MemAccess_Write, Result: 0x%08X, Time: %d, State: 0x%08X", static_cast<unsigned>(hr),
                       static_cast<int>(GetTickCount() - began), static_cast<unsigned>(state));
  }
  m_pBase->EndTargetCommand();
  return hr;
}

// ---------------------------------------------------------------- ITargIntfRegAccess2

HRESULT CoZrCoreTargIntf::ReadRegister(ULONG width, ULONG address, ULONG* value) {
  if (!value) return E_POINTER;
  if (const HRESULT hr = CheckAligned(width, 1, &address); FAILED(hr)) return hr;
  if (const HRESULT hr = Prologue(); hr != S_OK) return hr;
  DWORD word = 0;
  // Goes straight to the port on path 1 and not through PortRead: one attempt, no error count, no
  // retry bit and no ZR028 guard.
  const int answer = m_pPort->Read(1, width & 0xFF, address, &word);
  if (answer == CZircelPort::kMemInDoubt) return LostConnection();
  if (answer != CZircelPort::kMemOk) return kNotDone;
  *value = word;
  TellContext(width, address, word, 0xFFFFFFFF);
  return S_OK;
}

HRESULT CoZrCoreTargIntf::WriteRegister(ULONG width, ULONG address, ULONG value) {
  if (const HRESULT hr = CheckAligned(width, 1, &address); FAILED(hr)) return hr;
  CInfo& info = *Info();
  const BOOL pc = address == info.m_coreRegsBaseAddr.GetItemValue() + CZircelPort::kPC;
  // Same rule as in WriteMem: the PC of a core that is inactive after reset is kept in the context
  // only.
  if (pc && info.m_inactiveAfterReset.GetItemValue()) {
    TellContext(width, address, value, 0xFFFFFFFF);
    return S_OK;
  }
  if (const HRESULT hr = Prologue(); hr != S_OK) return hr;
  // A single attempt with all bits in the mask; the final FALSE lets the port report a failure, as
  // the last attempt in PortWrite does.
  const int answer = m_pPort->Write(1, width & 0xFF, address, value, 0xFFFFFFFF, FALSE);
  if (answer == CZircelPort::kMemInDoubt) return LostConnection();
  if (answer != CZircelPort::kMemOk) return kNotDone;
  TellContext(width, address, value, 0xFFFFFFFF);
  if (pc && m_diag.IsLogLevel(50)) m_diag.Printf("PC set to 0x%08X", static_cast<unsigned>(value));
  return S_OK;
}

// ---------------------------------------------------------------- ITargIntfMemAccess

// The first generation's primitives have no address map: every access takes path 1 of the port,
// as the default map does.
using ZrGen1Access = CoZrCoreTargIntf::CFirstGenMemAccess;

// Identity and lifetime belong to the owner: queries and reference counts go to its controlling
// unknown, so this object has no count of its own and must not outlive the owner.
HRESULT ZrGen1Access::QueryInterface(REFIID iid, void** object) {
  return m_owner.GetControllingUnknown()->QueryInterface(iid, object);
}

ULONG ZrGen1Access::AddRef() { return m_owner.GetControllingUnknown()->AddRef(); }

ULONG ZrGen1Access::Release() { return m_owner.GetControllingUnknown()->Release(); }

// The wrappers from here on supply 0 as the path argument and return the owner's result unchanged,
// so its checks, retries and context updates hold for them as well.
HRESULT ZrGen1Access::WriteMem(ULONG mode, ULONG address, ULONG value, ULONG mask) {
  return m_owner.WriteMem(0, mode, address, value, mask);
}

HRESULT ZrGen1Access::ReadMem(ULONG mode, ULONG address, ULONG* value) {
  return m_owner.ReadMem(0, mode, address, value);
}

HRESULT ZrGen1Access::WriteMemMulti(ULONG mode, ULONG count, const ULONG* addresses, const ULONG* values,
                                    IUnknown* progress) {
  return m_owner.WriteMemMulti(0, mode, count, addresses, values, progress);
}

HRESULT ZrGen1Access::ReadMemMulti(ULONG mode, ULONG count, const ULONG* addresses, ULONG* values,
                                   IZEBFlagArray* flags) {
  return m_owner.ReadMemMulti(0, mode, count, addresses, values, flags);
}

HRESULT ZrGen1Access::WriteBlock(ULONG mode, ULONG start, ULONG count, const BYTE* data, IUnknown* progress) {
  return m_owner.WriteBlock(0, mode, start, count, data, progress);
}

HRESULT ZrGen1Access::ReadBlock(ULONG mode, ULONG start, ULONG count, BYTE* data, IZEBFlagArray* flags) {
  return m_owner.ReadBlock(0, mode, start, count, data, flags);
}

// The owner's CalcCRC uses neither the path nor the mode, so both merely fill the signature.
HRESULT ZrGen1Access::CalcCRC(ULONG mode, ULONG start, ULONG count, ULONG* checksum) {
  return m_owner.CalcCRC(0, mode, start, count, checksum);
}
