/*
 * Runs the property sheets that edit a trigger configuration model. A page holds its own copy of
 * its records: ReloadFromModel brings the copy from the model, DoDataExchange moves values between
 * copy and controls, and OnApply puts the copy back into the model. The reservation page is
 * different, as its boxes work on the model's reserved flags directly; the other pages reread
 * those flags whenever they fill their controls or apply. Load and Clear change the whole model
 * and then make the pages reload, while Save has the pages apply before it writes. The target,
 * profile and site have to be set before DoModal, because pages use them as soon as their windows
 * are made.
 */
#include "targintf/zircel2/PravDlg2.h"

#include <cstring>

#include "framework/header/ComponentResources.h"
#include "framework/header/ZebCfgProfileClient.h"
#include "interfaces/ZEBDebugServer.h"
#include "interfaces/ZEBHost.h"
#include "platform/core/Text.h"
#include "platform/ui/ToolTips.h"
#include "platform/win/HtmlHelp.h"

namespace {

// Items of the event templates.
constexpr int kPravIdcAction = 223;
constexpr int kPravIdcSusp = 240;
constexpr int kPravIdcBbm = 243;
constexpr int kPravIdcBod = 311;
constexpr int kPravIdcReservedLabel = 304;
constexpr int kPravIdcSetupInterrupt = 216;
constexpr int kPravIdcLine = 293;

// Items of the trigger pair template (unit n first, unit n + 1 second).
constexpr int kPravIdcLabel0 = 295;
constexpr int kPravIdcLabel1 = 296;
constexpr int kPravIdcAddr0 = 297;
constexpr int kPravIdcAddr1 = 299;
constexpr int kPravIdcBrowse0 = 298;
constexpr int kPravIdcBrowse1 = 300;
// Ids are unique only within one template: 291 and 292 are the access type lists here, but the
// profile list and a check box on the reservation page.
constexpr int kPravIdcType0 = 291;
constexpr int kPravIdcType1 = 292;
constexpr int kPravIdcAction1 = 224;
// Unit n's action list has id 301 on a 1.6 core sheet and 223 otherwise; the page constructor
// picks one into m_idAction0.
constexpr int kPravIdcAction16 = 301;
constexpr int kPravIdcRange = 294;
constexpr int kPravIdcSusp0 = 302;
constexpr int kPravIdcBbm0 = 303;
constexpr int kPravIdcBod0 = 234;
constexpr int kPravIdcSusp1 = 241;
constexpr int kPravIdcBbm1 = 244;
constexpr int kPravIdcBod1 = 235;

// Items of the SBSRC template.
constexpr int kPravIdcEnable = 201;
constexpr int kPravIdcPriority = 202;
constexpr int kPravIdcTos = 203;

// Items of the reservation template.
constexpr int kPravIdcProfile = 291;
constexpr int kPravIdcDebugInterrupt = 292;

// The tool tip request of the wide form (the layer's tips ask in the ANSI form).
constexpr UINT kPravTtnNeedTextW = TTN_FIRST - 10;
// OnNotify casts the raw notification to this type, so member order and sizes have to match the
// system's wide tool tip request.
struct PravToolTipTextW {
  NMHDR hdr;
  WCHAR* lpszText;
  WCHAR szText[80];
  HINSTANCE hinst;
  UINT uFlags;
  LPARAM lParam;
};

// In this and the next three lists the position is the stored value, because FillCombo without
// explicit values uses the index as item data. "Halt Zircel" is action 2 in both action lists;
// inserting or moving an entry would change the meaning of stored configurations.
const char* const kPrav2Actions[] = {"Disabled", "Trigger Signal", "Halt Zircel", "Breakpoint Trap",
                                     "Breakpoint Interrupt"};
const char* const kPrav16Actions[] = {"None", "BRK_OUT", "Halt Zircel", "Emulator Trap", "Interrupt Request"};
const char* const kPravAccessTypes[] = {"None", "Code", "Data Read", "Data Write", "Data All"};
const char* const kPravLines[] = {"None", "1", "2", "3", "4", "5", "6", "7"};
// The core lists are selected by index rather than by item data, so here too the position is the
// value kept in Tos.
const char* const kPrav2Cores[] = {"Core0", "Core1", "Core2"};
const char* const kPrav16Cores[] = {"Core", "PVX"};

// Has to equal the position of "Code" in kPravAccessTypes.
constexpr DWORD kPravTypeCode = 1;

std::string PravDlgString(UINT id) {
  std::string text;
  ZEBHeader::LoadComponentString(id, text);
  return text;
}

// Folds the three access flags into an index of kPravAccessTypes. Code wins over the others, and
// the pair Read and Write is tested before either alone: Read=1, Write=1 gives 4 ("Data All"),
// where a single test first would give 2.
DWORD PravAccessType(const TriggerAddress& address) {
  if (address.Code) return 1;
  if (address.Read && address.Write) return 4;
  if (address.Read) return 2;
  if (address.Write) return 3;
  return 0;
}

// The reverse of PravAccessType. Type 4 sets both Read and Write, type 2 only Read, and type 0
// clears all three flags.
void PravSetAccessType(TriggerAddress& address, DWORD type) {
  address.Code = type == 1;
  address.Read = type == 2 || type == 4;
  address.Write = type == 3 || type == 4;
}

// Clearing the pointer makes a second call harmless, which matters because ReleaseTarget runs from
// SetTarget, after the modal loop and again from the destructor.
template <class I>
void PravDlgRelease(I*& pointer) {
  if (pointer) pointer->Release();
  pointer = nullptr;
}

}  // namespace

// ---------------------------------------------------------------- CPravPage

BEGIN_MESSAGE_MAP(CPravPage, CDlg)
ON_COMMAND(ID_HELP, &CPravPage::OnHelp)
ON_BN_CLICKED(kPravIdcSetupInterrupt, &CPravPage::OnSetupInterrupt)
END_MESSAGE_MAP()

