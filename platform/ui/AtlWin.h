// The template library's window shapes over the window layer: CWindow (a handle with the window
// calls), CWindowImpl<T> (a window of a class of its own, or of a superclass, whose messages go
// through T's message map), CContainedWindowT (a window whose messages go through the map of the
// object that contains it, under a map id; made as a superclass of a base class, or a subclassed
// existing window), DECLARE_WND_CLASS / DECLARE_WND_SUPERCLASS, and the message map macros
// (BEGIN_MSG_MAP ... END_MSG_MAP) that make ProcessWindowMessage. Header only, toolkit-free.
//
// A superclass is registered as "ATL:" + the base class's name unless it is given a name; its
// windows run the base class's procedure for every message the map does not handle.
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

#include "platform/ui/DC.h"
#include "platform/win/Window.h"

namespace platform::ui::atl {

// A rectangle's width or height for CreateWindowEx; CW_USEDEFAULT stays so (rcDefault).
inline int Extent(LONG from, LONG to) {
  if (from == CW_USEDEFAULT || to == CW_USEDEFAULT) return CW_USEDEFAULT;
  return static_cast<int>(static_cast<int64_t>(to) - from);
}

}  // namespace platform::ui::atl

// ---- CWindow ----

class CWindow {
 public:
  HWND m_hWnd = nullptr;
  static inline RECT rcDefault{CW_USEDEFAULT, CW_USEDEFAULT, 0, 0};

  CWindow(HWND hwnd = nullptr) : m_hWnd(hwnd) {}
  CWindow& operator=(HWND hwnd) {
    m_hWnd = hwnd;
    return *this;
  }
  operator HWND() const { return m_hWnd; }

  void Attach(HWND hwnd) { m_hWnd = hwnd; }
  HWND Detach() {
    HWND hwnd = m_hWnd;
    m_hWnd = nullptr;
    return hwnd;
  }
  static LPCSTR GetWndClassName() { return nullptr; }

  // Makes a window of the class; the object holds it from then on.
  HWND Create(LPCSTR className, HWND parent, const RECT& rect = rcDefault, LPCSTR windowName = nullptr, DWORD style = 0,
              DWORD exStyle = 0, HMENU idOrMenu = nullptr, LPVOID param = nullptr) {
    m_hWnd = ::CreateWindowEx(exStyle, className, windowName, style, rect.left, rect.top,
                              platform::ui::atl::Extent(rect.left, rect.right),
                              platform::ui::atl::Extent(rect.top, rect.bottom), parent, idOrMenu, nullptr, param);
    return m_hWnd;
  }
  BOOL DestroyWindow() {
    if (!::DestroyWindow(m_hWnd)) return FALSE;
    m_hWnd = nullptr;
    return TRUE;
  }
  BOOL IsWindow() const { return ::IsWindow(m_hWnd); }

  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const {
    return ::SendMessage(m_hWnd, message, wParam, lParam);
  }
  BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const {
    return ::PostMessage(m_hWnd, message, wParam, lParam);
  }

