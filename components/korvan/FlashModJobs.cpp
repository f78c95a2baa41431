// The jobs of the flash module base: erase, empty test, checksum, protection and the protection
// commands, as loops over the sector table that call the derived module's target operations.
#include <algorithm>
#include <cstdarg>
#include <cstdint>

#include "components/korvan/FlashIntf.h"
#include "components/korvan/FlashMod.h"
#include "components/korvan/KorvanError.h"
#include "framework/base/ZEBCRCCalculator.h"
#include "framework/header/ComponentResources.h"
#include "platform/core/Text.h"

namespace {

// Both piece sizes have to stay even. ChecksumTarget finishes the checksum after each piece and an
// odd piece is padded, so an odd size would put padding inside a block. This constant also sizes
// the stack buffer of the read path.
constexpr ULONG kReadPiece = 4096;
constexpr ULONG kCrcPiece = 32768;
constexpr ULONG kHeaderSize = 32;
constexpr ULONG kValidHeaderMark = 0xDEADBEEFu;

// A cancelled job becomes S_FALSE, which SUCCEEDED accepts, so a caller that must know has to
// compare with S_OK. The empty tests also answer 0 for a sector that is not erased, and that
// arrives as S_FALSE too.
HRESULT ToHResult(LONG result) {
  if (result == FlashJobFailed) return E_FAIL;
  return result == FlashJobCancelled ? S_FALSE : S_OK;
}

// done * 100 / total without overflow, truncated.
LONG Percent(ULONG done, ULONG total) {
  // The product is formed in 64 bits because 67108864 * 100 no longer fits in 32. For example
  // 32768 of 98304 bytes gives 33, and a total of zero gives 0 instead of a division by zero.
  return total ? static_cast<LONG>(uint64_t{done} * 100 / total) : 0;
}

}  // namespace

// ---- the frame of every job ----

template <class F>
HRESULT CFlashMod::RunJob(ULONG flags, BOOL driverNeeded, F&& work) {
  // A cancel left over from an earlier job would otherwise stop this one at its first check.
  ResetCancel();
  // A job that could not begin is not ended: EndJob pairs only with a successful BeginJob.
  if (!BeginJob(flags, driverNeeded)) return E_FAIL;
  // The steps run as a callable, so their early returns come back here and EndJob still follows.
  const LONG result = work();
  EndJob();
  return ToHResult(result);
}

// The arguments must match the placeholders of the string resource in number and type, since they
// go unchecked into a printf-style formatter. An id without a string fires nothing.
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
      // Ranges without matching sections are left out before onRange, so the log names only ranges
      // that are worked on.
      if (!range->HasSections(fillOnly)) continue;
      onRange(i, r);
      SectionList::CSectionList& list = range->Loaded();
      for (ULONG s = 0; s < list.GetSectionCount(); ++s) {
        const SectionList::CSection* section = list.GetSectionByIndex(s);
        // With fillOnly, the selected flag of a section is what marks it as a fill section.
        if (!section || (fillOnly && !section->IsSelected())) continue;
        // The end address is inclusive, so the callbacks compute the size as last - first + 1:
        // 0x1000 to 0x10FF is 0x100 bytes.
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
  // The count has to be taken before the loop, because the loop clears the selection that eligible
  // looks at.
  const auto count = std::count_if(m_sectors.begin(), m_sectors.end(), eligible);
  // The step is kept as a fraction so that rounding does not add up: eight sectors give 12.5 each,
  // shown as 12, 25, 37 and so on.
  const double step = count ? 100.0 / static_cast<double>(count) : 0.0;
  double progress = 0.0;
  LONG erased = 0;
  m_skipCount = 0;
  FireProgress(0);
  for (ULONG i = 0; i < m_sectors.size(); ++i) {
    CoFlashSector* sector = m_sectors[i];
    if (!eligible(sector)) continue;
    // Cleared before the erase, so a sector that fails is no longer selected, while those after it
    // still are.
    sector->SetSelected(FALSE);
    // The header test reads target memory, and force bypasses it by short circuit.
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
      // Counts only sectors kept for their header. Protected or locked ones are filtered out
      // earlier and show up neither here nor in the step size.
      ++m_skipCount;
      progress += step;
    }
  }
  return FlashJobDone;
}

