// The setup sheet of a core of the 32-bit family's target interfaces, for both generations (the
// generation comes with the setup object): the pages "General" (template 221), "Connect / Reset"
// (template 106) and "Info2" (template 226) over the core's CSetup and CInfo, which the pages
// edit in place. Each page loads its controls when shown and stores them when it is left or OK
// is pressed; a failed store keeps the sheet open on the failing control. Templates and the
// strings 405, 33068, 33812 and 33827 come from the module that links this code (res/
// SetupSheet.rc of each generation's target interface).
//
//   class CMyCore : public CSetupDlgCore { ... };   // EditZanSettings and the pending text
//   std::unique_ptr<CSetupDlg> sheet(CreateSetupDlg(core, parent));
//   const bool accepted = sheet->DoModal() == IDOK;
//
// User-interface thread only.
#pragma once

#include <string>

#include "components/targintf/wrappers/TargetManagerWrappers.h"
#include "framework/controls/NumericEdit.h"
#include "platform/ui/Afx.h"
#include "targintf/common/ZEBPllCalcWrapper.h"
#include "targintf/zircel2/Setup.h"

// Help contexts of the pages.
inline constexpr UINT kZrGeneralPageHelp = 7100;
inline constexpr UINT kZrConnectPageHelp = 7200;

// The core target interface as its setup sheet sees it: the objects the sheet edits and shows,
// what the creator hands to the pages, and the device access settings dialog of the General
// page's Setup button.
class CSetupDlgCore {
 public:
  virtual ~CSetupDlgCore() = default;
  virtual CSetup& GetSetupObject() = 0;
  virtual CInfo& GetInfoObject() = 0;
  // The "ShowHiddenPages" flag of the framework's ini storage: the Info2 page is added.
  virtual BOOL GetShowHiddenPages() = 0;
  // A message waiting for the user (empty: none); the General page shows it once it is up.
  virtual std::string GetPendingMessage() = 0;
  // The core's communication-device manager (DIZEBCommDevManager), null when it has none; the
  // General page then makes its own.
  virtual IDispatch* GetCommDevManager() = 0;
  // Shows the device access settings of the setup in the core's dialog (owner window); TRUE
  // when the user confirmed, the settings then copied back into the setup.
  virtual BOOL EditZanSettings(CSetup& setup, HWND owner) = 0;
};

class CSetupPage : public CPropertyPage {
 public:
  // The template of the module that links this code; setup and info are borrowed.
  CSetupPage(UINT templateId, CSetup* setup, CInfo* info);

 protected:
  BOOL IsFirstGeneration() const { return m_pSetup->GetGeneration() == ZircelGen1; }
  BOOL IsChecked(int id) const;
  void SetCheck(int id, BOOL checked);
  void EnableItem(int id, BOOL enable);
  void ShowItem(int id, BOOL show);
  // Combo boxes: emptied; an entry with its item data (its index); the selection (-1: none) and
  // its item data.
  void ResetCombo(int id);
  int AddComboEntry(int id, const char* text, DWORD_PTR data);
  void SelectCombo(int id, int index);
  int GetComboSelection(int id) const;
  DWORD_PTR GetComboData(int id, int index) const;
  int GetComboCount(int id) const;
  // Fails the exchange on the control, with a message box (string of the module, icon) first
  // when message is not 0.
  [[noreturn]] void FailOn(CDataExchange* dx, int id, UINT message = 0, UINT icon = MB_ICONERROR);
  // The HTML help of the application's help file at the context.
  void ShowContextHelp(UINT context);

  CSetup* m_pSetup;
  CInfo* m_pInfo;
};

class CGeneralPage : public CSetupPage, public CJtagClkListerClient, public CTargetPortLister, public CQlkModeLister {
 public:
  CGeneralPage(CSetup* setup, CInfo* info);
  ~CGeneralPage() override;

  // Set by the creator before the sheet runs.
  CSetupDlgCore* m_pCore = nullptr;
  std::string m_strPendingMsg;
  // The core's manager; left empty, the page makes its own when it is initialised.
  CZEBCommDevManagerWrapper m_commDevManager;

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  int OnJtagClock(unsigned kHz, const char* text) override;
  int OnTargetPort(const tagTargetPortStruct* port) override;
  void OnQlkMode(int id, const char* description) override;

