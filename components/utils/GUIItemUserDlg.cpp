/*
 * Lets the user edit the menu entry, toolbar entry, shortcut key and picture of an item reached
 * through IZEBGUIObject. The COM object gathers the item and options, then runs CAssignGUIEntryDlg
 * modally; the item must be set before that. The main dialog loads the item's values into members
 * and writes them back on OK. The key and picture dialogs write to the item themselves, so
 * cancelling the main dialog afterwards doesn't undo their changes. Pictures travel to and from
 * the item as Base64 text, and the preview is rebuilt from what the item holds.
 */
#include "components/utils/GUIItemUserDlg.h"

#include <vector>

#include "platform/com/Bstr.h"
#include "platform/core/Module.h"
#include "platform/resources/Resources.h"
#include "platform/win/HtmlHelp.h"

namespace krvutils {
namespace {

constexpr UINT IDC_GI_AUTO = 540, IDC_GI_MENU_ENABLE = 541, IDC_GI_TOOLBAR_ENABLE = 542, IDC_GI_DEBUG = 543,
               IDC_GI_TITLE = 544, IDC_GI_MENU = 546, IDC_GI_TOOLTIP = 547, IDC_GI_MESSAGE = 548, IDC_GI_MENU_CAT = 549,
               IDC_GI_TOOLBAR_CAT = 550, IDC_GI_PREVIEW = 551, IDC_GI_FROM_RESOURCES = 552, IDC_GI_FROM_FILE = 553,
               IDC_GI_ASSIGN_KEY = 554, IDC_GI_ACCEL = 555, IDC_GI_TITLE_LABEL = 556, IDC_GI_HELP = 557,
               IDC_GI_AUTO_LABEL = 558;
// These overlap the main dialog's ids, which is harmless because a control id is looked up within
// its own dialog.
constexpr UINT IDC_EA_NEXT_KEY = 540, IDC_EA_CTRL = 541, IDC_EA_ALT = 542, IDC_EA_SHIFT = 543, IDC_EA_KEY = 544;
constexpr UINT IDC_BM_AREA = 545;
// BuildImageFilters walks this range number by number, so the filter strings must stay consecutive
// and the BMP one must lie inside it.
constexpr UINT IDS_GI_FIRST_FILTER = 530, IDS_GI_LAST_FILTER = 535, IDS_GI_BMP_FILTER = 534;

// Finds the module by an address within this code, so resources come from the binary that contains
// the dialogs even when that is a DLL and not the program.
HMODULE GUIItemDlgModule() { return platform::ModuleFromAddress(reinterpret_cast<const void*>(&GUIItemDlgModule)); }

// Calls the given getter and takes ownership of the BSTR it returns. A null object, a failure and
// a null string all give an empty text; SysFreeString accepts null, so one call covers each path.
std::string GUIObjectText(IZEBGUIObject* object, HRESULT (IZEBGUIObject::*get)(BSTR*)) {
  BSTR text = nullptr;
  std::string result;
  if (object != nullptr && SUCCEEDED((object->*get)(&text)) && text != nullptr) result = platform::BstrToUtf8(text);
  SysFreeString(text);
  return result;
}

// A missing object or failed getter counts as FALSE, and other nonzero values become exactly TRUE.
BOOL GUIObjectFlag(IZEBGUIObject* object, HRESULT (IZEBGUIObject::*get)(BOOL*)) {
  BOOL on = FALSE;
  if (object == nullptr || FAILED((object->*get)(&on))) return FALSE;
  return on ? TRUE : FALSE;
}

// The part of a document string (parts separated by line feeds); empty when it has none.
std::string DocStringPart(const std::string& text, int index) {
  // Skips one line feed per index step, then cuts at the next one or at the end. In "A\nB\nC",
  // index 1 moves start to 2 and finds the end at 3, giving "B"; index 3 runs out of separators
  // and gives an empty text.
  size_t start = 0;
  for (int i = 0; i < index; ++i) {
    start = text.find('\n', start);
    if (start == std::string::npos) return std::string();
    ++start;
  }
  const size_t end = text.find('\n', start);
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The image filters in the bar form of the file dialogs, BMP's index (1-based) and extension.
struct ImageFilters {
  std::string filter;
  DWORD bmpIndex = 0;
  std::string bmpExtension;
};

ImageFilters BuildImageFilters() {
  ImageFilters made;
  DWORD index = 0;
  for (UINT id = IDS_GI_FIRST_FILTER; id <= IDS_GI_LAST_FILTER; ++id) {
    std::string text;
    // The first string that is missing or lacks a part ends the list, so filters after it are left
    // out too.
    if (!platform::LoadStringText(GUIItemDlgModule(), id, text)) break;
    const std::string description = DocStringPart(text, 3), extension = DocStringPart(text, 4);
    if (description.empty() || extension.empty()) break;
    // A description "Bitmap" with the extension ".bmp" becomes "Bitmap|*.bmp|".
    made.filter += description + "|*" + extension + "|";
    ++index;
    if (id == IDS_GI_BMP_FILTER) {
      // Taken after the increment because file dialogs count filters from 1. With the whole range
      // loaded, id 534 is the fifth filter.
      made.bmpIndex = index;
      // The file dialog expects its default extension without the dot, so ".bmp" is kept as "bmp".
      made.bmpExtension = extension.substr(extension[0] == '.' ? 1 : 0);
    }
  }
  // The doubled bar marks the end of the filter list for CFileDialog.
  made.filter += "All Files (*.*)|*.*||";
  return made;
}

}  // namespace

// ---------------------------------------------------------------- CoZEBGUIItemUserDefDlg

HRESULT CoZEBGUIItemUserDefDlg::SetUserUserItemObj(IUnknown* item) {
  // Dropping the old item first means that an object without the needed interface leaves none set.
  // This call still returns S_OK; the lack shows up as E_NOINTERFACE when the dialog is requested.
  m_object.Reset();
  if (item != nullptr) item->QueryInterface(IID_PPV_ARGS(&m_object));
  return S_OK;
}

HRESULT CoZEBGUIItemUserDefDlg::GetUserItemObj(IUnknown** item) {
  if (item == nullptr) return E_POINTER;
  *item = m_object.Get();
  // The caller receives its own reference and must release it. With no item set, the result is
  // null and still S_OK.
  if (*item != nullptr) (*item)->AddRef();
  return S_OK;
}

HRESULT CoZEBGUIItemUserDefDlg::SetDebuggerEnabled(BOOL enabled) {
  m_bDebuggerEnabled = enabled ? TRUE : FALSE;
  return S_OK;
}

HRESULT CoZEBGUIItemUserDefDlg::SetHelpfilePath(BSTR path) {
  m_strHelpFile = path != nullptr ? platform::BstrToUtf8(path) : std::string();
  return S_OK;
}

HRESULT CoZEBGUIItemUserDefDlg::SetHelpContextId(ULONG id) {
  m_nHelpContext = id;
  return S_OK;
}

HRESULT CoZEBGUIItemUserDefDlg::ShowGUIItemUserSettingsDlg(HWND parent, BSTR caption, LONG* result) {
  if (!m_object) return E_NOINTERFACE;
  const std::string text = caption != nullptr ? platform::BstrToUtf8(caption) : std::string();
  CAssignGUIEntryDlg dialog(m_object.Get(), m_bDebuggerEnabled, parent != nullptr ? CWnd::FromHandle(parent) : nullptr,
                            text.c_str());
  dialog.m_nHelpContext = m_nHelpContext;
  dialog.m_strHelpFile = m_strHelpFile;
  const INT_PTR answer = dialog.DoModal();
  // Receives the DoModal answer, such as IDOK or IDCANCEL. The method returns S_OK for either, so
  // callers must look here to learn whether the user confirmed.
  if (result != nullptr) *result = static_cast<LONG>(answer);
  return S_OK;
}

// ---------------------------------------------------------------- CAssignGUIEntryDlg

BEGIN_MESSAGE_MAP(CAssignGUIEntryDlg, CDialog)
ON_BN_CLICKED(IDC_GI_MENU_ENABLE, &CAssignGUIEntryDlg::OnMenuEnable)
ON_BN_CLICKED(IDC_GI_TOOLBAR_ENABLE, &CAssignGUIEntryDlg::OnToolbarEnable)
ON_BN_CLICKED(IDC_GI_AUTO, &CAssignGUIEntryDlg::OnAutoAssign)
ON_BN_CLICKED(IDC_GI_ASSIGN_KEY, &CAssignGUIEntryDlg::OnAssignKey)
ON_BN_CLICKED(IDC_GI_FROM_RESOURCES, &CAssignGUIEntryDlg::OnBitmapFromResources)
ON_BN_CLICKED(IDC_GI_FROM_FILE, &CAssignGUIEntryDlg::OnBitmapFromFile)
ON_BN_CLICKED(IDC_GI_HELP, &CAssignGUIEntryDlg::OnHelpButton)
ON_MESSAGE(WM_HELP, &CAssignGUIEntryDlg::OnHelpMessage)
ON_WM_PAINT()
END_MESSAGE_MAP()

CAssignGUIEntryDlg::CAssignGUIEntryDlg(IZEBGUIObject* object, BOOL debuggerEnabled, CWnd* parent, const char* caption)
    : CDialog(IDD, parent),
      m_strCaption(caption != nullptr ? caption : ""),
      m_bDebuggerEnabled(debuggerEnabled),
      m_object(object) {
  m_strTitle = GUIObjectText(object, &IZEBGUIObject::GetTitle);
  // Availability is read once, here, and has to be known before LoadValues, which skips the groups
  // that are not available.
  m_bMenuAvailable = GUIObjectFlag(object, &IZEBGUIObject::GetMenuEntryAvailable);
  m_bToolbarAvailable = GUIObjectFlag(object, &IZEBGUIObject::GetToolbarEntryAvailable);
  LoadValues();
}

// The dialog owns the preview bitmap, and deleting the CBitmap also frees its GDI object.
CAssignGUIEntryDlg::~CAssignGUIEntryDlg() { delete m_pPreview; }

// Runs first from the constructor, when there is no window yet, and again after automatic
// completion. Values of unavailable groups keep what they had.
void CAssignGUIEntryDlg::LoadValues() {
  IZEBGUIObject* object = m_object.Get();
  if (object == nullptr) return;
  if (m_bMenuAvailable) {
    m_bMenuEnabled = GUIObjectFlag(object, &IZEBGUIObject::GetMenuEntryEnabled);
    m_strMenu = GUIObjectText(object, &IZEBGUIObject::GetMenuString);
    // Preset so that a getter which fails without writing leaves "no category" and not a random
    // number.
    ULONG category = CGUIItemCAT::kNoCategory;
    object->GetMenuCat(&category);
    m_menuCat.SetMenuCAT(category);
  }
  if (m_bToolbarAvailable) {
    m_bToolbarEnabled = GUIObjectFlag(object, &IZEBGUIObject::GetToolbarEntryEnabled);
    m_strTooltip = GUIObjectText(object, &IZEBGUIObject::GetTooltipString);
    ULONG category = CGUIItemCAT::kNoCategory;
    object->GetToolbarCat(&category);
    m_toolbarCat.SetMenuCAT(category);
  }
  if (m_bMenuAvailable || m_bToolbarAvailable) {
    m_strMessage = GUIObjectText(object, &IZEBGUIObject::GetMessageString);
    m_strAccel = GUIObjectText(object, &IZEBGUIObject::GetAcceleratorString);
  }
  if (m_bDebuggerEnabled) m_bDebug = GUIObjectFlag(object, &IZEBGUIObject::IsDebugMode);
  // UpdateData needs existing controls. During construction the values just wait in the members
  // until OnInitDialog shows them.
  if (m_hWnd != nullptr) UpdateData(FALSE);
}

// Writes the groups under the same conditions as LoadValues reads them, so unavailable entries of
// the item aren't touched. The title is not written back, and neither is the shortcut text,
// because CEditAccel stores the key itself.
void CAssignGUIEntryDlg::SaveValues() {
  IZEBGUIObject* object = m_object.Get();
  if (object == nullptr) return;
  if (m_bMenuAvailable) {
    object->SetMenuString(platform::Bstr(m_strMenu).Get());
    object->SetMenuCat(m_menuCat.GetMenuCAT());
    object->SetMenuEntryEnabled(m_bMenuEnabled ? TRUE : FALSE);
  }
  if (m_bToolbarAvailable) {
    object->SetTooltipString(platform::Bstr(m_strTooltip).Get());
    object->SetToolbarCat(m_toolbarCat.GetMenuCAT());
    object->SetToolbarEntryEnabled(m_bToolbarEnabled ? TRUE : FALSE);
  }
  if (m_bMenuAvailable || m_bToolbarAvailable) object->SetMessageString(platform::Bstr(m_strMessage).Get());
  if (m_bDebuggerEnabled) object->SetDebugMode(m_bDebug ? TRUE : FALSE);
}

void CAssignGUIEntryDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  // The first exchange, run by CDialog::OnInitDialog, attaches the category members to their
  // controls. Later exchanges find them attached already.
  DDX_Control(dx, IDC_GI_MENU_CAT, m_menuCat);
  DDX_Control(dx, IDC_GI_TOOLBAR_CAT, m_toolbarCat);
  DDX_Text(dx, IDC_GI_MENU, m_strMenu);
  DDX_Text(dx, IDC_GI_TOOLTIP, m_strTooltip);
  DDX_Text(dx, IDC_GI_MESSAGE, m_strMessage);
  DDX_Text(dx, IDC_GI_TITLE, m_strTitle);
  DDX_Text(dx, IDC_GI_ACCEL, m_strAccel);
  DDX_Check(dx, IDC_GI_MENU_ENABLE, m_bMenuEnabled);
  DDX_Check(dx, IDC_GI_TOOLBAR_ENABLE, m_bToolbarEnabled);
  DDX_Check(dx, IDC_GI_DEBUG, m_bDebug);
  if (!dx->m_bSaveAndValidate) {
    // The boxes show the loaded categories (the loading may have come before the window).
    if (m_bMenuAvailable) m_menuCat.SetMenuCAT(m_menuCat.GetMenuCAT());
    if (m_bToolbarAvailable) m_toolbarCat.SetMenuCAT(m_toolbarCat.GetMenuCAT());
  }
}

BOOL CAssignGUIEntryDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  if (!m_strCaption.empty()) SetWindowText(m_strCaption.c_str());
  // Init has to follow the base call, which gives the boxes their windows. The UpdateData after it
  // sets the loaded categories once more, now on the initialised boxes.
  m_menuCat.Init();
  m_toolbarCat.Init();
  UpdateData(FALSE);
  // Debugging and automatic completion are offered for script items alone; for other items those
  // controls are hidden.
  if (GUIObjectFlag(m_object.Get(), &IZEBGUIObject::IsScriptItem)) {
    SetDlgItemText(IDC_GI_TITLE_LABEL, "Macro title:");
    GetDlgItem(IDC_GI_DEBUG)->EnableWindow(m_bDebuggerEnabled);
  } else {
    for (UINT id : {IDC_GI_DEBUG, IDC_GI_AUTO, IDC_GI_AUTO_LABEL}) GetDlgItem(id)->ShowWindow(SW_HIDE);
  }
  GetDlgItem(IDC_GI_MENU_ENABLE)->EnableWindow(m_bMenuAvailable);
  GetDlgItem(IDC_GI_TOOLBAR_ENABLE)->EnableWindow(m_bToolbarAvailable);
  UpdateEnabling();
  RefreshPreview();
  return TRUE;
}

