// Windows and message queues of the host platform, without any toolkit (libkrvwin.so): window
// classes and procedures, window records, one queue per thread, posting and sending, the message
// loop calls, timers and registered messages. See README.md.
#pragma once

#include <string>

#include "platform/core/Module.h"
#include "platform/core/Types.h"
#include "platform/core/WindowTypes.h"
#include "platform/win/Messages.h"
#include "platform/win/Styles.h"

using HMENU = void*;
using HICON = void*;
using HCURSOR = void*;
using HBRUSH = void*;
using ATOM = WORD;

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using TIMERPROC = void (*)(HWND, UINT, UINT_PTR, DWORD);
using WNDENUMPROC = BOOL (*)(HWND, LPARAM);

struct WNDCLASSA {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCSTR lpszMenuName;
  LPCSTR lpszClassName;
};
using WNDCLASS = WNDCLASSA;

// The class record with its size first and a small icon, as RegisterClassEx and GetClassInfoEx
// take it (cbSize: sizeof(WNDCLASSEXA)).
struct WNDCLASSEXA {
  UINT cbSize;
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCSTR lpszMenuName;
  LPCSTR lpszClassName;
  HICON hIconSm;
};
using WNDCLASSEX = WNDCLASSEXA;

// What WM_NCCREATE and WM_CREATE carry in lParam.
struct CREATESTRUCTA {
  LPVOID lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  int cy;
  int cx;
  int y;
  int x;
  LONG style;
  LPCSTR lpszName;
  LPCSTR lpszClass;
  DWORD dwExStyle;
};
using CREATESTRUCT = CREATESTRUCTA;

// The parent that makes a message-only window: it has no place on a screen and only takes messages.
inline HWND const HWND_MESSAGE = reinterpret_cast<HWND>(static_cast<intptr_t>(-3));
// SendMessageTimeout to every top-level window of the process (not message-only windows).
inline HWND const HWND_BROADCAST = reinterpret_cast<HWND>(static_cast<intptr_t>(0xFFFF));
inline constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000);

// GetWindowLongPtr / SetWindowLongPtr indexes.
inline constexpr int GWLP_WNDPROC = -4;
inline constexpr int GWLP_HINSTANCE = -6;
inline constexpr int GWLP_HWNDPARENT = -8;
inline constexpr int GWLP_ID = -12;
inline constexpr int GWL_STYLE = -16;
inline constexpr int GWL_EXSTYLE = -20;
inline constexpr int GWLP_USERDATA = -21;
// The dialog procedure's result slot and the dialog object's slot of a dialog window.
inline constexpr int DWLP_MSGRESULT = 0;
inline constexpr int DWLP_USER = 16;

// ShowWindow commands.
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_SHOWMINIMIZED = 2;
inline constexpr int SW_MINIMIZE = 6;
inline constexpr int SW_RESTORE = 9;
inline constexpr int SW_SHOW = 5;
inline constexpr int SW_SHOWNA = 8;

// SetWindowPos flags and orders.
inline constexpr UINT SWP_NOSIZE = 0x0001;
inline constexpr UINT SWP_NOMOVE = 0x0002;
inline constexpr UINT SWP_NOZORDER = 0x0004;
inline constexpr UINT SWP_NOACTIVATE = 0x0010;
inline constexpr UINT SWP_SHOWWINDOW = 0x0040;
inline constexpr UINT SWP_HIDEWINDOW = 0x0080;
inline HWND const HWND_TOP = nullptr;

// GetWindow relations.
inline constexpr UINT GW_HWNDNEXT = 2;
inline constexpr UINT GW_HWNDPREV = 3;
inline constexpr UINT GW_OWNER = 4;
inline constexpr UINT GW_CHILD = 5;

// PeekMessage options.
inline constexpr UINT PM_NOREMOVE = 0x0000;
inline constexpr UINT PM_REMOVE = 0x0001;

