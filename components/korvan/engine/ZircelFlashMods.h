// The family flash modules of the 32-bit family's ZRSA, ZRSB, ZRSC and ZRTA series: small classes
// over the driver-based module.
//
//   CZRSAPFlashMod, CZRSBPFlashMod, CZRSCPFlashMod   program flash: margin control by register,
//                                                    the program-flash protection (FSR, PROCON)
//   CZRSADFlashMod, CZRSBDFlashMod, CZRSCDFlashMod,  data flash: margin control by register with
//   CZRTADFlashMod                                   the bank bit of sector 1
//   CZRTAPFlashMod                                   ZRTA program flash: its boot header (a marker
//                                                    and a CRC word), the locations tested in the
//                                                    other order, no margin level, no protection
//   CZRTAxHsmPFlashMod                               the security module's program flash: vector
//                                                    tables in place of boot headers
#pragma once

#include <string>

#include "components/korvan/engine/StdFlashMod.h"

// The program and data flash classes with a margin control register. The register is written
// directly (not through the driver's MarginCtrl) and read back.
class CZircelMarginFlashMod : public CStdFlashMod {
 public:
  // Register values of the levels 1-3 (normal read, weak zeros, weak ones) and the data flash's
  // bank bit for sector 1.
  static constexpr ULONG kMarginNormal = 0x8000, kMarginWeakZeros = 0x8001, kMarginWeakOnes = 0x8004;
  static constexpr ULONG kMarginBank1 = 0x10;
  // Access words of the register: a 32-bit write, protected for the program flash.
  static constexpr DWORD kProgFlashAccess = 0x20000003, kDataFlashAccess = 3;

  CZircelMarginFlashMod(ULONG marginCtrlReg, BOOL dataFlash) : m_marginCtrlReg(marginCtrlReg), m_dataFlash(dataFlash) {}

  BOOL CanSetMarginLevel() override { return TRUE; }
  BOOL IsMarginCtrlSupported() override { return TRUE; }
  ULONG GetAddrOfMar() override { return m_marginCtrlReg; }
  // Writes the level's value and reads it back into m_marginCtrlPending; non-zero when equal.
  BOOL SetMarginLevel(ULONG level, ULONG index, CoFlashSector* sector) override;

 protected:
  ULONG m_marginCtrlReg;
  BOOL m_dataFlash;
};

class CZRSAPFlashMod : public CProgFlashProtectedMod<CZRSAPFlashMod, CZircelMarginFlashMod> {
 public:
  static const ProgFlashShape kShape;
  explicit CZRSAPFlashMod(ULONG marginCtrlReg) : CProgFlashProtectedMod(marginCtrlReg, FALSE) {}
};

class CZRSBPFlashMod : public CProgFlashProtectedMod<CZRSBPFlashMod, CZircelMarginFlashMod> {
 public:
  static const ProgFlashShape kShape;
  explicit CZRSBPFlashMod(ULONG marginCtrlReg) : CProgFlashProtectedMod(marginCtrlReg, FALSE) {}
};

// ZRSC: a 32-bit PROCON0 and install flags with bit 31 for the global flag.
class CZRSCPFlashMod : public CProgFlashProtectedMod<CZRSCPFlashMod, CZircelMarginFlashMod> {
 public:
  static const ProgFlashShape kShape;
  explicit CZRSCPFlashMod(ULONG marginCtrlReg) : CProgFlashProtectedMod(marginCtrlReg, FALSE) {}
};

class CZRSADFlashMod : public CZircelMarginFlashMod {
 public:
  explicit CZRSADFlashMod(ULONG marginCtrlReg) : CZircelMarginFlashMod(marginCtrlReg, TRUE) {}
};

class CZRSBDFlashMod : public CZircelMarginFlashMod {
 public:
  explicit CZRSBDFlashMod(ULONG marginCtrlReg) : CZircelMarginFlashMod(marginCtrlReg, TRUE) {}
};

class CZRSCDFlashMod : public CZircelMarginFlashMod {
 public:
  explicit CZRSCDFlashMod(ULONG marginCtrlReg) : CZircelMarginFlashMod(marginCtrlReg, TRUE) {}
};

