/*
 * Runs the target configuration editor started by RunEditor: a tree mirrors the description
 * objects, and the selected node decides which stacked page is shown. Every tree item carries its
 * object's CInfoObjBase pointer, the key by which pages and commands name a node. Pages send
 * commands to OnCommand, which changes the objects, and the objects' events refill the affected
 * branch. Items, subscriptions and pages hold plain pointers, so they must let go of an object
 * before it is removed. Page switching hangs on the tree's selection change, also when the code
 * itself calls SelectItem.
 */
#include "components/targbase/EditTargDlg.h"

#include "components/targbase/CoreInfo.h"
#include "components/targbase/McuInfo.h"
#include "components/targbase/MemDevInfo.h"
#include "components/targbase/Targbase.h"
#include "components/targbase/TargetSelection.h"
#include "components/targbase/res/resource.h"
#include "framework/base/wrappers/InstallPaths.h"
#include "framework/base/wrappers/ZEBMsgBoxWrapper.h"
#include "platform/com/ErrorInfo.h"

namespace {

// The values index the image list, which OnInitDialog fills in the order of kNodeBitmaps; a new
// kind needs the same place in both.
enum NodeImage { kImageTarget = 0, kImageMcu, kImageMaster, kImageSlave, kImageIntMem, kImageExtMem };

// The node images in image order: target, controller, master core, slave core, on-chip and
// external memory device, and one the tree does not use.
constexpr UINT kNodeBitmaps[] = {IDB_NODE_TARGET, IDB_NODE_MCU,    IDB_NODE_MASTER, IDB_NODE_SLAVE,
                                 IDB_NODE_INTMEM, IDB_NODE_EXTMEM, IDB_NODE_UNUSED};
constexpr COLORREF kTransparentWhite = RGB(255, 255, 255);

}  // namespace

// ---------------------------------------------------------------- name dialog

CNameDlg::CNameDlg(CWnd* parent) : CDialog(IDD_NAME, parent) {}

void CNameDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Text(dx, IDC_NODE_NAME, m_strName);
}

// ---------------------------------------------------------------- editor

BEGIN_MESSAGE_MAP(CEditTargDlg, MfcExt::TStackedDialog)
ON_NOTIFY(TVN_SELCHANGED, IDC_EDIT_TREE, &CEditTargDlg::OnTreeSelChanged)
ON_NOTIFY(NM_CLICK, IDC_EDIT_TREE, &CEditTargDlg::OnTreeClick)
ON_BN_CLICKED(IDC_EDIT_HELP, &CEditTargDlg::OnHelp)
ON_WM_DESTROY()
END_MESSAGE_MAP()

CEditTargDlg::CEditTargDlg(CWnd* parent)
    : TStackedDialog(IDC_EDIT_PLACEHOLDER, IDD_EDIT_TARG, parent),
      m_targPage(this),
      m_mcuPage(this),
      m_masterPage(this),
      m_slavePage(this),
      m_intMemPage(this),
      m_extMemPage(this) {}

CEditTargDlg::~CEditTargDlg() {
  if (m_pSink) m_pSink->Release();
}

void CEditTargDlg::SetErrorInfoSink(IZEBErrorInfoSink* sink) {
  // The new sink is counted before the old one is released, so passing the sink already held
  // cannot drop its last reference in between. Null just gives up the old one.
  if (sink) sink->AddRef();
  if (m_pSink) m_pSink->Release();
  m_pSink = sink;
}

// Hands out the two event interfaces and adds no reference, since AddRef and Release are constant
// here: the dialog lives as long as the variable in RunEditor, whatever its sources count.
HRESULT CEditTargDlg::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (iid == platform::IidOf<_IZEBTargbaseEvents>())
    *object = static_cast<_IZEBTargbaseEvents*>(this);
  else if (iid == platform::IidOf<_IZEBMcuInfoEvents>())
    *object = static_cast<_IZEBMcuInfoEvents*>(this);
  else
    return E_NOINTERFACE;
  return S_OK;
}

