// Window classes, window records and the default window procedure.
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/core/HResult.h"
#include "platform/core/Text.h"
#include "platform/win/WinState.h"

namespace platform::win {

namespace {

// A class name given as an atom travels in the pointer.
bool IS_INTRESOURCE_ATOM(LPCSTR name) { return (reinterpret_cast<uintptr_t>(name) >> 16) == 0; }

// Packs the generation above the 16 slot bits: slot 5 in generation 1 gives 0x10005. The largest
// pair, 0x7FFF and 0xFFFF, gives 0x7FFFFFFF, which still fits in 31 bits.
HWND MakeHandle(size_t index, uint32_t generation) {
  return reinterpret_cast<HWND>(static_cast<uintptr_t>((generation << kHandleSlotBits) | index));
}

// Looks a class up by atom or by name, ignoring case. The lock must be held, and the result points
// into the vector of classes, so it is good only until the lock is released or the vector changes.
WindowClassRecord* FindClass(State& s, LPCSTR name) {
  if (name == nullptr) return nullptr;
  if (IS_INTRESOURCE_ATOM(name)) {
    const ATOM atom = static_cast<ATOM>(reinterpret_cast<uintptr_t>(name));
    for (auto& c : s.classes)
      if (c.atom == atom) return &c;
    return nullptr;
  }
  for (auto& c : s.classes)
    if (platform::CompareNoCase(c.name, name) == 0) return &c;
  return nullptr;
}

}  // namespace

State& GetState() {
  // The local static makes the first call create the state, even when several threads arrive
  // together.
  static State* state = new State;  // never destroyed: windows may be used while the process ends
  return *state;
}

// Turns a handle back into its slot and checks it against the record there. The pointer is valid
// only under the lock, because a new window may grow the vector and move every record.
WindowRecord* Find(State& s, HWND hwnd) {
  const uint64_t value = reinterpret_cast<uintptr_t>(hwnd);
  if (value >> (kHandleSlotBits + 15)) return nullptr;  // not a handle of 31 bits
  const size_t index = static_cast<size_t>(value & (kHandleSlots - 1));
  const uint32_t generation = static_cast<uint32_t>(value >> kHandleSlotBits);
  // Slot 0 also covers the null handle, so callers may pass a null parent or focus without testing
  // it first.
  if (index == 0 || index >= s.windows.size()) return nullptr;
  WindowRecord& w = s.windows[index];
  // The generation tells a reused slot from the window that had it before: after 0x10005 is
  // destroyed, the next window in slot 5 is 0x20005 and the old handle finds nothing.
  if (!w.alive || w.generation != generation) return nullptr;
  return &w;
}

}  // namespace platform::win

using namespace platform::win;

namespace {

// The record of a live window, or null with ERROR_INVALID_WINDOW_HANDLE.
WindowRecord* FindOrFail(State& s, HWND hwnd) {
  WindowRecord* w = Find(s, hwnd);
  if (w == nullptr) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return w;
}

// Removes the window from its parent's list of children and leaves its own parent field alone. A
// null or dead parent is not found, so nothing happens then.
void Unlink(State& s, HWND hwnd, HWND parent) {
  if (WindowRecord* p = Find(s, parent)) {
    auto& c = p->children;
    c.erase(std::remove(c.begin(), c.end(), hwnd), c.end());
  }
}

// Resets the record but carries the generation on, one step further, so that handles to the old
// window stop matching. The caller holds the lock and has already checked that the handle is live.
void FreeSlot(State& s, HWND hwnd) {
  const size_t index = static_cast<size_t>(reinterpret_cast<uintptr_t>(hwnd) & (kHandleSlots - 1));
  WindowRecord& w = s.windows[index];
  const uint32_t generation = w.generation;
  w = WindowRecord{};
  w.generation = NextHandleGeneration(generation);
  s.freeSlots.push_back(index);
}

// Destroys hwnd and its descendants: WM_DESTROY top down, WM_NCDESTROY bottom up.
void DestroyTree(HWND hwnd) {
  State& s = GetState();
  std::vector<HWND> children;
  {
    std::lock_guard<std::mutex> lock(s.lock);
    WindowRecord* w = Find(s, hwnd);
    // The destroying flag ends a second call made from inside a WM_DESTROY handler, which would
    // otherwise send the messages twice and recurse without end.
    if (w == nullptr || w->destroying) return;
    w->destroying = true;
    ForgetWindow(s, hwnd, w->thread);
  }
  // Sent without the lock, as the window procedure may call back into these functions and
  // std::mutex cannot be taken twice by one thread. The record is still alive, so the handler can
  // read its text, style and children.
  SendMessage(hwnd, WM_DESTROY, 0, 0);
  {
    std::lock_guard<std::mutex> lock(s.lock);
    // The children are read only after WM_DESTROY, so changes the handler made to them count. The
    // copy is needed because each destroyed child unlinks itself from the list in the record.
    if (WindowRecord* w = Find(s, hwnd)) children = w->children;
  }
  for (HWND child : children) DestroyTree(child);
  SendMessage(hwnd, WM_NCDESTROY, 0, 0);
  std::lock_guard<std::mutex> lock(s.lock);
  // The record is looked up afresh, since the earlier pointer was only good under the earlier lock
  // and the handlers may have made windows meanwhile.
  WindowRecord* w = Find(s, hwnd);
  if (w == nullptr) return;
  Unlink(s, hwnd, w->parent);
  // Owned top-level windows lose their owner.
  for (auto& other : s.windows)
    if (other.alive && other.owner == hwnd) other.owner = nullptr;
  FreeSlot(s, hwnd);
}

// Climbs from a child to the window that holds it at top level, with the lock held. It stops at
// the first window without WS_CHILD, or at a child whose parent no longer exists; a dead handle
// comes back unchanged.
HWND TopLevelOf(State& s, HWND hwnd) {
  WindowRecord* w = Find(s, hwnd);
  while (w != nullptr && (w->style & WS_CHILD) && Find(s, w->parent) != nullptr) {
    hwnd = w->parent;
    w = Find(s, hwnd);
  }
  return hwnd;
}

}  // namespace

