/*
 * Adapts the driver-based flash module to several chip families by changing how protection is
 * queried, installed, disabled and removed. Most requests travel as a parameter block whose words
 * also bring back the answer, while larger data goes through the transfer buffer and must be
 * written there before the command starts. Queries record their findings in shared state: the bits
 * of m_flashCfg, the read and write protection flags, the boot mode values and the flags of the
 * sectors. SarnA differs in reading its configuration word straight from target memory, without a
 * driver command.
 */
#include "components/korvan/engine/FamilyFlashMods.h"

#include <algorithm>
#include <string>

#include "components/korvan/engine/KorvanError.h"
#include "components/korvan/engine/ProtPassword.h"
#include "framework/base/comext/ZEBException.h"
#include "platform/core/Text.h"

// Pemrelx logs only the success lines of install and remove.
const CStdFlashMod::ProgFlashShape CPemrelxFlashMod::kShape = {false, true, kLevelSteps, kLevelSteps, true};
const CStdFlashMod::ProgFlashShape CSarnBPFlashMod::kShape = {false, false, kLevelSteps, kLevelSteps, false};

namespace {

// Reads a 16-bit word stored low byte first, whatever its alignment: the bytes 34 12 give 0x1234.
USHORT FamilyWordAt(const BYTE* bytes, ULONG offset) {
  return static_cast<USHORT>(bytes[offset] | (bytes[offset + 1] << 8));
}

// Bits above 15 are dropped, so callers may pass a wider value.
void FamilyPutWord(BYTE* bytes, ULONG offset, ULONG value) {
  bytes[offset] = static_cast<BYTE>(value);
  bytes[offset + 1] = static_cast<BYTE>(value >> 8);
}

}  // namespace

// ---- Fennic ----

CFennicFlashMod::CFennicFlashMod(ULONG protRegsCount, ULONG protRegsMask, BOOL bmiSupported)
    : m_protRegsCount(protRegsCount), m_protRegsMask(protRegsMask) {
  m_bmiSupported = bmiSupported ? TRUE : FALSE;
}

HRESULT CFennicFlashMod::Init(const CFlashModInitParams& params) {
  const HRESULT hr = CStdFlashMod::Init(params);
  if (FAILED(hr)) return hr;
  for (size_t i = 0; i < m_sectors.size(); ++i) {
    // The base version is called on purpose. The override in this class returns null for exactly
    // the sectors the warning is about, so with it the warning could not appear.
    const ProtAreaRecord* area = CStdFlashMod::AreaOfSector(m_sectors[i]);
    if (area && area->values[2] >= m_protRegsCount)
      Log(kLevelResults, 1,
          "Sector %u: protection area %d names PROCON%u, the device has %u: the sector belongs to no area",
          static_cast<unsigned>(i), static_cast<int>(m_sectors[i]->GetParameter()), area->values[2], m_protRegsCount);
  }
  return hr;
}

// values[2] is the PROCON index of the area. Filtering here makes query and install treat a sector
// with an index beyond the device's registers as one without an area.
const ProtAreaRecord* CFennicFlashMod::AreaOfSector(const CoFlashSector* sector) const {
  const ProtAreaRecord* area = CStdFlashMod::AreaOfSector(sector);
  return area && area->values[2] < m_protRegsCount ? area : nullptr;
}

// The sub-command selects the action: 0 reads the status, 1 installs, 2 removes and 3 disables the
// protection.
FlashDrvParamBlock CFennicFlashMod::FennicBlock(USHORT subCommand) const {
  FlashDrvParamBlock block = ProtectionBlock(subCommand);
  block.w[4] = static_cast<USHORT>(m_protRegsCount);
  block.SetPair(5, m_trBufStart);
  return block;
}

