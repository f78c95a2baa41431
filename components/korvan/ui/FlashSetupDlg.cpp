/*
 * Lets the user edit one CFlashModSettings object on the pages of a property sheet. The sheet's
 * constructor hands each page a pointer to the same settings before adding it, and the
 * DoDataExchange of a page copies its share to the controls and back. Input that fails a check
 * brings a message and dx->Fail(), which keeps the page open. The mapping and program pages
 * recompute which controls are enabled after loading and after clicks, always from the current
 * check boxes and the capability flags, not from the stored settings.
 */
#include "components/korvan/ui/FlashSetupDlg.h"

#include "components/korvan/engine/FlashMod.h"
#include "components/korvan/engine/FlashModSettings.h"
#include "components/korvan/res/resource.h"
#include "components/korvan/ui/AdvancedRemapDlg.h"
#include "components/korvan/ui/KorvanDialogHelpers.h"
#include "platform/core/Text.h"
#include "platform/ui/Controls.h"

namespace {
constexpr DWORD kMappingPageHelpTopic = 3100;
constexpr DWORD kProgramPageHelpTopic = 3300;
constexpr DWORD kVerifyPageHelpTopic = 3400;
constexpr const char* kDefaultHeaderText = "(default)";

// The value is attached to the list entry as item data, so loading and saving go by value and
// don't depend on an entry's position.
struct MarginEntry {
  const char* text;
  ULONG value;
};
constexpr MarginEntry kMarginEntries[] = {{"Leave margin control unchanged", 0},
                                          {"Use default settings", 1},
                                          {"Detect weak zeros", 2},
                                          {"Detect weak ones", 3}};
}  // namespace

// ---------------------------------------------------------------- the page base

BEGIN_MESSAGE_MAP(CFlashSetupPage, CPropertyPage)
  ON_COMMAND(ID_HELP, &CFlashSetupPage::OnHelp)
END_MESSAGE_MAP()

CFlashSetupPage::CFlashSetupPage(UINT templateId, DWORD helpTopic)
    : CPropertyPage(templateId), m_helpTopic(helpTopic) {
  // Set in the shared constructor so that derived pages all get an active Help button; its ID_HELP
  // command ends in OnHelp with the page's own topic.
  m_psp.dwFlags |= PSP_HASHELP;
}

void CFlashSetupPage::OnHelp() { ShowKorvanHelp(m_hWnd, m_hResource, m_helpTopic); }

// A control that the page's template lacks is passed over.
void CFlashSetupPage::Enable(int id, BOOL enable) {
  if (CWnd* control = GetDlgItem(id)) control->EnableWindow(enable);
}

// ---------------------------------------------------------------- mapping

BEGIN_MESSAGE_MAP(CMappingPage, CFlashSetupPage)
  ON_BN_CLICKED(IDC_ADVANCED_REMAP, &CMappingPage::OnClickRemap)
  ON_BN_CLICKED(IDC_USE_RUNTIME_START, &CMappingPage::OnClickRemap)
  ON_BN_CLICKED(IDC_REMAP_DETAILS, &CMappingPage::OnDetails)
END_MESSAGE_MAP()

CMappingPage::CMappingPage()
    : CFlashSetupPage(IDD, kMappingPageHelpTopic), m_startEdit(NumTypeHexadecimal, MfcExt::NumDecoPrefix, 8) {
  m_startEdit.SetAllowEmpty(TRUE);
}

BOOL CMappingPage::OnInitDialog() {
  // The edit must be attached before the base call, because that call loads the data and
  // DoDataExchange writes into m_startEdit. UpdateEnabling comes last since it reads the check
  // boxes just loaded.
  m_startEdit.SubclassDlgItem(IDC_RUNTIME_START, this);
  CFlashSetupPage::OnInitDialog();
  UpdateEnabling();
  return TRUE;
}