LONG CFlashMod::EraseChipSteps() {
  Log(kLevelSteps, 2, "EraseChip");
  if (!CanEraseChip()) return EraseSectors(FALSE, FALSE);
  FireProgress(0);
  FireAction(KA_ERASE_CHIP);
  const LONG result = EraseChipOnTarget();
  if (result == FlashJobDone) {
    FireProgress(100);
    // A chip erase is recorded for every sector, without the protection filter of EraseSectors.
    // When it fails, nothing is recorded.
    for (CoFlashSector* sector : m_sectors) AddSectorModified(sector);
  }
  return result;
}

HRESULT CFlashMod::EraseChipJob() {
  return RunJob(0, FALSE, [&] {
    // The change list is emptied first and reported at the end even after a failure, so sectors
    // erased before the failing one still reach the server.
    if (m_server) m_server->ClearChangedRanges();
    LONG result;
    // With the safe header handling active the erase leaves the sectors with an active header.
    if (SafeHeaderHandlingActive())
      result = EraseSectors(FALSE, FALSE);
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
    // A sector that is not found or is software protected leaves this value in place, and the job
    // answers E_FAIL without touching the target.
    LONG result = FlashJobFailed;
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
    // EraseSectors deselects only the sectors it takes on. Protected and locked ones, and those
    // behind a failure, are still selected at this point.
    ClearSelection();
    if (m_server) m_server->ReportChangedRanges();
    return result;
  });
}

// ---- read back of the fill sections ----

LONG CFlashMod::ReadSectors() {
  ULONG total = 0, done = 0;
  // Summed with the same fill-only filter as the walk below, so that done and total measure the
  // same bytes.
  for (CoFlashSector* sector : m_sectors) total += sector->Bytes(TRUE);
  FireProgress(0);
  return WalkSections(
      TRUE, [&](ULONG i, ULONG r) { Log(kLevelSteps, 2, "Read Sector%u, Range%u ...", i, r); },
      [&](CoFlashRange* range, ULONG first, ULONG last) -> LONG {
        // A section without a buffer is passed over and its bytes are not added to done.
        BYTE* buffer = range->BufferAtData(first);
        if (!buffer) return FlashJobDone;
        const ULONG size = last - first + 1;
        // Sections carry data addresses while the target is read by target address, so each block
        // has to be converted through its range.
        const ULONG target = range->ToTarget(first);
        Log(kLevelSteps, 2, "  Read Block: %08Xh - %08Xh (%u bytes)", target, target + size - 1, size);
        FireAction(KA_READING, target, target + size - 1);
        if (!ReadMemory(target, size, buffer, 0)) {
          ReportError(KE_READ_FAILED);
          return FlashJobFailed;
        }
        // Tested after the read, so on a cancel the block just read is already in the loaded data.
        if (IsCancelled()) return FlashJobCancelled;
        done += size;
        FireProgress(Percent(done, total));
        return FlashJobDone;
      });
}

// ---- checksums ----

ULONG CFlashMod::ChecksumMode() const { return m_server ? m_server->GetChecksumMode() : CZEBCRCCalculator::c_dwCRC16Polynom; }

// The checksum of one block continued from a value, finished as the driver finishes each call
// (an odd last byte padded), so that chained blocks agree on the host and on the target.
static ULONG ChainBlock(ULONG mode, ULONG start, ULONG count, const BYTE* data) {
  // A new calculator for each block, seeded with the running value, reproduces on the host the way
  // the driver is called block by block.
  CZEBCRCCalculator calculator(mode);
  calculator.SetCRC(start);
  calculator.AddBlock(count, data);
  return calculator.GetCRC();
}

