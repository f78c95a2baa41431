// The peripheral suspend dialog over a `CoSuspendCfg`: one row per item (name, handling, locked),
// three radio buttons that set the handling of the selected unlocked rows, OK writing the rows'
// handling into the unlocked items. `Install` makes it the dialog `CoSuspendCfg::ShowDialog` runs.
#pragma once

#include "platform/ui/Afx.h"
#include "targintf/common/SuspendCfg.h"

class CSuspendDlg : public CDialog {
 public:
  enum { IDD = 201 };
  // The controls of the template (in the library's resource script).
  static constexpr int kList = 202;
  static constexpr int kLeaveUnchanged = 203;
  static constexpr int kSuspend = 204;
  static constexpr int kDontSuspend = 205;
  static constexpr int kHelp = 257;
  // A locked item's row data.
  static constexpr LONG kLockedRow = -2;

  explicit CSuspendDlg(CoSuspendCfg& cfg, CWnd* parent = nullptr);
  // Fills CoSuspendCfg::ShowDialog with this dialog: TRUE when it closed with OK.
  static void Install();
  static BOOL Run(HWND parent, CoSuspendCfg& cfg);

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  void OnListClick(NMHDR* header, LRESULT* result);
  void OnSuspend();
  void OnDontSuspend();
  void OnLeaveUnchanged();
  void OnHelp();
  DECLARE_MESSAGE_MAP()

 private:
  void UpdateButtons();
  void SetSelectedRows(LONG handling);

  CoSuspendCfg& m_cfg;
  CListCtrl m_list;
};