BOOL CEditTargDlg::OnInitDialog() {
  TStackedDialog::OnInitDialog();
  // Pages and image lists must be in place before BuildTree, because selecting the root there
  // sends a selection change that shows a page at once.
  for (MfcExt::TStackedPage* page : std::initializer_list<MfcExt::TStackedPage*>{
           &m_targPage, &m_mcuPage, &m_masterPage, &m_slavePage, &m_intMemPage, &m_extMemPage})
    AddPage(page, 0, 0, 0);
  m_tree.SubclassDlgItem(IDC_EDIT_TREE, this);

  m_images.Create(13, 13, ILC_COLOR24 | ILC_MASK, 6, 1);
  for (UINT id : kNodeBitmaps) {
    CBitmap bitmap;
    if (bitmap.LoadBitmap(id)) m_images.Add(&bitmap, kTransparentWhite);
  }
  m_states.Create(IDB_TREE_STATES, 16, 1, kTransparentWhite);
  m_tree.SetImageList(&m_images, TVSIL_NORMAL);
  m_tree.SetImageList(&m_states, TVSIL_STATE);

  BuildTree();
  // State image 0 means no check box. Only the root is expanded at this point, so the walk covers
  // the root and the controllers; cores and memory devices keep their boxes.
  for (HTREEITEM item = m_tree.GetRootItem(); item; item = m_tree.GetNextVisibleItem(item)) ClearStateImage(item);
  ShowPendingErrors();
  return TRUE;
}

// ---- tree ----

CInfoObjBase* CEditTargDlg::KeyOf(LPARAM data) {
  // The type is read from the object itself, so a non-null value must point to a living
  // CInfoObjBase. A type outside the range gives null.
  auto* key = reinterpret_cast<CInfoObjBase*>(data);
  if (!key) return nullptr;
  const int kind = key->GetObjType();
  return kind >= CInfoObjBase::kTargbase && kind <= CInfoObjBase::kMemDev ? key : nullptr;
}

// Returns the stored pointer without looking into the object, so FindNodeBelow compares addresses
// alone.
CInfoObjBase* CEditTargDlg::NodeKey(HTREEITEM item) const {
  return item ? reinterpret_cast<CInfoObjBase*>(m_tree.GetItemData(item)) : nullptr;
}

// Searches an item's children before moving on to its next sibling; below a leaf the item is null,
// which ends the recursion.
HTREEITEM CEditTargDlg::FindNodeBelow(HTREEITEM item, CInfoObjBase* key) const {
  for (; item; item = m_tree.GetNextSiblingItem(item)) {
    if (NodeKey(item) == key) return item;
    if (HTREEITEM found = FindNodeBelow(m_tree.GetChildItem(item), key)) return found;
  }
  return nullptr;
}

// A null key or a tree without a window finds nothing, so callers may pass on KeyOf's result
// unchecked.
HTREEITEM CEditTargDlg::FindNode(CInfoObjBase* key) const {
  return key && m_tree.m_hWnd ? FindNodeBelow(m_tree.GetRootItem(), key) : nullptr;
}

void CEditTargDlg::ClearStateImage(HTREEITEM item) { m_tree.SetItemState(item, 0, TVIS_STATEIMAGEMASK); }

// Ties an event source to a tree item so that DeleteNode can end the subscription by item. The
// list adds no reference to the source, so the node must be deleted while the source lives. If
// Advise fails, nothing is recorded and the node gets no updates.
void CEditTargDlg::Subscribe(IUnknown* source, const IID& iid, CInfoObjBase* key, HTREEITEM item) {
  DWORD cookie = 0;
  // The dialog inherits IUnknown once through each event interface; the inner cast settles which
  // of them the source receives.
  IUnknown* sink = iid == platform::IidOf<_IZEBTargbaseEvents>()
                       ? static_cast<IUnknown*>(static_cast<_IZEBTargbaseEvents*>(this))
                       : static_cast<IUnknown*>(static_cast<_IZEBMcuInfoEvents*>(this));
  if (SUCCEEDED(platform::Advise(source, sink, iid, &cookie)))
    m_subscriptions.push_back({source, &iid, cookie, key, item});
}

void CEditTargDlg::BuildTree() {
  while (HTREEITEM root = m_tree.GetRootItem()) DeleteNode(root);
  if (!m_pTarget) return;
  // Converted to CInfoObjBase* before the cast to LPARAM: KeyOf casts the number straight back to
  // that type, and in an object with several bases the address may differ from that of the whole
  // object.
  CInfoObjBase* key = m_pTarget;
  HTREEITEM root = m_tree.InsertItem(TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM, "", kImageTarget,
                                     kImageTarget, 0, 0, reinterpret_cast<LPARAM>(key), TVI_ROOT, TVI_LAST);
  Subscribe(static_cast<IZEBTargbase*>(m_pTarget), platform::IidOf<_IZEBTargbaseEvents>(), key, root);
  FillRoot(root);
  m_tree.Expand(root, TVE_EXPAND);
  m_tree.SelectItem(root);
}

