// The jobs of the flash module base: erase, program, verify, empty test, checksum, protection and
// the protection commands, as loops over the sector table that call the derived module's target
// operations.
#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <utility>
#include <vector>

#include "components/korvan/engine/FlashIntf.h"
#include "components/korvan/engine/FlashMod.h"
#include "components/korvan/engine/KorvanError.h"
#include "framework/base/system/File.h"
#include "framework/base/system/ZEBCRCCalculator.h"
#include "framework/header/ComponentResources.h"
#include "platform/core/Text.h"

namespace {

// Sizes the stack buffer in ReadPieces, so a longer read is split: 10000 bytes go as 4096, 4096
// and 1808. It must stay even, because the checksum by reading finishes its calculator after each
// piece, and an odd piece would be padded in the middle of a block.
constexpr ULONG kReadPiece = 4096;
// The largest block given to one checksum or empty test command. Progress and cancel are handled
// between these pieces, so a larger value makes a cancel wait longer. It must stay even for the
// chained checksums too.
constexpr ULONG kCrcPiece = 32768;

// A cancelled job gives S_FALSE, which SUCCEEDED still accepts, so a caller that must tell a
// cancel from a finished job has to compare with S_OK. The empty test returns 0 for a sector that
// is not erased, and that arrives as S_FALSE as well.
HRESULT ToHResult(LONG result) {
  if (result == FlashJobFailed) return E_FAIL;
  return result == FlashJobCancelled ? S_FALSE : S_OK;
}

// done * 100 / total without overflow, truncated.
LONG Percent(ULONG done, ULONG total) {
  // The product is formed in 64 bits: 50,000,000 of 100,000,000 bytes needs 5,000,000,000, more
  // than 32 bits hold, and gives 50. A total of 0 gives 0 instead of a division by zero.
  return total ? static_cast<LONG>(uint64_t{done} * 100 / total) : 0;
}

// Loaded sections of a range as (first, last) data addresses, in list order.
using LoadedSpans = std::vector<std::pair<ULONG, ULONG>>;

// The loaded sections of a range joined into runs: a section that follows the previous one with a
// gap of at most one burst joins its run, as the program walk writes such sections in one burst
// block. Verify and checksum take a run in one step; the bytes in its gaps are no loaded data.
std::vector<LoadedSpans> JoinLoadedSpans(SectionList::CSectionList& list, ULONG burst) {
  std::vector<LoadedSpans> runs;
  for (ULONG s = 0; s < list.GetSectionCount(); ++s) {
    const SectionList::CSection* section = list.GetSectionByIndex(s);
    if (!section) continue;
    const ULONG first = section->GetStartAddr(), last = section->GetEndAddr();
    // The gap is counted between the last byte of one section and the first of the next. With a
    // burst of 32, sections 0x100-0x10F and 0x120-0x12F have a gap of 0x120 - 0x10F - 1 = 16 and
    // join; a next section at 0x160 has a gap of 48 and starts a new run. A section that begins at
    // or before the end of the previous one also starts a new run, so the addresses inside a run
    // always rise.
    const BOOL joins = !runs.empty() && first > runs.back().back().second &&
                       uint64_t{first} - runs.back().back().second - 1 <= burst;
    // The new run gets its first section on the next line, so no run stays empty and the users of
    // a run may call front() and back() unchecked.
    if (!joins) runs.emplace_back();
    runs.back().emplace_back(first, last);
  }
  return runs;
}

ULONG LoadedBytesOf(const LoadedSpans& run) {
  ULONG bytes = 0;
  for (const auto& [first, last] : run) bytes += last - first + 1;
  return bytes;
}

// Compares the loaded bytes with the span of the run: 0x100-0x10F and 0x110-0x11F load 32 of 32
// bytes, so there is no gap, while 0x100-0x10F and 0x120-0x12F load 32 of 48. This relies on the
// rising order that JoinLoadedSpans gives.
BOOL RunHasGaps(const LoadedSpans& run) { return LoadedBytesOf(run) != run.back().second - run.front().first + 1; }

}  // namespace

// ---- the frame of every job ----

template <class F>
HRESULT CFlashMod::RunJob(ULONG flags, BOOL driverNeeded, F&& work) {
  // A cancel left over from an earlier job must not end this one, so it is reset first. When
  // BeginJob fails, neither the work nor EndJob runs. After a successful BeginJob, EndJob follows
  // whatever result the work returns, so the work reports a failure through its result.
  ResetCancel();
  if (!BeginJob(flags, driverNeeded)) return E_FAIL;
  const LONG result = work();
  EndJob();
  return ToHResult(result);
}

// The resource string serves as a printf format, so the arguments must match its placeholders in
// number and type. If the string cannot be loaded, no text is shown and the job goes on.
void CFlashMod::FireAction(UINT id, ...) {
  std::string format;
  if (!ZEBHeader::LoadComponentString(id, format)) return;
  va_list args;
  va_start(args, id);
  const std::string text = platform::FormatV(format.c_str(), args);
  va_end(args);
  FireActionText(text.c_str());
}

void CFlashMod::AddModifiedRange(ULONG address, ULONG length) {
  if (m_server) m_server->AddChangedRange(address, length);
}

void CFlashMod::AddSectorModified(CoFlashSector* sector) {
  if (!m_server) return;
  for (CoFlashRange* range : sector->Ranges()) AddModifiedRange(range->TargetStart(), range->GetSize());
}

void CFlashMod::ClearSelection() {
  for (CoFlashSector* sector : m_sectors) sector->SetSelected(FALSE);
}

// Walks the loaded sections (only the fill sections with fillOnly) of every range in table order:
// onRange (sector index, range index) for each range that holds such sections, then onSection
// (range, first, last data address) for each; a result of onSection other than 1 ends the walk.
template <class R, class S>
LONG CFlashMod::WalkSections(BOOL fillOnly, R&& onRange, S&& onSection) {
  for (ULONG i = 0; i < m_sectors.size(); ++i) {
    const std::vector<CoFlashRange*>& ranges = m_sectors[i]->Ranges();
    for (ULONG r = 0; r < ranges.size(); ++r) {
      CoFlashRange* range = ranges[r];
      if (!range->HasSections(fillOnly)) continue;
      onRange(i, r);
      SectionList::CSectionList& list = range->Loaded();
      for (ULONG s = 0; s < list.GetSectionCount(); ++s) {
        const SectionList::CSection* section = list.GetSectionByIndex(s);
        if (!section || (fillOnly && !section->IsSelected())) continue;
        const LONG result = onSection(range, section->GetStartAddr(), section->GetEndAddr());
        if (result != FlashJobDone) return result;
      }
    }
  }
  return FlashJobDone;
}

// ---- erase ----

