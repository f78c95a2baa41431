#include "framework/commands/ZebCommonOleCtrlContainer.h"

#include <cstring>
#include <vector>

#include "framework/commands/OleCmdTarHelper.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Menu.h"

namespace {

// Keys and dialog codes the window layer does not name.
constexpr WPARAM kZebVkCancel = 0x03, kZebVkExecute = 0x2B;
constexpr LRESULT kZebDlgCodeDefPushButton = 0x10, kZebDlgCodeUndefPushButton = 0x20, kZebDlgCodeWantChars = 0x80, kZebDlgCodeWantAllKeys = 0x4;
constexpr UINT kZebWmSysChar = 0x0106;
// The most controls a mnemonic search looks at.
constexpr size_t kZebMnemonicCandidates = 512;

WPARAM ZebUpper(WPARAM character) { return character >= 'a' && character <= 'z' ? character - 'a' + 'A' : character; }

LOGFONT ZebContainerFont(const char* face, LONG height) {
  LOGFONT font{};
  font.lfHeight = height;
  font.lfWeight = 160;
  std::strncpy(font.lfFaceName, face, sizeof font.lfFaceName - 1);
  return font;
}

// True when the window's COM object says it lives in a managed host frame.
bool ZebIsManagedHostWindow(CWnd* wnd) {
  if (wnd == nullptr) return false;
  IZEBWindowHostPlatform* platform = nullptr;
  if (FAILED(wnd->InternalQueryInterface(&IID_IZEBWindowHostPlatform, reinterpret_cast<void**>(&platform))) ||
      platform == nullptr)
    return false;
  DWORD managed = 0;
  const bool result = SUCCEEDED(platform->IsManagedHostFrame(&managed)) && managed != 0;
  platform->Release();
  return result;
}

}  // namespace

// ---- CZebCommonOccManager ----

CZebCommonOccManager* CZebCommonOccManager::GetCommonZEBOccManager() {
  static CZebCommonOccManager manager;
  return &manager;
}

COleControlContainer* CZebCommonOccManager::CreateContainer(CWnd* wnd) { return new CZebCommonOleCtrlContainer(wnd); }

namespace {

// The site of a window of the dialog that is an OLE control, null for any other.
COleControlSite* ZebSiteOf(CWnd* dialog, HWND hwnd) {
  CWnd* wnd = CWnd::FromHandlePermanent(hwnd);
  if (wnd != nullptr && wnd->m_pCtrlSite != nullptr) return wnd->m_pCtrlSite;
  if (dialog->m_pCtrlCont == nullptr) return nullptr;
  auto it = dialog->m_pCtrlCont->m_siteMap.find(hwnd);
  return it != dialog->m_pCtrlCont->m_siteMap.end() ? it->second : nullptr;
}

// The site of the focus window or of one of its parents below the dialog.
COleControlSite* ZebFocusSite(CWnd* dialog, HWND focus) {
  for (HWND hwnd = focus; hwnd != nullptr && hwnd != dialog->m_hWnd; hwnd = ::GetParent(hwnd)) {
    if (COleControlSite* site = ZebSiteOf(dialog, hwnd)) return site;
    if (::GetParent(hwnd) == dialog->m_hWnd) break;
  }
  return nullptr;
}

// The control the focus lies in: the OLE control whose window holds it, else the focus window.
HWND ZebFocusControl(CWnd* dialog, HWND focus) {
  COleControlSite* site = ZebFocusSite(dialog, focus);
  return site != nullptr && site->m_hWnd != nullptr ? site->m_hWnd : focus;
}

BOOL ZebFocusMoved(CWnd* dialog, HWND focus, BOOL handled);

// Clicks a dialog item: a disabled one beeps, an OLE control through DoClick, a button by
// BM_CLICK, anything else by its command.
BOOL ZebClickDialogItem(CWnd* dialog, int id) {
  HWND item = ::GetDlgItem(dialog->m_hWnd, id);
  if (item == nullptr) {
    // An id without a window: the command goes to the dialog.
    ::SendMessage(dialog->m_hWnd, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED), 0);
    return TRUE;
  }
  if (!::IsWindowEnabled(item)) {
    ::MessageBeep(0);
    return TRUE;
  }
  COleControlSite* site = nullptr;
  if (dialog->m_pCtrlCont != nullptr) {
    auto it = dialog->m_pCtrlCont->m_siteMap.find(item);
    if (it != dialog->m_pCtrlCont->m_siteMap.end()) site = it->second;
  }
  if (site != nullptr) {
    try {
      site->InvokeHelperV(DISPID_DOCLICK, DISPATCH_METHOD, VT_EMPTY, nullptr, nullptr, nullptr);
    } catch (...) {
      // A control that cannot be clicked stays as it is.
    }
    return TRUE;
  }
  ::SendMessage(item, BM_CLICK, 0, 0);
  return TRUE;
}