// Adds to whatever the root holds, so a refill needs DeleteChildren first. GetMcuAt returns null
// past the last controller, which ends the loop.
void CEditTargDlg::FillRoot(HTREEITEM root) {
  m_tree.SetItemText(root, "Target");
  for (size_t i = 0; CoZEBMcuInfo* mcu = m_pTarget->GetMcuAt(i); ++i) {
    CInfoObjBase* key = mcu;
    HTREEITEM node = m_tree.InsertItem(TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM, "", kImageMcu,
                                       kImageMcu, 0, 0, reinterpret_cast<LPARAM>(key), root, TVI_LAST);
    Subscribe(static_cast<IZEBMcuInfo*>(mcu), platform::IidOf<_IZEBMcuInfoEvents>(), key, node);
    FillMcu(node, mcu);
  }
}

// Sets the node's text and adds cores first, then the memory devices that are not hidden. The
// children get no subscription of their own; they are refreshed when the controller's event
// refills the branch.
void CEditTargDlg::FillMcu(HTREEITEM node, CoZEBMcuInfo* mcu) {
  m_tree.SetItemText(node, mcu->Name().c_str());
  ClearStateImage(node);
  auto add = [&](CInfoObjBase* key, const std::string& name, int image, bool enabled) {
    HTREEITEM item = m_tree.InsertItem(TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM, name.c_str(), image,
                                       image, 0, 0, reinterpret_cast<LPARAM>(key), node, TVI_LAST);
    m_tree.SetCheck(item, enabled);
  };
  for (size_t i = 0; CoZEBCoreInfo* core = mcu->GetCore(i); ++i)
    add(core, core->Name(), core->Master() ? kImageMaster : kImageSlave, core->Enabled());
  for (size_t i = 0; CoZEBMemDevInfo* device = mcu->GetMemDev(i); ++i)
    if (!device->Hidden())
      add(device, device->Name(), device->Internal() ? kImageIntMem : kImageExtMem, device->Enabled());
}

void CEditTargDlg::DeleteChildren(HTREEITEM item) {
  while (HTREEITEM child = m_tree.GetChildItem(item)) DeleteNode(child);
}

void CEditTargDlg::DeleteNode(HTREEITEM item) {
  // Children go first, one by one: deleting the item alone would take them out of the control too,
  // but leave their entries in m_subscriptions.
  DeleteChildren(item);
  for (auto it = m_subscriptions.begin(); it != m_subscriptions.end();) {
    if (it->item != item) {
      ++it;
      continue;
    }
    DWORD cookie = it->cookie;
    platform::Unadvise(it->source, *it->iid, &cookie);
    it = m_subscriptions.erase(it);
  }
  m_tree.DeleteItem(item);
}

HRESULT CEditTargDlg::OnMcuListChanged(IZEBTargbase*) {
  if (!m_pTarget || !m_tree.m_hWnd) return S_OK;
  if (HTREEITEM node = FindNode(m_pTarget)) {
    // The root item stays and only its children are replaced, so its handle and its subscription
    // outlast the event.
    DeleteChildren(node);
    FillRoot(node);
  }
  if (HTREEITEM root = m_tree.GetRootItem()) ClearStateImage(root);
  return S_OK;
}

HRESULT CEditTargDlg::OnMcuInfoChanged(IZEBMcuInfo* mcu) {
  if (!mcu || !m_tree.m_hWnd) return S_OK;
  // The downcast holds because FillRoot subscribes to CoZEBMcuInfo objects only.
  auto* object = static_cast<CoZEBMcuInfo*>(mcu);
  if (HTREEITEM node = FindNode(object)) {
    DeleteChildren(node);
    FillMcu(node, object);
  }
  if (HTREEITEM root = m_tree.GetRootItem()) ClearStateImage(root);
  return S_OK;
}

// ---- pages ----