// Decides from the members, not from the check boxes, so click handlers must call UpdateData(TRUE)
// first. An entry counts when it is both available and switched on. With the toolbar on and the
// menu off, the tooltip and picture controls work, the menu text and message are disabled, and a
// key can still be assigned.
void CAssignGUIEntryDlg::UpdateEnabling() {
  const BOOL menu = m_bMenuEnabled && m_bMenuAvailable, toolbar = m_bToolbarEnabled && m_bToolbarAvailable;
  for (UINT id : {IDC_GI_MENU_CAT, IDC_GI_MENU, IDC_GI_MESSAGE}) GetDlgItem(id)->EnableWindow(menu);
  for (UINT id : {IDC_GI_TOOLBAR_CAT, IDC_GI_TOOLTIP, IDC_GI_FROM_RESOURCES, IDC_GI_FROM_FILE, IDC_GI_PREVIEW})
    GetDlgItem(id)->EnableWindow(toolbar);
  GetDlgItem(IDC_GI_ASSIGN_KEY)->EnableWindow(menu || toolbar);
}

// Throws the old bitmap away and builds a new one from the item's Base64 text. If the toolbar
// entry is off, or the text is empty or unreadable, m_pPreview stays null and OnPaint draws
// nothing.
void CAssignGUIEntryDlg::RefreshPreview() {
  delete m_pPreview;
  m_pPreview = nullptr;
  if (m_object && m_bToolbarAvailable && m_bToolbarEnabled) {
    const std::string text = GUIObjectText(m_object.Get(), &IZEBGUIObject::GetBitmapBase64);
    CWnd* frame = GetDlgItem(IDC_GI_PREVIEW);
    ZEBDib dib;
    if (!text.empty() && frame != nullptr && dib.ReadFromBase64Stream(text.c_str())) {
      CRect client;
      frame->GetClientRect(&client);
      // The limits are the frame's client size and must be set before the bitmap is made, so that
      // a large picture is reduced to fit.
      dib.SetShrinkParameter(static_cast<DWORD>(client.Width()), static_cast<DWORD>(client.Height()));
      auto* bitmap = new CBitmap;
      if (dib.FillSysColorBitmap(*bitmap, TRUE)) {
        // From here the member owns the bitmap; on the other branch it is deleted at once.
        m_pPreview = bitmap;
        m_szPreview = dib.GetBitmapSize();
        // OnPaint draws on the dialog, not on the frame control, so the frame's corner is
        // converted through screen coordinates into the dialog's own.
        POINT corner{client.left, client.top};
        ::ClientToScreen(frame->m_hWnd, &corner);
        ::ScreenToClient(m_hWnd, &corner);
        // Centres a smaller picture: 16 pixels in a frame 40 wide move right by 12.
        if (m_szPreview.cx < client.Width()) corner.x += (client.Width() - m_szPreview.cx) / 2;
        if (m_szPreview.cy < client.Height()) corner.y += (client.Height() - m_szPreview.cy) / 2;
        m_ptPreview = CPoint(corner.x, corner.y);
      } else {
        delete bitmap;
      }
    }
  }
  // Needed even without a new bitmap, so that the previous picture is erased. UpdateWindow
  // repaints at once instead of waiting for the message queue.
  Invalidate();
  UpdateWindow();
}

