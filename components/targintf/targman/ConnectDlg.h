// The connect dialog of the target manager (template 202): every enabled core with its connection
// state, Connect All and Disconnect All, a core's error details, its connection-failed report and
// its target interface setup. Connect mode (ConnectWithDialog) and failure mode
// (ShowConnectFailedDialog, button 1 reading "Retry").
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "components/targintf/wrappers/TargetManagerWrappers.h"
#include "platform/ui/Afx.h"
#include "platform/ui/AfxCmn.h"

class CConnectDlg;

// A listed core: its position in the dialog's vector, name text, row and failed mark.
class CConnectDlgCoreWrapper : public CZEBCoreWrapper {
 public:
  explicit CConnectDlgCoreWrapper(CConnectDlg* dialog) : m_pDlg(dialog) {}
  ~CConnectDlgCoreWrapper() override { Detach(); }
  // IZEBCore of the core; null when it offers none.
  IZEBCore* Core() { return m_pInterface ? QueryOnFirstUse(m_pCore) : nullptr; }

  CConnectDlg* m_pDlg;
  int m_nPos = -1;
  std::string m_strName;
  int m_nRow = -1;
  BOOL m_bFailed = FALSE;

 protected:
  void OnEvent(DISPID id, DISPPARAMS* params) override;
};

class CConnectDlgTargetManagerWrapper : public CZEBTargetManagerWrapper {
 public:
  explicit CConnectDlgTargetManagerWrapper(CConnectDlg* dialog) : m_pDlg(dialog) {}
  ~CConnectDlgTargetManagerWrapper() override { Detach(); }
  CConnectDlg* m_pDlg;

 protected:
  void OnEvent(DISPID id, DISPPARAMS* params) override;
};

class CConnectDlg : public CDialog, public IZEBCoreLister {
 public:
  static constexpr UINT kTemplateId = 202;
  enum : int {
    IDC_LIST = 205,
    IDC_CONNECT_ALL = 206,
    IDC_DETAILS = 207,
    IDC_DISCONNECT_ALL = 208,
    IDC_DETAILS_HEADING = 209,
    IDC_ALWAYS_RESET = 210,
    IDC_BREAK = 211,
    IDC_KEEP_RUNNING = 212,
    IDC_VIEW_REPORT = 213,
    IDC_SETUP = 214,
  };
  // The state images of the rows.
  enum : int { kImageNone = 0, kImageConnected = 2, kImageFailed = 3, kImageConnecting = 4 };
  // Posted to itself: Connect All.
  static constexpr UINT kMsgConnectAll = WM_USER + 1;

  CConnectDlg(BOOL failureMode, CWnd* parent);
  ~CConnectDlg() override;

  BOOL OnInitDialog() override;

  // IZEBCoreLister, without reference counting: the dialog outlives every call.
  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT OnCore(IDispatch* core) override;

  // Event handling (on the dialog's thread; other threads' events are posted).
  void OnCoreEvent(CConnectDlgCoreWrapper& core, DISPID id);
  void OnManagerEvent(DISPID id);

  // The line count the details text of a sink takes, and the text (public for the tests).
  static std::string ErrorText(IZEBErrorInfoSink* sink, int* lines);

  CConnectDlgTargetManagerWrapper m_manager{this};
  LONG m_nResetOption = 1;
  BOOL m_bAutoConnect = FALSE;
  BOOL m_bCloseWhenConnected = FALSE;
  BOOL m_bAsync = FALSE;
  BOOL m_bConnected = FALSE;
  BOOL m_bFailureMode;
  std::vector<std::unique_ptr<CConnectDlgCoreWrapper>> m_cores;
  CListCtrl m_list;
  CImageList m_images;
  BOOL m_bAllowReset = FALSE, m_bAllowBreak = FALSE, m_bAllowKeepRunning = FALSE;
  CEdit m_details;
  // The line count of the details shown last.
  int m_nDetailLines = 0;

 private:
  int StateImageOf(CConnectDlgCoreWrapper& core);
  void SetRowImage(int row, int image);
  CConnectDlgCoreWrapper* SelectedCore();
  std::string ReportPath(CConnectDlgCoreWrapper& core);
  void ShowDetails();
  void UpdateButtons();
  void SetResetOption(LONG option);

  void OnConnectAll();
  void OnDisconnectAll();
  void OnAlwaysReset() { SetResetOption(1); }
  void OnBreak() { SetResetOption(2); }
  void OnKeepRunning() { SetResetOption(3); }
  void OnViewReport();
  void OnSetup();
  void OnListClick(NMHDR* header, LRESULT* result);
  void OnListDoubleClick(NMHDR*, LRESULT* result) { *result = 0; }
  LRESULT OnConnectAllMessage(WPARAM, LPARAM);
  LRESULT OnPostedCoreEvent(WPARAM position, LPARAM id);
  LRESULT OnPostedManagerEvent(WPARAM, LPARAM id);

  DWORD m_dwThread;

  DECLARE_MESSAGE_MAP()
};
