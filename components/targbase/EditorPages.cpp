/*
 * Implements the editor pages for the target, its controllers and its cores. The editor gives a
 * page its object and activates it; OnPageActivate then loads lists and fields from that object.
 * Handlers write most changes back when a control changes or loses focus, while a controller's
 * clocks wait for the saving pass of DoDataExchange. Work that touches the tree goes to the parent
 * dialog as a command, and the page reads the outcome from the object afterwards. List rows keep
 * plain object pointers, so the lists are refilled after commands that remove or replace objects.
 */
#include "components/targbase/EditorPages.h"

#include <strings.h>

#include "components/targbase/CoreInfo.h"
#include "components/targbase/McuInfo.h"
#include "components/targbase/MemDevInfo.h"
#include "components/targbase/Targbase.h"
#include "components/targbase/TargbaseMessages.h"
#include "components/targbase/res/resource.h"
#include "framework/base/comext/ZEBException.h"
#include "framework/base/system/StrSep.h"
#include "framework/base/wrappers/ZEBComponentWrapper.h"
#include "framework/controls/DlgHelper.h"
#include "framework/header/ComponentResources.h"
#include "interfaces/ZEBTargIntf.h"

namespace {

// Each page passes its number to the editor when it is activated, so the Help button opens the
// topic of the page activated last.
constexpr int kTargPageHelp = 8000;
constexpr int kMcuPageHelp = 8100;
constexpr int kMasterPageHelp = 8200;
constexpr int kSlavePageHelp = 8300;

// The family of master cores that need no debug protocol.
constexpr const char* kProtocolFreeFamily = "Bravel";
// The core type whose target interface has no setup.
constexpr const char* kNoSetupCoreType = "ZrPVX2";

std::string PageColumnTitle(UINT id) {
  std::string text;
  ZEBHeader::LoadComponentString(id, text);
  return text;
}

// Converts to CInfoObjBase* before the pointer travels as const void*. The editor casts it back to
// exactly that type, so a derived pointer sent directly could arrive with the wrong address.
CInfoObjBase* NodeKey(CInfoObjBase* object) { return object; }

// The target interface of a core's "Setup", made for its setup dialog only.
class CPageTargIntfWrapper : public CZEBComponentWrapper<CPageTargIntfWrapper, IZEBTargIntf> {
 public:
  IZEBTargIntf* Get() const { return Component(); }
};

}  // namespace

// ---------------------------------------------------------------- common

void CEditorPage::SendEditorCommand(UINT command, const void* parameter) {
  // SendMessage returns only after the editor has handled the command. A parameter on the caller's
  // stack is therefore valid throughout, and the object's new state can be read right after the
  // call.
  if (CWnd* parent = GetParent())
    parent->SendMessage(WM_COMMAND, MAKEWPARAM(command, 0), reinterpret_cast<LPARAM>(parameter));
}

void CEditorPage::SetEditorHelpContext(int context) {
  // An owner that is no IEditTargHost, or no owner at all, leaves the help context as it was.
  if (auto* host = dynamic_cast<IEditTargHost*>(Owner())) host->SetHelpContext(context);
}

// ---------------------------------------------------------------- target page

BEGIN_MESSAGE_MAP(CTargPage, CEditorPage)
ON_EN_CHANGE(IDC_TE_DESCRIPTION, &CTargPage::OnDescriptionChange)
ON_EN_KILLFOCUS(IDC_TE_DESCRIPTION, &CTargPage::OnDescriptionKillFocus)
ON_NOTIFY(NM_CLICK, IDC_TARG_MCULIST, &CTargPage::OnListClick)
ON_NOTIFY(NM_DBLCLK, IDC_TARG_MCULIST, &CTargPage::OnListDblClick)
ON_BN_CLICKED(IDC_PAGE_ADD, &CTargPage::OnAdd)
ON_BN_CLICKED(IDC_PAGE_MODIFY, &CTargPage::OnModify)
ON_BN_CLICKED(IDC_PAGE_REMOVE, &CTargPage::OnRemove)
END_MESSAGE_MAP()