bool CEditTargDlg::ShowNodePage(CInfoObjBase* key) {
  // The page gets its object before it is activated, because the pages load from that object in
  // OnPageActivate.
  if (!key) return false;
  MfcExt::TStackedPage* page = nullptr;
  switch (key->GetObjType()) {
    case CInfoObjBase::kTargbase:
      m_targPage.SetTarget(m_pTarget);
      page = &m_targPage;
      break;
    case CInfoObjBase::kMcu: {
      auto* mcu = static_cast<CoZEBMcuInfo*>(key);
      if (GetActivePage() == &m_mcuPage && m_mcuPage.GetMcu() != mcu) {
        // The values shown belong to the controller shown: they go there, then not again.
        if (!m_mcuPage.UpdateData(TRUE)) return false;
        // The fields still hold the old controller's clocks. Without the lock, a save during
        // activation would store them in the new controller.
        m_mcuPage.EnableWrites(false);
        m_mcuPage.SetMcu(m_pTarget, mcu);
        const bool shown = ActivatePage(&m_mcuPage);
        m_mcuPage.EnableWrites(true);
        return shown;
      }
      m_mcuPage.SetMcu(m_pTarget, mcu);
      page = &m_mcuPage;
      break;
    }
    case CInfoObjBase::kCore: {
      auto* core = static_cast<CoZEBCoreInfo*>(key);
      if (core->Master()) {
        m_masterPage.SetCore(m_pTarget, core);
        page = &m_masterPage;
      } else {
        m_slavePage.SetCore(m_pTarget, core);
        page = &m_slavePage;
      }
      break;
    }
    case CInfoObjBase::kMemDev: {
      auto* device = static_cast<CoZEBMemDevInfo*>(key);
      if (device->Internal()) {
        m_intMemPage.SetDevice(m_pTarget, device);
        page = &m_intMemPage;
        // Leaves the switch, so an on-chip device takes the plain ActivatePage at the end; the
        // write lock below is for external devices.
        break;
      }
      // Only a shown page holds values not yet saved (leaving a page saves it); a hidden one may
      // still name a device that has gone since.
      if (GetActivePage() == &m_extMemPage && !m_extMemPage.UpdateData(TRUE)) return false;
      m_extMemPage.EnableWrites(false);
      m_extMemPage.SetDevice(m_pTarget, device);
      const bool shown = ActivatePage(&m_extMemPage);
      m_extMemPage.EnableWrites(true);
      return shown;
    }
    default:
      return false;
  }
  return ActivatePage(page);
}

void CEditTargDlg::OnTreeSelChanged(NMHDR* header, LRESULT* result) {
  *result = 0;
  // Deleting nodes while the dialog goes down can move the selection to another item; without this
  // test such a move would activate a page.
  if (m_bCancelled || m_bClosing) return;
  ShowNodePage(KeyOf(reinterpret_cast<NMTREEVIEW*>(header)->itemNew.lParam));
}

void CEditTargDlg::OnTreeClick(NMHDR*, LRESULT* result) {
  *result = 0;
  // NM_CLICK brings no position, so the cursor is read in screen coordinates and converted, with
  // an empty rectangle standing for the point.
  POINT cursor{};
  GetCursorPos(&cursor);
  CRect point(cursor.x, cursor.y, cursor.x, cursor.y);
  m_tree.ScreenToClient(&point);
  UINT flags = 0;
  HTREEITEM item = m_tree.HitTest(CPoint(point.left, point.top), &flags);
  if (!item) return;
  // A click on the label selects the item, which shows its page; one on the check box does not.
  if (!(flags & TVHT_ONITEMSTATEICON)) return;
  CInfoObjBase* key = KeyOf(static_cast<LPARAM>(m_tree.GetItemData(item)));
  // The control has not switched the box yet, so the wanted state is the opposite of GetCheck: a
  // checked box asks for false. On success the result stays 0 and the control switches the box
  // itself.
  if (!EnableObject(key, !m_tree.GetCheck(item))) {
    *result = 1;  // the box keeps its state
    ShowCollectedErrors();
  }
  ShowNodePage(key);
}

// ---- enable ----