  DWORD GetStyle() const { return static_cast<DWORD>(::GetWindowLong(m_hWnd, GWL_STYLE)); }
  DWORD GetExStyle() const { return static_cast<DWORD>(::GetWindowLong(m_hWnd, GWL_EXSTYLE)); }
  BOOL ModifyStyle(DWORD remove, DWORD add, UINT flags = 0) {
    const DWORD style = GetStyle();
    const DWORD changed = (style & ~remove) | add;
    if (changed == style) return FALSE;
    ::SetWindowLong(m_hWnd, GWL_STYLE, static_cast<LONG>(changed));
    if (flags != 0) ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | flags);
    return TRUE;
  }
  LONG_PTR GetWindowLongPtr(int index) const { return ::GetWindowLongPtr(m_hWnd, index); }
  LONG_PTR SetWindowLongPtr(int index, LONG_PTR value) { return ::SetWindowLongPtr(m_hWnd, index, value); }

  BOOL SetWindowText(LPCSTR text) { return ::SetWindowText(m_hWnd, text); }
  int GetWindowText(LPSTR text, int size) const { return ::GetWindowText(m_hWnd, text, size); }
  int GetWindowTextLength() const { return ::GetWindowTextLength(m_hWnd); }

  int GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
  HWND GetParent() const { return ::GetParent(m_hWnd); }
  HWND GetDlgItem(int id) const { return ::GetDlgItem(m_hWnd, id); }
  BOOL IsChild(HWND hwnd) const { return ::IsChild(m_hWnd, hwnd); }

  BOOL ShowWindow(int command) { return ::ShowWindow(m_hWnd, command); }
  BOOL IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
  BOOL IsIconic() const { return ::IsIconic(m_hWnd); }
  BOOL EnableWindow(BOOL enable = TRUE) { return ::EnableWindow(m_hWnd, enable); }
  BOOL IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
  HWND SetFocus() { return ::SetFocus(m_hWnd); }

  BOOL SetWindowPos(HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
    return ::SetWindowPos(m_hWnd, insertAfter, x, y, cx, cy, flags);
  }
  BOOL MoveWindow(int x, int y, int width, int height, BOOL repaint = TRUE) {
    return ::MoveWindow(m_hWnd, x, y, width, height, repaint);
  }
  BOOL MoveWindow(const RECT* rect, BOOL repaint = TRUE) {
    return ::MoveWindow(m_hWnd, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, repaint);
  }
  BOOL GetWindowRect(RECT* rect) const { return ::GetWindowRect(m_hWnd, rect); }
  BOOL GetClientRect(RECT* rect) const { return ::GetClientRect(m_hWnd, rect); }
  BOOL ClientToScreen(POINT* point) const { return ::ClientToScreen(m_hWnd, point); }
  BOOL ScreenToClient(POINT* point) const { return ::ScreenToClient(m_hWnd, point); }

  BOOL Invalidate(BOOL erase = TRUE) { return ::InvalidateRect(m_hWnd, nullptr, erase); }
  BOOL InvalidateRect(const RECT* rect, BOOL erase = TRUE) { return ::InvalidateRect(m_hWnd, rect, erase); }
  BOOL UpdateWindow() { return ::UpdateWindow(m_hWnd); }
  BOOL RedrawWindow(const RECT* rect = nullptr, HRGN region = nullptr,
                    UINT flags = RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE) {
    return ::RedrawWindow(m_hWnd, rect, region, flags);
  }
  void SetFont(HFONT font, BOOL redraw = TRUE) {
    ::SendMessage(m_hWnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), MAKELPARAM(redraw ? 1 : 0, 0));
  }
  HFONT GetFont() const { return reinterpret_cast<HFONT>(::SendMessage(m_hWnd, WM_GETFONT, 0, 0)); }
};

// ---- Message maps ----

// What a message map answers: TRUE when the map handled the message (the answer in `result`).
class CMessageMap {
 public:
  virtual ~CMessageMap() = default;
  virtual BOOL ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                                    DWORD mapId) = 0;
};

