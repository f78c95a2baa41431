// The administration tool's main window "KRVAdministrator": the tab window with the four list
// views, the menu's commands, the status bar with the system, the user's rights and the release
// of what is shown; and the about dialog.
#pragma once

#include "platform/ui/Afx.h"
#include "tools/admin/TabWnd.h"

class CZEBAdministratorDoc;

inline constexpr UINT kTabWndId = 4677;
// Sent to the main window: the active document loads a location (lParam: the folder, or null for
// the default one), and the views are updated.
inline constexpr UINT WM_ADMIN_LOAD_LOCATION = WM_USER + 1;

class CMainFrame : public CFrameWnd {
 public:
  CTabWnd& GetTabWnd() { return m_wndTab; }
  CStatusBar& GetStatusBar() { return m_wndStatusBar; }
  CZEBAdministratorDoc* GetAdminDoc();
  BOOL PreTranslateMessage(MSG* msg) override;

 protected:
  BOOL OnCreateClient(LPCREATESTRUCT cs, CCreateContext* context) override;
  int OnCreate(LPCREATESTRUCT cs);
  void OnViewInstMods() { m_wndTab.SelectTab(0); }
  void OnViewRegComps() { m_wndTab.SelectTab(1); }
  void OnViewSysMods() { m_wndTab.SelectTab(2); }
  void OnViewPathInfo() { m_wndTab.SelectTab(3); }
  void OnOpenLocation();
  void OnOpenReport();
  void OnSaveReport();
  void OnRefresh();
  void OnClearUserEntries();
  void OnShowInstInfo();
  void OnSetupUserData();
  void OnSetupFileAssoc();
  void OnHelpContents();
  void OnTargetConfigFile();
  void OnAbout();
  void OnUpdateRelease(CCmdUI* ui);
  void OnUpdateBuild(CCmdUI* ui);
  void OnUpdateWindows(CCmdUI* ui);
  void OnUpdateRights(CCmdUI* ui);
  LRESULT OnLoadLocation(WPARAM, LPARAM folder);
  void OnDestroy();
  // The document's new contents: the frame's title and every view.
  void ShowDocument(CZEBAdministratorDoc& doc);

  CStatusBar m_wndStatusBar;
  CToolBar m_wndToolBar;  // never created
  CTabWnd m_wndTab;

  DECLARE_DYNCREATE(CMainFrame)
  DECLARE_MESSAGE_MAP()
};

class CAboutDlg : public CDialog {
 public:
  explicit CAboutDlg(CWnd* parent = nullptr);
  BOOL OnInitDialog() override;
};