CPravPage::CPravPage(UINT templateId, UINT helpContext) : CDlg(templateId), m_nHelpContext(helpContext) {
  // Without this flag the sheet's Help button stays disabled while the page is active.
  m_psp.dwFlags |= PSP_HASHELP;
}

// An id that the template lacks is skipped. Callers rely on this to pass one list of ids for
// several templates, such as box 311, which the core register page does not have.
void CPravPage::EnableItem(int id, BOOL enable) {
  if (HWND item = ::GetDlgItem(m_hWnd, id)) ::EnableWindow(item, enable);
}

void CPravPage::ShowItem(int id, BOOL show) {
  if (HWND item = ::GetDlgItem(m_hWnd, id)) ::ShowWindow(item, show ? SW_SHOW : SW_HIDE);
}

// A missing item counts as disabled.
BOOL CPravPage::IsItemEnabled(int id) const {
  HWND item = ::GetDlgItem(m_hWnd, id);
  return item && ::IsWindowEnabled(item);
}

void CPravPage::FillCombo(int id, const char* const* texts, int count, const DWORD* values) {
  HWND combo = ::GetDlgItem(m_hWnd, id);
  if (!combo) return;
  ::SendMessage(combo, CB_RESETCONTENT, 0, 0);
  for (int i = 0; i < count; ++i) {
    // The data goes to the index the combo returns, not to i, since a sorted combo may insert the
    // text elsewhere.
    const LRESULT index = ::SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(texts[i]));
    if (index >= 0)
      ::SendMessage(combo, CB_SETITEMDATA, static_cast<WPARAM>(index), static_cast<LPARAM>(values ? values[i] : i));
  }
}

void CPravPage::SelectComboData(int id, DWORD value) {
  HWND combo = ::GetDlgItem(m_hWnd, id);
  if (!combo) return;
  const int count = static_cast<int>(::SendMessage(combo, CB_GETCOUNT, 0, 0));
  // Stays -1 when no entry carries the value, and CB_SETCURSEL then clears the selection. An
  // action of 7 in a five-entry list therefore shows nothing, and GetComboData reads it back as 0.
  int found = -1;
  for (int i = 0; i < count && found < 0; ++i)
    if (static_cast<DWORD>(::SendMessage(combo, CB_GETITEMDATA, static_cast<WPARAM>(i), 0)) == value) found = i;
  ::SendMessage(combo, CB_SETCURSEL, static_cast<WPARAM>(static_cast<intptr_t>(found)), 0);
}

DWORD CPravPage::GetComboData(int id) const {
  const int index = GetComboSel(id);
  // This 0 cannot be told from the data of a first entry such as "None" or "Disabled"; callers
  // that need the difference have to use GetComboSel.
  if (index < 0) return 0;
  return static_cast<DWORD>(::SendDlgItemMessage(m_hWnd, id, CB_GETITEMDATA, static_cast<WPARAM>(index), 0));
}

void CPravPage::FailWithString(CDataExchange* dx, int id, UINT message) {
  // PrepareCtrl comes first so that Fail knows which control gets the focus. Fail leaves by an
  // exception, so nothing after a call to this method runs.
  dx->PrepareCtrl(id);
  AfxMessageBox(PravDlgString(message).c_str(), MB_OK);
  dx->Fail();
}

std::string CPravPage::GetItemText(int id) const {
  // Room for 256 characters and the terminator; longer text is cut off.
  char text[257] = {};
  ::GetWindowText(::GetDlgItem(m_hWnd, id), text, sizeof text);
  return text;
}

BOOL CPravPage::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
  auto* header = reinterpret_cast<NMHDR*>(lParam);
  if (header && (header->code == TTN_NEEDTEXTA || header->code == kPravTtnNeedTextW)) {
    // The tool is a window (TTF_IDISHWND) or a control id.
    HWND tool = reinterpret_cast<HWND>(header->idFrom);
    if (!::IsWindow(tool)) tool = ::GetDlgItem(m_hWnd, static_cast<int>(header->idFrom));
    CSymHistoryWnd* box = tool ? SymBoxOf(tool) : nullptr;
    std::string text;
    if (box) box->GetToolTip(text);
    // With no symbol box, or with an empty tip, the request falls through to the base class.
    if (!text.empty()) {
      // szText holds 80 characters including the terminator, in the ANSI form and in the wide one.
      if (text.size() > 79) text.resize(79);
      if (header->code == TTN_NEEDTEXTA) {
        auto* info = reinterpret_cast<NMTTDISPINFOA*>(header);
        std::memcpy(info->szText, text.c_str(), text.size() + 1);
        info->lpszText = info->szText;
      } else {
        auto* info = reinterpret_cast<PravToolTipTextW*>(header);
        size_t i = 0;
        // The step through unsigned char prevents sign extension: byte 0xE9 becomes 0x00E9,
        // whereas a signed char would give 0xFFE9.
        for (; i < text.size(); ++i) info->szText[i] = static_cast<WCHAR>(static_cast<unsigned char>(text[i]));
        info->szText[i] = 0;
        info->lpszText = info->szText;
      }
      if (result) *result = 0;
      return TRUE;
    }
  }
  return CDlg::OnNotify(wParam, lParam, result);
}

void CPravPage::OnHelp() {
  CWinApp* app = AfxGetApp();
  // Without an application object or a help file path the command does nothing.
  if (app == nullptr || app->m_pszHelpFilePath == nullptr) return;
  HtmlHelp(m_hWnd, app->m_pszHelpFilePath, HH_HELP_CONTEXT, m_nHelpContext);
}

