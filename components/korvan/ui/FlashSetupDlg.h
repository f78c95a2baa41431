// The setup sheet of one flash module: the mapping, driver (when asked), program, verify and
// protection pages over a copy of the module's settings. The pages write into the copy only
// when the sheet closes with OK; the module then takes the copy back.
#pragma once

#include <memory>
#include <string>

#include "components/korvan/ui/DriverPage.h"
#include "components/korvan/ui/ProtPage.h"
#include "framework/controls/NumericEdit.h"
#include "platform/ui/PropertySheet.h"

class CFlashMod;
class CFlashModSettings;
class CStdFlashMod;

// A page of the sheet: the settings copy and the page's help topic (ID_HELP).
class CFlashSetupPage : public CPropertyPage {
 public:
  CFlashSetupPage(UINT templateId, DWORD helpTopic);
  CFlashModSettings* m_pSettings = nullptr;

 protected:
  void OnHelp();
  void Enable(int id, BOOL enable);
  BOOL Checked(int id) const { return IsDlgButtonChecked(id) == BST_CHECKED ? TRUE : FALSE; }
  void Check(int id, int flag) { CheckDlgButton(id, flag ? BST_CHECKED : BST_UNCHECKED); }
  DECLARE_MESSAGE_MAP()

 private:
  DWORD m_helpTopic;
};

class CMappingPage : public CFlashSetupPage {
 public:
  enum { IDD = 102 };
  CMappingPage();
  BOOL m_bOnChip = FALSE;
  BOOL m_bUserRemapAllowed = FALSE;

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  void OnClickRemap();
  void OnDetails();
  DECLARE_MESSAGE_MAP()

 private:
  void UpdateEnabling();
  MfcExt::CNumericEdit m_startEdit;
};

class CProgramPage : public CFlashSetupPage {
 public:
  enum { IDD = 221 };
  CProgramPage();
  BOOL m_bSafeHeadersAvailable = FALSE;
  BOOL m_bAbmMode = FALSE;
  BOOL m_bDefaultHeader = FALSE;
  // Whether a boot header file passes the module's header file test; null: every named file fails.
  CFlashMod* m_pModule = nullptr;

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  void OnClickFlag();
  void OnClickProtection();
  void OnClickSafeHeaders();
  void OnBrowse1();
  void OnBrowse2();
  void OnDefault1();
  void OnDefault2();
  DECLARE_MESSAGE_MAP()

 private:
  void UpdateEnabling();
  void Browse(int edit);
  void ShowHeader(int edit, const std::string& file);
  // The file an edit names: "(default)" is none.
  std::string HeaderOf(int edit) const;
  BOOL HeaderFilePasses(const std::string& file) const;
};

class CVerifyPage : public CFlashSetupPage {
 public:
  enum { IDD = 106 };
  CVerifyPage();
  BOOL m_bMarginControl = FALSE;

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
};

class CFlashSetupDlg : public CPropertySheet {
 public:
  // The pages in order: mapping, driver (driverPage), program, verify, protection (the SarnA
  // series' page when sarnA); startPage is the index of the page shown first.
  CFlashSetupDlg(CWnd* parent, BOOL driverPage, CFlashModSettings& settings, UINT startPage, CFlashMod* module,
                 BOOL sarnA = FALSE);
  ~CFlashSetupDlg() override;

  CMappingPage m_mappingPage;
  CDriverPage m_driverPage;
  CProgramPage m_programPage;
  CVerifyPage m_verifyPage;
  CProtPage& ProtPage() { return *m_pProtPage; }

 private:
  std::unique_ptr<CProtPage> m_pProtPage;
};

// The standard module's setup sheet over its settings copy (SetStdFlashModSetupHook): whether OK
// closed it.
BOOL ShowStdFlashModSetup(CStdFlashMod& module, HWND parent, BOOL start, CFlashModSettings& settings);
