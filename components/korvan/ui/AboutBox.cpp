/*
 * Shows a modal box with the version details of a given module. DoModal runs OnInitDialog, which
 * reads them from the module's version resource and fills the text fields before the box appears.
 */
#include "components/korvan/ui/AboutBox.h"

#include "components/korvan/res/resource.h"
#include "framework/base/system/ModuleVersion.h"

CAboutBox::CAboutBox(int value, HINSTANCE module, CWnd* parent)
    : CDialog(IDD, parent), m_nValue(value), m_hModule(module) {}

BOOL CAboutBox::OnInitDialog() {
  CDialog::OnInitDialog();
  Win32Ext::CModuleVersion version;
  // Without version information the texts from the dialog template stay and the box still opens;
  // TRUE leaves the initial focus to Windows.
  if (!version.ReadFileVersionInfo(m_hModule)) return TRUE;
  SetDlgItemText(IDC_ABOUT_PRODUCT, version.GetProductName().c_str());
  SetDlgItemText(IDC_ABOUT_VERSION, ("Version " + version.GetProductVersion()).c_str());
  SetDlgItemText(IDC_ABOUT_FILE_VERSION, version.GetFileVersion().c_str());
  SetDlgItemText(IDC_ABOUT_COMPANY, version.GetCompanyName().c_str());
  SetDlgItemText(IDC_ABOUT_LEGAL, version.GetLegalCopyright().c_str());
  return TRUE;
}

INT_PTR ShowKorvanAboutBox(HWND parent, HINSTANCE module) {
  CAboutBox box(0, module, parent ? CWnd::FromHandle(parent) : nullptr);
  return box.DoModal();
}
