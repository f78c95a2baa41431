/*
 * Builds the property sheet that edits one core's setup and shows its run-time information.
 * CreateSetupDlg takes the generation, master flag, core name and clock calculator from the core,
 * constructs the sheet, then fills in page members before the sheet runs. The sheet's constructor
 * chooses the pages; the title waits for OnInitDialog because the core name is set after
 * construction. The page base class reaches its controls by id through window messages, so those
 * helpers need the page's window to exist.
 */
#include "targintf/zircel2/SetupDlg.h"

#include "framework/header/ComponentResources.h"
#include "platform/core/Text.h"
#include "platform/win/HtmlHelp.h"
#include "targintf/common/InfoListCtrl.h"

namespace {

// The title of the sheet's string table (405).
constexpr UINT kZrSetupTitleString = 405;

std::string ZrSetupString(UINT id) {
  std::string text;
  ZEBHeader::LoadComponentString(id, text);
  return text;
}

}  // namespace

// ---------------------------------------------------------------- CSetupPage

CSetupPage::CSetupPage(UINT templateId, CSetup* setup, CInfo* info)
    : CPropertyPage(templateId), m_pSetup(setup), m_pInfo(info) {
  // Enables the sheet's Help button for this page; the flag must be in place before the sheet
  // creates the page.
  m_psp.dwFlags |= PSP_HASHELP;
}

BOOL CSetupPage::IsChecked(int id) const { return ::IsDlgButtonChecked(m_hWnd, id) == BST_CHECKED; }

void CSetupPage::SetCheck(int id, BOOL checked) { ::CheckDlgButton(m_hWnd, id, checked ? BST_CHECKED : BST_UNCHECKED); }

void CSetupPage::EnableItem(int id, BOOL enable) {
  // A control that the module's template does not contain is skipped, so one call can serve the
  // templates of both generations.
  if (HWND item = ::GetDlgItem(m_hWnd, id)) ::EnableWindow(item, enable);
}

void CSetupPage::ShowItem(int id, BOOL show) {
  if (HWND item = ::GetDlgItem(m_hWnd, id)) ::ShowWindow(item, show ? SW_SHOW : SW_HIDE);
}

void CSetupPage::ResetCombo(int id) { ::SendDlgItemMessage(m_hWnd, id, CB_RESETCONTENT, 0, 0); }

int CSetupPage::AddComboEntry(int id, const char* text, DWORD_PTR data) {
  const int index =
      static_cast<int>(::SendDlgItemMessage(m_hWnd, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text ? text : "")));
  // A sorted combo box may insert the entry anywhere, so the data goes to the index the box
  // returned. CB_ERR and CB_ERRSPACE are negative and leave no entry to attach data to.
  if (index >= 0)
    ::SendDlgItemMessage(m_hWnd, id, CB_SETITEMDATA, static_cast<WPARAM>(index), static_cast<LPARAM>(data));
  return index;
}