void CPravPage::OnSetupInterrupt() {
  // The header can live on the stack because SendMessage returns only after the sheet has handled
  // the notification.
  NMHDR header{::GetDlgItem(m_hWnd, kPravIdcSetupInterrupt), static_cast<UINT_PTR>(kPravIdcSetupInterrupt),
               kPravNotifySetupInterrupt};
  if (HWND sheet = ::GetParent(m_hWnd))
    ::SendMessage(sheet, WM_NOTIFY, kPravIdcSetupInterrupt, reinterpret_cast<LPARAM>(&header));
}

// ---------------------------------------------------------------- CPravSheet

CPravSheet::CPravSheet(CWnd* parent, const char* profileSection)
    : CPropertySheet(PravDlgString(kPravCaptionString).c_str(), parent), m_strProfileSection(profileSection) {
  // There is no Apply button, so the pages store their values on OK or when OnSave sends
  // PSM_APPLY.
  m_psh.dwFlags |= PSH_NOAPPLYNOW | PSH_HASHELP;
}

CPravSheet::~CPravSheet() { ReleaseTarget(); }

// Drops the former target, then keeps one reference to the new object and, if it offers the
// service, one to its debug server. A null target just clears both. Without a debug server,
// addresses cannot be evaluated and the last file path is neither read nor stored.
void CPravSheet::SetTarget(IUnknown* target) {
  ReleaseTarget();
  if (!target) return;
  target->AddRef();
  m_pTarget = target;
  platform::ComPtr<IServiceProvider> provider;
  if (SUCCEEDED(target->QueryInterface(IID_PPV_ARGS(&provider))) && provider) {
    // QueryService hands over a counted reference, which the member takes as it is; ReleaseTarget
    // gives it back.
    IZEBDebugServer* server = nullptr;
    if (SUCCEEDED(provider->QueryService(platform::IidOf<IZEBDebugServer>(), platform::IidOf<IZEBDebugServer>(),
                                         reinterpret_cast<void**>(&server))))
      m_pDebugServer = server;
  }
}

void CPravSheet::ReleaseTarget() {
  PravDlgRelease(m_pDebugServer);
  PravDlgRelease(m_pTarget);
}

// Makes a validator for one call and parses the text as a code or a data address. FALSE means
// either that the text was refused or that there is no debug server.
BOOL CPravSheet::EvaluateAddress(BOOL code, const char* text, ULONG& address, unsigned& size) {
  if (!m_pDebugServer) return FALSE;
  CValidator validator;
  validator.SetClientSite(m_pDebugServer);
  return code ? validator.GetCodeAdr(&address, text, &size) != 0 : validator.GetDataAdr(&address, text, &size) != 0;
}

BOOL CPravSheet::OnInitDialog() {
  // The base call comes first because the OK button and the tab control, whose positions are
  // measured below, exist only after it.
  const BOOL result = CPropertySheet::OnInitDialog();
  // The three buttons at the left end of the button row, as the standard ones are made.
  HWND ok = ::GetDlgItem(m_hWnd, IDOK);
  CTabCtrl* tab = GetTabControl();
  if (ok && tab) {
    RECT button{};
    RECT strip{};
    ::GetWindowRect(ok, &button);
    ::GetWindowRect(tab->m_hWnd, &strip);
    // Window rectangles are in screen coordinates, but a child window is placed in its parent's
    // client coordinates, so both corners are converted.
    POINT topLeft{button.left, button.top};
    POINT stripLeft{strip.left, strip.top};
    ::ScreenToClient(m_hWnd, &topLeft);
    ::ScreenToClient(m_hWnd, &stripLeft);
    const int width = button.right - button.left;
    const int height = button.bottom - button.top;
    const int gap = 6;
    const HFONT font = reinterpret_cast<HFONT>(::SendMessage(ok, WM_GETFONT, 0, 0));
    const struct {
      UINT id;
      const char* text;
    } buttons[] = {{kPravCmdLoad, "&Load"}, {kPravCmdSave, "&Save"}, {kPravCmdClear, "&Clear"}};
    // The row starts at the tab strip's left edge and keeps the height of OK. With the strip at 7
    // and buttons 75 wide, Load is at 7, Save at 7 + 75 + 6 = 88 and Clear at 169.
    int x = stripLeft.x;
    for (const auto& b : buttons) {
      HWND made =
          ::CreateWindowEx(0, "Button", b.text, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, x, topLeft.y, width,
                           height, m_hWnd, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(b.id)), nullptr, nullptr);
      // A window made with CreateWindowEx draws in the system font until it is given another, so
      // the font of OK is copied.
      if (made && font) ::SendMessage(made, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
      x += width + gap;
    }
  }
  return result;
}

BOOL CPravSheet::OnCommand(WPARAM wParam, LPARAM lParam) {
  // The high word is the notification and the low word the control id. BN_CLICKED is 0, so a click
  // on Save arrives as plain 1003.
  if (HIWORD(static_cast<DWORD>(wParam)) == BN_CLICKED) {
    switch (LOWORD(static_cast<DWORD>(wParam))) {
      case kPravCmdLoad:
        OnLoad();
        return TRUE;
      case kPravCmdSave:
        OnSave();
        return TRUE;
      case kPravCmdClear:
        OnClear();
        return TRUE;
      default:
        break;
    }
  }
  return CPropertySheet::OnCommand(wParam, lParam);
}

BOOL CPravSheet::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
  const auto* header = reinterpret_cast<const NMHDR*>(lParam);
  if (header && header->code == kPravNotifySetupInterrupt && header->idFrom == kPravIdcSetupInterrupt) {
    // Relies on the service request page being the last one added: with the nine pages of
    // CZr2PRAVDlg this is index 8. A page added after it would be opened instead.
    SetActivePage(GetPageCount() - 1);
    if (result) *result = 0;
    return TRUE;
  }
  return CPropertySheet::OnNotify(wParam, lParam, result);
}

