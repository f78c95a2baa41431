// The safe boot header handling of the flash module base: while the target starts from a boot
// header in its flash (alternate boot mode), programming and erasing keep at least one valid
// header on the target at every moment. Either the valid header stays untouched until the new
// one is proven on the target, or a temporary header goes into the other location first.
#include "components/korvan/engine/FlashMod.h"
#include "components/korvan/engine/KorvanError.h"
#include "framework/seclist/AutoSecListReader.h"

namespace {

// Both header checks read this many bytes into a stack buffer, though only bytes 4 to 7 decide, so
// the size must stay at least 8.
constexpr ULONG kHeaderSize = 32;
constexpr ULONG kValidHeaderMark = 0xDEADBEEFu;

// The mark is assembled from bytes 4 to 7, lowest byte first, so the result doesn't depend on the
// host's byte order: EF BE AD DE gives 0xDEADBEEF. The other bytes of the header have no
// influence.
BOOL IsValidHeader(const BYTE* header) {
  const ULONG mark = ULONG{header[4]} | ULONG{header[5]} << 8 | ULONG{header[6]} << 16 | ULONG{header[7]} << 24;
  return mark == kValidHeaderMark;
}

}  // namespace

// A failed read counts as no valid header, so callers can't tell an unreadable location from an
// empty one.
BOOL CFlashMod::IsValidHeaderOnTarget(ULONG address) {
  BYTE header[kHeaderSize];
  return ReadMemory(address, kHeaderSize, header, 0) && IsValidHeader(header);
}

// Makes the same test on the loaded data instead of the target; when ReadLoadedData can't deliver
// the bytes the answer is FALSE.
BOOL CFlashMod::IsValidHeaderInData(ULONG address) {
  BYTE header[kHeaderSize];
  return ReadLoadedData(address, kHeaderSize, header) && IsValidHeader(header);
}

// Compares the offset into the range with its size instead of computing an end address, which
// could wrap: a range at 0xFFFF0000 of size 0x10000 would end at 0, while offset 0xFFFF is still
// below the size. Returns nullptr when no range holds the address.
CoFlashSector* CFlashMod::SectorOfTarget(ULONG target) const {
  for (CoFlashSector* sector : m_sectors)
    for (CoFlashRange* range : sector->Ranges())
      if (target >= range->TargetStart() && target - range->TargetStart() < range->GetSize()) return sector;
  return nullptr;
}

// The sector is compared before the target is read, so a sector that holds neither header location
// costs no target access.
BOOL CFlashMod::SectorHoldsActiveHeader(CoFlashSector* sector) {
  if (!SafeHeaderHandlingActive() || !sector) return FALSE;
  return (SectorOfTarget(Header1Address()) == sector && IsValidHeaderOnTarget(Header1Address())) ||
         (SectorOfTarget(Header2Address()) == sector && IsValidHeaderOnTarget(Header2Address()));
}

// A file from the settings wins over the module's default. The result is empty when both are,
// which FindHeaderFile turns into the missing file error.
std::string CFlashMod::HeaderFile(int location) const {
  const std::string& setting = location == 1 ? m_settings.abmHeader1 : m_settings.abmHeader2;
  if (!setting.empty()) return setting;
  return location == 1 ? m_defAbmHeader1 : m_defAbmHeader2;
}

// Overwrites the whole selection, so a caller that wants to spare a sector must deselect it
// afterwards.
void CFlashMod::SelectSectorsWithData() {
  for (CoFlashSector* sector : m_sectors) sector->SetSelected(sector->HasSections(FALSE));
}

// Stops at the first failure and leaves the earlier sectors stashed; both callers then undo this
// with RestoreSectorsExcept(nullptr).
BOOL CFlashMod::StashAllSectors() {
  for (CoFlashSector* sector : m_sectors)
    if (!sector->Stash()) return FALSE;
  return TRUE;
}

