/*
 * Shows framework popup menus and tracks them in a private message loop that returns the chosen
 * command. CZEBTrackPopupMenu wraps a menu handle and passes it to the process's one manager, or
 * to Windows when no manager existed at its construction. The manager creates the popup, gives its
 * bar the mouse capture and pumps messages until CloseZEBContextMenu records a choice, the popup's
 * window goes or a click lands elsewhere. The application object makes the manager in InitInstance
 * and deletes it on exit.
 */
#include "framework/commands/ZEBContextMenuManager.h"

#include "framework/commands/ZEBMenuErrors.h"

namespace {

bool IsZEBMenuButtonDown(UINT message) {
  return message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN || message == WM_MBUTTONDOWN;
}

// The screen point of a mouse message (client coordinates of its window; WM_NCLBUTTONDOWN's are
// screen coordinates already).
POINT ZEBMenuScreenPoint(const MSG& msg) {
  // The casts through SHORT keep the sign, which matters on monitors left of or above the primary
  // one and for clicks outside a capturing window: a low word of 0xFFF6 becomes -10, not 65526.
  POINT p{static_cast<SHORT>(LOWORD(msg.lParam)), static_cast<SHORT>(HIWORD(msg.lParam))};
  if (msg.message != WM_NCLBUTTONDOWN && msg.hwnd != nullptr) ::ClientToScreen(msg.hwnd, &p);
  return p;
}

}  // namespace

// ---- CZEBContextMenuManager ----

CMFCPopupMenu* CZEBContextMenuManager::ShowPopupMenu(HMENU menu, int x, int y, CWnd* wnd, BOOL ownMessage, UINT flags,
                                                     UINT toolbarRes) {
  if (menu == nullptr) ThrowZEBMenuInvalidArgument();
  // While tracking, the given window stays the owner and the popup handles its own messages.
  // Otherwise the owner becomes the first window up the parent chain that is not a child, so a
  // view inside a pane inside a frame yields the frame.
  if (m_iTracking) {
    ownMessage = TRUE;
  } else if (!ownMessage && wnd != nullptr) {
    HWND top = wnd->GetSafeHwnd();
    while (top != nullptr && (GetWindowLong(top, GWL_STYLE) & WS_CHILD) && ::GetParent(top) != nullptr)
      top = ::GetParent(top);
    wnd = CWnd::FromHandle(top);
  }
  auto* popup = static_cast<CZEBPopupMenu*>(AfxMenuCreateObject(RUNTIME_CLASS(CZEBPopupMenu)));
  if (m_iTracking) popup->m_bTrackMode = TRUE;
  popup->SetRightAlign((flags & TPM_RIGHTALIGN) != 0);
  if (CMFCPopupMenu* active = CMFCPopupMenu::GetActiveMenu(); active != nullptr && ::IsWindow(active->GetSafeHwnd()))
    active->SendMessage(WM_CLOSE);
  if (toolbarRes != 0) {
    CMFCToolBarInfo info;
    try {
      popup->GetMenuBar()->LoadToolBarEx(toolbarRes, info, FALSE);
    } catch (...) {
      // No window exists yet to take the popup down with it, so it has to be deleted by hand here,
      // as after a failed Create.
      delete popup;
      throw;
    }
  }
  if (!popup->Create(wnd, x, y, menu, FALSE, ownMessage)) {
    delete popup;
    return nullptr;
  }
  // With TPM_RETURNCMD the bar does not execute the chosen command itself; the choice is to come
  // back as a number.
  static_cast<CZEBPopupMenuBar*>(popup->GetMenuBar())->SetExecCommands((flags & TPM_RETURNCMD) == 0);
  return popup;
}