LONG CFlashMod::EraseSectors(BOOL selectedOnly, BOOL force) {
  auto eligible = [&](CoFlashSector* sector) {
    return !sector->IsSWProtected() && !sector->IsLocked() && (!selectedOnly || sector->IsSelected());
  };
  const auto count = std::count_if(m_sectors.begin(), m_sectors.end(), eligible);
  // The step is fractional so that many sectors still add up: with 200 sectors each adds 0.5, and
  // the shown percentage rises by one with every second sector.
  const double step = count ? 100.0 / static_cast<double>(count) : 0.0;
  double progress = 0.0;
  LONG erased = 0;
  m_skipCount = 0;
  FireProgress(0);
  for (ULONG i = 0; i < m_sectors.size(); ++i) {
    CoFlashSector* sector = m_sectors[i];
    if (!eligible(sector)) continue;
    sector->SetSelected(FALSE);
    // Without force, a sector that holds an active header is left as it is. The job still ends as
    // done, so the skip shows only in m_skipCount and the log.
    if (force || !SectorHoldsActiveHeader(sector)) {
      Log(kLevelSteps, 2, "EraseSector %u", i);
      FireAction(KA_ERASE_SECTOR, i);
      const LONG result = EraseSectorOnTarget(i, sector);
      if (result != FlashJobDone) return result;
      progress += step;
      FireProgress(static_cast<LONG>(progress));
      ++erased;
      FireInfoText(platform::Format("%d sectors erased", erased).c_str());
      AddSectorModified(sector);
    } else {
      Log(kLevelResults, 1, EraseSkippedText(), i);
      ++m_skipCount;
      progress += step;
    }
  }
  return FlashJobDone;
}

LONG CFlashMod::EraseChipSteps() {
  Log(kLevelSteps, 2, "EraseChip");
  // Without a chip erase the sectors are erased one by one, which leaves out software-protected
  // and locked ones. After a real chip erase all sectors are reported as changed, whatever their
  // flags.
  if (!CanEraseChip()) return EraseSectors(FALSE, FALSE);
  FireProgress(0);
  FireAction(KA_ERASE_CHIP);
  const LONG result = EraseChipOnTarget();
  if (result == FlashJobDone) {
    FireProgress(100);
    for (CoFlashSector* sector : m_sectors) AddSectorModified(sector);
  }
  return result;
}

// The changed ranges are cleared before the work and reported after it even when the erase failed
// part way, because the sectors erased up to then have changed. Safe header handling takes
// precedence over the plain chip erase.
HRESULT CFlashMod::EraseChipJob() {
  return RunJob(0, FALSE, [&] {
    if (m_server) m_server->ClearChangedRanges();
    LONG result;
    if (SafeHeaderHandlingActive())
      result = EraseChipWithSafeHeader();
    else if (CanEraseChip())
      result = EraseChipSteps();
    else
      result = EraseSectors(FALSE, FALSE);
    if (m_server) m_server->ReportChangedRanges();
    return result;
  });
}

HRESULT CFlashMod::EraseSectorJob(ULONG index) {
  return RunJob(0, FALSE, [&]() -> LONG {
    if (m_server) m_server->ClearChangedRanges();
    CoFlashSector* sector = GetSector(index);
    LONG result = FlashJobFailed;
    // An index for which GetSector gives null, or a software-protected sector, fails without a
    // command to the target. An active header is not looked for here, unlike in EraseSectors
    // without force.
    if (sector && !sector->IsSWProtected()) {
      result = EraseSectorOnTarget(index, sector);
      if (result == FlashJobDone) AddSectorModified(sector);
    }
    if (m_server) m_server->ReportChangedRanges();
    return result;
  });
}

HRESULT CFlashMod::EraseSelectedJob() {
  return RunJob(0, FALSE, [&] {
    if (m_server) m_server->ClearChangedRanges();
    const LONG result = EraseSectors(TRUE, FALSE);
    // EraseSectors clears the mark only of sectors it takes, so protected ones, and those behind a
    // failure, would stay selected for the next job.
    ClearSelection();
    if (m_server) m_server->ReportChangedRanges();
    return result;
  });
}

// Reads [target, target + size) in pieces and hands each one to take with its offset from the
// start; dataAddress serves only the action text. The buffer is reused for the next piece, so take
// must copy what it wants to keep, as ChecksumRunByRead does.
template <class F>
LONG CFlashMod::ReadPieces(ULONG target, ULONG dataAddress, ULONG size, UINT action, F&& take) {
  BYTE buffer[kReadPiece];
  for (ULONG offset = 0; offset < size;) {
    const ULONG piece = std::min(kReadPiece, size - offset);
    FireAction(action, dataAddress + offset, dataAddress + offset + piece - 1);
    if (!ReadMemory(target + offset, piece, buffer, 0)) {
      ReportError(KE_READ_FAILED);
      return FlashJobFailed;
    }
    // Cancel is tested between the read and take, so a piece read while the cancel came in is not
    // used.
    if (IsCancelled()) return FlashJobCancelled;
    // A take that returns false ends the read early, and this counts as done, not as a failure or
    // a cancel.
    if (!take(offset, piece, static_cast<const BYTE*>(buffer))) break;
    offset += piece;
  }
  return FlashJobDone;
}

// ---- read back of the fill sections ----

LONG CFlashMod::ReadSectors() {
  ULONG total = 0, done = 0;
  for (CoFlashSector* sector : m_sectors) total += sector->Bytes(TRUE);
  FireProgress(0);
  return WalkSections(
      TRUE, [&](ULONG i, ULONG r) { Log(kLevelSteps, 2, "Read Sector%u, Range%u ...", i, r); },
      [&](CoFlashRange* range, ULONG first, ULONG last) -> LONG {
        // The target's bytes go straight into the range's own buffer, so that they are rewritten
        // together with the loaded data. A section without a buffer is passed over.
        BYTE* buffer = range->BufferAtData(first);
        if (!buffer) return FlashJobDone;
        const ULONG size = last - first + 1;
        const ULONG target = range->ToTarget(first);
        Log(kLevelSteps, 2, "  Read Block: %08Xh - %08Xh (%u bytes)", target, target + size - 1, size);
        FireAction(KA_READING, target, target + size - 1);
        if (!ReadMemory(target, size, buffer, 0)) {
          ReportError(KE_READ_FAILED);
          return FlashJobFailed;
        }
        if (IsCancelled()) return FlashJobCancelled;
        done += size;
        FireProgress(Percent(done, total));
        return FlashJobDone;
      });
}

// ---- program ----

