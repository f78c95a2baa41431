#include "components/targbase/NewTargetDlg.h"

#include <strings.h>

#include "components/targbase/CoreInfo.h"
#include "components/targbase/McuInfo.h"
#include "components/targbase/MemDevInfo.h"
#include "components/targbase/StackedDialog.h"
#include "components/targbase/Targbase.h"
#include "components/targbase/res/resource.h"
#include "framework/base/comext/ZEBException.h"
#include "framework/base/system/StrSep.h"
#include "framework/base/wrappers/InstallPaths.h"
#include "framework/base/wrappers/ZEBComponentWrapper.h"
#include "framework/controls/DlgHelper.h"
#include "framework/header/ComponentResources.h"
#include "interfaces/ZEBErrorInfoSink.h"
#include "interfaces/ZEBTargIntf.h"
#include "platform/com/ErrorInfo.h"

namespace {

// Button sets the pages post (PSWIZB_* combinations).
constexpr DWORD kWizNext = PSWIZB_NEXT;                                  // 2
constexpr DWORD kWizBackNext = PSWIZB_BACK | PSWIZB_NEXT;                // 3
constexpr DWORD kWizBackFinish = PSWIZB_BACK | PSWIZB_FINISH;            // 5
constexpr DWORD kWizNextFinish = PSWIZB_NEXT | PSWIZB_FINISH;            // 6
constexpr DWORD kWizNextNoFinish = PSWIZB_NEXT | PSWIZB_DISABLEDFINISH;  // 10

constexpr int kWizardHelp = 2000;
constexpr int kWizardDefaultHelp = 3000;
// The family of master cores that need no debug protocol.
constexpr const char* kWizardProtocolFreeFamily = "Bravel";
constexpr const char* kWizardFlashHandler = "Korvan";
constexpr size_t kDescriptionLines = 10;
constexpr size_t kDescriptionLineLength = 255;

std::string WizardString(UINT id) {
  std::string text;
  ZEBHeader::LoadComponentString(id, text);
  return text;
}

// The target interface a master core's "Setup" runs, made for its setup dialog only.
class CWizardTargIntfWrapper : public CZEBComponentWrapper<CWizardTargIntfWrapper, IZEBTargIntf> {
 public:
  IZEBTargIntf* Get() const { return Component(); }
};

}  // namespace

// ---------------------------------------------------------------- common

BEGIN_MESSAGE_MAP(CNewTargetPage, CPropertyPage)
ON_COMMAND(ID_HELP, &CNewTargetPage::OnHelp)
END_MESSAGE_MAP()

CNewTargetPage::CNewTargetPage(UINT templateId, CNewTargetDlg* sheet) : CPropertyPage(templateId), m_pWizard(sheet) {
  m_psp.dwFlags |= PSP_HASHELP;
}

void CNewTargetPage::SetButtons(DWORD flags) {
  if (m_pWizard && m_pWizard->m_hWnd)
    ::PostMessage(m_pWizard->m_hWnd, PSM_SETWIZBUTTONS, 0, static_cast<LPARAM>(flags));
}

CoZEBTargbase* CNewTargetPage::Target() const { return m_pWizard ? m_pWizard->m_pTarget : nullptr; }

void CNewTargetPage::ShowErrorInfo() {
  std::string text;
  IZEBErrorInfoSink* sink = Target() ? Target()->Diag().GetErrorInfoSink() : nullptr;
  if (sink) {
    platform::ComPtr<IErrorInfo> newest;
    if (sink->GetLastErrorInfo(FALSE, &newest) == S_OK && newest) {
      platform::Bstr description;
      newest->GetDescription(&description);
      text = description.Utf8();
    }
    sink->Clear();
  } else {
    const platform::ErrorText error = platform::TakeErrorInfo();
    if (error.present) text = error.description;
  }
  if (!text.empty()) MfcExt::ShowMessage(this, text, MB_OK | MB_ICONWARNING);
}

