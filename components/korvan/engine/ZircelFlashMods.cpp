/*
 * Sets flash margin modes through a register, checks ZRTA boot headers by marker and CRC, and
 * programs flash in stages that revolve around a vector table at one of two locations. The
 * validity checks come in pairs, one reading the target and one reading the loaded data.
 * ProgramWithSafeHeaders picks the table to keep, ProgramStashedViaTable sets the loaded sectors
 * aside and restores them on failure, and ProgramViaTemporaryTable runs the erase, program and
 * verify passes. Those passes share the sectors' selection and stash state, so their order
 * matters.
 */
#include "components/korvan/engine/ZircelFlashMods.h"

#include "components/korvan/engine/KorvanError.h"
#include "framework/base/comext/ZEBException.h"

// ZRSA and ZRSC log a disable at the results level, ZRSB at the steps level; ZRSC also tells an
// installed protection at the results level.
const CStdFlashMod::ProgFlashShape CZRSAPFlashMod::kShape = {false, false, kLevelSteps, kLevelResults, false};
const CStdFlashMod::ProgFlashShape CZRSBPFlashMod::kShape = {false, false, kLevelSteps, kLevelSteps, false};
const CStdFlashMod::ProgFlashShape CZRSCPFlashMod::kShape = {true, false, kLevelResults, kLevelResults, false};

namespace {

// Little-endian read by word index, not byte offset: bytes 78 56 34 12 give 0x12345678. There is
// no length check, so the buffer must hold at least 4 * word + 4 bytes.
ULONG ZircelWordAt(const BYTE* bytes, ULONG word) {
  const BYTE* p = bytes + 4 * word;
  return ULONG{p[0]} | ULONG{p[1]} << 8 | ULONG{p[2]} << 16 | ULONG{p[3]} << 24;
}

// Eight words: 0 to 5 are covered by the CRC, 6 holds the CRC and 7 its complement.
constexpr ULONG kZircelHeaderSize = 32;

}  // namespace

// ---- margin control by register ----

BOOL CZircelMarginFlashMod::SetMarginLevel(ULONG level, ULONG index, CoFlashSector* /*sector*/) {
  static const char* const kNames[] = {"", "Normal read", "Detect weak zeros", "Detect weak ones"};
  static const ULONG kValues[] = {0, kMarginNormal, kMarginWeakZeros, kMarginWeakOnes};
  // A level outside 1 to 3 falls back to entry 0, so level 5 writes the value 0, plus the bank bit
  // if that applies.
  const ULONG mode = level >= 1 && level <= 3 ? level : 0;
  Log(kLevelSteps, 2, "  Margin control set to '%s' mode", kNames[mode]);
  ULONG value = kValues[mode];
  if (m_dataFlash && index == 1) value |= kMarginBank1;
  Log(kLevelSetup, 2, "  WriteReg: 0x%08x, 0x%08X", m_marginCtrlReg, value);
  ULONG read = 0;
  try {
    if (!m_flashIntf->WriteValue(m_dataFlash ? kDataFlashAccess : kProgFlashAccess, m_marginCtrlReg, value, 0))
      return FALSE;
    if (!m_flashIntf->ReadValue(kDataFlashAccess, m_marginCtrlReg, &read)) return FALSE;
  } catch (const CZEBException&) {
    return FALSE;
  }
  // Keeps what the register really returned, even when it differs from the value written and the
  // call gives FALSE. A failed access or an exception leaves the old value in place.
  m_marginCtrlPending = read;
  return read == value;
}

// ---- the ZRTA program flash's boot header ----

ULONG CZRTAPFlashMod::HeaderCrc(const BYTE* header) {
  // Reflected CRC-32 over the first six words. Each word is fed from its high byte down, so the
  // value 0x11223344 enters as 11, 22, 33, 44, the reverse of its order in memory.
  ULONG crc = 0xFFFFFFFFu;
  for (ULONG word = 0; word < 6; ++word) {
    const ULONG value = ZircelWordAt(header, word);
    for (int shift = 24; shift >= 0; shift -= 8) {
      crc ^= (value >> shift) & 0xFF;
      for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ ((crc & 1) ? 0xEDB88320u : 0);
    }
  }
  return ~crc;
}

BOOL CZRTAPFlashMod::IsValidHeaderOnTarget(ULONG address) {
  BYTE header[kZircelHeaderSize];
  // The marker is the upper half of word 1, which is bytes 6 and 7 of the header. The CRC is not
  // looked at here, unlike in IsValidHeaderInData.
  return ReadMemory(address, kZircelHeaderSize, header, 0) && (ZircelWordAt(header, 1) >> 16) == kHeaderMarker;
}

