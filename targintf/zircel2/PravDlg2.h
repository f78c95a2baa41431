// The trigger setup sheets of the 32-bit family's level-1 trigger configurations, and what the
// sheets of both generations share.
//
// CPravPage is the base of every page: a CDlg whose ReloadFromModel refills the page's own copy
// of its model records (before the controls are filled, and when the sheet's Clear or Load
// changed the model), with the item helpers, the symbol boxes' tool tips, GetSymAddress and the
// Help command at the page's context. CPravSheet is the base of the sheets: the buttons "&Load",
// "&Save" and "&Clear" at the left of the button row, the .evt file dialogs with the last path
// kept in the profile entry "pravdlgdirectory" of the core class's section, the debug server
// service of the target, and the notification 2000 of a page's "Setup Interrupt" button.
//
// CZr2PRAVDlg is the second generation's sheet (templates 224, 222, 108, 109, 110, 111 and the
// strings 103 and 33829 of the module that links this code: res/PravDlg2.rc); the 1.6 cores'
// sheet (shown by "KRV.Zircel16PravCfg.4.5", targintf/zircel/PravCfg16.h) is the same sheet made
// with `core16`. The pages work on the model in place; the configuration object's ShowDialog runs
// the sheet under its lock.
//
// User-interface thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "framework/base/profile/StgProfile.h"
#include "framework/controls/HistoryWnd.h"
#include "platform/ui/Afx.h"
#include "targintf/common/Dlg.h"
#include "targintf/zircel2/PravModel2.h"

// The sheets' command and notification ids, strings and help contexts.
inline constexpr UINT kPravCmdLoad = 1002;
inline constexpr UINT kPravCmdSave = 1003;
inline constexpr UINT kPravCmdClear = 1004;
inline constexpr UINT kPravNotifySetupInterrupt = 2000;
inline constexpr UINT kPravCaptionString = 103;
inline constexpr UINT kPravOddAddressString = 33829;
inline constexpr UINT kPravHelpTrigger1 = 3100;
inline constexpr UINT kPravHelpCrEvt = 3200;
inline constexpr UINT kPravHelpExEvt = 3300;
inline constexpr UINT kPravHelpSwEvt = 3400;
inline constexpr UINT kPravHelpTrigger2 = 3500;
inline constexpr UINT kPravHelpReserve1 = 3600;
inline constexpr UINT kPravHelpReserve2 = 3700;
inline constexpr UINT kPravHelpPrsUsage = 3800;
inline constexpr UINT kPravHelpSbSrc = 4100;
// The core classes whose section keeps the last .evt path.
inline constexpr const char* kPravDirSection2 = "KRV.Zr2CoreTargIntf.4.5";
inline constexpr const char* kPravDirSection1 = "KRV.ZrCoreTargIntf.4.5";

class CPravPage : public CDlg {
 public:
  CPravPage(UINT templateId, UINT helpContext);

  BOOL LoadData() override { return ReloadFromModel(); }
  // Refills the page's copy of its records from the model.
  virtual BOOL ReloadFromModel() { return TRUE; }
  UINT GetHelpContext() const { return m_nHelpContext; }

 protected:
  void EnableItem(int id, BOOL enable);
  void ShowItem(int id, BOOL show);
  BOOL IsItemEnabled(int id) const;
  // Combo boxes with item data: emptied and filled; the entry whose data is `value` selected
  // (none when no entry has it); the selected entry's data, 0 when nothing is selected.
  void FillCombo(int id, const char* const* texts, int count, const DWORD* values = nullptr);
  void SelectComboData(int id, DWORD value);
  DWORD GetComboData(int id) const;
  // Shows the message (a string of the module) and fails the exchange on the control.
  [[noreturn]] void FailWithString(CDataExchange* dx, int id, UINT message);
  std::string GetItemText(int id) const;

  // The symbol box a tool tip is asked for (the box or a child of it); null for none.
  virtual CSymHistoryWnd* SymBoxOf(HWND) { return nullptr; }
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  void OnHelp();
  // The "Setup Interrupt" button: notification 2000 to the sheet.
  void OnSetupInterrupt();
  DECLARE_MESSAGE_MAP()

 private:
  UINT m_nHelpContext;
};

class CPravSheet : public CPropertySheet {
 public:
  CPravSheet(CWnd* parent, const char* profileSection);
  ~CPravSheet() override;

  // The target object (a reference is held) and its debug server service (null without one).
  void SetTarget(IUnknown* target);
  void ReleaseTarget();
  IUnknown* GetDebugServer() const { return m_pDebugServer; }
  // Text as a code or data address through the debug server service; FALSE without it.
  BOOL EvaluateAddress(BOOL code, const char* text, ULONG& address, unsigned& size);

  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;

  void OnLoad();
  void OnSave();
  void OnClear();

 protected:
  virtual void ResetModel() = 0;
  virtual BOOL LoadModelFile(const char* path) = 0;
  virtual BOOL SaveModelFile(const char* path) = 0;
  // ReloadFromModel of every page, last to first, then the active page's controls.
  void ReloadPages();

 private:
  // The .evt path chosen in a file dialog (remembered in the profile); empty when cancelled.
  std::string ChooseFile(BOOL open);