void CNewTargetPage::OnHelp() { OpenTargbaseHelp(static_cast<UINT>(HelpContext()), m_hWnd); }

// ---------------------------------------------------------------- start page

BEGIN_MESSAGE_MAP(CNewStartPage, CNewTargetPage)
ON_BN_CLICKED(IDC_NEW_STEP_BY_STEP, &CNewStartPage::OnChoice)
ON_BN_CLICKED(IDC_NEW_USE_DEFAULT, &CNewStartPage::OnChoice)
ON_NOTIFY(TVN_SELCHANGED, IDC_NEW_TREE, &CNewStartPage::OnTreeSelChanged)
ON_NOTIFY(NM_DBLCLK, IDC_NEW_TREE, &CNewStartPage::OnTreeDblClick)
END_MESSAGE_MAP()

CNewStartPage::CNewStartPage(CNewTargetDlg* sheet) : CNewTargetPage(IDD_NEW_START, sheet) {}

CNewStartPage::~CNewStartPage() {
  m_lister.Detach();
  m_records.clear();
}

void CNewStartPage::CLister::OnOpenFolder(const char* name) {
  const HTREEITEM item = m_page.m_tree.InsertItem(name ? name : "", 0, 0, m_page.m_parents.back());
  m_page.m_parents.push_back(item);
}

void CNewStartPage::CLister::OnCloseFolder() {
  if (m_page.m_parents.size() > 1) m_page.m_parents.pop_back();
}

void CNewStartPage::CLister::OnAddFile(const char* name, const char* description) {
  auto record = std::make_unique<FileRecord>();
  record->path = name ? name : "";
  // The description's lines are separated by '#'.
  const std::string text = description ? description : "";
  size_t at = 0;
  while (record->lines.size() < kDescriptionLines) {
    const size_t hash = text.find('#', at);
    record->lines.push_back(
        text.substr(at, std::min(hash == std::string::npos ? std::string::npos : hash - at, kDescriptionLineLength)));
    if (hash == std::string::npos) break;
    at = hash + 1;
  }
  const HTREEITEM item = m_page.m_tree.InsertItem(record->lines.front().c_str(), 2, 2, m_page.m_parents.back());
  m_page.m_tree.SetItemData(item, reinterpret_cast<DWORD_PTR>(record.get()));
  m_page.m_records.push_back(std::move(record));
}

BOOL CNewStartPage::OnInitDialog() {
  CNewTargetPage::OnInitDialog();
  m_strChosen.clear();
  m_tree.SubclassDlgItem(IDC_NEW_TREE, this);
  m_lines.SubclassDlgItem(IDC_NEW_LINES, this);
  m_images.Create(13, 13, ILC_COLOR24 | ILC_MASK, 3, 4);
  for (UINT id : {IDB_NEW_FOLDER, IDB_NEW_UNUSED, IDB_NEW_FILE}) {
    CBitmap bitmap;
    if (bitmap.LoadBitmap(id)) m_images.Add(&bitmap, RGB(255, 255, 255));
  }
  m_tree.SetImageList(&m_images, TVSIL_NORMAL);
  UpdateState();
  return TRUE;
}

void CNewStartPage::DoDataExchange(CDataExchange* dx) {
  CNewTargetPage::DoDataExchange(dx);
  DDX_Radio(dx, IDC_NEW_STEP_BY_STEP, m_nUseDefault);
}

void CNewStartPage::FreeRecords() {
  if (m_tree.m_hWnd) m_tree.DeleteAllItems();
  m_records.clear();
}

BOOL CNewStartPage::OnSetActive() {
  if (!CNewTargetPage::OnSetActive()) return FALSE;
  FreeRecords();
  m_lister.Detach();
  if (CZEBCfgFileUtilsWrapper* utilities = m_pWizard->Utilities(); utilities && utilities->IsValid()) {
    static_cast<CZEBCfgFileUtilsWrapper&>(m_lister) = *utilities;
    m_parents.assign(1, TVI_ROOT);
    try {
      m_lister.ListLibCfgFiles(static_cast<const char*>(nullptr));
    } catch (const CZEBException&) {
    }
  }
  UpdateState();
  return TRUE;
}

