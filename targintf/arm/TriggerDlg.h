// The trigger dialog of the Cortex target interface (`CTriggerDlg`, caption 106) over a working
// copy of the trigger setup: for a Cortex-M core the FPB page (220) and the DWT page (221), for a
// Cortex-A/R core one page per two breakpoint register pairs (226) and one per two watchpoint
// register pairs (227). Each page shows the setup's items when it is shown and takes them back
// when it is left or the dialog is closed with OK; a value it refuses shows a message and keeps
// the page, with the focus on the control. "&Load" and "&Save" move the working copy from and to
// trigger files (*.trg, ini files with the items in their section "Main").
//
//   CTriggerDlg dialog(working, setupModel, parent);
//   dialog.SetTitlePrefix("Mcu1.C0");
//   dialog.AddPage(&dialog.FpbPage());          // Cortex-M: FPB, then DWT
//   dialog.FpbPage().SetSymbolHost(host);       // the "..." buttons' symbol browser
//   if (dialog.DoModal() == IDOK) live.CopyFrom(working);
#pragma once

#include <memory>
#include <string>

#include "framework/controls/DlgHelper.h"
#include "platform/com/Com.h"
#include "platform/ui/Afx.h"
#include "targintf/arm/Setup.h"
#include "targintf/arm/TriggerSetup.h"

// Resource numbers of the dialog and its pages.
enum : UINT {
  IDS_TRIGGER_CAPTION = 106,
  IDS_TRIGGER_INVALID_MASK = 110,
  IDS_TRIGGER_EMPTY_SYMBOL = 111,
  IDS_TRIGGER_INVALID_ASID = 117,
  IDS_TRIGGER_INVALID_PROCID = 118,
  IDD_TRIGGER_FPB_PAGE = 220,
  IDD_TRIGGER_DWT_PAGE = 221,
  IDD_TRIGGER_BREAK_PAGE = 226,
  IDD_TRIGGER_WATCH_PAGE = 227,
  IDC_TRIGGER_LOAD = 1000,
  IDC_TRIGGER_SAVE = 1001,
};

// A page of the dialog: the trigger setup being edited, the target interface's setup model, and
// the host whose symbol browser the "..." buttons open (a reference held while the page has it).
class CTriggerPage : public CPropertyPage, public MfcExt::CDlgHelper {
 public:
  CTriggerPage(UINT templateId, CTriggerSetup& setup, CSetup& model, UINT helpContext);
  ~CTriggerPage() override;

  void SetSymbolHost(IUnknown* host) { m_pHost = host; }
  IUnknown* GetSymbolHost() const { return m_pHost.Get(); }
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 protected:
  // The enabling rules of the page's controls.
  virtual void UpdateEnableStates() = 0;
  // Opens the symbol browser in the mode; the chosen label replaces the edit's text.
  void BrowseSymbol(int editId, LONG mode);
  // Shows the message (a string of the module, with the text for its "%s") and fails the
  // exchange with the focus on the control.
  [[noreturn]] void Refuse(CDataExchange* dx, UINT messageId, const std::string& text, int control);
  // A Cortex-M0 or Cortex-M1 core by the setup model's core type text.
  BOOL IsSmallCortexM() const;

  CTriggerSetup& m_setup;
  CSetup& m_model;
  platform::ComPtr<IUnknown> m_pHost;
  UINT m_nHelpContext;
};

class CCortexM3FPBTriggerPage : public CTriggerPage, private CCortexM3FPBReplaceModeLister {
 public:
  CCortexM3FPBTriggerPage(CTriggerSetup& setup, CSetup& model);
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  void UpdateEnableStates() override;
  void OnFPBReplaceMode(LONG value, const char* text) override;
  int m_nFillRow = 0;
};