// With nullptr every sector is restored. The first failure ends the loop, leaving the later
// sectors unrestored.
BOOL CFlashMod::RestoreSectorsExcept(CoFlashSector* kept) {
  for (CoFlashSector* sector : m_sectors)
    if (sector != kept && !sector->Restore()) return FALSE;
  return TRUE;
}

// Never answers success, so call it only after a failed verify or one with differences. A
// cancelled verify passes through without a report; a verify that broke off reports -1, since its
// count means nothing.
LONG CFlashMod::ReportDifferences(LONG verifyResult, ULONG differences) {
  if (verifyResult == FlashJobCancelled) return FlashJobCancelled;
  const LONG count = verifyResult == FlashJobDone ? static_cast<LONG>(differences) : -1;
  ReportError(KE_PROGRAMMING_DIFFERENCES, E_FAIL, count);
  return FlashJobFailed;
}

// ---- the program job's strategies ----

LONG CFlashMod::ProgramWithSafeHeaders() {
  // Picks the strategy from which header is valid on the target and what the new data hold at both
  // locations. FlashJobGoOn means that nothing was erased or programmed here and no header needs
  // special care.
  Log(kLevelResults, 2, "Programming with Safe ABM Header handling ...");
  // active: the location whose valid header is on the target; other: the second location.
  auto choose = [&](int active, ULONG activeAt, int other, ULONG otherAt) -> LONG {
    // Tested first because it needs no temporary header: the active one stays in place while the
    // new one is written to the other location.
    if (IsValidHeaderInData(otherAt)) {
      Log(kLevelSteps, 2, "Valid ABM header %d found in new data", other);
      return ProgramKeepingHeader(activeAt, otherAt);
    }
    // The new data replace only the active header, so the other location must carry a temporary
    // one meanwhile; hence the file of the other location is used.
    if (IsValidHeaderInData(activeAt)) {
      Log(kLevelSteps, 2, "Valid ABM header %d found in new data", active);
      const std::string file = HeaderFile(other);
      // Whatever fails, the loaded data come back out of the stashes.
      const LONG result = StashAllSectors() ? ProgramViaTemporaryHeader(file, activeAt) : FlashJobFailed;
      // On success ProgramViaTemporaryHeader has already restored all sectors.
      if (result != FlashJobDone) RestoreSectorsExcept(nullptr);
      return result;
    }
    if (!HasLoadedDataAt(activeAt)) {
      Log(kLevelSteps, 2, "ABM header %d on target will not be replaced", active);
      return FlashJobGoOn;
    }
    // The new data cover the active header without bringing a valid one, so the job is refused
    // before anything is erased.
    Log(kLevelResults, 0, "No valid header in new data and can't keep header on target !");
    return FlashJobFailed;
  };
  // 3 - first gives the other location: 1 becomes 2 and 2 becomes 1. An answer other than 2 counts
  // as 1.
  const int first = FirstHeaderLocation() == 2 ? 2 : 1, second = 3 - first;
  const ULONG firstAt = first == 1 ? Header1Address() : Header2Address();
  const ULONG secondAt = first == 1 ? Header2Address() : Header1Address();
  if (IsValidHeaderOnTarget(firstAt)) {
    Log(kLevelSteps, 2, "Valid ABM header %d found on target", first);
    return choose(first, firstAt, second, secondAt);
  }
  if (!IsValidHeaderOnTarget(secondAt)) {
    Log(kLevelResults, 1, "No valid ABM header on target");
    return FlashJobGoOn;
  }
  Log(kLevelSteps, 2, "Valid ABM header %d found on target", second);
  return choose(second, secondAt, first, firstAt);
}

