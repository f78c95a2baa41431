/*
 * Erases, programs and verifies flash through a loader in the target that takes header blocks,
 * each a mode with five bytes, and data blocks. Init settles for each sector how it is erased and
 * whether it can be; m_sectors, m_sectorTypes and m_badSectors share one index. Erasing and
 * programming use the loader's own commands, while verifying first sends a routine to the target
 * and then feeds it blocks to compare. Ending a verify disconnects, so the erase, program,
 * begin-verify and family commands first call LoaderLine to restore the connection.
 */
#include "components/korvan/engine/BravelFlashMod.h"

#include <algorithm>
#include <cstring>

#include "components/korvan/engine/FlashIntf.h"
#include "components/korvan/engine/ValueHelpers.h"
#include "components/korvan/res/resource.h"
#include "framework/base/comext/ZEBException.h"
#include "platform/core/Module.h"
#include "platform/core/Text.h"
#include "platform/resources/Resources.h"

namespace {

using korvan::GiveValue;
using korvan::IsName;

// Headers carry an address as two bytes, and higher bits are lost: 0x12345 goes out as 0x23 and
// 0x45.
BYTE BravelHigh(ULONG address) { return static_cast<BYTE>(address >> 8); }
BYTE BravelLow(ULONG address) { return static_cast<BYTE>(address); }

std::vector<BYTE> LoadBravelRoutine() {
  // The module is found from this function's own address, so the resource comes from the library
  // that holds this code and not from the host program.
  HMODULE module = platform::ModuleFromAddress(reinterpret_cast<const void*>(&LoadBravelRoutine));
  HRSRC found = FindResource(module, MAKEINTRESOURCE(IDR_BRAVEL_VERIFY), RT_RCDATA);
  if (!found) return {};
  const BYTE* bytes = static_cast<const BYTE*>(LockResource(LoadResource(module, found)));
  const DWORD size = SizeofResource(module, found);
  if (!bytes) return {};
  return std::vector<BYTE>(bytes, bytes + size);
}

}  // namespace

const std::vector<BYTE>& CBravelFlashMod::VerifyRoutine() {
  // Loaded once, on the first call. An empty result is kept as well, so a missing resource isn't
  // looked for again and BeginVerify cancels each time.
  static const std::vector<BYTE> routine = LoadBravelRoutine();
  return routine;
}

// ---------------------------------------------------------------- set-up

void CBravelFlashMod::InitFamily() {
  m_burstSize = kBurstSize;
  m_erasedByte = 0x00;
  try {
    ULONG value = 0;
    m_memDev.QueryNumEntry("IsBravelKx", 0, value);
    m_isBravelKx = value != 0 ? TRUE : FALSE;
    m_memDev.QueryNumEntry("IsBravelK", 0, value);
    m_isBravelK = value != 0 ? TRUE : FALSE;
  } catch (const CZEBException&) {
    // The flags read so far stay.
  }
}

HRESULT CBravelFlashMod::Init(const CFlashModInitParams& params) {
  // Cleared before the base class runs, so that a failed Init leaves no entries from an earlier
  // one.
  m_sectorTypes.clear();
  m_badSectors.clear();
  const HRESULT result = CFlashMod::Init(params);
  if (result != S_OK) return result;
  // Entries beyond the limits of the loader's erase commands: the sector erases nothing.
  m_badSectors.assign(m_sectors.size(), FALSE);
  for (ULONG i = 0; i < m_sectors.size(); ++i) {
    CoFlashSector* sector = m_sectors[i];
    // The high byte picks one of the five header bytes in EraseSectorOnTarget, so 0x4FF is the
    // last value that fits: 0x0302 puts 0x02 into byte 3, while 0x0500 would need a sixth byte.
    if (!m_isBravelK && sector->GetFamilyField16() > 0x4FF) {
      Log(0, 0, "Sector %u: invalid erase mode info 0x%04X, the sector can't be erased", static_cast<unsigned>(i),
          static_cast<unsigned>(sector->GetFamilyField16()));
      m_badSectors[i] = TRUE;
    }
    const ULONG page = sector->GetFamilyField32();
    // The erase goes page by page, so a remainder would make the last page reach past the sector:
    // size 0x1000 with page 0x300 leaves 0x100. A page size of 0 isn't marked here;
    // EraseSectorOnTarget refuses it.
    if (m_isBravelK && page != 0 && sector->Size() % page != 0) {
      Log(0, 0, "Sector %u: size 0x%X is no multiple of the page size 0x%X, the sector can't be erased",
          static_cast<unsigned>(i), static_cast<unsigned>(sector->Size()), static_cast<unsigned>(page));
      m_badSectors[i] = TRUE;
    }
  }
  return S_OK;
}