ATOM RegisterClass(const WNDCLASSA* wndClass) {
  if (wndClass == nullptr || wndClass->lpszClassName == nullptr || *wndClass->lpszClassName == '\0' ||
      wndClass->lpfnWndProc == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  State& s = GetState();
  std::lock_guard<std::mutex> lock(s.lock);
  // The lookup ignores case, so registering "panel" fails while "Panel" exists. Check and
  // insertion happen under one lock, so two threads cannot both register the same name.
  if (FindClass(s, wndClass->lpszClassName) != nullptr) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  WindowClassRecord record;
  // The name is copied because the caller's string need not outlive the call. A menu name is
  // copied too, unless it is a resource number carried in the pointer; that stays as it is in wc.
  record.name = wndClass->lpszClassName;
  if (wndClass->lpszMenuName != nullptr && !IS_INTRESOURCE_ATOM(wndClass->lpszMenuName))
    record.menuName = wndClass->lpszMenuName;
  record.wc = *wndClass;
  record.atom = s.nextAtom++;
  s.classes.push_back(record);
  return record.atom;
}

BOOL UnregisterClass(LPCSTR className, HINSTANCE) {
  State& s = GetState();
  std::lock_guard<std::mutex> lock(s.lock);
  WindowClassRecord* c = FindClass(s, className);
  if (c == nullptr) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  // A class in use is refused whichever thread its windows belong to. Windows hold the class by
  // name, not by pointer, which is why names are compared here.
  for (const auto& w : s.windows)
    if (w.alive && platform::CompareNoCase(w.className, c->name) == 0) {
      SetLastError(ERROR_CLASS_HAS_WINDOWS);
      return FALSE;
    }
  // The offset of c from the start of the vector gives the iterator to erase; later records move
  // down, so c must not be used after this.
  s.classes.erase(s.classes.begin() + (c - s.classes.data()));
  return TRUE;
}

BOOL GetClassInfo(HINSTANCE, LPCSTR className, WNDCLASSA* wndClass) {
  State& s = GetState();
  std::lock_guard<std::mutex> lock(s.lock);
  WindowClassRecord* c = FindClass(s, className);
  if (c == nullptr) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  if (wndClass != nullptr) {
    *wndClass = c->wc;
    // The name pointers given at registration may be gone by now, so they are replaced by the
    // record's own copies. An empty menuName means that no text was copied, and the original
    // pointer value, null or a resource number, is passed on. The caller does not own these
    // strings.
    wndClass->lpszClassName = c->name.c_str();
    wndClass->lpszMenuName = c->menuName.empty() ? c->wc.lpszMenuName : c->menuName.c_str();
  }
  return TRUE;
}

namespace {

// Copies text into a buffer of size bytes, terminator included, and returns the length without it.
// With size 4 at most 3 bytes of text are written, then the zero. A null buffer or a size of 0 or
// less writes nothing and returns 0.
int CopyText(const std::string& text, LPSTR buffer, int size) {
  if (buffer == nullptr || size <= 0) return 0;
  const size_t n = platform::Utf8FitLength(text, static_cast<size_t>(size - 1));
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return static_cast<int>(n);
}

}  // namespace

// Accepts only a structure with exactly the expected cbSize, drops the fields that WNDCLASSA lacks
// and leaves the remaining checks to RegisterClass.
ATOM RegisterClassEx(const WNDCLASSEXA* wndClass) {
  if (wndClass == nullptr || wndClass->cbSize != sizeof(WNDCLASSEXA)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const WNDCLASSA wc{wndClass->style,        wndClass->lpfnWndProc,  wndClass->cbClsExtra, wndClass->cbWndExtra,
                     wndClass->hInstance,    wndClass->hIcon,        wndClass->hCursor,    wndClass->hbrBackground,
                     wndClass->lpszMenuName, wndClass->lpszClassName};
  return RegisterClass(&wc);
}

// Builds on GetClassInfo and fills the extra small icon field with the class's ordinary icon,
// since the class table keeps no separate one.
BOOL GetClassInfoEx(HINSTANCE instance, LPCSTR className, WNDCLASSEXA* wndClass) {
  if (wndClass == nullptr || wndClass->cbSize != sizeof(WNDCLASSEXA)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  WNDCLASSA wc{};
  if (!GetClassInfo(instance, className, &wc)) return FALSE;
  *wndClass = WNDCLASSEXA{sizeof(WNDCLASSEXA), wc.style,        wc.lpfnWndProc,   wc.cbClsExtra,
                          wc.cbWndExtra,       wc.hInstance,    wc.hIcon,         wc.hCursor,
                          wc.hbrBackground,    wc.lpszMenuName, wc.lpszClassName, wc.hIcon};
  return TRUE;
}

int GetClassName(HWND hwnd, LPSTR className, int size) {
  State& s = GetState();
  std::lock_guard<std::mutex> lock(s.lock);
  WindowRecord* w = FindOrFail(s, hwnd);
  return w ? CopyText(w->className, className, size) : 0;
}

namespace {
std::atomic<platform::WindowCreationHook> g_creationHook{nullptr};
}  // namespace

void platform::SetWindowCreationHook(WindowCreationHook hook) { g_creationHook.store(hook); }

// Creates the record under the lock, then releases it and offers the window to its procedure with
// WM_NCCREATE, the creation hook and WM_CREATE, in that order. The handle is already valid during
// these calls. A refusal at either message destroys the window and gives null.
HWND CreateWindowEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                    int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
  State& s = GetState();
  HWND hwnd = nullptr;
  CREATESTRUCTA cs{};
  std::string classNameCopy;
  {
    std::lock_guard<std::mutex> lock(s.lock);
    WindowClassRecord* c = FindClass(s, className);
    if (c == nullptr) {
      SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
      return nullptr;
    }
    // HWND_MESSAGE is a marker, not a window, so it is noted and replaced by null before the
    // parent is looked up. EnumWindows and ThreadTopLevelWindows leave such windows out.
    const bool messageOnly = parent == HWND_MESSAGE;
    if (messageOnly) parent = nullptr;
    if (parent != nullptr && Find(s, parent) == nullptr) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    if ((style & WS_CHILD) && parent == nullptr && !messageOnly) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);  // a child needs a parent
      return nullptr;
    }
    size_t index;
    // Freed slots are used first and keep the generation that FreeSlot gave them; only a brand-new
    // slot starts at generation 1. All checks that can refuse the call for its parent come before
    // this, so a refusal never loses a slot.
    if (!s.freeSlots.empty()) {
      index = s.freeSlots.back();
      s.freeSlots.pop_back();
    } else {
      index = s.windows.size();
      if (index >= kHandleSlots) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);  // every slot a handle can name is taken
        return nullptr;
      }
      s.windows.emplace_back();
      s.windows.back().generation = 1;
    }
    WindowRecord& w = s.windows[index];
    w.alive = true;
    w.messageOnly = messageOnly;
    w.className = c->name;
    // The procedure is copied into the record, so a later SetWindowLongPtr changes this one window
    // and not the class.
    w.proc = c->wc.lpfnWndProc;
    w.style = style;
    w.exStyle = exStyle;
    w.instance = instance;
    w.thread = GetCurrentThreadId();
    // A top-level window at the default place goes where the window manager puts it; its record
    // holds where that is once the window shows.
    w.defaultPlace = x == CW_USEDEFAULT && !(style & WS_CHILD);
    // The default marker in x decides for both coordinates, and the one in width for both sizes:
    // whatever y or height was given with it is ignored.
    if (x == CW_USEDEFAULT) x = y = 0;
    if (width == CW_USEDEFAULT) width = height = 0;
    // Negative sizes count as 0 in the record: 10, 20 with size 100 by -5 gives {10, 20, 110, 20}.
    // The message structure below still carries the -5.
    w.rect = RECT{x, y, x + std::max(width, 0), y + std::max(height, 0)};
    hwnd = MakeHandle(index, w.generation);
    if (style & WS_CHILD) {
      w.parent = parent;
      w.id = reinterpret_cast<LONG_PTR>(menu);
      Find(s, parent)->children.push_back(hwnd);
    } else {
      // An owner is always stored as a top-level window: if a button is passed as the parent of a
      // popup, the window that holds the button becomes the owner.
      w.owner = parent != nullptr ? TopLevelOf(s, parent) : nullptr;
    }
    // Makes sure that the creating thread has a queue before any message concerns its new window.
    CurrentQueue(s);
    // The class record may move or go once the lock is released, so the messages below point to
    // this copy. A class given by atom therefore also reaches the procedure by its name.
    classNameCopy = c->name;
  }
  cs.lpCreateParams = param;
  cs.hInstance = instance;
  cs.hMenu = menu;
  cs.hwndParent = parent;
  cs.cx = width;
  cs.cy = height;
  cs.x = x;
  cs.y = y;
  cs.style = static_cast<LONG>(style);
  cs.lpszName = windowName;
  cs.lpszClass = classNameCopy.c_str();
  cs.dwExStyle = exStyle;
  // Zero from WM_NCCREATE refuses the window. DefWindowProc stores the title while handling this
  // message, so a procedure that does not pass it on starts with an empty text.
  if (!SendMessage(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
    DestroyWindow(hwnd);
    return nullptr;
  }
  if (platform::WindowCreationHook hook = g_creationHook.load()) hook(hwnd, cs);
  // The procedure or the hook may already have destroyed the window, so it is checked before
  // WM_CREATE is sent. Here -1 is the refusal, unlike the 0 of WM_NCCREATE.
  if (!IsWindow(hwnd) || SendMessage(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DestroyWindow(hwnd);
    return nullptr;
  }
  // A WM_CREATE handler may destroy its own window and still return success; the caller then gets
  // null and not a dead handle.
  return IsWindow(hwnd) ? hwnd : nullptr;
}

HWND CreateWindow(LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width, int height,
                  HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
  return CreateWindowEx(0, className, windowName, style, x, y, width, height, parent, menu, instance, param);
}

// Checks the handle and the thread under the lock, and releases it before DestroyTree, which takes
// the lock itself and sends messages. For a window already being destroyed it returns TRUE and
// sends nothing more.
BOOL DestroyWindow(HWND hwnd) {
  State& s = GetState();
  {
    std::lock_guard<std::mutex> lock(s.lock);
    WindowRecord* w = FindOrFail(s, hwnd);
    if (w == nullptr) return FALSE;
    if (w->thread != GetCurrentThreadId()) {
      SetLastError(ERROR_ACCESS_DENIED);  // only the window's own thread destroys it
      return FALSE;
    }
  }
  DestroyTree(hwnd);
  return TRUE;
}

BOOL IsWindow(HWND hwnd) {
  State& s = GetState();
  std::lock_guard<std::mutex> lock(s.lock);
  return Find(s, hwnd) != nullptr;
}

LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return proc ? proc(hwnd, message, wParam, lParam) : 0;
}

