// The target configuration editor (CEditTargDlg): a tree of the target, its controllers and,
// under each, its cores and memory devices, with the page of the selected node beside it. Every
// change goes at once to the description objects, which write it into the configuration file;
// OK only validates the visible page and Cancel undoes nothing. The tree follows the objects'
// change events (one subscription per watched node, released with the node).
#pragma once

#include <list>
#include <string>

#include "components/targbase/EditorPages.h"
#include "components/targbase/InfoObjBase.h"
#include "components/targbase/MemDevPages.h"
#include "components/targbase/StackedDialog.h"
#include "interfaces/ZEBErrorInfoSink.h"
#include "interfaces/ZEBTargbase.h"
#include "platform/ui/Afx.h"

class CoZEBTargbase;
class CoZEBMcuInfo;

// "Add Device": a unique name for a new controller or memory device.
class CNameDlg : public CDialog {
 public:
  explicit CNameDlg(CWnd* parent);
  void DoDataExchange(CDataExchange* dx) override;
  std::string m_strName;
};

class CEditTargDlg : public MfcExt::TStackedDialog,
                     public _IZEBTargbaseEvents,
                     public _IZEBMcuInfoEvents,
                     public IEditTargHost {
 public:
  // One watched node's event subscription.
  struct tagINFO {
    IUnknown* source;
    const IID* iid;
    DWORD cookie;
    CInfoObjBase* key;
    HTREEITEM item;
  };

  explicit CEditTargDlg(CWnd* parent);
  ~CEditTargDlg() override;

  void SetTarget(CoZEBTargbase* target) { m_pTarget = target; }
  void SetErrorInfoSink(IZEBErrorInfoSink* sink);

  // ---- the event sinks (not counted) ----
  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT OnMcuListChanged(IZEBTargbase* targbase) override;
  HRESULT OnMcuInfoChanged(IZEBMcuInfo* mcu) override;

  void SetHelpContext(int context) override { m_nHelpContext = context; }
  int GetHelpContext() const { return m_nHelpContext; }

  BOOL OnInitDialog() override;
  void OnCancel() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

  // The tree's node of a key (depth-first, first match); null when none.
  HTREEITEM FindNode(CInfoObjBase* key) const;
  CTreeCtrl& Tree() { return m_tree; }

 protected:
  void OnTreeSelChanged(NMHDR* header, LRESULT* result);
  void OnTreeClick(NMHDR* header, LRESULT* result);
  void OnHelp();
  void OnDestroy();
  DECLARE_MESSAGE_MAP()

 private:
  static CInfoObjBase* KeyOf(LPARAM data);
  CInfoObjBase* NodeKey(HTREEITEM item) const;
  HTREEITEM FindNodeBelow(HTREEITEM item, CInfoObjBase* key) const;

  void BuildTree();
  void FillRoot(HTREEITEM root);
  void FillMcu(HTREEITEM node, CoZEBMcuInfo* mcu);
  void Subscribe(IUnknown* source, const IID& iid, CInfoObjBase* key, HTREEITEM item);
  void DeleteChildren(HTREEITEM item);
  void DeleteNode(HTREEITEM item);
  void ClearStateImage(HTREEITEM item);

  // Shows the page of a node; false when the page shown before kept the screen.
  bool ShowNodePage(CInfoObjBase* key);
  // The object's enable operation (a target node counts as switched); false on failure.
  bool EnableObject(CInfoObjBase* key, bool enable);
  bool IsObjectEnabled(CInfoObjBase* key) const;
  void ShowCollectedErrors();
  void ShowPendingErrors();

  void RemoveNode(CInfoObjBase* key);
  void AddNode(CInfoObjBase* parentKey, bool controller);
  void EnableNode(const EditTargEnableRequest* request);

  CTreeCtrl m_tree;
  CTargPage m_targPage;
  CMcuPage m_mcuPage;
  CMasterPage m_masterPage;
  CSlavePage m_slavePage;
  CIntMemPage m_intMemPage;
  CExtMemPage m_extMemPage;
  CImageList m_images;
  CImageList m_states;
  std::list<tagINFO> m_subscriptions;
  CoZEBTargbase* m_pTarget = nullptr;
  IZEBErrorInfoSink* m_pSink = nullptr;  // one reference
  int m_nHelpContext = -1;
  int m_bCancelled = 0;
  bool m_bClosing = false;
};