void CBravelFlashMod::OnSectorCreated(CoFlashSector* sector, ULONG index) {
  ULONG modeInfo = 0, type = 0, page = 0;
  try {
    m_memDev.QueryNumEntry(platform::Format("Sector%uBravelModeInfo", static_cast<unsigned>(index)).c_str(), 0,
                           modeInfo);
    m_memDev.QueryNumEntry(platform::Format("Sector%uBravelType", static_cast<unsigned>(index)).c_str(), 0, type);
    m_memDev.QueryNumEntry(platform::Format("Sector%uPageSize", static_cast<unsigned>(index)).c_str(), 0, page);
  } catch (const CZEBException&) {
    // What was read so far stays.
  }
  sector->SetFamilyField16(static_cast<USHORT>(modeInfo));
  sector->SetFamilyField32(page);
  // Grows as needed, so sectors may come in any order; gaps count as type 0.
  if (m_sectorTypes.size() <= index) m_sectorTypes.resize(index + 1, 0);
  m_sectorTypes[index] = static_cast<BYTE>(type);
}

void CBravelFlashMod::OnRangeCreated(CoFlashRange* range, CoFlashSector* sector, ULONG /*rangeIndex*/) {
  const auto at = std::find(m_sectors.begin(), m_sectors.end(), sector);
  const ULONG index = static_cast<ULONG>(at - m_sectors.begin());
  const ULONG burst = m_isBravelKx && SectorType(index) == 0 ? kKxBurstSize : m_burstSize;
  range->SetBurstAndFill(burst, m_erasedByte);
}

// ---------------------------------------------------------------- state

void CBravelFlashMod::OnTargetAttached() {
  m_state = FlashModAttached;
  if (m_enabled) m_state = FlashModReady;
}

void CBravelFlashMod::OnTargetReleased() { m_state = FlashModIdle; }

BOOL CBravelFlashMod::Enable(BOOL enable, BOOL haveTarget) {
  m_enabled = enable ? TRUE : FALSE;
  // Switching on without a target leaves the state alone, and OnTargetAttached makes it ready
  // later. Switching off an idle module keeps it idle.
  if (m_enabled && haveTarget)
    m_state = FlashModReady;
  else if (!m_enabled && m_state != FlashModIdle)
    m_state = FlashModAttached;
  return m_enabled;
}

BOOL CBravelFlashMod::LoadData(ULONG address, ULONG length, const BYTE* data, ULONG* taken) {
  if (taken) *taken = 0;
  if (!m_enabled) return TRUE;  // a module that is off takes nothing
  ULONG done = 0;
  for (CoFlashSector* sector : m_sectors) {
    if (done >= length) break;
    ULONG part = 0;
    // Each sector is offered what the ones before it left, so data across several sectors is taken
    // whole only when they are listed by rising address. TRUE doesn't mean everything was taken:
    // compare taken with length.
    const int result = sector->Load(address + done, length - done, data + done, m_settings.allowOverwrite, &part);
    if (result != 0) {
      Log(kLevelResults, 0, "Section overlap detected at 0x%08X, data skipped", static_cast<unsigned>(address + done));
      if (taken) *taken = done;
      return FALSE;
    }
    done += part;
  }
  if (taken) *taken = done;
  return TRUE;
}

BOOL CBravelFlashMod::GetInternalValue(VARIANT& value, const char* name) {
  if (IsName(name, "SectorsSkipped")) return GiveValue(value, static_cast<LONG>(0));
  return CFlashMod::GetInternalValue(value, name);
}

// ---------------------------------------------------------------- loader operations

BOOL CBravelFlashMod::Header(DWORD mode, BYTE d0, BYTE d1, BYTE d2, BYTE d3, BYTE d4, ULONG timeout) {
  const BYTE data[5] = {d0, d1, d2, d3, d4};
  return m_flashIntf->SendHeaderBlock(mode, data, timeout);
}