void CAssignGUIEntryDlg::OnPaint() {
  // Must be created before the early return: its constructor calls BeginPaint, which validates the
  // window. Without that, Windows would keep sending WM_PAINT.
  CPaintDC dc(this);
  if (m_pPreview == nullptr) return;
  CDC memory;
  if (!memory.CreateCompatibleDC(&dc)) return;
  CBitmap* old = memory.SelectObject(m_pPreview);
  dc.BitBlt(m_ptPreview.x, m_ptPreview.y, m_szPreview.cx, m_szPreview.cy, &memory, 0, 0, SRCCOPY);
  // The bitmap has to leave the memory DC before that DC is destroyed, and a bitmap can be
  // selected into just one DC at a time.
  memory.SelectObject(old);
}

void CAssignGUIEntryDlg::OnMenuEnable() {
  UpdateData(TRUE);
  UpdateEnabling();
}

void CAssignGUIEntryDlg::OnToolbarEnable() {
  UpdateData(TRUE);
  UpdateEnabling();
  // The preview depends on the toolbar switch, so it appears or disappears with the check box.
  RefreshPreview();
}

void CAssignGUIEntryDlg::OnAutoAssign() {
  if (!m_object) return;
  m_object->AutoCompleteGUIEntry();
  // Reloads the fields from the completed item, which replaces entries typed but not yet saved.
  LoadValues();
}

