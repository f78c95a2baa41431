// CWnd: attaching, subclassing, message maps and the routing of commands and notifications.
#include "platform/ui/Wnd.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>

#include "platform/core/Module.h"
#include "platform/resources/Resources.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/DragList.h"
#include "platform/ui/UiInternal.h"
#include "platform/ui/WinApp.h"

namespace {

// The objects attached to windows, and the temporary ones FromHandle made (UI thread).
std::unordered_map<HWND, CWnd*>& Permanent() {
  // The map is allocated once and never freed, so a CWnd destroyed during static teardown can
  // still look itself up in Detach.
  static auto* map = new std::unordered_map<HWND, CWnd*>;
  return *map;
}
// This map owns its objects: erasing an entry deletes the wrapper, and pointers FromHandle gave
// out for that window then dangle.
std::unordered_map<HWND, std::unique_ptr<CWnd>>& Temporary() {
  static auto* map = new std::unordered_map<HWND, std::unique_ptr<CWnd>>;
  return *map;
}

// The object whose window CreateEx is making: attached on the window's first message.
thread_local CWnd* t_creating = nullptr;
// The message being handled, for Default().
thread_local MSG t_current{};

const char* const kWindowClass = "KrvWnd";

// Windows of this class run AfxWndProc from their first message on, which is what lets CreateEx
// attach its object before any handler is due.
void RegisterWindowClass() {
  static bool done = false;
  if (done) return;
  done = true;
  WNDCLASSA wc{};
  wc.lpfnWndProc = &AfxWndProc;
  wc.lpszClassName = kWindowClass;
  RegisterClass(&wc);
}

}  // namespace

// The window itself is not destroyed here; it lives on without an object. The control hosting code
// is told first, while m_hWnd is still set.
CWnd::~CWnd() {
  if (m_pCtrlSite != nullptr || m_pCtrlCont != nullptr) AfxOleWindowGone(this);
  if (m_hWnd != nullptr) {
    // An object that goes before its window leaves the window to its old procedure.
    if (m_pfnSuper != nullptr && IsWindow(m_hWnd)) UnsubclassWindow();
    // After UnsubclassWindow the handle is already null and this does nothing. It counts for an
    // object without a saved procedure, or one whose window is already gone: its map entry must
    // not outlive it.
    Detach();
  }
}

// Lookup only: it makes no object, and a null handle gives null because Attach refuses null
// handles.
CWnd* CWnd::FromHandlePermanent(HWND hwnd) {
  auto& map = Permanent();
  auto it = map.find(hwnd);
  return it == map.end() ? nullptr : it->second;
}

// Finds the window that should own a dialog or box: the parent given, else the application's main
// window, raised to the nearest window that is not a child. With `top` given, it may also disable
// the topmost window above that owner and report it there, so the caller knows which window to
// enable again.
CWnd* CWnd::GetSafeOwner(CWnd* parent, HWND* top) {
  HWND hwnd = parent != nullptr ? parent->GetSafeHwnd() : nullptr;
  if (hwnd == nullptr && AfxGetApp() != nullptr && AfxGetApp()->m_pMainWnd != nullptr)
    hwnd = AfxGetApp()->m_pMainWnd->GetSafeHwnd();
  while (hwnd != nullptr && (::GetWindowLong(hwnd, GWL_STYLE) & WS_CHILD)) hwnd = ::GetParent(hwnd);
  HWND topmost = hwnd;
  // GetParent of a window that is not a child answers its owner, so this climbs the chain of
  // owners. For a dialog owned by a frame, hwnd is the dialog and topmost the frame.
  for (HWND up = topmost != nullptr ? ::GetParent(topmost) : nullptr; up != nullptr; up = ::GetParent(up)) topmost = up;
  if (top != nullptr) {
    // The owner itself is not disabled here. A top window that is already disabled is reported as
    // null, so a caller does not later enable a window that someone else had disabled.
    if (topmost != nullptr && ::IsWindowEnabled(topmost) && topmost != hwnd) {
      *top = topmost;
      ::EnableWindow(topmost, FALSE);
    } else {
      *top = nullptr;
    }
  }
  return hwnd != nullptr ? FromHandle(hwnd) : nullptr;
}

// Answers the attached object, else a plain CWnd wrapper kept in the temporary map. The caller
// does not own the wrapper and must not keep it: it goes when a later call finds its window gone,
// or when Attach gives the window a real object.
CWnd* CWnd::FromHandle(HWND hwnd) {
  if (hwnd == nullptr) return nullptr;
  if (CWnd* w = FromHandlePermanent(hwnd)) return w;
  auto& temporary = Temporary();
  // Objects of windows that are gone are dropped first.
  for (auto it = temporary.begin(); it != temporary.end();) {
    // erase already answers the next position, so the iterator is advanced only when nothing was
    // erased.
    if (!IsWindow(it->first)) it = temporary.erase(it);
    else ++it;
  }
  if (!IsWindow(hwnd)) return nullptr;
  auto& slot = temporary[hwnd];
  if (!slot) {
    slot = std::make_unique<CWnd>();
    // The handle is set directly rather than through Attach, so the wrapper stays out of the
    // permanent map and a real object can still be attached to the window.
    slot->m_hWnd = hwnd;
  }
  return slot.get();
}

// Keeps the pairing one to one: an object that has a window, or a window that has an object, is
// refused with nothing changed. The window procedure is left alone; SubclassWindow is what makes
// messages arrive.
BOOL CWnd::Attach(HWND hwnd) {
  if (hwnd == nullptr || m_hWnd != nullptr || FromHandlePermanent(hwnd) != nullptr) return FALSE;
  // Deletes the window's temporary wrapper, if any, so that from here on FromHandle answers this
  // object alone.
  Temporary().erase(hwnd);
  m_hWnd = hwnd;
  Permanent()[hwnd] = this;
  return TRUE;
}