const CNewStartPage::FileRecord* CNewStartPage::SelectedFile() const {
  if (!m_tree.m_hWnd) return nullptr;
  const HTREEITEM item = m_tree.GetSelectedItem();
  const auto* record = item ? reinterpret_cast<const FileRecord*>(m_tree.GetItemData(item)) : nullptr;
  return record && !record->path.empty() ? record : nullptr;
}

void CNewStartPage::UpdateState() {
  const bool useDefault = IsDlgButtonChecked(IDC_NEW_USE_DEFAULT) == BST_CHECKED;
  m_tree.EnableWindow(useDefault);
  m_lines.EnableWindow(useDefault);
  SetButtons(!useDefault ? kWizNext : SelectedFile() ? kWizNextFinish : kWizNextNoFinish);
  FillLines();
}

void CNewStartPage::FillLines() {
  m_lines.ResetContent();
  const HTREEITEM item = m_tree.GetSelectedItem();
  const auto* record = item ? reinterpret_cast<const FileRecord*>(m_tree.GetItemData(item)) : nullptr;
  if (!record) return;
  for (const std::string& line : record->lines) {
    if (line.empty()) break;
    m_lines.AddString(line.c_str());
  }
}

int CNewStartPage::HelpContext() const {
  return IsDlgButtonChecked(IDC_NEW_STEP_BY_STEP) == BST_CHECKED ? kWizardHelp : kWizardDefaultHelp;
}

void CNewStartPage::OnChoice() { UpdateState(); }

void CNewStartPage::OnTreeSelChanged(NMHDR*, LRESULT* result) {
  UpdateState();
  *result = 0;
}

void CNewStartPage::OnTreeDblClick(NMHDR*, LRESULT* result) {
  *result = 0;
  if (!SelectedFile()) return;
  UpdateState();
  m_pWizard->PressButton(PSBTN_FINISH);
}

BOOL CNewStartPage::OnWizardFinish() {
  if (const FileRecord* record = SelectedFile()) m_strChosen = record->path;
  FreeRecords();
  m_lister.Detach();
  return !m_strChosen.empty();
}

LRESULT CNewStartPage::OnWizardNext() {
  FreeRecords();
  m_lister.Detach();
  return CNewTargetPage::OnWizardNext();
}

BOOL CNewStartPage::OnQueryCancel() {
  FreeRecords();
  m_lister.Detach();
  return CNewTargetPage::OnQueryCancel();
}

// ---------------------------------------------------------------- target page

BEGIN_MESSAGE_MAP(CNewTarget, CNewTargetPage)
ON_CBN_SELCHANGE(IDC_MCU_FAMILY, &CNewTarget::OnFamilyChanged)
END_MESSAGE_MAP()

CNewTarget::CNewTarget(CNewTargetDlg* sheet) : CNewTargetPage(IDD_NEW_TARGET, sheet) {}

BOOL CNewTarget::OnInitDialog() {
  CNewTargetPage::OnInitDialog();
  m_family.SubclassDlgItem(IDC_MCU_FAMILY, this);
  m_family.ResetContent();
  CFamilyLister::Clear();
  const int first = m_family.AddString(WizardString(IDS_PLEASE_SELECT).c_str());
  m_family.SetItemData(first, static_cast<DWORD_PTR>(-1));
  if (Target()) Target()->ListFamilies(static_cast<CFamilyLister&>(*this));
  m_family.SetCurSel(0);
  return TRUE;
}

void CNewTarget::OnFamilyAdded(int index, const std::string&, const std::string& description) {
  const int item = m_family.AddString(description.c_str());
  if (item >= 0) m_family.SetItemData(item, static_cast<DWORD_PTR>(index));
}