BOOL CBravelFlashMod::LoaderLine() {
  // EndVerify sets this mark when it disconnects inside a job. The next loader operation connects
  // again; otherwise this costs nothing.
  if (!m_lineDropped) return TRUE;
  m_lineDropped = FALSE;
  return m_flashIntf->Connect() != 0;
}

LONG CBravelFlashMod::EraseChipOnTarget() {
  if (!LoaderLine()) return FlashJobFailed;
  BOOL ok = FALSE;
  if (m_isBravelK) {
    ok = Header(16, 0, 0, 1, 0, 0, kLongTimeout);
  } else if (m_isBravelKx) {
    // The second header goes out only if the loader accepted the first.
    ok = Header(4, 7, 7, 7, 0, 0, kLongTimeout) && Header(4, 0xFF, 3, 0xFF, 3, 0x40, kLongTimeout);
  } else {
    ok = Header(4, 7, 7, 7, 0xFF, 3, kLongTimeout);
  }
  return ok ? FlashJobDone : FlashJobFailed;
}

LONG CBravelFlashMod::EraseSectorOnTarget(ULONG index, CoFlashSector* sector) {
  if (!sector) return FlashJobFailed;
  if (index < m_badSectors.size() && m_badSectors[index]) {
    Log(0, 0, "Sector %u can't be erased: its description is invalid", static_cast<unsigned>(index));
    return FlashJobFailed;
  }
  if (!LoaderLine()) return FlashJobFailed;
  if (!m_isBravelK) {
    BYTE data[5] = {};
    const USHORT modeInfo = sector->GetFamilyField16();
    // Init's check keeps this index within the five bytes. Mode info 0x0104 gives 0, 4, 0, 0, 0,
    // and on a Kx device with sector type 1 the last byte then becomes 1.
    data[modeInfo >> 8] |= static_cast<BYTE>(modeInfo);
    if (m_isBravelKx) data[4] = SectorType(index);
    return m_flashIntf->SendHeaderBlock(4, data, kLongTimeout) ? FlashJobDone : FlashJobFailed;
  }
  const ULONG page = sector->GetFamilyField32();
  // With a page size of 0 the loop below would never advance.
  if (page == 0) return FlashJobFailed;
  const ULONG size = sector->Size();
  const ULONG start = sector->FirstTargetAddress();
  // One command per page: start 0x8000, size 0x400 and page 0x200 erase at 0x8000 and 0x8200. A
  // failure stops at once, and pages already erased stay erased.
  for (ULONG offset = 0; offset < size; offset += page) {
    const ULONG address = start + offset;
    if (!Header(16, BravelHigh(address), BravelLow(address), 0, 0, 0, kLongTimeout)) return FlashJobFailed;
  }
  return FlashJobDone;
}

LONG CBravelFlashMod::ProgramBlock(ULONG address, ULONG length, ULONG /*bursts*/, const BYTE* data) {
  if (!LoaderLine()) return FlashJobFailed;
  // The length byte counts three more than the data: 32 bytes give 35. The cast limits length to
  // 252.
  if (!Header(2, BravelHigh(address), BravelLow(address), static_cast<BYTE>(length + 3), 0, 0, kHeaderTimeout))
    return FlashJobFailed;
  return m_flashIntf->SendDataBlock(length, length, data, TRUE, kBlockTimeout) ? FlashJobDone : FlashJobFailed;
}

BOOL CBravelFlashMod::RetryTransfer(ULONG address, int attempt) {
  // Only transfer errors are worth repeating. Attempts count from 0, so a block is sent at most
  // kVerifyRetries + 1 times.
  if (attempt >= kVerifyRetries || !BravelLoaderAnswer::IsTransferError(m_flashIntf->GetLastLoaderResult()))
    return FALSE;
  Log(0, 1, "Transfer error while verifying at 0x%04X, block sent again", static_cast<unsigned>(address));
  m_flashIntf->WaitLoaderReady(0);
  return TRUE;
}

BOOL CBravelFlashMod::VerifyHeader(ULONG address, BYTE length) {
  for (int attempt = 0;; ++attempt) {
    if (Header(2, BravelHigh(address), BravelLow(address), length, 0, 0, kHeaderTimeout)) return TRUE;
    if (!RetryTransfer(address, attempt)) return FALSE;
  }
}