void CPravSheet::ReloadPages() {
  for (int i = GetPageCount() - 1; i >= 0; --i)
    if (auto* page = dynamic_cast<CPravPage*>(GetPage(i))) page->ReloadFromModel();
  // Only the active page's controls are refilled here, and only if its window exists, as
  // UpdateData works on the window's controls.
  if (CPropertyPage* active = GetActivePage(); active && active->m_hWnd) active->UpdateData(FALSE);
}

// The reset goes to the model at once. Page edits not yet applied are lost, since each page's copy
// is then read again.
void CPravSheet::OnClear() {
  ResetModel();
  ReloadPages();
}

// Offers the remembered path as the file name, or else starts in the default settings folder if
// the debug server's host can name one.
std::string CPravSheet::ChooseFile(BOOL open) {
  CZebCfgProfileClientImpl entry(m_strProfileSection.c_str(), "pravdlgdirectory/BSTR");
  std::string remembered;
  std::string folder;
  if (m_pDebugServer) {
    entry.Connect(m_pDebugServer);
    platform::Variant value;
    if (SUCCEEDED(entry.GetValue(&value, VT_BSTR)) && value.vt == VT_BSTR && value.bstrVal)
      remembered = platform::BstrToUtf8(value.bstrVal);
    // The folder is looked up only when no path is remembered. If any step of the chain fails,
    // folder stays empty and the dialog starts where it would by default.
    if (remembered.empty()) {
      platform::ComPtr<IZEBDebugServer> server;
      platform::ComPtr<IUnknown> service;
      platform::ComPtr<IZEBHostCollection> folders;
      platform::Bstr text;
      if (SUCCEEDED(m_pDebugServer->QueryInterface(IID_PPV_ARGS(&server))) && server &&
          SUCCEEDED(server->GetServiceObject(&service)) && service &&
          SUCCEEDED(service->QueryInterface(IID_IZEBHostSettingsFolder, reinterpret_cast<void**>(&folders))) &&
          folders && SUCCEEDED(folders->GetDefaultFolder(&text)) && text.Get())
        folder = text.Utf8();
    }
  }
  // Loading accepts only an existing file; saving asks before it overwrites one.
  const DWORD flags = OFN_HIDEREADONLY | (open ? OFN_FILEMUSTEXIST : OFN_OVERWRITEPROMPT);
  CFileDialog dialog(open, "evt", remembered.empty() ? "*.evt" : remembered.c_str(), flags,
                     "Debug Events (*.evt)|*.evt|All Files (*.*)|*.*||", this);
  // The dialog keeps the bare pointer, so folder has to stay alive and unchanged until DoModal
  // returns.
  if (remembered.empty() && !folder.empty()) dialog.m_ofn.lpstrInitialDir = folder.c_str();
  if (dialog.DoModal() != IDOK) return {};
  const std::string path = dialog.GetPathName();
  // Reached only after OK, so a cancelled dialog leaves the remembered path alone. Without a debug
  // server the entry was never connected and nothing is stored.
  if (entry.IsConnected()) {
    entry.PutValue(platform::Variant(path.c_str()));
    entry.SaveProfile();
  }
  return path;
}

void CPravSheet::OnLoad() {
  const std::string path = ChooseFile(TRUE);
  if (path.empty()) return;
  // A file that cannot be read leaves the model as it was.
  LoadModelFile(path.c_str());
  ReloadPages();
}

void CPravSheet::OnSave() {
  // The shown pages store their values first; a page that refuses keeps the file unwritten.
  if (!SendMessage(PSM_APPLY, 0, 0)) return;
  // By now the model already holds the pages' values; cancelling the file dialog does not take
  // them back.
  const std::string path = ChooseFile(FALSE);
  if (path.empty()) return;
  SaveModelFile(path.c_str());
}

// ---------------------------------------------------------------- CEvtDlg2

BEGIN_MESSAGE_MAP(CEvtDlg2, CPravPage)
ON_CBN_SELCHANGE(kPravIdcAction, &CEvtDlg2::OnActionChanged)
END_MESSAGE_MAP()

CEvtDlg2::CEvtDlg2(UINT templateId, UINT helpContext, CPravEx2* model, Event event, bool core16)
    : CPravPage(templateId, helpContext), m_pModel(model), m_event(event), m_b16(core16) {}

// Returns a reference into the model, so callers see the reservation as it is now and not as it
// was when the page copied its record.
DWORD& CEvtDlg2::ReservedFlag() {
  switch (m_event) {
    case kCrEvt:
      return m_pModel->CoreRegisterEventReserved();
    case kSwEvt:
      return m_pModel->SoftwareEventReserved();
    default:
      return m_pModel->ExternalEventReserved();
  }
}

BOOL CEvtDlg2::ReloadFromModel() {
  switch (m_event) {
    case kCrEvt:
      return m_pModel->GetCoreRegisterEvent(m_action);
    case kSwEvt:
      return m_pModel->GetSoftwareEvent(m_action);
    default:
      return m_pModel->GetExternalEvent(m_action, m_dwLine);
  }
}

BOOL CEvtDlg2::OnInitDialog() {
  const BOOL result = CPravPage::OnInitDialog();
  // Comes after the base call because it depends on the selection in the action list, which the
  // first fill of the controls sets.
  OnActionChanged();
  return result;
}