class CCortexM3DWTTriggerPage : public CTriggerPage, private CCortexM3DWTFunctionLister {
 public:
  CCortexM3DWTTriggerPage(CTriggerSetup& setup, CSetup& model);
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  void UpdateEnableStates() override;
  void OnDWTFunction(LONG value, const char* text) override;
  LONG Function(int comparator);
  int m_nFillComparator = 0;
};

class CCortexA8BreakTriggerPage : public CTriggerPage,
                                  private CCortexA8DomainLister,
                                  private CCortexA8AccessLister,
                                  private CCortexA8MaskLister,
                                  private CCortexA8ByteSelLister,
                                  private CCortexA8LinkToLister {
 public:
  // The page of the pairs 2 * page and 2 * page + 1.
  CCortexA8BreakTriggerPage(CTriggerSetup& setup, CSetup& model, int page);
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  int FirstPair() const { return m_nFirstPair; }

 private:
  void UpdateEnableStates() override;
  void OnDomain(LONG value, const char* text) override;
  void OnAccess(LONG value, const char* text) override;
  void OnMask(LONG value, const char* text) override;
  void OnByteSel(LONG value, const char* text) override;
  void OnLinkTo(LONG value, const char* text) override;
  int m_nFirstPair;
  int m_nFillSide = 0;
  std::string m_strTitle;
};

class CCortexA8WatchTriggerPage : public CTriggerPage,
                                  private CCortexA8DomainLister,
                                  private CCortexA8AccessLister,
                                  private CCortexA8WatchMaskLister,
                                  private CCortexA8AccessModeLister,
                                  private CCortexA8LinkToLister {
 public:
  // The page of the pairs 2 * page and 2 * page + 1.
  CCortexA8WatchTriggerPage(CTriggerSetup& setup, CSetup& model, int page);
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  int FirstPair() const { return m_nFirstPair; }

 private:
  void UpdateEnableStates() override;
  void OnDomain(LONG value, const char* text) override;
  void OnAccess(LONG value, const char* text) override;
  void OnWatchMask(LONG value, const char* text) override;
  void OnAccessMode(LONG value, const char* text) override;
  void OnLinkTo(LONG value, const char* text) override;
  int m_nFirstPair;
  int m_nFillSide = 0;
  std::string m_strTitle;
};

class CTriggerDlg : public CPropertySheet {
 public:
  static constexpr int kPageCount = 8;

  CTriggerDlg(CTriggerSetup& setup, CSetup& model, CWnd* parent, UINT startPage = 0);
  ~CTriggerDlg() override;

  void SetTitlePrefix(const std::string& prefix) { m_strTitlePrefix = prefix; }
  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

  CCortexM3FPBTriggerPage& FpbPage() { return m_fpbPage; }
  CCortexM3DWTTriggerPage& DwtPage() { return m_dwtPage; }
  // The page of the pairs 2k and 2k + 1 (k = 0 to 7).
  CCortexA8BreakTriggerPage* BreakPage(int k) const { return m_pBreakPages[k].get(); }
  CCortexA8WatchTriggerPage* WatchPage(int k) const { return m_pWatchPages[k].get(); }
  const std::string& LastPath() const { return m_strLastPath; }
  const std::string& LastFolder() const { return m_strLastFolder; }

 private:
  void LoadTriggerFile();
  void SaveTriggerFile();
  // The chosen path with "trg" added when it has no extension; the last path and folder set.
  std::string TakeChosenPath(const CFileDialog& dialog);

  CTriggerSetup& m_setup;
  CSetup& m_model;
  CCortexM3FPBTriggerPage m_fpbPage;
  CCortexM3DWTTriggerPage m_dwtPage;
  std::unique_ptr<CCortexA8BreakTriggerPage> m_pBreakPages[kPageCount];
  std::unique_ptr<CCortexA8WatchTriggerPage> m_pWatchPages[kPageCount];
  std::string m_strTitlePrefix;
  std::string m_strLastPath;
  std::string m_strLastFolder;
  CButton m_loadButton;
  CButton m_saveButton;
};
