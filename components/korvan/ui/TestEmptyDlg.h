// The empty test of chosen sectors of one flash module: one row per sector that is not locked
// (index, first and last address, the last empty-test result), ticked rows tested with Start.
#pragma once

#include "components/korvan/FlashModWrapper.h"
#include "platform/ui/AfxCmn.h"
#include "platform/ui/Dialog.h"

class CTestEmptyDlg : public CDialog {
 public:
  enum { IDD = 215 };
  CTestEmptyDlg(CFlashModWrapper& module, CWnd* parent = nullptr);

  // The text of an empty-test result: "(not tested)" for -1, "empty" for 1, else "not empty".
  static const char* EmptyStateText(LONG state);

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnStart();
  void OnSelectAll();
  void OnHelp();
  void OnItemStateChanged(NMHDR* header, LRESULT* result);
  DECLARE_MESSAGE_MAP()

 private:
  void FillList();
  BOOL AllRowsTicked();
  void UpdateSelectAll();

  CFlashModWrapper& m_module;
  CListCtrl m_sectorList;
};
