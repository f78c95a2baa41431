// The family flash modules of the 16-bit, Sarn and OTP memories: small classes over the
// driver-based module that change only their protection (and a few capability answers).
//
//   CPemrelxFlashMod      16-bit Pemrelx flash: the program-flash protection (FSR, PROCON)
//   CFennicFlashMod       16-bit Fennic flash and its variants: PROCON words and a 128-byte
//                         install block in the transfer buffer, the boot mode word (BMI)
//   COstrelDOtpFlashMod   one-time-programmable memory: a read protection installed once
//   CSarnAFlashMod        SarnA: the boot mode configuration word as its protection
//   CSarnBPFlashMod       SarnB program flash: the program-flash protection
//   CSpc56xxTestFlashMod  the driver-based module under its own name
#pragma once

#include "components/korvan/engine/StdFlashMod.h"

class CPemrelxFlashMod : public CProgFlashProtectedMod<CPemrelxFlashMod> {
 public:
  static const ProgFlashShape kShape;
  BOOL IsMarginCtrlSupported() override { return TRUE; }
};

class CSarnBPFlashMod : public CProgFlashProtectedMod<CSarnBPFlashMod> {
 public:
  static const ProgFlashShape kShape;
};

class CFennicFlashMod : public CStdFlashMod {
 public:
  // Size of the install block and of the status answer in the transfer buffer.
  static constexpr ULONG kInstallBlock = 128;
  static constexpr ULONG kStatusAnswer = 32;

  CFennicFlashMod(ULONG protRegsCount, ULONG protRegsMask, BOOL bmiSupported);

  // Warns once for every sector whose area names a PROCON word beyond the variant's registers.
  HRESULT Init(const CFlashModInitParams& params) override;
  BOOL IsMarginCtrlSupported() override { return TRUE; }
  ULONG GetProtRegsCount() override { return m_protRegsCount; }
  ULONG GetProtRegsMask() override { return m_protRegsMask; }
  LONG QueryProtection() override;
  LONG InstallProtectionOnTarget(ULONG global, ULONG areas) override;
  LONG RemoveProtectionOnTarget(ULONG quiet) override;
  LONG DisableProtectionOnTarget() override;
  // GetBmiCfg: the configuration (-1 when the answer holds none) and the boot-loader flag. 1, or
  // 0 when the command failed.
  LONG GetBmiCfg(LONG& config, LONG& bls);

  BOOL IsWriteProtActive() const { return m_writeProtActive; }
  BOOL IsWriteProtDisabled() const { return m_writeProtDisabled; }

 protected:
  // An area whose PROCON index lies beyond the registers belongs to no word: no area.
  const ProtAreaRecord* AreaOfSector(const CoFlashSector* sector) const override;

 private:
  FlashDrvParamBlock FennicBlock(USHORT subCommand) const;

  ULONG m_protRegsCount;
  ULONG m_protRegsMask;
  BOOL m_writeProtActive = FALSE;
  BOOL m_writeProtDisabled = FALSE;
};

class COstrelDOtpFlashMod : public CStdFlashMod {
 public:
  LONG QueryProtection() override;
  LONG InstallProtectionOnTarget(ULONG global, ULONG areas) override;
  LONG RemoveProtectionOnTarget(ULONG) override { return FlashJobDone; }
  LONG DisableProtectionOnTarget() override { return FlashJobDone; }
  // The read protection cannot be lifted: the start goes on with it active.
  LONG DisableChipProtection() override;
};

class CSarnAFlashMod : public CStdFlashMod {
 public:
  // The configuration word in the flash configuration sector.
  static constexpr ULONG kBmiAddress = 0x10000E00;
  // The configuration of an install with the global flag.
  static constexpr ULONG kGlobalBmi = 0xF8C1;

  CSarnAFlashMod() { m_bmiSupported = TRUE; }
  BOOL IsSarnASeries() const override { return TRUE; }
  // Every driver start reads the configuration word.
  BOOL IsProtectionInstalled() override { return TRUE; }
  LONG QueryProtection() override;
  LONG InstallProtectionOnTarget(ULONG global, ULONG areas) override;
  LONG RemoveProtectionOnTarget(ULONG) override { return FlashJobDone; }
  LONG DisableProtectionOnTarget() override { return FlashJobDone; }
  static BOOL IsValidBmi(ULONG config);
};

class CSpc56xxTestFlashMod : public CStdFlashMod {};