void CAssignGUIEntryDlg::OnAssignKey() {
  CEditAccel dialog(m_object.Get(), this);
  if (dialog.DoModal() != IDOK) return;
  // Collects what the user has typed before the shortcut text is replaced. Otherwise
  // UpdateData(FALSE) would put the older member values back into the other fields.
  UpdateData(TRUE);
  m_strAccel = GUIObjectText(m_object.Get(), &IZEBGUIObject::GetAcceleratorString);
  UpdateData(FALSE);
}

void CAssignGUIEntryDlg::OnBitmapFromResources() {
  CUserDefBitmapDlg dialog(m_object.Get(), this);
  dialog.DoModal();
  // The picture dialog stores its choice in the item, so its answer needn't be examined; the
  // refresh simply reads the item again.
  RefreshPreview();
}

void CAssignGUIEntryDlg::OnBitmapFromFile() {
  CImageLoadDlg dialog(this);
  if (dialog.DoModal() != IDOK || !m_object) return;
  BSTR text = dialog.m_image.GenerateBase64Stream();
  if (text != nullptr) m_object->SetBitmapBase64(text);
  // The generated text belongs to this function and is freed whether or not it was passed on.
  SysFreeString(text);
  RefreshPreview();
}

void CAssignGUIEntryDlg::OnHelpButton() {
  // A path shorter than two characters counts as no help file, and the context 0xFFFFFFFF as no
  // topic. In either case the help button and F1 do nothing.
  if (m_strHelpFile.size() >= 2 && m_nHelpContext != 0xFFFFFFFF)
    ::HtmlHelp(m_hWnd, m_strHelpFile.c_str(), HH_HELP_CONTEXT, m_nHelpContext);
}

