/*
 * Finds a host window to own a component's dialogs and message boxes, and shows such boxes. The
 * search goes from the component's COM interfaces to the titles of this process's windows and ends
 * at the active window; a later source is tried only when the earlier ones gave no existing
 * window. The handle in m_hWnd is either attached or merely stored, and
 * CWnd::FromHandlePermanent(m_hWnd) == this tells the two apart. LoadAPI has to run before the
 * title search.
 */
#include "framework/commands/DesktopWindow.h"

#include <unistd.h>

#include <string>

#include "interfaces/ZEBDebugServer.h"
#include "platform/com/ComPtr.h"
#include "platform/com/StdInterfaces.h"
#include "platform/core/Module.h"
#include "platform/resources/Resources.h"
#include "platform/win/CommonDialogs.h"
#include "platform/win/Window.h"

namespace {

// The accepted titles in the order they are tried; a title is decided by the first that it
// starts with.
constexpr const char16_t* kDesktopTitles[] = {u"ZEB Open Platform MDI Container", u"ZEB Open Platform",
                                              u"ZEB Desktop"};
// Rows are the wanted kind, columns the title's index in kDesktopTitles. Row 1 refuses column 0,
// so "ZEB Open Platform MDI Container" is turned down for ZEB_DESKTOP_OPEN_PLATFORM although it
// also starts with the accepted "ZEB Open Platform".
constexpr bool kDesktopTitleAccepted[3][3] = {{true, true, true}, {false, true, true}, {true, false, true}};
constexpr int kDesktopTitleBuffer = 127;
// Titles of up to this length are refused before any comparison; the shortest reference, "ZEB
// Desktop", has 11 characters and just passes.
constexpr int kDesktopShortestTitle = 10;
constexpr UINT kDesktopTextTimeoutMs = 250;

KRV_DEFINE_GUID(SID_ZEBDesktopService, "6E4C170D-308A-11D4-9613-005004F6C039");

size_t DesktopTitleLength(const char16_t* text) {
  size_t n = 0;
  while (text[n] != u'\0') ++n;
  return n;
}

// The host's desktop interface from the component.
platform::ComPtr<IZEBDesktop> DesktopFromComponent(IUnknown* component) {
  platform::ComPtr<IZEBDesktop> desktop;
  if (SUCCEEDED(component->QueryInterface(IID_PPV_ARGS(&desktop))) && desktop) return desktop;
  desktop = nullptr;
  // The component's own debug-server interface: directly, through the target interface's base
  // (its debug-server place), or through the server object of a host component.
  platform::ComPtr<IZEBDebugServer> server;
  if (FAILED(component->QueryInterface(IID_PPV_ARGS(&server))) || !server) {
    server = nullptr;
    platform::ComPtr<IZEBHostComponent2> hostComponent;
    platform::ComPtr<IUnknown> outer;
    const HRESULT placed = GetHostComponentDebugServer(component, &outer);
    // Only E_NOINTERFACE leads on to the host component's server object. Any other result, a
    // failure included, ends the search for a debug server here.
    if (placed != E_NOINTERFACE) {
      if (SUCCEEDED(placed) && outer) outer->QueryInterface(IID_PPV_ARGS(&server));
    } else if (SUCCEEDED(component->QueryInterface(IID_PPV_ARGS(&hostComponent))) && hostComponent) {
      platform::ComPtr<IUnknown> object;
      if (SUCCEEDED(hostComponent->GetServerObject(&object)) && object) object->QueryInterface(IID_PPV_ARGS(&server));
    }
  }
  if (server) {
    platform::ComPtr<IUnknown> host;
    if (SUCCEEDED(server->GetServiceObject(&host)) && host && SUCCEEDED(host->QueryInterface(IID_PPV_ARGS(&desktop))) && desktop)
      return desktop;
    desktop = nullptr;
  }
  platform::ComPtr<IServiceProvider> provider;
  if (SUCCEEDED(component->QueryInterface(IID_PPV_ARGS(&provider))) && provider) {
    void* object = nullptr;
    // QueryService returns a reference that already counts for the caller, so Attach takes it over
    // without adding one.
    if (SUCCEEDED(provider->QueryService(SID_ZEBDesktopService, IID_IZEBDesktop, &object)) && object != nullptr)
      desktop.Attach(static_cast<IZEBDesktop*>(object));
  }
  return desktop;
}

// Follows GetParent upwards: accepted when the first ancestor without WS_CHILD is the topmost.
bool DesktopIsProperParent(HWND window) {
  // GetParent yields the parent of a child window and the owner of a popup. A control in main
  // frame M gives M as both first top level and topmost: accepted. A control in dialog D owned by
  // M gives D, then M: refused. A window without parent or owner is refused too, as the loop never
  // moves.
  HWND current = window, firstTopLevel = nullptr;
  for (HWND up = ::GetParent(current); up != nullptr; up = ::GetParent(current)) {
    current = up;
    if (firstTopLevel == nullptr && !(::GetWindowLong(current, GWL_STYLE) & WS_CHILD)) firstTopLevel = current;
  }
  return current != window && firstTopLevel == current;
}

std::string DesktopModuleCaption(HMODULE module) {
  std::string path = platform::ModulePath(module);
  // The folder is cut first, so a dot in a folder name cannot shorten the result:
  // "/opt/app.d/View.1.so" becomes "View.1.so" and then "View".
  const size_t slash = path.find_last_of("/\\");
  if (slash != std::string::npos) path.erase(0, slash + 1);
  const size_t dot = path.find('.');
  if (dot != std::string::npos) path.erase(dot);
  return path;
}

}  // namespace