BOOL CFlashMod::CheckOptions() {
  // Answers whether this module has the abilities that the set options need. EraseChipSteps can
  // fall back to sector erases, so autoChipErase accepts either kind of erase, while autoErase
  // needs the sector erase. With simulateRam the rest of a sector is read, erased and rewritten,
  // so both erase and read must be possible.
  const CFlashModSettings& s = m_settings;
  const BOOL canErase = CanEraseSector() || CanEraseChip();
  const BOOL canRead = CanReadFlash() || CanReadByDriver();
  if (!CanProgram()) return FALSE;
  if (s.autoChipErase && !canErase) return FALSE;
  if (s.autoErase && !CanEraseSector()) return FALSE;
  if (s.simulateRam && !(canErase && canRead)) return FALSE;
  if (s.autoVerify && !(CanVerifyByDriver() || canRead)) return FALSE;
  if (s.autoChipProt && !(CanProtectChip() || CanInstallRemoveProtection())) return FALSE;
  return TRUE;
}

LONG CFlashMod::ProgramSectors(BOOL selectedOnly) {
  const ULONG maxBursts = GetMaxBursts();
  m_skipCount = 0;
  auto take = [&](CoFlashSector* sector) {
    return sector->HasSections(FALSE) && (!selectedOnly || sector->IsSelected());
  };
  ULONG total = 0, done = 0, programmed = 0;
  for (CoFlashSector* sector : m_sectors)
    if (take(sector)) total += sector->Bytes(FALSE);
  FireProgress(0);
  BOOL skippedData = FALSE;
  for (ULONG i = 0; i < m_sectors.size(); ++i) {
    CoFlashSector* sector = m_sectors[i];
    if (!take(sector)) continue;
    Log(kLevelSteps, 2, "Program Sector%u ...", i);
    // Hardware protection closes a sector only until it is unlocked. With CanProtectSectors() such
    // a sector is opened by UnlockSector before its first block is written; without that ability
    // it is reported and skipped.
    const BOOL closedProtected = sector->IsHWProtected() && !sector->IsUnlocked();
    if (sector->IsSWProtected() || sector->IsLocked() || (closedProtected && !CanProtectSectors())) {
      // The job goes on with the other sectors but fails: these loaded bytes stay unwritten.
      ReportError(KE_SECTOR_PROTECTED_SKIP, E_FAIL, i);
      ++m_skipCount;
      skippedData = TRUE;
      done += sector->Bytes(FALSE);
      continue;
    }
    // The mark comes from MarkUnchangedSectors and is cleared at the start of ProgramSectionsJob.
    // The skipped bytes still count as done, so that progress can reach 100.
    if (sector->IsUnchanged()) {
      Log(0, 2, "Sector %u is not changed --> skip sector !", i);
      ++m_skipCount;
      done += sector->Bytes(FALSE);
      continue;
    }
    if (closedProtected) {
      const LONG result = UnlockSector(i, sector);
      if (result != FlashJobDone) return result;
    }
    const std::vector<CoFlashRange*>& ranges = sector->Ranges();
    for (ULONG r = 0; r < ranges.size(); ++r) {
      CoFlashRange* range = ranges[r];
      if (!range->HasSections(FALSE)) continue;
      Log(kLevelSteps, 2, "Program Sector%u, Range%u ...", i, r);
      range->ResetProgramPosition();
      for (;;) {
        ULONG target = 0, data = 0, bursts = 0;
        BYTE* buffer = nullptr;
        const int next = range->NextBurstBlock(&target, &data, &bursts, &buffer, maxBursts);
        if (next == 0) break;
        // A result of 0 is the normal end of the range. A negative one or a null buffer ends the
        // whole job, whereas a protected sector only lets the loop move on to the next.
        if (next < 0 || !buffer) {
          Log(0, 0, CoFlashRange::kUnalignedDataText, data);
          return FlashJobFailed;
        }
        const ULONG length = bursts * range->GetBurstSize();
        Log(kLevelSteps, 2, "  Prog Block: 0x%08X - 0x%08X, %u Bursts", target, target + length - 1, bursts);
        FireAction(KA_PROGRAMMING, data, data + length - 1);
        const LONG result = ProgramBlock(target, length, bursts, buffer);
        if (result != FlashJobDone) return result;
        done += length;
        programmed += length;
        FireProgress(Percent(done, total));
        FireInfoText(platform::Format("%u bytes programmed", programmed).c_str());
        AddModifiedRange(target, length);
        // Tested only after the block has been reported as changed, so a cancel does not lose the
        // record of bytes already written.
        if (IsCancelled()) return FlashJobCancelled;
      }
    }
  }
  if (total) FireProgress(Percent(done, total));
  return skippedData ? FlashJobFailed : FlashJobDone;
}

// Compares the selected sectors with their data and takes those without a difference out of the
// job in two ways: they are deselected, so that EraseSectors passes over them, and marked
// unchanged, so that ProgramSectors skips them. The flag stays TRUE only when no selected sector
// was closed or different.
LONG CFlashMod::MarkUnchangedSectors(BOOL* allUnchanged) {
  *allUnchanged = TRUE;
  // Sectors that cannot be read back as they are count as changed: the program loop unlocks or
  // reports them.
  std::vector<CoFlashSector*> compared, closed;
  for (CoFlashSector* sector : m_sectors) {
    if (!sector->IsSelected()) continue;
    if (sector->IsLocked() || (sector->IsHWProtected() && !sector->IsUnlocked())) {
      // Deselected for the comparison only. VerifySectors fails on a closed sector with data,
      // which would end the job here instead of leaving that sector to the program loop.
      sector->SetSelected(FALSE);
      closed.push_back(sector);
    } else {
      sector->ClearDifferences();
      compared.push_back(sector);
    }
  }
  ULONG count = 0;
  const LONG result = VerifySectorsLocked(TRUE, &count, nullptr, FALSE);
  // The selection is given back before the result is tested, so it is restored after a failed
  // comparison too.
  for (CoFlashSector* sector : closed) {
    sector->SetSelected(TRUE);
    *allUnchanged = FALSE;
  }
  if (result != FlashJobDone) return result;
  for (CoFlashSector* sector : compared) {
    if (sector->Differences()) {
      *allUnchanged = FALSE;
    } else {
      sector->SetSelected(FALSE);
      sector->SetUnchanged(TRUE);
    }
  }
  return FlashJobDone;
}

