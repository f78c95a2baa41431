// A desktop for tests that work windows as a user does: a virtual X display (Xvfb) with a plain
// window manager (openbox), the windows found and measured through X, and the mouse and keys
// given to the display through the X test extension, so that they reach a program as a user's
// would (the window manager's frame, title bar and borders included). Link X11 and Xtst.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace krvtest {

class XDesktop {
 public:
  struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
  };
  // The window manager's frame around a client: its borders and title bar.
  struct Extents {
    int left = 0, right = 0, top = 0, bottom = 0;
  };

  XDesktop() = default;
  XDesktop(const XDesktop&) = delete;
  XDesktop& operator=(const XDesktop&) = delete;
  ~XDesktop() {
    if (m_display != nullptr) XCloseDisplay(m_display);
    for (pid_t pid : {m_wm, m_server})
      if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
      }
  }

  // Starts the display and the window manager; "" when both run, else what went wrong.
  std::string Start() {
    int fds[2];
    if (pipe(fds) != 0) return "no pipe";
    const std::string fd = std::to_string(fds[1]);
    m_server = Spawn({"Xvfb", "-displayfd", fd, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"}, environ);
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (m_server <= 0 || number.empty()) return "Xvfb did not start";
    m_name = ":" + number;
    m_display = XOpenDisplay(m_name.c_str());
    if (m_display == nullptr) return "cannot open " + m_name;
    // A window that went away between two looks is no error for a test that watches windows.
    XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
    int event, error, major, minor;
    if (!XTestQueryExtension(m_display, &event, &error, &major, &minor)) return "no X test extension";
    m_wm = Spawn({"openbox", "--sm-disable"}, Environment().data());
    if (!WaitUntil([&] { return Property(DefaultRootWindow(m_display), "_NET_SUPPORTING_WM_CHECK").size() == 1; },
                   20000))
      return "the window manager did not start";
    return "";
  }

  const std::string& Name() const { return m_name; }
  ::Display* Handle() const { return m_display; }

  // This process's environment with DISPLAY naming this display, no toolkit platform forced and a
  // message bus address that leads nowhere: the test desktop has no session bus, and the toolkit
  // does not start one for its accessibility bridge (whose half-made connection a program ending
  // soon after it started left behind as a leak). The leak checker takes full stacks and leaves
  // out the toolkit's own leak at exit (tests/support/toolkit-exit-leaks.supp, which says which).
  std::vector<char*> Environment() {
    m_environment.clear();
    // Options added to the sanitizers' own (the test program's, which carry the report folder).
    std::pair<std::string, std::string> options[] = {
        {"ASAN_OPTIONS=", "fast_unwind_on_malloc=0"},
        {"LSAN_OPTIONS=", "suppressions=" KRV_SOURCE_DIR "/tests/support/toolkit-exit-leaks.supp"}};
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      if (entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("WAYLAND_DISPLAY=", 0) == 0 ||
          entry.rfind("QT_QPA_PLATFORM=", 0) == 0 || entry.rfind("DBUS_SESSION_BUS_ADDRESS=", 0) == 0)
        continue;
      bool merged = false;
      for (auto& [name, added] : options)
        if (entry.rfind(name, 0) == 0) {
          added = entry.substr(name.size()) + ":" + added;
          merged = true;
        }
      if (!merged) m_environment.push_back(entry);
    }
    m_environment.push_back("DISPLAY=" + m_name);
    m_environment.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/krv-test-bus");
    for (const auto& [name, value] : options) m_environment.push_back(name + value);
    std::vector<char*> pointers;
    for (std::string& e : m_environment) pointers.push_back(e.data());
    pointers.push_back(nullptr);
    return pointers;
  }

  // A program started on this display (standard output and error to `output` when given).
  pid_t Launch(const std::vector<std::string>& argv, const std::string& output = "") {
    std::vector<char*> env = Environment();
    return Spawn(argv, env.data(), output);
  }

  // Waits (at most timeoutMs) for the process to end: its exit code, or -1 when it did not end
  // (it is killed then).
  static int WaitExit(pid_t pid, int timeoutMs) {
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (waitpid(pid, &status, WNOHANG) != pid) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  static bool WaitUntil(const std::function<bool()>& pred, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      if (pred()) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  // The managed, shown top-level windows of a process whose title contains `title` (any when
  // empty), newest last.
  std::vector<Window> Windows(pid_t pid, const std::string& title = "") {
    std::vector<Window> found;
    for (unsigned long w : Property(DefaultRootWindow(m_display), "_NET_CLIENT_LIST")) {
      const std::vector<unsigned long> owner = Property(w, "_NET_WM_PID");
      XWindowAttributes a{};
      if (owner.size() != 1 || static_cast<pid_t>(owner[0]) != pid || !XGetWindowAttributes(m_display, w, &a) ||
          a.map_state != IsViewable)
        continue;
      if (!title.empty() && Title(w).find(title) == std::string::npos) continue;
      found.push_back(w);
    }
    return found;
  }
  // Waits for such a window (the newest); 0 when none showed within timeoutMs. The default bounds a
  // program's start up to its first window: with every core busy (a CPU hog and a test program on
  // each) the debugger session's programs were measured showing theirs after 17-22 s, and now and
  // then after more than 30 s.
  Window WaitWindow(pid_t pid, const std::string& title = "", int timeoutMs = 60000) {
    Window window = 0;
    WaitUntil(
        [&] {
          const std::vector<Window> all = Windows(pid, title);
          window = all.empty() ? 0 : all.back();
          return window != 0;
        },
        timeoutMs);
    return window;
  }

  // A shown popup (a menu: a window the window manager does not frame) of a process; 0 when none.
  Window Popup(pid_t pid) {
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (!XQueryTree(m_display, DefaultRootWindow(m_display), &root, &parent, &children, &count)) return 0;
    for (unsigned i = 0; i < count; ++i) {
      XWindowAttributes a{};
      const std::vector<unsigned long> owner = Property(children[i], "_NET_WM_PID");
      if (XGetWindowAttributes(m_display, children[i], &a) && a.override_redirect && a.map_state == IsViewable &&
          a.width > 8 && a.height > 8 && owner.size() == 1 && static_cast<pid_t>(owner[0]) == pid)
        found = children[i];
    }
    if (children != nullptr) XFree(children);
    return found;
  }

  // Waits (at most timeoutMs) until the window manager has made the window the active one and
  // the window keeps its place and size over ten looks (the program and the window manager have
  // done placing it); false when that did not happen.
  bool WaitSettled(Window w, int timeoutMs = 10000) {
    Rect last;
    int same = 0;
    return WaitUntil(
        [&] {
          const Rect now = Client(w);
          const bool kept = now.x == last.x && now.y == last.y && now.width == last.width && now.height == last.height;
          same = kept ? same + 1 : 0;
          last = now;
          return Active() == w && same >= 10;
        },
        timeoutMs);
  }

  std::string Title(Window w) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::string title;
    if (XGetWindowProperty(m_display, w, XInternAtom(m_display, "_NET_WM_NAME", False), 0, 1024, False,
                           XInternAtom(m_display, "UTF8_STRING", False), &type, &format, &count, &after,
                           &data) == Success &&
        data != nullptr)
      title.assign(reinterpret_cast<char*>(data), count);
    if (data != nullptr) XFree(data);
    return title;
  }

  // The client area on the screen.
  Rect Client(Window w) {
    XSync(m_display, False);
    XWindowAttributes a{};
    Window child;
    Rect r;
    if (!XGetWindowAttributes(m_display, w, &a)) return r;
    XTranslateCoordinates(m_display, w, DefaultRootWindow(m_display), 0, 0, &r.x, &r.y, &child);
    r.width = a.width;
    r.height = a.height;
    return r;
  }
  // The screen: its size.
  Rect Screen() {
    const int screen = DefaultScreen(m_display);
    return Rect{0, 0, DisplayWidth(m_display, screen), DisplayHeight(m_display, screen)};
  }
  Extents Frame(Window w) {
    const std::vector<unsigned long> e = Property(w, "_NET_FRAME_EXTENTS");
    Extents x;
    if (e.size() == 4)
      x = Extents{static_cast<int>(e[0]), static_cast<int>(e[1]), static_cast<int>(e[2]), static_cast<int>(e[3])};
    return x;
  }
  // The window manager's active window (0: none).
  Window Active() {
    const std::vector<unsigned long> a = Property(DefaultRootWindow(m_display), "_NET_ACTIVE_WINDOW");
    return a.size() == 1 ? a[0] : 0;
  }

  // The colour (0xRRGGBB) of a screen pixel as shown now.
  uint32_t Pixel(int x, int y) {
    XSync(m_display, False);
    XImage* image = XGetImage(m_display, DefaultRootWindow(m_display), x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) return 0xFFFFFFFFu;
    const uint32_t pixel = static_cast<uint32_t>(XGetPixel(image, 0, 0)) & 0xFFFFFFu;
    XDestroyImage(image);
    return pixel;
  }

  // The mouse as the user's: moved to a screen point, a button pressed and let go there; a
  // press at one point, moves to another and the release there. The window manager takes a
  // press on a client window first (it focuses and raises the window) and hands it on to the
  // program only once it has done so, while keys go to the program straight away: a click is
  // followed by a round trip through the window manager, so that the program has the press and
  // the release before any key given after the click.
  void Click(int x, int y, unsigned button = 1) {
    Move(x, y);
    XTestFakeButtonEvent(m_display, button, True, CurrentTime);
    XTestFakeButtonEvent(m_display, button, False, CurrentTime);
    XFlush(m_display);
    WindowManagerDone();
  }
  // Waits (bounded) until the window manager has handled every event before this call: it answers
  // a request for a window's frame extents, which it reads after those events, by setting the
  // property. True when it answered.
  bool WindowManagerDone(int timeoutMs = 20000) {
    if (m_probe == 0) m_probe = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 1, 1, 0, 0, 0);
    const Atom extents = XInternAtom(m_display, "_NET_FRAME_EXTENTS", False);
    XDeleteProperty(m_display, m_probe, extents);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = m_probe;
    e.xclient.message_type = XInternAtom(m_display, "_NET_REQUEST_FRAME_EXTENTS", False);
    e.xclient.format = 32;
    XSendEvent(m_display, DefaultRootWindow(m_display), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XSync(m_display, False);
    return WaitUntil([&] { return !Property(m_probe, "_NET_FRAME_EXTENTS").empty(); }, timeoutMs);
  }
  // The button is let go once the window manager has taken the press and the moves and
  // `reached` holds (bounded by reachMs), so that a window manager that follows the pointer as it
  // works sees the drag whole before the release.
  void Drag(int fromX, int fromY, int toX, int toY, const std::function<bool()>& reached = nullptr,
            int reachMs = 10000) {
    Move(fromX, fromY);
    XTestFakeButtonEvent(m_display, 1, True, CurrentTime);
    XSync(m_display, False);
    WaitUntil([&] { return (PointerState() & Button1Mask) != 0; }, 5000);
    for (int step = 1; step <= 8; ++step) Move(fromX + (toX - fromX) * step / 8, fromY + (toY - fromY) * step / 8);
    WindowManagerDone();
    if (reached) WaitUntil(reached, reachMs);
    XTestFakeButtonEvent(m_display, 1, False, CurrentTime);
    XSync(m_display, False);
    WaitUntil([&] { return (PointerState() & Button1Mask) == 0; }, 5000);
    WindowManagerDone();
  }
  // The pointer moved to a screen point (once the display has it there).
  void Move(int x, int y) {
    XTestFakeMotionEvent(m_display, -1, x, y, CurrentTime);
    XSync(m_display, False);
    WaitUntil(
        [&] {
          int at[2];
          PointerState(at);
          return at[0] == x && at[1] == y;
        },
        5000);
  }
  // The buttons and modifiers held now (and where the pointer is), as the display has them.
  unsigned PointerState(int* at = nullptr) {
    Window root, child;
    int rootX = 0, rootY = 0, x, y;
    unsigned mask = 0;
    XQueryPointer(m_display, DefaultRootWindow(m_display), &root, &child, &rootX, &rootY, &x, &y, &mask);
    if (at != nullptr) {
      at[0] = rootX;
      at[1] = rootY;
    }
    return mask;
  }
  // A key pressed and let go with the modifiers held (keysyms: XK_Control_L, XK_Shift_L, XK_Alt_L).
  void Key(KeySym key, std::initializer_list<KeySym> held = {}) {
    for (KeySym m : held) XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, m), True, CurrentTime);
    XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, key), True, CurrentTime);
    XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, key), False, CurrentTime);
    for (auto m = std::rbegin(held); m != std::rend(held); ++m)
      XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, *m), False, CurrentTime);
    XSync(m_display, False);
  }

  // A window property of 32-bit items (CARDINAL, WINDOW); empty when it is not there.
  std::vector<unsigned long> Property(Window w, const char* name) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::vector<unsigned long> items;
    if (XGetWindowProperty(m_display, w, XInternAtom(m_display, name, False), 0, 4096, False, AnyPropertyType, &type,
                           &format, &count, &after, &data) == Success &&
        data != nullptr && format == 32) {
      const auto* values = reinterpret_cast<const unsigned long*>(data);
      items.assign(values, values + count);
    }
    if (data != nullptr) XFree(data);
    return items;
  }

 private:
  // A program with that environment, standard input from /dev/null and its output to `output`
  // (else to /dev/null); inherited descriptors stay open (Xvfb's -displayfd pipe).
  static pid_t Spawn(const std::vector<std::string>& argv, char* const* env, const std::string& output = "") {
    std::vector<std::string> args = argv;
    std::vector<char*> pointers;
    for (std::string& a : args) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.empty() ? "/dev/null" : output.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    if (posix_spawnp(&pid, pointers[0], &actions, nullptr, pointers.data(), env) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
  }

  std::string m_name;
  ::Display* m_display = nullptr;
  pid_t m_server = -1, m_wm = -1;
  Window m_probe = 0;  // asks the window manager for a round trip (WindowManagerDone)
  std::vector<std::string> m_environment;
};

}  // namespace krvtest