// A map's handlers: MESSAGE_HANDLER's LRESULT (UINT, WPARAM, LPARAM, BOOL& handled),
// COMMAND_*'s LRESULT (WORD code, WORD id, HWND control, BOOL& handled), NOTIFY_*'s LRESULT (int
// id, NMHDR*, BOOL& handled). `handled` comes in TRUE; a handler that sets it FALSE lets the
// entries after it (and then the window's default procedure) have the message.
#define BEGIN_MSG_MAP(theClass)                                                                   \
 public:                                                                                          \
  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult, \
                            DWORD dwMsgMapID = 0) {                                               \
    BOOL bHandled = TRUE;                                                                         \
    (void)hWnd;                                                                                   \
    (void)uMsg;                                                                                   \
    (void)wParam;                                                                                 \
    (void)lParam;                                                                                 \
    (void)lResult;                                                                                \
    (void)bHandled;                                                                               \
    switch (dwMsgMapID) {                                                                         \
      case 0:

// The entries after it, up to the next ALT_MSG_MAP or END_MSG_MAP, are the map with that id.
#define ALT_MSG_MAP(msgMapID) \
  break;                      \
  case msgMapID:

#define MESSAGE_HANDLER(msg, func)                  \
  if (uMsg == (msg)) {                              \
    bHandled = TRUE;                                \
    lResult = func(uMsg, wParam, lParam, bHandled); \
    if (bHandled) return TRUE;                      \
  }

#define MESSAGE_RANGE_HANDLER(msgFirst, msgLast, func) \
  if (uMsg >= (msgFirst) && uMsg <= (msgLast)) {       \
    bHandled = TRUE;                                   \
    lResult = func(uMsg, wParam, lParam, bHandled);    \
    if (bHandled) return TRUE;                         \
  }

#define COMMAND_HANDLER(id, code, func)                                                    \
  if (uMsg == WM_COMMAND && (id) == LOWORD(static_cast<DWORD>(wParam)) &&                  \
      (code) == HIWORD(static_cast<DWORD>(wParam))) {                                      \
    bHandled = TRUE;                                                                       \
    lResult = func(HIWORD(static_cast<DWORD>(wParam)), LOWORD(static_cast<DWORD>(wParam)), \
                   reinterpret_cast<HWND>(lParam), bHandled);                              \
    if (bHandled) return TRUE;                                                             \
  }

#define COMMAND_ID_HANDLER(id, func)                                                       \
  if (uMsg == WM_COMMAND && (id) == LOWORD(static_cast<DWORD>(wParam))) {                  \
    bHandled = TRUE;                                                                       \
    lResult = func(HIWORD(static_cast<DWORD>(wParam)), LOWORD(static_cast<DWORD>(wParam)), \
                   reinterpret_cast<HWND>(lParam), bHandled);                              \
    if (bHandled) return TRUE;                                                             \
  }

#define COMMAND_CODE_HANDLER(code, func)                                                   \
  if (uMsg == WM_COMMAND && (code) == HIWORD(static_cast<DWORD>(wParam))) {                \
    bHandled = TRUE;                                                                       \
    lResult = func(HIWORD(static_cast<DWORD>(wParam)), LOWORD(static_cast<DWORD>(wParam)), \
                   reinterpret_cast<HWND>(lParam), bHandled);                              \
    if (bHandled) return TRUE;                                                             \
  }

#define NOTIFY_HANDLER(id, cd, func)                                                                 \
  if (uMsg == WM_NOTIFY && static_cast<UINT_PTR>(id) == reinterpret_cast<LPNMHDR>(lParam)->idFrom && \
      static_cast<UINT>(cd) == reinterpret_cast<LPNMHDR>(lParam)->code) {                            \
    bHandled = TRUE;                                                                                 \
    lResult = func(static_cast<int>(wParam), reinterpret_cast<LPNMHDR>(lParam), bHandled);           \
    if (bHandled) return TRUE;                                                                       \
  }

#define NOTIFY_ID_HANDLER(id, func)                                                                  \
  if (uMsg == WM_NOTIFY && static_cast<UINT_PTR>(id) == reinterpret_cast<LPNMHDR>(lParam)->idFrom) { \
    bHandled = TRUE;                                                                                 \
    lResult = func(static_cast<int>(wParam), reinterpret_cast<LPNMHDR>(lParam), bHandled);           \
    if (bHandled) return TRUE;                                                                       \
  }

#define NOTIFY_CODE_HANDLER(cd, func)                                                          \
  if (uMsg == WM_NOTIFY && static_cast<UINT>(cd) == reinterpret_cast<LPNMHDR>(lParam)->code) { \
    bHandled = TRUE;                                                                           \
    lResult = func(static_cast<int>(wParam), reinterpret_cast<LPNMHDR>(lParam), bHandled);     \
    if (bHandled) return TRUE;                                                                 \
  }

// Hands the message to another class's map (its map 0, or the one named) and stops when it
// handled it.
#define CHAIN_MSG_MAP(theChainClass)                                                              \
  {                                                                                               \
    if (theChainClass::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, 0)) return TRUE; \
  }

#define CHAIN_MSG_MAP_ALT(theChainClass, msgMapID)                                                       \
  {                                                                                                      \
    if (theChainClass::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, msgMapID)) return TRUE; \
  }

#define CHAIN_MSG_MAP_MEMBER(theChainMember)                                                        \
  {                                                                                                 \
    if ((theChainMember).ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, 0)) return TRUE; \
  }