// The parameter is both start value and result. This works on loaded data alone, so it needs no
// job frame, and it walks the sections in the same order as ChecksumSections; with the same start
// value the two results can be compared.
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
    // A block of 70000 bytes goes to the driver as 32768, 32768 and 4464 bytes. The value is
    // passed by address, so each call continues from the last.
    for (ULONG offset = 0; offset < size;) {
      const ULONG piece = std::min(kCrcPiece, size - offset);
      // Only the driver path makes this message optional: ChecksumSections asks for it and
      // ChecksumAll does not. The read path below fires it for each piece.
      if (actionByDriver) FireAction(KA_CALC_CHECKSUM, dataAddress + offset, dataAddress + offset + piece - 1);
      const LONG result = ChecksumByDriver(target + offset, piece, mode, &value);
      if (result != FlashJobDone) return result;
      offset += piece;
      done += piece;
      FireProgress(Percent(done, total));
    }
    return FlashJobDone;
  }
  if (!CanReadFlash()) {
    Log(0, 0, "Can't calculate a checksum !");
    return FlashJobFailed;
  }
  BYTE buffer[kReadPiece];
  for (ULONG offset = 0; offset < size;) {
    const ULONG piece = std::min(kReadPiece, size - offset);
    FireAction(KA_CALC_CHECKSUM, dataAddress + offset, dataAddress + offset + piece - 1);
    if (!ReadMemory(target + offset, piece, buffer, 0)) {
      ReportError(KE_READ_FAILED);
      return FlashJobFailed;
    }
    if (IsCancelled()) return FlashJobCancelled;
    // The pieces are even but the last, so finishing each piece finishes only the block's end.
    CZEBCRCCalculator calculator(mode);
    calculator.SetCRC(value);
    calculator.AddBlock(piece, buffer);
    value = calculator.GetCRC();
    offset += piece;
    done += piece;
    FireProgress(Percent(done, total));
  }
  return FlashJobDone;
}

LONG CFlashMod::ChecksumSections(ULONG* checksum) {
  ULONG total = 0, done = 0;
  for (CoFlashSector* sector : m_sectors) total += sector->Bytes(FALSE);
  FireProgress(0);
  // The sum runs in a local copy and is stored only when the walk completes, so a failure or
  // cancel leaves the caller's start value unchanged.
  ULONG value = *checksum;
  const LONG result = WalkSections(
      FALSE, [&](ULONG i, ULONG r) { Log(kLevelSteps, 2, "CalcCRC Sector%u, Range%u ...", i, r); },
      [&](CoFlashRange* range, ULONG first, ULONG last) {
        const ULONG size = last - first + 1;
        Log(kLevelSteps, 2, "  CalcCRC Section: %08Xh - %08Xh (%u bytes)", first, last, size);
        return ChecksumTarget(range->ToTarget(first), first, size, value, done, total, TRUE);
      });
  if (result == FlashJobDone) *checksum = value;
  return result;
}

// Covers each range in full, loaded or not, which is why the total is built from the sector sizes
// and not from section bytes. The result depends on the table order of sectors and ranges, since
// the value is chained through them.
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
  // A protected sector is passed as done without a test, and its recorded empty state stays as it
  // was.
  if (sector->IsSWProtected()) return FlashJobDone;
  // The state is -1 for unknown, 0 for not erased and 1 for erased.
  sector->SetEmptyState(-1);
  const std::vector<CoFlashRange*>& ranges = sector->Ranges();
  // The polynomial is fixed here instead of taken from ChecksumMode, because both sides of the
  // comparison below are computed in this function.
  CZEBCRCCalculator calculator(CZEBCRCCalculator::c_dwCRC16Polynom);
  for (ULONG r = 0; r < ranges.size(); ++r) {
    Log(kLevelSteps, 2, "TestEmpty Sector%u, Range%u ...", index, r);
    const ULONG start = ranges[r]->TargetStart(), size = ranges[r]->GetSize();
    for (ULONG offset = 0; offset < size;) {
      const ULONG piece = std::min(kCrcPiece, size - offset);
      if (CanTestEmptyByDriver()) {
        const LONG result = TestEmptyByDriver(start + offset, piece);
        if (result == FlashJobFailed) return FlashJobFailed;
        if (result == 0) {
          sector->SetEmptyState(0);
          return 0;
        }
      } else {
        // Starts at zero for each piece, so that every piece is compared on its own and not
        // chained to the one before.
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
        // No data is compared: the piece counts as erased when its checksum equals that of the
        // same number of m_erasedByte values. The first piece that differs ends the test.
        if (target != calculator.CalcBytes(m_erasedByte, piece)) {
          sector->SetEmptyState(0);
          return 0;
        }
      }
      // Set for the pieces tested so far; a cancel takes it back to unknown, because the rest of
      // the sector was not looked at.
      sector->SetEmptyState(1);
      if (IsCancelled()) {
        sector->SetEmptyState(-1);
        return FlashJobCancelled;
      }
      offset += piece;
    }
  }
  // Also reached by a sector without ranges, which therefore counts as erased.
  sector->SetEmptyState(1);
  return FlashJobDone;
}

