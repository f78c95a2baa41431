// The host's main window as the owner of a component's dialogs and message boxes. A component
// runs inside a host program it does not own; `CZebDesktopWindow` finds the host's main window
// through the host's interfaces reachable from the component's IUnknown, else among the visible
// top-level windows of this process by their titles, else takes the active window. It never
// creates or destroys a window: it attaches to an existing one (or only holds its handle when
// another object is attached to it). `CZebDlgParentWindow` first keeps a given proper parent.
// UI thread only.
#pragma once

#include <cstdint>

#include "platform/ui/Wnd.h"

// Which host main window is wanted.
enum tagKindOfDesktopWindow : int32_t {
  ZEB_DESKTOP_ANY = 0,            // "ZEB Open Platform MDI Container", "ZEB Open Platform", "ZEB Desktop"
  ZEB_DESKTOP_OPEN_PLATFORM = 1,  // "ZEB Open Platform", "ZEB Desktop"
  ZEB_DESKTOP_MDI_CONTAINER = 2,  // "ZEB Open Platform MDI Container", "ZEB Desktop"
};

// -1: no window or no GetWindowInfo; 0: the window's caption is not active; 1: it is.
using FOREGROUNDSTATE = int;

struct WINDOWINFO;

class CZebDesktopWindow : public CWnd {
 public:
  CZebDesktopWindow(IUnknown* component, tagKindOfDesktopWindow kind);
  ~CZebDesktopWindow() override;

  // The held window while it exists, else null.
  HWND GetHandle();
  operator HWND() { return GetHandle(); }
  operator CWnd*() { return CWnd::FromHandle(GetHandle()); }

  // TRUE when the held handle is a window; attaches again when nobody is attached to it any more.
  BOOL CheckPermanentHandle();
  // FALSE when a handle is held already or the window does not exist.
  BOOL AttachToCWnd(HWND window);
  // Takes the window layer's GetWindowInfo and InternalGetWindowText; TRUE.
  BOOL LoadAPI();
  // Searches the top-level windows of this process by title, else takes the active window.
  BOOL FindDesktopWindow();
  static BOOL EnumWindowsCallbackFunction(HWND window, LPARAM object);
  BOOL CheckWindowTitle(HWND window);
  BOOL CompateWTitle(const char16_t* title, int index) const;
  static int GetWindowTextLengthTimeout(HWND window);
  static int GetWindowTextTimeout(HWND window, char* buffer, int size);
  FOREGROUNDSTATE GetForegroundState();

  // A message box owned by the held window's safe owner; types without an icon get the
  // exclamation (MB_OK, MB_OKCANCEL) or the question (MB_YESNO, MB_YESNOCANCEL). Without a
  // caption: the calling module's file name up to its first dot. Ids name strings of the calling
  // module.
  int ShowMessageBox(const char* text, UINT type = 0, const char* caption = nullptr);
  int ShowMessageBox(UINT textId, UINT type = 0, const char* caption = nullptr);
  int ShowMessageBox(const char* text, UINT type, UINT captionId);
  int ShowMessageBox(UINT textId, UINT type, UINT captionId);

 protected:
  explicit CZebDesktopWindow(tagKindOfDesktopWindow kind);
  // Attaches, or only holds the handle when another object is attached to the window.
  void HoldWindow(HWND window);
  int ShowMessageBoxFrom(HMODULE caller, const char* text, UINT type, const char* caption);

  BOOL (*m_pfnGetWindowInfo)(HWND, WINDOWINFO*) = nullptr;
  int (*m_pfnInternalGetWindowText)(HWND, char16_t*, int) = nullptr;
  tagKindOfDesktopWindow m_kind;
};

class CZebDlgParentWindow : public CZebDesktopWindow {
 public:
  explicit CZebDlgParentWindow(tagKindOfDesktopWindow kind = ZEB_DESKTOP_ANY);
  CZebDlgParentWindow(CWnd* parent, IUnknown* component, tagKindOfDesktopWindow kind = ZEB_DESKTOP_ANY);
  CZebDlgParentWindow(HWND parent, IUnknown* component, tagKindOfDesktopWindow kind = ZEB_DESKTOP_ANY);

  void Init(CWnd* parent, IUnknown* component);
  void Init(HWND parent, IUnknown* component);
};

// The host's main window through its interfaces; null when there is none.
HWND ZEBDesktopHandleFromUnknown(IUnknown* component, tagKindOfDesktopWindow kind);
// The window when it is a proper parent (its first ancestor without WS_CHILD is its topmost
// ancestor, which has no owner), else ZEBDesktopHandleFromUnknown.
HWND ZEBVerifyParentWindow(HWND window, IUnknown* component, tagKindOfDesktopWindow kind);
// The window when it is a proper parent, else null.
CWnd* ZEBVerifyParentCWnd(CWnd* window);
// The host window of kind 0 as CZebDesktopWindow finds it.
HWND ZEBParentHandle(IUnknown* component);
