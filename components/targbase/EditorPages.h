// The configuration editor's pages for the target, a controller, a master core and a slave core.
// Each shows one description object: it reads the object when it is shown (OnPageActivate) and
// changes it at once through the object's operations. Actions on tree nodes (add, remove,
// select, switch on and off) go to the editor as commands with the node's key (CInfoObjBase*).
#pragma once

#include <string>

#include "components/targbase/InfoObjBase.h"
#include "components/targbase/Listers.h"
#include "components/targbase/StackedDialog.h"
#include "framework/controls/NumericEdit.h"
#include "platform/ui/Afx.h"

class CoZEBTargbase;
class CoZEBMcuInfo;
class CoZEBCoreInfo;
class CoZEBMemDevInfo;

// The commands a page sends its editor (WM_COMMAND, command in the low word of wParam, the
// parameter in lParam).
enum EditTargCommand : UINT {
  kEditCmdRemoveNode = 110,  // lParam: node key
  kEditCmdAddMcu = 111,      // lParam: the target's key
  kEditCmdSelectNode = 112,  // lParam: node key
  kEditCmdEnableNode = 113,  // lParam: EditTargEnableRequest*
  kEditCmdAddMemDev = 114,   // lParam: a controller's key
};

struct EditTargEnableRequest {
  CInfoObjBase* key;
  int state;
};

// What a page asks of the dialog that shows it.
class IEditTargHost {
 public:
  virtual ~IEditTargHost() = default;
  virtual void SetHelpContext(int context) = 0;
};

// The helpers every editor page shares.
class CEditorPage : public MfcExt::TStackedPage {
 public:
  using TStackedPage::TStackedPage;

 protected:
  // Sends an editor command to the parent window.
  void SendEditorCommand(UINT command, const void* parameter);
  void SetEditorHelpContext(int context);
  // The item data of every selected row of a list view, in list order.
  template <class T>
  static std::vector<T*> SelectedRows(CListCtrl& list) {
    std::vector<T*> rows;
    for (int i = list.GetNextItem(-1, LVNI_SELECTED); i >= 0; i = list.GetNextItem(i, LVNI_SELECTED))
      rows.push_back(reinterpret_cast<T*>(list.GetItemData(i)));
    return rows;
  }
};

// The target: configuration file, description and the list of controllers.
class CTargPage : public CEditorPage {
 public:
  explicit CTargPage(CWnd* parent = nullptr);
  void SetTarget(CoZEBTargbase* target) { m_pTarget = target; }

  BOOL OnInitDialog() override;
  void OnPageActivate() override;
  void DoDataExchange(CDataExchange* dx) override;

 protected:
  void OnDescriptionChange();
  void OnDescriptionKillFocus();
  void OnListClick(NMHDR* header, LRESULT* result);
  void OnListDblClick(NMHDR* header, LRESULT* result);
  void OnAdd();
  void OnModify();
  void OnRemove();
  DECLARE_MESSAGE_MAP()

 private:
  void FillList();
  void UpdateButtons();

  std::string m_strDescription;
  std::string m_strPath;
  CListCtrl m_list;
  CoZEBTargbase* m_pTarget = nullptr;
  bool m_bDescriptionChanged = false;
};

// A controller: family, type and step, clocks, and its memory devices.
class CMcuPage : public CEditorPage, public CFamilyLister, public CTypeLister, public CStepLister {
 public:
  explicit CMcuPage(CWnd* parent = nullptr);
  void SetMcu(CoZEBTargbase* target, CoZEBMcuInfo* mcu) {
    m_pTarget = target;
    m_pMcu = mcu;
  }
  CoZEBMcuInfo* GetMcu() const { return m_pMcu; }
  // Off while the editor gives the page another controller: the values shown belong to the one
  // before, which has been saved already.
  void EnableWrites(bool enable) { m_bWritesEnabled = enable; }

  BOOL OnInitDialog() override;
  void OnPageActivate() override;
  void DoDataExchange(CDataExchange* dx) override;

 protected:
  void OnFamilyAdded(int index, const std::string& key, const std::string& description) override;
  void OnTypeAdded(const std::string& name) override;
  void OnStepAdded(const std::string& step, int other) override;
  void OnFamilyChanged();
  void OnTypeChanged();
  void OnStepChanged();
  void OnListClick(NMHDR* header, LRESULT* result);
  void OnListDblClick(NMHDR* header, LRESULT* result);
  void OnModify();
  void OnRemove();
  DECLARE_MESSAGE_MAP()

 private:
  // The steps of a family and type (empty: none), or of the family and type the combos select.
  void ListSteps(const std::string& family, const std::string& type);
  void ListSelectedSteps();
  // Selects the controller's type and, when there are steps, its step ("(other)" otherwise);
  // the steps listed are the controller's own, or those of the selection.
  void SelectTypeAndStep(bool ownSteps);
  void SelectStep();
  void ApplySelection();
  void FillMemList();
  void UpdateButtons();

  CComboBox m_family, m_type, m_step;
  CListCtrl m_memList;
  MfcExt::CNumericEdit m_intClock, m_extClock;
  CoZEBTargbase* m_pTarget = nullptr;
  CoZEBMcuInfo* m_pMcu = nullptr;
  bool m_bStepsAvailable = false;
  bool m_bWritesEnabled = true;
};

// A master core: protocol and its setup, debugging on or off, the slaves attached to it.
class CMasterPage : public CEditorPage, public CProtocolLister {
 public:
  explicit CMasterPage(CWnd* parent = nullptr);
  void SetCore(CoZEBTargbase* target, CoZEBCoreInfo* core) {
    m_pTarget = target;
    m_pCore = core;
  }

  BOOL OnInitDialog() override;
  void OnPageActivate() override;
  void DoDataExchange(CDataExchange* dx) override;

 protected:
  void OnProtocolAdded(int index, const CProtocolLister::Entry& entry) override;
  void OnProtocolChanged();
  void OnEnable();
  void OnSetup();
  DECLARE_MESSAGE_MAP()

 private:
  void UpdateSetup();
  bool IsBravel() const;

  CComboBox m_protocol;
  CListCtrl m_slaves;
  CoZEBTargbase* m_pTarget = nullptr;
  CoZEBCoreInfo* m_pCore = nullptr;
  std::string m_strName, m_strType;
  int m_nEnabled = 0;
  bool m_bNoSetup = false;
};

// A slave core: its master and debugging on or off.
class CSlavePage : public CEditorPage {
 public:
  explicit CSlavePage(CWnd* parent = nullptr);
  void SetCore(CoZEBTargbase* target, CoZEBCoreInfo* core) {
    m_pTarget = target;
    m_pCore = core;
  }

  void OnPageActivate() override;
  void DoDataExchange(CDataExchange* dx) override;

 protected:
  void OnMasterChanged();
  void OnEnable();
  DECLARE_MESSAGE_MAP()

 private:
  CComboBox m_master;
  CoZEBTargbase* m_pTarget = nullptr;
  CoZEBCoreInfo* m_pCore = nullptr;
  std::string m_strName, m_strType;
  int m_nEnabled = 0;
};