// Works in two passes: first all sectors with data except the one holding the kept header, then
// that sector alone. The second pass starts only after the first is verified and the header at the
// replaced address is read back as valid, so a failure before that leaves the old header
// untouched.
LONG CFlashMod::ProgramKeepingHeader(ULONG kept, ULONG replaced) {
  CoFlashSector* keptSector = SectorOfTarget(kept);
  if (!keptSector) return FlashJobFailed;
  SelectSectorsWithData();
  keptSector->SetSelected(FALSE);
  Log(kLevelSteps, 2, "Program main data ...");
  LONG result = EraseSectors(TRUE, TRUE);
  if (result != FlashJobDone) return result;
  // The selection is built anew after the erase, so programming doesn't rely on what the erase job
  // left selected.
  SelectSectorsWithData();
  keptSector->SetSelected(FALSE);
  result = ProgramSectors(TRUE);
  if (result != FlashJobDone) return result;
  ULONG differences = 0;
  LONG verified = VerifySectorsLocked(TRUE, &differences, nullptr, FALSE);
  if (verified == FlashJobDone && differences == 0) {
    // The last check before the old header may go.
    if (!IsValidHeaderOnTarget(replaced)) {
      ReportError(NoValidHeadersError());
      return FlashJobFailed;
    }
    ClearSelection();
    // Without new data for its sector the old header simply stays, and both locations are then
    // valid.
    if (!keptSector->HasSections(FALSE)) return FlashJobDone;
    keptSector->SetSelected(TRUE);
    Log(kLevelSteps, 2, "%s", ReplacingSafeHeaderText());
    result = EraseSectors(TRUE, TRUE);
    if (result != FlashJobDone) return result;
    keptSector->SetSelected(TRUE);
    result = ProgramSectors(TRUE);
    if (result != FlashJobDone) return result;
    differences = 0;
    verified = VerifySectorsLocked(TRUE, &differences, nullptr, FALSE);
    if (verified == FlashJobDone && differences == 0) {
      ClearSelection();
      return FlashJobDone;
    }
  }
  return ReportDifferences(verified, differences);
}

// Expects the loaded data of all sectors in their stashes, because ProgramHeaderFile removes
// whatever is loaded. The steps are: temporary header, main data, check of the new header, then
// the temporary header's sector gets its own contents. The caller restores the stashes on failure.
LONG CFlashMod::ProgramViaTemporaryHeader(const std::string& file, ULONG replaced) {
  Log(kLevelSteps, 2, "%s", ProgramSafeHeaderText());
  BOOL programmedHeader = FALSE;
  CoFlashSector* temporary = ProgramHeaderFile(file, TRUE, &programmedHeader);
  // The temporary sector's data stay stashed, so the main pass has nothing to program over the
  // temporary header.
  if (!temporary || !RestoreSectorsExcept(temporary)) return FlashJobFailed;
  Log(kLevelSteps, 2, "Program main data ...");
  LONG result = EraseSectors(TRUE, TRUE);
  if (result != FlashJobDone) return result;
  result = ProgramSectors(FALSE);
  if (result != FlashJobDone) return result;
  ULONG differences = 0;
  LONG verified = VerifySectorsLocked(FALSE, &differences, nullptr, FALSE);
  // A failed or cancelled verify is returned as it is; only real differences reach the report at
  // the end.
  if (verified != FlashJobDone) return verified;
  if (differences == 0) {
    if (!IsValidHeaderOnTarget(replaced)) {
      ReportError(NoValidHeadersError());
      return FlashJobFailed;
    }
    // Brings back the temporary sector's own data, either the loaded data or the backup
    // LoadHeaderFile made of its target contents.
    if (!RestoreSectorsExcept(nullptr)) return FlashJobFailed;
    ClearSelection();
    // A header that was on the target before stays there when its sector gets nothing else.
    if (!programmedHeader && !temporary->HasSections(FALSE)) return FlashJobDone;
    temporary->SetSelected(TRUE);
    Log(kLevelSteps, 2, "%s", ReplacingSafeHeaderText());
    result = EraseSectors(TRUE, TRUE);
    if (result != FlashJobDone) return result;
    // With nothing to put back, erasing the temporary header finishes the job.
    if (!temporary->HasSections(FALSE)) return FlashJobDone;
    temporary->SetSelected(TRUE);
    result = ProgramSectors(TRUE);
    if (result != FlashJobDone) return result;
    differences = 0;
    verified = VerifySectorsLocked(TRUE, &differences, nullptr, FALSE);
    if (verified == FlashJobDone && differences == 0) return FlashJobDone;
  }
  return ReportDifferences(verified, differences);
}