LONG CFlashMod::ProgramSteps() {
  CFlashModSettings& s = m_settings;
  const BOOL safeHeaders = SafeHeaderHandlingActive();
  // The target's bytes around the loaded data: in partly loaded bursts, and with SimulateRAM in
  // the rest of each sector, which is erased and rewritten as a whole.
  if ((CanReadFlash() || CanReadByDriver()) && !s.autoChipErase && (!s.autoErase || s.simulateRam)) {
    // This has to come before any erase, which would destroy the bytes to be kept. A chip erase,
    // or a sector erase without simulateRam, does not keep them, so the read is left out then.
    const LONG result = ReadSectors();
    if (result != FlashJobDone) return result;
  }
  if (safeHeaders) {
    // FlashJobGoOn means that the normal steps below are still to be done. Any other result, done
    // included, ends the program steps here.
    const LONG result = ProgramWithSafeHeaders();
    if (result != FlashJobGoOn) {
      if (m_server) m_server->ReportChangedRanges();
      return result;
    }
    if (s.autoChipErase) {
      // The chip erase would take the header: the sectors with data are erased instead.
      s.autoChipErase = 0;
      // The reference s leads to m_settings, so the tests further down see the switch. The
      // selection has to follow, because ProgramSectionsJob made it from the earlier value of
      // autoErase.
      s.autoErase = 1;
      SelectSectorsWithData();
    }
  }
  BOOL nothingToDo = FALSE;
  if (s.skipUnchangedSectors) {
    if (s.autoChipErase) {
      Log(kLevelResults, 1, "Can't skip unchanged sectors when auto chip erase is active !");
    } else if (!CanVerifyByDriver() && !CanReadFlash()) {
      Log(kLevelResults, 1, "Skip unchanged sectors not supported !");
    } else {
      // Without an erase no sector was selected: every sector with data is compared.
      if (!s.autoErase && !s.simulateRam) SelectSectorsWithData();
      BOOL allUnchanged = FALSE;
      const LONG result = MarkUnchangedSectors(&allUnchanged);
      if (result != FlashJobDone) return result;
      if (allUnchanged) {
        Log(kLevelResults, 2, "No changed sectors found --> nothing to do");
        nothingToDo = TRUE;
      }
    }
  }
  // When nothing has changed, erase, program and verify are left out, but protection is still
  // installed below if it was asked for.
  if (!nothingToDo) {
    // While safe header handling is active, the sector erase runs with force and also takes
    // selected sectors that hold an active header, which it would otherwise skip.
    LONG result = FlashJobDone;
    if (s.autoChipErase)
      result = EraseChipSteps();
    else if (s.autoErase || s.simulateRam)
      result = EraseSectors(TRUE, safeHeaders);
    if (result != FlashJobDone) return result;
    result = ProgramSectors(FALSE);
    if (result != FlashJobDone) return result;
    if (s.autoVerify) {
      ULONG differences = 0;
      result = VerifySectorsLocked(FALSE, &differences, nullptr, FALSE);
      if (result != FlashJobDone) return result;
      // The verify returns done even when bytes differ, so the count has to be tested by itself to
      // make the job fail.
      if (differences) {
        ReportError(KE_PROGRAMMING_DIFFERENCES, E_FAIL, differences);
        return FlashJobFailed;
      }
    }
  }
  // Protection comes last, as it would stand in the way of the erase and the writes. Any result
  // but done, a cancel included, makes the job fail.
  if (s.autoChipProt && InstallProtectionOnTarget(1, 0) != FlashJobDone) return FlashJobFailed;
  if (m_server) m_server->ReportChangedRanges();
  return FlashJobDone;
}

HRESULT CFlashMod::ProgramSectionsJob() {
  // Starts as failed for the case that BeginJob refuses the job. The sectors are prepared before
  // BeginJob, so the clean-up at the end must run on that path too, which the frame of RunJob
  // would not do.
  LONG result = FlashJobFailed;
  for (CoFlashSector* sector : m_sectors) {
    sector->SetUnchanged(FALSE);
    if (!sector->HasSections(FALSE)) {
      sector->SetSelected(FALSE);
    } else if (m_settings.simulateRam) {
      // With simulateRam whole ranges are filled, so that the sector can be erased and rewritten
      // completely. Otherwise only partly loaded bursts are filled up, and the sector is selected
      // only if it is to be erased.
      sector->AllocateBuffers(TRUE);
      sector->FillWholeRanges();
      sector->SetSelected(TRUE);
    } else {
      sector->FillToBursts();
      sector->SetSelected(m_settings.autoErase);
    }
  }
  ResetCancel();
  if (BeginJob(0, FALSE)) {
    if (m_server) m_server->ClearChangedRanges();
    result = ProgramSteps();
    ClearSelection();
    EndJob();
  }
  for (CoFlashSector* sector : m_sectors) sector->RemoveLoaded(TRUE);
  return ToHResult(result);
}

// ---- verify ----

LONG CFlashMod::VerifyByCrc(CoFlashRange* range, ULONG first, ULONG size, ULONG& count, BOOL& readNeeded,
                            ULONG base, ULONG total) {
  // Compares a checksum of each piece over the host's buffer with one from the target. CRC32 is
  // used when the interface offers it; otherwise CRC16 comes from the driver or, without that
  // ability, from the interface. A result of done says only that the comparison ran: the outcome
  // is in count and readNeeded.
  Log(kLevelSteps, 2, "  Doing Verify-By-CRC");
  count = 0;
  const ULONG target = range->ToTarget(first);
  const BYTE* expected = range->BufferAtData(first);
  for (ULONG offset = 0; offset < size;) {
    const ULONG piece = std::min(kCrcPiece, size - offset);
    FireAction(KA_VERIFY, first + offset, first + offset + piece - 1);
    ULONG host = 0, onTarget = 0;
    if (m_flashIntf && m_flashIntf->CanChecksum32()) {
      if (ForbidIntfCrc32() || !m_flashIntf->CanChecksum16()) return FlashJobFailed;
      if (!m_flashIntf->Checksum(1, target + offset, piece, &onTarget)) {
        ReportError(KE_READ_FAILED);
        return FlashJobFailed;
      }
      host = CZEBCRCCalculator(32).CalcBlock(piece, expected + offset);
      Log(kLevelSteps, 2, "  CRC32, host: 0x%08X, target: 0x%08X", host, onTarget);
    } else {
      if (CanChecksumByDriver()) {
        const LONG result = ChecksumByDriver(target + offset, piece, CZEBCRCCalculator::c_dwCRC16Polynom, &onTarget);
        if (result != FlashJobDone) return result;
      } else if (!m_flashIntf || !m_flashIntf->Checksum(1, target + offset, piece, &onTarget)) {
        ReportError(KE_READ_FAILED);
        return FlashJobFailed;
      }
      host = CZEBCRCCalculator(CZEBCRCCalculator::c_dwCRC16Polynom).CalcBlock(piece, expected + offset);
      Log(kLevelSteps, 2, "  CRC, host: 0x%04X, target: 0x%04X", host, onTarget);
    }
    if (host != onTarget) {
      // The exact count comes from the read comparison of the whole section where it can run.
      if (CanReadFlashNow() || CanReadByDriver()) {
        readNeeded = TRUE;
        return FlashJobDone;
      }
      // A checksum cannot tell how many bytes differ, so the whole piece is counted. A section of
      // 40000 bytes has pieces of 32768 and 7232; one wrong byte in the second gives a count of
      // 7232.
      count += piece;
    }
    if (IsCancelled()) return FlashJobCancelled;
    offset += piece;
    FireProgress(Percent(base + offset, total));
  }
  return FlashJobDone;
}