HWND ZEBDesktopHandleFromUnknown(IUnknown* component, tagKindOfDesktopWindow kind) {
  if (component == nullptr) return nullptr;
  platform::ComPtr<IZEBDesktop> desktop = DesktopFromComponent(component);
  if (!desktop) return nullptr;
  platform::ComPtr<IUnknown> mainWindow;
  if (FAILED(desktop->GetPlatform(&mainWindow)) || !mainWindow) return nullptr;
  HWND window = nullptr;
  // Every kind but ZEB_DESKTOP_OPEN_PLATFORM is asked of IZEBHostPlatform, with no fallback from
  // one interface to the other.
  if (kind == ZEB_DESKTOP_OPEN_PLATFORM) {
    platform::ComPtr<IZEBOpenPlatformWindow> openPlatform;
    if (FAILED(mainWindow->QueryInterface(IID_PPV_ARGS(&openPlatform))) || !openPlatform || FAILED(openPlatform->GetWindowHandle(&window)))
      return nullptr;
  } else {
    platform::ComPtr<IZEBHostPlatform> hostPlatform;
    if (FAILED(mainWindow->QueryInterface(IID_PPV_ARGS(&hostPlatform))) || !hostPlatform || FAILED(hostPlatform->GetMainWindowHandle(&window)))
      return nullptr;
  }
  return window;
}

HWND ZEBVerifyParentWindow(HWND window, IUnknown* component, tagKindOfDesktopWindow kind) {
  if (::IsWindow(window) && DesktopIsProperParent(window)) return window;
  return ZEBDesktopHandleFromUnknown(component, kind);
}

CWnd* ZEBVerifyParentCWnd(CWnd* window) {
  if (window == nullptr || window->GetSafeHwnd() == nullptr || !::IsWindow(window->GetSafeHwnd())) return nullptr;
  return DesktopIsProperParent(window->GetSafeHwnd()) ? window : nullptr;
}

HWND ZEBParentHandle(IUnknown* component) {
  CZebDesktopWindow desktop(component, ZEB_DESKTOP_ANY);
  return desktop.GetHandle();
}

CZebDesktopWindow::CZebDesktopWindow(tagKindOfDesktopWindow kind) : m_kind(kind) {}

CZebDesktopWindow::CZebDesktopWindow(IUnknown* component, tagKindOfDesktopWindow kind) : m_kind(kind) {
  if (HWND window = ZEBDesktopHandleFromUnknown(component, kind); ::IsWindow(window)) HoldWindow(window);
  if (!CheckPermanentHandle()) {
    // LoadAPI comes first because CheckWindowTitle refuses all titles while its function pointer
    // is null.
    LoadAPI();
    FindDesktopWindow();
  }
}

// Gives the handle up in either state, so that the CWnd base destructor finds no window to act on;
// the window belongs to the host.
CZebDesktopWindow::~CZebDesktopWindow() {
  if (m_hWnd == nullptr) return;
  if (CWnd::FromHandlePermanent(m_hWnd) == this) Detach();
  else m_hWnd = nullptr;
}

// A window has at most one permanent CWnd. When another object has that place, only the handle is
// stored and that object stays attached.
void CZebDesktopWindow::HoldWindow(HWND window) {
  if (CWnd::FromHandlePermanent(window) == nullptr) Attach(window);
  else m_hWnd = window;
}

HWND CZebDesktopWindow::GetHandle() { return CheckPermanentHandle() ? m_hWnd : nullptr; }

