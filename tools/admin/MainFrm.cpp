/*
 * Runs the tool's main window: a tab control with four views of one document, a status bar, and
 * the command handlers that act on that document. Most handlers fetch the active document, leave
 * quietly when there is none, call into it and, if its contents may have changed, go through
 * ShowDocument to renew the title and views. The status bar panes are not pushed from there: their
 * update handlers read the document's fields each time the framework asks. The about box at the
 * end fills its fields from version information.
 */
#include "tools/admin/MainFrm.h"

#include "framework/base/system/ModuleVersion.h"
#include "framework/base/wrappers/ZEBTargbaseWrapper.h"
#include "platform/win/CommonDialogs.h"
#include "tools/admin/AdminViews.h"
#include "tools/admin/InstInfoDlg.h"
#include "tools/admin/InstInfoList.h"
#include "tools/admin/ZEBAdministratorApp.h"
#include "tools/admin/ZEBAdministratorDoc.h"
#include "tools/admin/res/resource.h"

namespace {

// Panes run left to right in this order; each ID after the separator has an ON_UPDATE_COMMAND_UI
// entry that supplies its text, so a new pane needs one too.
const UINT kMainFrameIndicators[] = {ID_SEPARATOR, ID_INDICATOR_WINVER, ID_INDICATOR_RIGHTS, ID_INDICATOR_RELEASE,
                                     ID_INDICATOR_BUILD};

constexpr UINT kAdminAppAbout = 57664;

// Yields null when the application object is missing or of another class, so callers test the
// result before use.
CZEBAdministratorApp* MainFrameApp() { return dynamic_cast<CZEBAdministratorApp*>(AfxGetApp()); }

}  // namespace

IMPLEMENT_DYNCREATE(CMainFrame, CFrameWnd)
BEGIN_MESSAGE_MAP(CMainFrame, CFrameWnd)
ON_WM_CREATE()
ON_WM_DESTROY()
ON_COMMAND(ID_VIEW_INSTMODS, &CMainFrame::OnViewInstMods)
ON_COMMAND(ID_VIEW_REGCOMPS, &CMainFrame::OnViewRegComps)
ON_COMMAND(ID_VIEW_SYSMODS, &CMainFrame::OnViewSysMods)
ON_COMMAND(ID_VIEW_PATHINFO, &CMainFrame::OnViewPathInfo)
ON_COMMAND(ID_FILE_OPEN_LOCATION, &CMainFrame::OnOpenLocation)
ON_COMMAND(ID_FILE_OPEN_REPORT, &CMainFrame::OnOpenReport)
ON_COMMAND(ID_FILE_SAVE_REPORT, &CMainFrame::OnSaveReport)
ON_COMMAND(ID_VIEW_REFRESH, &CMainFrame::OnRefresh)
ON_COMMAND(ID_REGISTRY_CLEAR_USER, &CMainFrame::OnClearUserEntries)
ON_COMMAND(ID_REGISTRY_INSTINFO, &CMainFrame::OnShowInstInfo)
ON_COMMAND(ID_REGISTRY_USERDATA, &CMainFrame::OnSetupUserData)
ON_COMMAND(ID_REGISTRY_FILEASSOC, &CMainFrame::OnSetupFileAssoc)
ON_COMMAND(ID_HELP_CONTENTS, &CMainFrame::OnHelpContents)
ON_COMMAND(ID_EDIT_TARGET_CONFIG, &CMainFrame::OnTargetConfigFile)
ON_COMMAND(kAdminAppAbout, &CMainFrame::OnAbout)
ON_UPDATE_COMMAND_UI(ID_INDICATOR_RELEASE, &CMainFrame::OnUpdateRelease)
ON_UPDATE_COMMAND_UI(ID_INDICATOR_BUILD, &CMainFrame::OnUpdateBuild)
ON_UPDATE_COMMAND_UI(ID_INDICATOR_WINVER, &CMainFrame::OnUpdateWindows)
ON_UPDATE_COMMAND_UI(ID_INDICATOR_RIGHTS, &CMainFrame::OnUpdateRights)
ON_MESSAGE(WM_ADMIN_LOAD_LOCATION, &CMainFrame::OnLoadLocation)
END_MESSAGE_MAP()

int CMainFrame::OnCreate(LPCREATESTRUCT cs) {
  // In MFC the base call is what triggers OnCreateClient, so the tab and its views are built
  // before the status bar. Returning -1 aborts creation of the window.
  if (CFrameWnd::OnCreate(cs) == -1) return -1;
  if (!m_wndStatusBar.Create(this) ||
      !m_wndStatusBar.SetIndicators(kMainFrameIndicators, static_cast<int>(std::size(kMainFrameIndicators))))
    return -1;
  // The frame title is later composed from m_strTitle, so it is set along with the visible
  // caption.
  m_strTitle = "KRVAdministrator";
  SetWindowText("KRVAdministrator");
  return 0;
}