bool CEditTargDlg::EnableObject(CInfoObjBase* key, bool enable) {
  if (!key) return false;
  switch (key->GetObjType()) {
    case CInfoObjBase::kTargbase:
      return true;
    case CInfoObjBase::kMcu:
      return static_cast<CoZEBMcuInfo*>(key)->SetEnabled(enable);
    case CInfoObjBase::kCore:
      return static_cast<CoZEBCoreInfo*>(key)->SetEnabled(enable);
    case CInfoObjBase::kMemDev:
      return static_cast<CoZEBMemDevInfo*>(key)->SetEnabled(enable);
    default:
      return false;
  }
}

// The key must not be null. A target node gives false; EnableNode turns such nodes away before
// asking.
bool CEditTargDlg::IsObjectEnabled(CInfoObjBase* key) const {
  switch (key->GetObjType()) {
    case CInfoObjBase::kMcu:
      return static_cast<CoZEBMcuInfo*>(key)->Enabled();
    case CInfoObjBase::kCore:
      return static_cast<CoZEBCoreInfo*>(key)->Enabled();
    case CInfoObjBase::kMemDev:
      return static_cast<CoZEBMemDevInfo*>(key)->Enabled();
    default:
      return false;
  }
}

void CEditTargDlg::EnableNode(const EditTargEnableRequest* request) {
  CInfoObjBase* key = request ? KeyOf(reinterpret_cast<LPARAM>(request->key)) : nullptr;
  HTREEITEM node = FindNode(key);
  // A null key has no node, so testing the node first also keeps the type query off a null
  // pointer.
  if (!node || key->GetObjType() == CInfoObjBase::kTargbase) {
    ShowCollectedErrors();
    return;
  }
  const bool done = EnableObject(key, request->state != 0);
  // The box takes the state the object reports, not the one requested: if state 1 is refused and
  // the object stays disabled, the box stays clear.
  m_tree.SetCheck(node, IsObjectEnabled(key));
  if (!done) ShowCollectedErrors();
}

// ---- errors ----

void CEditTargDlg::ShowCollectedErrors() {
  if (!m_pSink) return;
  // An empty sink has nothing to show.
  platform::ComPtr<IErrorInfo> newest;
  if (m_pSink->GetLastErrorInfo(FALSE, &newest) == S_OK && newest) {
    CZEBMsgBoxWrapper box;
    if (box.Create()) {
      box.AttachErrorInfoSink(m_pSink);
      box.Show(m_hWnd, "", nullptr, MB_ICONERROR);
    }
  }
  // Emptied even when no box could be created, so an old error does not turn up again with the
  // next failure.
  m_pSink->Clear();
}

void CEditTargDlg::ShowPendingErrors() {
  if (m_pSink) {
    ShowCollectedErrors();
    return;
  }
  // Without a sink there is no collection to show, so the single error from TakeErrorInfo is used,
  // and only if it has a description.
  const platform::ErrorText error = platform::TakeErrorInfo();
  if (error.present && !error.description.empty()) MfcExt::ShowMessage(this, error.description, MB_OK | MB_ICONWARNING);
}

// ---- commands of the pages ----

BOOL CEditTargDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  // In ordinary control messages lParam is a window handle. KeyOf reads the object behind the
  // pointer, so it must not run before the command is known.
  const UINT command = LOWORD(static_cast<DWORD>(wParam));
  switch (command) {
    case kEditCmdRemoveNode:
      RemoveNode(KeyOf(lParam));
      return TRUE;
    case kEditCmdAddMcu:
      AddNode(KeyOf(lParam), true);
      return TRUE;
    case kEditCmdSelectNode:
      if (HTREEITEM node = FindNode(KeyOf(lParam))) m_tree.SelectItem(node);
      return TRUE;
    case kEditCmdEnableNode:
      EnableNode(reinterpret_cast<const EditTargEnableRequest*>(lParam));
      return TRUE;
    case kEditCmdAddMemDev:
      AddNode(KeyOf(lParam), false);
      return TRUE;
    default:
      return TStackedDialog::OnCommand(wParam, lParam);
  }
}