// Gives the standard answers on which the text functions and closing depend. Only the short
// accesses to the record are locked; WM_CLOSE and WM_SYSCOMMAND send further messages and so run
// without the lock.
LRESULT DefWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  State& s = GetState();
  switch (message) {
    case WM_NCCREATE: {
      const auto* cs = reinterpret_cast<const CREATESTRUCTA*>(lParam);
      if (cs != nullptr && cs->lpszName != nullptr) {
        std::lock_guard<std::mutex> lock(s.lock);
        if (WindowRecord* w = Find(s, hwnd)) w->text = cs->lpszName;
      }
      return TRUE;
    }
    case WM_SETTEXT: {
      std::lock_guard<std::mutex> lock(s.lock);
      WindowRecord* w = Find(s, hwnd);
      if (w == nullptr) return FALSE;
      const char* text = reinterpret_cast<const char*>(lParam);
      // A null text clears the title, as a std::string must not be built from a null pointer.
      w->text = text ? text : "";
      return TRUE;
    }
    case WM_GETTEXT: {
      std::lock_guard<std::mutex> lock(s.lock);
      WindowRecord* w = Find(s, hwnd);
      return w ? CopyText(w->text, reinterpret_cast<LPSTR>(lParam), static_cast<int>(wParam)) : 0;
    }
    case WM_GETTEXTLENGTH: {
      std::lock_guard<std::mutex> lock(s.lock);
      WindowRecord* w = Find(s, hwnd);
      // Counts bytes of the stored text without the terminator, so a buffer for all of it needs
      // one more.
      return w ? static_cast<LRESULT>(w->text.size()) : 0;
    }
    // The window goes only when WM_CLOSE reaches this default; a procedure that handles the
    // message itself can keep the window open.
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_SYSCOMMAND:
      // The system uses the low four bits of the command itself, so they are masked off before
      // comparing.
      if ((wParam & 0xFFF0) == SC_CLOSE) SendMessage(hwnd, WM_CLOSE, 0, 0);
      return 0;
    default:
      return 0;
  }
}