UINT CZEBContextMenuManager::TrackPopupMenu(HMENU menu, int x, int y, CWnd* wnd, UINT flags, const RECT* exclude,
                                            UINT toolbarRes) {
  (void)exclude;
  // Cleared first so that a menu closed without a choice returns 0 and not the command of an
  // earlier tracking.
  m_uiChosen = 0;
  CWinApp* app = AfxGetApp();
  if (app == nullptr) return 0;
  const HCURSOR previousCursor = ::SetCursor(::LoadCursor(nullptr, IDC_ARROW));
  // Set just around ShowPopupMenu, which reads it to build the popup in track mode. It has to be
  // cleared on the exception path too, or later plain popups would be built as tracked ones.
  m_iTracking = 1;
  CMFCPopupMenu* popup = nullptr;
  try {
    popup = ShowPopupMenu(menu, x, y, wnd, FALSE, flags, toolbarRes);
  } catch (...) {
    m_iTracking = 0;
    ::SetCursor(previousCursor);
    throw;
  }
  m_iTracking = 0;
  // The loop tests the handle rather than the object, because the popup can disappear during any
  // dispatched message.
  const HWND popupHwnd = popup != nullptr ? popup->GetSafeHwnd() : nullptr;
  HWND barHwnd = nullptr;
  if (popup != nullptr) {
    CRect window;
    popup->GetWindowRect(&window);
    popup->UpdateShadow(&window);
    barHwnd = popup->GetMenuBar()->GetSafeHwnd();
    ::SetCapture(barHwnd);
    // A 1 left by the previous choice would end the new loop at its first message.
    m_iClosed = 0;
  }
  auto* appEx = dynamic_cast<CWinAppEx*>(app);
  LONG idleCount = 0;
  while (popupHwnd != nullptr && ::IsWindow(popupHwnd)) {
    MSG msg{};
    if (!::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
      // The queue is empty, so the idle count starts afresh with the next message and the thread
      // sleeps until one arrives.
      idleCount = 0;
      ::WaitMessage();
      continue;
    }
    if (msg.message == WM_QUIT) {
      // The application's loop still gets it; the menu does not outlive the tracking.
      ::PostThreadMessage(::GetCurrentThreadId(), WM_QUIT, msg.wParam, msg.lParam);
      m_uiChosen = 0;
      if (::IsWindow(popupHwnd)) popup->DestroyWindow();
      break;
    }
    // The message just taken off the queue is posted back, so that it is not lost with the menu.
    if (m_iClosed || !::IsWindow(popupHwnd)) {
      ::PostMessage(msg.hwnd, msg.message, msg.wParam, msg.lParam);
      break;
    }
    if (msg.message == WM_NCLBUTTONDOWN || IsZEBMenuButtonDown(msg.message)) {
      // The bar has the capture, so presses elsewhere arrive in its client coordinates. With the
      // bar's client origin at screen (100,100), a press at (-20,30) becomes (80,130), left of the
      // bar and therefore outside.
      POINT at = ZEBMenuScreenPoint(msg);
      RECT barRect{};
      ::GetWindowRect(barHwnd, &barRect);
      const bool outside = !CRect(barRect).PtInRect(at);
      if (msg.message == WM_NCLBUTTONDOWN || outside) {
        // The menu goes; the click reaches the window it was meant for.
        HWND below = platform::ui::WindowUnderMouse();
        popup->DestroyWindow();
        // A press that the capture diverted goes to the window under the mouse, converted to that
        // window's client coordinates unless it is a non-client message, which carries screen
        // coordinates. If no other window is found there, it is posted back unchanged, except when
        // it was addressed to the bar, which no longer exists.
        if (below != nullptr && below != msg.hwnd && ::IsWindow(below)) {
          POINT client = at;
          if (msg.message != WM_NCLBUTTONDOWN) ::ScreenToClient(below, &client);
          ::PostMessage(below, msg.message, msg.wParam,
                        MAKELPARAM(static_cast<WORD>(static_cast<SHORT>(client.x)),
                                   static_cast<WORD>(static_cast<SHORT>(client.y))));
        } else if (msg.hwnd != barHwnd) {
          ::PostMessage(msg.hwnd, msg.message, msg.wParam, msg.lParam);
        }
        m_uiChosen = 0;
        break;
      }
    }
    if (!app->PreTranslateMessage(&msg)) {
      ::TranslateMessage(&msg);
      ::DispatchMessage(&msg);
    }
    // CloseZEBContextMenu only sets the flag; destroying the popup here lets the handler that made
    // the choice return first.
    if (m_iClosed) {
      if (::IsWindow(popupHwnd)) popup->DestroyWindow();
      break;
    }
    // Idle work may itself close the menu, so the window is tested before each further call.
    while (appEx != nullptr && ::IsWindow(popupHwnd) && appEx->OnIdle(idleCount++)) {
    }
  }
  // Capture that another window has taken in the meantime is left alone.
  if (barHwnd != nullptr && ::GetCapture() == barHwnd) ::ReleaseCapture();
  ::SetCursor(previousCursor);
  // The images loaded for this menu sit in state shared by all toolbars, so they are reset before
  // another menu or toolbar uses it.
  if (toolbarRes != 0) {
    CMFCToolBar::ResetAllImages();
    CZEBPopupMenuBar::ClearCurrentImages();
  }
  return m_uiChosen;
}