#define END_MSG_MAP() \
  break;              \
  default:            \
    break;            \
    }                 \
    return FALSE;     \
    }

// ---- Window classes ----

namespace platform::ui::atl {

// The windows of CWindowImpl and CContainedWindowT objects by handle, and the object a thread is
// making a window for (its first message binds them).
struct WindowBinding {
  void* object = nullptr;
  LRESULT (*proc)(void* object, HWND, UINT, WPARAM, LPARAM) = nullptr;
};
inline std::mutex& BindingLock() {
  static std::mutex lock;
  return lock;
}
inline std::unordered_map<HWND, WindowBinding>& Bindings() {
  static auto* bindings = new std::unordered_map<HWND, WindowBinding>;
  return *bindings;
}
inline WindowBinding& Creating() {
  thread_local WindowBinding creating;
  return creating;
}
inline void Bind(HWND hwnd, const WindowBinding& binding) {
  std::lock_guard<std::mutex> lock(BindingLock());
  Bindings()[hwnd] = binding;
}
inline void Unbind(HWND hwnd) {
  std::lock_guard<std::mutex> lock(BindingLock());
  Bindings().erase(hwnd);
}
inline WindowBinding Binding(HWND hwnd) {
  std::lock_guard<std::mutex> lock(BindingLock());
  auto it = Bindings().find(hwnd);
  return it == Bindings().end() ? WindowBinding{} : it->second;
}

// The procedure every window of these objects runs: the bound object's.
inline LRESULT BoundWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  const WindowBinding b = Binding(hwnd);
  if (b.object == nullptr) return ::DefWindowProc(hwnd, message, wParam, lParam);
  return b.proc(b.object, hwnd, message, wParam, lParam);
}

// The class procedure of the classes registered here: the window's first message binds it to
// the object being made on this thread; from then on the window runs BoundWindowProc.
inline LRESULT StartWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  WindowBinding b = std::exchange(Creating(), WindowBinding{});
  if (b.object == nullptr) return ::DefWindowProc(hwnd, message, wParam, lParam);
  Bind(hwnd, b);
  ::SetWindowLongPtr(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&BoundWindowProc));
  return b.proc(b.object, hwnd, message, wParam, lParam);
}

// Takes an existing window for an object: its messages go to the object, which passes what it
// leaves to the procedure answered here (the window's former one).
inline WNDPROC SubclassBound(HWND hwnd, const WindowBinding& binding) {
  Bind(hwnd, binding);
  const auto previous =
      reinterpret_cast<WNDPROC>(::SetWindowLongPtr(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&BoundWindowProc)));
  return previous != nullptr ? previous : &::DefWindowProc;
}

// Gives a window its former procedure back and forgets its object.
inline void UnsubclassBound(HWND hwnd, WNDPROC previous) {
  ::SetWindowLongPtr(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
  Unbind(hwnd);
}

}  // namespace platform::ui::atl

// A class to register for a CWindowImpl: its own (m_lpszOrigName null), or a superclass of
// m_lpszOrigName that keeps the base class's procedure (pWndProc) for what the map leaves.
struct CWndClassInfo {
  WNDCLASSEXA m_wc;
  LPCSTR m_lpszOrigName;
  WNDPROC pWndProc;
  LPCSTR m_lpszCursorID;
  BOOL m_bSystemCursor;
  ATOM m_atom;
  char m_szAutoName[64];

