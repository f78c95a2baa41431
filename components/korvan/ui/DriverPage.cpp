/*
 * Moves a flash module's driver settings between m_pSettings and the page's controls.
 * DoDataExchange calls LoadPage or SavePage by direction; between them the chosen library entry
 * lives in m_strSelEntry, since the title control shows only a title, while the other values stay
 * in their controls. The settings keep one driver string, which is a file path or a library entry
 * depending on useExtDriverFile. In auto detect mode the driver choice is disabled and saving
 * leaves it alone. The owner must set m_pSettings before the sheet runs; without it loading and
 * saving do nothing.
 */
#include "components/korvan/ui/DriverPage.h"

#include "components/korvan/engine/DrvLibHandler.h"
#include "components/korvan/engine/FlashModSettings.h"
#include "components/korvan/res/resource.h"
#include "components/korvan/ui/DrvLibDlg.h"
#include "components/korvan/ui/KorvanDialogHelpers.h"
#include "framework/base/comext/ZEBException.h"
#include "framework/base/system/NumberParsing.h"
#include "platform/core/Text.h"

namespace {
constexpr DWORD kDriverPageHelpContext = 3200;
// Shown for an unset placement and compared by SavePlacement when the page is saved, so both
// directions depend on this one text.
constexpr const char* kDefaultText = "(default)";

// 0xFFFFFFFF stands for no fixed address or size: it gives "(default)", while 0x1000 gives
// "0x00001000".
std::string PlacementText(ULONG value) {
  return value == 0xFFFFFFFFu ? std::string(kDefaultText) : platform::Format("0x%08X", value);
}
}  // namespace

BEGIN_MESSAGE_MAP(CDriverPage, CPropertyPage)
  ON_BN_CLICKED(IDC_USE_LIB_DRIVER, &CDriverPage::OnLibraryDriver)
  ON_BN_CLICKED(IDC_USE_DRIVER_FILE, &CDriverPage::OnDriverFile)
  ON_BN_CLICKED(IDC_DRV_DEFAULT, &CDriverPage::OnLibDefault)
  ON_BN_CLICKED(IDC_DRV_BROWSE, &CDriverPage::OnBrowseLibrary)
  ON_BN_CLICKED(IDC_DRV_FILE_BROWSE, &CDriverPage::OnBrowseFile)
  ON_BN_CLICKED(IDC_DRV_START_DEF, &CDriverPage::OnDrvStartDefault)
  ON_BN_CLICKED(IDC_TRBUF_START_DEF, &CDriverPage::OnTrBufStartDefault)
  ON_BN_CLICKED(IDC_TRBUF_SIZE_DEF, &CDriverPage::OnTrBufSizeDefault)
  ON_COMMAND(ID_HELP, &CDriverPage::OnHelp)
END_MESSAGE_MAP()

CDriverPage::CDriverPage() : CPropertyPage(IDD) { m_psp.dwFlags |= PSP_HASHELP; }

// The results are the 1-based positions in the filter string of OnBrowseFile, so the two must
// change together. A dot before the last slash belongs to a directory: "C:\drv.v2\flash" gives 3,
// "C:\drv.v2\flash.H86" gives 2.
DWORD CDriverPage::FilterIndexOf(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return 3;
  const std::string_view extension = std::string_view(path).substr(dot + 1);
  if (platform::EqualsNoCase(extension, "dat")) return 1;
  if (platform::EqualsNoCase(extension, "hex") || platform::EqualsNoCase(extension, "h86")) return 2;
  return 3;
}

void CDriverPage::Enable(int id, BOOL enable) {
  if (CWnd* control = GetDlgItem(id)) control->EnableWindow(enable);
}

// The base call loads the page first; UpdateEnabling then reads the radio that LoadPage has set.
BOOL CDriverPage::OnInitDialog() {
  CPropertyPage::OnInitDialog();
  UpdateEnabling();
  return TRUE;
}

void CDriverPage::DoDataExchange(CDataExchange* dx) {
  CPropertyPage::DoDataExchange(dx);
  if (dx->m_bSaveAndValidate)
    SavePage(dx);
  else
    LoadPage();
}