// SendMessageTimeout options.
inline constexpr UINT SMTO_NORMAL = 0x0000;
inline constexpr UINT SMTO_BLOCK = 0x0001;
inline constexpr UINT SMTO_ABORTIFHUNG = 0x0002;

// Class styles: kept with the class; CS_DBLCLKS is the one that changes behaviour (a second
// click comes as WM_xBUTTONDBLCLK either way here).
inline constexpr UINT CS_VREDRAW = 0x0001;
inline constexpr UINT CS_HREDRAW = 0x0002;
inline constexpr UINT CS_DBLCLKS = 0x0008;
inline constexpr UINT CS_CLASSDC = 0x0040;
inline constexpr UINT CS_SAVEBITS = 0x0800;

// Window classes. Names are compared case-blind; a class belongs to the module that registers it
// but is found from every module, as an application-global class is.
ATOM RegisterClass(const WNDCLASSA* wndClass);
BOOL UnregisterClass(LPCSTR className, HINSTANCE instance);
BOOL GetClassInfo(HINSTANCE instance, LPCSTR className, WNDCLASSA* wndClass);
// The same with the sized record (the small icon is the icon); FALSE for a wrong cbSize.
ATOM RegisterClassEx(const WNDCLASSEXA* wndClass);
BOOL GetClassInfoEx(HINSTANCE instance, LPCSTR className, WNDCLASSEXA* wndClass);
int GetClassName(HWND hwnd, LPSTR className, int size);

// Creates a window of a registered class. It belongs to the calling thread (its messages are
// sent and posted to that thread's queue). WM_NCCREATE and WM_CREATE are sent; a window whose
// procedure answers FALSE to the first or -1 to the second is destroyed and null is returned.
// A child's rectangle is in its parent's client coordinates; a parent of HWND_MESSAGE makes a
// message-only window. hMenu is the control id of a child window.
HWND CreateWindowEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                    int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param);
HWND CreateWindow(LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width, int height,
                  HWND parent, HMENU menu, HINSTANCE instance, LPVOID param);
// Sends WM_DESTROY to the window and then to its descendants, and WM_NCDESTROY last to each;
// kills their timers and drops what is posted to them. The handle is stale afterwards.
BOOL DestroyWindow(HWND hwnd);
// False for null, stale and made-up handles.
BOOL IsWindow(HWND hwnd);

LRESULT DefWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

LONG_PTR GetWindowLongPtr(HWND hwnd, int index);
// Sets one field and returns the previous value; GWLP_WNDPROC swaps the procedure (subclassing).
LONG_PTR SetWindowLongPtr(HWND hwnd, int index, LONG_PTR value);
inline LONG GetWindowLong(HWND hwnd, int index) { return static_cast<LONG>(GetWindowLongPtr(hwnd, index)); }
inline LONG SetWindowLong(HWND hwnd, int index, LONG value) {
  return static_cast<LONG>(SetWindowLongPtr(hwnd, index, value));
}

// Text through WM_SETTEXT / WM_GETTEXT, so that a control's procedure sees them.
BOOL SetWindowText(HWND hwnd, LPCSTR text);
int GetWindowText(HWND hwnd, LPSTR text, int size);
int GetWindowTextLength(HWND hwnd);

HWND GetParent(HWND hwnd);
HWND SetParent(HWND child, HWND parent);
HWND GetWindow(HWND hwnd, UINT relation);
BOOL IsChild(HWND parent, HWND hwnd);
HWND GetDlgItem(HWND dialog, int id);
int GetDlgCtrlID(HWND hwnd);
// Calls the function for every descendant, depth first in creation order, until it answers FALSE.
BOOL EnumChildWindows(HWND parent, WNDENUMPROC function, LPARAM data);
// The top-level windows of the process (every thread's; not message-only), until `function`
// answers FALSE.
BOOL EnumWindows(WNDENUMPROC function, LPARAM data);