BOOL CZebDesktopWindow::CheckPermanentHandle() {
  if (m_hWnd == nullptr) return FALSE;
  if (!::IsWindow(m_hWnd)) {
    // The window is gone: a handle may be reused, so it is forgotten.
    if (CWnd::FromHandlePermanent(m_hWnd) == this) Detach();
    else m_hWnd = nullptr;
    return FALSE;
  }
  // The object that was attached to the window has let go of it, so this one takes its place.
  // m_hWnd is cleared first because Attach is for an object that holds no window.
  if (CWnd::FromHandlePermanent(m_hWnd) == nullptr) {
    HWND window = m_hWnd;
    m_hWnd = nullptr;
    Attach(window);
  }
  return TRUE;
}

BOOL CZebDesktopWindow::AttachToCWnd(HWND window) {
  if (m_hWnd != nullptr || !::IsWindow(window)) return FALSE;
  HoldWindow(window);
  return TRUE;
}

BOOL CZebDesktopWindow::LoadAPI() {
  m_pfnGetWindowInfo = &::GetWindowInfo;
  m_pfnInternalGetWindowText = &::InternalGetWindowText;
  return TRUE;
}

// A handle held so far is given up even when no new window is found. Hits arrive through
// HoldWindow in CheckWindowTitle; the active window is taken without looking at its title.
BOOL CZebDesktopWindow::FindDesktopWindow() {
  if (m_hWnd != nullptr) {
    if (CWnd::FromHandlePermanent(m_hWnd) == this) Detach();
    else m_hWnd = nullptr;
  }
  ::EnumWindows(&CZebDesktopWindow::EnumWindowsCallbackFunction, reinterpret_cast<LPARAM>(this));
  if (!CheckPermanentHandle()) {
    if (HWND active = ::GetActiveWindow(); ::IsWindow(active)) HoldWindow(active);
  }
  return m_hWnd != nullptr;
}

BOOL CZebDesktopWindow::EnumWindowsCallbackFunction(HWND window, LPARAM object) {
  auto* self = reinterpret_cast<CZebDesktopWindow*>(object);
  if (self == nullptr || !::IsWindowVisible(window)) return TRUE;
  DWORD process = 0;
  ::GetWindowThreadProcessId(window, &process);
  if (process != static_cast<DWORD>(getpid())) return TRUE;
  return self->CheckWindowTitle(window) ? FALSE : TRUE;
}

BOOL CZebDesktopWindow::CheckWindowTitle(HWND window) {
  if (m_pfnInternalGetWindowText == nullptr) return FALSE;
  char16_t title[kDesktopTitleBuffer] = {};
  // The text is read without sending the window a message, so a window that does not respond
  // cannot block the search.
  if (m_pfnInternalGetWindowText(window, title, kDesktopTitleBuffer) <= kDesktopShortestTitle) return FALSE;
  // A kind outside 0 to 2 counts as ZEB_DESKTOP_ANY, which keeps the row index inside the table.
  const int kind = m_kind >= ZEB_DESKTOP_ANY && m_kind <= ZEB_DESKTOP_MDI_CONTAINER ? m_kind : ZEB_DESKTOP_ANY;
  for (int index = 0; index < 3; ++index) {
    if (!CompateWTitle(title, index)) continue;
    // The longest reference a title starts with decides.
    if (!kDesktopTitleAccepted[kind][index]) return FALSE;
    HoldWindow(window);
    return TRUE;
  }
  return FALSE;
}

BOOL CZebDesktopWindow::CompateWTitle(const char16_t* title, int index) const {
  if (title == nullptr || index < 0 || index >= 3) return FALSE;
  const char16_t* reference = kDesktopTitles[index];
  const size_t length = DesktopTitleLength(reference);
  // Guards the view below, which would otherwise reach past the end of a shorter title.
  if (DesktopTitleLength(title) < length) return FALSE;
  return std::u16string_view(title, length) == std::u16string_view(reference, length);
}

int CZebDesktopWindow::GetWindowTextLengthTimeout(HWND window) {
  DWORD_PTR result = 0;
  if (::SendMessageTimeout(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, kDesktopTextTimeoutMs, &result) == 0)
    return 0;
  return static_cast<int>(result);
}

// size counts the terminating null. After a result of 0 the buffer must not be relied on, since
// nothing here clears it.
int CZebDesktopWindow::GetWindowTextTimeout(HWND window, char* buffer, int size) {
  DWORD_PTR result = 0;
  if (::SendMessageTimeout(window, WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(buffer),
                           SMTO_ABORTIFHUNG, kDesktopTextTimeoutMs, &result) == 0)
    return 0;
  return static_cast<int>(result);
}

FOREGROUNDSTATE CZebDesktopWindow::GetForegroundState() {
  if (!CheckPermanentHandle() || m_pfnGetWindowInfo == nullptr) return -1;
  WINDOWINFO info{};
  info.cbSize = sizeof info;
  if (!m_pfnGetWindowInfo(m_hWnd, &info)) return -1;
  return (info.dwWindowStatus & WS_ACTIVECAPTION) ? 1 : 0;
}