void CSetupPage::SelectCombo(int id, int index) {
  ::SendDlgItemMessage(m_hWnd, id, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

int CSetupPage::GetComboSelection(int id) const {
  return static_cast<int>(::SendDlgItemMessage(m_hWnd, id, CB_GETCURSEL, 0, 0));
}

// For index -1 the box answers CB_ERR, which turns into all ones here and looks like item data, so
// check the selection first.
DWORD_PTR CSetupPage::GetComboData(int id, int index) const {
  return static_cast<DWORD_PTR>(::SendDlgItemMessage(m_hWnd, id, CB_GETITEMDATA, static_cast<WPARAM>(index), 0));
}

int CSetupPage::GetComboCount(int id) const {
  return static_cast<int>(::SendDlgItemMessage(m_hWnd, id, CB_GETCOUNT, 0, 0));
}

void CSetupPage::FailOn(CDataExchange* dx, int id, UINT message, UINT icon) {
  // Fail puts the focus on the control recorded here, then throws the MFC user exception that
  // UpdateData catches; nothing after a call to FailOn runs.
  dx->PrepareCtrl(id);
  if (message != 0) AfxMessageBox(ZrSetupString(message).c_str(), MB_OK | icon);
  dx->Fail();
}

void CSetupPage::ShowContextHelp(UINT context) {
  CWinApp* app = AfxGetApp();
  if (app == nullptr || app->m_pszHelpFilePath == nullptr) return;
  HtmlHelp(m_hWnd, app->m_pszHelpFilePath, HH_HELP_CONTEXT, context);
}

// ---------------------------------------------------------------- CInfoPage2

BEGIN_MESSAGE_MAP(CInfoPage2, CSetupPage)
ON_COMMAND(ID_HELP, &CInfoPage2::OnHelp)
END_MESSAGE_MAP()

CInfoPage2::CInfoPage2(CSetup* setup, CInfo* info) : CSetupPage(226, setup, info) {}

void CInfoPage2::DoDataExchange(CDataExchange* dx) {
  CSetupPage::DoDataExchange(dx);
  DDX_Control(dx, 216, m_list);
}

BOOL CInfoPage2::OnInitDialog() {
  // The base class runs DoDataExchange, which binds m_list to control 216; the list cannot be
  // filled before that.
  CSetupPage::OnInitDialog();
  InitInfoListCtrl(m_list);
  for (UINT i = 0; i < m_pInfo->GetCount(); ++i) {
    if (const CSetupItemBase* item = m_pInfo->GetItem(i)) AddInfoListItem(m_list, static_cast<int>(i), *item);
  }
  return TRUE;
}

// ---------------------------------------------------------------- CSetupDlg

CSetupDlg::CSetupDlg(CSetup* setup, CInfo* info, int, BOOL info2, BOOL master, CWnd* parent, UINT firstPage)
    : CPropertySheet(ZrSetupString(kZrSetupTitleString).c_str(), parent, firstPage),
      m_generalPage(setup, info),
      m_connectPage(setup, info),
      m_infoPage2(setup, info),
      m_bMaster(master ? 1 : 0),
      m_bSlave(master ? 0 : 1),
      m_bFirstGeneration(setup->GetGeneration() == ZircelGen1) {
  m_psh.dwFlags |= PSH_NOAPPLYNOW | PSH_HASHELP;
  // A second-generation core that is not the master gets at most the Info2 page. The pages are
  // members of the sheet, so the pointers AddPage keeps live as long as it does.
  if (m_bFirstGeneration || master) {
    AddPage(&m_generalPage);
    AddPage(&m_connectPage);
  }
  if (info2) AddPage(&m_infoPage2);
}

BOOL CSetupDlg::OnInitDialog() {
  const BOOL result = CPropertySheet::OnInitDialog();
  if (!m_strCoreName.empty()) {
    const char* format = "%s - %s";
    // Only the second generation shows the role: a master core named X is titled "X (Master) - "
    // followed by the sheet title, a first-generation one "X - ".
    if (!m_bFirstGeneration && m_bMaster)
      format = "%s (Master) - %s";
    else if (!m_bFirstGeneration && m_bSlave)
      format = "%s (Slave) - %s";
    SetWindowText(platform::Format(format, m_strCoreName.c_str(), ZrSetupString(kZrSetupTitleString).c_str()).c_str());
  }
  return result;
}

// ---------------------------------------------------------------- the creator

CSetupDlg* CreateSetupDlg(CSetupDlgCore& core, CWnd* parent, UINT firstPage) {
  CSetup& setup = core.GetSetupObject();
  CInfo& info = core.GetInfoObject();
  const BOOL master = setup.GetGeneration() == ZircelGen1 || info.m_isMaster.GetItemValue();
  auto* sheet = new CSetupDlg(&setup, &info, 0, core.GetShowHiddenPages(), master, parent, firstPage);
  sheet->m_strCoreName = info.m_fullCoreName.GetItemValue();
  sheet->m_connectPage.m_bWatchdogAllowed = 1;
  const std::string calculator = info.m_pllCalc.GetItemValue();
  if (!calculator.empty()) {
    // A calculator that cannot be made leaves the wrapper empty: only Calc stays disabled.
    try {
      if (sheet->m_connectPage.m_pllCalc.Create(calculator.c_str()))
        sheet->m_connectPage.m_pllCalc.SetOscFreq(static_cast<LONG>(info.m_extClock.GetItemValue()));
    } catch (const CZEBException&) {
    }
    // Depends on a calculator being named, not on its creation, so it is also set when Create
    // failed or threw a CZEBException.
    sheet->m_connectPage.m_bPllAllowed = 1;
  }
  sheet->m_generalPage.m_pCore = &core;
  sheet->m_generalPage.m_strPendingMsg = core.GetPendingMessage();
  if (IDispatch* manager = core.GetCommDevManager()) sheet->m_generalPage.m_commDevManager.AttachDispatch(manager);
  return sheet;
}