CTargPage::CTargPage(CWnd* parent) : CEditorPage(IDD_TARG_PAGE, parent) {}

BOOL CTargPage::OnInitDialog() {
  CEditorPage::OnInitDialog();
  m_list.SubclassDlgItem(IDC_TARG_MCULIST, this);
  // The column order is a contract with FillList, which writes the family to subitem 1 and the
  // type to subitem 2.
  int column = 0;
  for (UINT id : {IDS_COLUMN_NAME, IDS_COLUMN_FAMILY, IDS_COLUMN_TYPE})
    m_list.InsertColumn(column++, PageColumnTitle(id).c_str(), LVCFMT_LEFT, 80);
  UpdateButtons();
  return TRUE;
}

void CTargPage::DoDataExchange(CDataExchange* dx) {
  CEditorPage::DoDataExchange(dx);
  DDX_Text(dx, IDC_TE_PATH, m_strPath);
  DDX_Text(dx, IDC_TE_DESCRIPTION, m_strDescription);
}

void CTargPage::OnPageActivate() {
  // Flag and member are set before UpdateData fills the edit. The change notice this causes
  // compares the edit with m_strDescription, finds them equal and leaves the flag down.
  m_bDescriptionChanged = false;
  m_strDescription.clear();
  m_strPath.clear();
  if (m_pTarget) {
    m_pTarget->ReadDescription(true, m_strDescription);
    m_strPath = m_pTarget->GetConfigPath();
  }
  FillList();
  UpdateData(FALSE);
  UpdateButtons();
  SetEditorHelpContext(kTargPageHelp);
}

void CTargPage::FillList() {
  m_list.DeleteAllItems();
  if (!m_pTarget) return;
  // Each row carries its controller's pointer for SelectedRows, without a reference, so the list
  // has to be refilled once a controller is removed.
  for (size_t i = 0; CoZEBMcuInfo* mcu = m_pTarget->GetMcuAt(i); ++i) {
    const int row = m_list.InsertItem(static_cast<int>(i), mcu->Name().c_str());
    m_list.SetItemText(row, 1, mcu->Family().c_str());
    m_list.SetItemText(row, 2, mcu->Type().c_str());
    m_list.SetItemData(row, reinterpret_cast<DWORD_PTR>(mcu));
  }
}

void CTargPage::UpdateButtons() {
  // Before the list is attached this counts as no selection, and both buttons are disabled.
  const BOOL selected = m_list.m_hWnd && m_list.GetSelectedCount() > 0;
  MfcExt::CDlgHelper::EnableDlgItem(this, IDC_PAGE_MODIFY, selected);
  MfcExt::CDlgHelper::EnableDlgItem(this, IDC_PAGE_REMOVE, selected);
}

void CTargPage::OnDescriptionChange() {
  // Loading the edit changes it too; only a text that differs from the target's counts.
  std::string text;
  GetDlgItemText(IDC_TE_DESCRIPTION, text);
  if (text != m_strDescription) m_bDescriptionChanged = true;
}

void CTargPage::OnDescriptionKillFocus() {
  // The member takes the edit's text and becomes the new basis for OnDescriptionChange. The target
  // is written only if the flag is up, so leaving the field a second time without typing stores
  // nothing.
  GetDlgItemText(IDC_TE_DESCRIPTION, m_strDescription);
  if (!m_bDescriptionChanged || !m_pTarget) return;
  m_pTarget->WriteDescription(m_strDescription);
  m_bDescriptionChanged = false;
}

void CTargPage::OnListClick(NMHDR*, LRESULT* result) {
  UpdateButtons();
  *result = 0;
}

void CTargPage::OnListDblClick(NMHDR*, LRESULT* result) {
  OnModify();
  *result = 0;
}

void CTargPage::OnAdd() {
  // The target is the parent key: the editor asks for a name, adds the controller and selects its
  // node, which brings up the controller's page.
  if (m_pTarget) SendEditorCommand(kEditCmdAddMcu, NodeKey(m_pTarget));
}

void CTargPage::OnModify() {
  // With several rows selected, the first is opened. Selecting its tree node is what changes the
  // page.
  const auto rows = SelectedRows<CoZEBMcuInfo>(m_list);
  if (!rows.empty()) SendEditorCommand(kEditCmdSelectNode, NodeKey(rows.front()));
}