LRESULT CAssignGUIEntryDlg::OnHelpMessage(WPARAM, LPARAM) {
  OnHelpButton();
  return TRUE;
}

void CAssignGUIEntryDlg::OnOK() {
  // UpdateData returns FALSE when an exchange fails, and the dialog then stays open with nothing
  // saved.
  if (!UpdateData(TRUE)) return;
  SaveValues();
  EndDialog(IDOK);
}

// ---------------------------------------------------------------- CEditAccel

BEGIN_MESSAGE_MAP(CEditAccel, CDialog)
ON_BN_CLICKED(IDC_EA_NEXT_KEY, &CEditAccel::OnNextKey)
ON_BN_CLICKED(IDC_EA_CTRL, &CEditAccel::OnModifier)
ON_BN_CLICKED(IDC_EA_ALT, &CEditAccel::OnModifier)
ON_BN_CLICKED(IDC_EA_SHIFT, &CEditAccel::OnModifier)
END_MESSAGE_MAP()

CEditAccel::CEditAccel(IZEBGUIObject* object, CWnd* parent) : CDialog(IDD, parent), m_object(object) {
  // Without an object the members keep their defaults, and m_bHasObject is not set.
  if (!object) return;
  tagZEBACCEL accel{};
  // A failed getter may have filled the structure partly, so it is zeroed again before use.
  if (FAILED(object->GetAccel(&accel))) accel = tagZEBACCEL{};
  m_accel.SetAccel(accel);
  m_strKey = m_accel.GenerateDescription(TRUE);
  m_bCtrl = m_accel.GetCtrlControlFlag() ? 1 : 0;
  m_bAlt = m_accel.GetAltControlFlag() ? 1 : 0;
  m_bShift = m_accel.GetShiftControlFlag() ? 1 : 0;
  m_bHasObject = TRUE;
}