void CMappingPage::DoDataExchange(CDataExchange* dx) {
  CFlashSetupPage::DoDataExchange(dx);
  if (!m_pSettings) return;
  CFlashModSettings& s = *m_pSettings;
  if (!dx->m_bSaveAndValidate) {
    Check(IDC_ADVANCED_REMAP, s.advancedRemap);
    Check(IDC_USER_REMAP, s.userRemap);
    // kNotSet marks a module without a run-time start of its own. For on-chip flash the box stays
    // clear whatever is stored, as only the user remap applies there.
    const BOOL start = !m_bOnChip && s.runTimeStart != CFlashModSettings::kNotSet;
    Check(IDC_USE_RUNTIME_START, start);
    if (start)
      m_startEdit.SetValue(s.runTimeStart);
    else
      m_startEdit.SetWindowText("");
    Check(IDC_REMAP_READ, s.remapRead);
    Check(IDC_ALLOW_OVERWRITE, s.allowOverwrite);
    return;
  }
  // Only the choice in force is stored. With advanced remap ticked, userRemap and runTimeStart
  // keep their former values; otherwise on-chip flash updates just userRemap and other flash just
  // runTimeStart.
  if (Checked(IDC_ADVANCED_REMAP)) {
    s.advancedRemap = 1;
  } else {
    s.advancedRemap = 0;
    if (m_bOnChip) {
      s.userRemap = Checked(IDC_USER_REMAP);
    } else if (!Checked(IDC_USE_RUNTIME_START)) {
      s.runTimeStart = CFlashModSettings::kNotSet;
    } else {
      DWORD value = 0;
      if (!m_startEdit.CheckValue(&value)) {
        // Names the control that gets the focus back when Fail() ends the exchange. Fail() throws,
        // so the assignment below is reached only with a value that passed CheckValue.
        dx->PrepareEditCtrl(IDC_RUNTIME_START);
        KorvanMessageBox(KorvanDialogText(m_hResource, IDS_INVALID_RUNTIME_START).c_str(), MB_OK | MB_ICONERROR);
        dx->Fail();
      }
      s.runTimeStart = value;
    }
  }
  s.remapRead = Checked(IDC_REMAP_READ);
  s.allowOverwrite = Checked(IDC_ALLOW_OVERWRITE);
}

// Advanced remap shuts out the three simple controls. Without it, on-chip flash can use at most
// the user remap, and other flash the run-time start, whose edit field opens only while its box is
// ticked.
void CMappingPage::UpdateEnabling() {
  const BOOL advanced = Checked(IDC_ADVANCED_REMAP);
  Enable(IDC_REMAP_DETAILS, advanced);
  if (advanced) {
    for (int id : {IDC_USER_REMAP, IDC_USE_RUNTIME_START, IDC_RUNTIME_START}) Enable(id, FALSE);
  } else if (!m_bOnChip) {
    Enable(IDC_USER_REMAP, FALSE);
    Enable(IDC_USE_RUNTIME_START, TRUE);
    Enable(IDC_RUNTIME_START, Checked(IDC_USE_RUNTIME_START));
  } else {
    Enable(IDC_USER_REMAP, m_bUserRemapAllowed);
    Enable(IDC_USE_RUNTIME_START, FALSE);
    Enable(IDC_RUNTIME_START, FALSE);
  }
}

void CMappingPage::OnClickRemap() { UpdateEnabling(); }

void CMappingPage::OnDetails() {
  if (!m_pSettings) return;
  CAdvancedRemapDlg dialog(this);
  // The dialog works on a copy, so leaving it without OK changes nothing. After OK the ranges go
  // into the settings at once, not when the page is saved.
  dialog.m_ranges = m_pSettings->remapRanges;
  if (dialog.DoModal() == IDOK) m_pSettings->remapRanges = dialog.m_ranges;
}

// ---------------------------------------------------------------- program

