// The PLL calculator dialogs: the Zircel parts' (dialog 209), the Pemrelx parts' (210), the ZRKD's (211) and, through
// ShowPllCalcDialog, the dialog of whichever calculator an object holds. A dialog works on the calculator itself: every
// change goes into it at once and stays after Cancel; captions of invalid values turn red.
#pragma once

#include "components/utils/PllCalc.h"
#include "framework/controls/NumericEdit.h"
#include "framework/header/ColorStaticST.h"
#include "platform/ui/Dialog.h"

namespace krvutils {

class CZircelPllCalcDlg : public CDialog {
 public:
  enum { IDD = 209 };
  CZircelPllCalcDlg(CZircelPllCalc* calc, CWnd* parent = nullptr);

 protected:
  BOOL OnInitDialog() override;
  void OnPllClcChange();
  void OnCheck(int id);
  void OnPllBypass() { OnCheck(242); }
  void OnVcoBypass() { OnCheck(237); }
  void OnSysFreqSelect() { OnCheck(236); }
  void OnReset();
  void OnVScroll(UINT code, UINT position, CScrollBar* bar);
  DECLARE_MESSAGE_MAP()

 private:
  void ShowHex();
  void ShowFields();
  void ShowResults();
  void Colour(MfcExt::CColorStaticST& caption, bool valid);

  CZircelPllCalc* m_pCalc;  // not owned
  ULONG m_ulPllClcAtOpen = 0;
  bool m_bInitialising = true;
  bool m_bEditing = false;
  bool m_bUpdating = false;
  MfcExt::CNumericEdit m_editPllClc{NumTypeHexadecimal, MfcExt::NumDecoPrefix};
  MfcExt::CColorStaticST m_capN, m_capK, m_capP, m_capVcoRange, m_capCpu, m_capSys, m_capVco, m_capLock;
};

class CPemrelxPllCalcDlg : public CDialog {
 public:
  enum { IDD = 210 };
  CPemrelxPllCalcDlg(CPemrelxPllCalc* calc, CWnd* parent = nullptr);

 protected:
  BOOL OnInitDialog() override;
  void OnHexChange(const char* reg, MfcExt::CNumericEdit& edit);
  void OnPllConChange() { OnHexChange("PLLCON", m_editPllCon); }
  void OnSysCon1Change() { OnHexChange("SYSCON1", m_editSysCon1); }
  void OnResetPllCon() { m_editPllCon.SetValue(m_ulPllConAtOpen); }
  void OnResetSysCon1() { m_editSysCon1.SetValue(m_ulSysCon1AtOpen); }
  void OnPllCtrl();
  void OnCpsys();
  void OnVScroll(UINT code, UINT position, CScrollBar* bar);
  DECLARE_MESSAGE_MAP()

 private:
  void ShowHex();
  void ShowFields();
  void ShowResults();

  CPemrelxPllCalc* m_pCalc;  // not owned
  ULONG m_ulPllConAtOpen = 0;
  ULONG m_ulSysCon1AtOpen = 0;
  bool m_bInitialising = true;
  bool m_bEditing = false;
  bool m_bUpdating = false;
  MfcExt::CNumericEdit m_editPllCon{NumTypeHexadecimal, MfcExt::NumDecoPrefix};
  MfcExt::CNumericEdit m_editSysCon1{NumTypeHexadecimal, MfcExt::NumDecoPrefix};
  MfcExt::CColorStaticST m_capN, m_capK, m_capP, m_capCpu, m_capVco;
};

class CZRKDPllCalcDlg : public CDialog {
 public:
  enum { IDD = 211 };
  CZRKDPllCalcDlg(CZRKDPllCalc* calc, CWnd* parent = nullptr);

 protected:
  BOOL OnInitDialog() override;
  void OnHexChange(const char* reg, MfcExt::CNumericEdit& edit);
  void OnPllCon0Change() { OnHexChange("SCU_PLLCON0", m_editPllCon0); }
  void OnPllCon1Change() { OnHexChange("SCU_PLLCON1", m_editPllCon1); }
  void OnCcuCon0Change() { OnHexChange("SCU_CCUCON0", m_editCcuCon0); }
  void OnCheck(int id);
  void OnInputDisconnected() { OnCheck(282); }
  void OnBypass() { OnCheck(237); }
  void OnReset();
  void OnVScroll(UINT code, UINT position, CScrollBar* bar);
  DECLARE_MESSAGE_MAP()

 private:
  ULONG Register(const char* name) const;
  void ShowHex();
  void ShowFields();
  void ShowResults();

  CZRKDPllCalc* m_pCalc;  // not owned
  ULONG m_ulPllCon0AtOpen = 0;
  ULONG m_ulPllCon1AtOpen = 0;
  ULONG m_ulCcuCon0AtOpen = 0;
  bool m_bInitialising = true;
  bool m_bEditing = false;
  bool m_bUpdating = false;
  MfcExt::CNumericEdit m_editPllCon0{NumTypeHexadecimal, MfcExt::NumDecoPrefix};
  MfcExt::CNumericEdit m_editPllCon1{NumTypeHexadecimal, MfcExt::NumDecoPrefix};
  MfcExt::CNumericEdit m_editCcuCon0{NumTypeHexadecimal, MfcExt::NumDecoPrefix};
  // The captions of N, K1, P, K2, VQBDIV, LMBDIV and PVXDIV, in the order of the field table.
  MfcExt::CColorStaticST m_capFields[7];
  MfcExt::CColorStaticST m_capVco, m_capLock;
};

// Runs the calculator's dialog modally over the parent: true for OK, false for Cancel, for a
// calculator without a dialog and when no dialog could be shown.
bool ShowPllCalcDialog(CPllCalc* calc, HWND parent);

}  // namespace krvutils