BOOL CNewTarget::OnSetActive() {
  if (!CNewTargetPage::OnSetActive()) return FALSE;
  SetButtons(m_pWizard->HasStartPage() ? kWizBackNext : kWizNext);
  return TRUE;
}

void CNewTarget::DoDataExchange(CDataExchange* dx) {
  CNewTargetPage::DoDataExchange(dx);
  DDX_Text(dx, IDC_TE_DESCRIPTION, m_strDescription);
  if (dx->m_bSaveAndValidate && Target()) Target()->WriteDescription(m_strDescription);
}

void CNewTarget::OnFamilyChanged() {
  const int self = m_pWizard->GetPageIndex(this);
  while (self >= 0 && m_pWizard->GetPageCount() > self + 1) m_pWizard->RemovePage(m_pWizard->GetPageCount() - 1);
}

LRESULT CNewTarget::OnWizardNext() {
  const int item = m_family.GetCurSel();
  const char* key = item > 0 ? GetFamilyName(static_cast<int>(m_family.GetItemData(item))) : nullptr;
  if (!key) {
    MfcExt::ShowResourceMessage(this, IDS_SELECT_FAMILY_FIRST, MB_OK | MB_ICONWARNING);
    return -1;
  }
  CNewController& controller = m_pWizard->ControllerPage();
  if (m_pWizard->GetPageIndex(&controller) < 0) {
    controller.m_strName = "Controller0";
    controller.m_strFamily = key;
    m_pWizard->AddPage(&controller);
  }
  return CNewTargetPage::OnWizardNext();
}

// ---------------------------------------------------------------- controller page

BEGIN_MESSAGE_MAP(CNewController, CNewTargetPage)
ON_CBN_SELCHANGE(IDC_MCU_TYPE, &CNewController::OnTypeChanged)
END_MESSAGE_MAP()

CNewController::CNewController(CNewTargetDlg* sheet) : CNewTargetPage(IDD_NEW_CONTROLLER, sheet), m_endPage(sheet) {}

CNewController::~CNewController() { DeleteCorePages(); }

BOOL CNewController::OnInitDialog() {
  CNewTargetPage::OnInitDialog();
  m_type.SubclassDlgItem(IDC_MCU_TYPE, this);
  m_step.SubclassDlgItem(IDC_MCU_STEP, this);
  m_type.ResetContent();
  m_type.AddString(WizardString(IDS_PLEASE_SELECT).c_str());
  if (Target()) Target()->ListTypes(m_strFamily.c_str(), "", static_cast<CTypeLister&>(*this));
  m_type.SetCurSel(0);
  m_step.ResetContent();
  m_step.EnableWindow(FALSE);
  m_bStepsAvailable = false;
  return TRUE;
}

void CNewController::DoDataExchange(CDataExchange* dx) {
  CNewTargetPage::DoDataExchange(dx);
  DDX_Text(dx, IDC_NODE_NAME, m_strName);
  DDX_Text(dx, IDC_NEW_MCU_FAMILY, m_strFamily);
}

void CNewController::OnTypeAdded(const std::string& name) { m_type.AddString(name.c_str()); }

void CNewController::OnStepAdded(const std::string& step, int other) {
  const int item = m_step.AddString(step.c_str());
  if (item >= 0) m_step.SetItemData(item, static_cast<DWORD_PTR>(other));
}

BOOL CNewController::OnSetActive() {
  if (!CNewTargetPage::OnSetActive()) return FALSE;
  SetButtons(kWizBackNext);
  return TRUE;
}

void CNewController::DeleteCorePages() {
  if (m_pWizard) {
    for (auto& page : m_masters) m_pWizard->RemovePage(page.get());
    for (auto& page : m_slaves) m_pWizard->RemovePage(page.get());
    m_pWizard->RemovePage(&m_endPage);
  }
  m_masters.clear();
  m_slaves.clear();
}