BOOL CMainFrame::OnCreateClient(LPCREATESTRUCT, CCreateContext* context) {
  // The tab window has to exist before views can be added to it. The && chain stops at the first
  // view that fails, and the FALSE then makes the frame's creation fail.
  if (!m_wndTab.Create(this, kTabWndId)) return FALSE;
  return m_wndTab.AddView("Installed Modules", RUNTIME_CLASS(CInstModsView), context) &&
         m_wndTab.AddView("Registered Components", RUNTIME_CLASS(CRegCompsView), context) &&
         m_wndTab.AddView("System Modules", RUNTIME_CLASS(CSysModsView), context) &&
         m_wndTab.AddView("Path Information", RUNTIME_CLASS(CPathInfoView), context);
}

BOOL CMainFrame::PreTranslateMessage(MSG* msg) {
  // F1 asks the active view (then the document and the frame) for its help.
  if (msg != nullptr && msg->message == WM_KEYDOWN && msg->wParam == VK_F1 &&
      (msg->hwnd == m_hWnd || ::IsChild(m_hWnd, msg->hwnd))) {
    // Sent as if from a menu, so normal command routing finds the handler. TRUE marks the key as
    // consumed. Dialogs owned by the frame are not its children, so F1 pressed in them is not
    // caught here.
    SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(ID_HELP), 0), 0);
    return TRUE;
  }
  return CFrameWnd::PreTranslateMessage(msg);
}

CZEBAdministratorDoc* CMainFrame::GetAdminDoc() { return dynamic_cast<CZEBAdministratorDoc*>(GetActiveDocument()); }

// Call after the document has changed. The null sender means no view is skipped in the update.
void CMainFrame::ShowDocument(CZEBAdministratorDoc& doc) {
  OnUpdateFrameTitle(TRUE);
  doc.UpdateAllViews(nullptr);
}

void CMainFrame::OnOpenLocation() {
  CZEBAdministratorDoc* doc = GetAdminDoc();
  if (doc == nullptr) return;
  char name[MAX_PATH] = {};
  BROWSEINFOA info{};
  info.hwndOwner = m_hWnd;
  info.pszDisplayName = name;
  info.lpszTitle = "Open Folder";
  PIDLIST_ABSOLUTE item = SHBrowseForFolder(&info);
  if (item == nullptr) return;
  char folder[MAX_PATH] = {};
  // Virtual folders have no file system path, which makes this call fail. The item list belongs to
  // the caller, so it is freed before the result is tested and both outcomes release it.
  const BOOL ok = SHGetPathFromIDList(item, folder);
  ILFree(item);
  if (!ok) return;
  doc->LoadLocation(folder);
  ShowDocument(*doc);
}

void CMainFrame::OnOpenReport() {
  CZEBAdministratorDoc* doc = GetAdminDoc();
  if (doc == nullptr) return;
  CFileDialog dialog(TRUE, "rpt", nullptr, OFN_FILEMUSTEXIST | OFN_HIDEREADONLY,
                     "Report Files (*.rpt)|*.rpt|All Files (*.*)|*.*||", this);
  if (dialog.DoModal() != IDOK) return;
  // A failed load returns before ShowDocument, leaving the title and views as they were.
  if (!doc->LoadReport(dialog.GetPathName().c_str())) return;
  ShowDocument(*doc);
}

void CMainFrame::OnSaveReport() {
  CZEBAdministratorDoc* doc = GetAdminDoc();
  if (doc == nullptr) return;
  CFileDialog dialog(FALSE, "rpt", nullptr, OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY,
                     "Report Files (*.rpt)|*.rpt||", this);
  if (dialog.DoModal() != IDOK) return;
  doc->SaveReport(dialog.GetPathName().c_str());
}

void CMainFrame::OnRefresh() {
  CZEBAdministratorDoc* doc = GetAdminDoc();
  if (doc == nullptr) return;
  doc->Refresh();
  ShowDocument(*doc);
}

// The lParam carries a pointer to the folder string, so the sender must keep that buffer alive
// until the handler returns. The result is 0 with or without a document.
LRESULT CMainFrame::OnLoadLocation(WPARAM, LPARAM folder) {
  CZEBAdministratorDoc* doc = GetAdminDoc();
  if (doc == nullptr) return 0;
  doc->LoadLocation(reinterpret_cast<const char*>(folder));
  ShowDocument(*doc);
  return 0;
}

void CMainFrame::OnDestroy() {
  // The main window gone ends the program's loop.
  if (CWinApp* app = AfxGetApp(); app != nullptr && app->m_pMainWnd == this) {
    // Cleared first so the application keeps no pointer to a frame that is going away.
    app->m_pMainWnd = nullptr;
    ::PostQuitMessage(0);
  }
  Default();
}