void CEvtDlg2::DoDataExchange(CDataExchange* dx) {
  CPravPage::DoDataExchange(dx);
  // The box is looked for in the template, since the core register page is built from the same
  // class but has none.
  const bool hasBod = !m_b16 && ::GetDlgItem(m_hWnd, kPravIdcBod) != nullptr;
  const bool hasLine = !m_b16 && m_event == kExEvt;
  if (!dx->m_bSaveAndValidate) {
    // Taken from the model at each fill, as the reservation page may have changed it since
    // m_action was copied.
    m_action.Reserved = ReservedFlag();
    if (m_b16)
      FillCombo(kPravIdcAction, kPrav16Actions, 5);
    else
      FillCombo(kPravIdcAction, kPrav2Actions, 5);
    const BOOL usable = !m_action.Reserved;
    ShowItem(kPravIdcReservedLabel, !usable);
    for (int id : {kPravIdcSusp, kPravIdcBbm, kPravIdcBod, kPravIdcAction, kPravIdcSetupInterrupt})
      EnableItem(id, usable);
    // A reserved event only has its controls disabled; their contents are not refreshed from the
    // record.
    if (usable) {
      CheckButton(kPravIdcSusp, m_action.Susp ? BST_CHECKED : BST_UNCHECKED);
      CheckButton(kPravIdcBbm, m_action.Bbm ? BST_CHECKED : BST_UNCHECKED);
      if (hasBod) CheckButton(kPravIdcBod, m_action.Bod ? BST_CHECKED : BST_UNCHECKED);
      SelectComboData(kPravIdcAction, m_action.Action);
      if (hasLine) {
        FillCombo(kPravIdcLine, kPravLines, 8);
        SelectComboData(kPravIdcLine, m_dwLine);
      }
    }
    return;
  }
  // The controls of a reserved event were not filled from the record, so reading them back would
  // overwrite it with unrelated values.
  if (m_action.Reserved) return;
  m_action.Susp = IsButtonChecked(kPravIdcSusp) ? 1 : 0;
  m_action.Bbm = IsButtonChecked(kPravIdcBbm) ? 1 : 0;
  // The core register template has no breakout-disable box: its event stores 0. The 1.6 pages
  // never touch the flag.
  if (!m_b16) m_action.Bod = hasBod && IsButtonChecked(kPravIdcBod) ? 1 : 0;
  m_action.Action = GetComboData(kPravIdcAction);
  if (hasLine) m_dwLine = GetComboData(kPravIdcLine);
}

void CEvtDlg2::OnActionChanged() {
  // Index 0 is "Disabled" or "None", and -1 means no selection; in both cases the box is disabled
  // but its check mark stays.
  if (!m_action.Reserved) EnableItem(kPravIdcBbm, GetComboSel(kPravIdcAction) > 0);
}

BOOL CEvtDlg2::OnApply() {
  // Refreshed again so that the record handed to the model carries the present reservation, not
  // the one seen when the controls were last filled.
  m_action.Reserved = ReservedFlag();
  switch (m_event) {
    case kCrEvt:
      return m_pModel->PutCoreRegisterEvent(m_action);
    case kSwEvt:
      return m_pModel->PutSoftwareEvent(m_action);
    default:
      return m_pModel->PutExternalEvent(m_action, m_dwLine);
  }
}

// ---------------------------------------------------------------- CZr2TrEvtDlg

BEGIN_MESSAGE_MAP(CZr2TrEvtDlg, CPravPage)
ON_BN_CLICKED(kPravIdcRange, &CZr2TrEvtDlg::OnRange)
ON_BN_CLICKED(kPravIdcBrowse0, &CZr2TrEvtDlg::OnBrowse0)
ON_BN_CLICKED(kPravIdcBrowse1, &CZr2TrEvtDlg::OnBrowse1)
END_MESSAGE_MAP()

CZr2TrEvtDlg::CZr2TrEvtDlg(int unit, CPravEx2* model, bool core16)
    : CPravPage(222, kPravHelpTrigger2),
      m_nUnit(unit),
      m_pModel(model),
      m_b16(core16),
      m_idAction0(core16 ? kPravIdcAction16 : kPravIdcAction) {
  // The page structure keeps only a pointer to the title, so the text lives in a member. Unit 2
  // gives "Trigger 2 / 3".
  m_strTitle = platform::Format("Trigger %d / %d", unit, unit + 1);
  m_psp.pszTitle = m_strTitle.c_str();
  m_psp.dwFlags |= PSP_USETITLE;
}

BOOL CZr2TrEvtDlg::ReloadFromModel() {
  // If the first unit cannot be read, the second is not tried and its copy stays as it was.
  return m_pModel->GetTriggerUnit(m_nUnit, m_action[0], m_address[0]) &&
         m_pModel->GetTriggerUnit(m_nUnit + 1, m_action[1], m_address[1]);
}

BOOL CZr2TrEvtDlg::OnInitDialog() {
  // The boxes have to be attached before the base call, because the first fill of the controls
  // sets their text and asks for their control ids.
  m_addr0.SubclassDlgItem(kPravIdcAddr0, this);
  m_addr1.SubclassDlgItem(kPravIdcAddr1, this);
  m_addr0.SetClientSite(m_pSite);
  m_addr1.SetClientSite(m_pSite);
  // The profile is optional; without one the address histories are neither loaded here nor saved
  // in OnApply.
  if (m_pProfile) {
    m_addr0.Load(m_pProfile);
    m_addr1.Load(m_pProfile);
  }
  EnableToolTips(TRUE);
  const BOOL result = CPravPage::OnInitDialog();
  ::SetWindowText(::GetDlgItem(m_hWnd, kPravIdcLabel0), platform::Format("Trigger Event %d", m_nUnit).c_str());
  ::SetWindowText(::GetDlgItem(m_hWnd, kPravIdcLabel1), platform::Format("Trigger Event %d", m_nUnit + 1).c_str());
  ApplyRangeRule();
  return result;
}

CSymHistoryWnd* CZr2TrEvtDlg::SymBoxOf(HWND hwnd) {
  // The combo's edit field is a window of its own, so a tip may be requested for a child of the
  // box; IsChild maps it back.
  for (CSymHistoryWnd* box : {&m_addr0, &m_addr1})
    if (box->m_hWnd && (hwnd == box->m_hWnd || ::IsChild(box->m_hWnd, hwnd))) return box;
  return nullptr;
}

