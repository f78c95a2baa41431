// The software write protection of a module's sectors: one row per sector (index, first and last
// address), ticked while the sector is software-protected. OK writes every row's tick back as the
// sector's flag; the module then stores the flags ("SWProt%d").
#pragma once

#include <vector>

#include "platform/ui/AfxCmn.h"
#include "platform/ui/Dialog.h"

class CoFlashSector;

class CSWProtDlg : public CDialog {
 public:
  enum { IDD = 212 };
  CSWProtDlg(const std::vector<CoFlashSector*>& sectors, CWnd* parent = nullptr);

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnSelectAll();
  void OnHelp();
  void OnItemStateChanged(NMHDR* header, LRESULT* result);
  DECLARE_MESSAGE_MAP()

 private:
  BOOL AllRowsTicked();
  void UpdateSelectAll();

  const std::vector<CoFlashSector*>& m_sectors;
  CListCtrl m_sectorList;
};

// The module's software protection dialog (SetSWProtDialogHook): TRUE when it ended with OK.
BOOL ShowKorvanSWProtDialog(HWND parent, const std::vector<CoFlashSector*>& sectors);