void CNewController::OnTypeChanged() {
  if (CoZEBTargbase* target = Target())
    if (CoZEBMcuInfo* mcu = target->GetMcuAt(0)) target->RemoveMcu(mcu);
  const int self = m_pWizard->GetPageIndex(this);
  while (self >= 0 && m_pWizard->GetPageCount() > self + 1) m_pWizard->RemovePage(m_pWizard->GetPageCount() - 1);
  DeleteCorePages();
  m_step.ResetContent();
  m_bStepsAvailable = false;
  const int item = m_type.GetCurSel();
  if (item > 0 && Target()) {
    std::string type;
    m_type.GetLBText(item, type);
    m_step.AddString(WizardString(IDS_PLEASE_SELECT).c_str());
    m_bStepsAvailable = Target()->ListSteps(m_strFamily.c_str(), type.c_str(), static_cast<CStepLister&>(*this));
  }
  if (m_bStepsAvailable) {
    m_step.EnableWindow(TRUE);
    m_step.SetCurSel(0);
  } else {
    m_step.ResetContent();
    m_step.EnableWindow(FALSE);
  }
}

LRESULT CNewController::OnWizardNext() {
  if (!m_masters.empty()) return CNewTargetPage::OnWizardNext();
  const int typeItem = m_type.GetCurSel();
  if (typeItem < 1) {
    MfcExt::ShowResourceMessage(this, IDS_SELECT_DERIVATIVE_FIRST, MB_OK | MB_ICONWARNING);
    return -1;
  }
  const int stepItem = m_step.GetCurSel();
  if (m_bStepsAvailable && stepItem < 1) {
    MfcExt::ShowResourceMessage(this, IDS_SELECT_STEP_FIRST, MB_OK | MB_ICONWARNING);
    return -1;
  }
  std::string step, type;
  if (m_bStepsAvailable && m_step.GetItemData(stepItem) == 0) m_step.GetLBText(stepItem, step);
  m_type.GetLBText(typeItem, type);

  CoZEBTargbase* target = Target();
  if (!target) return -1;
  // A controller the target refuses (or that is not its first afterwards) keeps the page, with
  // what the database collected shown; a half-made controller goes again.
  const bool added = target->AddMcu(m_strName, "", "", true);
  CoZEBMcuInfo* mcu = target->GetMcuAt(0);
  bool typed = false;
  if (added && mcu) {
    CWaitCursor wait;
    typed = mcu->SetType(m_strFamily, type, step, false);
    if (typed) mcu->SetEnabled(true);
  }
  if (!added || !mcu || !typed) {
    ShowErrorInfo();
    if (added && mcu) target->RemoveMcu(mcu);
    return -1;
  }
  for (size_t i = 0; i < mcu->GetCoreCount(); ++i) {
    CoZEBCoreInfo* core = mcu->GetCore(i);
    if (!core) continue;
    if (core->Master()) {
      m_masters.push_back(std::make_unique<CNewMaster>(m_pWizard, core));
      m_pWizard->AddPage(m_masters.back().get());
    } else {
      m_slaves.push_back(std::make_unique<CNewSlave>(m_pWizard, core));
    }
  }
  for (auto& page : m_slaves) m_pWizard->AddPage(page.get());
  m_pWizard->AddPage(&m_endPage);
  return CNewTargetPage::OnWizardNext();
}

// ---------------------------------------------------------------- master core page

BEGIN_MESSAGE_MAP(CNewMaster, CNewTargetPage)
ON_CBN_SELCHANGE(IDC_CORE_PROTOCOL, &CNewMaster::OnProtocolChanged)
ON_BN_CLICKED(IDC_ENABLE, &CNewMaster::OnEnable)
ON_BN_CLICKED(IDC_CORE_SETUP, &CNewMaster::OnSetup)
END_MESSAGE_MAP()

CNewMaster::CNewMaster(CNewTargetDlg* sheet, CoZEBCoreInfo* core)
    : CNewTargetPage(IDD_NEW_MASTER, sheet), m_pCore(core) {}