// The title falls back in steps: the mode text, the default text, the library's title and, when
// the library is absent, has no title or throws, the entry path itself. An unreadable library thus
// still shows what is chosen.
void CDriverPage::ShowLibraryEntry() {
  if (m_bAutoDetect) {
    SetDlgItemText(IDC_DRV_TITLE, "(Driver auto detect mode)");
    return;
  }
  if (m_strSelEntry.empty()) {
    SetDlgItemText(IDC_DRV_TITLE, kDefaultText);
    return;
  }
  std::string title;
  try {
    if (!m_pDrvLib || !m_pDrvLib->GetEntryTitle(m_strSelEntry.c_str(), title)) title.clear();
  } catch (const CZEBException&) {
    title.clear();
  }
  SetDlgItemText(IDC_DRV_TITLE, (title.empty() ? m_strSelEntry : title).c_str());
}

void CDriverPage::LoadPage() {
  if (!m_pSettings) return;
  const CFlashModSettings& s = *m_pSettings;
  const BOOL external = s.useExtDriverFile ? TRUE : FALSE;
  CheckDlgButton(IDC_USE_LIB_DRIVER, external ? BST_UNCHECKED : BST_CHECKED);
  CheckDlgButton(IDC_USE_DRIVER_FILE, external ? BST_CHECKED : BST_UNCHECKED);
  // The single driver string goes to one side only and the other is emptied, so a file path does
  // not end up as a library entry.
  m_strSelEntry = external ? std::string() : s.driver;
  SetDlgItemText(IDC_DRV_FILE, external ? s.driver.c_str() : "");
  ShowLibraryEntry();
  SetDlgItemText(IDC_DRV_START, PlacementText(s.drvStart).c_str());
  SetDlgItemText(IDC_TRBUF_START, PlacementText(s.trBufStart).c_str());
  SetDlgItemText(IDC_TRBUF_SIZE, PlacementText(s.trBufSize).c_str());
  CheckDlgButton(IDC_VERIFY_DRV, s.verifyDrv ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(IDC_BAK_DRV_RAM, s.bakDrvRam ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(IDC_VERIFY_TRBUF, s.verifyTrBuf ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(IDC_TRY_READ_CFI, s.tryReadCfi ? BST_CHECKED : BST_UNCHECKED);
}

void CDriverPage::UpdateEnabling() {
  if (m_bAutoDetect) {
    for (int id :
         {IDC_USE_LIB_DRIVER, IDC_USE_DRIVER_FILE, IDC_DRV_DEFAULT, IDC_DRV_BROWSE, IDC_DRV_FILE, IDC_DRV_FILE_BROWSE})
      Enable(id, FALSE);
    SetDlgItemText(IDC_DRV_TITLE, "(Driver auto detect mode)");
  } else {
    const BOOL library = IsDlgButtonChecked(IDC_USE_LIB_DRIVER) == BST_CHECKED;
    Enable(IDC_USE_LIB_DRIVER, TRUE);
    Enable(IDC_USE_DRIVER_FILE, TRUE);
    for (int id : {IDC_DRV_TITLE, IDC_DRV_BROWSE, IDC_DRV_DEFAULT}) Enable(id, library);
    for (int id : {IDC_DRV_FILE, IDC_DRV_FILE_BROWSE}) Enable(id, !library);
  }
  // Depends on m_bCfi alone, in auto detect mode too.
  Enable(IDC_TRY_READ_CFI, m_bCfi);
}

void CDriverPage::OnLibraryDriver() { OnDriverChoice(IDC_USE_LIB_DRIVER); }
void CDriverPage::OnDriverFile() { OnDriverChoice(IDC_USE_DRIVER_FILE); }

// The two radios are one choice, though the library's controls lie between them.
void CDriverPage::OnDriverChoice(int radio) {
  CheckRadioButton(IDC_USE_LIB_DRIVER, IDC_USE_DRIVER_FILE, radio);
  // Either radio drops the chosen entry, so going to a file and back ends at the default driver;
  // the path in the file field is kept.
  m_strSelEntry.clear();
  ShowLibraryEntry();
  UpdateEnabling();
}

void CDriverPage::OnLibDefault() {
  m_strSelEntry.clear();
  SetDlgItemText(IDC_DRV_TITLE, kDefaultText);
}

void CDriverPage::OnBrowseLibrary() {
  if (!m_pDrvLib) return;
  CDrvLibDlg browser(*m_pDrvLib, this);
  browser.m_strSelection = m_strSelEntry;
  browser.m_bOnChip = m_bOnChip;
  browser.m_strMemDevName = m_strMemDevName;
  browser.m_nBusMode = m_nBusMode;
  browser.m_strExtType = m_strExtType;
  browser.m_strMcuFamily = m_strMcuFamily;
  browser.m_strMcuType = m_strMcuType;
  browser.m_strDefEntry = m_strDefEntry;
  browser.m_nDefDrvStart = m_nDefDrvStart;
  browser.m_nDefTrBufStart = m_nDefTrBufStart;
  browser.m_nDefTrBufSize = m_nDefTrBufSize;
  // On Cancel, or when the browser closes itself because the library cannot be listed, the former
  // entry stays.
  if (browser.DoModal() != IDOK) return;
  m_strSelEntry = browser.m_strSelection;
  ShowLibraryEntry();
}

void CDriverPage::OnBrowseFile() {
  std::string path;
  GetDlgItemText(IDC_DRV_FILE, path);
  CFileDialog dialog(TRUE, "dat", path.c_str(), OFN_FILEMUSTEXIST | OFN_HIDEREADONLY,
                     "Driver Files (*.dat)|*.dat|Hex Files (*.hex;*.h86)|*.hex;*.h86|All Files (*.*)|*.*||", this);
  // Opens on the filter that fits the present file; the *.dat filter would hide a hex file.
  dialog.m_ofn.nFilterIndex = FilterIndexOf(path);
  if (dialog.DoModal() != IDOK) return;
  SetDlgItemText(IDC_DRV_FILE, dialog.GetPathName().c_str());
}

void CDriverPage::OnDrvStartDefault() { SetDlgItemText(IDC_DRV_START, kDefaultText); }
void CDriverPage::OnTrBufStartDefault() { SetDlgItemText(IDC_TRBUF_START, kDefaultText); }
void CDriverPage::OnTrBufSizeDefault() { SetDlgItemText(IDC_TRBUF_SIZE, kDefaultText); }

// "(default)" in any letter case is -1; anything else must be a number of the framework's syntax
// that fits 32 bits.
void CDriverPage::SavePlacement(CDataExchange* dx, int id, ULONG& value, const char* message) {
  std::string text;
  GetDlgItemText(id, text);
  if (platform::EqualsNoCase(text, kDefaultText)) {
    value = 0xFFFFFFFFu;
    return;
  }
  int64_t number = 0;
  // "0x2000" is stored as 0x2000; "-1" and "0x100000000" are refused.
  if (!StrVal64(text.c_str(), &number, NumTypeDetect) || number < 0 || number > 0xFFFFFFFFll) {
    // The control is prepared before Fail because that puts the focus on the last prepared one;
    // Fail then leaves by exception, so value keeps its old setting.
    dx->PrepareEditCtrl(id);
    KorvanMessageBox(message, MB_OK | MB_ICONERROR);
    dx->Fail();
  }
  value = static_cast<ULONG>(number);
}

void CDriverPage::SavePage(CDataExchange* dx) {
  if (!m_pSettings) return;
  CFlashModSettings& s = *m_pSettings;
  // Auto detect keeps the stored driver and useExtDriverFile, since the disabled controls carry no
  // choice of the user.
  if (!m_bAutoDetect) {
    const BOOL external = IsDlgButtonChecked(IDC_USE_DRIVER_FILE) == BST_CHECKED;
    if (external) {
      std::string path;
      GetDlgItemText(IDC_DRV_FILE, path);
      if (path.empty()) {
        dx->PrepareCtrl(IDC_DRV_FILE_BROWSE);
        KorvanMessageBox("Please select a valid driver !", MB_OK | MB_ICONERROR);
        dx->Fail();
      }
      s.driver = path;
    } else {
      // Empty here means the default driver and is accepted, unlike an empty file path.
      s.driver = m_strSelEntry;
    }
    s.useExtDriverFile = external ? 1 : 0;
  }
  s.verifyDrv = IsDlgButtonChecked(IDC_VERIFY_DRV) == BST_CHECKED ? 1 : 0;
  s.bakDrvRam = IsDlgButtonChecked(IDC_BAK_DRV_RAM) == BST_CHECKED ? 1 : 0;
  s.verifyTrBuf = IsDlgButtonChecked(IDC_VERIFY_TRBUF) == BST_CHECKED ? 1 : 0;
  s.tryReadCfi = IsDlgButtonChecked(IDC_TRY_READ_CFI) == BST_CHECKED ? 1 : 0;
  SavePlacement(dx, IDC_DRV_START, s.drvStart, "Invalid driver start address !");
  SavePlacement(dx, IDC_TRBUF_START, s.trBufStart, "Invalid transfer buffer start address !");
  SavePlacement(dx, IDC_TRBUF_SIZE, s.trBufSize, "Invalid transfer buffer size !");
}

void CDriverPage::OnHelp() { ShowKorvanHelp(m_hWnd, m_hResource, kDriverPageHelpContext); }