HWND CWnd::Detach() {
  HWND hwnd = m_hWnd;
  if (hwnd != nullptr) {
    auto& map = Permanent();
    auto it = map.find(hwnd);
    // Only the object's own entry is removed. A temporary wrapper also holds a handle and passes
    // through here on destruction, and it must not unhook an object attached to the same window.
    if (it != map.end() && it->second == this) map.erase(it);
  }
  m_hWnd = nullptr;
  return hwnd;
}

// The object is attached before the procedure is swapped, because AfxWndProc finds it by handle.
// PreSubclassWindow therefore runs with m_hWnd valid while messages still go to the old procedure.
BOOL CWnd::SubclassWindow(HWND hwnd) {
  if (!IsWindow(hwnd) || !Attach(hwnd)) return FALSE;
  PreSubclassWindow();
  m_pfnSuper = reinterpret_cast<WNDPROC>(::SetWindowLongPtr(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AfxWndProc)));
  // The window may run AfxWndProc already. Kept as the old procedure, it would make DefWindowProc
  // call AfxWndProc, which would find this same object and recurse without end; with null,
  // unhandled messages go to the system's default.
  if (m_pfnSuper == &AfxWndProc) m_pfnSuper = nullptr;
  return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent) {
  // A missing control gives a null handle, which SubclassWindow turns into FALSE.
  return parent != nullptr && SubclassWindow(::GetDlgItem(parent->m_hWnd, static_cast<int>(id)));
}

HWND CWnd::UnsubclassWindow() {
  // The old procedure goes back while m_hWnd is still known; Detach clears it. The window stays
  // alive and its handle is the result.
  if (m_pfnSuper != nullptr) ::SetWindowLongPtr(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
  m_pfnSuper = nullptr;
  return Detach();
}

// Without a class name the object is attached on the window's first message and sees its creation
// messages. With one, the window is made first and subclassed afterwards, so messages sent during
// creation, such as WM_CREATE, reach only the class's own procedure.
BOOL CWnd::CreateEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                    int height, HWND parent, UINT_PTR id, LPVOID param) {
  RegisterWindowClass();
  if (className == nullptr) {
    CWnd* outer = t_creating;
    t_creating = this;
    HWND hwnd = ::CreateWindowEx(exStyle, kWindowClass, windowName, style, x, y, width, height, parent,
                                 reinterpret_cast<HMENU>(id), nullptr, param);
    // AfxWndProc clears the slot when it takes the object, but a creation that fails before its
    // first message leaves it set. Putting the outer value back covers both cases and creations
    // nested inside another.
    t_creating = outer;
    return hwnd != nullptr;
  }
  HWND hwnd = ::CreateWindowEx(exStyle, className, windowName, style, x, y, width, height, parent,
                               reinterpret_cast<HMENU>(id), nullptr, param);
  return hwnd != nullptr && SubclassWindow(hwnd);
}

// Creates a window of an existing class with the object attached from the first message, which
// CreateEx cannot do for a named class. For "Button" the class used is "Afx:Button". FALSE when
// the base class is unknown, or when registration or creation fails.
BOOL CWnd::CreateAttached(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                          int height, HWND parent, UINT_PTR id) {
  // A class of the same name with "Afx:" in front runs AfxWndProc over the class's procedure.
  WNDCLASSA base{};
  if (className == nullptr || !::GetClassInfo(nullptr, className, &base)) return FALSE;
  const std::string superclass = std::string("Afx:") + className;
  WNDCLASSA probe{};
  if (!::GetClassInfo(nullptr, superclass.c_str(), &probe)) {
    // The copy keeps the base class's style, cursor and other settings; just the procedure and the
    // name differ. The probe above makes this happen on the first use of a class and not again.
    WNDCLASSA wc = base;
    wc.lpfnWndProc = &AfxWndProc;
    wc.lpszClassName = superclass.c_str();
    if (!::RegisterClass(&wc)) return FALSE;
  }
  CWnd* outer = t_creating;
  t_creating = this;
  // Must be set before the window is made: messages sent during creation already pass through
  // DefWindowProc, which needs the base class's procedure to build the control.
  m_pfnSuper = base.lpfnWndProc;
  HWND hwnd = ::CreateWindowEx(exStyle, superclass.c_str(), windowName, style, x, y, width, height, parent,
                               reinterpret_cast<HMENU>(id), nullptr, nullptr);
  t_creating = outer;
  if (hwnd == nullptr) {
    // Cleared only when the object holds no window; one still attached needs the procedure to pass
    // messages on.
    if (m_hWnd == nullptr) m_pfnSuper = nullptr;
    return FALSE;
  }
  return TRUE;
}

BOOL CWnd::DestroyWindow() {
  if (m_pCtrlSite != nullptr) {  // a control's window goes with its control
    AfxOleWindowGone(this);
    return TRUE;
  }
  // Detaching happens inside this call, while WM_NCDESTROY is handled. A class whose PostNcDestroy
  // deletes the object leaves nothing to use afterwards, so a caller must not touch such an object
  // again.
  return m_hWnd != nullptr && ::DestroyWindow(m_hWnd);
}