// Reads the span of the sections (one, or a run of them with gaps) once and compares the loaded
// bytes with the buffer; the bytes in the gaps between the sections are read but neither compared
// nor counted.
LONG CFlashMod::VerifyByRead(CoFlashRange* range, const std::vector<std::pair<ULONG, ULONG>>& run, ULONG& count,
                             Win32Ext::CFile* log, BOOL stopAtFirst, ULONG base, ULONG total) {
  // For the run 0x100-0x17F and 0x190-0x1FF the span is 256 bytes, of which 240 are loaded.
  // Offsets 0x00-0x7F and 0x90-0xFF are compared, while 0x80-0x8F are only read.
  const ULONG first = run.front().first, size = run.back().second - first + 1;
  const ULONG loaded = LoadedBytesOf(run);
  const BYTE* expected = range->BufferAtData(first);
  if (!expected) return FlashJobFailed;
  Log(kLevelSteps, 2, "  Doing Verify-By-Read");
  count = 0;
  const ULONG target = range->ToTarget(first);
  size_t next = 0;  // the first section not yet compared to its end
  return ReadPieces(target, first, size, KA_VERIFY, [&](ULONG offset, ULONG piece, const BYTE* bytes) {
    const ULONG pieceEnd = offset + piece;  // offsets into the span, the end exclusive
    ULONG inPiece = 0;
    while (next < run.size()) {
      const ULONG from = run[next].first - first, to = run[next].second - first + 1;
      if (from >= pieceEnd) break;
      for (ULONG i = std::max(from, offset); i < std::min(to, pieceEnd); ++i) {
        if (bytes[i - offset] == expected[i]) continue;
        ++inPiece;
        if (log) log->Printf("0x%08X  0x%02X       0x%02X\n", target + i, expected[i], bytes[i - offset]);
      }
      // A section that reaches past this piece stays the current one, and its rest is compared
      // with the next piece. Since to is exclusive, a section with to equal to pieceEnd is
      // finished and next moves on.
      if (to > pieceEnd) break;
      ++next;
    }
    count += inPiece;
    // The total counts loaded bytes only, so the part of the span read so far is scaled down: with
    // 240 loaded bytes in a span of 256, an offset of 128 counts as 240 * 128 / 256 = 120.
    FireProgress(Percent(base + static_cast<ULONG>(uint64_t{loaded} * pieceEnd / size), total));
    // With stopAtFirst the read ends after the piece that holds the first difference, so count
    // covers the differences of that whole piece and not just one byte.
    return !(stopAtFirst && inPiece);
  });
}

LONG CFlashMod::VerifyRunByRead(CoFlashRange* range, const std::vector<std::pair<ULONG, ULONG>>& run, ULONG& count,
                                Win32Ext::CFile* log, BOOL stopAtFirst, ULONG& done, ULONG total) {
  const LONG result = VerifyByRead(range, run, count, log, stopAtFirst, done, total);
  if (result != FlashJobDone) return result;
  const ULONG loaded = LoadedBytesOf(run);
  m_verifiedBytes += loaded;
  done += loaded;
  return FlashJobDone;
}

LONG CFlashMod::VerifySection(CoFlashRange* range, ULONG first, ULONG last, ULONG& count, Win32Ext::CFile* log,
                              BOOL stopAtFirst, ULONG& done, ULONG total) {
  const ULONG size = last - first + 1;
  const BYTE* expected = range->BufferAtData(first);
  if (!expected) return FlashJobFailed;
  // Each method reports progress from this base and done moves once at the end, so a section
  // compared by two methods is not counted twice.
  const ULONG base = done;
  const BOOL byCrcOn = m_settings.verifyByCrc;
  BOOL readNeeded = FALSE, compared = FALSE, byCrc = FALSE, byRead = FALSE;
  count = 0;
  if (CanVerifyByDriver() && !(byCrcOn && CanChecksumByDriver())) {
    Log(kLevelSteps, 2, "  Doing Verify-By-Driver");
    FireAction(KA_VERIFY, first, last);
    ULONG differences = 0;
    const LONG result = VerifyBlockByDriver(range->ToTarget(first), size, expected, &differences);
    if (result != FlashJobDone) return result;
    FireProgress(Percent(base + size, total));
    count = differences;
    compared = TRUE;
  }
  if (byCrcOn && (CanChecksumByDriver() || (m_flashIntf && m_flashIntf->CanChecksum16()))) {
    const LONG result = VerifyByCrc(range, first, size, count, readNeeded, base, total);
    if (result != FlashJobDone) return result;
    compared = byCrc = TRUE;
  } else {
    // Without a CRC comparison the flash is read whenever that is possible, even after the
    // driver's comparison, and VerifyByRead then sets count anew.
    readNeeded = TRUE;
  }
  if (readNeeded && (CanReadFlash() || CanReadByDriver())) {
    const LONG result = VerifyByRead(range, {{first, last}}, count, log, stopAtFirst, base, total);
    if (result != FlashJobDone) return result;
    compared = byRead = TRUE;
  }
  if (!compared) {
    // No method could compare these bytes: none of them counts as verified.
    ReportError(KE_COMMAND_NOT_SUPPORTED);
    return FlashJobFailed;
  }
  // What decided the count: the read comparison, else the CRC of each piece, else the driver's
  // byte comparison.
  if (byCrc && !byRead) {
    ULONG& pieces = m_flashIntf && m_flashIntf->CanChecksum32() ? m_verifiedCrc32Pieces : m_verifiedCrc16Pieces;
    // Rounds up to whole pieces: 32768 bytes give 32767 / 32768 + 1 = 1, and 32769 bytes give 2.
    pieces += (size - 1) / kCrcPiece + 1;
  } else {
    m_verifiedBytes += size;
  }
  done = base + size;
  return FlashJobDone;
}

