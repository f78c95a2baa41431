// The registration tool's progress dialog: one line per step of the run with its ok or failed
// mark, the status text below them, OK, Cancel and Help. It performs the whole run itself on the
// user-interface thread as soon as it has been shown, and closes by itself at the end of a silent
// run; otherwise it waits for the user.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/Afx.h"
#include "tools/register/RegisterRun.h"
#include "tools/register/res/resource.h"

class CRegisterDlg : public CDialog, public CRegisterRun {
 public:
  enum { IDD = IDD_REGISTER_DIALOG };
  // Posted once by OnInitDialog: starts the run.
  static constexpr UINT WM_START_RUN = WM_USER + 1;

  explicit CRegisterDlg(CRegisterApp& app, CWnd* parent = nullptr);
  ~CRegisterDlg() override;

  // Appends a line (null text: the separator, without a mark), scrolls it into view and handles
  // the waiting messages, so that the dialog keeps up during the long run.
  void AddListLine(const char* text, int ok) override;
  void SetStatusText(const std::string& text, COLORREF color) override;

  CListCtrl m_list;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  // While the run goes on, OK and Cancel (and the window's close box) wait for its end.
  void OnOK() override;
  void OnCancel() override;
  LRESULT OnStartRun(WPARAM, LPARAM);
  void OnHelp();
  HBRUSH OnCtlColor(CDC* dc, CWnd* control, UINT kind);
  DECLARE_MESSAGE_MAP()

 private:
  void EnableButtons(BOOL enable);

  CImageList m_stateImages;
  std::unique_ptr<CWaitCursor> m_wait;
  bool m_bRunning = false;
  int m_nCloseRequest = 0;  // IDOK or IDCANCEL asked for during the run
};