// Ends nothing by itself: the tracking loop sees the flag at its next check. An id of 0 reads as
// no choice.
void CZEBContextMenuManager::CloseZEBContextMenu(UINT id) {
  m_uiChosen = id;
  m_iClosed = 1;
}

// ---- CZEBTrackPopupMenu ----

CZEBTrackPopupMenu::CZEBTrackPopupMenu() : m_pManager(CZEBBaseWinApp::GetZEBContextMenuMgr()) {
  m_iUseWindows = m_pManager == nullptr;
  CreatePopupMenu();
}

CZEBTrackPopupMenu::CZEBTrackPopupMenu(CMenu& menu) : CZEBTrackPopupMenu(menu.m_hMenu) {}

CZEBTrackPopupMenu::CZEBTrackPopupMenu(HMENU menu) : m_pManager(CZEBBaseWinApp::GetZEBContextMenuMgr()) {
  m_iUseWindows = m_pManager == nullptr;
  // Attached without setting m_iOwnsMenu, which is how the destructor knows that the menu is the
  // caller's.
  if (menu != nullptr) m_menu.Attach(menu);
}

CZEBTrackPopupMenu::~CZEBTrackPopupMenu() {
  // Detach keeps the CMenu member's own destructor from destroying a menu that belongs to the
  // caller.
  if (m_iOwnsMenu)
    m_menu.DestroyMenu();
  else
    m_menu.Detach();
}

BOOL CZEBTrackPopupMenu::CreatePopupMenu() {
  // An existing handle is kept and its ownership does not change, so calling this on a caller's
  // menu does not take it over.
  if (m_menu.m_hMenu != nullptr) return TRUE;
  if (!m_menu.CreatePopupMenu()) return FALSE;
  m_iOwnsMenu = 1;
  return TRUE;
}

BOOL CZEBTrackPopupMenu::AppendMenuA(UINT flags, UINT_PTR id, LPCSTR text) {
  return m_menu.m_hMenu != nullptr && m_menu.AppendMenu(flags, id, text);
}

UINT CZEBTrackPopupMenu::CheckMenuItem(UINT id, UINT check) {
  return m_menu.m_hMenu != nullptr ? m_menu.CheckMenuItem(id, check) : static_cast<UINT>(-1);
}

UINT CZEBTrackPopupMenu::GetMenuItemCount() const { return m_menu.m_hMenu != nullptr ? m_menu.GetMenuItemCount() : 0; }