void CEditAccel::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Check(dx, IDC_EA_CTRL, m_bCtrl);
  DDX_Check(dx, IDC_EA_ALT, m_bAlt);
  DDX_Check(dx, IDC_EA_SHIFT, m_bShift);
  DDX_Text(dx, IDC_EA_KEY, m_strKey);
}

BOOL CEditAccel::OnInitDialog() {
  CDialog::OnInitDialog();
  // OK stays disabled until a key is captured or a modifier box is clicked, so an unchanged
  // shortcut can't be confirmed.
  GetDlgItem(IDOK)->EnableWindow(FALSE);
  return TRUE;
}

// Starts waiting for one key press. The focus moves from the button to the dialog itself and is
// remembered, so that PreTranslateMessage can restore it after the key is caught.
void CEditAccel::OnNextKey() {
  m_bCapturing = TRUE;
  GetDlgItem(IDC_EA_NEXT_KEY)->EnableWindow(m_bHasObject);
  m_hPreviousFocus = ::GetFocus();
  SetFocus();
}

void CEditAccel::OnModifier() { GetDlgItem(IDOK)->EnableWindow(TRUE); }

// Sees the key before the dialog's own keyboard handling, which would otherwise use Space or the
// arrows to operate controls.
BOOL CEditAccel::PreTranslateMessage(MSG* msg) {
  if (m_bCapturing && msg->message == WM_KEYDOWN) {
    const UINT code = static_cast<UINT>(msg->wParam) & 0xFF;
    // In Windows virtual-key codes these ranges run from Space through the navigation keys to the
    // digits, then the letters, then the numeric keypad and F1 to F24. Enter (13), Escape (27) and
    // Shift (16) fall outside, so they go to the base class and the capture continues.
    if ((code >= 32 && code <= 57) || (code >= 65 && code <= 90) || (code >= 96 && code <= 135)) {
      // Fetches the modifier boxes first, because the UpdateData(FALSE) below rewrites them from
      // the members. It also overwrites m_strKey, so the new description must be made afterwards.
      UpdateData(TRUE);
      m_accel.SetVirtualKeyCode(static_cast<WORD>(msg->wParam));
      m_strKey = m_accel.GenerateDescription(TRUE);
      m_bCapturing = FALSE;
      if (m_hPreviousFocus != nullptr && ::IsWindow(m_hPreviousFocus)) ::SetFocus(m_hPreviousFocus);
      GetDlgItem(IDC_EA_NEXT_KEY)->EnableWindow(TRUE);
      GetDlgItem(IDOK)->EnableWindow(TRUE);
      UpdateData(FALSE);
      // Reports the message as handled, so the captured key has no further effect in the dialog.
      return TRUE;
    }
  }
  return CDialog::PreTranslateMessage(msg);
}

