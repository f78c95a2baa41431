// The setup sheet of the 16-bit target interface (`CSetupDlg`, caption 105) over the working copy
// of the setup: the general page (port, target port, reset wait, JTAG clock and scan, QLK, the
// monitor extension stub and the device access setup), the connect page (connect option, reset
// mode, the clock after reset, the JTAG clock change, the init commands) and, with the hidden
// pages on, the information list page. The device access setup dialog (`CZanSetupDlg`, 212)
// edits the device access settings of a setup. Each page loads its controls when it opens and
// stores them on OK; a refused value shows its message, focuses the control and keeps the sheet.
//
//   OstrelV2::CSetupDlg sheet(working, &info, FALSE, TRUE, FALSE, parent);
//   sheet.SetTitlePrefix("Pemrel1");
//   if (sheet.DoModal() == IDOK) live.CopyFrom(working);
//
// The window classes live in namespace OstrelV2: the device access client library has a class of
// the dialog's name.
#pragma once

#include <string>

#include "components/targintf/wrappers/TargetManagerWrappers.h"
#include "framework/controls/NumericEdit.h"
#include "platform/ui/Afx.h"
#include "targintf/common/ZEBPllCalcWrapper.h"
#include "targintf/ostrel/Setup.h"

class CoOstrelV2TargIntf;

namespace OstrelV2 {

enum : UINT {
  IDS_OV2_SETUP_CAPTION = 105,
  IDD_OV2_CONNECT_PAGE = 109,
  IDD_OV2_ZAN_SETUP = 212,
  IDD_OV2_GENERAL_PAGE = 220,
  IDD_OV2_INFO_PAGE = 226,
  // Messages of the pages.
  IDS_OV2_SCAN_WARNING = 16684,
  IDS_OV2_BAD_RESET_WAIT = 17163,
  IDS_OV2_BAD_STUB_START = 17164,
  IDS_OV2_BAD_ZAN_API = 17173,
  IDS_OV2_BAD_HOST = 17174,
  IDS_OV2_BAD_SERVER = 17175,
  IDS_OV2_BAD_CLOCK = 17186,
  IDS_OV2_BAD_TARGET_PORT = 17188,
};

// A page of the sheet: the working setup, the information model and the Fennic-class flag; its
// Help button and ID_HELP open the module's help at its context.
class CSetupPage : public CPropertyPage {
 public:
  CSetupPage(UINT templateId, CSetup& setup, CInfo* info, UINT helpContext);
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  void SetFennic(BOOL fennic) { m_bFennic = fennic; }

 protected:
  // Shows the message (a string of the module, 0: none) as an error; the exchange fails on the control.
  [[noreturn]] void Refuse(CDataExchange* dx, UINT message, int control, bool edit = true);
  BOOL Checked(int id) const;
  void Check(int id, BOOL on);
  void Enable(int id, BOOL enable);

  CSetup& m_setup;
  CInfo* m_pInfo;
  BOOL m_bFennic = FALSE;
  UINT m_nHelpContext;
};

class CConnectPage : public CSetupPage,
                     private CJtagClkListerClient,
                     private CConnOptionLister,
                     private CResetModeLister {
 public:
  CConnectPage(CSetup& setup, CInfo* info);
  BOOL OnInitDialog() override;
  BOOL OnSetActive() override;
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

  CZEBPllCalcWrapper& PllCalc() { return m_pllCalc; }

 private:
  void OnJtagClock(DWORD kHz, const char* text) override;
  void OnConnOption(LONG value, const char* description) override;
  void OnResetMode(LONG value, const char* description) override;
  void FillJtagClocks();
  void FillConnOptions();
  void FillResetModes();
  void UpdateClockControls();
  // The check of edit 272 into the list, with its status in 273.
  BOOL CheckInitCommands();
  void Calc();

  CComboBox m_jtagClocks, m_connOptions, m_resetModes;
  CZEBPllCalcWrapper m_pllCalc;
  MfcExt::CNumericEdit m_pllCon;
  MfcExt::CNumericEdit m_clock;
  DWORD m_dwPreferredClock = 0xFFFFFFFFu;
};

class CGeneralPage : public CSetupPage,
                     private CJtagClkListerClient,
                     private CTargetPortLister,
                     private CQlkModeLister {
 public:
  // The page message that shows the message text once.
  static constexpr UINT WM_SHOW_MESSAGE = WM_USER + 1;

  CGeneralPage(CSetup& setup, CInfo* info);
  ~CGeneralPage() override;
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  void SetOwner(CoOstrelV2TargIntf* owner) { m_pOwner = owner; }
  void SetInfoObject(IUnknown* info) { m_pInfoObject = info; }
  void SetCommDevManager(IDispatch* manager);
  void SetMessageText(const std::string& text) { m_strMessage = text; }

 private:
  void OnJtagClock(DWORD kHz, const char* text) override;
  void OnTargetPort(const tagTargetPortStruct& port) override;
  void OnQlkMode(LONG value, const char* description) override;
  // The radio state: enabling, then clocks, target ports and QLK modes of the port type.
  void ApplyPortRule(LONG portType);
  LONG CheckedPortType() const;
  void FillJtagClocks(LONG portType, const char* commDev);
  void FillTargetPorts(const char* commDev);
  void FillQlkModes();
  void ReleaseManager();

  CoOstrelV2TargIntf* m_pOwner = nullptr;
  platform::ComPtr<IUnknown> m_pInfoObject;
  CZEBCommDevManagerWrapper m_commDevManager;
  BOOL m_bManagerOwned = FALSE;
  CComboBox m_jtagClocks, m_targetPorts, m_qlkModes;
  MfcExt::CNumericEdit m_resetWait;
  MfcExt::CNumericEdit m_stubStart;
  std::string m_strCommDev;
  std::string m_strMessage;
  DWORD m_dwPreferredClock = 0xFFFFFFFFu;
};

class CInfoPage2 : public CSetupPage {
 public:
  CInfoPage2(CSetup& setup, CInfo* info);
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;

 private:
  CListCtrl m_list;
};

class CSetupDlg : public CPropertySheet {
 public:
  // The two capability flags are accepted and not used.
  CSetupDlg(CSetup& setup, CInfo* info, BOOL suspendCaps, BOOL targIntfCaps, BOOL showInfoPage, CWnd* parent,
            UINT firstPage = 0);
  ~CSetupDlg() override;

  void SetTitlePrefix(const std::string& prefix) { m_strTitlePrefix = prefix; }
  void SetFennic(BOOL fennic);
  BOOL OnInitDialog() override;

  CGeneralPage& GeneralPage() { return m_generalPage; }
  CConnectPage& ConnectPage() { return m_connectPage; }

 private:
  CGeneralPage m_generalPage;
  CConnectPage m_connectPage;
  CInfoPage2 m_infoPage;
  std::string m_strTitlePrefix;
};

// The device access setup dialog over a setup's device access settings; IDOK when every check
// passed and the settings were stored.
class CZanSetupDlg : public CDialog {
 public:
  CZanSetupDlg(CSetup& setup, CWnd* parent);
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

  // The radio index of a server path: 0-2 the known servers (case ignored), else 3.
  static int RadioOfPath(const std::string& path);
  static const char* PathOfRadio(int radio);

 private:
  void UpdateEnabling(BOOL hostRule);
  void Browse(int edit, const char* extension, const char* filter);

  CSetup& m_setup;
};

}  // namespace OstrelV2