void CTargPage::OnRemove() {
  // The selection is gathered once, before the first removal. Until FillList runs, rows still
  // carry the pointers of removed controllers, so nothing may read them in between.
  for (CoZEBMcuInfo* mcu : SelectedRows<CoZEBMcuInfo>(m_list)) SendEditorCommand(kEditCmdRemoveNode, NodeKey(mcu));
  FillList();
  UpdateButtons();
}

// ---------------------------------------------------------------- controller page

BEGIN_MESSAGE_MAP(CMcuPage, CEditorPage)
ON_CBN_SELCHANGE(IDC_MCU_FAMILY, &CMcuPage::OnFamilyChanged)
ON_CBN_SELCHANGE(IDC_MCU_TYPE, &CMcuPage::OnTypeChanged)
ON_CBN_SELCHANGE(IDC_MCU_STEP, &CMcuPage::OnStepChanged)
ON_NOTIFY(NM_CLICK, IDC_MCU_MEMLIST, &CMcuPage::OnListClick)
ON_NOTIFY(NM_DBLCLK, IDC_MCU_MEMLIST, &CMcuPage::OnListDblClick)
ON_BN_CLICKED(IDC_PAGE_MODIFY, &CMcuPage::OnModify)
ON_BN_CLICKED(IDC_PAGE_REMOVE, &CMcuPage::OnRemove)
END_MESSAGE_MAP()

CMcuPage::CMcuPage(CWnd* parent) : CEditorPage(IDD_MCU_PAGE, parent) {}

BOOL CMcuPage::OnInitDialog() {
  // The clock fields are set up before the base call, because MFC's OnInitDialog runs a first data
  // exchange, and DoDataExchange puts values into them if a controller is set.
  m_intClock.SetAllowEmpty(TRUE);
  m_extClock.SetAllowEmpty(TRUE);
  m_intClock.SubclassDlgItem(IDC_MCU_INTCLOCK, this);
  m_extClock.SubclassDlgItem(IDC_MCU_EXTCLOCK, this);
  CEditorPage::OnInitDialog();
  m_family.SubclassDlgItem(IDC_MCU_FAMILY, this);
  m_type.SubclassDlgItem(IDC_MCU_TYPE, this);
  m_step.SubclassDlgItem(IDC_MCU_STEP, this);
  m_memList.SubclassDlgItem(IDC_MCU_MEMLIST, this);
  m_memList.InsertColumn(0, PageColumnTitle(IDS_COLUMN_NAME).c_str(), LVCFMT_LEFT, 100);
  for (UINT id : {IDC_PAGE_ADD, IDC_PAGE_MODIFY, IDC_PAGE_REMOVE}) MfcExt::CDlgHelper::DisableDlgItem(this, id);
  UpdateButtons();
  return TRUE;
}

void CMcuPage::OnFamilyAdded(int index, const std::string&, const std::string& description) {
  // The box shows the description, while the item data keeps the lister's index, from which
  // GetFamilyName gets the name. The position in the box need not equal that index.
  const int item = m_family.AddString(description.c_str());
  if (item >= 0) m_family.SetItemData(item, static_cast<DWORD_PTR>(index));
}

void CMcuPage::OnTypeAdded(const std::string& name) { m_type.AddString(name.c_str()); }

void CMcuPage::OnStepAdded(const std::string& step, int) { m_step.AddString(step.c_str()); }

void CMcuPage::ListSteps(const std::string& family, const std::string& type) {
  // OnStepAdded fills the box while the target lists the steps. Without a family or type, or when
  // the listing fails, the box ends up empty and disabled, and m_bStepsAvailable tells SelectStep
  // and ApplySelection to leave it alone.
  m_step.ResetContent();
  m_bStepsAvailable = false;
  if (m_pTarget && !family.empty() && !type.empty())
    m_bStepsAvailable = m_pTarget->ListSteps(family.c_str(), type.c_str(), static_cast<CStepLister&>(*this));
  if (!m_bStepsAvailable) m_step.ResetContent();
  m_step.SetCurSel(-1);
  m_step.EnableWindow(m_bStepsAvailable);
}