  // Registers the class once; the procedure for what the map leaves goes to *baseProc. 0 when
  // the base class is not there.
  ATOM Register(WNDPROC* baseProc) {
    static std::mutex lock;
    std::lock_guard<std::mutex> guard(lock);
    if (m_atom == 0) {
      if (m_lpszOrigName != nullptr) {
        WNDCLASSEXA base{};
        base.cbSize = sizeof base;
        if (!::GetClassInfoEx(nullptr, m_lpszOrigName, &base)) return 0;
        pWndProc = base.lpfnWndProc;
        if (m_wc.lpszClassName == nullptr) {
          std::snprintf(m_szAutoName, sizeof m_szAutoName, "ATL:%s", m_lpszOrigName);
          m_wc.lpszClassName = m_szAutoName;
        }
        const WNDPROC start = m_wc.lpfnWndProc;
        const UINT size = m_wc.cbSize;
        LPCSTR name = m_wc.lpszClassName;
        m_wc = base;
        m_wc.cbSize = size;
        m_wc.lpfnWndProc = start;
        m_wc.lpszClassName = name;
      } else {
        pWndProc = &::DefWindowProc;
        if (m_wc.lpszClassName == nullptr) {
          std::snprintf(m_szAutoName, sizeof m_szAutoName, "ATL:%p", static_cast<void*>(&m_wc));
          m_wc.lpszClassName = m_szAutoName;
        }
      }
      WNDCLASSEXA existing{};
      existing.cbSize = sizeof existing;
      m_atom = ::GetClassInfoEx(nullptr, m_wc.lpszClassName, &existing) ? 1 : ::RegisterClassEx(&m_wc);
      if (m_atom == 0) return 0;
    }
    if (baseProc != nullptr) *baseProc = pWndProc;
    return m_atom;
  }
};

#define DECLARE_WND_CLASS_EX(WndClassName, style, bkgnd)                                                             \
  static CWndClassInfo& GetWndClassInfo() {                                                                          \
    static CWndClassInfo wc = {                                                                                      \
        {sizeof(WNDCLASSEXA), static_cast<UINT>(style), &platform::ui::atl::StartWindowProc, 0, 0, nullptr, nullptr, \
         nullptr, reinterpret_cast<HBRUSH>(static_cast<intptr_t>((bkgnd) + 1)), nullptr, WndClassName, nullptr},     \
        nullptr,                                                                                                     \
        nullptr,                                                                                                     \
        nullptr,                                                                                                     \
        TRUE,                                                                                                        \
        0,                                                                                                           \
        ""};                                                                                                         \
    return wc;                                                                                                       \
  }
#define DECLARE_WND_CLASS(WndClassName) DECLARE_WND_CLASS_EX(WndClassName, 0, 5 /* COLOR_WINDOW */)

// A class over an existing one: "ATL:" + OrigWndClassName when WndClassName is null.
#define DECLARE_WND_SUPERCLASS(WndClassName, OrigWndClassName)                                                       \
  static CWndClassInfo& GetWndClassInfo() {                                                                          \
    static CWndClassInfo wc = {{sizeof(WNDCLASSEXA), 0, &platform::ui::atl::StartWindowProc, 0, 0, nullptr, nullptr, \
                                nullptr, nullptr, nullptr, WndClassName, nullptr},                                   \
                               OrigWndClassName,                                                                     \
                               nullptr,                                                                              \
                               nullptr,                                                                              \
                               TRUE,                                                                                 \
                               0,                                                                                    \
                               ""};                                                                                  \
    return wc;                                                                                                       \
  }

// ---- CWindowImpl ----

// The base of windows whose messages go through the object's own map (map 0); unhandled ones
// go to the procedure under it: the base class's for a superclass, the window's former one for a
// subclassed window, else DefWindowProc.
template <class TBase = CWindow>
class CWindowImplBaseT : public TBase, public CMessageMap {
 public:
  WNDPROC m_pfnSuperWindowProc = &::DefWindowProc;