LONG CFennicFlashMod::QueryProtection() {
  FlashDrvParamBlock block = FennicBlock(0);
  if (ProtectionCommand(block) != FlashJobDone) return FlashJobCancelled;
  BYTE answer[kStatusAnswer] = {};
  if (!IntfRead(m_trBufStart, kStatusAnswer, answer)) return FlashJobCancelled;
  const ULONG fsr = block.w[1];
  const ULONG rpa = FamilyWordAt(answer, 8);
  // The PROCON words start at byte 16 of the 32-byte answer, which leaves room for 8 of them.
  const ULONG count = std::min<ULONG>(m_protRegsCount, (kStatusAnswer - 16) / 2);
  ULONG procon[(kStatusAnswer - 16) / 2] = {};
  std::string status = platform::Format("Protection status: FSR: 0x%04X, RPA: 0x%04X", fsr, rpa);
  for (ULONG i = 0; i < count; ++i) {
    procon[i] = FamilyWordAt(answer, 16 + 2 * i);
    status += platform::Format(", PROCON%u: 0x%04X", i, procon[i]);
  }
  Log(kLevelSetup, 2, "%s", status.c_str());

  const BOOL installed = (fsr & 0x0001) != 0;
  if (installed) {
    m_flashCfg |= CFG_PROT_INSTALLED;
    Log(kLevelSteps, 2, "Protection is installed");
  } else {
    m_flashCfg &= ~ULONG{CFG_PROT_INSTALLED};
  }
  // Bit 0x4000 is the one InstallProtectionOnTarget writes into its control word for a global
  // install. Read protection counts as disabled only when it is installed and FSR bit 0x0004 is
  // set.
  m_readProtInstalled = installed && (rpa & 0x4000) != 0;
  m_readProtDisabled = m_readProtInstalled && (fsr & 0x0004) != 0;
  m_writeProtActive = m_writeProtDisabled = FALSE;
  for (CoFlashSector* sector : m_sectors) {
    if (!installed) {
      sector->SetHWProtected(FALSE);
      sector->SetUnlocked(FALSE);
      continue;
    }
    // Active read protection covers the whole flash, so the sector is marked protected without a
    // look at its PROCON word.
    if (m_readProtInstalled && !m_readProtDisabled) {
      sector->SetHWProtected(TRUE);
      continue;
    }
    const ProtAreaRecord* area = AreaOfSector(sector);
    if (!area) continue;
    // A set mask bit in the PROCON word leaves the area unprotected.
    if ((procon[area->values[2]] & area->values[3]) != 0) {
      sector->SetHWProtected(FALSE);
    } else {
      sector->SetHWProtected(TRUE);
      m_writeProtActive = TRUE;
    }
    // FSR bit 0x0008 reports the write protection as disabled for the moment. It is one bit for
    // the device, so each sector with an area gets the same unlocked state.
    if (fsr & 0x0008) {
      sector->SetUnlocked(TRUE);
      m_writeProtDisabled = TRUE;
    } else {
      sector->SetUnlocked(FALSE);
    }
  }

  // These values remain when the device has no BMI or its read fails. A failed BMI read is logged
  // but does not fail the query, whose protection result is already complete.
  m_bmiCfgRead = -1;
  m_bmiBlsRead = 1;
  if (!m_bmiSupported) return FlashJobDone;
  LONG config = -1, bls = 0;
  if (GetBmiCfg(config, bls) != FlashJobDone) {
    Log(kLevelResults, 0, "Failed to read current BMI configuration !");
    return FlashJobDone;
  }
  m_bmiCfgRead = config;
  m_bmiBlsRead = bls;
  if (config == -1)
    Log(kLevelResults, 2, "BMI not configured");
  else
    Log(kLevelResults, 2, "BMI configuration: 0x%02X, BMI.BLS: %s", static_cast<unsigned>(config), bls ? "on" : "off");
  return FlashJobDone;
}

LONG CFennicFlashMod::GetBmiCfg(LONG& config, LONG& bls) {
  FlashDrvParamBlock block = FlashDrvParamBlock::Command(DRV_GET_BMI_CFG);
  block.w[1] = Upper();
  if (ExecDrvCmdPolled(block, m_timeouts[InitTO], FALSE, FALSE) != FlashJobDone) return FlashJobCancelled;
  if (!CheckDrvResult(DRV_GET_BMI_CFG, block)) return FlashJobCancelled;
  // The word is valid only when w[1] holds its complement: 0x50C1 pairs with 0xAF3E and gives
  // configuration 0xC1 with the flag on, as the top digit is 5. The cast is needed because ~ works
  // on int and would set the upper bits, so the comparison would not match.
  if (block.w[0] == static_cast<USHORT>(~block.w[1])) {
    config = block.w[0] & 0xFF;
    bls = (block.w[0] & 0xF000) == 0x5000 ? 1 : 0;
  } else {
    config = -1;
    bls = 0;
  }
  return FlashJobDone;
}