// The result can be a temporary wrapper from FromHandle, good for use at once but not for storing;
// the same holds for GetParent, SetFocus, SetCapture and GetCapture.
CWnd* CWnd::GetDlgItem(int id) const { return FromHandle(::GetDlgItem(m_hWnd, id)); }
CWnd* CWnd::GetParent() const { return FromHandle(::GetParent(m_hWnd)); }
void CWnd::SetWindowText(LPCSTR text) { ::SetWindowText(m_hWnd, text); }
int CWnd::GetWindowText(LPSTR text, int size) const { return ::GetWindowText(m_hWnd, text, size); }
void CWnd::GetWindowText(std::string& text) const {
  // One character more than the text gives room for the terminating null, and the resize then cuts
  // to the count copied. For "OK" the buffer is 3 long, the call answers 2, and the string ends at
  // size 2.
  text.assign(static_cast<size_t>(::GetWindowTextLength(m_hWnd)) + 1, '\0');
  text.resize(static_cast<size_t>(::GetWindowText(m_hWnd, text.data(), static_cast<int>(text.size()))));
}
int CWnd::GetWindowTextLength() const { return ::GetWindowTextLength(m_hWnd); }
void CWnd::SetDlgItemText(int id, LPCSTR text) { ::SetDlgItemText(m_hWnd, id, text); }
int CWnd::GetDlgItemText(int id, std::string& text) const {
  // Cleared first, so a missing control gives an empty text and 0 instead of the caller's old
  // contents.
  text.clear();
  if (CWnd* item = GetDlgItem(id)) item->GetWindowText(text);
  return static_cast<int>(text.size());
}
void CWnd::SetDlgItemInt(int id, UINT value, BOOL isSigned) { ::SetDlgItemInt(m_hWnd, id, value, isSigned); }
UINT CWnd::GetDlgItemInt(int id, BOOL* translated, BOOL isSigned) const {
  return ::GetDlgItemInt(m_hWnd, id, translated, isSigned);
}
void CWnd::CheckDlgButton(int id, UINT check) { ::CheckDlgButton(m_hWnd, id, check); }
UINT CWnd::IsDlgButtonChecked(int id) const { return ::IsDlgButtonChecked(m_hWnd, id); }
void CWnd::CheckRadioButton(int first, int last, int check) { ::CheckRadioButton(m_hWnd, first, last, check); }
int CWnd::GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
BOOL CWnd::EnableWindow(BOOL enable) { return ::EnableWindow(m_hWnd, enable); }
BOOL CWnd::IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
BOOL CWnd::ShowWindow(int command) { return ::ShowWindow(m_hWnd, command); }
BOOL CWnd::IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
BOOL CWnd::IsIconic() const { return ::IsIconic(m_hWnd); }
HICON CWnd::SetIcon(HICON icon, BOOL bigIcon) {
  return reinterpret_cast<HICON>(
      ::SendMessage(m_hWnd, WM_SETICON, bigIcon ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(icon)));
}
HICON CWnd::GetIcon(BOOL bigIcon) const {
  return reinterpret_cast<HICON>(::SendMessage(m_hWnd, WM_GETICON, bigIcon ? ICON_BIG : ICON_SMALL, 0));
}
BOOL CWnd::RedrawWindow(const RECT* rect, CRgn* region, UINT flags) {
  return ::RedrawWindow(m_hWnd, rect, region != nullptr ? region->m_hObject : nullptr, flags);
}
BOOL CWnd::SetWindowPos(const CWnd* insertAfter, int x, int y, int cx, int cy, UINT flags) {
  // A null insertAfter passes a null handle, which is HWND_TOP: the window is raised unless the
  // flags hold SWP_NOZORDER.
  return ::SetWindowPos(m_hWnd, insertAfter ? insertAfter->m_hWnd : nullptr, x, y, cx, cy, flags);
}
void CWnd::MoveWindow(int x, int y, int width, int height, BOOL repaint) {
  ::MoveWindow(m_hWnd, x, y, width, height, repaint);
}
void CWnd::GetWindowRect(RECT* rect) const { ::GetWindowRect(m_hWnd, rect); }
void CWnd::GetClientRect(RECT* rect) const { ::GetClientRect(m_hWnd, rect); }
void CWnd::ScreenToClient(RECT* rect) const {
  POINT a{rect->left, rect->top}, b{rect->right, rect->bottom};
  ::ScreenToClient(m_hWnd, &a);
  ::ScreenToClient(m_hWnd, &b);
  *rect = RECT{a.x, a.y, b.x, b.y};
}
void CWnd::ClientToScreen(RECT* rect) const {
  POINT a{rect->left, rect->top}, b{rect->right, rect->bottom};
  ::ClientToScreen(m_hWnd, &a);
  ::ClientToScreen(m_hWnd, &b);
  *rect = RECT{a.x, a.y, b.x, b.y};
}
CWnd* CWnd::SetFocus() { return FromHandle(::SetFocus(m_hWnd)); }
LONG CWnd::GetStyle() const { return ::GetWindowLong(m_hWnd, GWL_STYLE); }
LONG CWnd::GetExStyle() const { return ::GetWindowLong(m_hWnd, GWL_EXSTYLE); }
BOOL CWnd::ModifyStyle(DWORD remove, DWORD add, UINT) {
  const DWORD old = static_cast<DWORD>(GetStyle());
  // A bit named in both masks ends up set, since adding comes last. With old 0x5, remove 0x1 and
  // add 0x2 the result is 0x4 | 0x2 = 0x6.
  const DWORD next = (old & ~remove) | add;
  if (next == old) return FALSE;
  // The WM_STYLECHANGING handler gets a pointer to this record and may alter styleNew, so the
  // style written is read back from it and not from `next`.
  STYLESTRUCT change{old, next};
  ::SendMessage(m_hWnd, WM_STYLECHANGING, static_cast<WPARAM>(GWL_STYLE), reinterpret_cast<LPARAM>(&change));
  ::SetWindowLong(m_hWnd, GWL_STYLE, static_cast<LONG>(change.styleNew));
  ::SendMessage(m_hWnd, WM_STYLECHANGED, static_cast<WPARAM>(GWL_STYLE), reinterpret_cast<LPARAM>(&change));
  return TRUE;
}
LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  return ::SendMessage(m_hWnd, message, wParam, lParam);
}
BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  return ::PostMessage(m_hWnd, message, wParam, lParam);
}
UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT elapseMs, TIMERPROC function) {
  return ::SetTimer(m_hWnd, id, elapseMs, function);
}
BOOL CWnd::KillTimer(UINT_PTR id) { return ::KillTimer(m_hWnd, id); }
int CWnd::MessageBox(LPCSTR text, LPCSTR caption, UINT type) {
  // Declared outside the condition because caption may point into it until the box closes.
  std::string title;
  if (caption == nullptr) {
    GetWindowText(title);
    caption = title.c_str();
  }
  return ::MessageBox(m_hWnd, text, caption, type);
}