void CEditAccel::OnOK() {
  if (!UpdateData(TRUE)) return;
  // The modifiers come from the check boxes at this point, while the key code was already put into
  // m_accel on capture. The item gets the combined value, and OnAssignKey then reads its text
  // back.
  m_accel.SetCtrlControlFlag(m_bCtrl ? TRUE : FALSE);
  m_accel.SetAltControlFlag(m_bAlt ? TRUE : FALSE);
  m_accel.SetShiftControlFlag(m_bShift ? TRUE : FALSE);
  if (m_object) {
    m_strKey = m_accel.GenerateDescription(TRUE);
    m_object->SetAccel(static_cast<tagZEBACCEL>(m_accel));
  }
  EndDialog(IDOK);
}

// ---------------------------------------------------------------- CUserDefBitmapDlg

BEGIN_MESSAGE_MAP(CUserDefBitmapDlg, CDialog)
ON_COMMAND_RANGE(CUserDefBitmapDlg::kFirstToolbar + CUserDefBitmapDlg::kCommandOffset,
                 CUserDefBitmapDlg::kFirstToolbar + CUserDefBitmapDlg::kCommandOffset + CUserDefBitmapDlg::kCount - 1,
                 &CUserDefBitmapDlg::OnPicture)
END_MESSAGE_MAP()

