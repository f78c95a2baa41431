// The setup sheet of the monitor target interface (`CSetupDlg`, caption 109 "Skiffer Target
// Interface Setup") over the working copy of the setup and the runtime information: the general
// page (port type, COM port, control-line commands, reset on connect, external start mode), the
// monitor page (bootstrap loader kind, baud rate, K-line, RS-232 driver, CAN port, monitor image),
// the init page (reset prompt, EINIT, init commands), one family page for the single chip reset
// or the speed-up after the boot, and with the hidden pages on the information page.
//
//   CSetupDlg sheet(working, &info, showHidden, parent);
//   sheet.SetOwner(object);               // the general page's communication device setup
//   sheet.SetControllerType("SKIFF-Sarn1");
//   if (sheet.DoModal() == IDOK) live.CopyFrom(working);
//
// Pages write straight into the working setup: a page's save runs when it is left and, for the
// active page, on OK; a refused value shows its message, focuses the control and keeps the sheet.
#pragma once

#include <string>

#include "framework/controls/NumericEdit.h"
#include "platform/ui/Afx.h"
#include "targintf/common/ListBoxEx.h"
#include "targintf/common/ZEBPllCalcWrapper.h"
#include "targintf/monitor/Info.h"
#include "targintf/monitor/Setup.h"

class CoSkiffTargIntf;

// Dialogs, the sheet's caption, the command bars' images and the pages' messages.
enum : UINT {
  IDD_SKIFF_INIT_PAGE = 107,
  IDD_SKIFF_MONITOR_PAGE = 206,
  IDD_SKIFF_ZR_SCRM_PAGE = 207,
  IDD_SKIFF_PEMRELX_PAGE = 217,
  IDD_SKIFF_GENERAL_PAGE = 218,
  IDD_SKIFF_INFO_PAGE = 219,
  IDD_SKIFF_SCRM_PAGE = 220,
  IDD_SKIFF_FENNICX_PAGE = 221,
  IDS_SKIFF_SETUP_CAPTION = 109,
  IDB_SKIFF_CMD_BAR = 109,
  IDS_SKIFF_BAD_SCRM_BAUD = 105,
  IDS_SKIFF_BAD_CTRL_CMD = 106,
  IDS_SKIFF_BAD_RSTCON = 107,
  IDS_SKIFF_BAD_S0BRL = 108,
};

// The editable list of control-line commands: no dragging of lines.
class CCtrlCmdListBox : public MfcExt::CListBoxEx {
 public:
  CCtrlCmdListBox() { AllowDragging(FALSE); }
};

// A page of the sheet: the working setup and the runtime information (neither owned); its Help
// button and ID_HELP open the component's help at the page's context.
class CSetupPage : public CPropertyPage {
 public:
  CSetupPage(UINT templateId, CSetup& setup, CInfo* info, UINT helpContext);
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 protected:
  // Shows the message (a string of the component) with the error icon; the exchange fails on the
  // control.
  [[noreturn]] void Refuse(CDataExchange* dx, UINT message, int control, bool edit = true);
  BOOL Checked(int id) const;
  void Check(int id, BOOL on);
  void Enable(int id, BOOL enable);
  void Show(int id, BOOL show);
  DWORD ArchType() const { return m_pInfo ? m_pInfo->m_archType.GetItemValue() : 0; }
  // A numeric edit of the page's template.
  static void AttachNumber(MfcExt::CNumericEdit& edit, UINT id, CWnd* page, tagNumType type, DWORD maxDigits);

  CSetup& m_setup;
  CInfo* m_pInfo;
  UINT m_nHelpContext;
};

// A combo box filled through the setup's list operations: the entry's text, its value as item
// data; the line whose value is `select` is selected (without `select`, the one the setup marks).
class CSkiffComboLister : public CSetup::Lister {
 public:
  CSkiffComboLister(CComboBox& combo, const DWORD* select = nullptr) : m_combo(combo), m_select(select) {}
  void OnEntry(LONG value, const std::string& text, BOOL selected) override;

 protected:
  CComboBox& m_combo;
  const DWORD* m_select;
};

class CGeneralPage : public CSetupPage {
 public:
  CGeneralPage(CSetup& setup, CInfo* info);
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  void SetOwner(CoSkiffTargIntf* owner) { m_pOwner = owner; }