// Zero may be a stored value as well as a failure. An unknown index or a dead handle sets the last
// error, which tells them apart.
LONG_PTR GetWindowLongPtr(HWND hwnd, int index) {
  State& s = GetState();
  std::lock_guard<std::mutex> lock(s.lock);
  WindowRecord* w = FindOrFail(s, hwnd);
  if (w == nullptr) return 0;
  switch (index) {
    case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_HINSTANCE: return reinterpret_cast<LONG_PTR>(w->instance);
    // One index serves two relations: WS_CHILD decides whether the parent or the owner is meant,
    // as in GetParent.
    case GWLP_HWNDPARENT: return reinterpret_cast<LONG_PTR>((w->style & WS_CHILD) ? w->parent : w->owner);
    case GWLP_ID: return w->id;
    case GWL_STYLE: return static_cast<LONG_PTR>(w->style);
    case GWL_EXSTYLE: return static_cast<LONG_PTR>(w->exStyle);
    case GWLP_USERDATA: return w->userData;
    case DWLP_MSGRESULT: return w->dialogResult;
    case DWLP_USER: return w->dialogUser;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
  }
}

// Stores the value and returns the old one. An index without a case here, such as GWLP_HINSTANCE,
// fails with ERROR_INVALID_PARAMETER.
LONG_PTR SetWindowLongPtr(HWND hwnd, int index, LONG_PTR value) {
  State& s = GetState();
  std::lock_guard<std::mutex> lock(s.lock);
  WindowRecord* w = FindOrFail(s, hwnd);
  if (w == nullptr) return 0;
  LONG_PTR previous = 0;
  switch (index) {
    case GWLP_WNDPROC:
      previous = reinterpret_cast<LONG_PTR>(w->proc);
      // A null procedure is ignored, so the present one stays in place and is still returned.
      if (value != 0) w->proc = reinterpret_cast<WNDPROC>(value);
      break;
    case GWLP_ID: previous = w->id; w->id = value; break;
    // Style bits are stored without any message; EnableWindow and ShowWindow are the ways to
    // change them and have the window told.
    case GWL_STYLE: previous = w->style; w->style = static_cast<DWORD>(value); break;
    case GWL_EXSTYLE: previous = w->exStyle; w->exStyle = static_cast<DWORD>(value); break;
    case GWLP_USERDATA: previous = w->userData; w->userData = value; break;
    case DWLP_MSGRESULT: previous = w->dialogResult; w->dialogResult = value; break;
    case DWLP_USER: previous = w->dialogUser; w->dialogUser = value; break;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
  }
  return previous;
}