LONG CFlashMod::VerifySectors(BOOL selectedOnly, ULONG* differences, Win32Ext::CFile* log, BOOL stopAtFirst) {
  auto closed = [](CoFlashSector* sector) {
    return sector->IsLocked() || (sector->IsHWProtected() && !sector->IsUnlocked());
  };
  auto take = [&](CoFlashSector* sector) { return !selectedOnly || sector->IsSelected(); };
  ULONG total = 0, done = 0;
  for (CoFlashSector* sector : m_sectors)
    if (take(sector) && !closed(sector)) total += sector->Bytes(FALSE);
  FireProgress(0);
  *differences = 0;
  m_verifiedCrc16Pieces = m_verifiedCrc32Pieces = m_verifiedBytes = 0;
  BOOL skippedData = FALSE;
  const ULONG marginControl = m_settings.marginControl;
  for (ULONG i = 0; i < m_sectors.size(); ++i) {
    CoFlashSector* sector = m_sectors[i];
    if (!take(sector)) continue;
    BOOL marginSet = FALSE;
    const std::vector<CoFlashRange*>& ranges = sector->Ranges();
    for (ULONG r = 0; r < ranges.size(); ++r) {
      CoFlashRange* range = ranges[r];
      if (!range->HasSections(FALSE)) continue;
      // Tested after the check for sections, so a closed sector without loaded data raises no
      // error.
      if (closed(sector)) {
        // The job goes on with the other sectors but fails: these loaded bytes stay unchecked.
        ReportError(KE_SECTOR_PROTECTED_SKIP, E_FAIL, i);
        ++m_skipCount;
        skippedData = TRUE;
        continue;
      }
      Log(kLevelSteps, 2, "Verify Sector%u, Range%u ...", i, r);
      range->ClearDifferences();
      m_lastMarginCtrlVal = 0;
      if (marginControl && !marginSet) {
        if (CanSetMarginLevel()) {
          if (!SetMarginLevel(marginControl, i, sector)) {
            ReportError(KE_SET_MARGIN_LEVEL_FAILED);
            return FlashJobFailed;
          }
          m_lastMarginCtrlVal = m_marginCtrlPending;
          // Level 1 is what the end of the sector loop sets back, so a level of 1 needs no
          // restoring; marginSet then stays FALSE and the level is set again for each range with
          // data. Any other level is set once per sector.
          if (marginControl != 1) marginSet = TRUE;
        } else {
          Log(kLevelResults, 1, "  FLASH driver doesn't support margin control !");
        }
      }
      // Each step compares a run of sections: a run without gaps as one block, a run with gaps
      // by one read that compares only its loaded bytes, or, when the flash cannot be read,
      // section by section.
      std::vector<LoadedSpans> steps;
      for (LoadedSpans& run : JoinLoadedSpans(range->Loaded(), range->GetBurstSize())) {
        if (!RunHasGaps(run))
          steps.push_back({{run.front().first, run.back().second}});
        else if (CanReadFlash() || CanReadByDriver())
          steps.push_back(std::move(run));
        else
          for (const auto& span : run) steps.push_back({span});
      }
      for (const LoadedSpans& step : steps) {
        const ULONG first = step.front().first, last = step.back().second;
        ULONG count = 0;
        LONG result;
        // One span, which may be a joined run without gaps, can use every method of VerifySection.
        // Several spans need the read, which alone can leave out the bytes between them.
        if (step.size() == 1) {
          Log(kLevelSteps, 2, "  Verify Section: 0x%08X - 0x%08X (%u bytes)", first, last, last - first + 1);
          result = VerifySection(range, first, last, count, log, stopAtFirst, done, total);
        } else {
          Log(kLevelSteps, 2, "  Verify Sections: 0x%08X - 0x%08X (%u sections, %u bytes)", first, last,
              static_cast<ULONG>(step.size()), LoadedBytesOf(step));
          result = VerifyRunByRead(range, step, count, log, stopAtFirst, done, total);
        }
        if (result != FlashJobDone) return result;
        if (stopAtFirst)
          Log(kLevelSteps, 2, count ? "  differences in section found" : "  no differences in section found");
        else
          Log(kLevelSteps, 2, "  %u differences in section", count);
        range->AddDifferences(count);
        *differences += count;
        FireInfoText(platform::Format("%u differences", *differences).c_str());
        // This leaves only the current range; the following ranges and sectors are still compared.
        if (stopAtFirst && count) break;
      }
    }
    if (marginSet && !SetMarginLevel(1, i, sector)) {
      ReportError(KE_SET_MARGIN_LEVEL_FAILED);
      return FlashJobFailed;
    }
  }
  return skippedData ? FlashJobFailed : FlashJobDone;
}

LONG CFlashMod::VerifySectorsLocked(BOOL selectedOnly, ULONG* differences, Win32Ext::CFile* log,
                                    BOOL stopAtFirst) {
  // When BeginVerify does not succeed, EndVerify is not called and *differences is left untouched,
  // so callers set it to 0 beforehand. After a successful start, EndVerify runs whatever the
  // comparison returns.
  if (BeginVerify() != FlashJobDone) return FlashJobFailed;
  const LONG result = VerifySectors(selectedOnly, differences, log, stopAtFirst);
  EndVerify();
  return result;
}

HRESULT CFlashMod::VerifyJob(const char* logPath, ULONG* differences) {
  if (!differences) return E_POINTER;
  *differences = 0;
  Win32Ext::CFile file;
  Win32Ext::CFile* log = nullptr;
  if (logPath && *logPath) {
    // A text file: appended to, each line ending in CR LF like the head the window writes.
    if (!file.Open(logPath, "a")) {
      ReportError(KE_OPEN_VERIFY_LOG_FAILED, E_FAIL, logPath);
      return E_FAIL;
    }
    file.Printf("FlashMod: %s\n", m_name.c_str());
    file.WriteString("\n");
    file.WriteString("Address: expected: is:\n");
    log = &file;
  }
  // S_OK says that the comparison ran, not that the flash matches: the caller has to look at
  // *differences. The log is opened before the job, so a path that cannot be opened costs no
  // access to the target. Its closing line is written after a failed job too, with the count
  // reached so far.
  const HRESULT result = RunJob(0, FALSE, [&] { return VerifySectorsLocked(FALSE, differences, log, FALSE); });
  if (log) {
    file.Printf("%u differences\n\n", *differences);
    file.Close();
  }
  return result;
}

// ---- checksums ----

ULONG CFlashMod::ChecksumMode() const { return m_server ? m_server->GetChecksumMode() : CZEBCRCCalculator::c_dwCRC16Polynom; }

// The checksum of one block continued from a value, finished as the driver finishes each call
// (an odd last byte padded), so that chained blocks agree on the host and on the target.
static ULONG ChainBlock(ULONG mode, ULONG start, ULONG count, const BYTE* data) {
  CZEBCRCCalculator calculator(mode);
  calculator.SetCRC(start);
  calculator.AddBlock(count, data);
  return calculator.GetCRC();
}

// Works on the host's buffers alone, so it needs no job frame. *checksum is the start value as
// well as the result, and the caller must set it first. The sections are taken in the same order
// as in ChecksumSections, without which the two values could not agree.
HRESULT CFlashMod::CalcLoadedChecksum(ULONG* checksum) {
  if (!checksum) return E_POINTER;
  const ULONG mode = ChecksumMode();
  ULONG value = *checksum;
  WalkSections(
      FALSE, [](ULONG, ULONG) {},
      [&](CoFlashRange* range, ULONG first, ULONG last) {
        const BYTE* buffer = range->BufferAtData(first);
        if (buffer) value = ChainBlock(mode, value, last - first + 1, buffer);
        return FlashJobDone;
      });
  *checksum = value;
  return S_OK;
}