void CMcuPage::ListSelectedSteps() {
  // Takes family and type from the boxes, not from the controller. A missing choice stays empty,
  // which makes ListSteps disable the step box.
  std::string family, type;
  const int familyItem = m_family.GetCurSel();
  if (const char* key = familyItem >= 0 ? GetFamilyName(static_cast<int>(m_family.GetItemData(familyItem))) : nullptr)
    family = key;
  if (m_type.GetCurSel() >= 0) m_type.GetLBText(m_type.GetCurSel(), type);
  ListSteps(family, type);
}

void CMcuPage::SelectStep() {
  if (!m_bStepsAvailable || !m_pMcu) return;
  // A controller that has no step, or one the list does not offer, is shown with the entry for
  // other steps.
  if (m_pMcu->Step().empty() || m_step.SelectString(-1, m_pMcu->Step().c_str()) < 0) {
    std::string other;
    ZEBHeader::LoadComponentString(IDS_TARGBASE_OTHER_STEP, other);
    m_step.SelectString(-1, other.c_str());
  }
}

void CMcuPage::SelectTypeAndStep(bool ownSteps) {
  if (!m_pMcu) return;
  // The toolkit's box selects its first entry as it comes; a type that is not listed selects none.
  m_type.SetCurSel(-1);
  if (!m_pMcu->Type().empty()) m_type.SelectString(-1, m_pMcu->Type().c_str());
  // Shown, the page lists the controller's own steps (even when its family is not offered);
  // after a new family the steps follow the selection.
  if (ownSteps)
    ListSteps(m_pMcu->Family(), m_pMcu->Type());
  else
    ListSelectedSteps();
  SelectStep();
}

void CMcuPage::OnPageActivate() {
  m_family.ResetContent();
  if (m_pTarget) m_pTarget->ListFamilies(static_cast<CFamilyLister&>(*this));
  m_type.ResetContent();
  if (m_pTarget && m_pMcu && !m_pMcu->Family().empty())
    m_pTarget->ListTypes(m_pMcu->Family().c_str(), m_pMcu->Type().c_str(), static_cast<CTypeLister&>(*this));
  if (m_pMcu) {
    // FindFamily gives the lister's index, so the loop seeks the item whose data matches: index 2
    // may well sit at position 0. A family that is not offered leaves the box unselected, and a
    // save then stops with the invalid family message.
    const int index = FindFamily(m_pMcu->Family());
    m_family.SetCurSel(-1);
    for (int i = 0; index >= 0 && i < m_family.GetCount(); ++i)
      if (static_cast<int>(m_family.GetItemData(i)) == index) m_family.SetCurSel(i);
  }
  SelectTypeAndStep(true);
  FillMemList();
  UpdateData(FALSE);
  SetEditorHelpContext(kMcuPageHelp);
}

void CMcuPage::DoDataExchange(CDataExchange* dx) {
  CEditorPage::DoDataExchange(dx);
  if (!m_pMcu) return;
  // Loading copies the clocks alone; OnPageActivate and the change handlers set the boxes.
  if (!dx->m_bSaveAndValidate) {
    m_intClock.SetValue(m_pMcu->IntClock());
    m_extClock.SetValue(m_pMcu->ExtClock());
    return;
  }
  // Off while the editor moves the page to another controller: the fields then hold the clocks of
  // the previous one.
  if (!m_bWritesEnabled) return;
  // Fail throws, so the first bad value ends the pass and nothing after it is checked or stored.
  // PrepareCtrl comes before it to name the control that gets the focus.
  auto fail = [&](UINT message, int control) {
    MfcExt::ShowResourceMessage(this, message, MB_OK | MB_ICONERROR);
    dx->PrepareCtrl(control);
    dx->Fail();
  };
  const int familyItem = m_family.GetCurSel();
  if (familyItem < 0 || !GetFamilyName(static_cast<int>(m_family.GetItemData(familyItem))))
    fail(IDS_INVALID_FAMILY, IDC_MCU_FAMILY);
  // Asks the controller and not the box, because ApplySelection has already stored any complete
  // choice there.
  if (m_pMcu->Type().empty()) fail(IDS_INVALID_TYPE, IDC_MCU_TYPE);
  DWORD clock = 0;
  std::string text;
  GetDlgItemText(IDC_MCU_INTCLOCK, text);
  // The tests run left to right: empty text is refused although the field itself allows it,
  // CheckValue puts the number into clock, and only then does the setter store it. The internal
  // clock is thus already stored when the external one is checked.
  if (text.empty() || !m_intClock.CheckValue(&clock) || !m_pMcu->SetIntClockValue(clock))
    fail(IDS_INVALID_INTCLOCK, IDC_MCU_INTCLOCK);
  GetDlgItemText(IDC_MCU_EXTCLOCK, text);
  if (text.empty() || !m_extClock.CheckValue(&clock) || !m_pMcu->SetExtClockValue(clock))
    fail(IDS_INVALID_EXTCLOCK, IDC_MCU_EXTCLOCK);
}

