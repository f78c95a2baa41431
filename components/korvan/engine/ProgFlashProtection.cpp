// The family protection command of the driver-based module and the protection of the program
// flashes shaped like the ZRSA series (status word FSR, protection configuration words PROCON,
// a global read protection, a password staged in the transfer buffer).
#include "components/korvan/engine/KorvanError.h"
#include "components/korvan/engine/StdFlashMod.h"

namespace {

// Protection sub-commands (word 2).
enum ProgFlashSub : USHORT { kProgFlashQuery = 0, kProgFlashInstall = 1, kProgFlashRemove = 2, kProgFlashDisable = 3 };

}  // namespace

// Builds the block the sub-commands start from, with Upper() in word 1 and the sub-command in word
// 2. The driver's answer comes back in the same block, so a query's words 1 and 2 no longer hold
// the request afterwards.
FlashDrvParamBlock CStdFlashMod::ProtectionBlock(USHORT subCommand) const {
  FlashDrvParamBlock block = FlashDrvParamBlock::Command(DRV_PROTECTION);
  block.w[1] = Upper();
  block.w[2] = subCommand;
  return block;
}

// The block is both request and answer. A result other than FlashJobDone is passed on untouched; a
// completed command that CheckDrvResult turns down becomes FlashJobFailed.
LONG CStdFlashMod::ProtectionCommand(FlashDrvParamBlock& block) {
  const LONG result = ExecDrvCmdPolled(block, m_timeouts[ChipProtTO], FALSE, FALSE);
  if (result != FlashJobDone) return result;
  return CheckDrvResult(DRV_PROTECTION, block) ? FlashJobDone : FlashJobFailed;
}

// The sector's parameter serves as index into m_protAreas. A negative or too large index gives
// null, which the callers take as a sector without a protection area and skip.
const ProtAreaRecord* CStdFlashMod::AreaOfSector(const CoFlashSector* sector) const {
  const LONG index = sector->GetParameter();
  if (index < 0 || static_cast<size_t>(index) >= m_protAreas.size()) return nullptr;
  return &m_protAreas[static_cast<size_t>(index)];
}

void CStdFlashMod::LogProtectionChange(const char* done) {
  Log(kLevelResults, 2, "%s", done);
  Log(kLevelResults, 1, "You have to reset/reconnect the target to see changed protection settings");
}

// Refreshes m_flashCfg, the read protection flags and the sector flags from the device. Install,
// Disable and a non-quiet Remove finish with it, so that the cached state follows the change they
// made.
LONG CStdFlashMod::ProgFlashQuery(const ProgFlashShape& shape) {
  FlashDrvParamBlock block = ProtectionBlock(kProgFlashQuery);
  const LONG result = ProtectionCommand(block);
  if (result != FlashJobDone) return FlashJobCancelled;  // the status could not be read
  ULONG fsr, procon;
  BOOL installed;
  if (shape.pemrelx) {
    fsr = block.w[1];
    procon = block.w[2];
    Log(kLevelSetup, 2, "Protection status: FSR: 0x%04X, PROCON: 0x%04X", fsr, procon);
    installed = (fsr & (1u << 11)) != 0;
    m_readProtInstalled = (procon & 0x8000) != 0;
    m_readProtDisabled = (fsr & (1u << 10)) != 0;
  } else {
    // The status comes in two halves, high in word 3 and low in word 1: 0x0001 and 0x0040 give
    // 0x00010040, where bit 16 reports an installed protection.
    fsr = (ULONG{block.w[3]} << 16) | block.w[1];
    if (shape.wide) {
      procon = (ULONG{block.w[4]} << 16) | block.w[2];
      Log(kLevelSetup, 2, "Protection status: FSR: 0x%08X, PROCON0: 0x%08X", fsr, procon);
    } else {
      // Only PROCON0 is evaluated below; the words for PROCON1 and PROCON2 are just logged.
      procon = block.w[2];
      Log(kLevelSetup, 2, "Protection status: FSR: 0x%08X, PROCON0: 0x%04X, PROCON1: 0x%04X, PROCON2: 0x%04X", fsr,
          procon, block.w[4], block.w[5]);
    }
    installed = (fsr & (1u << 16)) != 0;
    m_readProtInstalled = (procon & (shape.wide ? 0x80000000u : 0x8000u)) != 0;
    m_readProtDisabled = (fsr & (1u << 19)) != 0;
  }
  if (installed) {
    m_flashCfg |= CFG_PROT_INSTALLED;
    Log(shape.installedLevel, 2, "Protection is installed");
  } else {
    m_flashCfg &= ~ULONG{CFG_PROT_INSTALLED};
  }

  if (shape.pemrelx && !installed) {
    for (CoFlashSector* sector : m_sectors) {
      sector->SetHWProtected(FALSE);
      sector->SetUnlocked(FALSE);
    }
  } else if (shape.pemrelx && m_readProtInstalled && !m_readProtDisabled) {
    // Read protection that is installed and not disabled covers the whole flash, so sectors
    // without an area are marked too.
    for (CoFlashSector* sector : m_sectors) sector->SetHWProtected(TRUE);
  } else {
    // A protected sector may be written while its protection is disabled: Pemrelx tells it by
    // FSR bit 13, the others by FSR bit 25. An unprotected sector is never marked unlocked.
    const ULONG unlockedBit = shape.pemrelx ? (1u << 13) : (1u << 25);
    for (CoFlashSector* sector : m_sectors) {
      const ProtAreaRecord* area = AreaOfSector(sector);
      if (!area) continue;
      // Entry 3 of the area is its mask in PROCON: with mask 0x0004, PROCON 0x8005 marks the
      // sector protected and 0x8003 does not.
      const BOOL isProtected = (procon & area->values[3]) != 0;
      sector->SetHWProtected(isProtected);
      if (shape.pemrelx)
        sector->SetUnlocked((fsr & unlockedBit) != 0);
      else
        sector->SetUnlocked(isProtected && (fsr & unlockedBit) != 0);
    }
  }
  return FlashJobDone;
}

