// Protection of one flash module: remove all protection, or install (change) protection over the
// ticked protection areas with the global read/write protection. One row per run of consecutive
// sectors of the same area (sectors of no area skipped); the row's item data is its first sector.
#pragma once

#include "components/korvan/FlashModWrapper.h"
#include "platform/ui/AfxCmn.h"
#include "platform/ui/Dialog.h"

class CZEBErrorInfoSinkWrapper;

class CProtectionDlg : public CDialog {
 public:
  enum { IDD = 137 };
  CProtectionDlg(CFlashModWrapper& module, CZEBErrorInfoSinkWrapper& errorSink, CWnd* parent = nullptr);

  // A protection operation succeeded (read after the dialog ended).
  BOOL m_bDone = FALSE;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnSelectAll();
  void OnSetup();
  void OnCurrent();
  void OnHelp();
  // F1 (WM_HELP): as the Help button.
  LRESULT OnHelpInfo(WPARAM, LPARAM) {
    OnHelp();
    return TRUE;
  }
  void OnChoice();
  void OnItemStateChanged(NMHDR* header, LRESULT* result);
  DECLARE_MESSAGE_MAP()

 private:
  void FillList();
  BOOL AllRowsTicked();
  void UpdateSelectAll();
  void UpdateEnabling();
  BOOL RemoveProtection();
  BOOL InstallProtection();

  CFlashModWrapper& m_module;
  CZEBErrorInfoSinkWrapper& m_errorSink;
  CListCtrl m_areaList;
  BOOL m_bBmi = FALSE;
};
