// The PRAV windows of the 16-bit target interface: the PRAV sheet (`CPravDlg`, caption 108) with
// its one page (`CPravPage`, 201: what the trigger unit and the break input are used for, the task
// identifier) and the register view behind its hidden "&Regset" button (`CPravRegDlg`, 210); the
// user defined trigger dialog (`CTriggerDlg`, 203) with its condition text and trigger files
// ("*.trg"), the range comparator dialog (`CRangeCmpDlg`, 209) and the equal comparator dialog
// (`CEqualCmpDlg`, 208). Values may be symbols of the debugged program; the symbol context (the
// host) resolves them.
//
//   OstrelV2::CPravDlg sheet(parent);
//   sheet.Page().SetSymbols(host);
//   cfg.CopyTo(sheet.Page().Config());
//   if (sheet.DoModal() == IDOK) cfg.CopyFrom(sheet.Page().Config());
#pragma once

#include <string>

#include "platform/ui/Afx.h"
#include "targintf/common/SysColStatic.h"
#include "targintf/ostrel/PravCfg.h"

namespace OstrelV2 {

enum : UINT {
  IDS_OV2_PRAV_CAPTION = 108,
  IDD_OV2_PRAV_PAGE = 201,
  IDD_OV2_TRIGGER = 203,
  IDD_OV2_EQUAL_CMP = 208,
  IDD_OV2_RANGE_CMP = 209,
  IDD_OV2_PRAV_REGS = 210,
  IDB_OV2_TRIGGER_AND = 204,
  IDB_OV2_TRIGGER_ACTION = 206,
  IDB_OV2_TRIGGER_SOURCE = 207,
};

// The read-only view of a PRAV register image.
class CPravRegDlg : public CDialog {
 public:
  explicit CPravRegDlg(CWnd* parent);
  BOOL OnInitDialog() override;

  WORD m_image[kPravImageWords] = {};
};

class CPravPage : public CPropertyPage {
 public:
  CPravPage();
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

  CPravCfg& Config() { return m_cfg; }
  void SetSymbols(IUnknown* symbols) { m_pSymbols = symbols; }

 private:
  void UpdateEnabling();
  void TriggerSetup();
  void ShowRegisters();

  CPravCfg m_cfg;
  platform::ComPtr<IUnknown> m_pSymbols;
};

class CPravDlg : public CPropertySheet {
 public:
  explicit CPravDlg(CWnd* parent);
  CPravPage& Page() { return m_page; }

 private:
  CPravPage m_page;
};

class CRangeCmpDlg : public CDialog {
 public:
  explicit CRangeCmpDlg(CWnd* parent);
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

  CSymbolicValue m_lowLim;
  CSymbolicValue m_highLim;
  BOOL m_bInRange = TRUE;
  platform::ComPtr<IUnknown> m_pSymbols;
};

class CEqualCmpDlg : public CDialog {
 public:
  explicit CEqualCmpDlg(CWnd* parent);
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

  BOOL m_bMasked = FALSE;
  BOOL m_bUseVal2 = FALSE;
  BOOL m_bUseVal3 = FALSE;
  CSymbolicValue m_value[3];
  DWORD m_dwMask = 0;
  platform::ComPtr<IUnknown> m_pSymbols;

 private:
  void UpdateEnabling();
  // One value from an edit: the text, reset and resolved; FALSE (focus on the edit) when it does not resolve.
  BOOL TakeValue(CDataExchange* dx, int edit, CSymbolicValue& value);
  void ShowValues();
};

class CTriggerDlg : public CDialog {
 public:
  explicit CTriggerDlg(CWnd* parent);
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

  // The readable condition of a trigger configuration ("Trigger =  " and the two parts).
  static std::string ConditionText(const tagTriggerCfg& cfg);
  // The trigger part from or into a trigger file; a file without the key "Trigger" loads nothing.
  static BOOL LoadTriggerFile(const std::string& path, CTriggerCfg& trigger);
  static BOOL SaveTriggerFile(const std::string& path, const CTriggerCfg& trigger);

  CTriggerCfg m_trigger;
  LONG m_lTrigAction = 0;
  BOOL m_bTrigBAM = FALSE;
  BOOL m_bTrigPStop = FALSE;
  BOOL m_bTrigActPin = FALSE;
  std::string m_strLastPath;
  std::string m_strLastFolder;
  platform::ComPtr<IUnknown> m_pSymbols;

 private:
  void UpdateButtons();
  void ShowCondition();
  BOOL TakeControls() { return UpdateData(TRUE); }
  // The chosen path with ".trg" added when it has no extension; empty after Cancel.
  std::string ChooseFile(BOOL open);
  void Load();
  void Save();
  void EditRange();
  void EditEqual();

  MfcExt::CSysColStatic m_pictures[5];
};

}  // namespace OstrelV2