void CZr2TrEvtDlg::DoDataExchange(CDataExchange* dx) {
  CPravPage::DoDataExchange(dx);
  const int actions[2] = {m_idAction0, kPravIdcAction1};
  const int types[2] = {kPravIdcType0, kPravIdcType1};
  const int susp[2] = {kPravIdcSusp0, kPravIdcSusp1};
  const int bbm[2] = {kPravIdcBbm0, kPravIdcBbm1};
  const int bod[2] = {kPravIdcBod0, kPravIdcBod1};
  CSymHistoryWnd* boxes[2] = {&m_addr0, &m_addr1};
  if (!dx->m_bSaveAndValidate) {
    for (int i = 0; i < 2; ++i) {
      // Both flags are refreshed before any control is enabled, and all lists are filled before
      // anything is selected, since filling a combo clears its selection.
      m_action[i].Reserved = m_pModel->UnitReserved(m_nUnit + i);
      FillCombo(types[i], kPravAccessTypes, 5);
      if (m_b16)
        FillCombo(actions[i], kPrav16Actions, 5);
      else
        FillCombo(actions[i], kPrav2Actions, 5);
    }
    // The pair shares one line list, and its value is kept in the first unit's address.
    if (!m_b16) FillCombo(kPravIdcLine, kPravLines, 8);
    for (int i = 0; i < 2; ++i) {
      const BOOL usable = !m_action[i].Reserved;
      std::vector<int> items = {susp[i], bbm[i], types[i], actions[i], boxes[i]->GetDlgCtrlID()};
      if (!m_b16) items.push_back(bod[i]);
      if (i == 0) {
        items.push_back(kPravIdcRange);
        if (!m_b16) items.push_back(kPravIdcLine);
      }
      for (int id : items) EnableItem(id, usable);
      if (!usable) continue;
      if (i == 0) CheckButton(kPravIdcRange, m_address[0].Range ? BST_CHECKED : BST_UNCHECKED);
      CheckButton(susp[i], m_action[i].Susp ? BST_CHECKED : BST_UNCHECKED);
      CheckButton(bbm[i], m_action[i].Bbm ? BST_CHECKED : BST_UNCHECKED);
      if (!m_b16) CheckButton(bod[i], m_action[i].Bod ? BST_CHECKED : BST_UNCHECKED);
      boxes[i]->SetText(m_address[i].Addr.c_str());
      SelectComboData(types[i], PravAccessType(m_address[i]));
      if (i == 0 && !m_b16) SelectComboData(kPravIdcLine, m_address[0].Line);
      SelectComboData(actions[i], m_action[i].Action);
    }
    // Has to follow the loop, which enabled the second unit's items by its own reservation only
    // and would undo the range rule.
    ApplyRangeRule();
    return;
  }
  // Starts from the stored record so that a reserved first unit, whose controls are not read, can
  // still supply the type for a range.
  DWORD type0 = PravAccessType(m_address[0]);
  if (!m_action[0].Reserved) {
    m_address[0].Range = IsButtonChecked(kPravIdcRange) ? 1 : 0;
    m_action[0].Susp = IsButtonChecked(kPravIdcSusp0) ? 1 : 0;
    m_action[0].Bbm = IsButtonChecked(kPravIdcBbm0) ? 1 : 0;
    if (!m_b16) m_action[0].Bod = IsButtonChecked(kPravIdcBod0) ? 1 : 0;
    m_action[0].Action = GetComboData(m_idAction0);
    type0 = GetComboData(kPravIdcType0);
    // A refused address leaves the whole exchange by exception: the first unit's line and
    // everything of the second unit are then not read.
    ReadAddress(dx, 0, m_addr0, kPravIdcAddr0, type0);
    if (!m_b16) m_address[0].Line = GetComboData(kPravIdcLine);
  }
  if (!m_action[1].Reserved) {
    m_action[1].Susp = IsButtonChecked(kPravIdcSusp1) ? 1 : 0;
    m_action[1].Bbm = IsButtonChecked(kPravIdcBbm1) ? 1 : 0;
    if (!m_b16) m_action[1].Bod = IsButtonChecked(kPravIdcBod1) ? 1 : 0;
    m_action[1].Action = GetComboData(kPravIdcAction1);
    // In a range the upper bound takes the first unit's type. If that is Code (1), the second
    // address gets Code and the odd-address check, whatever its own disabled list shows.
    const DWORD type1 = m_address[0].Range ? type0 : GetComboData(kPravIdcType1);
    ReadAddress(dx, 1, m_addr1, kPravIdcAddr1, type1);
  }
}

void CZr2TrEvtDlg::ReadAddress(CDataExchange* dx, int i, CSymHistoryWnd& box, int boxId, DWORD type) {
  ULONG address = 0;
  GetSymAddress(dx, box, address);
  std::string text = GetItemText(boxId);
  if (text.size() > 256) text.resize(256);
  ULONG code = 0;
  unsigned size = 0;
  // A code address must be even: 0x1001 & 1 is 1 and is refused, 0x1000 passes. The check is
  // skipped for other types, without a sheet, and when the text cannot be evaluated.
  if (type == kPravTypeCode && m_pSheet && m_pSheet->EvaluateAddress(TRUE, text.c_str(), code, size) && (code & 1))
    FailWithString(dx, boxId, kPravOddAddressString);
  // The record's address is changed only after the check, so a refused text leaves its previous
  // address in place.
  PravSetAccessType(m_address[i], type);
  m_address[i].Address = address;
  m_address[i].Addr = text;
}

void CZr2TrEvtDlg::ApplyRangeRule() {
  // When the first unit is reserved its range box is not refreshed, so the second unit keeps the
  // state given by its own reservation.
  if (m_action[0].Reserved) return;
  // With "Range" the second unit is the upper bound of the first: its own type, action and
  // flags do not apply. A reserved second unit stays disabled.
  const BOOL usable = !IsButtonChecked(kPravIdcRange) && !m_action[1].Reserved;
  // The second address box is not in this list because it holds the upper bound while "Range" is
  // checked.
  for (int id : {kPravIdcType1, kPravIdcAction1, kPravIdcSusp1, kPravIdcBbm1}) EnableItem(id, usable);
}