BOOL CNewMaster::OnInitDialog() {
  m_strName = m_pCore->Name();
  m_strType = m_pCore->Type();
  CNewTargetPage::OnInitDialog();
  m_protocol.SubclassDlgItem(IDC_CORE_PROTOCOL, this);
  return TRUE;
}

void CNewMaster::DoDataExchange(CDataExchange* dx) {
  CNewTargetPage::DoDataExchange(dx);
  DDX_Text(dx, IDC_NODE_NAME, m_strName);
  DDX_Text(dx, IDC_CORE_TYPE, m_strType);
}

void CNewMaster::OnProtocolAdded(int index, const CProtocolLister::Entry& entry) {
  const int item = m_protocol.AddString(entry.description.c_str());
  if (item >= 0) m_protocol.SetItemData(item, static_cast<DWORD_PTR>(index));
}

bool CNewMaster::MayDebug() const { return GetProtocolCount() > 0 || m_pCore->Family() == kWizardProtocolFreeFamily; }

BOOL CNewMaster::OnSetActive() {
  if (!CNewTargetPage::OnSetActive()) return FALSE;
  SetButtons(kWizBackNext);
  m_protocol.ResetContent();
  CProtocolLister::Clear();
  const int first = m_protocol.AddString(WizardString(IDS_PLEASE_SELECT).c_str());
  m_protocol.SetItemData(first, static_cast<DWORD_PTR>(-1));
  m_pCore->ListProtocols(*this);
  m_protocol.SetCurSel(0);
  m_protocol.EnableWindow(GetProtocolCount() > 0);
  // A protocol chosen on an earlier visit keeps its need for a setup: the core still uses it.
  MfcExt::CDlgHelper::DisableDlgItem(this, IDC_CORE_SETUP);
  CheckDlgButton(IDC_ENABLE, MayDebug() ? BST_CHECKED : BST_UNCHECKED);
  return TRUE;
}

void CNewMaster::OnProtocolChanged() {
  const int item = m_protocol.GetCurSel();
  if (item < 1) return;
  const int index = static_cast<int>(m_protocol.GetItemData(item));
  m_nNeedsSetup = NeedsSetup(index);
  MfcExt::CDlgHelper::EnableDlgItem(this, IDC_CORE_SETUP, m_nNeedsSetup != 0);
  if (const char* name = GetProtocolName(index)) m_pCore->SetProtocol(name);
}

void CNewMaster::OnEnable() {
  if (IsDlgButtonChecked(IDC_ENABLE) == BST_CHECKED) {
    CheckDlgButton(IDC_ENABLE, BST_UNCHECKED);
  } else if (!MayDebug()) {
    MfcExt::ShowResourceMessage(this, IDS_NO_TARGINTF, MB_OK | MB_ICONERROR);
  } else {
    CheckDlgButton(IDC_ENABLE, BST_CHECKED);
  }
}

void CNewMaster::OnSetup() {
  const int item = m_protocol.GetCurSel();
  const char* protocol = item > 0 ? GetProtocolName(static_cast<int>(m_protocol.GetItemData(item))) : nullptr;
  if (!protocol) return;
  std::string progIds;
  if (!m_pCore->GetProtocolTargIntf(protocol, progIds)) {
    ShowErrorInfo();
    return;
  }
  CWizardTargIntfWrapper targIntf;
  try {
    // The first of a comma list, with the suite's version behind it.
    const size_t comma = progIds.find(',');
    std::string name = progIds.substr(0, comma);
    name.erase(0, name.find_first_not_of(' '));
    name.erase(name.find_last_not_of(' ') + 1);
    GUID clsid{};
    ZEBWrapper::Check(CLSIDFromProgID(platform::Bstr(name + ".4.5").Get(), &clsid));
    targIntf.Create(clsid, FALSE);
    targIntf.Init(nullptr, nullptr, static_cast<IZEBCoreInfo*>(m_pCore), nullptr, nullptr);
    platform::ComPtr<IZEBTargIntfSetupDlg> setup;
    if (SUCCEEDED(targIntf.Get()->QueryInterface(IID_PPV_ARGS(&setup))) && setup) {
      LONG changed = 0;
      setup->ShowSetupDlg(m_hWnd, 1, 1, &changed);
    } else {
      targIntf.ShowSetup(m_hWnd);
    }
    targIntf.Cleanup();
    m_nNeedsSetup = 0;
  } catch (const CZEBException& e) {
    ZEBMessageBox(e, nullptr);
  }
  targIntf.Destroy();
}