BOOL CBravelFlashMod::VerifyData(ULONG address, BYTE length, ULONG count, const BYTE* data, ULONG& differences) {
  for (int attempt = 0;; ++attempt) {
    if (m_flashIntf->SendDataBlock(kVerifyBlock, count, data, FALSE, kBlockTimeout)) return TRUE;
    if (m_flashIntf->GetLastLoaderResult() == BravelLoaderAnswer::kVerifyDifference) {
      // A difference is a result, not a failure, so the verify goes on. The whole block is
      // counted, because the answer tells only that it differs: one wrong byte in a block of 5
      // adds 5.
      differences += count;
      m_flashIntf->WaitLoaderReady(0);
      return TRUE;
    }
    // The routine may have compared the block already: it goes again after a header at its address.
    if (!RetryTransfer(address, attempt) || !VerifyHeader(address, length)) return FALSE;
  }
}

BOOL CBravelFlashMod::VerifyEnd(ULONG address, BYTE length, ULONG blockSize) {
  for (int attempt = 0;; ++attempt) {
    // A block with no data and the last flag set closes the run that VerifyHeader opened.
    if (m_flashIntf->SendDataBlock(blockSize, 0, nullptr, TRUE, kBlockTimeout)) return TRUE;
    if (!RetryTransfer(address, attempt) || !VerifyHeader(address, length)) return FALSE;
  }
}

LONG CBravelFlashMod::VerifyBlockByDriver(ULONG address, ULONG length, const BYTE* data, ULONG* differences) {
  ULONG count = 0;
  if (differences) *differences = 0;
  constexpr BYTE kRunLength = kVerifyBlock + 2;
  if (!VerifyHeader(address, kRunLength)) return FlashJobFailed;
  ULONG done = 0;
  // Full blocks share one header; the rest needs its own, with its own length. A length of
  // kVerifyBlock + 5 sends one full block, an end, then a header with 7, a block of 5 and another
  // end. Data shorter than a block makes the first run empty. The caller's count stays 0 unless
  // everything succeeds.
  for (; length - done >= kVerifyBlock; done += kVerifyBlock)
    if (!VerifyData(address + done, kRunLength, kVerifyBlock, data + done, count)) return FlashJobFailed;
  if (!VerifyEnd(address + done, kRunLength, kVerifyBlock)) return FlashJobFailed;
  const ULONG rest = length - done;
  if (rest > 0) {
    const ULONG at = address + done;
    const BYTE restLength = static_cast<BYTE>(rest + 2);
    if (!VerifyHeader(at, restLength) || !VerifyData(at, restLength, rest, data + done, count) ||
        !VerifyEnd(at + rest, restLength, rest))
      return FlashJobFailed;
  }
  if (differences) *differences = count;
  return FlashJobDone;
}

LONG CBravelFlashMod::BeginVerify() {
  const std::vector<BYTE>& routine = VerifyRoutine();
  // Every failure in this method answers cancelled, not failed. VerifyBlockByDriver may follow
  // only after FlashJobDone, since it talks to the routine sent here.
  if (routine.empty() || !LoaderLine()) return FlashJobCancelled;
  if (!Header(0, BravelHigh(kRoutineAddress), BravelLow(kRoutineAddress), kVerifyBlock + 2, 0, 0, kHeaderTimeout))
    return FlashJobCancelled;
  for (size_t at = 0; at < routine.size(); at += kVerifyBlock) {
    const ULONG count = static_cast<ULONG>(std::min<size_t>(kVerifyBlock, routine.size() - at));
    if (!m_flashIntf->SendDataBlock(kVerifyBlock, count, routine.data() + at, count < kVerifyBlock, kBlockTimeout))
      return FlashJobCancelled;
  }
  if (!Header(1, 0, 0, 0, 0, 0, kHeaderTimeout)) return FlashJobCancelled;
  return m_flashIntf->SynchronizeLoader() ? FlashJobDone : FlashJobCancelled;
}

LONG CBravelFlashMod::EndVerify() {
  m_flashIntf->Disconnect();
  // Only inside a job is the line marked for reconnecting; outside one it stays down.
  m_lineDropped = m_inJob;
  return FlashJobDone;
}

LONG CBravelFlashMod::FamilyCommand(ULONG argument) {
  if (!LoaderLine()) return FlashJobCancelled;
  // Only the low byte of the argument is sent: 0x1FF goes out as 0xFF.
  return Header(6, static_cast<BYTE>(argument), 0, 0, 0, 0, kLongTimeout) ? FlashJobDone : FlashJobCancelled;
}