class CZRTADFlashMod : public CZircelMarginFlashMod {
 public:
  explicit CZRTADFlashMod(ULONG marginCtrlReg) : CZircelMarginFlashMod(marginCtrlReg, TRUE) {}
};

class CZRTAPFlashMod : public CZircelMarginFlashMod {
 public:
  // The boot header's marker: the upper half of word 1.
  static constexpr ULONG kHeaderMarker = 0xB359;

  explicit CZRTAPFlashMod(ULONG marginCtrlReg) : CZircelMarginFlashMod(marginCtrlReg, FALSE) {}
  // The margin level cannot be set on this flash.
  BOOL SetMarginLevel(ULONG, ULONG, CoFlashSector*) override { return FALSE; }

  // The marker on the target; in new data also the CRC word (word 6) and its complement (word 7).
  BOOL IsValidHeaderOnTarget(ULONG address) override;
  BOOL IsValidHeaderInData(ULONG address) override;
  // This flash boots from the header at location 2 first: the safe header program tests it first.
  int FirstHeaderLocation() const override { return 2; }
  // The CRC-32 over words 0-5 of a 32-byte header, each word fed most significant byte first.
  static ULONG HeaderCrc(const BYTE* header);

  // No protection: an installed one fails the driver start.
  LONG QueryProtection() override { return FlashJobCancelled; }
  LONG InstallProtectionOnTarget(ULONG, ULONG) override { return FlashJobFailed; }
  LONG DisableProtectionOnTarget() override { return FlashJobFailed; }
};

class CZRTAxHsmPFlashMod : public CStdFlashMod {
 public:
  // The vector table's bounds: the initial stack pointer and the reset vector.
  static constexpr ULONG kStackLow = 0x20000000, kStackSpan = 0xA000;
  static constexpr ULONG kResetLow = 0x80018000, kResetHigh = 0x8001BFFF;
  static constexpr ULONG kTableSize = 16;

  BOOL IsValidHeaderOnTarget(ULONG address) override;
  BOOL IsValidHeaderInData(ULONG address) override;
  // The first two little-endian words of a table.
  static BOOL IsValidVectorTable(const BYTE* table);
  // A sector is kept from plain erase while it holds the only valid table, or both locations.
  BOOL SectorHoldsActiveHeader(CoFlashSector* sector) override;
  LONG ProgramWithSafeHeaders() override;
  // An empty file name programs no temporary table.
  LONG ProgramViaTemporaryHeader(const std::string& file, ULONG replaced) override;

  const char* EraseSkippedText() const override {
    return "Erase sector %d skipped due to active Safe Vector Table on target !";
  }
  const char* AbmModeText() const override { return "Safe Vector Table Mode detected"; }
  const char* RecommendSafeText() const override {
    return "It is recommended to use option 'Safe Vector Table handling' !";
  }
  const char* LoadingHeaderText() const override { return "Loading safe vector table file %s"; }
  const char* ProgramSafeHeaderText() const override { return "Program safe vector table ..."; }
  const char* ReplacingSafeHeaderText() const override { return "Replacing safe vector table ..."; }
  const char* CheckHeader1Text() const override { return "Check vector table 1 ..."; }
  const char* CheckHeader2Text() const override { return "Check vector table 2 ..."; }
  const char* NoAbmModeText() const override {
    return "No Safe Vector Table Mode: Switching off 'Safe Vector Table handling'";
  }
  const char* IgnoringSafeText() const override {
    return "Info: No Safe Vector Table Mode !\nIgnoring option 'Safe Vector Table handling' !";
  }
  UINT MissingHeaderFileError() const override;
  UINT LoadHeaderFileError() const override;
  UINT InvalidHeaderFileError() const override;
  UINT NoValidHeadersError() const override;
  UINT AbmModeError() const override;
  UINT InvalidHeaderSelectedError() const override;

 private:
  // The table at the active location stays until the new one is proven; file null: no
  // temporary table.
  LONG ProgramViaTemporaryTable(const std::string* file, ULONG replaced);
  // Stashes the loaded data and programs via the temporary table; the stashes come back on
  // failure.
  LONG ProgramStashedViaTable(const std::string* file, ULONG replaced);
};