// DoDataExchange stops a failed exchange by throwing CUserException, which becomes FALSE here.
// Other exceptions pass through to the caller.
BOOL CWnd::UpdateData(BOOL saveAndValidate) {
  CDataExchange dx(this, saveAndValidate);
  try {
    DoDataExchange(&dx);
  } catch (const CUserException&) {
    return FALSE;
  }
  return TRUE;
}

void CWnd::DoDataExchange(CDataExchange*) {}

namespace {

// Calls a map entry's handler by its signature.
LRESULT CallHandler(CWnd* target, const AFX_MSGMAP_ENTRY* e, UINT message, WPARAM wParam, LPARAM lParam) {
  // The map stores each handler under one common member pointer type, and nSig tells which type to
  // cast it back to. An entry whose nSig does not match the real handler calls it with the wrong
  // arguments, so a new signature needs its own case here.
  switch (e->nSig) {
    case AfxSig_vv: (target->*e->pfn)(); return 0;
    case AfxSig_vw: (target->*AfxHandlerAs<void (CCmdTarget::*)(UINT)>(e->pfn))(LOWORD(static_cast<DWORD>(wParam))); return 0;
    case AfxSig_vt: (target->*AfxHandlerAs<void (CCmdTarget::*)(UINT_PTR)>(e->pfn))(wParam); return 0;
    // Both halves of lParam go through SHORT to keep their sign: a low word of 0xFFF6 arrives as
    // -10, not 65526.
    case AfxSig_vwii:
      (target->*AfxHandlerAs<void (CCmdTarget::*)(UINT, int, int)>(e->pfn))(
          static_cast<UINT>(wParam), static_cast<SHORT>(LOWORD(static_cast<DWORD>(lParam))),
          static_cast<SHORT>(HIWORD(static_cast<DWORD>(lParam))));
      return 0;
    case AfxSig_iCs:
      return (target->*AfxHandlerAs<int (CCmdTarget::*)(LPCREATESTRUCT)>(e->pfn))(reinterpret_cast<LPCREATESTRUCT>(lParam));
    case AfxSig_vbw:
      (target->*AfxHandlerAs<void (CCmdTarget::*)(BOOL, UINT)>(e->pfn))(static_cast<BOOL>(wParam), static_cast<UINT>(lParam));
      return 0;
    // The handler answers through the pointer; one that leaves it alone answers 0.
    case AfxSig_vNMHDRpl: {
      LRESULT result = 0;
      (target->*AfxHandlerAs<void (CCmdTarget::*)(NMHDR*, LRESULT*)>(e->pfn))(reinterpret_cast<NMHDR*>(lParam), &result);
      return result;
    }
    case AfxSig_vwp:
      (target->*AfxHandlerAs<void (CCmdTarget::*)(UINT, CPoint)>(e->pfn))(static_cast<UINT>(wParam), CPoint(lParam));
      return 0;
    // The delta is signed: a high word of 0xFF88 is -120, one notch towards the user. The key
    // flags are in the low word.
    case AfxSig_bwsp: {
      // The wheel's point is in screen coordinates.
      const auto delta = static_cast<short>(HIWORD(static_cast<DWORD>(wParam)));
      return (target->*AfxHandlerAs<BOOL (CCmdTarget::*)(UINT, short, CPoint)>(e->pfn))(
          LOWORD(static_cast<DWORD>(wParam)), delta, CPoint(lParam));
    }
    // The character or key code comes from wParam, the repeat count and the flags from lParam:
    // 0x001E0001 gives count 1 and flags 0x1E.
    case AfxSig_vwww:
      (target->*AfxHandlerAs<void (CCmdTarget::*)(UINT, UINT, UINT)>(e->pfn))(
          static_cast<UINT>(wParam), LOWORD(static_cast<DWORD>(lParam)), HIWORD(static_cast<DWORD>(lParam)));
      return 0;
    case AfxSig_vW: {
      // WM_SETFOCUS and WM_KILLFOCUS carry the other window in wParam, WM_CAPTURECHANGED in lParam.
      HWND other = reinterpret_cast<HWND>(message == WM_CAPTURECHANGED ? lParam : static_cast<LPARAM>(wParam));
      (target->*AfxHandlerAs<void (CCmdTarget::*)(CWnd*)>(e->pfn))(CWnd::FromHandle(other));
      return 0;
    }
    // The position is widened through SHORT, so a high word of 0xFFFF arrives as 0xFFFFFFFF and
    // reads as -1 once the handler converts it to int.
    case AfxSig_vwwx:
      // lParam: the scroll bar control that sent it (null for the window's own bars).
      (target->*AfxHandlerAs<void (CCmdTarget::*)(UINT, UINT, CScrollBar*)>(e->pfn))(
          LOWORD(static_cast<DWORD>(wParam)), static_cast<SHORT>(HIWORD(static_cast<DWORD>(wParam))),
          lParam != 0 ? reinterpret_cast<CScrollBar*>(CWnd::FromHandle(reinterpret_cast<HWND>(lParam))) : nullptr);
      return 0;
    case AfxSig_bD: {
      CDC dc;
      dc.Attach(reinterpret_cast<HDC>(wParam));
      const BOOL done = (target->*AfxHandlerAs<BOOL (CCmdTarget::*)(CDC*)>(e->pfn))(&dc);
      // The context belongs to the sender of the message; the wrapper gives it back before its
      // destructor runs.
      dc.Detach();
      return done;
    }
    case AfxSig_bWww:
      return (target->*AfxHandlerAs<BOOL (CCmdTarget::*)(CWnd*, UINT, UINT)>(e->pfn))(
          CWnd::FromHandle(reinterpret_cast<HWND>(wParam)), LOWORD(static_cast<DWORD>(lParam)), HIWORD(static_cast<DWORD>(lParam)));
    case AfxSig_wv: return (target->*AfxHandlerAs<UINT (CCmdTarget::*)()>(e->pfn))();
    case AfxSig_vOWNER:
      (target->*AfxHandlerAs<void (CCmdTarget::*)(int, void*)>(e->pfn))(static_cast<int>(wParam), reinterpret_cast<void*>(lParam));
      return TRUE;
    case AfxSig_vP:
      (target->*AfxHandlerAs<void (CCmdTarget::*)(void*)>(e->pfn))(reinterpret_cast<void*>(lParam));
      return TRUE;
    case AfxSig_bv: return (target->*AfxHandlerAs<BOOL (CCmdTarget::*)()>(e->pfn))();
    case AfxSig_hDWw: case AfxSig_hDw: {
      // WM_CTLCOLORxxx: the context, the control; the kind is the message's place after WM_CTLCOLORMSGBOX.
      CDC dc;
      dc.Attach(reinterpret_cast<HDC>(wParam));
      // For example WM_CTLCOLORSTATIC (0x0138) less WM_CTLCOLORMSGBOX (0x0132) is 6, which is
      // CTLCOLOR_STATIC.
      const UINT kind = message - WM_CTLCOLORMSGBOX;
      // The form without a CWnd is for reflected messages, where the control's own object is the
      // handler and needs no pointer to itself.
      HBRUSH brush = e->nSig == AfxSig_hDw
                         ? (target->*AfxHandlerAs<HBRUSH (CCmdTarget::*)(CDC*, UINT)>(e->pfn))(&dc, kind)
                         : (target->*AfxHandlerAs<HBRUSH (CCmdTarget::*)(CDC*, CWnd*, UINT)>(e->pfn))(
                               &dc, CWnd::FromHandle(reinterpret_cast<HWND>(lParam)), kind);
      dc.Detach();
      return reinterpret_cast<LRESULT>(brush);
    }
    default:  // AfxSig_lwl and registered messages
      (void)message;
      return (target->*AfxHandlerAs<LRESULT (CCmdTarget::*)(WPARAM, LPARAM)>(e->pfn))(wParam, lParam);
  }
}

}  // namespace