UINT CZEBTrackPopupMenu::TrackPopupMenu(int x, int y, CWnd* wnd, UINT flags, const RECT* rect) {
  if (m_iUseWindows) {
    // Through Windows the result is the command only when flags has TPM_RETURNCMD; otherwise it
    // just tells success from failure.
    m_uiLastResult = static_cast<UINT>(
        ::TrackPopupMenu(m_menu.m_hMenu, flags, x, y, 0, wnd != nullptr ? wnd->GetSafeHwnd() : nullptr, rect));
    return m_uiLastResult;
  }
  try {
    m_uiLastResult = m_pManager->TrackPopupMenu(m_menu.m_hMenu, x, y, wnd, flags, rect, m_uiTBResource);
  } catch (...) {
    // The last result stays.
  }
  return m_uiLastResult;
}

UINT CZEBTrackPopupMenu::TrackPopupMenu(CPoint& point, CWnd* wnd, UINT flags, const RECT* rect) {
  return TrackPopupMenu(point.x, point.y, wnd, flags, rect);
}

UINT CZEBTrackPopupMenu::TrackPopupMenu(int x, int y, HWND wnd, UINT flags, const RECT* rect) {
  // A window without an object of its own is wrapped for the call.
  if (CWnd* permanent = CWnd::FromHandlePermanent(wnd)) return TrackPopupMenu(x, y, permanent, flags, rect);
  CWnd temporary;
  if (wnd != nullptr) temporary.Attach(wnd);
  const UINT result = TrackPopupMenu(x, y, wnd != nullptr ? &temporary : nullptr, flags, rect);
  // A CWnd destroys the window it still holds when it goes out of scope, so the caller's window
  // must be detached first. The handle is already null if the window was destroyed during
  // tracking.
  if (temporary.GetSafeHwnd() != nullptr) temporary.Detach();
  return result;
}

UINT CZEBTrackPopupMenu::TrackPopupMenu(CPoint& point, HWND wnd, UINT flags, const RECT* rect) {
  return TrackPopupMenu(point.x, point.y, wnd, flags, rect);
}

BOOL CZEBTrackPopupMenu::TrackPopupMenu(UINT flags, int x, int y, CWnd* wnd, const RECT* rect) {
  AFX_MENU_THREAD_STATE* state = AfxGetMenuThreadState();
  // The previous values are restored afterwards, so a menu tracked from within another one leaves
  // the outer one's state intact.
  const HMENU previousMenu = state->m_hTrackingMenu;
  const HWND previousWindow = state->m_hTrackingWindow;
  state->m_hTrackingMenu = m_menu.m_hMenu;
  state->m_hTrackingWindow = wnd != nullptr ? wnd->GetSafeHwnd() : nullptr;
  const UINT result = TrackPopupMenu(x, y, wnd, flags, rect);
  state->m_hTrackingMenu = previousMenu;
  state->m_hTrackingWindow = previousWindow;
  return static_cast<BOOL>(result);
}

// ---- CZEBBaseWinApp ----

CZEBContextMenuManager* CZEBBaseWinApp::s_pZEBContextMenuMgr = nullptr;

CZEBBaseWinApp::~CZEBBaseWinApp() { ReleaseManager(); }

void CZEBBaseWinApp::ReleaseManager() {
  // Runs from both ExitInstance and the destructor; the flag makes the second run do nothing, and
  // keeps an application object that did not make the manager from deleting it.
  if (!m_iOwnsMgr) return;
  delete s_pZEBContextMenuMgr;
  s_pZEBContextMenuMgr = nullptr;
  m_iOwnsMgr = 0;
}

BOOL CZEBBaseWinApp::InitInstance() {
  if (!CWinAppEx::InitInstance()) return FALSE;
  return InitZEBContextMenuMgr();
}

int CZEBBaseWinApp::ExitInstance() {
  ReleaseManager();
  return CWinAppEx::ExitInstance();
}

BOOL CZEBBaseWinApp::InitZEBContextMenuMgr() {
  // m_iOwnsMgr stays 0 here, so the manager remains with the application object that made it.
  if (s_pZEBContextMenuMgr != nullptr) return FALSE;
  s_pZEBContextMenuMgr = new CZEBContextMenuManager;
  m_iOwnsMgr = 1;
  return s_pZEBContextMenuMgr != nullptr;
}