BEGIN_MESSAGE_MAP(CProgramPage, CFlashSetupPage)
  ON_BN_CLICKED(IDC_AUTO_ERASE, &CProgramPage::OnClickFlag)
  ON_BN_CLICKED(IDC_SIMULATE_RAM, &CProgramPage::OnClickFlag)
  ON_BN_CLICKED(IDC_AUTO_VERIFY, &CProgramPage::OnClickFlag)
  ON_BN_CLICKED(IDC_AUTO_CHIP_ERASE, &CProgramPage::OnClickFlag)
  ON_BN_CLICKED(IDC_SKIP_UNCHANGED, &CProgramPage::OnClickFlag)
  ON_BN_CLICKED(IDC_AUTO_CHIP_PROT, &CProgramPage::OnClickProtection)
  ON_BN_CLICKED(IDC_SAFE_HEADERS, &CProgramPage::OnClickSafeHeaders)
  ON_BN_CLICKED(IDC_HEADER1_BROWSE, &CProgramPage::OnBrowse1)
  ON_BN_CLICKED(IDC_HEADER2_BROWSE, &CProgramPage::OnBrowse2)
  ON_BN_CLICKED(IDC_HEADER1_DEFAULT, &CProgramPage::OnDefault1)
  ON_BN_CLICKED(IDC_HEADER2_DEFAULT, &CProgramPage::OnDefault2)
END_MESSAGE_MAP()

CProgramPage::CProgramPage() : CFlashSetupPage(IDD, kProgramPageHelpTopic) {}

BOOL CProgramPage::OnInitDialog() {
  CFlashSetupPage::OnInitDialog();
  UpdateEnabling();
  return TRUE;
}

// An empty file name stands for the built-in header and is shown as "(default)" if there is one.
// HeaderOf reverses this, so the placeholder is not stored as a file name.
void CProgramPage::ShowHeader(int edit, const std::string& file) {
  SetDlgItemText(edit, file.empty() && m_bDefaultHeader ? kDefaultHeaderText : file.c_str());
}

std::string CProgramPage::HeaderOf(int edit) const {
  std::string text;
  GetDlgItemText(edit, text);
  // The comparison ignores case, so a typed "(Default)" also gives an empty name.
  return platform::EqualsNoCase(text, kDefaultHeaderText) ? std::string() : text;
}

// An empty name passes only if a default header exists; a named file needs a module to judge it
// and fails without one.
BOOL CProgramPage::HeaderFilePasses(const std::string& file) const {
  if (file.empty()) return m_bDefaultHeader;
  return m_pModule && m_pModule->IsValidHeaderFile(file);
}

void CProgramPage::DoDataExchange(CDataExchange* dx) {
  CFlashSetupPage::DoDataExchange(dx);
  if (!m_pSettings) return;
  CFlashModSettings& s = *m_pSettings;
  // Each entry ties a check box to the address of its setting, so loading and saving run over the
  // same table. A new flag needs one entry here, and one in UpdateEnabling if safe headers should
  // disable it.
  const struct {
    int id;
    int* flag;
  } flags[] = {{IDC_SKIP_UNCHANGED, &s.skipUnchangedSectors}, {IDC_AUTO_CHIP_ERASE, &s.autoChipErase},
               {IDC_AUTO_ERASE, &s.autoErase},                {IDC_SIMULATE_RAM, &s.simulateRam},
               {IDC_AUTO_VERIFY, &s.autoVerify},              {IDC_AUTO_CHIP_PROT, &s.autoChipProt}};
  if (!dx->m_bSaveAndValidate) {
    for (const auto& f : flags) Check(f.id, *f.flag);
    if (m_bSafeHeadersAvailable) {
      // Outside ABM mode the box starts clear even if header handling is stored as on.
      Check(IDC_SAFE_HEADERS, s.abmHeaderHandling && m_bAbmMode);
      ShowHeader(IDC_HEADER1_FILE, s.abmHeader1);
      ShowHeader(IDC_HEADER2_FILE, s.abmHeader2);
    }
    return;
  }
  for (const auto& f : flags) *f.flag = Checked(f.id);
  // Without safe headers the stored header settings stay untouched. With the box clear, only the
  // handling flag changes and both file names are kept for later.
  if (!m_bSafeHeadersAvailable) return;
  s.abmHeaderHandling = Checked(IDC_SAFE_HEADERS);
  if (!s.abmHeaderHandling) return;
  for (const auto& [edit, file] : {std::pair<int, std::string*>{IDC_HEADER1_FILE, &s.abmHeader1},
                                   std::pair<int, std::string*>{IDC_HEADER2_FILE, &s.abmHeader2}}) {
    // Each name is checked before it is stored; Fail() throws, so a rejected one doesn't replace
    // the setting.
    const std::string header = HeaderOf(edit);
    if (!HeaderFilePasses(header)) {
      dx->PrepareEditCtrl(edit);
      KorvanMessageBox(KorvanDialogText(m_hResource, IDS_INVALID_HEADER_FILE).c_str(), MB_OK | MB_ICONERROR);
      dx->Fail();
    }
    *file = header;
  }
}