BOOL CZRTAPFlashMod::IsValidHeaderInData(ULONG address) {
  BYTE header[kZircelHeaderSize];
  if (!ReadLoadedData(address, kZircelHeaderSize, header) || (ZircelWordAt(header, 1) >> 16) != kHeaderMarker)
    return FALSE;
  const ULONG crc = ZircelWordAt(header, 6);
  // Both copies must agree: a CRC of 0x12345678 needs 0xEDCBA987 in word 7.
  return HeaderCrc(header) == crc && ZircelWordAt(header, 7) == (~crc & 0xFFFFFFFFu);
}

// ---- the security module's safe vector table ----

UINT CZRTAxHsmPFlashMod::MissingHeaderFileError() const { return KE_MISSING_SVT_FILE; }
UINT CZRTAxHsmPFlashMod::LoadHeaderFileError() const { return KE_LOAD_SVT_FILE_FAILED; }
UINT CZRTAxHsmPFlashMod::InvalidHeaderFileError() const { return KE_INVALID_SVT_FILE; }
// Reported by ProgramViaTemporaryTable when the main data verifies but leaves no valid table at
// the address it checks.
UINT CZRTAxHsmPFlashMod::NoValidHeadersError() const { return KE_NO_VALID_SVT; }
UINT CZRTAxHsmPFlashMod::AbmModeError() const { return KE_SVT_MODE_ACTIVE; }
UINT CZRTAxHsmPFlashMod::InvalidHeaderSelectedError() const { return KE_INVALID_SVT_SELECTED; }

BOOL CZRTAxHsmPFlashMod::IsValidVectorTable(const BYTE* table) {
  const ULONG stack = ZircelWordAt(table, 0), reset = ZircelWordAt(table, 1);
  if (stack - kStackLow > kStackSpan) return FALSE;  // unsigned: below the low bound wraps
  const ULONG page = reset & 0xFFFF0000u;
  // Besides the range, a reset address anywhere in two 64 KB pages passes: 0x80061234 masks to
  // 0x80060000.
  return (reset >= kResetLow && reset <= kResetHigh) || page == 0x80060000u || page == 0x80070000u;
}

BOOL CZRTAxHsmPFlashMod::IsValidHeaderOnTarget(ULONG address) {
  BYTE table[kTableSize];
  return ReadMemory(address, kTableSize, table, 0) && IsValidVectorTable(table);
}

BOOL CZRTAxHsmPFlashMod::IsValidHeaderInData(ULONG address) {
  BYTE table[kTableSize];
  return ReadLoadedData(address, kTableSize, table) && IsValidVectorTable(table);
}

// TRUE when the sector holds the only valid table, or when both locations lie in it and at least
// one is valid. With two valid tables in different sectors the answer is FALSE for either, since
// the other one remains.
BOOL CZRTAxHsmPFlashMod::SectorHoldsActiveHeader(CoFlashSector* sector) {
  if (!SafeHeaderHandlingActive() || !sector) return FALSE;
  const ULONG h1 = Header1Address(), h2 = Header2Address();
  const BOOL holds1 = SectorOfTarget(h1) == sector, holds2 = SectorOfTarget(h2) == sector;
  if (holds1 && IsValidHeaderOnTarget(h1) && (holds2 || !IsValidHeaderOnTarget(h2))) return TRUE;
  return holds2 && IsValidHeaderOnTarget(h2) && (holds1 || !IsValidHeaderOnTarget(h1));
}

LONG CZRTAxHsmPFlashMod::ProgramStashedViaTable(const std::string* file, ULONG replaced) {
  const LONG result = StashAllSectors() ? ProgramViaTemporaryTable(file, replaced) : FlashJobFailed;
  // On success ProgramViaTemporaryTable has already restored every sector, so only the other
  // results need it here.
  if (result != FlashJobDone) RestoreSectorsExcept(nullptr);
  return result;
}