// Sets or clears WS_DISABLED and sends WM_ENABLE when that changes; answers whether it was disabled.
BOOL EnableWindow(HWND hwnd, BOOL enable);
BOOL IsWindowEnabled(HWND hwnd);
// Sets or clears WS_VISIBLE and sends WM_SHOWWINDOW when that changes; answers whether it was visible.
// SW_MINIMIZE (SW_SHOWMINIMIZED) shows the window minimised (WS_MINIMIZE, WM_SIZE SIZE_MINIMIZED
// with a size of 0); SW_RESTORE (SW_SHOWNORMAL too) gives a minimised window its rectangle back
// (WM_SIZE SIZE_RESTORED). WM_WINDOWPOSCHANGED comes before either WM_SIZE.
BOOL ShowWindow(HWND hwnd, int command);
// Minimised (WS_MINIMIZE).
BOOL IsIconic(HWND hwnd);
// Visible itself and every ancestor visible.
BOOL IsWindowVisible(HWND hwnd);
// Moves and sizes the window (WM_MOVE and WM_SIZE when they change) and shows or hides it.
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
// Several windows moved and sized together: DeferWindowPos collects (a later entry for the same
// window replaces its earlier one) and EndDeferWindowPos applies them all, as SetWindowPos does,
// in the order given. A bad window fails DeferWindowPos (null), which ends the batch.
using HDWP = struct DeferWindowPosBatch*;
HDWP BeginDeferWindowPos(int count);
HDWP DeferWindowPos(HDWP batch, HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
BOOL EndDeferWindowPos(HDWP batch);
// The window rectangle for a client rectangle: the same rectangle, since windows have no
// non-client parts here.
BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL menu, DWORD exStyle);
inline BOOL AdjustWindowRect(RECT* rect, DWORD style, BOOL menu) { return AdjustWindowRectEx(rect, style, menu, 0); }
// Screen coordinates. The toolkit draws frames outside the rectangle, so the client area is the
// whole window: GetClientRect is (0, 0, width, height).
BOOL GetWindowRect(HWND hwnd, RECT* rect);
BOOL GetClientRect(HWND hwnd, RECT* rect);
BOOL ClientToScreen(HWND hwnd, POINT* point);
BOOL ScreenToClient(HWND hwnd, POINT* point);
// The pointer's screen position: the last one set (by the toolkit layer or SetCursorPos);
// (0, 0) until then.
BOOL GetCursorPos(POINT* point);
BOOL SetCursorPos(int x, int y);

HWND SetFocus(HWND hwnd);
HWND GetFocus();

// Activation: the thread's active top-level window (a child stands for its top-level ancestor).
// SetActiveWindow tells the window losing it and the one gaining it (WM_ACTIVATE) and, when the
// application was inactive, every top-level window of the thread first (WM_ACTIVATEAPP TRUE);
// it answers the window active before. GetForegroundWindow is the active window while the
// application is active (the process has no other application's windows to see), else null.
HWND SetActiveWindow(HWND hwnd);
HWND GetActiveWindow();
HWND GetForegroundWindow();
namespace platform {
// A top-level window made at CW_USEDEFAULT that the program has not moved since: the window
// manager places it. NoteWindowPlaced: the window system put a top-level window's client area at
// that screen point (the window manager's placing, the user's move); its record follows, WM_MOVE
// when it moved.
bool HasDefaultPlace(HWND hwnd);
void NoteWindowPlaced(HWND hwnd, int x, int y);
// The application loses activation, as when the user turns to another program: the active
// window hears WM_ACTIVATE WA_INACTIVE, every top-level window of the thread WM_ACTIVATEAPP FALSE.
void DeactivateApplication();
}  // namespace platform

