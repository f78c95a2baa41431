/*
 * Carries the choice among four user data folders. DoDataExchange moves the fields to and from the
 * controls and, on saving, checks the chosen button. The exist flags drive the radio labels and
 * the state of the delete buttons, so a delete handler clears its flag before it calls
 * UpdateLabels. InitialUserDataChoice works on fields the caller has already filled, so it has to
 * run after them and before the dialog is shown.
 */
#include "tools/admin/UserDataDlg.h"

#include <filesystem>
#include <vector>

#include "framework/base/system/SHFolderBrowser.h"
#include "platform/core/Text.h"
#include "tools/admin/res/resource.h"

namespace fs = std::filesystem;

CUserDataDlg::CUserDataDlg(CWnd* parent) : CDialog(IDD_USERDATA, parent) {}

BEGIN_MESSAGE_MAP(CUserDataDlg, CDialog)
ON_BN_CLICKED(IDC_USERDATA_USER_BROWSE, &CUserDataDlg::OnBrowseUserFolder)
ON_BN_CLICKED(IDC_USERDATA_COMMON_BROWSE, &CUserDataDlg::OnBrowseCommonFolder)
ON_BN_CLICKED(IDC_USERDATA_DEFAULT_USER_DEL, &CUserDataDlg::OnDeleteDefUserFolder)
ON_BN_CLICKED(IDC_USERDATA_DEFAULT_COMMON_DEL, &CUserDataDlg::OnDeleteDefCommonFolder)
END_MESSAGE_MAP()

void CUserDataDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Radio(dx, IDC_USERDATA_DEFAULT_USER, m_nChoice);
  DDX_Text(dx, IDC_USERDATA_DEFAULT_USER_EDIT, m_strDefUserFolder);
  DDX_Text(dx, IDC_USERDATA_USER_EDIT, m_strUserFolder);
  DDX_Text(dx, IDC_USERDATA_DEFAULT_COMMON_EDIT, m_strDefCommonFolder);
  DDX_Text(dx, IDC_USERDATA_COMMON_EDIT, m_strCommonFolder);
  // Filling the controls ends here. On saving, the fields already hold the controls' texts, so the
  // checks below see what the user entered.
  if (!dx->m_bSaveAndValidate) return;
  switch (m_nChoice) {
    case 1:
      // Fail throws, which keeps the dialog open with this edit prepared for the focus. Choices 0
      // and 2 take the read-only default folders and have no such check.
      if (m_strUserFolder.empty()) {
        dx->PrepareEditCtrl(IDC_USERDATA_USER_EDIT);
        dx->Fail();
      }
      break;
    case 3:
      if (m_strCommonFolder.empty()) {
        dx->PrepareEditCtrl(IDC_USERDATA_COMMON_EDIT);
        dx->Fail();
      }
      break;
    case 2:
      // The default user folder would hide the all-users folder: offer to delete it. The dialog
      // closes with this choice whatever the answer.
      if (m_bDefUserExists && AskAndDelete("Do you want to delete user data folder\n%s", m_strDefUserFolder)) {
        m_bDefUserExists = 0;
      }
      break;
    default:
      break;
  }
}

BOOL CUserDataDlg::OnInitDialog() {
  // The base call fills the controls through the exchange, so it comes before their state is
  // changed.
  CDialog::OnInitDialog();
  if (!m_bMayChangeAllUsers) {
    GetDlgItem(IDC_USERDATA_COMMON_EDIT)->EnableWindow(FALSE);
    GetDlgItem(IDC_USERDATA_COMMON_BROWSE)->EnableWindow(FALSE);
    GetDlgItem(IDC_USERDATA_ADMIN_NOTE)->ShowWindow(SW_SHOW);
    // A folder already set for all users can still be chosen without the right to change it; with
    // none set, button 3 has nothing to offer.
    if (m_strCommonFolder.empty()) GetDlgItem(IDC_USERDATA_COMMON)->EnableWindow(FALSE);
  }
  UpdateLabels();
  return TRUE;
}

