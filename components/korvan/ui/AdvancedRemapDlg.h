// The advanced remap dialog: edits a copy of a module's remap range table (start, size and
// offset of each range) and hands it back only with OK when every range is valid; and the edit
// dialog of one range.
#pragma once

#include "components/korvan/engine/FlashModSettings.h"
#include "framework/controls/NumericEdit.h"
#include "platform/ui/AfxCmn.h"
#include "platform/ui/Dialog.h"

class CAdvancedRemapDlg : public CDialog {
 public:
  enum { IDD = 219 };
  explicit CAdvancedRemapDlg(CWnd* parent = nullptr);

  // Filled by the owner before DoModal; the new table after IDOK.
  CRemapRangeTable m_ranges;

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  void OnAdd();
  void OnModify();
  void OnRemove();
  void OnRemoveAll();
  void OnHelp();
  void OnListClick(NMHDR* header, LRESULT* result);
  void OnListDoubleClick(NMHDR* header, LRESULT* result);
  DECLARE_MESSAGE_MAP()

 private:
  void UpdateButtons();
  void SetRow(int row, const RemapRange& range);
  // The row's three cells as numbers; FALSE when one cannot be read.
  BOOL ReadRow(int row, RemapRange& range) const;
  // Selects the row and gives the list the focus (a refused exchange).
  void ShowRow(CDataExchange* dx, int row);
  int SelectedRow() const;

  CListCtrl m_list;
};

class CRemapRangeDlg : public CDialog {
 public:
  enum { IDD = 220 };
  explicit CRemapRangeDlg(CWnd* parent = nullptr);

  DWORD m_nStart = 0;
  DWORD m_nSize = 0;
  DWORD m_nOffset = 0;

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;

 private:
  MfcExt::CNumericEdit m_startEdit, m_sizeEdit, m_offsetEdit;
};