  void OnUseZan();
  void OnUseQlk();
  void OnScanJtag();
  void OnZanSetup();
  void OnHelp();
  void OnDestroy();
  LRESULT OnPendingMessage(WPARAM, LPARAM);
  DECLARE_MESSAGE_MAP()

 private:
  void Load();
  void Store(CDataExchange* dx);
  // The communication choice: the controls it enables, then the JTAG clock, target port and
  // QLK mode lists.
  void ApplyPortChoice(int portType, const std::string& name);
  void FillJtagClocks(int portType, const std::string& name);
  void FillTargetPorts(const std::string& name);
  void FillQlkModes();

  MfcExt::CNumericEdit m_resetWaitTime;
  std::string m_strCommDevName;          // "CommDevSel" while the page is open
  unsigned m_nLastJtagClk = 0xFFFFFFFF;  // the clock to select again, 0xFFFFFFFF: none
  BOOL m_bOwnManager = FALSE;            // the page made and initialised the manager
  int m_nClockToSelect = -1;             // while the list is filled
};

class CConnectPage : public CSetupPage, public CConnOptionLister, public CResetModeLister {
 public:
  CConnectPage(CSetup* setup, CInfo* info);

  // Set by the creator before the sheet runs: check box 234 enabled; the first generation's
  // clock calculator allowed (PllCalc named one) and the calculator (may stay empty).
  int m_bWatchdogAllowed = 0;
  int m_bPllAllowed = 0;
  CZEBPllCalcWrapper m_pllCalc;

  // The text of edit 273 as the clock register values of the core generation: two numbers
  // separated by a comma for generations 4 and 5, else one number (second then 0). FALSE for
  // an empty text or one that does not parse.
  static BOOL ParsePllText(const std::string& text, int coreGeneration, DWORD& first, DWORD& second);

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  int OnConnOption(int id, const char* description, int flag) override;
  void OnResetMode(int id, const char* description) override;

  void OnHelp();
  void OnPllClicked();
  void OnCalc();
  void OnEdBootBugClicked();
  void OnAbmHeaderClicked();
  void OnDefaultChangePc();
  DECLARE_MESSAGE_MAP()

 private:
  void Load();
  void Store(CDataExchange* dx);
  void StoreFirstGeneration(CDataExchange* dx);
  // The command list of edit 202 checked into the InitScript item, the result in edit 204.
  BOOL CheckCommands();
  BOOL HasTwoPllRegisters() const;
  void ApplyPllRule();
  void ApplyStartAddressRule();
  void ApplyAbmRule();

  MfcExt::CNumericEdit m_changePc;  // first generation: edit 246
  int m_nConnToSelect = -1;
  int m_nResetToSelect = -1;
};

class CSetupItemListCtrl : public CListCtrl {};

class CInfoPage2 : public CSetupPage {
 public:
  CInfoPage2(CSetup* setup, CInfo* info);

  CSetupItemListCtrl m_list;

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  void OnHelp() {}
  DECLARE_MESSAGE_MAP()
};

class CSetupDlg : public CPropertySheet {
 public:
  // ignored: kept for the caller's argument list; master: the General and Connect / Reset pages
  // (the first generation always has them); info2: the Info2 page.
  CSetupDlg(CSetup* setup, CInfo* info, int ignored, BOOL info2, BOOL master, CWnd* parent, UINT firstPage = 0);

  CGeneralPage m_generalPage;
  CConnectPage m_connectPage;
  CInfoPage2 m_infoPage2;
  std::string m_strCoreName;
  int m_bMaster;
  int m_bSlave;

  BOOL OnInitDialog() override;

 private:
  BOOL m_bFirstGeneration;
};

// What the core's CreateSetupDlg does: the sheet over the core's setup and information with the
// creator's settings (core name, watchdog, the clock calculator of "PllCalc", the General
// page's core, pending message and manager). The caller runs and deletes the sheet.
CSetupDlg* CreateSetupDlg(CSetupDlgCore& core, CWnd* parent, UINT firstPage = 0);