// True when the control's mnemonics (its control information's accelerators) hold the character.
bool ZebSiteHasMnemonic(COleControlSite* site, WPARAM character) {
  if (site->m_ctlInfo.hAccel == nullptr || site->m_ctlInfo.cAccel == 0) return false;
  std::vector<ACCEL> entries(site->m_ctlInfo.cAccel);
  const int count = ::CopyAcceleratorTable(site->m_ctlInfo.hAccel, entries.data(), static_cast<int>(entries.size()));
  const WPARAM upper = ZebUpper(character);
  for (int i = 0; i < count; ++i)
    if (entries[i].key == character || entries[i].key == upper) return true;
  return false;
}

// True when the window's text marks the character as its mnemonic ('&' before it; "&&" is none).
bool ZebTextHasMnemonic(HWND hwnd, WPARAM character) {
  char text[256] = {};
  ::GetWindowText(hwnd, text, sizeof text);
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p != '&') continue;
    if (p[1] == '&') {
      ++p;
      continue;
    }
    return p[1] != '\0' && ZebUpper(static_cast<unsigned char>(p[1])) == ZebUpper(character);
  }
  return false;
}

bool ZebIsLabel(HWND hwnd) {
  char name[16] = {};
  ::GetClassName(hwnd, name, sizeof name);
  return std::strcmp(name, "Static") == 0 || std::strcmp(name, "STATIC") == 0;
}

// The control of the dialog that a mnemonic character names, searched from the control after the
// focus, round the dialog's controls: an OLE control whose mnemonics hold it, or a control whose
// text marks it (a label stands for the next tab item after it); disabled controls are skipped.
// Null when no control has it.
HWND ZebFindMnemonic(CWnd* dialog, HWND focus, WPARAM character) {
  std::vector<HWND> controls;
  for (HWND h = ::GetWindow(dialog->m_hWnd, GW_CHILD); h != nullptr && controls.size() < kZebMnemonicCandidates;
       h = ::GetWindow(h, GW_HWNDNEXT))
    controls.push_back(h);
  const HWND from = ZebFocusControl(dialog, focus);
  size_t start = 0;
  for (size_t i = 0; i < controls.size(); ++i)
    if (controls[i] == from) start = i + 1;
  const size_t count = controls.size();
  for (size_t n = 0; n < count; ++n) {
    const size_t at = (start + n) % count;
    HWND candidate = controls[at];
    if (!::IsWindowVisible(candidate)) continue;
    if (COleControlSite* site = ZebSiteOf(dialog, candidate)) {
      if (::IsWindowEnabled(candidate) && ZebSiteHasMnemonic(site, character)) return candidate;
      continue;
    }
    if (!ZebTextHasMnemonic(candidate, character)) continue;
    if (ZebIsLabel(candidate)) {
      // The label's control: the next visible tab stop after it.
      candidate = nullptr;
      for (size_t k = 1; k < count && candidate == nullptr; ++k) {
        HWND next = controls[(at + k) % count];
        if (::IsWindowVisible(next) && (::GetWindowLong(next, GWL_STYLE) & WS_TABSTOP)) candidate = next;
      }
    }
    if (candidate != nullptr && ::IsWindowEnabled(candidate)) return candidate;
  }
  return nullptr;
}

// Sends an OLE control the mnemonic message (IOleControl::OnMnemonic).
void ZebSendMnemonic(COleControlSite* site, LPMSG msg) {
  IOleControl* control = nullptr;
  if (site->m_pObject == nullptr || FAILED(site->m_pObject->QueryInterface(IID_PPV_ARGS(&control))) ||
      control == nullptr)
    return;
  control->OnMnemonic(msg);
  control->Release();
}

}  // namespace