// ---- header files ----

CoFlashSector* CFlashMod::FindHeaderFile(const std::string& file, SectionList::CSectionList& list,
                                         std::string& resolved, ULONG& index, UINT& error) {
  // A leading '*' selects the server's library: "*abc" is looked up as "abc". Other names are
  // resolved to a path by the server. A lone "*" ends up as a missing file.
  const BOOL fromLibrary = !file.empty() && file[0] == '*';
  resolved.clear();
  if (fromLibrary)
    resolved = file.substr(1);
  else if (file.empty() || !m_server || !m_server->ResolvePath(file.c_str(), resolved))
    resolved.clear();
  if (resolved.empty()) {
    error = MissingHeaderFileError();
    return nullptr;
  }
  BOOL loaded = FALSE;
  if (fromLibrary) {
    loaded = m_server && m_server->ReadLibrarySectionList(resolved.c_str(), list);
  } else {
    SectionList::CAutoSecListReader reader;
    SectionList::tagFileType type = SectionList::FILE_TYPE_UNKNOWN;
    loaded = reader.ReadFile(type, list, resolved.c_str(), nullptr, 1, SectionList::ADD_MERGE) == SectionList::ERR_NONE;
  }
  if (!loaded) {
    error = LoadHeaderFileError();
    return nullptr;
  }
  // The first section alone decides the sector; LoadHeaderFile later refuses a file whose other
  // sections don't fit there. The index is meaningful only when a sector is returned.
  SectionList::CSection* first = list.GetSectionByIndex(0);
  if (first) {
    const ULONG address = MapAddress(first->GetStartAddr());
    for (index = 0; index < m_sectors.size(); ++index)
      if (m_sectors[index]->ContainsDataAddress(address)) {
        error = 0;
        return m_sectors[index];
      }
  }
  error = InvalidHeaderFileError();
  return nullptr;
}

// Uses a list of its own, so the check loads nothing into the sectors.
BOOL CFlashMod::IsValidHeaderFile(const std::string& file) {
  SectionList::CSectionList list;
  std::string resolved;
  ULONG index = 0;
  UINT error = 0;
  return FindHeaderFile(file, list, resolved, index, error) != nullptr;
}

CoFlashSector* CFlashMod::LoadHeaderFile(const std::string& file, BOOL backup) {
  SectionList::CSectionList list;
  std::string resolved;
  ULONG index = 0;
  UINT error = 0;
  CoFlashSector* sector = FindHeaderFile(file, list, resolved, index, error);
  // The resolved name is empty in this case, so the report shows the name as configured.
  if (error == MissingHeaderFileError()) {
    ReportError(error, E_FAIL, file.c_str());
    return nullptr;
  }
  Log(kLevelSteps, 2, LoadingHeaderText(), resolved.c_str());
  if (!sector) {
    ReportError(error, E_FAIL, resolved.c_str());
    return nullptr;
  }
  // An existing stash is what will be restored later, so the target contents are read only when
  // there is none.
  if (backup && !sector->HasStash()) {
    // 0 means not empty and calls for the backup.
    const LONG empty = TestEmptySector(index);
    if (empty == FlashJobFailed) return nullptr;
    if (empty == 0) {
      // The sector's target contents go aside, to be put back once the temporary header goes.
      Log(kLevelSteps, 2, "Backup not-empty sector");
      sector->DropStash();
      if (!sector->AllocateBuffers(TRUE)) return nullptr;
      sector->FillWholeRanges();
      if (ReadSectors() != FlashJobDone || !sector->Stash()) return nullptr;
    }
  }
  for (ULONG i = 0; i < list.GetSectionCount(); ++i) {
    SectionList::CSection* section = list.GetSectionByIndex(i);
    const BYTE* data = section ? section->GetBuffer(0, FALSE) : nullptr;
    ULONG taken = 0;
    // Each section must fit completely: if only 0x20 of 0x40 bytes are taken, the file is refused
    // and the part already loaded is removed again.
    if (!data || sector->Load(MapAddress(section->GetStartAddr()), section->GetSize(), data, FALSE, &taken) != 0 ||
        taken != section->GetSize()) {
      sector->RemoveLoaded(FALSE);
      ReportError(InvalidHeaderFileError(), E_FAIL, resolved.c_str());
      return nullptr;
    }
  }
  return sector;
}