void CMainFrame::OnClearUserEntries() {
  if (CZEBAdministratorApp* app = MainFrameApp()) app->ClearUserEntries();
}

void CMainFrame::OnShowInstInfo() {
  CInstInfoList products;
  if (!products.Gather()) {
    AfxMessageBox(IDP_INSTINFO_FAILED, MB_ICONERROR);
    return;
  }
  // The dialog works on the local list, which outlives it because DoModal returns before the list
  // leaves scope.
  CInstInfoDlg dialog(products, this);
  dialog.DoModal();
}

void CMainFrame::OnSetupUserData() {
  CZEBAdministratorDoc* doc = GetAdminDoc();
  if (doc == nullptr) return;
  if (!doc->SetupUserDataFolder()) AfxMessageBox(IDP_USERDATA_FAILED, MB_ICONERROR);
}

void CMainFrame::OnSetupFileAssoc() {
  CZEBAdministratorDoc* doc = GetAdminDoc();
  CZEBAdministratorApp* app = MainFrameApp();
  // Works without a document too; the administrator argument is then 0.
  if (app != nullptr) app->SetupFileAssociations(doc ? doc->m_bAdministrator : 0, 0);
}

void CMainFrame::OnHelpContents() { AdminShowHelp(m_hWnd, kHelpContents); }

// The nested try blocks make sure Cleanup runs once the wrapper is valid, even if Init or the
// selection throws. Cleanup has its own block, and the outer one covers construction and Create,
// so no C++ exception reaches the message loop.
void CMainFrame::OnTargetConfigFile() {
  try {
    CZEBTargbaseWrapper targbase;
    targbase.Create(TRUE);
    if (!targbase.IsValid()) return;
    try {
      targbase.Init(nullptr, nullptr, nullptr, nullptr, nullptr);
      targbase.SetLoadCpuDbs(FALSE);
      targbase.SetCheckFamilyRequired(FALSE);
      std::string version;
      targbase.GetVersion(version, nullptr);
      std::string selection;
      targbase.SelTargbase(m_hWnd, 1, selection);
    } catch (...) {
    }
    try {
      targbase.Cleanup();
    } catch (...) {
    }
  } catch (...) {
  }
}

void CMainFrame::OnAbout() {
  CAboutDlg dialog(this);
  dialog.DoModal();
}

void CMainFrame::OnUpdateRelease(CCmdUI* ui) {
  CZEBAdministratorDoc* doc = GetAdminDoc();
  // MFC leaves the text of a disabled pane undrawn, hence the explicit enable in each of these
  // handlers.
  ui->Enable(TRUE);
  ui->SetText(doc ? ("Release: " + doc->m_strRelease).c_str() : "-");
}

// With build 12 and update build 15 the pane reads "Build: 12 / 15"; without an update it reads
// "Build: 12", and without a document "Build: -".
void CMainFrame::OnUpdateBuild(CCmdUI* ui) {
  CZEBAdministratorDoc* doc = GetAdminDoc();
  std::string text = "Build: ";
  text += doc && !doc->m_strBuild.empty() ? doc->m_strBuild : "-";
  if (doc && !doc->m_strUpdateBuild.empty()) text += " / " + doc->m_strUpdateBuild;
  ui->Enable(TRUE);
  ui->SetText(text.c_str());
}

void CMainFrame::OnUpdateWindows(CCmdUI* ui) {
  CZEBAdministratorDoc* doc = GetAdminDoc();
  ui->Enable(TRUE);
  ui->SetText(doc ? doc->m_strWindows.c_str() : "");
}

void CMainFrame::OnUpdateRights(CCmdUI* ui) {
  CZEBAdministratorDoc* doc = GetAdminDoc();
  ui->Enable(TRUE);
  // "User" also appears when no document is active.
  ui->SetText(doc && doc->m_bAdministrator ? "Admin" : "User");
}

// ---- About ----

CAboutDlg::CAboutDlg(CWnd* parent) : CDialog(IDD_ABOUTBOX, parent) {}

BOOL CAboutDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  Win32Ext::CModuleVersion version;
  if (version.ReadFileVersionInfo(static_cast<HINSTANCE>(nullptr))) {
    static const struct {
      int id;
      const char* name;
    } kAboutValues[] = {{IDC_ABOUT_DESCRIPTION, "FileDescription"},
                        {IDC_ABOUT_VERSION, "FileVersion"},
                        {IDC_ABOUT_PRODUCT, "ProductName"},
                        {IDC_ABOUT_COPYRIGHT, "LegalCopyright"}};
    for (const auto& value : kAboutValues) {
      std::string text;
      // A value absent from the version information leaves that control with the text it already
      // has.
      if (version.GetValue(value.name, text)) SetDlgItemText(value.id, text.c_str());
    }
  }
  return TRUE;
}
