// The flash module of the 8-bit family: no flash driver in target RAM. Every target operation is a
// header block and data blocks to the controller's bootstrap loader through the serial flash
// interface (CBravelFlashIntf). The module erases the chip and single sectors, programs in bursts
// of 32 bytes (64 in the BravelKx sectors of type 0) and verifies through a small routine it
// downloads to 0xF000; it cannot read the flash back, checksum it, test it empty or protect it.
// Addresses in header blocks are 16-bit, high byte first.
//
// Per-sector entries of the memory device: "Sector%dBravelModeInfo" (the erase bits: high byte
// the index of the erase data byte 0..4, low byte the bits to set), "Sector%dBravelType" (the
// BravelKx sector type, the fifth erase data byte) and "Sector%dPageSize" (BravelK's erase page).
// A sector whose entries break these limits is logged at Init and refuses to be erased.
#pragma once

#include <vector>

#include "components/korvan/engine/FlashMod.h"

// The bootstrap loader's answers to a block, read by the serial flash interface and judged by the
// module.
struct BravelLoaderAnswer {
  static constexpr BYTE kAccepted = 0x55;
  static constexpr BYTE kVerifyDifference = 0xFC;
  static constexpr BYTE kProtectionError = 0xFD;
  static constexpr BYTE kChecksumError = 0xFE;
  static constexpr BYTE kBlockTypeError = 0xFF;
  // The last loader result after a block that got no answer byte.
  static constexpr DWORD kNoAnswer = 0x100;

  // An answer that says the block or the answer itself was damaged on the line: the loader's
  // checksum error, or a byte that is no loader answer at all. Sending the block again may work.
  static bool IsTransferError(DWORD code) {
    return code == kChecksumError || (code <= 0xFF && code != kAccepted && code != kVerifyDifference &&
                                      code != kProtectionError && code != kBlockTypeError);
  }
};

class CBravelFlashMod : public CFlashMod {
 public:
  static constexpr ULONG kBurstSize = 32;
  static constexpr ULONG kKxBurstSize = 64;
  static constexpr ULONG kRoutineAddress = 0xF000;
  static constexpr ULONG kVerifyBlock = 32;
  static constexpr ULONG kLongTimeout = 10000;  // ms: erase and family commands
  static constexpr ULONG kBlockTimeout = 1000;  // ms: data blocks
  static constexpr ULONG kHeaderTimeout = 100;  // ms: program and verify headers

  CBravelFlashMod() = default;
  ~CBravelFlashMod() override = default;

  void InitFamily() override;
  HRESULT Init(const CFlashModInitParams& params) override;

  void OnTargetAttached() override;
  void OnTargetReleased() override;
  BOOL Enable(BOOL enable, BOOL haveTarget) override;
  BOOL LoadData(ULONG address, ULONG length, const BYTE* data, ULONG* taken) override;
  BOOL GetInternalValue(VARIANT& value, const char* name) override;
  BOOL GetConfigParam(VARIANT&, const char*) override { return FALSE; }
  HRESULT SetConfigParam(const VARIANT&, const char*) override { return E_NOTIMPL; }

  BOOL CanEraseChip() override { return Working(); }
  BOOL CanEraseSector() override { return Working(); }
  BOOL CanProgram() override { return Working(); }
  BOOL CanVerifyByDriver() override { return Working() && !m_isBravelK; }
  BOOL CanReadFlash() override { return FALSE; }
  BOOL CanReadFlashNow() override { return FALSE; }
  BOOL CanProtectChip() override { return FALSE; }
  BOOL CanProtectSectors() override { return FALSE; }
  BOOL CanChecksumByDriver() override { return FALSE; }
  BOOL ForbidIntfCrc32() override { return FALSE; }
  BOOL CanReadByDriver() override { return FALSE; }
  BOOL CanInstallRemoveProtection() override { return FALSE; }
  BOOL CanTestEmptyByDriver() override { return FALSE; }
  BOOL FamilyCapability1() override { return FALSE; }
  BOOL FamilyCapability2() override { return FALSE; }
  BOOL FamilyCapability3() override { return FALSE; }
  BOOL ConstCapability1() override { return FALSE; }
  BOOL ConstCapability2() override { return FALSE; }
  BOOL FamilyState() override { return FALSE; }
  BOOL IsChipProtectionActive() override { return FALSE; }
  BOOL IsProtectionInstalled() override { return FALSE; }
  BOOL IsPasswordNeeded() override { return FALSE; }
  BOOL IsReadProtectionInstalled() override { return FALSE; }
  BOOL IsReadProtectionDisabled() override { return FALSE; }

