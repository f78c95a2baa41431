// The setup sheet of the standard module: the sheet's values from the module, and the sheet over
// the settings copy that the module takes back after OK.
#include <strings.h>

#include "components/korvan/engine/DrvLibHandler.h"
#include "components/korvan/engine/StdFlashMod.h"
#include "components/korvan/ui/FlashSetupDlg.h"
#include "framework/base/comext/ZEBException.h"

// Memory of RAM type has no driver page. For external memory the type name "RAM" also rules it
// out, in upper or lower case.
BOOL CStdFlashMod::HasDriverPage() const {
  return m_ramType || (!m_onChip && strcasecmp(m_extType.c_str(), "RAM") == 0) ? FALSE : TRUE;
}

// Copies the module's values into the pages and must run before the sheet is shown.
void CStdFlashMod::FillSetup(CFlashSetupDlg& sheet) {
  sheet.m_mappingPage.m_bOnChip = m_onChip;
  sheet.m_mappingPage.m_bUserRemapAllowed = m_userRemapAllowed;

  CDriverPage& driver = sheet.m_driverPage;
  driver.m_pDrvLib = m_server ? m_server->GetDriverLibrary() : nullptr;
  driver.m_strDefEntry.clear();
  if (m_onChip) {
    try {
      // On-chip flash asks the memory device for its driver first. An invalid device, an exception
      // or an empty answer all leave the entry empty, and the library's default is then looked up.
      if (m_memDev.IsValid()) m_memDev.QueryDriver(driver.m_strDefEntry);
    } catch (const CZEBException&) {
      driver.m_strDefEntry.clear();
    }
    if (driver.m_strDefEntry.empty())
      CDrvLibHandler::GetDefaultInternEntry(m_mcuFamily.c_str(), m_mcuType.c_str(), m_name.c_str(),
                                            driver.m_strDefEntry);
  } else if (!CDrvLibHandler::GetDefaultExternEntry(m_mcuFamily.c_str(), m_mcuType.c_str(), m_coreType.c_str(),
                                                    m_extType.c_str(), m_extMode, driver.m_strDefEntry)) {
    // A failed lookup leaves no default entry, whatever the call may have written.
    driver.m_strDefEntry.clear();
  }
  driver.m_bOnChip = m_onChip;
  driver.m_nBusMode = m_extMode;
  driver.m_strExtType = m_extType;
  driver.m_strMcuFamily = m_mcuFamily;
  driver.m_strMcuType = m_mcuType;
  driver.m_strCoreType = m_coreType;
  driver.m_strMemDevName = m_name;
  // Without a server the page keeps its own placement defaults.
  if (m_server)
    m_server->GetDefaultPlacement(driver.m_nDefDrvStart, driver.m_nDefTrBufSize, driver.m_nDefTrBufStart);
  driver.m_bAutoDetect = m_autoDetect;
  driver.m_bCfi = m_onChip ? FALSE : TRUE;

  CProgramPage& program = sheet.m_programPage;
  program.m_bAbmMode = m_abmModeDetected;
  // Needs the capability plus either a detected ABM mode or the setting already on. A capable
  // module with neither does not offer the option.
  program.m_bSafeHeadersAvailable = m_canAbmHeaderHandling && (m_abmModeDetected || m_settings.abmHeaderHandling);
  program.m_bDefaultHeader = !m_defAbmHeader1.empty() || !m_defAbmHeader2.empty();

  sheet.m_verifyPage.m_bMarginControl = CanSetMarginLevel();

  CProtPage& protection = sheet.ProtPage();
  protection.m_nPasswordSize = m_passwordSize;
  protection.m_nPasswordParts = m_passwordParts;
  protection.m_bBmi = m_bmiSupported;
}

BOOL ShowStdFlashModSetup(CStdFlashMod& module, HWND parent, BOOL start, CFlashModSettings& settings) {
  const BOOL driverPage = module.HasDriverPage();
  // The driver page shifts the later pages by one, so the same start page is index 4 with it and 3
  // without. Otherwise the sheet opens on page 0.
  const UINT first = start ? (driverPage ? 4 : 3) : 0;
  CFlashSetupDlg sheet(parent ? CWnd::FromHandle(parent) : nullptr, driverPage, settings, first, &module,
                       module.IsSarnASeries());
  module.FillSetup(sheet);
  return sheet.DoModal() == IDOK ? TRUE : FALSE;
}