int CZebDesktopWindow::ShowMessageBoxFrom(HMODULE caller, const char* text, UINT type, const char* caption) {
  HWND top = nullptr;
  // GetSafeOwner disables the top-level window it reports in top while the box is open. The owner
  // itself is enabled again when it is a different window.
  CWnd* owner = CWnd::GetSafeOwner(CWnd::FromHandle(GetHandle()), &top);
  HWND ownerWindow = owner != nullptr ? owner->GetSafeHwnd() : nullptr;
  if (ownerWindow != nullptr && ownerWindow != top) ::EnableWindow(ownerWindow, TRUE);
  if ((type & MB_ICONMASK) == 0) {
    const UINT buttons = type & MB_TYPEMASK;
    if (buttons == MB_OK || buttons == MB_OKCANCEL) type |= MB_ICONEXCLAMATION;
    else if (buttons == MB_YESNOCANCEL || buttons == MB_YESNO) type |= MB_ICONQUESTION;
  }
  std::string fallback;
  if (caption == nullptr) {
    fallback = DesktopModuleCaption(caller);
    caption = fallback.c_str();
  }
  const int result = ::MessageBoxA(ownerWindow, text != nullptr ? text : "", caption, type);
  // Undoes what GetSafeOwner did; without it the host's top window would stay disabled after the
  // box.
  if (top != nullptr) ::EnableWindow(top, TRUE);
  return result;
}

// The return address lies in the calling module, which names the caption and holds the strings.
// Inlining would yield the caller's caller instead, hence noinline. Each overload reads the
// address itself, because a call between overloads would give this module.
__attribute__((noinline)) int CZebDesktopWindow::ShowMessageBox(const char* text, UINT type, const char* caption) {
  return ShowMessageBoxFrom(platform::ModuleFromAddress(__builtin_return_address(0)), text, type, caption);
}

__attribute__((noinline)) int CZebDesktopWindow::ShowMessageBox(UINT textId, UINT type, const char* caption) {
  HMODULE caller = platform::ModuleFromAddress(__builtin_return_address(0));
  std::string text;
  platform::LoadStringText(caller, textId, text);
  return ShowMessageBoxFrom(caller, text.c_str(), type, caption);
}

__attribute__((noinline)) int CZebDesktopWindow::ShowMessageBox(const char* text, UINT type, UINT captionId) {
  HMODULE caller = platform::ModuleFromAddress(__builtin_return_address(0));
  std::string caption;
  const bool found = platform::LoadStringText(caller, captionId, caption);
  return ShowMessageBoxFrom(caller, text, type, found ? caption.c_str() : nullptr);
}

__attribute__((noinline)) int CZebDesktopWindow::ShowMessageBox(UINT textId, UINT type, UINT captionId) {
  HMODULE caller = platform::ModuleFromAddress(__builtin_return_address(0));
  std::string text, caption;
  platform::LoadStringText(caller, textId, text);
  const bool found = platform::LoadStringText(caller, captionId, caption);
  return ShowMessageBoxFrom(caller, text.c_str(), type, found ? caption.c_str() : nullptr);
}

CZebDlgParentWindow::CZebDlgParentWindow(tagKindOfDesktopWindow kind) : CZebDesktopWindow(kind) {}

CZebDlgParentWindow::CZebDlgParentWindow(CWnd* parent, IUnknown* component, tagKindOfDesktopWindow kind)
    : CZebDesktopWindow(kind) {
  Init(parent, component);
}

CZebDlgParentWindow::CZebDlgParentWindow(HWND parent, IUnknown* component, tagKindOfDesktopWindow kind)
    : CZebDesktopWindow(kind) {
  Init(parent, component);
}

// Each step runs only when the one before left no window: the given parent, the host's interfaces,
// then the titles. A second call keeps a window that still exists, since AttachToCWnd refuses to
// replace a held handle.
void CZebDlgParentWindow::Init(CWnd* parent, IUnknown* component) {
  if (CWnd* proper = ZEBVerifyParentCWnd(parent)) AttachToCWnd(proper->GetSafeHwnd());
  if (m_hWnd == nullptr) {
    if (HWND window = ZEBDesktopHandleFromUnknown(component, m_kind); ::IsWindow(window)) AttachToCWnd(window);
  }
  if (!CheckPermanentHandle()) {
    LoadAPI();
    FindDesktopWindow();
  }
}

void CZebDlgParentWindow::Init(HWND parent, IUnknown* component) {
  if (HWND window = ZEBVerifyParentWindow(parent, component, m_kind); ::IsWindow(window)) AttachToCWnd(window);
  if (!CheckPermanentHandle()) {
    LoadAPI();
    FindDesktopWindow();
  }
}