  BOOL BeginJob(ULONG, BOOL) override {
    m_inJob = TRUE;
    m_lineDropped = FALSE;
    return TRUE;
  }
  void EndJob() override { m_inJob = m_lineDropped = FALSE; }
  BOOL ReadMemory(ULONG, ULONG, BYTE*, ULONG) override { return FALSE; }
  LONG EraseChipOnTarget() override;
  LONG EraseSectorOnTarget(ULONG index, CoFlashSector* sector) override;
  LONG ChecksumByDriver(ULONG, ULONG, ULONG, ULONG*) override { return FlashJobFailed; }
  LONG TestEmptyByDriver(ULONG, ULONG) override { return FlashJobFailed; }
  LONG ProtectChipOnTarget() override { return FlashJobFailed; }
  LONG ProtectSectorOnTarget(ULONG, CoFlashSector*) override { return FlashJobFailed; }
  LONG RemoveProtectionOnTarget(ULONG) override { return FlashJobFailed; }
  LONG InstallProtectionOnTarget(ULONG, ULONG) override { return FlashJobFailed; }
  LONG DisableProtectionOnTarget() override { return FlashJobFailed; }
  // Header mode 6 with the argument; 1 when the loader accepted, else 0.
  LONG FamilyCommand(ULONG argument) override;
  ULONG GetMaxBursts() override { return 1; }
  LONG ProgramBlock(ULONG address, ULONG length, ULONG bursts, const BYTE* data) override;
  // 0xFC answers count as differences; the rest of such an answer is discarded.
  LONG VerifyBlockByDriver(ULONG address, ULONG length, const BYTE* data, ULONG* differences) override;
  // Downloads the verification routine to 0xF000, starts it and synchronises with it; 1 or 0.
  LONG BeginVerify() override;
  // Disconnects: the next job needs a new connection. A job that goes on after its verify (the
  // compare of "skip unchanged sectors" before erase and program) connects again at its next
  // loader command, which brings the loader back in place of the verification routine.
  LONG EndVerify() override;
  LONG UnlockSector(ULONG, CoFlashSector*) override { return FlashJobFailed; }

  BOOL IsBravelKx() const { return m_isBravelKx; }
  BOOL IsBravelK() const { return m_isBravelK; }
  // The sector's type entry (0 for an unknown index).
  BYTE SectorType(ULONG index) const { return index < m_sectorTypes.size() ? m_sectorTypes[index] : 0; }
  // The verification routine the module downloads (from the module's resources).
  static const std::vector<BYTE>& VerifyRoutine();

 protected:
  void OnSectorCreated(CoFlashSector* sector, ULONG index) override;
  void OnRangeCreated(CoFlashRange* range, CoFlashSector* sector, ULONG index) override;

 private:
  BOOL Working() const { return m_state == FlashModReady || m_state == FlashModBusy; }
  // The line for a loader command: connected again when a verify of the running job dropped it.
  BOOL LoaderLine();
  BOOL Header(DWORD mode, BYTE d0, BYTE d1, BYTE d2, BYTE d3, BYTE d4, ULONG timeout);
  // Verify blocks damaged on the line (a transfer error, not a difference) go again this often.
  static constexpr int kVerifyRetries = 3;
  // The header of a run of verify blocks at `address`, each `length` bytes on the line.
  BOOL VerifyHeader(ULONG address, BYTE length);
  // A data block at `address` of a run of blocks `length` bytes long that may be answered with
  // 0xFC: count differences, discard the answer's rest.
  BOOL VerifyData(ULONG address, BYTE length, ULONG count, const BYTE* data, ULONG& differences);
  // The end block of a run of blocks of `blockSize` (its header: `address`, `length`).
  BOOL VerifyEnd(ULONG address, BYTE length, ULONG blockSize);
  // After a refused verify block: when it was a transfer error and attempts are left, reports it,
  // discards the rest of the answer and says yes.
  BOOL RetryTransfer(ULONG address, int attempt);

  BOOL m_isBravelKx = FALSE;
  BOOL m_isBravelK = FALSE;
  std::vector<BYTE> m_sectorTypes;  // "Sector%dBravelType" by sector index
  std::vector<BOOL> m_badSectors;   // entries beyond the limits: the sector erases nothing
  BOOL m_inJob = FALSE;             // between BeginJob and EndJob
  BOOL m_lineDropped = FALSE;       // a verify of the running job closed the line
};