CUserDefBitmapDlg::CUserDefBitmapDlg(IZEBGUIObject* object, CWnd* parent) : CDialog(IDD, parent), m_object(object) {}

// Lays the pictures out in rows inside the group box, each as a small toolbar. A toolbar that
// can't be created or loaded is skipped without leaving a gap.
BOOL CUserDefBitmapDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  CRect area;
  if (CWnd* group = GetDlgItem(IDC_BM_AREA)) {
    group->GetWindowRect(&area);
    ScreenToClient(&area);
  }
  CPoint at = area.TopLeft();
  int rowHeight = 0;
  for (int i = 0; i < kCount; ++i) {
    CToolBar& bar = m_toolbars[i];
    if (!bar.CreateEx(this, TBSTYLE_FLAT, 0x50002800, RECT{0, 0, 0, 0}, 1) ||
        !bar.LoadToolBar(kFirstToolbar + static_cast<UINT>(i)))
      continue;
    CRect button;
    // The bar is sized to its first button, so just that button shows.
    bar.GetItemRect(0, &button);
    // Starts a new row when the button would reach the right edge. With an area from 10 to 50 and
    // buttons 16 wide, two fit at 10 and 26, and the third would end at 58 and wraps to 10. The
    // second condition keeps a button wider than the area from wrapping in an empty row.
    if (at.x + button.Width() >= area.right && at.x > area.left) {
      at.x = area.left;
      at.y += rowHeight;
      rowHeight = 0;
    }
    bar.MoveWindow(at.x, at.y, button.Width(), button.Height());
    at.x += button.Width();
    // The tallest button of a row decides how far down the next row begins.
    rowHeight = std::max(rowHeight, static_cast<int>(button.Height()));
  }
  return TRUE;
}

void CUserDefBitmapDlg::OnPicture(UINT command) {
  ZEBDib dib;
  // Taking the offset off the command gives the toolbar's resource id. A toolbar resource and its
  // bitmap share one id, so the same number loads the picture.
  if (dib.LoadBitmapResource(GUIItemDlgModule(), command - kCommandOffset) && m_object) {
    BSTR text = dib.GenerateBase64Stream();
    if (text != nullptr) m_object->SetBitmapBase64(text);
    SysFreeString(text);
  }
  EndDialog(IDOK);
}

// ---------------------------------------------------------------- CImageLoadDlg

namespace {
const ImageFilters& GUIItemImageFilters() {
  // Built once on first use and kept for the life of the module, so the character pointers given
  // to CFileDialog stay valid while the dialog uses them.
  static const ImageFilters filters = BuildImageFilters();
  return filters;
}
}  // namespace

CImageLoadDlg::CImageLoadDlg(CWnd* parent)
    : CFileDialog(TRUE, GUIItemImageFilters().bmpExtension.c_str(), nullptr, OFN_HIDEREADONLY | OFN_FILEMUSTEXIST,
                  GUIItemImageFilters().filter.c_str(), parent) {
  m_ofn.nFilterIndex = GUIItemImageFilters().bmpIndex;
  m_ofn.lpstrTitle = "Select Toolbar Image from File";
}

// Opens the file dialog again until the chosen file loads as an image or the user cancels. IDOK
// therefore means that m_image holds a loaded picture, which OnBitmapFromFile relies on.
INT_PTR CImageLoadDlg::DoModal() {
  for (;;) {
    const INT_PTR answer = CFileDialog::DoModal();
    if (answer != IDOK) return answer;
    const std::string path = GetPathName();
    if (m_image.OpenBitmapFile(path.c_str()) && m_image.LoadBitmapA()) return IDOK;
  }
}

}  // namespace krvutils