LRESULT CNewMaster::OnWizardNext() {
  if (IsDlgButtonChecked(IDC_ENABLE) != BST_CHECKED) {
    m_pCore->SetEnabled(false);
    return CNewTargetPage::OnWizardNext();
  }
  if (m_nNeedsSetup) {
    MfcExt::ShowResourceMessage(this, IDS_SETUP_FIRST, MB_OK | MB_ICONWARNING);
    return -1;
  }
  if (!m_pCore->SetEnabled(true)) {
    ShowErrorInfo();
    return -1;
  }
  return CNewTargetPage::OnWizardNext();
}

// ---------------------------------------------------------------- slave core page

BEGIN_MESSAGE_MAP(CNewSlave, CNewTargetPage)
ON_CBN_SELCHANGE(IDC_CORE_MASTER, &CNewSlave::OnMasterChanged)
ON_BN_CLICKED(IDC_ENABLE, &CNewSlave::OnEnable)
END_MESSAGE_MAP()

CNewSlave::CNewSlave(CNewTargetDlg* sheet, CoZEBCoreInfo* core) : CNewTargetPage(IDD_NEW_SLAVE, sheet), m_pCore(core) {}

BOOL CNewSlave::OnInitDialog() {
  m_strName = m_pCore->Name();
  m_strType = m_pCore->Type();
  CNewTargetPage::OnInitDialog();
  m_master.SubclassDlgItem(IDC_CORE_MASTER, this);
  m_master.ResetContent();
  std::string list;
  m_pCore->GetMasterList(list);
  CStrSep separator(list.c_str(), ",");
  char token[33];
  while (separator.GetNext(token, 32, false)) {
    std::string name = token;
    name.erase(0, name.find_first_not_of(' '));
    name.erase(name.find_last_not_of(' ') + 1);
    if (!name.empty()) m_master.AddString(name.c_str());
  }
  m_master.SetCurSel(-1);
  platform::ComPtr<IZEBCoreInfo> master;
  if (m_pCore->GetMasterInfo(&master) == S_OK && master) {
    platform::Bstr name;
    master->GetName(&name);
    m_master.SelectString(-1, name.Utf8().c_str());
  }
  CheckDlgButton(IDC_ENABLE, m_pCore->Enabled() ? BST_CHECKED : BST_UNCHECKED);
  return TRUE;
}

void CNewSlave::DoDataExchange(CDataExchange* dx) {
  CNewTargetPage::DoDataExchange(dx);
  DDX_Text(dx, IDC_NODE_NAME, m_strName);
  DDX_Text(dx, IDC_CORE_TYPE, m_strType);
}

BOOL CNewSlave::OnSetActive() {
  if (!CNewTargetPage::OnSetActive()) return FALSE;
  SetButtons(kWizBackNext);
  return TRUE;
}

void CNewSlave::OnMasterChanged() {
  std::string name;
  if (m_master.GetCurSel() >= 0) m_master.GetLBText(m_master.GetCurSel(), name);
  m_pCore->SetMaster(name);
}

void CNewSlave::OnEnable() {
  const bool done = m_pCore->SetEnabled(IsDlgButtonChecked(IDC_ENABLE) == BST_CHECKED);
  CheckDlgButton(IDC_ENABLE, m_pCore->Enabled() ? BST_CHECKED : BST_UNCHECKED);
  if (!done) ShowErrorInfo();
}