void CUserDataDlg::UpdateLabels() {
  SetDlgItemText(IDC_USERDATA_DEFAULT_USER,
                 m_bDefUserExists ? "Use default user specific folder :" : "Create default user specific folder :");
  GetDlgItem(IDC_USERDATA_DEFAULT_USER_DEL)->EnableWindow(m_bDefUserExists ? TRUE : FALSE);
  SetDlgItemText(IDC_USERDATA_DEFAULT_COMMON,
                 m_bDefCommonExists ? "Use default all users folder :" : "Create default all users folder :");
  GetDlgItem(IDC_USERDATA_DEFAULT_COMMON_DEL)->EnableWindow(m_bDefCommonExists ? TRUE : FALSE);
}

// The chosen path goes into the control alone; the field follows at the next saving exchange. A
// null result leaves the edit as it was.
void CUserDataDlg::BrowseInto(int editId) {
  std::string current;
  GetDlgItemText(editId, current);
  Win32Ext::CSHFolderBrowser browser("Select folder", m_hWnd);
  if (const char* chosen = browser.BrowseForFolderExt(current.c_str())) SetDlgItemText(editId, chosen);
}

void CUserDataDlg::OnBrowseUserFolder() { BrowseInto(IDC_USERDATA_USER_EDIT); }

void CUserDataDlg::OnBrowseCommonFolder() { BrowseInto(IDC_USERDATA_COMMON_EDIT); }

// `question` is a format with one %s for the folder. False means a No as well as a failed
// deletion, so callers keep the exist flag in both cases.
bool CUserDataDlg::AskAndDelete(const char* question, const std::string& folder) {
  if (AfxMessageBox(platform::Format(question, folder.c_str()).c_str(), MB_ICONQUESTION | MB_YESNO) != IDYES) {
    return false;
  }
  return DeleteFolderWithContents(folder);
}

void CUserDataDlg::OnDeleteDefUserFolder() {
  if (AskAndDelete("Please confirm to delete user data folder\n%s", m_strDefUserFolder)) {
    m_bDefUserExists = 0;
    UpdateLabels();
  }
}

void CUserDataDlg::OnDeleteDefCommonFolder() {
  if (AskAndDelete("Please confirm to delete user data folder\n%s", m_strDefCommonFolder)) {
    m_bDefCommonExists = 0;
    UpdateLabels();
  }
}

// The user's entry outranks the all-users entry, and an entry that equals its default path,
// ignoring case, selects the default button: 0 instead of 1, or 2 instead of 3. With neither entry
// set, an existing default folder decides, the user's first.
int InitialUserDataChoice(const CUserDataDlg& dialog, bool forceDefault) {
  if (forceDefault) return 0;
  if (!dialog.m_strUserFolder.empty()) {
    return platform::EqualsNoCase(dialog.m_strUserFolder, dialog.m_strDefUserFolder) ? 0 : 1;
  }
  if (dialog.m_strCommonFolder.empty()) {
    if (dialog.m_bDefUserExists) return 0;
    if (dialog.m_bDefCommonExists) return 2;
    return dialog.m_bAppDataExists ? -1 : 0;
  }
  return platform::EqualsNoCase(dialog.m_strCommonFolder, dialog.m_strDefCommonFolder) ? 2 : 3;
}

bool DeleteFolderWithContents(const std::string& folder) {
  std::error_code ec;
  std::vector<fs::path> entries;
  // The paths are collected before the first deletion, so the walk never runs over a folder that
  // is changing. A folder that cannot be opened sets ec and nothing is deleted.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
  if (ec) return false;
  for (const fs::path& entry : entries) {
    // symlink_status: a link is an entry of its own, whatever it points at.
    const bool isFolder = fs::is_directory(fs::symlink_status(entry, ec));
    if (isFolder ? !DeleteFolderWithContents(entry.string()) : !fs::remove(entry, ec)) return false;
  }
  // A directory can be removed only when empty, so its turn comes after its entries.
  return fs::remove(folder, ec);
}