// Messages. A window's messages go to the thread that created it; between threads only posting
// and sending, never a direct call into the other thread's window procedure.
BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
BOOL PostThreadMessage(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
// On the window's own thread, calls its procedure. To another thread, queues the message there
// and waits until that thread pulls messages and answers (while waiting, messages sent to the
// waiting thread are answered, so two threads sending to each other do not lock up).
LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// The same with a bound: 0 and ERROR_TIMEOUT when the answer takes longer than timeoutMs.
LRESULT SendMessageTimeout(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeoutMs,
                           DWORD_PTR* result);
// Waits for a message for the window (null: any of this thread; HWND(-1): thread messages only)
// between min and max (both 0: all). FALSE for WM_QUIT, -1 for a bad window handle. Sent
// messages are answered while waiting; WM_TIMER comes when nothing else is queued.
BOOL GetMessage(LPMSG msg, HWND hwnd, UINT min, UINT max);
BOOL PeekMessage(LPMSG msg, HWND hwnd, UINT min, UINT max, UINT remove);
// Waits until something is queued for this thread.
BOOL WaitMessage();
// Calls the window procedure (or the TIMERPROC of a WM_TIMER); a message for a window destroyed
// since it was posted is dropped.
LRESULT DispatchMessage(const MSG* msg);
BOOL TranslateMessage(const MSG* msg);
void PostQuitMessage(int exitCode);
// True while the calling thread handles a message another thread sent.
BOOL InSendMessage();
// Answers a message sent from another thread early: the sender goes on with `result`.
BOOL ReplyMessage(LRESULT result);

// Timers: WM_TIMER after each period, to the window (or, with a null window, to the thread, with
// a new id that is returned). Setting an existing window timer again restarts it.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC function);
BOOL KillTimer(HWND hwnd, UINT_PTR id);

// A message number in 0xC000..0xFFFF unique to the name (case-blind) for the process's life.
UINT RegisterWindowMessage(LPCSTR name);

DWORD GetCurrentThreadId();
DWORD GetWindowThreadProcessId(HWND hwnd, LPDWORD processId);
// The title the window keeps, as UTF-16, read without sending it a message: the characters
// copied (at most size - 1, then a null); 0 for a bad window.
int InternalGetWindowText(HWND hwnd, LPWSTR text, int size);
// GetWindowInfo: rectangles, styles and status; dwWindowStatus has WS_ACTIVECAPTION while the
// window is the calling thread's active top-level window.
inline constexpr DWORD WS_ACTIVECAPTION = 0x0001;
struct WINDOWINFO {
  DWORD cbSize;
  RECT rcWindow;
  RECT rcClient;
  DWORD dwStyle;
  DWORD dwExStyle;
  DWORD dwWindowStatus;
  UINT cxWindowBorders;
  UINT cyWindowBorders;
  WORD atomWindowType;
  WORD wCreatorVersion;
};
BOOL GetWindowInfo(HWND hwnd, WINDOWINFO* info);
DWORD GetMessageTime();

namespace platform {

// How a thread that also runs a toolkit's event loop waits: when its queue is empty, GetMessage
// and WaitMessage call `wait` (timeoutMs -1: no bound) instead of blocking, and every post or
// send to the thread calls `wake` (from any thread). The toolkit layer installs this on its UI
// thread; a null `wait` removes it.
struct ThreadWaitHook {
  void (*wait)(void* context, int timeoutMs) = nullptr;
  void (*wake)(void* context) = nullptr;
  void* context = nullptr;
};
void SetThreadWaitHook(const ThreadWaitHook& hook);

// Called for every window made, after WM_NCCREATE and before WM_CREATE, on the window's thread:
// the toolkit layer gives windows of the program's own classes a surface there. One per process;
// null removes it.
using WindowCreationHook = void (*)(HWND hwnd, const CREATESTRUCTA& cs);
void SetWindowCreationHook(WindowCreationHook hook);

// The calling thread's top-level windows (not message-only); the count, of which at most
// `capacity` are stored.
size_t ThreadTopLevelWindows(HWND* windows, size_t capacity);

// The period in milliseconds of a window's running timer, 0 when it has none of that id: what a
// test reads instead of waiting for the ticks.
UINT TimerPeriod(HWND hwnd, UINT_PTR id);

}  // namespace platform