// Answers whether the message was handled; on FALSE WindowProc passes it to the default procedure.
// Commands, notifications and colour requests take their own routes and do not reach the general
// map lookup at the end.
BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  LRESULT r = 0;
  if (message == WM_COMMAND) {
    if (!OnCommand(wParam, lParam)) return FALSE;
    if (result) *result = 1;
    return TRUE;
  }
  if (message == WM_NOTIFY) {
    if (!OnNotify(wParam, lParam, &r)) return FALSE;
    if (result) *result = r;
    return TRUE;
  }
  if (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC) {
    // A control's colours: its own object first (reflected), then this map's WM_CTLCOLOR.
    if (CWnd* child = FromHandlePermanent(reinterpret_cast<HWND>(lParam));
        child != nullptr && child != this && child->OnChildNotify(message, wParam, lParam, &r)) {
      if (result) *result = r;
      return TRUE;
    }
    // One WM_CTLCOLOR entry serves all the colour messages. The original message number is still
    // passed to CallHandler, which works out the kind from it.
    const AFX_MSGMAP_ENTRY* colour = AfxFindMessageEntry(GetMessageMap(), WM_CTLCOLOR, 0, 0);
    if (colour == nullptr) return FALSE;
    r = CallHandler(this, colour, message, wParam, lParam);
    if (result) *result = r;
    return TRUE;
  }
  // The message number is obtained at run time, and lParam is tested before the record is read. If
  // the list's object declines, the message goes on to this window's own map.
  if (message == DragListMessage() && lParam != 0) {
    // A drag list's notification: the list's object first.
    if (CWnd* child = FromHandlePermanent(reinterpret_cast<const DRAGLISTINFO*>(lParam)->hWnd);
        child != nullptr && child != this && child->OnChildNotify(message, wParam, lParam, &r)) {
      if (result) *result = r;
      return TRUE;
    }
  }
  const AFX_MSGMAP_ENTRY* e = AfxFindMessageEntry(GetMessageMap(), message, 0, 0);
  if (e == nullptr) {
    // An owner-drawn control's request goes to the control's object when the map has no entry.
    if ((message == WM_DRAWITEM || message == WM_MEASUREITEM) && ReflectOwnerDraw(message, wParam, lParam, &r)) {
      if (result) *result = r;
      return TRUE;
    }
    return FALSE;
  }
  r = CallHandler(this, e, message, wParam, lParam);
  if (result) *result = r;
  return TRUE;
}