// Verifies before writing: a header already on the target is left alone and *programmed stays
// FALSE, which lets ProgramViaTemporaryHeader keep it. Returns the header's sector only when the
// target is proven to match the file.
CoFlashSector* CFlashMod::ProgramHeaderFile(const std::string& file, BOOL backup, BOOL* programmed) {
  *programmed = FALSE;
  CoFlashSector* sector = LoadHeaderFile(file, backup);
  if (!sector) return nullptr;
  sector->FillToBursts();
  sector->SetSelected(TRUE);
  CoFlashSector* answer = sector;
  ULONG differences = 0;
  LONG verified = VerifySectorsLocked(TRUE, &differences, nullptr, FALSE);
  if (verified != FlashJobDone) {
    answer = nullptr;
  } else if (differences) {
    // Stays nullptr until the second verify finds no differences.
    answer = nullptr;
    if (EraseSectors(TRUE, TRUE) == FlashJobDone) {
      sector->SetSelected(TRUE);
      if (ProgramSectors(TRUE) == FlashJobDone) {
        differences = 0;
        verified = VerifySectorsLocked(TRUE, &differences, nullptr, FALSE);
        if (verified == FlashJobDone && differences) ReportError(KE_PROGRAMMING_DIFFERENCES, E_FAIL, differences);
        if (verified == FlashJobDone && !differences) {
          *programmed = TRUE;
          answer = sector;
        }
      }
    }
  } else {
    Log(kLevelSteps, 2, "Safe ABM header already on target --> try to keep it");
  }
  // The header data go; data set aside stay in their stashes.
  for (CoFlashSector* s : m_sectors) s->RemoveLoaded(FALSE);
  // Deselected so that a following erase of the selected sectors spares the header just placed.
  sector->SetSelected(FALSE);
  return answer;
}

// Keeps a header throughout: header 1, found or programmed from its file, covers the time in which
// the sector of file 2 is rewritten. Then all sectors but that one are erased, the temporary
// header included.
LONG CFlashMod::EraseChipWithSafeHeader() {
  Log(kLevelResults, 2, "Erase Chip with Safe ABM Header handling ...");
  const std::string file2 = HeaderFile(2), file1 = HeaderFile(1);
  BOOL temporary = TRUE;
  if (IsValidHeaderOnTarget(Header1Address())) {
    Log(kLevelSteps, 2, "Valid ABM header found on target");
    temporary = FALSE;
  }
  // The loaded data go aside while the header files pass through the sectors.
  auto steps = [&]() -> LONG {
    if (!StashAllSectors()) return FlashJobFailed;
    ClearSelection();
    BOOL programmed = FALSE;
    if (temporary) {
      Log(kLevelSteps, 2, "Program temp ABM header ...");
      // No backup is made, since the erase is meant to clear the sector's contents anyway.
      if (!ProgramHeaderFile(file1, FALSE, &programmed)) return FlashJobFailed;
    }
    Log(kLevelSteps, 2, "Program default ABM header ...");
    CoFlashSector* kept = ProgramHeaderFile(file2, FALSE, &programmed);
    if (!kept) return FlashJobFailed;
    Log(kLevelSteps, 2, "Erase all other sectors ...");
    for (CoFlashSector* sector : m_sectors) sector->SetSelected(sector != kept);
    return EraseSectors(TRUE, TRUE);
  };
  LONG result = steps();
  ClearSelection();
  // Runs after failed steps too, and a failed restore turns even a successful erase into a failed
  // job.
  if (!RestoreSectorsExcept(nullptr)) result = FlashJobFailed;
  return result;
}