  // The message being handled (GetCurrentMessage).
  const MSG* GetCurrentMessage() const { return m_pCurrentMsg; }
  LRESULT DefWindowProc() {
    const MSG* m = m_pCurrentMsg;
    return m != nullptr ? DefWindowProc(m->message, m->wParam, m->lParam) : 0;
  }
  LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    return ::CallWindowProc(m_pfnSuperWindowProc, this->m_hWnd, message, wParam, lParam);
  }

  // Takes an existing window: its messages go through the map, then its former procedure.
  BOOL SubclassWindow(HWND hwnd) {
    if (this->m_hWnd != nullptr || !::IsWindow(hwnd)) return FALSE;
    m_pfnSuperWindowProc = platform::ui::atl::SubclassBound(hwnd, {this, &CWindowImplBaseT::Dispatch});
    this->m_hWnd = hwnd;
    return TRUE;
  }
  // Gives the window its former procedure back; the handle.
  HWND UnsubclassWindow() {
    HWND hwnd = this->m_hWnd;
    if (hwnd == nullptr) return nullptr;
    platform::ui::atl::UnsubclassBound(hwnd, std::exchange(m_pfnSuperWindowProc, &::DefWindowProc));
    this->m_hWnd = nullptr;
    return hwnd;
  }

  // After the window's last message (WM_NCDESTROY); an object that owns itself deletes itself.
  virtual void OnFinalMessage(HWND) {}

 protected:
  HWND CreateFrom(WNDPROC* baseProc, CWndClassInfo& info, HWND parent, const RECT& rect, LPCSTR name, DWORD style,
                  DWORD exStyle, HMENU idOrMenu, LPVOID param) {
    if (info.Register(baseProc) == 0) return nullptr;
    platform::ui::atl::Creating() = {this, &CWindowImplBaseT::Dispatch};
    HWND hwnd = ::CreateWindowEx(exStyle, info.m_wc.lpszClassName, name, style, rect.left, rect.top,
                                 platform::ui::atl::Extent(rect.left, rect.right),
                                 platform::ui::atl::Extent(rect.top, rect.bottom), parent, idOrMenu, nullptr, param);
    platform::ui::atl::Creating() = {};
    return hwnd;
  }

 private:
  static LRESULT Dispatch(void* object, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = static_cast<CWindowImplBaseT*>(object);
    if (self->m_hWnd == nullptr) self->m_hWnd = hwnd;
    MSG current{hwnd, message, wParam, lParam, 0, {0, 0}};
    const MSG* previous = std::exchange(self->m_pCurrentMsg, &current);
    LRESULT result = 0;
    const BOOL handled = self->ProcessWindowMessage(hwnd, message, wParam, lParam, result, 0);
    self->m_pCurrentMsg = previous;
    if (!handled) result = self->DefWindowProc(message, wParam, lParam);
    if (message == WM_NCDESTROY) {
      platform::ui::atl::Unbind(hwnd);
      self->m_hWnd = nullptr;
      self->m_pfnSuperWindowProc = &::DefWindowProc;
      self->OnFinalMessage(hwnd);
    }
    return result;
  }

  const MSG* m_pCurrentMsg = nullptr;
};
using CWindowImplBase = CWindowImplBaseT<CWindow>;

// A window of T's class (DECLARE_WND_CLASS, DECLARE_WND_SUPERCLASS; by default a class of its
// own under an "ATL:" name) whose messages go through T's map.
template <class T, class TBase = CWindow>
class CWindowImpl : public CWindowImplBaseT<TBase> {
 public:
  DECLARE_WND_CLASS(nullptr)

  HWND Create(HWND parent, const RECT& rect = CWindow::rcDefault, LPCSTR windowName = nullptr, DWORD style = 0,
              DWORD exStyle = 0, HMENU idOrMenu = nullptr, LPVOID param = nullptr) {
    if (this->m_hWnd != nullptr) return nullptr;
    return this->CreateFrom(&this->m_pfnSuperWindowProc, T::GetWndClassInfo(), parent, rect, windowName, style, exStyle,
                            idOrMenu, param);
  }
};

// ---- CContainedWindowT ----

// A window inside an object (a control of a composite window, say) whose messages go through
// that object's map under m_dwMsgMapID (an ALT_MSG_MAP); what the map leaves goes to the base
// class's procedure. Made with Create as a superclass of the class named at construction
// ("ATL:" + that name), or taken from an existing window with SubclassWindow.
template <class TBase = CWindow>
class CContainedWindowT : public TBase {
 public:
  WNDPROC m_pfnSuperWindowProc = &::DefWindowProc;
  LPCSTR m_lpszClassName = nullptr;
  CMessageMap* m_pObject = nullptr;
  DWORD m_dwMsgMapID = 0;

  CContainedWindowT(LPCSTR className, CMessageMap* object, DWORD mapId = 0)
      : m_lpszClassName(className), m_pObject(object), m_dwMsgMapID(mapId) {}
  explicit CContainedWindowT(CMessageMap* object, DWORD mapId = 0) : m_pObject(object), m_dwMsgMapID(mapId) {}
  CContainedWindowT(const CContainedWindowT&) = delete;
  CContainedWindowT& operator=(const CContainedWindowT&) = delete;
  ~CContainedWindowT() = default;