LONG CFennicFlashMod::InstallProtectionOnTarget(ULONG global, ULONG /*areas*/) {
  // Existing protection is removed first, quietly, so the log shows only the installation. If the
  // removal fails nothing is installed.
  if (RemoveProtectionOnTarget(TRUE) != FlashJobDone) return FlashJobFailed;
  // Layout of the block: password in bytes 0 to 7, control word at 8, PROCON words from 16, BMI
  // word at 32 and its complement at 34. Parts that are not filled stay 0.
  BYTE data[kInstallBlock] = {};
  // A device without a password installs an empty one.
  if (m_passwordSize != 0) {
    CProtPassword password(m_passwordSize, m_passwordParts ? m_passwordParts : 1);
    if (!password.Parse(m_settings.password.c_str())) {
      ReportError(KE_INVALID_PASSWORD_FORMAT);
      return FlashJobFailed;
    }
    // The password field ends where the control word starts.
    const std::vector<BYTE>& bytes = password.Bytes();
    std::copy_n(bytes.begin(), std::min<size_t>(bytes.size(), 8), data);
  }
  FamilyPutWord(data, 8, global ? 0x4000 : 0x8000);
  ULONG procon[(kInstallBlock - 16) / 2] = {};
  const ULONG count = std::min<ULONG>(m_protRegsCount, 8);
  // Each word starts from the full mask, which means unprotected, and each selected sector clears
  // the bits of its area. With mask 0xFFFF and areas 0x0001 and 0x0004 the word becomes 0xFFFA.
  for (ULONG i = 0; i < count; ++i) procon[i] = m_protRegsMask;
  for (CoFlashSector* sector : m_sectors) {
    const ProtAreaRecord* area = sector->IsSelected() ? AreaOfSector(sector) : nullptr;
    if (area && area->values[2] < count) procon[area->values[2]] &= ~area->values[3];
  }
  for (ULONG i = 0; i < count; ++i) FamilyPutWord(data, 16 + 2 * i, procon[i]);
  if (m_bmiSupported && m_settings.bmiCfg != kNotSet) {
    // Builds the form GetBmiCfg decodes: configuration 0xC1 with the flag on gives 0x50C1, with it
    // off 0xA0C1. The complement follows as the second word.
    const ULONG bmi = (m_settings.bmiBls ? 0x5000u : 0xA000u) | (m_settings.bmiCfg & 0xFF);
    FamilyPutWord(data, 32, bmi);
    FamilyPutWord(data, 34, ~bmi & 0xFFFF);
  }
  if (!WriteTransferBuffer(kInstallBlock, data, TRUE)) return FlashJobFailed;
  FlashDrvParamBlock block = FennicBlock(1);
  block.w[3] = 0;
  const LONG result = ProtectionCommand(block);
  if (result != FlashJobDone) return result;
  LogProtectionChange("Protection installed successfully");
  return FlashJobDone;
}

LONG CFennicFlashMod::RemoveProtectionOnTarget(ULONG quiet) {
  FlashDrvParamBlock block = FennicBlock(2);
  const LONG result = ProtectionCommand(block);
  if (result != FlashJobDone) return result;
  if (!quiet) LogProtectionChange("Protection removed successfully");
  return FlashJobDone;
}

LONG CFennicFlashMod::DisableProtectionOnTarget() {
  // The password has to be staged before the disable command runs. A device without a password
  // skips this step.
  if (m_passwordSize != 0 && !StagePassword()) return FlashJobFailed;
  FlashDrvParamBlock block = FennicBlock(3);
  const LONG result = ExecDrvCmdPolled(block, m_timeouts[ChipProtTO], FALSE, FALSE);
  if (result != FlashJobDone) return result;
  // "FLASH protection is active" answers a disable that left some protection on: the status
  // query below tells what stays.
  if (block.w[7] == 0x8011) block.w[7] = DRV_OK;
  if (!CheckDrvResult(DRV_PROTECTION, block)) return FlashJobFailed;
  // A nonzero w[0] asks for a closer look. If the fresh status still shows read or write
  // protection that is in force, the password is taken as wrong and the job is cancelled.
  if (block.w[0] != 0) {
    if (QueryProtection() != FlashJobDone) return FlashJobFailed;
    if ((m_readProtInstalled && !m_readProtDisabled) || (m_writeProtActive && !m_writeProtDisabled)) {
      ReportError(KE_WRONG_PASSWORD);
      return FlashJobCancelled;
    }
  }
  Log(kLevelSteps, 2, "Protection successfully disabled");
  // The last query brings the sector flags and protection state in line with the device after the
  // disable.
  return QueryProtection() == FlashJobDone ? FlashJobDone : FlashJobFailed;
}

// ---- OstrelD OTP ----

LONG COstrelDOtpFlashMod::QueryProtection() {
  FlashDrvParamBlock block = FlashDrvParamBlock::Command(DRV_CHIP_PROT);
  block.w[1] = Upper();
  block.w[2] = 0;
  if (ExecDrvCmdPolled(block, m_timeouts[ChipProtTO], FALSE, FALSE) != FlashJobDone) return FlashJobCancelled;
  if (!CheckDrvResult(DRV_CHIP_PROT, block)) return FlashJobCancelled;
  const ULONG bits = CFG_CHIP_PROT_ACTIVE | CFG_PROT_INSTALLED;
  // Only an answer of 1 counts as unprotected. 0 and any unexpected value both set the two
  // protection bits, so an unclear status is handled like an installed protection.
  if (block.w[0] == 1) {
    m_flashCfg &= ~bits;
    return FlashJobDone;
  }
  if (block.w[0] == 0)
    Log(kLevelResults, 2, "OPT read protection is installed");
  else
    Log(kLevelResults, 0, "Failed to read OTP protection status !");
  m_flashCfg |= bits;
  return FlashJobDone;
}