void CZr2TrEvtDlg::OnRange() { ApplyRangeRule(); }

void CZr2TrEvtDlg::OnBrowse0() {
  // Browses in mode 0 for Code and in mode 100 for every other type, "None" included.
  m_addr0.Browse(static_cast<tagSYMBOLBROWSERMODE>(GetComboData(kPravIdcType0) == kPravTypeCode ? 0 : 100));
}

void CZr2TrEvtDlg::OnBrowse1() {
  // Follows the same rule as the exchange: with "Range" checked, the first unit's type decides the
  // mode for the upper bound.
  const DWORD type = IsButtonChecked(kPravIdcRange) ? GetComboData(kPravIdcType0) : GetComboData(kPravIdcType1);
  m_addr1.Browse(static_cast<tagSYMBOLBROWSERMODE>(type == kPravTypeCode ? 0 : 100));
}

BOOL CZr2TrEvtDlg::OnApply() {
  if (m_pProfile) {
    m_addr0.Save(m_pProfile);
    m_addr1.Save(m_pProfile);
  }
  EventAction current;
  TriggerAddress ignored;
  BOOL stored = TRUE;
  for (int i = 0; i < 2; ++i) {
    // Only the reservation is taken from this fresh read. The address part is discarded so that
    // the page's edited values survive.
    if (m_pModel->GetTriggerUnit(m_nUnit + i, current, ignored)) m_action[i].Reserved = current.Reserved;
    // The second unit is tried even if the first was refused; one refusal is enough to return
    // FALSE.
    if (!m_pModel->SetTriggerUnit(m_nUnit + i, m_action[i], m_address[i])) stored = FALSE;
  }
  return stored;
}

// ---------------------------------------------------------------- CSBSrcDlg2

CSBSrcDlg2::CSBSrcDlg2(CPravEx2* model, bool core16) : CPravPage(111, kPravHelpSbSrc), m_pModel(model), m_b16(core16) {}

BOOL CSBSrcDlg2::ReloadFromModel() { return m_pModel->GetServiceRequest(m_request); }

BOOL CSBSrcDlg2::OnInitDialog() {
  // The list is filled before the base call, because the first fill of the controls selects an
  // entry in it.
  if (m_b16)
    FillCombo(kPravIdcTos, kPrav16Cores, 2);
  else
    FillCombo(kPravIdcTos, kPrav2Cores, 3);
  return CPravPage::OnInitDialog();
}

void CSBSrcDlg2::DoDataExchange(CDataExchange* dx) {
  CPravPage::DoDataExchange(dx);
  if (!dx->m_bSaveAndValidate) {
    m_request.Reserved = m_pModel->ServiceRequestReserved();
    const BOOL usable = !m_request.Reserved;
    ShowItem(kPravIdcReservedLabel, !usable);
    for (int id : {kPravIdcEnable, kPravIdcPriority, kPravIdcTos}) EnableItem(id, usable);
    if (usable) {
      CheckButton(kPravIdcEnable, m_request.Enable ? BST_CHECKED : BST_UNCHECKED);
      SetItemInt(kPravIdcPriority, static_cast<int>(m_request.Priority));
      // Tos serves directly as the index: 1 shows "Core1" or, on a 1.6 core, "PVX".
      SetComboSel(kPravIdcTos, static_cast<int>(m_request.Tos));
    }
    return;
  }
  if (m_request.Reserved) return;
  m_request.Enable = IsButtonChecked(kPravIdcEnable) ? 1 : 0;
  // A text that does not parse leaves the priority as it was.
  int priority = static_cast<int>(m_request.Priority);
  GetItemInt(kPravIdcPriority, priority);
  m_request.Priority = static_cast<DWORD>(priority);
  const int tos = GetComboSel(kPravIdcTos);
  // With nothing selected Tos keeps its value. A Tos of 2 has no entry in the two-item list of a
  // 1.6 core, so it survives an untouched page.
  if (tos >= 0) m_request.Tos = static_cast<DWORD>(tos);
}

BOOL CSBSrcDlg2::OnApply() {
  m_request.Reserved = m_pModel->ServiceRequestReserved();
  return m_pModel->PutServiceRequest(m_request);
}

// ---------------------------------------------------------------- CReservePage2

BEGIN_MESSAGE_MAP(CReservePage2, CPravPage)
ON_CBN_SELCHANGE(kPravIdcProfile, &CReservePage2::OnProfileChanged)
END_MESSAGE_MAP()

CReservePage2::CReservePage2(CPravEx2* model, bool core16)
    : CPravPage(224, kPravHelpReserve2), m_pModel(model), m_b16(core16) {}

// Pairs each check box with the address of its flag in the model. Exchange, backup and restore all
// go through this list; m_saved is matched by position, so the order has to be the same on every
// call.
std::vector<std::pair<int, DWORD*>> CReservePage2::Flags() {
  // Indexed by unit. The ids are not consecutive: unit 1 is box 239 but unit 2 is box 243, as 240
  // to 242 belong to the events added below.
  static const int kUnitBoxes[Prav::kUnits] = {238, 239, 243, 244, 245, 246, 247, 248};
  std::vector<std::pair<int, DWORD*>> flags;
  for (int n = 0; n < Prav::kUnits; ++n) flags.emplace_back(kUnitBoxes[n], &m_pModel->UnitReserved(n));
  flags.emplace_back(240, &m_pModel->SoftwareEventReserved());
  flags.emplace_back(241, &m_pModel->ExternalEventReserved());
  flags.emplace_back(242, &m_pModel->CoreRegisterEventReserved());
  if (m_b16) flags.emplace_back(kPravIdcDebugInterrupt, &m_pModel->ServiceRequestReserved());
  return flags;
}