BOOL CZebCommonOccManager::IsDialogMessage(CWnd* dialog, LPMSG msg) {
  if (dialog == nullptr || msg == nullptr) return FALSE;
  const HWND focus = ::GetFocus();
  const UINT message = msg->message;
  if ((message >= WM_KEYDOWN && message <= 0x109) || (message >= WM_MOUSEMOVE && message <= 0x20D)) {
    COleControlSite* site = ZebFocusSite(dialog, focus);
    if (site != nullptr) {
      if (site->m_pActiveObject != nullptr && site->m_pActiveObject->TranslateAccelerator(msg) == S_OK) return TRUE;
      if (message == WM_KEYDOWN || message == WM_KEYUP || message == WM_CHAR) {
        if ((site->m_ctlInfo.dwFlags & CTRLINFO_EATS_RETURN) && msg->wParam == VK_RETURN) return FALSE;
        if ((site->m_ctlInfo.dwFlags & CTRLINFO_EATS_ESCAPE) && msg->wParam == VK_ESCAPE) return FALSE;
      }
    }
  }
  if (message == WM_KEYDOWN) {
    const LRESULT code = ::SendMessage(msg->hwnd, WM_GETDLGCODE, msg->wParam, reinterpret_cast<LPARAM>(msg));
    switch (msg->wParam) {
      case kZebVkCancel:
      case VK_ESCAPE:
        return ZebClickDialogItem(dialog, IDCANCEL);
      case VK_RETURN:
      case kZebVkExecute: {
        if (focus != nullptr && (code & kZebDlgCodeDefPushButton)) return ZebClickDialogItem(dialog, ::GetDlgCtrlID(focus));
        const LRESULT def = ::SendMessage(dialog->m_hWnd, DM_GETDEFID, 0, 0);
        return ZebClickDialogItem(dialog, HIWORD(def) == 0x534B ? LOWORD(def) : IDOK);
      }
      case VK_TAB: {
        if (code & DLGC_WANTTAB) break;
        // The next tab item after the control the focus lies in: an OLE control's own window when
        // the focus is in one of its windows.
        const bool back = (msg->lParam & 1) != 0 || GetKeyState(VK_SHIFT) < 0;
        HWND next = ::GetNextDlgTabItem(dialog->m_hWnd, ZebFocusControl(dialog, focus), back ? TRUE : FALSE);
        if (next != nullptr) {
          ::SetFocus(next);
          if (::SendMessage(next, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) ::SendMessage(next, EM_SETSEL, 0, -1);
        }
        return ZebFocusMoved(dialog, focus, TRUE);
      }
      case VK_LEFT:
      case VK_UP:
      case VK_RIGHT:
      case VK_DOWN: {
        if (code & DLGC_WANTARROWS) break;
        // Within the group, onto an OLE control; any other item as the system's handling moves.
        const BOOL previous = msg->wParam == VK_LEFT || msg->wParam == VK_UP;
        HWND next = ::GetNextDlgGroupItem(dialog->m_hWnd, ZebFocusControl(dialog, focus), previous);
        if (next == nullptr || ZebSiteOf(dialog, next) == nullptr) break;
        ::SetFocus(next);
        return ZebFocusMoved(dialog, focus, TRUE);
      }
      default:
        break;
    }
  }
  const bool alt = GetKeyState(VK_MENU) < 0;
  if (message == WM_CHAR || (message == kZebWmSysChar && msg->wParam != ' ' && (focus != nullptr || alt))) {
    if (msg->hwnd == dialog->m_hWnd) return TRUE;
    bool keep = false;
    if (message == WM_CHAR) {
      const LRESULT code = ::SendMessage(msg->hwnd, WM_GETDLGCODE, msg->wParam, reinterpret_cast<LPARAM>(msg));
      keep = (code & (kZebDlgCodeWantChars | kZebDlgCodeWantAllKeys)) || (msg->wParam == '\t' && (code & DLGC_WANTTAB));
    }
    if (!keep) {
      if (msg->wParam == ' ') return TRUE;
      // The control the mnemonic names: an OLE control is sent it; any other is the system's.
      if (HWND named = ZebFindMnemonic(dialog, focus, msg->wParam)) {
        if (COleControlSite* site = ZebSiteOf(dialog, named)) {
          ZebSendMnemonic(site, msg);
          return TRUE;
        }
      }
    }
  }
  return ZebFocusMoved(dialog, focus, ::IsDialogMessage(dialog->m_hWnd, msg));
}

namespace {

// After a key moved the focus from `focus` (handled): the new focus control UI-activated, the old
// one UI-deactivated and the default push button recomputed; answers `handled`.
BOOL ZebFocusMoved(CWnd* dialog, HWND focus, BOOL handled) {
  const HWND now = ::GetFocus();
  if (handled && now != focus) {
    if (COleControlSite* site = ZebFocusSite(dialog, now)) site->DoVerb(OLEIVERB_UIACTIVATE, nullptr);
  }
  if (focus != nullptr && ::IsWindow(focus)) {
    if (now != focus) {
      COleControlSite* old = ZebFocusSite(dialog, focus);
      if (old != nullptr && old->m_pInPlaceObject != nullptr) old->m_pInPlaceObject->UIDeactivate();
    }
    if (::IsWindow(dialog->m_hWnd) && now != nullptr && now != focus) {
      // A focused push button becomes the default, else the dialog's default id stays it.
      const LRESULT code = ::SendMessage(now, WM_GETDLGCODE, 0, 0);
      if (code & (kZebDlgCodeDefPushButton | kZebDlgCodeUndefPushButton))
        ::SendMessage(dialog->m_hWnd, DM_SETDEFID, static_cast<WPARAM>(::GetDlgCtrlID(now)), 0);
    }
  }
  return handled;
}

}  // namespace

// ---- CZebCommonOleCtrlContainer ----

const LOGFONT CZebCommonOleCtrlContainer::m_LogFontNativeCtrl = ZebContainerFont("Courier", 12);
const LOGFONT CZebCommonOleCtrlContainer::m_LogFontManagedCtrl = ZebContainerFont("Arial", 11);

BEGIN_INTERFACE_MAP(CZebCommonOleCtrlContainer, COleControlContainer)
INTERFACE_PART(CZebCommonOleCtrlContainer, IID_IOleCommandTarget, OleCommandTarget)
END_INTERFACE_MAP()

AFX_IMPLEMENT_PART_IUNKNOWN(CZebCommonOleCtrlContainer, OleCommandTarget)

CZebCommonOleCtrlContainer::CZebCommonOleCtrlContainer(CWnd* wnd) : COleControlContainer(wnd) {
  m_bManagedFont = ZebIsManagedHostWindow(wnd);
  m_ambientFont.CreateFontIndirect(m_bManagedFont ? &m_LogFontManagedCtrl : &m_LogFontNativeCtrl);
  CreateOleFont(&m_ambientFont);
}

CZebCommonOleCtrlContainer::~CZebCommonOleCtrlContainer() = default;

void CZebCommonOleCtrlContainer::InsertControlIntoControlContainer(CZebCommonCtrlView* view) {
  if (view == nullptr) return;
  view->SetNewControlContainer(this);
  COleControlSite* site = view->GetControlSite();
  m_listSitesOrWnds.push_back(new COleControlSiteOrWnd(site));
  m_siteMap[view->m_hWnd] = site;
}

void CZebCommonOleCtrlContainer::RemoveControlFromControlContainer(CZebCommonCtrlView* view) {
  if (view == nullptr) return;
  m_siteMap.erase(view->m_hWnd);
  COleControlSite* site = view->GetControlSite();
  for (auto it = m_listSitesOrWnds.begin(); it != m_listSitesOrWnds.end(); ++it) {
    if ((*it)->m_pSite == site) {
      delete *it;
      m_listSitesOrWnds.erase(it);
      break;
    }
  }
}

HRESULT CZebCommonOleCtrlContainer::XOleCommandTarget::QueryStatus(const GUID* group, ULONG count, OLECMD* commands,
                                                                   OLECMDTEXT* text) {
  METHOD_PROLOGUE(CZebCommonOleCtrlContainer, OleCommandTarget)
  return _ZebQueryStatusOleCommandHelper(pThis->m_pWnd, group, count, commands, text);
}

HRESULT CZebCommonOleCtrlContainer::XOleCommandTarget::Exec(const GUID* group, DWORD id, DWORD option, VARIANT* in,
                                                            VARIANT* out) {
  METHOD_PROLOGUE(CZebCommonOleCtrlContainer, OleCommandTarget)
  return _ZebExecOleCommandHelper(pThis->m_pWnd, group, id, option, in, out);
}

// ---- CZebCommonCtrlView ----

IMPLEMENT_DYNCREATE(CZebCommonCtrlView, CView)

void CZebCommonCtrlView::SetNewControlContainer(COleControlContainer* container) {
  if (m_bKeepSite) {
    if (m_pCtrlSite != nullptr) m_pCtrlSite->m_pCtrlCont = container;
    return;
  }
  bool restored = false;
  if (m_pCtrlSite == nullptr && m_pSavedSite != nullptr) {
    m_pCtrlSite = m_pSavedSite;
    restored = true;
  }
  if (m_pCtrlSite != nullptr) m_pCtrlSite->m_pCtrlCont = container;
  if (restored) m_pCtrlSite->DoVerb(OLEIVERB_SHOW, nullptr);
  m_pSavedSite = nullptr;
}
