// The information dialog of the standard module: what it knows of its device and driver.
#include "components/korvan/engine/StdFlashMod.h"
#include "components/korvan/ui/FlashInfoDlg.h"
#include "platform/core/Text.h"

// Modes outside 2 to 7 fall to the default, so an unknown mode reads as a single 8-bit chip.
const char* CStdFlashMod::BusModeText(LONG mode) {
  switch (mode) {
    case 2:
      return "2x8 Bit Memory Chips";
    case 3:
      return "1x16 Bit Memory Chip";
    case 4:
      return "1x16 Bit Memory Chip (8 bit mode)";
    case 5:
      return "2x16 Bit Memory Chips";
    case 6:
      return "1x32 Bit Memory Chip";
    case 7:
      return "2x16 Bit Memory Chips (8 bit mode)";
    default:
      return "1x8 Bit Memory Chip";
  }
}

void CStdFlashMod::FillInfo(CFlashInfoDlg& dialog) {
  // Values that count only once the module is ready are shown as "?" before that; the bus mode and
  // start address of external flash appear regardless.
  const BOOL ready = GetState() == FlashModReady;
  if (IsOnChip()) {
    GetDescription(dialog.m_strType);
    dialog.m_strLocation = "(on chip)";
  } else {
    const std::string name = ready ? m_extFlashName : "?";
    dialog.m_strType = platform::Format("%s, %s", name.c_str(), BusModeText(m_extMode));
    dialog.m_strLocation = platform::Format("%08Xh", m_startAddr);
  }
  // A burst size of 0 is shown as 256.
  dialog.m_strBurstSize = ready ? platform::Format("%d", static_cast<int>(m_burstSize ? m_burstSize : 256)) : "?";
  dialog.m_strFillPattern = ready ? platform::Format("%02Xh", m_fillByte) : "?";
  dialog.m_strVersion = m_drvTitle;
  // Without a version the title stands alone, with no trailing " V ".
  if (!m_drvVersion.empty()) dialog.m_strVersion += " V " + m_drvVersion;
  dialog.m_strPath = m_drvPath;
  dialog.m_strReadmePath = CFlashInfoDlg::FindReadme(m_drvPath);
}

void ShowStdFlashModInfo(CStdFlashMod& module, HWND parent) {
  CFlashInfoDlg dialog(parent ? CWnd::FromHandle(parent) : nullptr);
  // Must precede DoModal, so that the dialog opens with its texts in place.
  module.FillInfo(dialog);
  dialog.DoModal();
}