// WM_DRAWITEM names the control by handle, WM_MEASUREITEM just by id, hence the lookup among this
// window's children. A null lParam leaves the handle null, and so nothing is reflected. A window
// never reflects a message to itself.
BOOL CWnd::ReflectOwnerDraw(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  HWND control = nullptr;
  if (message == WM_DRAWITEM && lParam != 0) control = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam)->hwndItem;
  if (message == WM_MEASUREITEM && lParam != 0)
    control = ::GetDlgItem(m_hWnd, static_cast<int>(reinterpret_cast<const MEASUREITEMSTRUCT*>(lParam)->CtlID));
  CWnd* child = FromHandlePermanent(control);
  return child != nullptr && child != this && child->OnChildNotify(message, wParam, lParam, result);
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
  HWND control = reinterpret_cast<HWND>(lParam);
  if (control != nullptr) {
    if (CWnd* child = FromHandlePermanent(control); child != nullptr && child != this &&
                                                    child->OnChildNotify(WM_COMMAND, wParam, lParam, nullptr))
      return TRUE;
  }
  // A menu's (0) or an accelerator's (1) command has no control: both are plain commands.
  const int code = control == nullptr ? CN_COMMAND : HIWORD(static_cast<DWORD>(wParam));
  // The low word of wParam is the id, the high word the control's code: 0x030003E9 is id 1001 with
  // code 0x0300, EN_CHANGE.
  return OnCmdMsg(LOWORD(static_cast<DWORD>(wParam)), code, nullptr);
}

BOOL CWnd::OnNotify(WPARAM, LPARAM lParam, LRESULT* result) {
  auto* header = reinterpret_cast<NMHDR*>(lParam);
  if (header == nullptr) return FALSE;
  // The sending control's object is asked first; if it takes the notification, this window's map
  // is not searched. The id comes from the header, not from wParam.
  if (CWnd* child = FromHandlePermanent(header->hwndFrom);
      child != nullptr && child != this && child->OnChildNotify(WM_NOTIFY, header->idFrom, lParam, result))
    return TRUE;
  const AFX_MSGMAP_ENTRY* e = AfxFindMessageEntry(GetMessageMap(), WM_NOTIFY, header->code, static_cast<UINT>(header->idFrom));
  if (e == nullptr) return FALSE;
  const LRESULT r = CallHandler(this, e, WM_NOTIFY, header->idFrom, lParam);
  if (result) *result = r;
  return TRUE;
}

// The control's side of reflection: FALSE hands the message back to the parent. Messages other
// than commands, notifications, colours and owner drawing, such as the drag list's, are declined
// here.
BOOL CWnd::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  UINT code = 0;
  if (message == WM_COMMAND) code = HIWORD(static_cast<DWORD>(wParam));
  else if (message == WM_NOTIFY) code = reinterpret_cast<NMHDR*>(lParam)->code;
  else if (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC) {
    // Reflected entries are stored at WM_REFLECT_BASE plus the message, so they stay apart from
    // the handlers for messages the control itself receives as a parent. All colour kinds share
    // one entry.
    const AFX_MSGMAP_ENTRY* e = AfxFindMessageEntry(GetMessageMap(), WM_REFLECT_BASE + WM_CTLCOLOR, 0, 0);
    if (e == nullptr) return FALSE;
    const LRESULT r = CallHandler(this, e, message, wParam, lParam);
    if (r == 0) return FALSE;  // a null brush: the parent decides
    if (result) *result = r;
    return TRUE;
  } else if (message != WM_DRAWITEM && message != WM_MEASUREITEM) return FALSE;
  // For the two owner-draw messages the code is still 0, the value their entries are looked up
  // with.
  const AFX_MSGMAP_ENTRY* e = AfxFindMessageEntry(GetMessageMap(), WM_REFLECT_BASE + message, code, 0);
  if (e == nullptr) return FALSE;
  const LRESULT r = CallHandler(this, e, message, wParam, lParam);
  if (result) *result = r;
  return TRUE;
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (!OnWndMsg(message, wParam, lParam, &result)) result = DefWindowProc(message, wParam, lParam);
  return result;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // The saved procedure is the control's real behaviour, for instance an edit's typing and
  // drawing; without one the system's default answers.
  if (m_pfnSuper != nullptr) return ::CallWindowProc(m_pfnSuper, m_hWnd, message, wParam, lParam);
  return ::DefWindowProc(m_hWnd, message, wParam, lParam);
}

BOOL CWnd::PreTranslateMessage(MSG*) { return FALSE; }

// Passes on the message as AfxWndProc recorded it, so values a handler changed in its own
// parameters have no effect. Call it only while handling a message, and on the object that
// received it.
LRESULT CWnd::Default() { return DefWindowProc(t_current.message, t_current.wParam, t_current.lParam); }

