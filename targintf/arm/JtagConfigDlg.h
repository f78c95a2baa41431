// The JTAG chain configuration dialog (template 101): the TAPs and instruction-register bits of
// the external chain before and after the debug TAP, edited with four up-down controls (0 to
// 127), beside the chip's internal chain, which is only shown. The general setup page fills the
// fields and takes them back after OK.
#pragma once

#include "platform/ui/Afx.h"

class CJtagConfigDlg : public CDialog {
 public:
  enum : UINT { IDD = 101 };
  explicit CJtagConfigDlg(CWnd* parent = nullptr);

  // The external chain (edited).
  DWORD m_dwTapsBefore = 0;
  DWORD m_dwIrBitsBefore = 0;
  DWORD m_dwTapsAfter = 0;
  DWORD m_dwIrBitsAfter = 0;
  // The chip's internal chain (shown only).
  DWORD m_dwIntTapsBefore = 0;
  DWORD m_dwIntIrBitsBefore = 0;
  DWORD m_dwIntTapsAfter = 0;
  DWORD m_dwIntIrBitsAfter = 0;
  // The help context of the Help button.
  UINT m_nHelpContext = 0;

  // The first check the four values fail, in the dialog's order: its message and the edit that
  // gets the focus; TRUE when they are a valid chain.
  static BOOL CheckChain(DWORD tapsBefore, DWORD irBefore, DWORD tapsAfter, DWORD irAfter, std::string* message,
                         int* focus);

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  CSpinButtonCtrl m_spin[4];
};