// The checksum of target memory [target, target + size) continued from value: by the driver in
// pieces, else by reading. Counts into done and reports progress.
LONG CFlashMod::ChecksumTarget(ULONG target, ULONG dataAddress, ULONG size, ULONG& value, ULONG& done, ULONG total,
                               BOOL actionByDriver) {
  const ULONG mode = ChecksumMode();
  if (CanChecksumByDriver()) {
    for (ULONG offset = 0; offset < size;) {
      const ULONG piece = std::min(kCrcPiece, size - offset);
      if (actionByDriver) FireAction(KA_CALC_CHECKSUM, dataAddress + offset, dataAddress + offset + piece - 1);
      const LONG result = ChecksumByDriver(target + offset, piece, mode, &value);
      if (result != FlashJobDone) return result;
      offset += piece;
      done += piece;
      FireProgress(Percent(done, total));
      if (IsCancelled()) return FlashJobCancelled;
    }
    return FlashJobDone;
  }
  if (!CanReadFlash()) {
    Log(0, 0, "Can't calculate a checksum !");
    return FlashJobFailed;
  }
  return ReadPieces(target, dataAddress, size, KA_CALC_CHECKSUM, [&](ULONG, ULONG piece, const BYTE* bytes) {
    // The pieces are even but the last, so finishing each piece finishes only the block's end.
    CZEBCRCCalculator calculator(mode);
    calculator.SetCRC(value);
    calculator.AddBlock(piece, bytes);
    value = calculator.GetCRC();
    done += piece;
    FireProgress(Percent(done, total));
    return true;
  });
}

// Reads the span of a run of sections once and continues the checksum over the loaded bytes,
// section by section as the driver computes each call; the bytes in the gaps count for nothing.
LONG CFlashMod::ChecksumRunByRead(CoFlashRange* range, const std::vector<std::pair<ULONG, ULONG>>& run, ULONG& value,
                                  ULONG& done, ULONG total) {
  const ULONG first = run.front().first, size = run.back().second - first + 1;
  const ULONG loaded = LoadedBytesOf(run);
  const ULONG base = done;
  // The whole span is kept because a section can be spread over several pieces, while ChainBlock
  // has to get each section in one call, so that an odd end is padded once and in the right place.
  std::vector<BYTE> span(size);
  const LONG result = ReadPieces(range->ToTarget(first), first, size, KA_CALC_CHECKSUM,
                                 [&](ULONG offset, ULONG piece, const BYTE* bytes) {
                                   std::copy(bytes, bytes + piece, span.begin() + offset);
                                   const uint64_t read = uint64_t{offset} + piece;
                                   FireProgress(Percent(base + static_cast<ULONG>(loaded * read / size), total));
                                   return true;
                                 });
  if (result != FlashJobDone) return result;
  const ULONG mode = ChecksumMode();
  // For sections 0x100-0x102 and 0x108-0x10F the span holds 16 bytes: the chain takes 3 bytes at
  // offset 0, then continues from that value with 8 bytes at offset 8.
  for (const auto& [from, to] : run) value = ChainBlock(mode, value, to - from + 1, span.data() + (from - first));
  done = base + loaded;
  return FlashJobDone;
}

LONG CFlashMod::ChecksumSections(ULONG* checksum) {
  ULONG total = 0, done = 0;
  for (CoFlashSector* sector : m_sectors) total += sector->Bytes(FALSE);
  FireProgress(0);
  // The sum runs in a local copy, so *checksum keeps its start value when the job fails or is
  // cancelled.
  ULONG value = *checksum;
  for (ULONG i = 0; i < m_sectors.size(); ++i) {
    const std::vector<CoFlashRange*>& ranges = m_sectors[i]->Ranges();
    for (ULONG r = 0; r < ranges.size(); ++r) {
      CoFlashRange* range = ranges[r];
      if (!range->HasSections(FALSE)) continue;
      Log(kLevelSteps, 2, "CalcCRC Sector%u, Range%u ...", i, r);
      for (const LoadedSpans& run : JoinLoadedSpans(range->Loaded(), range->GetBurstSize())) {
        LONG result = FlashJobDone;
        if (run.size() > 1 && CanReadFlash()) {
          // One read of the run instead of a driver command per section.
          const ULONG first = run.front().first, last = run.back().second;
          Log(kLevelSteps, 2, "  CalcCRC Sections: %08Xh - %08Xh (%u sections, %u bytes)", first, last,
              static_cast<ULONG>(run.size()), LoadedBytesOf(run));
          result = ChecksumRunByRead(range, run, value, done, total);
        } else {
          for (const auto& [first, last] : run) {
            const ULONG size = last - first + 1;
            Log(kLevelSteps, 2, "  CalcCRC Section: %08Xh - %08Xh (%u bytes)", first, last, size);
            result = ChecksumTarget(range->ToTarget(first), first, size, value, done, total, TRUE);
            if (result != FlashJobDone) break;
          }
        }
        if (result != FlashJobDone) return result;
      }
    }
  }
  *checksum = value;
  return FlashJobDone;
}

LONG CFlashMod::ChecksumAll(ULONG* checksum) {
  ULONG total = 0, done = 0;
  for (CoFlashSector* sector : m_sectors) total += sector->Size();
  FireProgress(0);
  ULONG value = *checksum;
  for (ULONG i = 0; i < m_sectors.size(); ++i) {
    const std::vector<CoFlashRange*>& ranges = m_sectors[i]->Ranges();
    for (ULONG r = 0; r < ranges.size(); ++r) {
      CoFlashRange* range = ranges[r];
      Log(kLevelSteps, 2, "CalcCRC Sector%u, Range%u ...", i, r);
      const LONG result =
          ChecksumTarget(range->TargetStart(), range->DataStart(), range->GetSize(), value, done, total, FALSE);
      if (result != FlashJobDone) return result;
    }
  }
  *checksum = value;
  return FlashJobDone;
}

HRESULT CFlashMod::CalcSectionsChecksumJob(ULONG* checksum) {
  if (!checksum) return E_POINTER;
  return RunJob(0, FALSE, [&] { return ChecksumSections(checksum); });
}

HRESULT CFlashMod::CalcChecksumJob(ULONG* checksum) {
  if (!checksum) return E_POINTER;
  return RunJob(0, FALSE, [&] { return ChecksumAll(checksum); });
}

// ---- empty test ----