void CEditTargDlg::RemoveNode(CInfoObjBase* key) {
  if (!key || !m_pTarget) return;
  // The order matters: pages drop their pointers, the node goes together with its subscription,
  // and the object is removed last, since the earlier steps still use it. Keys of cores and of the
  // target change nothing.
  HTREEITEM node = FindNode(key);
  if (key->GetObjType() == CInfoObjBase::kMcu) {
    auto* mcu = static_cast<CoZEBMcuInfo*>(key);
    // The controller takes its memory devices along: no page may keep one.
    for (size_t i = 0; CoZEBMemDevInfo* device = mcu->GetMemDev(i); ++i) m_extMemPage.ForgetDevice(device);
    // With a null controller the page's data exchange returns early, so a later save cannot reach
    // the removed one.
    if (m_mcuPage.GetMcu() == mcu) m_mcuPage.SetMcu(m_pTarget, nullptr);
    if (node) DeleteNode(node);
    m_pTarget->RemoveMcu(mcu);
  } else if (key->GetObjType() == CInfoObjBase::kMemDev) {
    auto* device = static_cast<CoZEBMemDevInfo*>(key);
    m_extMemPage.ForgetDevice(device);
    if (node) DeleteNode(node);
    if (CoZEBMcuInfo* mcu = device->Mcu()) mcu->RemoveMemDev(device);
  }
}

void CEditTargDlg::AddNode(CInfoObjBase* parentKey, bool controller) {
  HTREEITEM parent = FindNode(parentKey);
  if (!parent || !m_pTarget) return;
  if (controller ? parentKey->GetObjType() != CInfoObjBase::kTargbase : parentKey->GetObjType() != CInfoObjBase::kMcu)
    return;
  // Captures parent by reference, so after the second FindNode below it searches the node found
  // then.
  auto childNamed = [&](const std::string& name) -> HTREEITEM {
    for (HTREEITEM child = m_tree.GetChildItem(parent); child; child = m_tree.GetNextSiblingItem(child))
      if (m_tree.GetItemText(child) == name) return child;
    return nullptr;
  };
  const std::string base = controller ? "Controller" : "Memory";
  CNameDlg dialog(this);
  // Offers the first free number, gaps included: with Controller0 and Controller2 in the tree it
  // proposes Controller1.
  for (int n = 0;; ++n) {
    dialog.m_strName = base + std::to_string(n);
    if (!childNamed(dialog.m_strName)) break;
  }
  // Asks again until the name is neither empty nor used by a sibling; under a controller that
  // covers cores as well as memory devices. Cancel leaves with nothing added.
  do {
    if (dialog.DoModal() != IDOK) return;
  } while (dialog.m_strName.empty() || childNamed(dialog.m_strName));
  if (controller)
    m_pTarget->AddMcu(dialog.m_strName, "", "", true);
  else
    static_cast<CoZEBMcuInfo*>(parentKey)->AddMemDev(dialog.m_strName);
  // The change may have set off an event that replaced tree items, so the parent is looked up
  // again. The new child is selected only if a refill has already put it in.
  parent = FindNode(parentKey);
  if (HTREEITEM child = parent ? childNamed(dialog.m_strName) : nullptr) m_tree.SelectItem(child);
}

// ---- buttons and closing ----

void CEditTargDlg::OnHelp() {
  // -1 means that no page has set a help context yet.
  if (m_nHelpContext != -1) OpenTargbaseHelp(static_cast<UINT>(m_nHelpContext), m_hWnd);
}

void CEditTargDlg::OnCancel() {
  // Set before the dialog ends, so that later selection changes no longer activate pages.
  m_bCancelled = 1;
  EndDialog(IDCANCEL);
}

void CEditTargDlg::OnDestroy() {
  // A parent receives WM_DESTROY before its child windows are destroyed, so the tree can still be
  // walked here and each subscription ended with its node.
  m_bClosing = true;
  if (m_tree.m_hWnd)
    while (HTREEITEM root = m_tree.GetRootItem()) DeleteNode(root);
  TStackedDialog::OnDestroy();
}

// ---------------------------------------------------------------- the database's editor run

HRESULT RunEditor(CoZEBTargbase& db, HWND parent) {
  CEditTargDlg dialog(parent ? CWnd::FromHandle(parent) : nullptr);
  dialog.SetTarget(&db);
  dialog.SetErrorInfoSink(db.Diag().GetErrorInfoSink());
  const INT_PTR result = dialog.DoModal();
  // DoModal returns -1 when the dialog could not be created. Cancel comes back as S_FALSE, which
  // SUCCEEDED accepts, so callers must compare with S_OK to tell it from OK.
  if (result == -1) return E_FAIL;
  return result == IDOK ? S_OK : S_FALSE;
}
