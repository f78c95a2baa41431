// The setup sheet of the Cortex target interface (`CSetupDlg`, caption 105) over the working copy
// of the setup: the general page (access path, target port, reset wait, JTAG clock and chain,
// QLK, debug port), the connect page (connect option, reset actions, clock change, the init
// script) and the information list page. Each page loads the items when it is made and writes
// them back when the user confirms; a value it refuses shows a message and keeps the page, with
// the focus on the control. The Cortex target interface object creates and runs the sheet.
//
//   CSetupDlg sheet(working, parent, showHiddenPages, isMaster, editableSlave);
//   sheet.SetInfo(&info);
//   sheet.SetCaptionText("Cortex-M3");
//   if (sheet.DoModal() == IDOK) live.CopyFrom(working);
#pragma once

#include <string>

#include "components/targintf/wrappers/TargetManagerWrappers.h"
#include "framework/controls/NumericEdit.h"
#include "platform/ui/Afx.h"
#include "targintf/arm/Setup.h"

class CArmjtagPort;
class CoCortexTargIntf;

// Resource numbers of the sheet and its pages.
enum : UINT {
  IDS_CORTEX_SETUP_CAPTION = 105,
  IDD_CORTEX_CONNECT_PAGE = 109,
  IDD_CORTEX_GENERAL_PAGE = 228,
  IDD_CORTEX_INFO_PAGE = 426,
};

// A page of the sheet: its template and the working setup; it has a help topic (0: none).
class CSetupPage : public CPropertyPage {
 public:
  CSetupPage(UINT templateId, CSetup& setup, UINT helpContext);
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 protected:
  // Shows the message in an error box; the exchange then fails with the focus on the control.
  [[noreturn]] void Refuse(CDataExchange* dx, const char* message, int control, bool edit = true);

  CSetup& m_setup;
  CInfo* m_pInfo = nullptr;
  UINT m_nHelpContext;

  friend class CSetupDlg;
};

class CGeneralPage : public CSetupPage,
                     private CTargetPortLister,
                     private CQlkModeLister,
                     private CDpTypeLister,
                     private CPortTypeMaxJtagCLkLister {
 public:
  // The page message that shows the last connect message.
  static constexpr UINT WM_SHOW_CONNECT_MESSAGE = WM_USER + 10;  // 1034

  explicit CGeneralPage(CSetup& setup);
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  void SetTargIntf(CoCortexTargIntf* targIntf) { m_pTargIntf = targIntf; }
  void SetMessageText(const std::string& text) { m_strMessage = text; }
  // The JTAG chain text of the working setup.
  std::string ChainText() const;

 private:
  void OnTargetPort(const tagTargetPortStruct& entry) override;
  void OnQlkMode(const tagQlkModeStruct& entry) override;
  void OnDpType(const tagDpType& entry) override;
  void OnClockList(LONG portType, tagJtagClockList clocks) override;

  BOOL UsesZan() const;
  // The port type entry of the selected communication device (the default entry without one).
  const tagPortTypeStruct* DevicePortType() const;
  void ApplyAccessPath();
  void UpdateEnableStates();
  void FillTargetPorts(LONG portType, BOOL ofDevice);
  void FillQlkModes(BOOL remember);
  void FillDpTypes(BOOL remember);
  LONG ProcessorType() const;
  void EditChain();
  void Enable(int id, BOOL enable);

  CoCortexTargIntf* m_pTargIntf = nullptr;
  CZEBCommDevManagerWrapper m_commDevManager;
  BOOL m_bManager = FALSE;
  MfcExt::CNumericEdit m_resetWait;
  MfcExt::CNumericEdit m_jtagClock;
  CComboBox m_targetPorts, m_qlkModes, m_dpTypes;
  LONG m_lQlkSelection = 0;
  LONG m_lDpSelection = 0;
  const tagPortTypeStruct* m_pFillEntry = nullptr;
  std::string m_strMessage;
};

class CConnectPage : public CSetupPage, private CConnOptionLister {
 public:
  explicit CConnectPage(CSetup& setup);
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  void OnConnOption(tagZEBTargConnOption value, const char* description) override;
  void UpdateEnableStates();
  // The script check of edit 202 into edit 204; TRUE when every line is a valid command.
  BOOL CheckScript();

  MfcExt::CNumericEdit m_jtagClock;
  CComboBox m_connOptions;
};

class CInfoPage2 : public CSetupPage {
 public:
  explicit CInfoPage2(CSetup& setup);
  BOOL OnInitDialog() override;

 private:
  CListCtrl m_list;
};

class CSetupDlg : public CPropertySheet {
 public:
  CSetupDlg(CSetup& setup, CWnd* parent, BOOL showHiddenPages, BOOL master, BOOL editableSlave, UINT firstPage = 0);
  ~CSetupDlg() override;

  void SetInfo(CInfo* info);
  void SetPort(CArmjtagPort* port) { m_pPort = port; }
  void SetTargIntf(CoCortexTargIntf* targIntf) { m_generalPage.SetTargIntf(targIntf); }
  void SetCaptionText(const std::string& text) { m_strCaptionText = text; }
  void SetMessageText(const std::string& text) { m_generalPage.SetMessageText(text); }
  BOOL OnInitDialog() override;

  CGeneralPage& GeneralPage() { return m_generalPage; }

 private:
  CSetup& m_setup;
  BOOL m_bMaster;
  BOOL m_bEditableSlave;
  std::string m_strCaptionText;
  CArmjtagPort* m_pPort = nullptr;
  CGeneralPage m_generalPage;
  CConnectPage m_connectPage;
  CInfoPage2 m_infoPage;
};
