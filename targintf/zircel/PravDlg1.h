// The trigger setup sheet of the older first-generation cores (CZrPRAVDlg) over their model
// (CPravEx, PravModel1.h): the reservation page, the protection register set usage page (only
// with an available event mask), the two trigger event pages with their code and data
// comparators, the three event pages and the break service request, with the sheet base of
// targintf/zircel2/PravDlg2.h (Load, Save and Clear, help, "Setup Interrupt"). Templates 223,
// 225, 107, 108..111, the bitmaps 132..135 and the strings 103 and 33829 come from the module that
// links this code (res/PravDlg1.rc); the 1.6 cores' sheet is zircel2's made with `core16`, over
// the templates 222 and 224 of the same script.
//
// User-interface thread only.
#pragma once

#include <memory>
#include <string>

#include "targintf/common/SysColStatic.h"
#include "targintf/zircel/PravModel1.h"
#include "targintf/zircel2/PravDlg2.h"

class CEvtDlg : public CPravPage {
 public:
  enum Event { kCrEvt, kSwEvt, kExEvt };
  CEvtDlg(UINT templateId, UINT helpContext, CPravEx* model, Event event);

  BOOL ReloadFromModel() override;
  BOOL OnApply() override;
  CZrPRAV::EventAction m_action;

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  // The event part of the page (also of the trigger event pages): 304, 240, 243, 223, 216.
  void ExchangeEvent(CDataExchange* dx);
  void OnActionChanged();
  DECLARE_MESSAGE_MAP()

  // The event's Reserved flag as the model has it now.
  DWORD ModelReserved();
  CPravEx* m_pModel;
  Event m_event;
};

class CCREvtDlg : public CEvtDlg {
 public:
  explicit CCREvtDlg(CPravEx* model) : CEvtDlg(108, kPravHelpCrEvt, model, kCrEvt) {}
};
class CExEvtDlg : public CEvtDlg {
 public:
  explicit CExEvtDlg(CPravEx* model) : CEvtDlg(110, kPravHelpExEvt, model, kExEvt) {}
};
class CSWEvtDlg : public CEvtDlg {
 public:
  explicit CSWEvtDlg(CPravEx* model) : CEvtDlg(109, kPravHelpSwEvt, model, kSwEvt) {}
};

// Trigger event n (0 or 1).
class CZrTrEvtDlg : public CEvtDlg {
 public:
  CZrTrEvtDlg(int event, CPravEx* model);

  // Set before the sheet runs: the configuration object's profile (the history lists) and the
  // symbol boxes' debug server site.
  Profile::CStgProfile* m_pProfile = nullptr;
  IUnknown* m_pSite = nullptr;

  BOOL ReloadFromModel() override;
  BOOL OnApply() override;

  int m_nEvent;
  CZrPRAV::TriggerSetup m_setup;
  CSymHistoryWnd m_data1{"Data1Adr"};
  CSymHistoryWnd m_data2{"Data2Adr"};
  CSymHistoryWnd m_code1{"Code1Adr"};
  CSymHistoryWnd m_code2{"Code2Adr"};
  MfcExt::CSysColStatic m_bitmaps[4];  // 270, 269, 271, 268

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  CSymHistoryWnd* SymBoxOf(HWND hwnd) override;
  void OnCodeLock();
  void OnDataLock();
  void OnBrowseCode1();
  void OnBrowseCode2();
  void OnBrowseData1();
  void OnBrowseData2();
  DECLARE_MESSAGE_MAP()

 private:
  void ApplyLockRule();
  std::string m_strTitle;
};

class CSBSrcDlg : public CPravPage {
 public:
  explicit CSBSrcDlg(CPravEx* model);
  BOOL ReloadFromModel() override;
  BOOL OnApply() override;
  CZrPRAV::ServiceRequest m_request;

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  CPravEx* m_pModel;
  int m_nIndex = 0;
};

class CReservePage : public CPravPage, public IPravProfileLister {
 public:
  explicit CReservePage(CPravEx* model);
  void OnProfile(const PravReservationProfile& profile) override;
  BOOL ReloadFromModel() override;

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  void OnReset() override;
  void OnProfileChanged();
  DECLARE_MESSAGE_MAP()

 private:
  CPravEx* m_pModel;
  DWORD m_dwSaved = 0;
};

class CPrsUsagePage : public CPravPage {
 public:
  explicit CPrsUsagePage(CPravEx* model);

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;

 private:
  CPravEx* m_pModel;
};

class CZrPRAVDlg : public CPravSheet {
 public:
  CZrPRAVDlg(CPravEx* model, CWnd* parent);

  CReservePage m_reservePage;
  CPrsUsagePage m_prsUsagePage;
  CZrTrEvtDlg m_trigger0;
  CZrTrEvtDlg m_trigger1;
  CCREvtDlg m_crevtPage;
  CExEvtDlg m_exevtPage;
  CSWEvtDlg m_swevtPage;
  CSBSrcDlg m_sbsrcPage;

 protected:
  void ResetModel() override;
  BOOL LoadModelFile(const char* path) override;
  BOOL SaveModelFile(const char* path) override;

 private:
  CPravEx* m_pModel;
};

// What ShowDialog of the older cores' configuration object does: the sheet over the model with
// the object's target, profile and debug server site, run modally; TRUE when closed with OK.
BOOL RunZrPravSheet(CPravEx& model, IUnknown* target, Profile::CStgProfile* profile, IUnknown* site, HWND parent);