void CMcuPage::OnFamilyChanged() {
  const int item = m_family.GetCurSel();
  if (item < 0 || !GetFamilyName(static_cast<int>(m_family.GetItemData(item))) || !m_pTarget || !m_pMcu) return;
  // The controller's type stays selected if the new family lists it too. Otherwise no type is
  // selected, and ApplySelection leaves the controller unchanged until the user picks one.
  m_type.ResetContent();
  m_pTarget->ListTypes(GetFamilyName(static_cast<int>(m_family.GetItemData(item))), m_pMcu->Type().c_str(),
                       static_cast<CTypeLister&>(*this));
  SelectTypeAndStep(false);
  ApplySelection();
}

void CMcuPage::OnTypeChanged() {
  if (!m_pMcu) return;
  // The steps depend on the type, so they are listed anew and one is selected before
  // ApplySelection reads the box.
  ListSelectedSteps();
  SelectStep();
  ApplySelection();
}

void CMcuPage::OnStepChanged() { ApplySelection(); }

void CMcuPage::ApplySelection() {
  if (!m_pMcu) return;
  const int familyItem = m_family.GetCurSel();
  const char* family = familyItem >= 0 ? GetFamilyName(static_cast<int>(m_family.GetItemData(familyItem))) : nullptr;
  std::string type, step;
  if (m_type.GetCurSel() >= 0) m_type.GetLBText(m_type.GetCurSel(), type);
  // When no steps are listed or none is selected, the step is passed on empty.
  if (m_bStepsAvailable && m_step.GetCurSel() >= 0) m_step.GetLBText(m_step.GetCurSel(), step);
  // Family and type are both needed; an incomplete choice changes nothing in the controller.
  if (family && !type.empty()) {
    m_pMcu->SetType(family, type, step, false);
    // Reloads the clocks from the controller, since its values may differ after the new type.
    UpdateData(FALSE);
  }
  // The setter makes the controller's memory devices anew: the rows must not keep the old ones.
  FillMemList();
}

void CMcuPage::FillMemList() {
  m_memList.DeleteAllItems();
  if (m_pMcu) {
    // Hidden devices get a row here as well, although the tree leaves them out.
    for (size_t i = 0; CoZEBMemDevInfo* device = m_pMcu->GetMemDev(i); ++i) {
      const int row = m_memList.InsertItem(static_cast<int>(i), device->Name().c_str());
      m_memList.SetItemData(row, reinterpret_cast<DWORD_PTR>(device));
    }
  }
  UpdateButtons();
}

void CMcuPage::UpdateButtons() {
  if (!m_memList.m_hWnd) return;
  const auto rows = SelectedRows<CoZEBMemDevInfo>(m_memList);
  // One on-chip device in the selection is enough to bar removal: an internal and an external row
  // selected together allow Modify but not Remove.
  bool onChip = false;
  for (CoZEBMemDevInfo* device : rows) onChip = onChip || device->Internal();
  MfcExt::CDlgHelper::EnableDlgItem(this, IDC_PAGE_MODIFY, !rows.empty());
  MfcExt::CDlgHelper::EnableDlgItem(this, IDC_PAGE_REMOVE, !rows.empty() && !onChip);
}