// Called back by ListReservationProfiles during OnInitDialog. The mask travels as item data, so
// OnProfileChanged needs no table of its own.
void CReservePage2::OnProfile(const PravReservationProfile& profile) {
  HWND combo = ::GetDlgItem(m_hWnd, kPravIdcProfile);
  const LRESULT index = ::SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(profile.text));
  if (index >= 0) ::SendMessage(combo, CB_SETITEMDATA, static_cast<WPARAM>(index), static_cast<LPARAM>(profile.mask));
}

BOOL CReservePage2::ReloadFromModel() {
  // What Cancel restores: the flags as the page opened, or as Clear or Load left them. A
  // profile also sets the service request's flag, so it is kept too.
  m_saved.clear();
  for (const auto& [id, flag] : Flags()) m_saved.push_back(*flag);
  m_dwSavedSbsrc = m_pModel->ServiceRequestReserved();
  return TRUE;
}

BOOL CReservePage2::OnInitDialog() {
  const BOOL result = CPravPage::OnInitDialog();
  HWND combo = ::GetDlgItem(m_hWnd, kPravIdcProfile);
  ::SendMessage(combo, CB_RESETCONTENT, 0, 0);
  ::SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("(please select)"));
  ::SendMessage(combo, CB_SETCURSEL, 0, 0);
  // Comes after the prompt entry has been added, so the profiles follow it and index 0 can mean
  // that none is chosen.
  m_pModel->ListReservationProfiles(*this);
  return result;
}

void CReservePage2::DoDataExchange(CDataExchange* dx) {
  CPravPage::DoDataExchange(dx);
  // There is no page copy in between: reading the boxes changes the model's flags at once, and
  // other pages see that the next time they fill their controls.
  for (const auto& [id, flag] : Flags()) {
    if (dx->m_bSaveAndValidate)
      *flag = IsButtonChecked(id) ? 1 : 0;
    else
      CheckButton(id, *flag ? BST_CHECKED : BST_UNCHECKED);
  }
  // The second generation keeps no flag behind "Debug Interrupt".
  if (!m_b16 && !dx->m_bSaveAndValidate) CheckButton(kPravIdcDebugInterrupt, BST_UNCHECKED);
}

void CReservePage2::OnProfileChanged() {
  const int index = GetComboSel(kPravIdcProfile);
  // Index 0 is the "(please select)" prompt and has no mask; -1 means no selection.
  if (index <= 0) return;
  m_pModel->SetReservedMask(GetComboData(kPravIdcProfile));
  // The mask has just changed the flags in the model, so the boxes are set again from there.
  UpdateData(FALSE);
}

void CReservePage2::OnReset() {
  const auto flags = Flags();
  // Bounded by both sizes, so nothing is restored from an empty backup if ReloadFromModel has not
  // run.
  for (size_t i = 0; i < flags.size() && i < m_saved.size(); ++i) *flags[i].second = m_saved[i];
  // Needed where Flags leaves this flag out; on a 1.6 core the loop has already restored it and
  // this writes the same value.
  m_pModel->ServiceRequestReserved() = m_dwSavedSbsrc;
}

// ---------------------------------------------------------------- CZr2PRAVDlg

CZr2PRAVDlg::CZr2PRAVDlg(CPravEx2* model, const std::string& name, CWnd* parent, bool core16)
    : CPravSheet(parent, core16 ? kPravDirSection1 : kPravDirSection2),
      m_reservePage(model, core16),
      m_crevtPage(model, core16),
      m_exevtPage(model, core16),
      m_swevtPage(model, core16),
      m_sbsrcPage(model, core16),
      m_pModel(model),
      m_strName(core16 ? std::string() : name) {
  // The order of these calls is the tab order. The service request page has to stay last for the
  // "Setup Interrupt" jump.
  AddPage(&m_reservePage);
  for (int i = 0; i < 4; ++i) {
    // Each page covers two units, so i = 0 to 3 gives first units 0, 2, 4 and 6.
    m_triggerPages[i] = std::make_unique<CZr2TrEvtDlg>(2 * i, model, core16);
    m_triggerPages[i]->m_pSheet = this;
    AddPage(m_triggerPages[i].get());
  }
  AddPage(&m_crevtPage);
  AddPage(&m_exevtPage);
  AddPage(&m_swevtPage);
  AddPage(&m_sbsrcPage);
}

BOOL CZr2PRAVDlg::OnInitDialog() {
  const BOOL result = CPravSheet::OnInitDialog();
  // A 1.6 core sheet drops the name in the constructor, so it keeps the plain caption.
  if (!m_strName.empty())
    SetWindowText(platform::Format("%s - %s", m_strName.c_str(), PravDlgString(kPravCaptionString).c_str()).c_str());
  return result;
}

void CZr2PRAVDlg::ResetModel() { m_pModel->SetDefaults(); }

BOOL CZr2PRAVDlg::LoadModelFile(const char* path) { return m_pModel->LoadFile(path); }

BOOL CZr2PRAVDlg::SaveModelFile(const char* path) { return m_pModel->SaveFile(path); }

BOOL RunZr2PravSheet(CPravEx2& model, const std::string& name, IUnknown* target, Profile::CStgProfile* profile,
                     IUnknown* site, HWND parent, bool core16) {
  CZr2PRAVDlg sheet(&model, name, CWnd::FromHandle(parent), core16);
  sheet.SetTarget(target);
  for (auto& page : sheet.m_triggerPages) {
    // The pages borrow both pointers without taking a reference; the caller has to keep the
    // objects alive until the sheet has closed.
    page->m_pProfile = profile;
    page->m_pSite = site;
  }
  // FALSE does not mean that the model is unchanged, since Load, Save and Clear act on it while
  // the sheet is open.
  const BOOL confirmed = sheet.DoModal() == IDOK;
  sheet.ReleaseTarget();
  return confirmed;
}
