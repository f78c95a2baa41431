// The new-target wizard: a property sheet in wizard mode whose pages fill the database's new
// configuration through the same operations the editor uses, every answer as soon as its page is
// left. The start page (only with a targets library) offers the library's default configurations
// instead; the target page adds the controller page, which adds one page per core and the finish
// page. Pages added by an answer go again when that answer changes.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "components/targbase/Listers.h"
#include "framework/header/ZEBCfgFileWrappers.h"
#include "platform/ui/Afx.h"

class CoZEBTargbase;
class CoZEBCoreInfo;
class CoZEBMcuInfo;
class CNewTargetDlg;

// What every page of the wizard shares: the sheet, the buttons (posted as PSM_SETWIZBUTTONS) and
// the help command (context 2000 unless the page says otherwise).
class CNewTargetPage : public CPropertyPage {
 public:
  CNewTargetPage(UINT templateId, CNewTargetDlg* sheet);

 protected:
  void SetButtons(DWORD flags);
  CoZEBTargbase* Target() const;
  // The database's collected error (or the thread's error information) as a warning.
  void ShowErrorInfo();
  virtual int HelpContext() const { return 2000; }
  void OnHelp();
  DECLARE_MESSAGE_MAP()

  CNewTargetDlg* m_pWizard;
};

// The choice between building step by step (303) and a default configuration (304) of the
// targets library, shown as a tree of the library's folders and files.
class CNewStartPage : public CNewTargetPage {
 public:
  explicit CNewStartPage(CNewTargetDlg* sheet);
  ~CNewStartPage() override;

  BOOL OnInitDialog() override;
  BOOL OnSetActive() override;
  LRESULT OnWizardNext() override;
  BOOL OnWizardFinish() override;
  BOOL OnQueryCancel() override;
  void DoDataExchange(CDataExchange* dx) override;

  // The radio group's value: 0 step by step, 1 use a default configuration.
  int m_nUseDefault = 0;
  // The default configuration chosen at Finish; empty otherwise.
  std::string m_strChosen;

 protected:
  int HelpContext() const override;
  void OnChoice();
  void OnTreeSelChanged(NMHDR* header, LRESULT* result);
  void OnTreeDblClick(NMHDR* header, LRESULT* result);
  DECLARE_MESSAGE_MAP()

 private:
  struct FileRecord {
    std::string path;
    std::vector<std::string> lines;
  };
  // The library's listing into the tree.
  class CLister : public CZEBCfgFileUtilsWrapper {
   public:
    explicit CLister(CNewStartPage& page) : m_page(page) {}
    void OnOpenFolder(const char* name) override;
    void OnCloseFolder() override;
    void OnAddFile(const char* name, const char* description) override;

   private:
    CNewStartPage& m_page;
  };
  void FreeRecords();
  void UpdateState();
  void FillLines();
  const FileRecord* SelectedFile() const;

  CLister m_lister{*this};
  CTreeCtrl m_tree;
  CListBox m_lines;
  CImageList m_images;
  std::vector<HTREEITEM> m_parents;
  std::vector<std::unique_ptr<FileRecord>> m_records;
};

class CNewController;

// The description and the family of the new target.
class CNewTarget : public CNewTargetPage, public CFamilyLister {
 public:
  explicit CNewTarget(CNewTargetDlg* sheet);

  BOOL OnInitDialog() override;
  BOOL OnSetActive() override;
  LRESULT OnWizardNext() override;
  void DoDataExchange(CDataExchange* dx) override;

 protected:
  void OnFamilyAdded(int index, const std::string& key, const std::string& description) override;
  void OnFamilyChanged();
  DECLARE_MESSAGE_MAP()

 private:
  CComboBox m_family;
  std::string m_strDescription;
};

class CNewMaster;
class CNewSlave;
class CEndPage;

// The finish page: the controller's memory devices that the flash add-in handles, to be prepared
// for programming.
class CEndPage : public CNewTargetPage {
 public:
  explicit CEndPage(CNewTargetDlg* sheet);

  BOOL OnInitDialog() override;
  BOOL OnSetActive() override;
  BOOL OnWizardFinish() override;