LONG CZRTAxHsmPFlashMod::ProgramWithSafeHeaders() {
  Log(kLevelResults, 2, "Programing with Safe vector table handling ...");
  const ULONG h1 = Header1Address(), h2 = Header2Address();
  // A valid table on the target stays; the temporary table of the other location guards the
  // rewrite of its sector, when that sector gets new data.
  auto keep = [&](ULONG at, int other) -> LONG {
    CoFlashSector* sector = SectorOfTarget(at);
    const std::string file = HeaderFile(other);
    return ProgramStashedViaTable(sector && sector->HasSections(FALSE) ? &file : nullptr, at);
  };
  // Location 1 wins when both tables are valid; location 2 is read only if the first check fails.
  if (IsValidHeaderOnTarget(h1)) {
    Log(kLevelSteps, 2, "Valid vector tabele 1 found on target");
    return keep(h1, 2);
  }
  Log(kLevelSteps, 2, "%s", CheckHeader2Text());
  if (IsValidHeaderOnTarget(h2)) {
    Log(kLevelSteps, 2, "Valid vector tabele 2 found on target");
    return keep(h2, 1);
  }
  Log(kLevelResults, 0, "No valid Save Vector Table on target !");
  Log(kLevelResults, 1, "Force program safe vector table !");
  const std::string file = HeaderFile(1);
  // With nothing valid to keep, the table from file 1 is always written first, whether or not the
  // sector at h1 has new data.
  return ProgramStashedViaTable(&file, h1);
}

LONG CZRTAxHsmPFlashMod::ProgramViaTemporaryHeader(const std::string& file, ULONG replaced) {
  // An empty file name becomes a null pointer, which skips the temporary table stage.
  return ProgramViaTemporaryTable(file.empty() ? nullptr : &file, replaced);
}

LONG CZRTAxHsmPFlashMod::ProgramViaTemporaryTable(const std::string* file, ULONG replaced) {
  CoFlashSector* table = nullptr;
  ULONG differences = 0;
  LONG result;
  if (file) {
    Log(kLevelSteps, 2, "%s", ProgramSafeHeaderText());
    table = LoadHeaderFile(*file, TRUE);
    if (!table) return FlashJobFailed;
    // The temporary table goes on the target whether or not it is there already.
    table->FillToBursts();
    table->SetSelected(TRUE);
    result = EraseSectors(TRUE, TRUE);
    if (result != FlashJobDone) return result;
    table->SetSelected(TRUE);
    result = ProgramSectors(TRUE);
    if (result != FlashJobDone) return result;
    const LONG verified = VerifySectorsLocked(TRUE, &differences, nullptr, FALSE);
    if (verified != FlashJobDone || differences) {
      ReportError(KE_PROGRAMMING_DIFFERENCES, E_FAIL, verified == FlashJobDone ? static_cast<LONG>(differences) : -1);
      return FlashJobFailed;
    }
    for (CoFlashSector* sector : m_sectors) sector->RemoveLoaded(FALSE);
    table->SetSelected(FALSE);
  }
  // The temporary table's sector stays stashed, so its own new data waits until the main data is
  // verified. Without a file, table is null and all sectors come back at once.
  if (!RestoreSectorsExcept(table)) return FlashJobFailed;
  Log(kLevelSteps, 2, "Program main data ...");
  result = EraseSectors(TRUE, file ? TRUE : FALSE);
  if (result != FlashJobDone) return result;
  result = ProgramSectors(FALSE);
  if (result != FlashJobDone) return result;
  differences = 0;
  LONG verified = VerifySectorsLocked(FALSE, &differences, nullptr, FALSE);
  if (verified == FlashJobDone && differences == 0) {
    // The table at this address must be valid before the temporary one may be overwritten below.
    if (!IsValidHeaderOnTarget(replaced)) {
      ReportError(NoValidHeadersError());
      return FlashJobFailed;
    }
    if (!table) return FlashJobDone;
    if (!RestoreSectorsExcept(nullptr)) return FlashJobFailed;
    ClearSelection();
    // No new data for that sector means the temporary table stays on the target.
    if (!table->HasSections(FALSE)) return FlashJobDone;
    table->SetSelected(TRUE);
    Log(kLevelSteps, 2, "%s", ReplacingSafeHeaderText());
    result = EraseSectors(TRUE, TRUE);
    if (result != FlashJobDone) return result;
    table->SetSelected(TRUE);
    result = ProgramSectors(TRUE);
    if (result != FlashJobDone) return result;
    differences = 0;
    verified = VerifySectorsLocked(TRUE, &differences, nullptr, FALSE);
    if (verified == FlashJobDone && differences == 0) return FlashJobDone;
  }
  // Reached from a failed verify of either the main data or the replaced sector. The detail is the
  // number of differences, or -1 if the verify itself did not finish.
  ReportError(KE_PROGRAMMING_DIFFERENCES, E_FAIL, verified == FlashJobDone ? static_cast<LONG>(differences) : -1);
  return FlashJobFailed;
}
