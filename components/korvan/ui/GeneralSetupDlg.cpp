/*
 * Moves the general settings between the dialog's members and its controls and lets the user
 * choose the protocol file in a save dialog. The chosen path goes into both the member and the
 * edit control, and the exchange in DoDataExchange carries the values out when the dialog is
 * accepted.
 */
#include "components/korvan/ui/GeneralSetupDlg.h"

#include "components/korvan/res/resource.h"
#include "components/korvan/ui/KorvanDialogHelpers.h"
#include "platform/core/Text.h"

namespace {
constexpr DWORD kGeneralSetupHelpContext = 1200;
}  // namespace

BEGIN_MESSAGE_MAP(CGeneralSetupDlg, CDialog)
  ON_BN_CLICKED(IDC_VERIFY_PROT, &CGeneralSetupDlg::OnVerifyProt)
  ON_BN_CLICKED(IDC_VERIFY_PROT_BROWSE, &CGeneralSetupDlg::OnBrowse)
  ON_BN_CLICKED(IDC_HELP_BUTTON, &CGeneralSetupDlg::OnHelp)
END_MESSAGE_MAP()

CGeneralSetupDlg::CGeneralSetupDlg(CWnd* parent) : CDialog(IDD, parent) {}

void CGeneralSetupDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Check(dx, IDC_VERIFY_PROT, m_bVerifyProt);
  DDX_Text(dx, IDC_VERIFY_PROT_FILE, m_strVerifyProtFile);
  DDX_Check(dx, IDC_VERIFY_ON_EXIT, m_bVerifyOnExit);
  DDX_Check(dx, IDC_STORE_LOADED_SECTIONS, m_bStoreLoadedSections);
  DDX_Check(dx, IDC_AUTO_START_PROG, m_bAutoStartProgAfterDownload);
  DDX_Check(dx, IDC_AUTO_CLOSE_EXEC_CMD, m_bAutoCloseExecCmdDialog);
}

void CGeneralSetupDlg::OnVerifyProt() {
  GetDlgItem(IDC_VERIFY_PROT_FILE)->EnableWindow(IsDlgButtonChecked(IDC_VERIFY_PROT) == BST_CHECKED);
}

DWORD CGeneralSetupDlg::FilterIndexOf(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  const size_t dot = path.find_last_of('.');
  // A dot in front of the last separator belongs to a folder: in "C:\v1.2\log" the dot is at 5 and
  // the separator at 7, so the path has no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return 0;
  return platform::EqualsNoCase(std::string_view(path).substr(dot + 1), "txt") ? 1 : 2;
}

void CGeneralSetupDlg::OnBrowse() {
  CFileDialog dialog(FALSE, "txt", m_strVerifyProtFile.c_str(),
                     OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY,
                     "Text Files (*.txt)|*.txt|All Files (*.*)|*.*||", this);
  // File dialog filters count from one; zero is not stored, so the dialog keeps its own choice.
  if (const DWORD index = FilterIndexOf(m_strVerifyProtFile)) dialog.m_ofn.nFilterIndex = index;
  if (dialog.DoModal() != IDOK) return;
  m_strVerifyProtFile = dialog.GetPathName();
  // The edit must be set too, because its old text would replace the member at the next exchange
  // out of the controls.
  SetDlgItemText(IDC_VERIFY_PROT_FILE, m_strVerifyProtFile.c_str());
}

void CGeneralSetupDlg::OnHelp() { ShowKorvanHelp(m_hWnd, m_hResource, kGeneralSetupHelpContext); }