// The base handlers from here on ignore their parameters because Default uses the recorded
// message. An override that calls its base therefore gets the window's standard behaviour.
void CWnd::OnTimer(UINT_PTR) { Default(); }
void CWnd::OnDestroy() { Default(); }
void CWnd::OnClose() { Default(); }
void CWnd::OnSize(UINT, int, int) { Default(); }
void CWnd::OnGetMinMaxInfo(MINMAXINFO*) { Default(); }
int CWnd::OnCreate(LPCREATESTRUCT) { return static_cast<int>(Default()); }
void CWnd::OnShowWindow(BOOL, UINT) { Default(); }
void CWnd::OnPaint() { Default(); }
BOOL CWnd::OnEraseBkgnd(CDC*) { return static_cast<BOOL>(Default()); }
void CWnd::OnLButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnLButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnLButtonDblClk(UINT, CPoint) { Default(); }
void CWnd::OnRButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnRButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnMouseMove(UINT, CPoint) { Default(); }
BOOL CWnd::OnMouseWheel(UINT, short, CPoint) { return static_cast<BOOL>(Default()); }
void CWnd::OnKeyDown(UINT, UINT, UINT) { Default(); }
void CWnd::OnKeyUp(UINT, UINT, UINT) { Default(); }
void CWnd::OnChar(UINT, UINT, UINT) { Default(); }
void CWnd::OnSetFocus(CWnd*) { Default(); }
void CWnd::OnKillFocus(CWnd*) { Default(); }
void CWnd::OnCaptureChanged(CWnd*) { Default(); }
void CWnd::OnVScroll(UINT, UINT, CScrollBar*) { Default(); }
void CWnd::OnHScroll(UINT, UINT, CScrollBar*) { Default(); }
BOOL CWnd::OnSetCursor(CWnd*, UINT, UINT) { return static_cast<BOOL>(Default()); }
UINT CWnd::OnGetDlgCode() { return static_cast<UINT>(Default()); }
BOOL CWnd::OnQueryNewPalette() { return static_cast<BOOL>(Default()); }
void CWnd::OnPaletteChanged(CWnd*) { Default(); }
void CWnd::OnCancelMode() {
  Default();
  // Runs after the default handling, which may have given up the capture already; a capture held
  // by another window is left alone.
  if (::GetCapture() == m_hWnd) ::ReleaseCapture();
}
// Default comes first because it needs the saved procedure. Once this has detached the object, the
// similar cleanup in AfxWndProc finds no map entry and is skipped, so PostNcDestroy runs once even
// if it deletes the object.
void CWnd::OnNcDestroy() {
  HWND hwnd = m_hWnd;
  Default();
  if (hwnd != nullptr && FromHandlePermanent(hwnd) == this) {
    if (m_pCtrlCont != nullptr) AfxOleWindowGone(this);
    m_pfnSuper = nullptr;
    Detach();
    PostNcDestroy();
  }
}
// A class with a map entry for WM_DRAWITEM bypasses the reflection at the end of OnWndMsg, so the
// base handler does it here. The recorded message is used because reflection needs the raw
// parameters.
void CWnd::OnDrawItem(int, tagDRAWITEMSTRUCT*) {
  LRESULT r = 0;
  if (!ReflectOwnerDraw(t_current.message, t_current.wParam, t_current.lParam, &r)) Default();
}
void CWnd::OnMeasureItem(int, tagMEASUREITEMSTRUCT*) {
  LRESULT r = 0;
  if (!ReflectOwnerDraw(t_current.message, t_current.wParam, t_current.lParam, &r)) Default();
}

HBRUSH CWnd::OnCtlColor(CDC* dc, CWnd*, UINT kind) {
  // A zero answer means the default procedure chose no brush; the layer's system colours are then
  // set on the context.
  if (const LRESULT answer = Default(); answer != 0) return reinterpret_cast<HBRUSH>(answer);
  return platform::ui::DefaultControlColours(dc != nullptr ? dc->GetSafeHdc() : nullptr, kind);
}

void CWnd::Invalidate(BOOL erase) { ::InvalidateRect(m_hWnd, nullptr, erase); }
void CWnd::InvalidateRect(const RECT* rect, BOOL erase) { ::InvalidateRect(m_hWnd, rect, erase); }
void CWnd::UpdateWindow() { ::UpdateWindow(m_hWnd); }
CWnd* CWnd::SetCapture() { return FromHandle(::SetCapture(m_hWnd)); }
CWnd* CWnd::GetCapture() { return FromHandle(::GetCapture()); }
BOOL CWnd::SetScrollInfo(int bar, SCROLLINFO* info, BOOL redraw) {
  if (info == nullptr) return FALSE;
  ::SetScrollInfo(m_hWnd, bar, info, redraw);
  // The system call answers the thumb position, for which 0 is a valid value, so its result is not
  // used as a sign of success.
  return TRUE;
}
BOOL CWnd::GetScrollInfo(int bar, SCROLLINFO* info, UINT mask) {
  if (info == nullptr) return FALSE;
  // Overwrites the caller's fMask; the fields to fetch are chosen by the parameter.
  info->fMask = mask;
  return ::GetScrollInfo(m_hWnd, bar, info);
}
int CWnd::SetScrollPos(int bar, int position, BOOL redraw) { return ::SetScrollPos(m_hWnd, bar, position, redraw); }
int CWnd::GetScrollPos(int bar) const { return ::GetScrollPos(m_hWnd, bar); }
void CWnd::SetScrollRange(int bar, int minimum, int maximum, BOOL redraw) {
  ::SetScrollRange(m_hWnd, bar, minimum, maximum, redraw);
}
void CWnd::GetScrollRange(int bar, int* minimum, int* maximum) const { ::GetScrollRange(m_hWnd, bar, minimum, maximum); }
void CWnd::ShowScrollBar(UINT bar, BOOL show) { ::ShowScrollBar(m_hWnd, static_cast<int>(bar), show); }

