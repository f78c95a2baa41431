// The choice of an erase job of one flash module: the whole module, or the ticked sectors of a
// list of the sectors that can be erased (not locked, not software-protected, not protected
// unless unlocked). Start marks the ticked sectors `Selected`; the caller runs the erase.
#pragma once

#include "components/korvan/FlashModWrapper.h"
#include "platform/ui/AfxCmn.h"
#include "platform/ui/Dialog.h"

class CEraseDlg : public CDialog {
 public:
  enum { IDD = 133 };
  CEraseDlg(CFlashModWrapper& module, CWnd* parent = nullptr);

  // After IDOK: erase the whole module (radio 1044), else the selected sectors.
  BOOL m_bEraseChip = FALSE;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnSelectAll();
  void OnHelp();
  // F1 (WM_HELP): as the Help button.
  LRESULT OnHelpInfo(WPARAM, LPARAM) {
    OnHelp();
    return TRUE;
  }
  void OnEraseChoice();
  void OnItemStateChanged(NMHDR* header, LRESULT* result);
  DECLARE_MESSAGE_MAP()

 private:
  void FillList();
  BOOL AllRowsTicked();
  void UpdateSelectAll();
  void UpdateEnabling();

  CFlashModWrapper& m_module;
  CListCtrl m_sectorList;
  BOOL m_bCanEraseSector = FALSE;
  BOOL m_bCanErase = FALSE;
};
