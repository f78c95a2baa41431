// The sheet that "KRV.FileDlg.4.5" shows: CFileDlg, a resizable property sheet with the page of
// recently used files (template 107, only when the object has some) and the page that browses
// the configuration files of one folder (template 202). The pages read and write the object's
// fields and call its page operations; creating, copying, editing and removing files are the
// client's, asked for through the object's events.
//
// Folders are listed and tested by path; the process's current directory is never changed. A
// folder counts as one that can be entered when it is a searchable directory. The current folder
// ends in "/"; folders stored with "\" are read as well.
#pragma once

#include <string>
#include <vector>

#include "components/utils/FileDlg.h"
#include "framework/controls/DlgHelper.h"
#include "framework/controls/DlgItemResizer.h"
#include "framework/controls/SizeableDlg.h"
#include "platform/ui/Afx.h"
#include "platform/ui/ToolTips.h"

namespace krvutils {

// Posted by a page to itself at every activation and after the button actions.
inline constexpr UINT WM_FILEDLG_REFRESH = WM_USER + 143;

// The tip over the file list: the file name as title, the file's full description below.
class CMyToolTipCtrl : public CMFCToolTipCtrl {
 public:
  std::string m_strPath;  // the file whose tip is shown
};

// One file of a page's list: a name in the current folder (browse page) or a full path.
struct CFileEntry {
  std::string name;
  std::string description;
};

class CFileDlg;

class CFileDlgPage : public CSizeablePage, public MfcExt::CDlgHelper {
 public:
  CFileDlgPage(UINT templateId, WINRECT* map, CoZEBFileDlg* dlg, CFileDlg* sheet);
  ~CFileDlgPage() override;

  virtual void RefreshList() = 0;
  virtual BOOL GetSelectedFile(std::string& file) = 0;
  virtual BOOL GetCurrentFolder(std::string& folder);
  virtual void ClearListSelection() = 0;
  virtual BOOL GetItemFile(int index, std::string& file) = 0;

  BOOL OnSetActive() override;
  BOOL OnApply() override;
  BOOL PreTranslateMessage(MSG* msg) override;
  INT_PTR OnToolHitTest(CPoint point, TOOLINFOA* info) const override;

  CMyToolTipCtrl* GetToolTip() { return m_pToolTip; }
  CListBox m_List;  // control 208; item data: the entry index
  std::vector<CFileEntry> m_Entries;
  BOOL m_bKeepFolder = FALSE;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  void UpdateButtons();
  // Reloads the page's data after a button action (data exchange, loading).
  void Reload() { UpdateData(FALSE); }
  void PostRefresh() { PostMessage(WM_FILEDLG_REFRESH); }

  void OnDefault();
  void OnNew();
  void OnCopy();
  void OnEdit();
  void OnRemove();
  void OnShowDescriptions();
  void OnListDblClk();
  void OnDestroy();
  DECLARE_MESSAGE_MAP()

  CoZEBFileDlg* m_pDlg;
  CFileDlg* m_pSheet;
  CMyToolTipCtrl* m_pToolTip = nullptr;

 private:
  void NewOrDefault(bool isDefault);
  // The folder a new or default file goes to: that of the selected file, else the current one.
  std::string TargetFolder();
};

class CBrowsePage : public CFileDlgPage {
 public:
  enum { IDD = 202 };
  CBrowsePage(CoZEBFileDlg* dlg, CFileDlg* sheet);

  void RefreshList() override;
  BOOL GetSelectedFile(std::string& file) override;
  BOOL GetCurrentFolder(std::string& folder) override;
  void ClearListSelection() override;
  BOOL GetItemFile(int index, std::string& file) override;

  // Lists the files of the folder (ending in "/") into the entries; false when it cannot be
  // entered or read. The current folder stays.
  BOOL ReadFolder(const std::string& folder);
  void FillFolderCombo(BOOL refill);
  void FillFilterCombo();
  int GetComboFilter();

  CComboBox m_FolderCombo;  // 206
  CComboBox m_FilterCombo;  // 301
  std::string m_strCurrentFolder;
  BOOL m_bBrowseFromCurrentDir = FALSE;
  BOOL m_bHint = TRUE;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  void OnBrowseFolder();
  void OnFolderChange();
  void OnFilterChange();
  void OnListSelChange();
  LRESULT OnRefresh(WPARAM, LPARAM);
  void OnHelp();
  LRESULT OnWinMgr(WPARAM, LPARAM lParam);
  DECLARE_MESSAGE_MAP()

 private:
  // A folder chosen in the browser or the folder box: read it and make it the current folder,
  // or read the current folder again.
  void GoToFolder(const std::string& folder);
};

class CLastUsedPage : public CFileDlgPage {
 public:
  enum { IDD = 107 };
  CLastUsedPage(CoZEBFileDlg* dlg, CFileDlg* sheet);

  void RefreshList() override;
  BOOL GetSelectedFile(std::string& file) override;
  void ClearListSelection() override;
  BOOL GetItemFile(int index, std::string& file) override;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  void OnRemoveFromList();
  LRESULT OnRefresh(WPARAM, LPARAM);
  void OnHelp();
  DECLARE_MESSAGE_MAP()

 private:
  void BuildEntries();
};

class CFileDlg : public CResizablePropertySheet {
 public:
  CFileDlg(LPCSTR caption, CoZEBFileDlg* dlg, CWnd* parent, BOOL withLastUsed, UINT startPage);

  BOOL OnInitDialog() override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  CLastUsedPage m_LastUsedPage;
  CBrowsePage m_BrowsePage;
  CoZEBFileDlg* m_pDlg;
  int m_nActivePage = 0;  // the page active when the window was destroyed
};

}  // namespace krvutils