// Safe headers and the six programming flags exclude each other in the dialog. The disabled boxes
// keep their ticks and are still saved as shown. The default buttons also need a built-in header
// to return to.
void CProgramPage::UpdateEnabling() {
  Enable(IDC_SAFE_HEADERS, m_bSafeHeadersAvailable);
  const BOOL safe = m_bSafeHeadersAvailable && Checked(IDC_SAFE_HEADERS);
  for (int id : {IDC_SKIP_UNCHANGED, IDC_AUTO_CHIP_ERASE, IDC_AUTO_ERASE, IDC_SIMULATE_RAM, IDC_AUTO_VERIFY,
                 IDC_AUTO_CHIP_PROT})
    Enable(id, !safe);
  for (int id : {IDC_HEADER1_LABEL, IDC_HEADER2_LABEL, IDC_HEADER1_FILE, IDC_HEADER2_FILE, IDC_HEADER1_BROWSE,
                 IDC_HEADER2_BROWSE})
    Enable(id, safe);
  Enable(IDC_HEADER1_DEFAULT, safe && m_bDefaultHeader);
  Enable(IDC_HEADER2_DEFAULT, safe && m_bDefaultHeader);
}

void CProgramPage::OnClickFlag() { UpdateEnabling(); }

// Warns only when the click has ticked the box; clearing it passes silently.
void CProgramPage::OnClickProtection() {
  if (Checked(IDC_AUTO_CHIP_PROT))
    KorvanMessageBox(KorvanDialogText(m_hResource, IDS_PROTECTION_WARNING).c_str(), MB_OK | MB_ICONWARNING);
  UpdateEnabling();
}

// Asks only when the click cleared the box in ABM mode. Any answer but Yes ticks it again, and
// enabling is updated afterwards so that it follows the final state.
void CProgramPage::OnClickSafeHeaders() {
  if (m_bSafeHeadersAvailable && m_bAbmMode && !Checked(IDC_SAFE_HEADERS) &&
      KorvanMessageBox(KorvanDialogText(m_hResource, IDS_REMOVE_HEADERS_NOTE).c_str(), MB_YESNO | MB_ICONWARNING) !=
          IDYES)
    Check(IDC_SAFE_HEADERS, TRUE);
  UpdateEnabling();
}

void CProgramPage::Browse(int edit) {
  // HeaderOf keeps the "(default)" placeholder from reaching the file dialog as a path. The chosen
  // file is only shown here; HeaderFilePasses judges it when the page is saved.
  const std::string current = HeaderOf(edit);
  CFileDialog dialog(TRUE, "hex", current.c_str(), OFN_FILEMUSTEXIST | OFN_HIDEREADONLY,
                     "Hex Files (*.hex)|*.hex|All Files (*.*)|*.*||", this);
  if (dialog.DoModal() != IDOK) return;
  ShowHeader(edit, dialog.GetPathName());
}

void CProgramPage::OnBrowse1() { Browse(IDC_HEADER1_FILE); }
void CProgramPage::OnBrowse2() { Browse(IDC_HEADER2_FILE); }
void CProgramPage::OnDefault1() { ShowHeader(IDC_HEADER1_FILE, ""); }
void CProgramPage::OnDefault2() { ShowHeader(IDC_HEADER2_FILE, ""); }

// ---------------------------------------------------------------- verify

CVerifyPage::CVerifyPage() : CFlashSetupPage(IDD, kVerifyPageHelpTopic) {}