LONG CFlashMod::TestEmptySector(ULONG index) {
  CoFlashSector* sector = GetSector(index);
  if (!sector) return FlashJobFailed;
  // A software-protected sector is not tested and keeps its former state, yet counts as passed. A
  // result of done therefore does not prove that all sectors were tested.
  if (sector->IsSWProtected()) return FlashJobDone;
  // The states are -1 for not known, 0 for not erased and 1 for erased. Starting from -1 keeps the
  // answer of an earlier test from surviving a failure at the first piece.
  sector->SetEmptyState(-1);
  const std::vector<CoFlashRange*>& ranges = sector->Ranges();
  CZEBCRCCalculator calculator(CZEBCRCCalculator::c_dwCRC16Polynom);
  for (ULONG r = 0; r < ranges.size(); ++r) {
    Log(kLevelSteps, 2, "TestEmpty Sector%u, Range%u ...", index, r);
    const ULONG start = ranges[r]->TargetStart(), size = ranges[r]->GetSize();
    for (ULONG offset = 0; offset < size;) {
      const ULONG piece = std::min(kCrcPiece, size - offset);
      if (CanTestEmptyByDriver()) {
        const LONG result = TestEmptyByDriver(start + offset, piece);
        if (result == FlashJobFailed) return FlashJobFailed;
        // 0 means not erased, and a cancel has the same value, so the job answers S_FALSE for
        // both. The state of the sector tells them apart: 0 here, -1 after a cancel.
        if (result == 0) {
          sector->SetEmptyState(0);
          return 0;
        }
      } else {
        ULONG target = 0;
        if (CanChecksumByDriver()) {
          const LONG result = ChecksumByDriver(start + offset, piece, CZEBCRCCalculator::c_dwCRC16Polynom, &target);
          if (result != FlashJobDone) return result;
        } else {
          if (!m_flashIntf || !m_flashIntf->CanChecksum16()) return FlashJobFailed;
          if (!m_flashIntf->Checksum(1, start + offset, piece, &target)) {
            ReportError(KE_READ_FAILED);
            return FlashJobFailed;
          }
        }
        // No data is read here: the target's checksum is compared with that of the same number of
        // bytes that all equal m_erasedByte.
        if (target != calculator.CalcBytes(m_erasedByte, piece)) {
          sector->SetEmptyState(0);
          return 0;
        }
      }
      sector->SetEmptyState(1);
      if (IsCancelled()) {
        // The pieces tested so far prove nothing about the rest, so the state goes back to not
        // known.
        sector->SetEmptyState(-1);
        return FlashJobCancelled;
      }
      offset += piece;
    }
  }
  sector->SetEmptyState(1);
  return FlashJobDone;
}

// Tests the sectors the filter lets through; -1 on a failure, 0 when one was not erased or the
// test was cancelled, else 1.
template <class F>
LONG CFlashMod::TestEmptySectors(F&& take) {
  LONG answer = FlashJobDone;
  for (ULONG i = 0; i < m_sectors.size(); ++i) {
    // The filter must be called just once per sector, because that of EmptyTestSelectedJob clears
    // the selection and would answer false the second time. Counting with it beforehand, as
    // EraseSectors does with its own test, would break this.
    if (!take(m_sectors[i])) continue;
    const LONG result = TestEmptySector(i);
    if (result == FlashJobFailed) return FlashJobFailed;
    // After a cancel the loop goes on: every later sector is tested up to its first piece, so none
    // keeps the state of an earlier test.
    if (result == 0) answer = 0;
  }
  return answer;
}

HRESULT CFlashMod::EmptyTestChipJob() {
  return RunJob(0, FALSE, [&] { return TestEmptySectors([](CoFlashSector*) { return true; }); });
}

HRESULT CFlashMod::EmptyTestSectorJob(ULONG index) {
  return RunJob(0, FALSE, [&] { return TestEmptySector(index); });
}

HRESULT CFlashMod::EmptyTestSelectedJob() {
  return RunJob(0, FALSE, [&] {
    return TestEmptySectors([](CoFlashSector* sector) {
      if (!sector->IsSelected()) {
        // A sector outside the selection goes back to not known, so that an old answer is not
        // taken for one of this test.
        sector->SetEmptyState(-1);
        return false;
      }
      sector->SetSelected(FALSE);
      return true;
    });
  });
}

// ---- protection ----

LONG CFlashMod::ProtectSectors(BOOL selectedOnly) {
  auto eligible = [&](CoFlashSector* sector) { return !selectedOnly || sector->IsSelected(); };
  const auto count = std::count_if(m_sectors.begin(), m_sectors.end(), eligible);
  const LONG step = count ? static_cast<LONG>(100 / count) : 0;
  LONG progress = 0;
  FireProgress(0);
  for (ULONG i = 0; i < m_sectors.size(); ++i) {
    CoFlashSector* sector = m_sectors[i];
    if (!eligible(sector)) continue;
    sector->SetSelected(FALSE);
    Log(kLevelSteps, 2, "ProtectSector %u", i);
    const LONG result = ProtectSectorOnTarget(i, sector);
    // After a failure the sectors not yet reached stay selected, while this one and those before
    // it have already lost their mark.
    if (result != FlashJobDone) return result;
    progress += step;
    FireProgress(progress);
  }
  return FlashJobDone;
}

HRESULT CFlashMod::ProtectChipJob() {
  return RunJob(0, FALSE, [&] {
    FireProgress(0);
    const LONG result = ProtectChipOnTarget();
    if (result == FlashJobDone) FireProgress(100);
    return result;
  });
}

HRESULT CFlashMod::ProtectSelectedJob() {
  return RunJob(0, FALSE, [&] { return ProtectSectors(TRUE); });
}

HRESULT CFlashMod::InstallProtectionJob(ULONG a, ULONG b) {
  // The driver is asked for here and in RemoveProtectionJob, unlike in the other jobs that use
  // RunJob. The selection is cleared whatever the command returns.
  return RunJob(0, TRUE, [&] {
    const LONG result = InstallProtectionOnTarget(a, b);
    ClearSelection();
    return result;
  });
}

// These answer success only for a done command.
HRESULT CFlashMod::RemoveProtectionJob() {
  // A cancel is turned into -1 as well, so the caller gets E_FAIL and not S_FALSE, which would
  // pass a SUCCEEDED test although the command was not completed.
  return RunJob(0, TRUE, [&] { return RemoveProtectionOnTarget(0) == FlashJobDone ? 1 : -1; });
}

HRESULT CFlashMod::DisableProtectionJob() {
  return RunJob(0, FALSE, [&] { return DisableProtectionOnTarget() == FlashJobDone ? 1 : -1; });
}

HRESULT CFlashMod::FamilyCommandJob(ULONG argument) {
  return RunJob(0, FALSE, [&] { return FamilyCommand(argument) == FlashJobDone ? 1 : -1; });
}