void CMcuPage::OnListClick(NMHDR*, LRESULT* result) {
  UpdateButtons();
  *result = 0;
}

void CMcuPage::OnListDblClick(NMHDR*, LRESULT* result) {
  OnModify();
  *result = 0;
}

void CMcuPage::OnModify() {
  const auto rows = SelectedRows<CoZEBMemDevInfo>(m_memList);
  if (!rows.empty()) SendEditorCommand(kEditCmdSelectNode, NodeKey(rows.front()));
}

void CMcuPage::OnRemove() {
  const auto rows = SelectedRows<CoZEBMemDevInfo>(m_memList);
  // The whole selection is checked before the first removal, so a mixed one is left untouched, not
  // half removed.
  for (CoZEBMemDevInfo* device : rows)
    if (device->Internal()) return;
  for (CoZEBMemDevInfo* device : rows) SendEditorCommand(kEditCmdRemoveNode, NodeKey(device));
  FillMemList();
}

// ---------------------------------------------------------------- master core page

BEGIN_MESSAGE_MAP(CMasterPage, CEditorPage)
ON_CBN_SELCHANGE(IDC_CORE_PROTOCOL, &CMasterPage::OnProtocolChanged)
ON_BN_CLICKED(IDC_ENABLE, &CMasterPage::OnEnable)
ON_BN_CLICKED(IDC_CORE_SETUP, &CMasterPage::OnSetup)
END_MESSAGE_MAP()

CMasterPage::CMasterPage(CWnd* parent) : CEditorPage(IDD_MASTER_PAGE, parent) {}

BOOL CMasterPage::OnInitDialog() {
  CEditorPage::OnInitDialog();
  m_protocol.SubclassDlgItem(IDC_CORE_PROTOCOL, this);
  m_slaves.SubclassDlgItem(IDC_CORE_SLAVES, this);
  m_slaves.InsertColumn(0, PageColumnTitle(IDS_COLUMN_NAME).c_str(), LVCFMT_LEFT, 100);
  return TRUE;
}

void CMasterPage::OnProtocolAdded(int index, const CProtocolLister::Entry& entry) {
  // As with the families, the item data holds the lister's index, not the position in the box.
  const int item = m_protocol.AddString(entry.description.c_str());
  if (item >= 0) m_protocol.SetItemData(item, static_cast<DWORD_PTR>(index));
}

// Cores of this family may be enabled with no protocol listed. Without a core the answer is false.
bool CMasterPage::IsBravel() const { return m_pCore && m_pCore->Family() == kProtocolFreeFamily; }

void CMasterPage::OnPageActivate() {
  m_protocol.ResetContent();
  // The lister is emptied together with the box, so the indexes in the item data refer to this
  // core's protocols and not to those of the core shown before.
  CProtocolLister::Clear();
  m_slaves.DeleteAllItems();
  if (!m_pCore) return;
  m_pCore->ListProtocols(*this);
  m_protocol.EnableWindow(GetProtocolCount() > 0);
  m_protocol.SetCurSel(-1);
  if (!m_pCore->Protocol().empty()) {
    // A protocol that is not offered leaves the box unselected, and UpdateSetup then disables the
    // Setup button.
    const int index = FindProtocol(m_pCore->Protocol());
    for (int i = 0; index >= 0 && i < m_protocol.GetCount(); ++i)
      if (static_cast<int>(m_protocol.GetItemData(i)) == index) m_protocol.SetCurSel(i);
  }
  m_strName = m_pCore->Name();
  m_strType = m_pCore->Type();
  m_bNoSetup = strcasecmp(m_strType.c_str(), kNoSetupCoreType) == 0;
  m_nEnabled = m_pCore->Enabled() ? BST_CHECKED : BST_UNCHECKED;
  // With no protocol to offer, a core outside the exempt family is switched off as soon as its
  // page is shown. The request goes through the editor so that the tree's check box follows.
  if (GetProtocolCount() == 0 && !IsBravel()) {
    m_nEnabled = BST_UNCHECKED;
    CheckDlgButton(IDC_ENABLE, BST_UNCHECKED);
    const EditTargEnableRequest off{NodeKey(m_pCore), 0};
    SendEditorCommand(kEditCmdEnableNode, &off);
  }
  int row = 0;
  for (CoZEBCoreInfo* slave : m_pCore->Slaves()) {
    const int item = m_slaves.InsertItem(row++, slave->Name().c_str());
    m_slaves.SetItemData(item, reinterpret_cast<DWORD_PTR>(slave));
  }
  UpdateData(FALSE);
  // Depends on the controller, not on this core: a master without slaves still shows an empty list
  // if its controller has slave cores.
  const int show = m_pCore->Mcu() && m_pCore->Mcu()->GetSlaveCoreCount() > 0 ? SW_SHOW : SW_HIDE;
  for (UINT id : {IDC_CORE_SLAVES_LABEL, IDC_CORE_SLAVES})
    if (CWnd* item = GetDlgItem(static_cast<int>(id))) item->ShowWindow(show);
  UpdateSetup();
  SetEditorHelpContext(kMasterPageHelp);
}