  std::string m_strProfileSection;
  IUnknown* m_pTarget = nullptr;
  IUnknown* m_pDebugServer = nullptr;
};

class CZr2PRAVDlg;

// ---------------------------------------------------------------- the second generation's pages

class CEvtDlg2 : public CPravPage {
 public:
  enum Event { kCrEvt, kSwEvt, kExEvt };
  CEvtDlg2(UINT templateId, UINT helpContext, CPravEx2* model, Event event, bool core16);

  BOOL ReloadFromModel() override;
  BOOL OnApply() override;
  EventAction m_action;
  DWORD m_dwLine = 0;

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  void OnActionChanged();
  DECLARE_MESSAGE_MAP()

  DWORD& ReservedFlag();
  CPravEx2* m_pModel;
  Event m_event;
  bool m_b16;
};

class CCREvtDlg2 : public CEvtDlg2 {
 public:
  CCREvtDlg2(CPravEx2* model, bool core16 = false) : CEvtDlg2(108, kPravHelpCrEvt, model, kCrEvt, core16) {}
};
class CSWEvtDlg2 : public CEvtDlg2 {
 public:
  CSWEvtDlg2(CPravEx2* model, bool core16 = false) : CEvtDlg2(109, kPravHelpSwEvt, model, kSwEvt, core16) {}
};
class CExEvtDlg2 : public CEvtDlg2 {
 public:
  CExEvtDlg2(CPravEx2* model, bool core16 = false) : CEvtDlg2(110, kPravHelpExEvt, model, kExEvt, core16) {}
};

// Trigger units n and n + 1 (n = 0, 2, 4, 6).
class CZr2TrEvtDlg : public CPravPage {
 public:
  CZr2TrEvtDlg(int unit, CPravEx2* model, bool core16 = false);

  // Set before the sheet runs: the sheet (address evaluation), the configuration object's
  // profile (the history lists) and the symbol boxes' debug server site.
  CPravSheet* m_pSheet = nullptr;
  Profile::CStgProfile* m_pProfile = nullptr;
  IUnknown* m_pSite = nullptr;

  BOOL ReloadFromModel() override;
  BOOL OnApply() override;

  int m_nUnit;
  EventAction m_action[2];
  TriggerAddress m_address[2];
  CSymHistoryWnd m_addr0{"Addr0"};
  CSymHistoryWnd m_addr1{"Addr1"};

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  CSymHistoryWnd* SymBoxOf(HWND hwnd) override;
  void OnRange();
  void OnBrowse0();
  void OnBrowse1();
  DECLARE_MESSAGE_MAP()

 private:
  void ApplyRangeRule();
  // The address of box `box` of unit `i` with the access type; the odd-address check for Code.
  void ReadAddress(CDataExchange* dx, int i, CSymHistoryWnd& box, int boxId, DWORD type);
  CPravEx2* m_pModel;
  bool m_b16;
  int m_idAction0;
  std::string m_strTitle;
};

class CSBSrcDlg2 : public CPravPage {
 public:
  CSBSrcDlg2(CPravEx2* model, bool core16 = false);
  BOOL ReloadFromModel() override;
  BOOL OnApply() override;
  ServiceRequest m_request;

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  CPravEx2* m_pModel;
  bool m_b16;
};

class CReservePage2 : public CPravPage, public IPravProfileLister {
 public:
  CReservePage2(CPravEx2* model, bool core16 = false);
  void OnProfile(const PravReservationProfile& profile) override;
  BOOL ReloadFromModel() override;

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  void OnReset() override;
  void OnProfileChanged();
  DECLARE_MESSAGE_MAP()

 private:
  // The flags of boxes 238, 239, 243..248 (units), 240 SWEVT, 241 EXEVT, 242 CREVT and, for the
  // 1.6 cores, 292 SBSRC0.
  std::vector<std::pair<int, DWORD*>> Flags();
  CPravEx2* m_pModel;
  bool m_b16;
  std::vector<DWORD> m_saved;
  DWORD m_dwSavedSbsrc = 0;
};

class CZr2PRAVDlg : public CPravSheet {
 public:
  // name: the title's prefix (none when empty); core16: the 1.6 cores' sheet.
  CZr2PRAVDlg(CPravEx2* model, const std::string& name, CWnd* parent, bool core16 = false);

  BOOL OnInitDialog() override;

  CReservePage2 m_reservePage;
  std::unique_ptr<CZr2TrEvtDlg> m_triggerPages[4];
  CCREvtDlg2 m_crevtPage;
  CExEvtDlg2 m_exevtPage;
  CSWEvtDlg2 m_swevtPage;
  CSBSrcDlg2 m_sbsrcPage;

 protected:
  void ResetModel() override;
  BOOL LoadModelFile(const char* path) override;
  BOOL SaveModelFile(const char* path) override;

 private:
  CPravEx2* m_pModel;
  std::string m_strName;
};

// What ShowDialog of the configuration objects of the second generation and of core 1.6 does:
// the sheet over the model with the object's name, target, profile and debug server site, run
// modally; TRUE when it was closed with OK.
BOOL RunZr2PravSheet(CPravEx2& model, const std::string& name, IUnknown* target, Profile::CStgProfile* profile,
                     IUnknown* site, HWND parent, bool core16);