LONG COstrelDOtpFlashMod::InstallProtectionOnTarget(ULONG global, ULONG /*areas*/) {
  if (!global) return FlashJobDone;
  FlashDrvParamBlock block = FlashDrvParamBlock::Command(DRV_CHIP_PROT);
  block.w[1] = Upper();
  block.w[2] = 1;
  const LONG result = ExecDrvCmdPolled(block, m_timeouts[ChipProtTO], FALSE, FALSE);
  if (result != FlashJobDone) return result;
  if (!CheckDrvResult(DRV_CHIP_PROT, block)) return FlashJobFailed;
  // The status is read back after the install, so m_flashCfg reflects what the device reports.
  return QueryProtection() == FlashJobDone ? FlashJobDone : FlashJobFailed;
}

LONG COstrelDOtpFlashMod::DisableChipProtection() {
  m_flashCfg |= CFG_CHIP_PROT_ACTIVE;
  return FlashJobCancelled;
}

// ---- SarnA ----

BOOL CSarnAFlashMod::IsValidBmi(ULONG config) {
  static const ULONG kValid[] = {0xF8C1, 0xF8C3, 0xF8C7, 0xF9C3, 0xF9C7, 0xFAC3, 0xFAC7,
                                 0xFBC3, 0xFBC7, 0xFFC0, 0xFFC8, 0xFFD0, 0xFFD8, 0xFFEA};
  // Whole values are compared, so a configuration with bits above 15 is refused.
  return std::find(std::begin(kValid), std::end(kValid), config) != std::end(kValid);
}

LONG CSarnAFlashMod::QueryProtection() {
  m_bmiCfgRead = -1;
  m_bmiBlsRead = 1;
  ULONG value = 0;
  BOOL ok = FALSE;
  try {
    ok = m_flashIntf->ReadValue(2, kBmiAddress, &value);
  } catch (const CZEBException&) {
    ok = FALSE;
  }
  // An exception and a FALSE result are handled alike: the defaults set above stay and the query
  // still reports done.
  if (!ok) {
    Log(kLevelResults, 0, "Failed to read current BMI configuration !");
    return FlashJobDone;
  }
  value &= 0xFFFF;
  static const ULONG kBootLoader[] = {0xFFC0, 0xFFC8, 0xFFD0, 0xFFD8, 0xFFEA};
  m_bmiCfgRead = static_cast<LONG>(value);
  // The flag depends only on this short list. A word outside it, even one IsValidBmi would refuse,
  // gives 0.
  m_bmiBlsRead = std::find(std::begin(kBootLoader), std::end(kBootLoader), value) != std::end(kBootLoader) ? 1 : 0;
  Log(kLevelResults, 2, "BMI configuration: 0x%04X", static_cast<unsigned>(value));
  return FlashJobDone;
}

LONG CSarnAFlashMod::InstallProtectionOnTarget(ULONG global, ULONG /*areas*/) {
  // The global flag ignores the configured value and uses kGlobalBmi.
  const ULONG config = global ? kGlobalBmi : m_settings.bmiCfg;
  if (!IsValidBmi(config)) {
    Log(kLevelResults, 0, "Invlaid BMI configuration 0x%08X!", config);
    return FlashJobFailed;
  }
  BYTE data[4] = {};
  // The word is followed by its complement: 0xF8C1 and 0x073E are stored as the bytes C1 F8 3E 07.
  FamilyPutWord(data, 0, config);
  FamilyPutWord(data, 2, ~config & 0xFFFF);
  if (!WriteTransferBuffer(sizeof data, data, TRUE)) return FlashJobFailed;
  FlashDrvParamBlock block = ProtectionBlock(1);
  block.SetPair(5, m_trBufStart);
  // The controller restarts into the new boot mode and its driver may never answer: the
  // time-out counts as done.
  const LONG result = ExecDrvCmdPolled(block, m_timeouts[ChipProtTO], FALSE, TRUE);
  if (result != FlashJobDone) return result;
  // A driver that did answer is held to its result; an unanswered block keeps the preset.
  if (block.w[7] != FlashDrvParamBlock::kNotExecuted && !CheckDrvResult(DRV_PROTECTION, block)) return FlashJobFailed;
  LogProtectionChange("BMI installed successfully");
  BYTE state = 0;
  // The returned state is not used and an exception is swallowed, so a target that cannot be
  // reached after its restart does not turn the finished install into a failure.
  try {
    m_flashIntf->GetTargetState(&state);
  } catch (const CZEBException&) {
  }
  return FlashJobDone;
}