 private:
  CCheckListBox m_list;
  CoZEBMcuInfo* m_pMcu = nullptr;
  CoZEBCoreInfo* m_pCore = nullptr;
};

// The controller: its type and step; Next adds it to the target with one page per core.
class CNewController : public CNewTargetPage, public CTypeLister, public CStepLister {
 public:
  explicit CNewController(CNewTargetDlg* sheet);
  ~CNewController() override;

  BOOL OnInitDialog() override;
  BOOL OnSetActive() override;
  LRESULT OnWizardNext() override;
  void DoDataExchange(CDataExchange* dx) override;

  std::string m_strName;
  std::string m_strFamily;

 protected:
  void OnTypeAdded(const std::string& name) override;
  void OnStepAdded(const std::string& step, int other) override;
  void OnTypeChanged();
  DECLARE_MESSAGE_MAP()

 private:
  void DeleteCorePages();

  CComboBox m_type, m_step;
  bool m_bStepsAvailable = false;
  std::vector<std::unique_ptr<CNewMaster>> m_masters;
  std::vector<std::unique_ptr<CNewSlave>> m_slaves;
  CEndPage m_endPage;
};

// A master core: its protocol (with the protocol's setup) and whether it is debugged.
class CNewMaster : public CNewTargetPage, public CProtocolLister {
 public:
  CNewMaster(CNewTargetDlg* sheet, CoZEBCoreInfo* core);

  BOOL OnInitDialog() override;
  BOOL OnSetActive() override;
  LRESULT OnWizardNext() override;
  void DoDataExchange(CDataExchange* dx) override;

 protected:
  void OnProtocolAdded(int index, const CProtocolLister::Entry& entry) override;
  void OnProtocolChanged();
  void OnEnable();
  void OnSetup();
  DECLARE_MESSAGE_MAP()

 private:
  bool MayDebug() const;

  CoZEBCoreInfo* m_pCore;
  CComboBox m_protocol;
  std::string m_strName, m_strType;
  int m_nNeedsSetup = 0;
};

// A slave core: its master and whether it is debugged.
class CNewSlave : public CNewTargetPage {
 public:
  CNewSlave(CNewTargetDlg* sheet, CoZEBCoreInfo* core);

  BOOL OnInitDialog() override;
  BOOL OnSetActive() override;
  LRESULT OnWizardNext() override;
  void DoDataExchange(CDataExchange* dx) override;

 protected:
  void OnMasterChanged();
  void OnEnable();
  DECLARE_MESSAGE_MAP()

 private:
  CoZEBCoreInfo* m_pCore;
  CComboBox m_master;
  std::string m_strName, m_strType;
};

class CNewTargetDlg : public CPropertySheet {
 public:
  // utilities: the targets library's utilities object (null or empty: no start page).
  CNewTargetDlg(UINT captionId, CZEBCfgFileUtilsWrapper* utilities, CWnd* parent = nullptr, UINT selectPage = 0);

  // The start page's initial choice: 0 step by step, 1 a default configuration.
  void SetMode(int mode) { m_startPage.m_nUseDefault = mode ? 1 : 0; }
  // The default configuration chosen at Finish (empty when built step by step).
  const std::string& ChosenDefault() const { return m_startPage.m_strChosen; }
  bool HasStartPage() const { return m_bStartPage; }
  CZEBCfgFileUtilsWrapper* Utilities() const { return m_pUtilities; }

  CoZEBTargbase* m_pTarget = nullptr;
  CNewController& ControllerPage() { return m_controllerPage; }

 private:
  CZEBCfgFileUtilsWrapper* m_pUtilities;
  bool m_bStartPage;
  CNewStartPage m_startPage;
  CNewTarget m_targetPage;
  CNewController m_controllerPage;
};

// The wizard over the database's open configuration (edit mode on): IDOK when finished, with the
// chosen default configuration in defaultConfig when there is one, IDCANCEL otherwise.
int RunNewTargetWizard(CoZEBTargbase& db, CZEBCfgFileUtilsWrapper* utilities, HWND parent, int mode,
                       std::string& defaultConfig);