// Entry point for windows with an object: it finds the object, records the message for Default,
// runs WindowProc and cleans up after the last message. Windows without an object get the system's
// default.
LRESULT AfxWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  CWnd* wnd = CWnd::FromHandlePermanent(hwnd);
  if (wnd == nullptr && t_creating != nullptr) {
    wnd = t_creating;
    // Cleared before any handler runs, so that a child window made while this message is handled
    // is not taken for the same object.
    t_creating = nullptr;
    wnd->Attach(hwnd);
  }
  if (wnd == nullptr) return ::DefWindowProc(hwnd, message, wParam, lParam);
  // Handlers send messages that come back through here. Restoring the outer record lets a handler
  // still call Default correctly after a nested message.
  const MSG outer = t_current;
  t_current = MSG{hwnd, message, wParam, lParam, 0, {}};
  const LRESULT result = wnd->WindowProc(message, wParam, lParam);
  t_current = outer;
  // The object may have been deleted inside WindowProc, so `wnd` is only compared with the map
  // here and is not used unless it is still the attached object.
  if (message == WM_NCDESTROY && CWnd::FromHandlePermanent(hwnd) == wnd) {
    // The window is gone: its controls go, the object lets go of it, then may delete itself.
    if (wnd->m_pCtrlCont != nullptr) AfxOleWindowGone(wnd);
    wnd->m_pfnSuper = nullptr;
    wnd->Detach();
    wnd->PostNcDestroy();
  }
  return result;
}

namespace {

std::string ProgramName() {
  std::string path = platform::ModulePath(nullptr);
  const size_t slash = path.find_last_of('/');
  // "/opt/suite/editor" gives "editor"; a path without a slash is used whole.
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int AfxMessageBox(LPCSTR text, UINT type, UINT) {
  return ::MessageBox(nullptr, text, ProgramName().c_str(), type);
}

int AfxMessageBox(UINT id, UINT type, UINT helpId) {
  std::string text;
  // The text is looked up in the module that contains the caller's return address. Calling this
  // through a helper in another module would therefore change which module's strings are used.
  platform::LoadStringText(platform::ModuleFromAddress(__builtin_return_address(0)), id, text);
  return AfxMessageBox(text.c_str(), type, helpId);
}

CWaitCursor::CWaitCursor() {
  platform::ui::SetBusyCursor(true);
  m_shown = true;
}

CWaitCursor::~CWaitCursor() { Restore(); }

void CWaitCursor::Restore() {
  // The flag pairs the calls: after an explicit Restore the destructor does not switch the busy
  // cursor off a second time.
  if (m_shown) platform::ui::SetBusyCursor(false);
  m_shown = false;
}

// The name is built from the arguments, so equal arguments share one class. The returned pointer
// stays valid for the life of the process, because the set is never freed and its elements do not
// move.
LPCSTR AfxRegisterWndClass(UINT classStyle, HCURSOR cursor, HBRUSH background, HICON icon) {
  static std::mutex lock;
  static auto* names = new std::set<std::string>;
  // With 64-bit pointers the longest name is 4 + 8 + 3 + 3 * 18 = 69 characters, plus the
  // terminating null.
  char name[96];
  std::snprintf(name, sizeof name, "Afx:%x:%p:%p:%p", classStyle, static_cast<void*>(cursor),
                static_cast<void*>(background), static_cast<void*>(icon));
  // Held through the registration too, so two threads with the same arguments cannot both find the
  // class missing and register it.
  std::lock_guard<std::mutex> guard(lock);
  const std::string& kept = *names->insert(name).first;
  WNDCLASSA probe{};
  if (!::GetClassInfo(nullptr, kept.c_str(), &probe)) {
    WNDCLASSA wc{};
    wc.style = classStyle;
    // No object is involved yet; CreateEx puts AfxWndProc over this procedure when it subclasses
    // the new window.
    wc.lpfnWndProc = &::DefWindowProc;
    wc.hCursor = cursor;
    wc.hbrBackground = background;
    wc.hIcon = icon;
    wc.lpszClassName = kept.c_str();
    if (!::RegisterClass(&wc)) return nullptr;
  }
  return kept.c_str();
}

namespace platform::ui {

bool DeliverInput(MSG& msg) {
  for (HWND w = msg.hwnd; w != nullptr; w = ::GetParent(w))
    if (CWnd* object = CWnd::FromHandlePermanent(w); object != nullptr && object->PreTranslateMessage(&msg)) return true;
  // An object may have destroyed the window while declining the message, so the handle is checked
  // again. The answer is false even though the message was dispatched: true means just that an
  // object took it.
  if (IsWindow(msg.hwnd)) ::DispatchMessage(&msg);
  return false;
}

namespace {
thread_local bool t_offeringKey = false;
}  // namespace

bool OfferKeyToObjects(MSG& msg) {
  // The previous value is kept and put back at the end, so an offer made inside another does not
  // clear the flag while the outer one is still running.
  const bool was = std::exchange(t_offeringKey, true);
  bool taken = false;
  // The walk ends at the first window without WS_CHILD, since GetParent would lead from there to
  // its owner, a different top-level window. IsWindow is asked at each step because a handler may
  // destroy windows.
  for (HWND w = msg.hwnd; w != nullptr && !taken && ::IsWindow(w);
       w = (::GetWindowLong(w, GWL_STYLE) & WS_CHILD) ? ::GetParent(w) : nullptr)
    if (CWnd* object = CWnd::FromHandlePermanent(w); object != nullptr && object->PreTranslateMessage(&msg))
      taken = true;
  t_offeringKey = was;
  return taken;
}

bool OfferingKeyToObjects() { return t_offeringKey; }

}  // namespace platform::ui

