// The trap settings dialog of a core (template 112 "Zircel Traps"): for each of the eight trap
// classes whether the debugger stops the target when the trap is taken, and where the trap
// vector table lies (computed from the core's BTV or at an address). The dialog edits the
// caller's CZircelException only when it is closed with OK; a table address that does not parse
// keeps it open.
//
//   CExceptionDlg dialog(parent);
//   dialog.SetSettings(&exception, "CPU0");
//   dialog.SetHistoryStorage(workspace);   // "ExceptionAdrHistory0".. kept there
//   if (dialog.DoModal() == IDOK) ...
//
// User-interface thread only.
#pragma once

#include <string>

#include "framework/controls/History.h"
#include "framework/controls/HistoryWnd.h"
#include "platform/com/ComPtr.h"
#include "platform/ui/Afx.h"
#include "targintf/zircel2/ZircelException.h"

class CExceptionDlg : public CDialog {
 public:
  enum : UINT { IDD = 112 };
  enum : int {
    kTrapList = 205,
    kActionNone = 206,
    kActionStop = 207,
    kPositionAuto = 208,
    kPositionAddress = 209,
    kAddressBox = 210,
    kHelpButton = 213,
  };
  static constexpr UINT kHelpContext = 6000;

  explicit CExceptionDlg(CWnd* parent = nullptr);
  ~CExceptionDlg() override;

  // The settings to edit (borrowed) and the caption prefix ("%s - %s" with the template's caption
  // when not empty).
  void SetSettings(CZircelException* settings, const std::string& captionPrefix) {
    m_pSettings = settings;
    m_strCaptionPrefix = captionPrefix;
  }
  // Binds the address history to a storage node: loaded now, written back when the dialog ends.
  void SetHistoryStorage(DIZEBStorage* storage);
  CHistory& History() { return m_history; }

  // The radio values: 0, 1, or -1 when none is checked.
  int m_nAction = -1;
  int m_nPosition = -1;

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;

  void OnActionNone();
  void OnActionStop();
  void OnPositionAuto();
  void OnPositionAddress();
  void OnItemChanged(NMHDR* nm, LRESULT* result);
  void OnHeaderDoubleClick(NMHDR* nm, LRESULT* result);
  void OnListKeyDown(NMHDR* nm, LRESULT* result);
  void OnHelp();
  DECLARE_MESSAGE_MAP()

 private:
  // Every selected row's action text becomes "Stop Target" (stop) or "None".
  void SetSelectedActions(BOOL stop);
  // The action radio from the selected rows: all alike checks theirs, mixed checks none.
  void UpdateActionFromSelection();
  std::string String(UINT id) const;

  CListCtrl m_list;
  CNumHistoryWnd m_address;
  CHistory m_history;
  platform::ComPtr<DIZEBStorage> m_pHistoryStorage;
  CZircelException* m_pSettings = nullptr;
  std::string m_strCaptionPrefix;
};
