/*
 * Lets the user pick one scope and one action for each of the two workspace extensions. Opening
 * the dialog reads the associations of both scopes against the installation folder, so switching
 * scope only redraws the status texts from what was read. The action lists are shared by both
 * scopes and keep their selection on a switch. OK turns the selections into actions on the shown
 * pair alone and applies them; the other scope is not written.
 */
#include "tools/admin/FileAssocDlg.h"

#include <string>

#include "framework/base/comext/ZEBUtilitiesWrapper.h"
#include "platform/ui/Controls.h"
#include "tools/admin/res/resource.h"

namespace {

// The entries of both action lists, in this order.
constexpr const char* kAssocActions[] = {"leave association unchanged", "associate with ZEBVisualPlatform.exe",
                                         "associate with ZEBDesktop.exe", "remove association"};

// The installation folder, empty when it cannot be had.
std::string AssocInstallationFolder() {
  // An exception ends here as an empty folder, the same answer as a failed Create or GetPath.
  try {
    CZEBInstInfoWrapper info;
    std::string folder;
    if (info.Create() && info.GetPath("Base", folder)) return folder;
  } catch (...) {
  }
  return {};
}

// An action list's entry applied to its association entry.
void SetAssocAction(FileAssocEntry& entry, int selection) {
  // Replaces the host that reading the status may have taken from the registry. With selection 2
  // and folder "/opt/zeb", Apply builds the command "/opt/zeb/ZebDesktop" -p"%1".
  entry.SetHost(selection == 2 ? FileAssocEntry::kHostDesktop : FileAssocEntry::kHostVisualPlatform);
  // The cases are positions in kAssocActions, so both must change together. CB_ERR (-1), from a
  // list without a selection, falls to the default and changes nothing.
  switch (selection) {
    case 1:
    case 2:
      entry.m_action = aaAssociate;
      break;
    case 3:
      entry.m_action = aaRemove;
      break;
    default:
      entry.m_action = aaLeaveUnchanged;
      break;
  }
}

}  // namespace

CFileAssocDlg::CFileAssocDlg(int administrator, int preset, CWnd* parent)
    : CDialog(IDD_FILEASSOC, parent), m_bAdministrator(administrator ? 1 : 0), m_bPreset(preset ? 1 : 0) {}

BEGIN_MESSAGE_MAP(CFileAssocDlg, CDialog)
ON_BN_CLICKED(IDC_ASSOC_SYSTEM, &CFileAssocDlg::OnShowMachine)
ON_BN_CLICKED(IDC_ASSOC_USER, &CFileAssocDlg::OnShowUser)
END_MESSAGE_MAP()

const char* CFileAssocDlg::StatusText(const FileAssocEntry& entry) {
  switch (entry.m_status) {
    case asInstFolder:
      return entry.GetHostKind() == FileAssocEntry::kHostDesktop ? "associated with ZEBDesktop.exe"
                                                                 : "associated with ZEBVisualPlatform.exe";
    case asOtherProgram:
      return "associated with other tool";
    // Also covers asNotRead, the state of both pairs when no folder was found.
    default:
      return "no association installed";
  }
}

BOOL CFileAssocDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  const std::string folder = AssocInstallationFolder();
  if (!folder.empty()) {
    for (FileAssocPair* pair : {&m_machine, &m_user}) {
      pair->SetFolder(folder.c_str());
      pair->ReadStatus();
    }
    for (int list : {IDC_ASSOC_WSX_ACTION, IDC_ASSOC_WSP_ACTION}) {
      for (const char* action : kAssocActions)
        SendDlgItemMessage(m_hWnd, list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(action));
      SendDlgItemMessage(m_hWnd, list, CB_SETCURSEL, m_bPreset ? 1 : 0, 0);
    }
  }
  m_bShowMachine = 0;
  CheckRadioButton(IDC_ASSOC_SYSTEM, IDC_ASSOC_USER, IDC_ASSOC_USER);
  // Keeps m_bShowMachine at 0, so OK can only reach the current user's pair.
  if (!m_bAdministrator) GetDlgItem(IDC_ASSOC_SYSTEM)->EnableWindow(FALSE);
  ShowStatus();
  return TRUE;
}

void CFileAssocDlg::ShowStatus() {
  const FileAssocPair& pair = m_bShowMachine ? m_machine : m_user;
  SetDlgItemText(IDC_ASSOC_WSX_STATUS, StatusText(pair.m_wsx));
  SetDlgItemText(IDC_ASSOC_WSP_STATUS, StatusText(pair.m_wsp));
}

void CFileAssocDlg::OnShowMachine() {
  m_bShowMachine = 1;
  ShowStatus();
}

void CFileAssocDlg::OnShowUser() {
  m_bShowMachine = 0;
  ShowStatus();
}

void CFileAssocDlg::OnOK() {
  FileAssocPair& pair = m_bShowMachine ? m_machine : m_user;
  SetAssocAction(pair.m_wsx, static_cast<int>(SendDlgItemMessage(m_hWnd, IDC_ASSOC_WSX_ACTION, CB_GETCURSEL, 0, 0)));
  SetAssocAction(pair.m_wsp, static_cast<int>(SendDlgItemMessage(m_hWnd, IDC_ASSOC_WSP_ACTION, CB_GETCURSEL, 0, 0)));
  // Registry failures are not reported here.
  pair.Apply();
  EndDialog(IDOK);
}