void CMasterPage::DoDataExchange(CDataExchange* dx) {
  // Moves values between controls and members only; the core itself is changed by
  // OnProtocolChanged and OnEnable.
  CEditorPage::DoDataExchange(dx);
  DDX_Text(dx, IDC_NODE_NAME, m_strName);
  DDX_Text(dx, IDC_CORE_TYPE, m_strType);
  DDX_Check(dx, IDC_ENABLE, m_nEnabled);
}

void CMasterPage::UpdateSetup() {
  MfcExt::CDlgHelper::EnableDlgItem(this, IDC_CORE_SETUP, m_protocol.GetCurSel() >= 0 && !m_bNoSetup);
}

void CMasterPage::OnProtocolChanged() {
  const int item = m_protocol.GetCurSel();
  // The box displays descriptions, so the stored index is turned back into the name that
  // SetProtocol takes.
  const char* name = item >= 0 ? GetProtocolName(static_cast<int>(m_protocol.GetItemData(item))) : nullptr;
  if (name && m_pCore) m_pCore->SetProtocol(name);
  UpdateSetup();
}

void CMasterPage::OnEnable() {
  if (!m_pCore) return;
  const bool checked = IsDlgButtonChecked(IDC_ENABLE) == BST_CHECKED;
  // An unchecked box means that the core is to be switched on, which is refused when it has no
  // protocol and its family needs one. Switching off is not held back.
  if (!checked && GetProtocolCount() == 0 && !IsBravel()) {
    MfcExt::ShowResourceMessage(this, IDS_NO_TARGINTF, MB_OK | MB_ICONERROR);
    CheckDlgButton(IDC_ENABLE, BST_UNCHECKED);
    return;
  }
  // The box is taken to show the state before the click, so the request carries the opposite:
  // unchecked sends 1, checked sends 0.
  const EditTargEnableRequest request{NodeKey(m_pCore), checked ? 0 : 1};
  SendEditorCommand(kEditCmdEnableNode, &request);
  // The command is finished by now, so the box is set from the core itself; after a refused change
  // it shows the old state again.
  m_nEnabled = m_pCore->Enabled() ? BST_CHECKED : BST_UNCHECKED;
  CheckDlgButton(IDC_ENABLE, static_cast<UINT>(m_nEnabled));
  // Enabling a core also enables its controller if that was off. Disabling a core skips this step.
  if (m_pCore->Enabled() && m_pCore->Mcu() && !m_pCore->Mcu()->Enabled()) m_pCore->Mcu()->SetEnabled(true);
}