// Tests the sectors the filter lets through; -1 on a failure, 0 when one was not erased or the
// test was cancelled, else 1.
template <class F>
LONG CFlashMod::TestEmptySectors(F&& take) {
  LONG answer = FlashJobDone;
  for (ULONG i = 0; i < m_sectors.size(); ++i) {
    if (!take(m_sectors[i])) continue;
    const LONG result = TestEmptySector(i);
    if (result == FlashJobFailed) return FlashJobFailed;
    // A sector that is not erased does not end the loop, so the remaining sectors still get their
    // own state. A failure ends it at once.
    if (result == 0) {
      answer = 0;
      if (IsCancelled()) break;  // a cancel stops at the sector being tested
    }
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
    // The filter has side effects: it consumes the selection and resets the state of unselected
    // sectors to unknown. Sectors behind a failure or cancel are never offered to it and keep
    // both.
    return TestEmptySectors([](CoFlashSector* sector) {
      if (!sector->IsSelected()) {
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
  // A whole-number step, unlike the one in EraseSectors: three sectors give 33 each and end at 99,
  // and more than 100 sectors give a step of 0.
  const LONG step = count ? static_cast<LONG>(100 / count) : 0;
  LONG progress = 0;
  FireProgress(0);
  for (ULONG i = 0; i < m_sectors.size(); ++i) {
    CoFlashSector* sector = m_sectors[i];
    if (!eligible(sector)) continue;
    sector->SetSelected(FALSE);
    Log(kLevelSteps, 2, "ProtectSector %u", i);
    const LONG result = ProtectSectorOnTarget(i, sector);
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
  return RunJob(0, TRUE, [&] {
    const LONG result = InstallProtectionOnTarget(a, b);
    // Runs whatever the result was, so the selection does not survive a failed attempt.
    ClearSelection();
    return result;
  });
}

// These answer success only for a done command.
HRESULT CFlashMod::RemoveProtectionJob() {
  // Any result other than done is turned into -1, so a cancel comes back as E_FAIL here and not as
  // S_FALSE.
  return RunJob(0, TRUE, [&] { return RemoveProtectionOnTarget(0) == FlashJobDone ? 1 : -1; });
}

HRESULT CFlashMod::DisableProtectionJob() {
  return RunJob(0, FALSE, [&] { return DisableProtectionOnTarget() == FlashJobDone ? 1 : -1; });
}

HRESULT CFlashMod::FamilyCommandJob(ULONG argument) {
  return RunJob(0, FALSE, [&] { return FamilyCommand(argument) == FlashJobDone ? 1 : -1; });
}

// ---- safe boot headers ----

static BOOL IsValidHeader(const BYTE* header) {
  // The mark is stored little endian in bytes 4 to 7, so a valid header holds EF BE AD DE there.
  // Each byte is widened to ULONG first, because shifting a promoted int by 24 could reach the
  // sign bit.
  const ULONG mark = ULONG{header[4]} | ULONG{header[5]} << 8 | ULONG{header[6]} << 16 | ULONG{header[7]} << 24;
  return mark == kValidHeaderMark;
}

BOOL CFlashMod::IsValidHeaderOnTarget(ULONG address) {
  BYTE header[kHeaderSize];
  // A failed read counts as no valid header, and the buffer is not looked at in that case.
  return ReadMemory(address, kHeaderSize, header, 0) && IsValidHeader(header);
}

BOOL CFlashMod::IsValidHeaderInData(ULONG address) {
  BYTE header[kHeaderSize];
  return ReadLoadedData(address, kHeaderSize, header) && IsValidHeader(header);
}

BOOL CFlashMod::SectorHoldsActiveHeader(CoFlashSector* sector) {
  if (!SafeHeaderHandlingActive() || !sector) return FALSE;
  auto holds = [sector](ULONG target) {
    for (CoFlashRange* range : sector->Ranges())
      if (target >= range->TargetStart() && target - range->TargetStart() < range->GetSize()) return true;
    return false;
  };
  // The address check comes first, so target memory is read only for a sector that contains one of
  // the two header addresses.
  return (holds(Header1Address()) && IsValidHeaderOnTarget(Header1Address())) ||
         (holds(Header2Address()) && IsValidHeaderOnTarget(Header2Address()));
}