  void SwitchMessageMap(DWORD mapId) { m_dwMsgMapID = mapId; }
  const MSG* GetCurrentMessage() const { return m_pCurrentMsg; }
  LRESULT DefWindowProc() {
    const MSG* m = m_pCurrentMsg;
    return m != nullptr ? DefWindowProc(m->message, m->wParam, m->lParam) : 0;
  }
  LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    return ::CallWindowProc(m_pfnSuperWindowProc, this->m_hWnd, message, wParam, lParam);
  }

  // Registers "ATL:" + the base class's name (once) and makes a window of it. Null when the
  // object has no base class name, the base class is not registered, or the window is refused.
  HWND Create(HWND parent, const RECT& rect = CWindow::rcDefault, LPCSTR windowName = nullptr, DWORD style = 0,
              DWORD exStyle = 0, HMENU idOrMenu = nullptr, LPVOID param = nullptr) {
    if (this->m_hWnd != nullptr || m_lpszClassName == nullptr) return nullptr;
    const std::string superName = std::string("ATL:") + m_lpszClassName;
    WNDCLASSEXA base{};
    base.cbSize = sizeof base;
    if (!::GetClassInfoEx(nullptr, m_lpszClassName, &base)) return nullptr;
    WNDCLASSEXA mine{};
    mine.cbSize = sizeof mine;
    if (!::GetClassInfoEx(nullptr, superName.c_str(), &mine)) {
      mine = base;
      mine.lpfnWndProc = &platform::ui::atl::StartWindowProc;
      mine.lpszClassName = superName.c_str();
      if (::RegisterClassEx(&mine) == 0 && !::GetClassInfoEx(nullptr, superName.c_str(), &mine)) return nullptr;
    }
    m_pfnSuperWindowProc = base.lpfnWndProc;
    platform::ui::atl::Creating() = {this, &CContainedWindowT::Dispatch};
    HWND hwnd = ::CreateWindowEx(exStyle, superName.c_str(), windowName, style, rect.left, rect.top,
                                 platform::ui::atl::Extent(rect.left, rect.right),
                                 platform::ui::atl::Extent(rect.top, rect.bottom), parent, idOrMenu, nullptr, param);
    platform::ui::atl::Creating() = {};
    return hwnd;
  }

  BOOL SubclassWindow(HWND hwnd) {
    if (this->m_hWnd != nullptr || !::IsWindow(hwnd)) return FALSE;
    m_pfnSuperWindowProc = platform::ui::atl::SubclassBound(hwnd, {this, &CContainedWindowT::Dispatch});
    this->m_hWnd = hwnd;
    return TRUE;
  }
  HWND UnsubclassWindow() {
    HWND hwnd = this->m_hWnd;
    if (hwnd == nullptr) return nullptr;
    platform::ui::atl::UnsubclassBound(hwnd, std::exchange(m_pfnSuperWindowProc, &::DefWindowProc));
    this->m_hWnd = nullptr;
    return hwnd;
  }

 private:
  static LRESULT Dispatch(void* object, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = static_cast<CContainedWindowT*>(object);
    if (self->m_hWnd == nullptr) self->m_hWnd = hwnd;
    MSG current{hwnd, message, wParam, lParam, 0, {0, 0}};
    const MSG* previous = std::exchange(self->m_pCurrentMsg, &current);
    LRESULT result = 0;
    const BOOL handled = self->m_pObject != nullptr && self->m_pObject->ProcessWindowMessage(
                                                           hwnd, message, wParam, lParam, result, self->m_dwMsgMapID);
    self->m_pCurrentMsg = previous;
    if (!handled) result = self->DefWindowProc(message, wParam, lParam);
    if (message == WM_NCDESTROY) {
      platform::ui::atl::Unbind(hwnd);
      self->m_hWnd = nullptr;
    }
    return result;
  }

  const MSG* m_pCurrentMsg = nullptr;
};
using CContainedWindow = CContainedWindowT<CWindow>;