void CMasterPage::OnSetup() {
  if (!m_pCore) return;
  CPageTargIntfWrapper targIntf;
  try {
    GUID clsid{};
    // Check turns a failed result into a CZEBException, so nothing is created without a valid
    // class id and the user sees the message box below.
    ZEBWrapper::Check(m_pCore->GetTargIntfGuid(&clsid));
    targIntf.Create(clsid, FALSE);
    targIntf.Init(nullptr, nullptr, static_cast<IZEBCoreInfo*>(m_pCore), nullptr, nullptr);
    platform::ComPtr<IZEBTargIntfSetupDlg> setup;
    // The component's own setup interface is preferred; without it the wrapper's general setup is
    // shown.
    if (SUCCEEDED(targIntf.Get()->QueryInterface(IID_PPV_ARGS(&setup))) && setup) {
      LONG changed = 0;
      setup->ShowSetupDlg(m_hWnd, 1, 1, &changed);
    } else {
      targIntf.ShowSetup(m_hWnd);
    }
    targIntf.Cleanup();
  } catch (const CZEBException& e) {
    ZEBMessageBox(e, nullptr);
  }
  // Reached after a caught error too. The setup pointer has been released at the end of the try
  // block, before the component is destroyed.
  targIntf.Destroy();
}

// ---------------------------------------------------------------- slave core page

BEGIN_MESSAGE_MAP(CSlavePage, CEditorPage)
ON_CBN_SELCHANGE(IDC_CORE_MASTER, &CSlavePage::OnMasterChanged)
ON_BN_CLICKED(IDC_ENABLE, &CSlavePage::OnEnable)
END_MESSAGE_MAP()

CSlavePage::CSlavePage(CWnd* parent) : CEditorPage(IDD_SLAVE_PAGE, parent) {}

void CSlavePage::OnPageActivate() {
  // Activation happens many times, but the box may be attached only once, hence the window test.
  if (!m_master.m_hWnd) m_master.SubclassDlgItem(IDC_CORE_MASTER, this);
  m_master.ResetContent();
  if (!m_pCore) return;
  std::string list;
  m_pCore->GetMasterList(list);
  CStrSep separator(list.c_str(), ",");
  char token[33];
  while (separator.GetNext(token, 32, false)) {
    // Blanks are trimmed at both ends: from "M0, M1" the second token " M1" becomes "M1". A token
    // of blanks alone turns empty, where npos + 1 wraps to 0, and is dropped.
    std::string name = token;
    name.erase(0, name.find_first_not_of(' '));
    name.erase(name.find_last_not_of(' ') + 1);
    if (!name.empty()) m_master.AddString(name.c_str());
  }
  // Cleared first, so a slave without a master shows no choice.
  m_master.SetCurSel(-1);
  platform::ComPtr<IZEBCoreInfo> master;
  if (m_pCore->GetMasterInfo(&master) == S_OK && master) {
    platform::Bstr name;
    master->GetName(&name);
    m_master.SelectString(-1, name.Utf8().c_str());
  }
  m_strName = m_pCore->Name();
  m_strType = m_pCore->Type();
  m_nEnabled = m_pCore->Enabled() ? BST_CHECKED : BST_UNCHECKED;
  UpdateData(FALSE);
  SetEditorHelpContext(kSlavePageHelp);
}

void CSlavePage::DoDataExchange(CDataExchange* dx) {
  CEditorPage::DoDataExchange(dx);
  DDX_Text(dx, IDC_NODE_NAME, m_strName);
  DDX_Text(dx, IDC_CORE_TYPE, m_strType);
  DDX_Check(dx, IDC_ENABLE, m_nEnabled);
}

void CSlavePage::OnMasterChanged() {
  std::string name;
  // With nothing selected the name stays empty and is passed on like that.
  if (m_master.GetCurSel() >= 0) m_master.GetLBText(m_master.GetCurSel(), name);
  if (m_pCore) m_pCore->SetMaster(name);
}

void CSlavePage::OnEnable() {
  if (!m_pCore) return;
  // As on the master page, the request carries the opposite of what the box shows. This handler
  // checks no protocol and does not enable the controller along with the core.
  const EditTargEnableRequest request{NodeKey(m_pCore), IsDlgButtonChecked(IDC_ENABLE) == BST_CHECKED ? 0 : 1};
  SendEditorCommand(kEditCmdEnableNode, &request);
  m_nEnabled = m_pCore->Enabled() ? BST_CHECKED : BST_UNCHECKED;
  CheckDlgButton(IDC_ENABLE, static_cast<UINT>(m_nEnabled));
}