 private:
  void FillPortTypes();
  void UpdatePortType();
  void UpdateResetControls();
  LONG SelectedPortType() const;
  // The lines of a list box as the command list; FALSE with the faulty line selected.
  BOOL SaveCmdList(CCtrlCmdListBox& list, CCtrlCmdList& cmds);
  void AttachBar(MfcExt::CListBoxExBuddy& bar, UINT id, CCtrlCmdListBox& list);

  CoSkiffTargIntf* m_pOwner = nullptr;
  CComboBox m_portTypes;
  CCtrlCmdListBox m_onConnect, m_onDisconnect;
  MfcExt::CListBoxExBuddy m_onConnectBar, m_onDisconnectBar;
  MfcExt::CNumericEdit m_resetWait;
};

class CMonitorPage : public CSetupPage {
 public:
  CMonitorPage(CSetup& setup, CInfo* info, const std::string& controllerType);
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  void UpdateMonType();
  void UpdateImageControls();
  void Browse();

  const std::string& m_strControllerType;
  CComboBox m_monTypes, m_baudRates, m_canPorts;
};

class CInitPage : public CSetupPage {
 public:
  CInitPage(CSetup& setup, CInfo* info);
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;

 private:
  // The check of edit 202 with its status in 204.
  BOOL CheckInitCommands();
};

// The Ostrelx single chip reset page.
class CSCRMPage : public CSetupPage {
 public:
  CSCRMPage(CSetup& setup, CInfo* info);
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  void FillBaudRates();
  void UpdateEnabling();

  BOOL m_bInitialised = FALSE;
  CComboBox m_baudRates;
  MfcExt::CNumericEdit m_rstcon, m_s0brl;
};

// The Pemrelx performance page.
class CScrmPagePemrelx : public CSetupPage {
 public:
  CScrmPagePemrelx(CSetup& setup, CInfo* info, const std::string& controllerType);
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  CZEBPllCalcWrapper& PllCalc() { return m_pllCalc; }

 private:
  void UpdateEnabling();
  void Calc();

  const std::string& m_strControllerType;
  CComboBox m_ascBaudRates, m_canBaudRates;
  MfcExt::CNumericEdit m_pllCon, m_ascBg, m_canBtr;
  CZEBPllCalcWrapper m_pllCalc;
};

// The Zircel performance page.
class CZrSCRMPage : public CSetupPage {
 public:
  CZrSCRMPage(CSetup& setup, CInfo* info, const std::string& controllerType);
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  CZEBPllCalcWrapper& PllCalc() { return m_pllCalc; }

 private:
  BOOL ThreeValues() const { return m_pInfo && m_pInfo->m_pllValueCount.GetItemValue() == 3; }
  void UpdateEnabling();
  void Calc();

  const std::string& m_strControllerType;
  CComboBox m_baudRates;
  MfcExt::CNumericEdit m_pll, m_ascBg, m_canBtr, m_pll2, m_pll3;
  CZEBPllCalcWrapper m_pllCalc;
};

// The Fennicx performance page.
class CScrmPageFennicx : public CSetupPage {
 public:
  CScrmPageFennicx(CSetup& setup, CInfo* info, const std::string& controllerType);
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  void UpdateEnabling();

  const std::string& m_strControllerType;
  CComboBox m_baudRates;
};

class CInfoPage : public CSetupPage {
 public:
  CInfoPage(CSetup& setup, CInfo* info);
  BOOL OnInitDialog() override;

 private:
  CListCtrl m_list;
};

class CSetupDlg : public CPropertySheet {
 public:
  CSetupDlg(CSetup& setup, CInfo* info, BOOL showHiddenPages, CWnd* parent);
  ~CSetupDlg() override;

  void SetOwner(CoSkiffTargIntf* owner) { m_generalPage.SetOwner(owner); }
  // The controller's type name, which chooses the baud rate lists of some controllers.
  void SetControllerType(const std::string& type) { m_strControllerType = type; }

  CGeneralPage& GeneralPage() { return m_generalPage; }
  CScrmPagePemrelx& PemrelxPage() { return m_pemrelxPage; }
  CZrSCRMPage& ZircelPage() { return m_zircelPage; }

 private:
  std::string m_strControllerType;
  CGeneralPage m_generalPage;
  CMonitorPage m_monitorPage;
  CInitPage m_initPage;
  CSCRMPage m_scrmPage;
  CScrmPagePemrelx m_pemrelxPage;
  CZrSCRMPage m_zircelPage;
  CScrmPageFennicx m_fennicxPage;
  CInfoPage m_infoPage;
};