LONG CStdFlashMod::ProgFlashInstall(const ProgFlashShape& shape, ULONG global) {
  // The top bit asks for the global read protection. Without wide, global plus two selected
  // sectors with masks 0x0001 and 0x0004 give 0x8005.
  ULONG flags = global ? (shape.wide ? 0x80000000u : 0x8000u) : 0;
  for (CoFlashSector* sector : m_sectors) {
    const ProtAreaRecord* area = sector->IsSelected() ? AreaOfSector(sector) : nullptr;
    if (area) flags |= area->values[3];
  }
  if (!shape.wide) flags &= 0xFFFF;
  if (flags == 0) {
    Log(kLevelResults, 1, "No protection flags selected --> skip installation !");
    return FlashJobCancelled;
  }
  // The old protection goes first; quiet mode spares its message and query, since this method
  // queries at its end. The password is staged only afterwards, directly before the command that
  // uses it.
  if (ProgFlashRemove(shape, TRUE) != FlashJobDone) return FlashJobFailed;
  if (m_passwordSize != 0 && !StagePassword()) return FlashJobFailed;
  FlashDrvParamBlock block = ProtectionBlock(kProgFlashInstall);
  // Wide flags travel in two halves: 0x80000003 becomes 0x0003 in word 3 and 0x8000 in word 4.
  block.w[3] = static_cast<USHORT>(flags);
  if (shape.wide) block.w[4] = static_cast<USHORT>(flags >> 16);
  block.SetPair(5, m_trBufStart);
  const LONG result = ProtectionCommand(block);
  if (result != FlashJobDone) return result;
  if (shape.successLineOnly)
    Log(kLevelSteps, 2, "Protection installed successfully");
  else
    LogProtectionChange("Protection installed successfully");
  return ProgFlashQuery(shape) == FlashJobDone ? FlashJobDone : FlashJobFailed;
}

LONG CStdFlashMod::ProgFlashRemove(const ProgFlashShape& shape, ULONG quiet) {
  FlashDrvParamBlock block = ProtectionBlock(kProgFlashRemove);
  const LONG result = ProtectionCommand(block);
  if (result != FlashJobDone) return result;
  if (quiet) return FlashJobDone;
  if (shape.successLineOnly)
    Log(kLevelSteps, 2, "Protection removed successfully");
  else
    LogProtectionChange("Protection removed successfully");
  return ProgFlashQuery(shape) == FlashJobDone ? FlashJobDone : FlashJobFailed;
}

LONG CStdFlashMod::ProgFlashDisable(const ProgFlashShape& shape) {
  if (m_passwordSize != 0 && !StagePassword()) return FlashJobFailed;
  FlashDrvParamBlock block = ProtectionBlock(kProgFlashDisable);
  block.SetPair(5, m_trBufStart);
  const LONG result = ProtectionCommand(block);
  if (result != FlashJobDone) return result;
  // A nonzero word 0 after a completed command means the password was refused. The status is read
  // again even then, and FlashJobCancelled tells this case from a failed query.
  if (block.w[0] != 0) {
    ReportError(KE_WRONG_PASSWORD);
    return ProgFlashQuery(shape) == FlashJobDone ? FlashJobCancelled : FlashJobFailed;
  }
  Log(shape.disabledLevel, 2, "Protection successfully disabled");
  return ProgFlashQuery(shape) == FlashJobDone ? FlashJobDone : FlashJobFailed;
}