BOOL SetWindowText(HWND hwnd, LPCSTR text) {
  if (!IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // The text goes through the window procedure rather than straight into the record, so a control
  // may react to it or refuse it.
  return SendMessage(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) != 0;
}

int GetWindowText(HWND hwnd, LPSTR text, int size) {
  // The buffer is made an empty string first, so it is readable even if the handle is dead or the
  // procedure writes nothing.
  if (text != nullptr && size > 0) *text = '\0';
  if (!IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  // A negative size would become a huge number as WPARAM, so it is raised to 0, for which CopyText
  // writes nothing.
  return static_cast<int>(SendMessage(hwnd, WM_GETTEXT, static_cast<WPARAM>(std::max(size, 0)),
                                      reinterpret_cast<LPARAM>(text)));
}

int GetWindowTextLength(HWND hwnd) { return static_cast<int>(SendMessage(hwnd, WM_GETTEXTLENGTH, 0, 0)); }

HWND GetParent(HWND hwnd) {
  State& s = GetState();
  std::lock_guard<std::mutex> lock(s.lock);
  WindowRecord* w = FindOrFail(s, hwnd);
  if (w == nullptr) return nullptr;
  return (w->style & WS_CHILD) ? w->parent : w->owner;
}

// Moves the window to the end of the new parent's children and returns the old parent. Null means
// failure or that there was no parent before. WS_CHILD and the owner are not touched.
HWND SetParent(HWND child, HWND parent) {
  State& s = GetState();
  std::lock_guard<std::mutex> lock(s.lock);
  WindowRecord* w = FindOrFail(s, child);
  if (w == nullptr || (parent != nullptr && FindOrFail(s, parent) == nullptr)) return nullptr;
  const HWND previous = w->parent;
  // Unlinking comes before the insertion below, so giving a window its present parent again moves
  // it to the end and does not list it twice.
  Unlink(s, child, previous);
  w->parent = parent;
  if (parent != nullptr) Find(s, parent)->children.push_back(child);
  return previous;
}

// Neighbours are found in the parent's list, which runs in order of insertion: among A, B and C,
// the next of B is C and the previous is A. Both ends give null, and so does a window without a
// parent.
HWND GetWindow(HWND hwnd, UINT relation) {
  State& s = GetState();
  std::lock_guard<std::mutex> lock(s.lock);
  WindowRecord* w = FindOrFail(s, hwnd);
  if (w == nullptr) return nullptr;
  switch (relation) {
    case GW_OWNER: return w->owner;
    case GW_CHILD: return w->children.empty() ? nullptr : w->children.front();
    case GW_HWNDNEXT:
    case GW_HWNDPREV: {
      WindowRecord* p = Find(s, w->parent);
      if (p == nullptr) return nullptr;
      auto it = std::find(p->children.begin(), p->children.end(), hwnd);
      if (it == p->children.end()) return nullptr;
      if (relation == GW_HWNDNEXT) return (it + 1 == p->children.end()) ? nullptr : *(it + 1);
      return it == p->children.begin() ? nullptr : *(it - 1);
    }
    default: return nullptr;
  }
}

// Finds a descendant at any depth, but not the window itself. The climb stops at the first window
// without WS_CHILD, so an owned popup is not a child of its owner.
BOOL IsChild(HWND parent, HWND hwnd) {
  State& s = GetState();
  std::lock_guard<std::mutex> lock(s.lock);
  WindowRecord* w = Find(s, hwnd);
  while (w != nullptr && (w->style & WS_CHILD)) {
    if (w->parent == parent) return TRUE;
    w = Find(s, w->parent);
  }
  return FALSE;
}

// Searches only the direct children and returns the first match, so with duplicate ids the earlier
// one in the list wins.
HWND GetDlgItem(HWND dialog, int id) {
  State& s = GetState();
  std::lock_guard<std::mutex> lock(s.lock);
  WindowRecord* w = FindOrFail(s, dialog);
  if (w == nullptr) return nullptr;
  for (HWND child : w->children)
    if (WindowRecord* c = Find(s, child); c != nullptr && static_cast<int>(c->id) == id) return child;
  SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
  return nullptr;
}

int GetDlgCtrlID(HWND hwnd) { return static_cast<int>(GetWindowLongPtr(hwnd, GWLP_ID)); }

namespace {

// Visits each child before its own children, calling the function without the lock. It works on a
// copy of the list and checks each handle again, as the function may destroy windows. False from
// the function travels up through every level and ends the whole walk.
bool EnumTree(HWND parent, WNDENUMPROC function, LPARAM data) {
  std::vector<HWND> children;
  {
    State& s = GetState();
    std::lock_guard<std::mutex> lock(s.lock);
    if (WindowRecord* w = Find(s, parent)) children = w->children;
  }
  for (HWND child : children) {
    if (!IsWindow(child)) continue;
    if (!function(child, data)) return false;
    if (!EnumTree(child, function, data)) return false;
  }
  return true;
}

}  // namespace

BOOL EnumChildWindows(HWND parent, WNDENUMPROC function, LPARAM data) {
  if (function == nullptr) return FALSE;
  // The result of the walk is dropped: the call returns TRUE even if the function stopped it
  // early. A dead or null parent has nothing to visit.
  EnumTree(parent, function, data);
  return TRUE;
}

BOOL EnumWindows(WNDENUMPROC function, LPARAM data) {
  if (function == nullptr) return FALSE;
  std::vector<HWND> topLevel;
  {
    State& s = GetState();
    std::lock_guard<std::mutex> lock(s.lock);
    // Collects the windows of all threads in slot order. Slots are reused, so this is neither the
    // order of creation nor a stacking order.
    for (size_t i = 1; i < s.windows.size(); ++i) {
      const WindowRecord& w = s.windows[i];
      if (w.alive && !(w.style & WS_CHILD) && !w.messageOnly) topLevel.push_back(MakeHandle(i, w.generation));
    }
  }
  // Called outside the lock: the function may make or destroy windows.
  for (HWND hwnd : topLevel)
    if (IsWindow(hwnd) && !function(hwnd, data)) break;
  return TRUE;
}

namespace {

// Changes style bits under the lock; the old value.
DWORD ChangeStyle(HWND hwnd, DWORD set, DWORD clear, bool* found) {
  State& s = GetState();
  std::lock_guard<std::mutex> lock(s.lock);
  WindowRecord* w = FindOrFail(s, hwnd);
  *found = w != nullptr;
  if (w == nullptr) return 0;
  const DWORD old = w->style;
  // Bits that are in both set and clear end up cleared. The out flag found is needed because 0 is
  // a valid old style.
  w->style = (old | set) & ~clear;
  return old;
}

}  // namespace

BOOL EnableWindow(HWND hwnd, BOOL enable) {
  bool found = false;
  const DWORD old = enable ? ChangeStyle(hwnd, 0, WS_DISABLED, &found) : ChangeStyle(hwnd, WS_DISABLED, 0, &found);
  if (!found) return FALSE;
  const bool wasDisabled = (old & WS_DISABLED) != 0;
  // Skips WM_ENABLE when nothing changes: with enable FALSE on a disabled window both sides are
  // true. The return value is whether the window was disabled before, not whether the call
  // succeeded.
  if (wasDisabled == !enable) return wasDisabled;
  SendMessage(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
  return wasDisabled;
}

// Looks only at the window's own bit; a disabled parent does not count.
BOOL IsWindowEnabled(HWND hwnd) {
  State& s = GetState();
  std::lock_guard<std::mutex> lock(s.lock);
  WindowRecord* w = Find(s, hwnd);
  return w != nullptr && !(w->style & WS_DISABLED);
}

BOOL ShowWindow(HWND hwnd, int command) {
  const bool show = command != SW_HIDE;
  const bool minimize = command == SW_MINIMIZE || command == SW_SHOWMINIMIZED;
  const bool restore = command == SW_RESTORE || command == SW_SHOWNORMAL;
  bool found = false;
  // Every command but SW_HIDE sets the visible bit, minimizing included. Commands that neither
  // minimize nor restore leave WS_MINIMIZE as it was.
  const DWORD set = (show ? WS_VISIBLE : 0) | (minimize ? WS_MINIMIZE : 0);
  const DWORD clear = (show ? 0 : WS_VISIBLE) | (restore ? WS_MINIMIZE : 0);
  const DWORD old = ChangeStyle(hwnd, set, clear, &found);
  if (!found) return FALSE;
  const bool wasVisible = (old & WS_VISIBLE) != 0;
  // The new style is already stored, so a handler that calls IsWindowVisible sees the new state.
  // The message is sent only on a real change.
  if (wasVisible != show) SendMessage(hwnd, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
  const bool wasIconic = (old & WS_MINIMIZE) != 0;
  if ((minimize && !wasIconic) || (restore && wasIconic)) {
    RECT r{};
    // Minimizing does not alter the stored rectangle, so the size to report on restoring is still
    // there.
    GetWindowRect(hwnd, &r);
    SendMessage(hwnd, WM_WINDOWPOSCHANGED, 0, 0);
    // The low word is the width and the high word the height: 200 by 100 gives 0x006400C8. A
    // minimized window is told a size of 0 by 0.
    SendMessage(hwnd, WM_SIZE, minimize ? SIZE_MINIMIZED : SIZE_RESTORED,
                minimize ? 0 : MAKELPARAM(static_cast<WORD>(r.right - r.left), static_cast<WORD>(r.bottom - r.top)));
  }
  return wasVisible;
}

BOOL IsIconic(HWND hwnd) {
  State& s = GetState();
  std::lock_guard<std::mutex> lock(s.lock);
  WindowRecord* w = Find(s, hwnd);
  return w != nullptr && (w->style & WS_MINIMIZE) != 0;
}

BOOL IsWindowVisible(HWND hwnd) {
  State& s = GetState();
  std::lock_guard<std::mutex> lock(s.lock);
  WindowRecord* w = Find(s, hwnd);
  if (w == nullptr) return FALSE;
  // The window and every parent up to the top level must have WS_VISIBLE; a single hidden one on
  // the way makes the answer FALSE. Owners are not looked at.
  while (w != nullptr) {
    if (!(w->style & WS_VISIBLE)) return FALSE;
    if (!(w->style & WS_CHILD)) return TRUE;
    w = Find(s, w->parent);
  }
  return TRUE;
}

// Changes the rectangle under the lock, then sends the messages for what really changed. The
// insert-after window is ignored, as the records keep no stacking order.
BOOL SetWindowPos(HWND hwnd, HWND, int x, int y, int cx, int cy, UINT flags) {
  State& s = GetState();
  bool moved = false, sized = false;
  RECT r{};
  {
    std::lock_guard<std::mutex> lock(s.lock);
    WindowRecord* w = FindOrFail(s, hwnd);
    if (w == nullptr) return FALSE;
    r = w->rect;
    if (!(flags & SWP_NOMOVE)) {
      // Any positioning by the program ends the default place, even if the coordinates are the
      // same as before.
      w->defaultPlace = false;
      moved = x != r.left || y != r.top;
      const LONG width = r.right - r.left, height = r.bottom - r.top;
      // Moving keeps the size, and the size step below starts from the moved corner: {10, 10, 110,
      // 60} with 20, 10, 100, 80 becomes {20, 10, 120, 60} and then {20, 10, 120, 90}.
      r = RECT{x, y, x + width, y + height};
    }
    if (!(flags & SWP_NOSIZE)) {
      cx = std::max(cx, 0);
      cy = std::max(cy, 0);
      sized = cx != r.right - r.left || cy != r.bottom - r.top;
      r.right = r.left + cx;
      r.bottom = r.top + cy;
    }
    w->rect = r;
  }
  // The general message comes first, then WM_MOVE, then WM_SIZE. It carries no position structure,
  // so a handler has to ask for the rectangle itself.
  if (moved || sized) SendMessage(hwnd, WM_WINDOWPOSCHANGED, 0, 0);
  // Each coordinate is cut to 16 bits, so -5 travels as 0xFFFB and the receiver must extend the
  // sign.
  if (moved) SendMessage(hwnd, WM_MOVE, 0, MAKELPARAM(static_cast<WORD>(r.left), static_cast<WORD>(r.top)));
  if (sized)
    SendMessage(hwnd, WM_SIZE, SIZE_RESTORED,
                MAKELPARAM(static_cast<WORD>(r.right - r.left), static_cast<WORD>(r.bottom - r.top)));
  if (flags & SWP_SHOWWINDOW) ShowWindow(hwnd, SW_SHOWNA);
  if (flags & SWP_HIDEWINDOW) ShowWindow(hwnd, SW_HIDE);
  return TRUE;
}

bool platform::HasDefaultPlace(HWND hwnd) {
  State& s = GetState();
  std::lock_guard<std::mutex> lock(s.lock);
  const WindowRecord* w = Find(s, hwnd);
  return w != nullptr && w->defaultPlace;
}

// Records a position for a top-level window without clearing defaultPlace, which is the difference
// from SetWindowPos. The size is kept, children are ignored, and WM_MOVE is sent only if the
// corner changed.
void platform::NoteWindowPlaced(HWND hwnd, int x, int y) {
  State& s = GetState();
  bool moved = false;
  {
    std::lock_guard<std::mutex> lock(s.lock);
    WindowRecord* w = Find(s, hwnd);
    if (w == nullptr || (w->style & WS_CHILD)) return;
    moved = x != w->rect.left || y != w->rect.top;
    w->rect = RECT{x, y, x + (w->rect.right - w->rect.left), y + (w->rect.bottom - w->rect.top)};
  }
  if (moved) SendMessage(hwnd, WM_MOVE, 0, MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)));
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL) {
  return SetWindowPos(hwnd, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

// An HDWP is a pointer to one of these. BeginDeferWindowPos allocates it; EndDeferWindowPos, or a
// DeferWindowPos that fails on its window, deletes it. Entries are added outside g_deferLock, so
// one thread at a time may fill a batch.
struct DeferWindowPosBatch {
  struct Entry {
    HWND hwnd;
    HWND insertAfter;
    int x, y, cx, cy;
    UINT flags;
  };
  std::vector<Entry> entries;
};

namespace {

// The batches begun and not yet ended: a stale or made-up handle is refused.
std::mutex g_deferLock;
// Call only with g_deferLock held. The list is never destroyed, so it can be used while the
// process ends.
std::vector<DeferWindowPosBatch*>& DeferBatches() {
  static auto* batches = new std::vector<DeferWindowPosBatch*>;
  return *batches;
}

// Takes the batch out of the live ones; false when it is not one.
bool TakeDeferBatch(HDWP batch) {
  // Whoever removes the pointer from the list becomes its owner and must delete it. The batch is
  // not dereferenced here, so a stale pointer can be compared.
  std::lock_guard<std::mutex> lock(g_deferLock);
  auto& batches = DeferBatches();
  auto it = std::find(batches.begin(), batches.end(), batch);
  if (it == batches.end()) return false;
  batches.erase(it);
  return true;
}

}  // namespace

HDWP BeginDeferWindowPos(int count) {
  if (count < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* batch = new DeferWindowPosBatch;
  // The count is only a hint; the reservation stops at 256 so that a huge number does not claim
  // memory, and larger batches simply grow.
  batch->entries.reserve(static_cast<size_t>(std::min(count, 256)));
  std::lock_guard<std::mutex> lock(g_deferLock);
  DeferBatches().push_back(batch);
  return batch;
}

HDWP DeferWindowPos(HDWP batch, HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
  {
    std::lock_guard<std::mutex> lock(g_deferLock);
    auto& batches = DeferBatches();
    if (std::find(batches.begin(), batches.end(), batch) == batches.end()) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
  }
  if (!IsWindow(hwnd)) {
    // The batch ends with the failure; nothing of it is applied.
    if (TakeDeferBatch(batch)) delete batch;
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  const DeferWindowPosBatch::Entry entry{hwnd, insertAfter, x, y, cx, cy, flags};
  // A window named again replaces its earlier entry but keeps its place in the order, so each
  // window is moved once, with the last values given.
  auto same = std::find_if(batch->entries.begin(), batch->entries.end(),
                           [hwnd](const DeferWindowPosBatch::Entry& e) { return e.hwnd == hwnd; });
  if (same != batch->entries.end())
    *same = entry;
  else
    batch->entries.push_back(entry);
  return batch;
}

BOOL EndDeferWindowPos(HDWP batch) {
  if (!TakeDeferBatch(batch)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The entries are moved out and the batch is gone before any window hears a message, so handlers
  // may begin batches of their own.
  const std::vector<DeferWindowPosBatch::Entry> entries = std::move(batch->entries);
  delete batch;
  BOOL all = TRUE;
  // A window that has died since it was added makes the result FALSE, but the others are still
  // moved.
  for (const auto& e : entries)
    if (!SetWindowPos(e.hwnd, e.insertAfter, e.x, e.y, e.cx, e.cy, e.flags)) all = FALSE;
  return all;
}

// Leaves the rectangle as it is, because windows here have no frame: GetClientRect reports the
// same width and height as the whole window.
BOOL AdjustWindowRectEx(RECT* rect, DWORD, BOOL, DWORD) {
  if (rect == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return TRUE;
}

namespace {

// The screen position of the window's top-left corner.
bool Origin(State& s, HWND hwnd, POINT& origin) {
  WindowRecord* w = Find(s, hwnd);
  if (w == nullptr) return false;
  origin = POINT{0, 0};
  while (w != nullptr) {
    origin.x += w->rect.left;
    origin.y += w->rect.top;
    if (!(w->style & WS_CHILD)) break;
    w = Find(s, w->parent);
  }
  return true;
}

}  // namespace

// Takes the corner from Origin and the size from the record; w stays valid throughout because the
// lock is held across both.
BOOL GetWindowRect(HWND hwnd, RECT* rect) {
  State& s = GetState();
  std::lock_guard<std::mutex> lock(s.lock);
  WindowRecord* w = FindOrFail(s, hwnd);
  POINT origin{};
  if (w == nullptr || rect == nullptr || !Origin(s, hwnd, origin)) return FALSE;
  *rect = RECT{origin.x, origin.y, origin.x + (w->rect.right - w->rect.left),
               origin.y + (w->rect.bottom - w->rect.top)};
  return TRUE;
}

BOOL GetClientRect(HWND hwnd, RECT* rect) {
  State& s = GetState();
  std::lock_guard<std::mutex> lock(s.lock);
  WindowRecord* w = FindOrFail(s, hwnd);
  if (w == nullptr || rect == nullptr) return FALSE;
  *rect = RECT{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
  return TRUE;
}

BOOL ClientToScreen(HWND hwnd, POINT* point) {
  State& s = GetState();
  std::lock_guard<std::mutex> lock(s.lock);
  POINT origin{};
  if (point == nullptr || !Origin(s, hwnd, origin)) return FALSE;
  point->x += origin.x;
  point->y += origin.y;
  return TRUE;
}

BOOL ScreenToClient(HWND hwnd, POINT* point) {
  State& s = GetState();
  std::lock_guard<std::mutex> lock(s.lock);
  POINT origin{};
  if (point == nullptr || !Origin(s, hwnd, origin)) return FALSE;
  point->x -= origin.x;
  point->y -= origin.y;
  return TRUE;
}

namespace {
// Both coordinates share one atomic value, so a reader never gets the x of one position with the y
// of another.
std::atomic<int64_t> g_cursor{0};  // x in the high half, y in the low half
}  // namespace

BOOL GetCursorPos(POINT* point) {
  if (point == nullptr) return FALSE;
  const int64_t packed = g_cursor.load();
  point->x = static_cast<int32_t>(packed >> 32);
  point->y = static_cast<int32_t>(packed & 0xFFFFFFFF);
  return TRUE;
}

BOOL SetCursorPos(int x, int y) {
  // The cast of y to unsigned stops a negative value from spreading into the half of x: -1, -2 is
  // stored as 0xFFFFFFFFFFFFFFFE, and GetCursorPos gets back both numbers.
  g_cursor.store((static_cast<int64_t>(x) << 32) | static_cast<uint32_t>(y));
  return TRUE;
}

HWND SetFocus(HWND hwnd) {
  State& s = GetState();
  HWND previous;
  {
    std::lock_guard<std::mutex> lock(s.lock);
    if (hwnd != nullptr && FindOrFail(s, hwnd) == nullptr) return nullptr;
    ThreadQueue& q = CurrentQueue(s);
    // A focus window that has been destroyed counts as no focus, so nothing has to clear the field
    // on destruction.
    previous = Find(s, q.focus) ? q.focus : nullptr;
    if (previous == hwnd) return previous;
    // The new focus is stored before the messages go out, so GetFocus answers with the new window
    // even inside the WM_KILLFOCUS handler of the old one.
    q.focus = hwnd;
  }
  if (previous != nullptr) SendMessage(previous, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
  if (hwnd != nullptr) SendMessage(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0);
  return previous;
}

HWND GetFocus() {
  State& s = GetState();
  std::lock_guard<std::mutex> lock(s.lock);
  ThreadQueue& q = CurrentQueue(s);
  return Find(s, q.focus) ? q.focus : nullptr;
}

namespace {

thread_local HWND t_activeWindow = nullptr;
// Starts as true, so the first activation in a thread sends no WM_ACTIVATEAPP; only one that
// follows DeactivateApplication does.
thread_local bool t_applicationActive = true;

// The counterpart of TopLevelOf(State&, HWND) for callers without the lock: it uses the public
// functions, which lock for themselves, so calling it with the lock held would deadlock.
HWND TopLevelOf(HWND hwnd) {
  while (hwnd != nullptr && (GetWindowLong(hwnd, GWL_STYLE) & WS_CHILD)) {
    HWND parent = GetParent(hwnd);
    if (parent == nullptr) break;
    hwnd = parent;
  }
  return hwnd;
}

// Every top-level window of the calling thread hears WM_ACTIVATEAPP.
void TellApplicationActivation(BOOL active) {
  // The windows are collected first and told afterwards, so a handler that makes or destroys
  // windows does not disturb the enumeration.
  std::vector<HWND> windows;
  EnumWindows(
      [](HWND hwnd, LPARAM data) -> BOOL {
        if (GetWindowThreadProcessId(hwnd, nullptr) == GetCurrentThreadId())
          reinterpret_cast<std::vector<HWND>*>(data)->push_back(hwnd);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&windows));
  for (HWND hwnd : windows) {
    if (IsWindow(hwnd)) SendMessage(hwnd, WM_ACTIVATEAPP, static_cast<WPARAM>(active), 0);
  }
}

}  // namespace

// Activates the top-level window that contains hwnd, or none for null, and returns the one that
// was active. The application hears of its return first, then the old window, then the new one.
HWND SetActiveWindow(HWND hwnd) {
  hwnd = TopLevelOf(hwnd);
  if (hwnd != nullptr && !IsWindow(hwnd)) return nullptr;
  HWND previous = IsWindow(t_activeWindow) ? t_activeWindow : nullptr;
  if (!t_applicationActive && hwnd != nullptr) {
    t_applicationActive = true;
    TellApplicationActivation(TRUE);
  }
  if (previous == hwnd) return previous;
  // Stored before both messages, so GetActiveWindow already gives the new window while the old one
  // handles its deactivation.
  t_activeWindow = hwnd;
  if (previous != nullptr)
    SendMessage(previous, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), reinterpret_cast<LPARAM>(hwnd));
  if (hwnd != nullptr) SendMessage(hwnd, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, 0), reinterpret_cast<LPARAM>(previous));
  return previous;
}

HWND GetActiveWindow() { return IsWindow(t_activeWindow) ? t_activeWindow : nullptr; }

HWND GetForegroundWindow() { return t_applicationActive ? GetActiveWindow() : nullptr; }

namespace platform {

// Mirrors the activation: the window hears WM_ACTIVATE first and the thread's top-level windows
// WM_ACTIVATEAPP after it. A second call in a row sends no further WM_ACTIVATEAPP.
void DeactivateApplication() {
  HWND previous = GetActiveWindow();
  t_activeWindow = nullptr;
  if (previous != nullptr) SendMessage(previous, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), 0);
  if (!t_applicationActive) return;
  t_applicationActive = false;
  TellApplicationActivation(FALSE);
}

}  // namespace platform

namespace {

// The kernel is asked for a thread's id once per thread (again in a child after fork): every
// message sent or posted asks for it.
std::atomic<unsigned> g_forks{0};
// No real fork count is expected to match this start value, so the first call in each thread
// fetches the id.
thread_local unsigned t_idForks = ~0u;
thread_local DWORD t_id = 0;
// The comma expression registers the child handler during static initialization; the bool exists
// only to carry the call.
const bool g_forkHandler = (pthread_atfork(nullptr, nullptr, [] { g_forks.fetch_add(1); }), true);

}  // namespace

DWORD GetCurrentThreadId() {
  const unsigned forks = g_forks.load(std::memory_order_relaxed);
  // A child process inherits the cached id of the thread that forked. Its fork count goes from 0
  // to 1, say, while t_idForks is still 0, so the id is fetched again.
  if (t_idForks != forks) {
    t_id = static_cast<DWORD>(gettid());
    t_idForks = forks;
  }
  return t_id;
}

DWORD GetWindowThreadProcessId(HWND hwnd, LPDWORD processId) {
  State& s = GetState();
  std::lock_guard<std::mutex> lock(s.lock);
  WindowRecord* w = FindOrFail(s, hwnd);
  if (w == nullptr) return 0;
  // All windows in the table belong to this process, so its own id is the answer for each of them.
  if (processId != nullptr) *processId = static_cast<DWORD>(getpid());
  return w->thread;
}

// Reads the title from the record without sending WM_GETTEXT, so the window procedure is not
// involved and a busy thread cannot hold the caller up. The conversion works on a copy, outside
// the lock.
int InternalGetWindowText(HWND hwnd, LPWSTR text, int size) {
  if (text != nullptr && size > 0) *text = u'\0';
  std::string title;
  {
    State& s = GetState();
    std::lock_guard<std::mutex> lock(s.lock);
    WindowRecord* w = FindOrFail(s, hwnd);
    if (w == nullptr) return 0;
    title = w->text;
  }
  if (text == nullptr || size <= 0) return 0;
  const std::u16string wide = platform::Utf8ToUtf16(title);
  // Counts UTF-16 units and leaves room for the terminator. A title of one surrogate pair and a
  // letter has 3 units; with size 2 the count is 1, which would split the pair, so it drops to 0.
  size_t count = std::min(wide.size(), static_cast<size_t>(size - 1));
  // Never half a surrogate pair.
  if (count > 0 && count < wide.size() && wide[count - 1] >= 0xD800 && wide[count - 1] <= 0xDBFF) --count;
  std::copy(wide.begin(), wide.begin() + static_cast<std::ptrdiff_t>(count), text);
  text[count] = u'\0';
  return static_cast<int>(count);
}

BOOL GetWindowInfo(HWND hwnd, WINDOWINFO* info) {
  if (info == nullptr || !IsWindow(hwnd)) return FALSE;
  WINDOWINFO result{};
  result.cbSize = sizeof(WINDOWINFO);
  GetWindowRect(hwnd, &result.rcWindow);
  // Without a frame, the client area and the window share one rectangle.
  result.rcClient = result.rcWindow;
  result.dwStyle = static_cast<DWORD>(GetWindowLongPtr(hwnd, GWL_STYLE));
  result.dwExStyle = static_cast<DWORD>(GetWindowLongPtr(hwnd, GWL_EXSTYLE));
  // The active window is kept per thread, so this is set only if the calling thread has the window
  // active.
  if (GetActiveWindow() == hwnd) result.dwWindowStatus = WS_ACTIVECAPTION;
  *info = result;
  return TRUE;
}

// Returns how many windows there are, even if that exceeds the capacity: with 3 windows and room
// for 2, two are written and 3 is returned. A capacity of 0 therefore just counts, and windows may
// be null then.
size_t platform::ThreadTopLevelWindows(HWND* windows, size_t capacity) {
  State& s = GetState();
  std::lock_guard<std::mutex> lock(s.lock);
  const DWORD thread = GetCurrentThreadId();
  size_t n = 0;
  for (size_t i = 1; i < s.windows.size(); ++i) {
    const WindowRecord& w = s.windows[i];
    if (!w.alive || w.thread != thread || (w.style & WS_CHILD) || w.messageOnly) continue;
    if (n < capacity) windows[n] = MakeHandle(i, w.generation);
    ++n;
  }
  return n;
}