LRESULT CNewSlave::OnWizardNext() {
  if (IsDlgButtonChecked(IDC_ENABLE) == BST_CHECKED) return CNewTargetPage::OnWizardNext();
  // Debugging off is taken only from a core that could be switched on.
  if (!m_pCore->SetEnabled(true)) {
    ShowErrorInfo();
    return -1;
  }
  m_pCore->SetEnabled(false);
  return CNewTargetPage::OnWizardNext();
}

// ---------------------------------------------------------------- finish page

CEndPage::CEndPage(CNewTargetDlg* sheet) : CNewTargetPage(IDD_NEW_FINISH, sheet) {}

BOOL CEndPage::OnInitDialog() {
  CNewTargetPage::OnInitDialog();
  m_list.SubclassDlgItem(IDC_MCU_MEMLIST, this);
  m_list.ResetContent();
  m_pMcu = Target() ? Target()->GetMcuAt(0) : nullptr;
  m_pCore = m_pMcu ? m_pMcu->GetCore(0) : nullptr;
  for (size_t i = 0; m_pMcu && i < m_pMcu->GetMemDevCount(); ++i) {
    CoZEBMemDevInfo* device = m_pMcu->GetMemDev(i);
    std::string handler;
    if (!device || !device->GetHandler(handler) || strcasecmp(handler.c_str(), kWizardFlashHandler) != 0) continue;
    std::string text;
    device->GetDescriptionText(text);
    if (text.empty()) text = device->Name();
    const int item = m_list.AddString(text.c_str());
    if (item < 0) continue;
    m_list.SetItemData(item, static_cast<DWORD_PTR>(i));
    m_list.SetCheck(item, device->Internal() && device->Enabled() ? 1 : 0);
  }
  if (m_list.GetCount() <= 0) {
    for (int id : {IDC_NEW_KORVAN_TEXT, IDC_MCU_MEMLIST})
      if (CWnd* item = GetDlgItem(id)) item->ShowWindow(SW_HIDE);
  }
  return TRUE;
}

BOOL CEndPage::OnSetActive() {
  if (!CNewTargetPage::OnSetActive()) return FALSE;
  SetButtons(kWizBackFinish);
  return TRUE;
}

BOOL CEndPage::OnWizardFinish() {
  if (!m_pMcu) return TRUE;
  bool any = false;
  for (int item = 0; item < m_list.GetCount(); ++item) {
    if (m_list.GetCheck(item) != 1) continue;
    CoZEBMemDevInfo* device = m_pMcu->GetMemDev(static_cast<size_t>(m_list.GetItemData(item)));
    if (!device) continue;
    device->SetEnabled(true);
    device->SetEnableKorvanByDefault(true);
    any = true;
  }
  if (any && m_pCore) m_pCore->MarkAddOnLoaded();
  return TRUE;
}

// ---------------------------------------------------------------- the sheet

CNewTargetDlg::CNewTargetDlg(UINT captionId, CZEBCfgFileUtilsWrapper* utilities, CWnd* parent, UINT selectPage)
    : CPropertySheet(WizardString(captionId).c_str(), parent, selectPage),
      m_pUtilities(utilities),
      m_bStartPage(utilities != nullptr && utilities->IsValid()),
      m_startPage(this),
      m_targetPage(this),
      m_controllerPage(this) {
  SetWizardMode();
  m_psh.dwFlags |= PSH_HASHELP;
  if (m_bStartPage) AddPage(&m_startPage);
  AddPage(&m_targetPage);
}

int RunNewTargetWizard(CoZEBTargbase& db, CZEBCfgFileUtilsWrapper* utilities, HWND parent, int mode,
                       std::string& defaultConfig) {
  CNewTargetDlg wizard(IDS_NEW_TARGET_WIZARD, utilities, parent ? CWnd::FromHandle(parent) : nullptr);
  wizard.m_pTarget = &db;
  wizard.SetMode(mode);
  if (wizard.DoModal() != ID_WIZFINISH) return IDCANCEL;
  defaultConfig = wizard.ChosenDefault();
  return IDOK;
}