BOOL CVerifyPage::OnInitDialog() {
  CWnd* list = GetDlgItem(IDC_MARGIN_CONTROL);
  // The list must be filled before the base call loads the data; with no entries there would be
  // nothing to select.
  if (m_bMarginControl && list) {
    for (const MarginEntry& entry : kMarginEntries) {
      const LRESULT index = ::SendMessage(list->m_hWnd, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry.text));
      // Uses the index CB_ADDSTRING returned, since a sorted list may insert the text elsewhere. A
      // negative index is an error and gets no data.
      if (index >= 0)
        ::SendMessage(list->m_hWnd, CB_SETITEMDATA, static_cast<WPARAM>(index), static_cast<LPARAM>(entry.value));
    }
  }
  CFlashSetupPage::OnInitDialog();
  if (!m_bMarginControl) {
    Enable(IDC_MARGIN_CONTROL, FALSE);
    Enable(IDC_MARGIN_LABEL, FALSE);
  }
  return TRUE;
}

void CVerifyPage::DoDataExchange(CDataExchange* dx) {
  CFlashSetupPage::DoDataExchange(dx);
  if (!m_pSettings) return;
  CFlashModSettings& s = *m_pSettings;
  CWnd* list = GetDlgItem(IDC_MARGIN_CONTROL);
  if (!dx->m_bSaveAndValidate) {
    Check(IDC_VERIFY_BY_CRC, s.verifyByCrc);
    if (!m_bMarginControl || !list) return;
    // Looks for the entry whose item data equals the stored value: 2 selects "Detect weak zeros".
    // If none matches, -1 reaches CB_SETCURSEL and clears the selection.
    LRESULT select = -1;
    const LRESULT count = ::SendMessage(list->m_hWnd, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count && select < 0; ++i)
      if (static_cast<ULONG>(::SendMessage(list->m_hWnd, CB_GETITEMDATA, static_cast<WPARAM>(i), 0)) ==
          s.marginControl)
        select = i;
    ::SendMessage(list->m_hWnd, CB_SETCURSEL, static_cast<WPARAM>(select), 0);
    return;
  }
  s.verifyByCrc = Checked(IDC_VERIFY_BY_CRC);
  // Without margin control the stored value is left as it was.
  if (!m_bMarginControl || !list) return;
  const LRESULT index = ::SendMessage(list->m_hWnd, CB_GETCURSEL, 0, 0);
  // No selection is saved as 0, the value of "Leave margin control unchanged".
  s.marginControl =
      index < 0 ? 0 : static_cast<ULONG>(::SendMessage(list->m_hWnd, CB_GETITEMDATA, static_cast<WPARAM>(index), 0));
}

// ---------------------------------------------------------------- the sheet

CFlashSetupDlg::CFlashSetupDlg(CWnd* parent, BOOL driverPage, CFlashModSettings& settings, UINT startPage,
                               CFlashMod* module, BOOL sarnA)
    : CPropertySheet(IDS_SETUP_CAPTION, parent, startPage) {
  // Removes the Apply button and shows Help on the sheet.
  m_psh.dwFlags |= PSH_NOAPPLYNOW | PSH_HASHELP;
  m_pProtPage = sarnA ? std::make_unique<CSarnAProtPage>() : std::make_unique<CProtPage>();
  // The pages keep bare pointers, so the settings and the module must outlive the sheet. A page
  // whose m_pSettings is null skips its exchange, so these are set before the pages are added.
  m_mappingPage.m_pSettings = &settings;
  m_driverPage.m_pSettings = &settings;
  m_programPage.m_pSettings = &settings;
  m_programPage.m_pModule = module;
  m_verifyPage.m_pSettings = &settings;
  m_pProtPage->m_pSettings = &settings;
  AddPage(&m_mappingPage);
  // The page order fixes what startPage means: with the driver page the program page has index 2,
  // without it index 1.
  if (driverPage) AddPage(&m_driverPage);
  AddPage(&m_programPage);
  AddPage(&m_verifyPage);
  AddPage(m_pProtPage.get());
}

CFlashSetupDlg::~CFlashSetupDlg() = default;
