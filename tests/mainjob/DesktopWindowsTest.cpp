// krvhost's windows and the tool programs' main windows on a real X display with a window manager,
// worked through the display as a user works them (the X test extension): each opens with its
// title bar on the screen, follows a resize made by dragging the window manager's border (its
// view fills the bigger client area) and ends when its close box is clicked; krvadmin's File >
// Exit ends it by the menu and by Alt+F, X. No test driver places, sizes or activates anything.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <utility>

#include "tests/mainjob/WindowLayoutShared.h"
#include "tests/support/XDesktop.h"
#include "tests/support/OutsideTool.h"

namespace {

using krvtest::XDesktop;
using mainjob_test::ReadFile;

template <class Rig>
class OnDesktop : public Rig {
 protected:
  void SetUp() override {
    KRV_NEED_TOOL(access("/usr/bin/Xvfb", X_OK) == 0, "Xvfb (xvfb)");
    KRV_NEED_TOOL(access("/usr/bin/openbox", X_OK) == 0, "openbox");
    Rig::SetUp();
    if (this->HasFatalFailure()) return;
    ASSERT_EQ(desktop_.Start(), "");
  }

  // krvhost show ARGS on the display, with its output kept.
  pid_t Show(const std::vector<std::string>& show) {
    std::vector<std::string> argv = {KRV_BIN_DIR "/krvhost", "-t", this->cfg_, "show"};
    argv.insert(argv.end(), show.begin(), show.end());
    return desktop_.Launch(argv, Output());
  }
  std::string Output() const { return this->work_.Path() + "/out.txt"; }

  // What a user sees wrong with a shown window: its frame's title bar off the screen.
  std::string TitleBarFault(Window w) {
    const XDesktop::Rect c = desktop_.Client(w);
    const XDesktop::Extents e = desktop_.Frame(w);
    if (e.top <= e.bottom) return "no title bar above the client area";
    if (c.y - e.top < 0 || c.x - e.left < 0)
      return "frame at " + std::to_string(c.x - e.left) + "," + std::to_string(c.y - e.top) +
             ": title bar off the screen";
    return "";
  }

  // The window the program `pid` shows (titled `title` when given); 0 when none came, the program
  // then ended.
  Window ShownWindow(pid_t pid, const std::string& title = "") {
    const Window w = desktop_.WaitWindow(pid, title);
    if (w == 0) XDesktop::WaitExit(pid, 0);
    return w;
  }

  // Where the window's close box is on the screen: the window manager's rightmost button in its
  // title bar.
  std::pair<int, int> CloseBox(Window w) {
    const XDesktop::Rect c = desktop_.Client(w);
    const XDesktop::Extents e = desktop_.Frame(w);
    return {c.x + c.width + e.right - e.top / 2 - 1, c.y - e.top / 2 - 1};
  }
  // Whether a screen point lies in the window's frame (title bar and borders included).
  bool InFrame(Window w, int x, int y) {
    const XDesktop::Rect c = desktop_.Client(w);
    const XDesktop::Extents e = desktop_.Frame(w);
    return x >= c.x - e.left && x < c.x + c.width + e.right && y >= c.y - e.top && y < c.y + c.height + e.bottom;
  }

  // The window's close box in its title bar (the window manager's rightmost button) clicked. A close
  // box off the screen cannot be clicked: that fails here, rather than as a program that did not end.
  void ClickCloseBox(Window w) {
    const XDesktop::Rect screen = desktop_.Screen();
    const auto [x, y] = CloseBox(w);
    EXPECT_TRUE(x >= 0 && y >= 0 && x < screen.width && y < screen.height)
        << "the close box at " << x << "," << y << " is off the " << screen.width << "x" << screen.height << " screen";
    desktop_.Click(x, y);
  }

  // The frame's bottom right corner dragged by dx, dy; the client's new size once the window
  // took it (bounded). The window manager now and then lets a press on its border go by without
  // starting the resize: the drag is made again then (five times at most).
  XDesktop::Rect DragCorner(Window w, int dx, int dy) {
    const XDesktop::Rect c = desktop_.Client(w);
    const XDesktop::Extents e = desktop_.Frame(w);
    XDesktop::Rect now = c;
    const auto taken = [&] {
      now = desktop_.Client(w);
      return std::abs(now.width - (c.width + dx)) <= 20 &&
             std::abs(now.height - (c.height + dy)) <= 20;  // the whole drag
    };
    // Each attempt from where the corner is now (an earlier one may have moved it part of the way).
    for (int attempt = 0; attempt < 5 && !taken(); ++attempt) {
      const int x = now.x + now.width + e.right - 2, y = now.y + now.height + e.bottom - 2;
      desktop_.Drag(x, y, c.x + c.width + dx + e.right - 2, c.y + c.height + dy + e.bottom - 2, taken, 3000);
    }
    XDesktop::WaitUntil(taken, 10000);
    return now;
  }

  // Where a view laid out to the client area shows its own parts (a scroll bar, a bar's border,
  // a tab's frame) and one left at an earlier size the bare frame: the client's bottom right
  // corner (20 x 20 pixels, 4 in from the edges), or with `column` a column of pixels 6 in from
  // the right edge (its top 120).
  std::vector<uint32_t> Edges(Window w, bool column = false) {
    const XDesktop::Rect c = desktop_.Client(w);
    std::vector<uint32_t> pixels;
    const int n = std::min(120, c.height);
    ::Display* d = desktop_.Handle();
    XImage* image = column ? XGetImage(d, DefaultRootWindow(d), c.x + c.width - 6, c.y, 1, n, AllPlanes, ZPixmap)
                           : XGetImage(d, DefaultRootWindow(d), c.x + c.width - 24, c.y + c.height - 24, 20, 20,
                                       AllPlanes, ZPixmap);
    if (image == nullptr) return pixels;
    for (int y = 0; y < (column ? n : 20); ++y)
      for (int x = 0; x < (column ? 1 : 20); ++x)
        pixels.push_back(static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFFu);
    XDestroyImage(image);
    return pixels;
  }
  static bool Uniform(const std::vector<uint32_t>& pixels) {
    return std::all_of(pixels.begin(), pixels.end(), [&](uint32_t p) { return p == pixels.front(); });
  }
  // Waits until the view's edges show again at the window's size now (bounded): "" when they
  // do, else what is shown there. The bound is generous: the program gets the window manager's
  // last size some time after the window has it, and lays its view out by a posted message after
  // the resize's painting; on a machine with every core busy that took up to 8 s and 5.5 s.
  std::string FollowsSize(Window w, const std::vector<uint32_t>& edges, bool column = false) {
    if (XDesktop::WaitUntil([&] { return Edges(w, column) == edges; }, 30000)) return "";
    const std::vector<uint32_t> now = Edges(w, column);
    const XDesktop::Rect c = desktop_.Client(w);
    char text[128];
    std::snprintf(text, sizeof text, "at %dx%d the client's edges show %s (first pixel %06x)", c.width, c.height,
                  Uniform(now) ? "bare" : "another picture", now.empty() ? 0u : now.front());
    return text;
  }

  // A window's client area as shown, its pixels row by row.
  std::vector<uint32_t> Picture(Window w) {
    const XDesktop::Rect c = desktop_.Client(w);
    std::vector<uint32_t> pixels;
    XImage* image = XGetImage(desktop_.Handle(), DefaultRootWindow(desktop_.Handle()), c.x, c.y, c.width, c.height,
                              AllPlanes, ZPixmap);
    if (image == nullptr) return pixels;
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) pixels.push_back(static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFFu);
    XDestroyImage(image);
    return pixels;
  }

  // A point of a dialog given in dialog units (its font's 6 x 13 pixels are 4 x 8 units), on the
  // screen; and a click there.
  std::pair<int, int> InDialog(Window w, int x, int y) {
    const XDesktop::Rect c = desktop_.Client(w);
    return {c.x + x * 6 / 4, c.y + y * 13 / 8};
  }
  void ClickInDialog(Window w, int x, int y) {
    const auto [screenX, screenY] = InDialog(w, x, y);
    desktop_.Click(screenX, screenY);
  }
  // How many pixels of each column of a dialog rectangle (x, y, width, height in dialog units; 3
  // pixels in from its edges) are as dark as a glyph's: text, not a greyed one.
  std::vector<int> DarkColumns(Window w, int x, int y, int width, int height) {
    const auto [x0, y0] = InDialog(w, x, y);
    const auto [x1, y1] = InDialog(w, x + width, y + height);
    const int left = x0 + 3, top = y0 + 3, right = x1 - 3, bottom = y1 - 3;
    if (right <= left || bottom <= top) return {};
    XImage* image = XGetImage(desktop_.Handle(), DefaultRootWindow(desktop_.Handle()), left, top, right - left,
                              bottom - top, AllPlanes, ZPixmap);
    if (image == nullptr) return {};
    std::vector<int> dark(right - left);
    for (int j = 0; j < bottom - top; ++j)
      for (int i = 0; i < right - left; ++i) {
        const uint32_t p = static_cast<uint32_t>(XGetPixel(image, i, j));
        if ((p & 0xFF) < 0x60 && ((p >> 8) & 0xFF) < 0x60 && ((p >> 16) & 0xFF) < 0x60) ++dark[i];
      }
    XDestroyImage(image);
    return dark;
  }
  // How wide the dark text in a dialog rectangle is, from its leftmost to its rightmost dark column
  // (0: none).
  int TextWidth(Window w, int x, int y, int width, int height) {
    const std::vector<int> dark = DarkColumns(w, x, y, width, height);
    int first = -1, last = -1;
    for (int i = 0; i < static_cast<int>(dark.size()); ++i)
      if (dark[i] > 0) {
        if (first < 0) first = i;
        last = i;
      }
    return first < 0 ? 0 : last - first + 1;
  }
  // Whether a dialog's field shows text.
  bool ShowsText(Window w, int x, int y, int width, int height) {
    const std::vector<int> dark = DarkColumns(w, x, y, width, height);
    return std::accumulate(dark.begin(), dark.end(), 0) >= 8;
  }

  // The window manager asked to maximise the window, as its title bar's button does.
  void Maximise(Window w) {
    ::Display* d = desktop_.Handle();
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d, "_NET_WM_STATE", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = 1;  // add
    e.xclient.data.l[1] = static_cast<long>(XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_VERT", False));
    e.xclient.data.l[2] = static_cast<long>(XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_HORZ", False));
    e.xclient.data.l[3] = 1;
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XFlush(d);
  }

  // The open list of dialog `w` closed by `key`: the list goes, the dialog stays open alone (`ended`
  // when not), and Escape then cancels it (1).
  void ListClosesAndTheDialogStays(pid_t pid, Window w, KeySym key, const char* ended) {
    desktop_.Key(key);
    EXPECT_TRUE(XDesktop::WaitUntil([&] { return desktop_.Popup(pid) == 0; }, 10000)) << "the list stays open";
    EXPECT_TRUE(desktop_.WaitSettled(w)) << ended;
    EXPECT_EQ(desktop_.Windows(pid).size(), 1u);
    desktop_.Key(XK_Escape);
    EXPECT_EQ(XDesktop::WaitExit(pid, 30000), 1) << ReadFile(Output());
  }

  // A modal dialog's owner closed by its close box while the dialog is open, then the dialog by
  // its own (once `done` holds for it, when given: a job it runs has ended): the owner ignored its
  // close and stays shown, the dialog is gone. "" when so.
  std::string CloseUnderModal(pid_t pid, Window owner, const std::string& ownerTitle, const std::string& modalTitle,
                              const std::function<bool(Window)>& done = nullptr) {
    const Window modal = desktop_.WaitWindow(pid, modalTitle, 30000);
    if (modal == 0) return "no " + modalTitle + ": " + ReadFile(Output());
    desktop_.WaitSettled(modal);
    // A dialog over its owner's close box is dragged down by its title bar until its frame's top
    // lies below the box, as a user would, so that the click reaches the close box. The pointer
    // stays on the screen (a move past its edge never arrives), and a frame whose bottom would
    // end just past the screen's edge is dragged further, past the window manager's resistance
    // there (which would hold it at the edge, still over the box). A press on the title bar the
    // window manager let go by is made again, from where the dialog is then (five times at most).
    const auto [boxX, boxY] = CloseBox(owner);
    if (InFrame(modal, boxX, boxY)) {
      const XDesktop::Rect m = desktop_.Client(modal), screen = desktop_.Screen();
      const XDesktop::Extents me = desktop_.Frame(modal);
      const int kEdgeResistance = 20;
      int target = boxY + 40 + me.top;  // the client's top once the frame's top is 40 below the box
      const int bottom = target + m.height + me.bottom;
      if (bottom > screen.height && bottom < screen.height + 2 * kEdgeResistance)
        target += screen.height + 2 * kEdgeResistance - bottom;
      const auto clear = [&] { return !InFrame(modal, boxX, boxY); };
      for (int attempt = 0; attempt < 5 && !clear(); ++attempt) {
        const XDesktop::Rect now = desktop_.Client(modal);
        const int grabY = now.y - me.top / 2;
        desktop_.Drag(now.x + now.width / 2, grabY, now.x + now.width / 2,
                      std::min(grabY + target - now.y, screen.height - 1), clear, 3000);
      }
      if (!XDesktop::WaitUntil(clear, 10000)) {
        const XDesktop::Rect now = desktop_.Client(modal), o = desktop_.Client(owner);
        return modalTitle + " stays over its owner's close box at (" + std::to_string(boxX) + ", " +
               std::to_string(boxY) + "): its client " + std::to_string(now.width) + "x" + std::to_string(now.height) +
               " at (" + std::to_string(now.x) + ", " + std::to_string(now.y) + ") (before the drag at (" +
               std::to_string(m.x) + ", " + std::to_string(m.y) + "), dragged to go to y " + std::to_string(target) +
               "), the owner's " + std::to_string(o.width) + "x" + std::to_string(o.height) + " at (" +
               std::to_string(o.x) + ", " + std::to_string(o.y) + ")";
      }
      desktop_.WaitSettled(modal);
    }
    ClickCloseBox(owner);
    // The window manager may raise the owner over the dialog with that click: the dialog is
    // brought to the front again (as from a task bar) before its own close box is clicked. The
    // program gets the closes in the order they were clicked: the owner's has been taken once
    // the dialog's took effect.
    ::Display* d = desktop_.Handle();
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = modal;
    e.xclient.message_type = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = 2;  // from a pager
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XFlush(d);
    desktop_.WaitSettled(modal);
    if (done && !XDesktop::WaitUntil([&] { return done(modal); }, 60000)) return modalTitle + " not done";
    ClickCloseBox(modal);
    if (!XDesktop::WaitUntil([&] { return desktop_.Windows(pid, modalTitle).empty(); }, 30000))
      return modalTitle + " not closed by its close box";
    if (desktop_.Windows(pid, ownerTitle).empty()) return ownerTitle + " closed under its modal dialog";
    return "";
  }

  XDesktop desktop_;
};
using DesktopWindowsTest = OnDesktop<layout_test::WindowLayoutTest>;
using ZircelDesktopTest = OnDesktop<layout_test::ZircelWindowLayoutTest>;

// Every frame of krvhost's on the board, a dialog, a property sheet and krvadmin: title bar on the screen, the
// view laid out again over a bigger client area, the close box ending the program.
TEST_F(DesktopWindowsTest, WindowsOpenOnTheScreenFollowTheirBorderAndCloseByTheirCloseBox) {
  struct Case {
    std::vector<std::string> argv;  // krvhost show ARGS, or a program's own command line
    std::string title;
    bool layout;  // a view that fills the client area (checked after a resize)
    int code;     // the exit code after the close box
  };
  const std::vector<Case> cases = {
      {{KRV_BIN_DIR "/krvadmin"}, "", true, 0},
      {{"logwin"}, "KRV Command and Log Window", true, 0},
      {{"memview", "0x20000000"}, "Memory - cm-sim", true, 0},
      {{"debugger"}, "Debugger - cm-sim", false, 0},
      {{"choose-target"}, "Choose Target Configuration", false, 1},
      {{"about"}, "", false, 0},
      {{"main"}, "", false, 0},
      {{"setup"}, "", false, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.argv.front());
    const pid_t pid = k.argv.front()[0] == '/' ? desktop_.Launch(k.argv, Output()) : Show(k.argv);
    ASSERT_GT(pid, 0);
    const Window w = desktop_.WaitWindow(pid, k.title);
    if (w == 0) {
      XDesktop::WaitExit(pid, 0);
      ADD_FAILURE() << "no window shown: " << ReadFile(Output());
      continue;
    }
    EXPECT_TRUE(desktop_.WaitSettled(w)) << "not made active, or still moving";
    EXPECT_EQ(TitleBarFault(w), "");
    if (k.layout) {
      // The view's own edges (its bars and scroll bars reach the client area's right and bottom
      // edges): after the border is dragged out, the bigger area's edges show them again.
      XDesktop::WaitUntil([&] { return !Uniform(Edges(w)); }, 10000);  // drawn
      desktop_.WaitSettled(w);  // a window that sizes itself to what it shows has done so
      const std::vector<uint32_t> edges = Edges(w);
      EXPECT_FALSE(Uniform(edges)) << "the view shows nothing at its edges to follow";
      // Out by up to 200 x 120 as far as the screen has room (the close box stays on it); a window
      // too wide for that is first dragged by its title bar to the screen's left edge.
      const XDesktop::Extents e = desktop_.Frame(w);
      ::Display* d = desktop_.Handle();
      const auto room = [&](const XDesktop::Rect& r) {
        return std::min(200, DisplayWidth(d, 0) - (r.x + r.width + e.right) - 10);
      };
      XDesktop::Rect c = desktop_.Client(w);
      if (room(c) < 100) {
        desktop_.Drag(c.x + 40, c.y - e.top / 2, e.left + 40, c.y - e.top / 2,
                      [&] { return desktop_.Client(w).x <= e.left + 5; });
        desktop_.WaitSettled(w);
        c = desktop_.Client(w);
      }
      const XDesktop::Rect sized =
          DragCorner(w, room(c), std::max(0, std::min(120, DisplayHeight(d, 0) - (c.y + c.height + e.bottom) - 10)));
      EXPECT_GT(std::abs(sized.width - c.width) + std::abs(sized.height - c.height), 100);
      EXPECT_EQ(FollowsSize(w, edges), "");
    }
    // The window manager done with the drag (the frame where it stays, the window active) before
    // the click: a click while it still places the frame is its, not the close box's.
    EXPECT_TRUE(desktop_.WaitSettled(w)) << "not active, or still moving, before its close box is clicked";
    ClickCloseBox(w);
    EXPECT_EQ(XDesktop::WaitExit(pid, 30000), k.code) << ReadFile(Output());
  }
}

// memview's value grid worked with real keys: a cell clicked, F2, a value typed over the cell's text
// and Return write it to the board; a text that is no value is refused with a message, and the
// board keeps its byte.
TEST_F(DesktopWindowsTest, MemviewWritesTheTypedValueAndRefusesTextThatIsNoValue) {
  constexpr uint32_t kRow = 0x20000000;
  const pid_t pid = Show({"memview", "0x20000000"});
  ASSERT_GT(pid, 0);
  const Window w = ShownWindow(pid, "Memory - cm-sim");
  ASSERT_NE(w, Window{0}) << "no window shown: " << ReadFile(Output());
  EXPECT_TRUE(desktop_.WaitSettled(w));
  const auto type = [&](const std::string& text) {
    for (const char c : text) desktop_.Key(static_cast<KeySym>(c));
  };
  // A value none of the first row's bytes holds yet, so that its cell is found by the value.
  const std::vector<uint8_t> before = this->Peek(kRow, 16);
  ASSERT_EQ(before.size(), 16u);
  uint8_t value = 0x5A;
  while (std::find(before.begin(), before.end(), value) != before.end()) ++value;
  char typed[8];
  std::snprintf(typed, sizeof typed, "0x%02x", value);
  // The first row's last value cell (its 16th byte), left of the vertical scroll bar, clicked and
  // edited: the value goes to that byte and no other.
  const XDesktop::Rect c = desktop_.Client(w);
  std::vector<uint8_t> now, expected = before;
  expected[15] = value;
  const auto written = [&] {
    now = this->Peek(kRow, 16);
    return now == expected;
  };
  desktop_.Click(c.x + c.width - 32, c.y + 8);
  desktop_.Key(XK_F2);
  type(typed);
  desktop_.Key(XK_Return);
  XDesktop::WaitUntil(written, 10000);
  EXPECT_TRUE(written()) << typed << " not written to the clicked cell alone: " << testing::PrintToString(now);

  // "zz" is no value: a message box opens over the window; nothing is written.
  desktop_.Key(XK_F2);
  type("zz");
  desktop_.Key(XK_Return);
  EXPECT_TRUE(XDesktop::WaitUntil([&] { return desktop_.Windows(pid).size() >= 2; }, 10000))
      << "no message for a refused value";
  if (desktop_.Windows(pid).size() >= 2) {
    const Window box = desktop_.Windows(pid).back();
    desktop_.WaitSettled(box);
    desktop_.Key(XK_Return);  // OK
    EXPECT_TRUE(XDesktop::WaitUntil([&] { return desktop_.Windows(pid).size() == 1; }, 10000));
  }
  desktop_.Key(XK_Escape);  // the edit given up
  EXPECT_EQ(this->Peek(kRow, 16), now);
  ClickCloseBox(w);
  EXPECT_EQ(XDesktop::WaitExit(pid, 30000), 0) << ReadFile(Output());
}

// krvadmin's File > Exit, clicked in its menu and chosen with Alt+F, X: the program ends with 0.
TEST_F(DesktopWindowsTest, KrvadminExitsByItsFileMenu) {
  for (const bool keys : {false, true}) {
    SCOPED_TRACE(keys ? "Alt+F, X" : "clicked");
    const pid_t pid = desktop_.Launch({KRV_BIN_DIR "/krvadmin"}, Output());
    ASSERT_GT(pid, 0);
    const Window w = ShownWindow(pid);
    ASSERT_NE(w, Window{0}) << "no window shown: " << ReadFile(Output());
    EXPECT_TRUE(desktop_.WaitSettled(w));
    if (keys) {
      desktop_.Key(XK_f, {XK_Alt_L});
      ASSERT_TRUE(XDesktop::WaitUntil([&] { return desktop_.Popup(pid) != 0; }, 10000)) << "no File menu";
      desktop_.Key(XK_x);
    } else {
      const XDesktop::Rect c = desktop_.Client(w);
      desktop_.Click(c.x + 15, c.y + 10);  // "File", first in the menu bar
      Window menu = 0;
      ASSERT_TRUE(XDesktop::WaitUntil([&] { return (menu = desktop_.Popup(pid)) != 0; }, 10000)) << "no File menu";
      const XDesktop::Rect m = desktop_.Client(menu);
      desktop_.Click(m.x + 20, m.y + m.height - 12);  // "Exit", its last item
    }
    EXPECT_EQ(XDesktop::WaitExit(pid, 30000), 0) << ReadFile(Output());
  }
}

// `show zan-settings` presses the setup sheet's "Setup" by itself once the sheet is the active
// window: the device access settings open over the sheet without the user.
TEST_F(ZircelDesktopTest, ZanSettingsOpenTheDeviceAccessSettingsByThemselves) {
  const pid_t pid = Show({"zan-settings"});
  ASSERT_GT(pid, 0);
  // The sheet first, bounded as every window's first showing is; then the settings over it.
  const Window sheet = ShownWindow(pid);
  ASSERT_NE(sheet, Window{0}) << "no window shown: " << ReadFile(Output());
  EXPECT_TRUE(XDesktop::WaitUntil([&] { return desktop_.Windows(pid).size() >= 2; }, 30000))
      << "only the sheet is shown (the window manager's active window: "
      << (desktop_.Active() == sheet ? "the sheet" : "another") << "): " << ReadFile(Output());
  // The close boxes cancel the settings, then the sheet: nothing changed (1).
  for (int i = 0; i < 2; ++i) {
    const std::vector<Window> open = desktop_.Windows(pid);
    if (open.empty()) break;
    desktop_.WaitSettled(open.back());
    ClickCloseBox(open.back());
    XDesktop::WaitUntil([&] { return desktop_.Windows(pid).size() < open.size(); }, 10000);
  }
  EXPECT_EQ(XDesktop::WaitExit(pid, 30000), 1) << ReadFile(Output());
}

// The log window's view follows a maximise and a size given by another program (a smaller one
// too: the command bar at the bottom stays whole); debug-system's view follows its border.
TEST_F(DesktopWindowsTest, LogWindowLaysOutItsViewWhenMaximisedOrSizedByAProgram) {
  const pid_t pid = Show({"logwin"});
  ASSERT_GT(pid, 0);
  const Window w = ShownWindow(pid, "KRV Command and Log Window");
  ASSERT_NE(w, Window{0}) << "no window shown: " << ReadFile(Output());
  EXPECT_TRUE(desktop_.WaitSettled(w));
  XDesktop::WaitUntil([&] { return !Uniform(Edges(w)); }, 10000);
  const std::vector<uint32_t> edges = Edges(w);
  ASSERT_FALSE(Uniform(edges)) << "the view shows nothing at its edges to follow";
  const XDesktop::Rect first = desktop_.Client(w);
  XResizeWindow(desktop_.Handle(), w, 420, 260);
  XFlush(desktop_.Handle());
  EXPECT_TRUE(XDesktop::WaitUntil([&] { return desktop_.Client(w).width < first.width; }, 10000)) << "not sized";
  EXPECT_EQ(FollowsSize(w, edges), "") << "sized by a program";
  Maximise(w);
  EXPECT_TRUE(XDesktop::WaitUntil([&] { return desktop_.Client(w).width > first.width + 200; }, 10000))
      << "not maximised";
  EXPECT_EQ(FollowsSize(w, edges), "") << "maximised";
  ClickCloseBox(w);
  EXPECT_EQ(XDesktop::WaitExit(pid, 30000), 0) << ReadFile(Output());
}

TEST_F(ZircelDesktopTest, DebugSystemWindowLaysOutItsViewAfterItsBorderIsDragged) {
  const pid_t pid = Show({"debug-system"});
  ASSERT_GT(pid, 0);
  const Window w = ShownWindow(pid, "Debug System Window");
  ASSERT_NE(w, Window{0}) << "no window shown: " << ReadFile(Output());
  EXPECT_TRUE(desktop_.WaitSettled(w));
  XDesktop::WaitUntil([&] { return !Uniform(Edges(w, true)); }, 10000);  // its tab frame
  const std::vector<uint32_t> edges = Edges(w, true);
  EXPECT_FALSE(Uniform(edges)) << "the view shows nothing at its edges to follow";
  DragCorner(w, 200, 120);
  EXPECT_EQ(FollowsSize(w, edges, true), "");
  ClickCloseBox(w);
  EXPECT_EQ(XDesktop::WaitExit(pid, 30000), 0) << ReadFile(Output());
}

// A window disabled by its modal dialog ignores the window manager's close: the GUI item
// settings under Edit Accelerator (Assign key); closed afterwards as usual. (The flash tool's
// main window and the debugger's frame follow.)
TEST_F(DesktopWindowsTest, AWindowUnderItsModalDialogIgnoresItsCloseBox) {
  const std::string title = "Assign User Interface Menu and Toolbar Entries";
  const pid_t pid = Show({"gui-item", "Logpane"});
  ASSERT_GT(pid, 0);
  const Window w = ShownWindow(pid, title);
  ASSERT_NE(w, Window{0}) << "no window shown: " << ReadFile(Output());
  EXPECT_TRUE(desktop_.WaitSettled(w));
  // "Assign key" (200, 231, 60 x 14 dialog units).
  ClickInDialog(w, 200 + 30, 231 + 7);
  EXPECT_EQ(CloseUnderModal(pid, w, title, "Edit Accelerator"), "");
  ClickCloseBox(w);
  EXPECT_EQ(XDesktop::WaitExit(pid, 30000), 130) << ReadFile(Output());
}

// The flash tool's main window under its job dialog (Program All): its close box is ignored while
// the job dialog is open (no "keep sections?" box under it), the job dialog's Exit leaves it shown,
// and its own close box then ends it (0) with the workspace written.
TEST_F(DesktopWindowsTest, MainWindowUnderItsJobDialogIgnoresItsCloseBox) {
  const std::string workspace = this->work_.Path() + "/main.ini";
  const pid_t pid = Show({"main", mainjob_test::kDemo, "--workspace", workspace});
  ASSERT_GT(pid, 0);
  const Window w = ShownWindow(pid, "FLASH/OTP Programming Tool");
  ASSERT_NE(w, Window{0}) << "no window shown: " << ReadFile(Output());
  EXPECT_TRUE(desktop_.WaitSettled(w));
  // "Program All" (330, 96, 62 x 14 dialog units).
  ClickInDialog(w, 330 + 31, 96 + 7);
  // The job dialog's Exit once the job has ended: its Result field (100, 43, 163 x 13) shows text
  // and its button (105, 85, 60 x 14) reads "Exit" again. The Result field alone would not do: the
  // job shows its progress there ("N sectors erased"), and a close while the job runs cancels it
  // (the dialog then stays). "Exit" is drawn 16 pixels wide, "Cancel" 30.
  constexpr int kExitCancelWidths = 23;
  const std::string title = "FLASH/OTP Programming Tool";
  EXPECT_EQ(CloseUnderModal(pid, w, title, "Execute Korvan Command",
                            [&](Window job) {
                              const int button = TextWidth(job, 105, 85, 60, 14);
                              return button > 0 && button < kExitCancelWidths && ShowsText(job, 100, 43, 163, 13);
                            }),
            "");
  EXPECT_EQ(desktop_.Windows(pid).size(), 1u) << "a box over the main window";
  EXPECT_TRUE(desktop_.WaitSettled(w));
  ClickCloseBox(w);
  EXPECT_EQ(XDesktop::WaitExit(pid, 30000), 0) << ReadFile(Output());
  EXPECT_FALSE(ReadFile(workspace).empty()) << "the workspace was not written";
}

// The debugger's frame under the flash programming window (Tools > FLASH Programming, the first
// item of the server's): its close box is ignored while that window is open, the window's Exit
// leaves the frame shown, and the frame's own close box then ends it (0).
TEST_F(ZircelDesktopTest, DebuggerFrameUnderFlashProgrammingIgnoresItsCloseBox) {
  const std::string title = "Debugger - zr2-multi";
  const pid_t pid = Show({"debugger"});
  ASSERT_GT(pid, 0);
  const Window w = ShownWindow(pid, title);
  ASSERT_NE(w, Window{0}) << "no window shown: " << ReadFile(Output());
  EXPECT_TRUE(desktop_.WaitSettled(w));
  desktop_.Key(XK_t, {XK_Alt_L});
  ASSERT_TRUE(XDesktop::WaitUntil([&] { return desktop_.Popup(pid) != 0; }, 10000)) << "no Tools menu";
  desktop_.Key(XK_Return);
  EXPECT_EQ(CloseUnderModal(pid, w, title, "FLASH/OTP Programming Tool"), "");
  EXPECT_TRUE(desktop_.WaitSettled(w));
  ClickCloseBox(w);
  EXPECT_EQ(XDesktop::WaitExit(pid, 30000), 0) << ReadFile(Output());
}

// A sheet's keys with the focus in a page: Ctrl+Tab and Ctrl+PgDn turn to the next page (with
// Shift, PgUp back), the arrows on the focused tab strip too; Escape cancels the sheet and
// Return confirms it.
TEST_F(DesktopWindowsTest, PropertySheetKeysTurnPagesAndEndTheSheetWithTheFocusInAPage) {
  for (const KeySym end : {XK_Escape, XK_Return}) {
    SCOPED_TRACE(end == XK_Escape ? "Escape" : "Return");
    const pid_t pid = Show({"setup"});
    ASSERT_GT(pid, 0);
    const Window w = ShownWindow(pid);
    ASSERT_NE(w, Window{0}) << "no window shown: " << ReadFile(Output());
    EXPECT_TRUE(desktop_.WaitSettled(w));
    if (end == XK_Escape) {
      const auto turned = [&](KeySym key, std::initializer_list<KeySym> held, const std::vector<uint32_t>& from) {
        desktop_.Key(key, held);
        return XDesktop::WaitUntil([&] { return Picture(w) != from; }, 10000);
      };
      const std::vector<uint32_t> first = Picture(w);
      EXPECT_TRUE(turned(XK_Tab, {XK_Control_L}, first)) << "Ctrl+Tab";
      std::vector<uint32_t> second = Picture(w);
      EXPECT_TRUE(turned(XK_Tab, {XK_Control_L, XK_Shift_L}, second)) << "Ctrl+Shift+Tab";
      const std::vector<uint32_t> back = Picture(w);
      EXPECT_TRUE(turned(XK_Next, {XK_Control_L}, back)) << "Ctrl+PgDn";
      second = Picture(w);
      EXPECT_TRUE(turned(XK_Prior, {XK_Control_L}, second)) << "Ctrl+PgUp";
      // The first tab clicked (the strip takes the focus), then the arrows.
      const XDesktop::Rect c = desktop_.Client(w);
      desktop_.Click(c.x + 20, c.y + 18);
      const std::vector<uint32_t> clicked = Picture(w);
      EXPECT_TRUE(turned(XK_Right, {}, clicked)) << "Right on the tabs";
      second = Picture(w);
      EXPECT_TRUE(turned(XK_Left, {}, second)) << "Left on the tabs";
      desktop_.Key(XK_Tab);  // the focus into the page again
    }
    desktop_.Key(end);
    const int code = XDesktop::WaitExit(pid, 30000);
    EXPECT_TRUE(code == 0 || code == 1) << "exit code " << code << ": " << ReadFile(Output());
  }
}

// Return and Escape in an open drop-down list close the list and leave the dialog open: the 8-bit
// loader's setup (its Baud Rate list: Down, Return) on the generated 8-bit board, which Escape
// then cancels with the configuration's rate kept.
TEST_F(DesktopWindowsTest, AnOpenBaudRateListTakesReturnAndTheLoadersSetupStays) {
  const std::string share = mainjob_test::kShare + "/bravel-bsl";
  ASSERT_NO_FATAL_FAILURE(mainjob_test::SetSuiteString(HKEY_CURRENT_USER, "ZebIni", share + "/krv.ini"));
  this->cfg_ = this->work_.Path() + "/bravel-bsl.cfg";
  ASSERT_NO_FATAL_FAILURE(mainjob_test::WriteBoardConfig(share + "/Targets/bravel-bsl.cfg", this->cfg_));
  const std::string before = ReadFile(this->cfg_);
  ASSERT_NE(before.find("BaudRate=9600"), std::string::npos) << before;
  const pid_t pid = Show({"setup"});
  ASSERT_GT(pid, 0);
  const Window w = ShownWindow(pid, "Bravel Target Interface");
  ASSERT_NE(w, Window{0}) << "no window shown: " << ReadFile(Output());
  EXPECT_TRUE(desktop_.WaitSettled(w));
  // The Baud Rate list (7, 84, 80 dialog units wide) opened with a click; Down, Return there.
  ClickInDialog(w, 7 + 40, 84 + 6);
  ASSERT_TRUE(XDesktop::WaitUntil([&] { return desktop_.Popup(pid) != 0; }, 10000)) << "the list not open";
  desktop_.Key(XK_Down);
  ListClosesAndTheDialogStays(pid, w, XK_Return, "the setup ended with the list's Return");
  EXPECT_EQ(ReadFile(this->cfg_), before);
}

// The co-processor's channel dialog: a channel typed and confirmed is kept in the workspace's
// history; the next time, the history's list opened with Alt+Down and closed with Escape leaves
// the dialog open, which Escape then cancels (1).
TEST_F(ZircelDesktopTest, AnOpenChannelListTakesEscapeAndTheChannelDialogStays) {
  const std::string workspace = this->work_.Path() + "/pvx.ini";
  {
    const pid_t pid = Show({"pvx-channel", "--workspace", workspace});
    ASSERT_GT(pid, 0);
    const Window w = ShownWindow(pid, "Invoke Channel");
    ASSERT_NE(w, Window{0}) << "no window shown: " << ReadFile(Output());
    EXPECT_TRUE(desktop_.WaitSettled(w));
    desktop_.Key(XK_1);
    desktop_.Key(XK_Return);
    ASSERT_EQ(XDesktop::WaitExit(pid, 30000), 0) << "channel 1 not started: " << ReadFile(Output());
  }
  const pid_t pid = Show({"pvx-channel", "--workspace", workspace});
  ASSERT_GT(pid, 0);
  const Window w = ShownWindow(pid, "Invoke Channel");
  ASSERT_NE(w, Window{0}) << "no window shown: " << ReadFile(Output());
  EXPECT_TRUE(desktop_.WaitSettled(w));
  desktop_.Key(XK_Down, {XK_Alt_L});
  ASSERT_TRUE(XDesktop::WaitUntil([&] { return desktop_.Popup(pid) != 0; }, 10000)) << "the history's list not open";
  ListClosesAndTheDialogStays(pid, w, XK_Escape, "the dialog ended with the list's Escape");
}

// `show common-dialog` cancelled ends with 130 (the user's cancel), as `storage-file` does.
TEST_F(DesktopWindowsTest, CommonDialogCancelledEndsWith130) {
  const pid_t pid = Show({"common-dialog"});
  ASSERT_GT(pid, 0);
  const Window w = ShownWindow(pid);
  ASSERT_NE(w, Window{0}) << "no window shown: " << ReadFile(Output());
  EXPECT_TRUE(desktop_.WaitSettled(w));
  desktop_.Key(XK_Escape);
  EXPECT_EQ(XDesktop::WaitExit(pid, 30000), 130) << ReadFile(Output());
}

// Choose Target Configuration has no sizing border: the window manager offers neither resizing
// nor maximising it.
TEST_F(DesktopWindowsTest, ChooseTargetOffersNoResizeAndNoMaximise) {
  const pid_t pid = Show({"choose-target"});
  ASSERT_GT(pid, 0);
  const Window w = ShownWindow(pid, "Choose Target Configuration");
  ASSERT_NE(w, Window{0}) << "no window shown: " << ReadFile(Output());
  EXPECT_TRUE(desktop_.WaitSettled(w));
  std::vector<std::string> offered;
  for (const unsigned long atom : desktop_.Property(w, "_NET_WM_ALLOWED_ACTIONS")) {
    char* name = XGetAtomName(desktop_.Handle(), atom);
    if (name != nullptr) offered.emplace_back(name);
    if (name != nullptr) XFree(name);
  }
  const auto offers = [&](const char* action) {
    return std::find(offered.begin(), offered.end(), action) != offered.end();
  };
  EXPECT_TRUE(offers("_NET_WM_ACTION_CLOSE"));
  for (const char* action : {"_NET_WM_ACTION_RESIZE", "_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT"})
    EXPECT_FALSE(offers(action)) << action << " offered";
  ClickCloseBox(w);
  EXPECT_EQ(XDesktop::WaitExit(pid, 30000), 1) << ReadFile(Output());
}

// Edit Target Configuration on the generated board: the controller's page confirmed with the
// board's own clocks (OK ends the editor with 0); a clock typed into its field below the
// controller's range is refused by one box, which Return closes, and the editor stays until
// Escape (1).
TEST_F(DesktopWindowsTest, EditTargetConfirmsTheControllerPageWithTheBoardsValues) {
  for (const bool typed : {false, true}) {
    SCOPED_TRACE(typed ? "a clock below the range" : "the board's clocks");
    const pid_t pid = Show({"edit-target"});
    ASSERT_GT(pid, 0);
    const Window w = ShownWindow(pid, "Edit Target Configuration");
    ASSERT_NE(w, Window{0}) << "no window shown: " << ReadFile(Output());
    EXPECT_TRUE(desktop_.WaitSettled(w));
    // The tree has the focus on "Target"; Down selects the controller, whose page shows.
    const std::vector<uint32_t> targetPage = Picture(w);
    desktop_.Key(XK_Down);
    EXPECT_TRUE(XDesktop::WaitUntil([&] { return Picture(w) != targetPage; }, 10000)) << "no controller page";
    // The tree's selection is drawn first, the page after it: the picture keeps still over ten
    // looks once both are.
    std::vector<uint32_t> last;
    int same = 0;
    XDesktop::WaitUntil(
        [&] {
          std::vector<uint32_t> now = Picture(w);
          same = now == last ? same + 1 : 0;
          last = std::move(now);
          return same >= 10;
        },
        10000);
    if (!typed) {
      desktop_.Key(XK_Return);
      EXPECT_EQ(XDesktop::WaitExit(pid, 30000), 0) << "the controller's page refused: " << ReadFile(Output());
      continue;
    }
    // The internal clock's field (the page at 165, 7 and the field at 95, 56, 70 x 13 dialog
    // units) clicked, its text replaced by 5 (kHz: below any controller's range), Return (OK).
    ClickInDialog(w, 165 + 95 + 35, 7 + 56 + 6);
    desktop_.Key(XK_End);
    desktop_.Key(XK_Home, {XK_Shift_L});
    desktop_.Key(XK_5);
    desktop_.Key(XK_Return);
    ASSERT_TRUE(XDesktop::WaitUntil([&] { return desktop_.Windows(pid).size() == 2; }, 10000))
        << "no box: exit code " << XDesktop::WaitExit(pid, 30000) << ": " << ReadFile(Output());
    desktop_.WaitSettled(desktop_.Windows(pid).back());
    desktop_.Key(XK_Return);
    EXPECT_TRUE(XDesktop::WaitUntil([&] { return desktop_.Windows(pid).size() == 1; }, 10000)) << "Return ignored";
    // The editor active again with the box gone for good (it is not shown a second time).
    EXPECT_TRUE(desktop_.WaitSettled(w)) << "the editor is not active again";
    EXPECT_EQ(desktop_.Windows(pid).size(), 1u) << "the box again";
    desktop_.Key(XK_Escape);
    EXPECT_EQ(XDesktop::WaitExit(pid, 30000), 1) << ReadFile(Output());
  }
}

// The new-target wizard step by step on the generated board's types: family, controller type,
// the Cortex core's protocol (debugging enabled) and Finish: the file is made with the core
// enabled.
TEST_F(DesktopWindowsTest, NewTargetWizardEnablesTheCoreAndFinishes) {
  const std::string file = this->work_.Path() + "/made.cfg";
  const pid_t pid = Show({"new-target", file});
  ASSERT_GT(pid, 0);
  const Window w = ShownWindow(pid);
  ASSERT_NE(w, Window{0}) << "no window shown: " << ReadFile(Output());
  EXPECT_TRUE(desktop_.WaitSettled(w));
  // Next: Return, and the next page shows.
  const auto next = [&](const char* what) {
    const std::vector<uint32_t> shown = Picture(w);
    desktop_.Key(XK_Return);
    EXPECT_TRUE(XDesktop::WaitUntil([&] { return Picture(w) != shown || desktop_.Windows(pid).size() != 1; }, 10000))
        << what << ": no next page";
    EXPECT_EQ(desktop_.Windows(pid).size(), 1u) << what << ": a box came";
  };
  // A page's drop-down list (at x, y of the client area, as the page lays it out) opened with a
  // click; its first choice taken there with Down and Return, which close the list; then Next.
  // The list lies over the page's picture and holds the keyboard while it is open: Down alone
  // changes the picture, and a Return typed before the list has closed is the list's too (the
  // page would never see its Next). So Next waits for the list to close and the page to show the
  // choice.
  const auto choose = [&](int x, int y, const char* what) {
    const XDesktop::Rect c = desktop_.Client(w);
    const std::vector<uint32_t> before = Picture(w);
    desktop_.Click(c.x + x, c.y + y);
    EXPECT_TRUE(XDesktop::WaitUntil([&] { return desktop_.Popup(pid) != 0; }, 10000)) << what << ": no list";
    desktop_.Key(XK_Down);
    desktop_.Key(XK_Return);
    EXPECT_TRUE(XDesktop::WaitUntil([&] { return desktop_.Popup(pid) == 0; }, 10000)) << what << ": the list stays open";
    EXPECT_TRUE(XDesktop::WaitUntil([&] { return Picture(w) != before; }, 10000)) << what << ": nothing chosen";
    next(what);
  };
  next("step by step");
  // Next clicked without a family (Return is the description's): the warning box takes Return
  // (its OK) and the wizard stays.
  const XDesktop::Rect wizard = desktop_.Client(w);
  desktop_.Click(wizard.x + 225, wizard.y + 259);
  ASSERT_TRUE(XDesktop::WaitUntil([&] { return desktop_.Windows(pid).size() == 2; }, 10000)) << "no box";
  desktop_.WaitSettled(desktop_.Windows(pid).back());
  desktop_.Key(XK_Return);
  EXPECT_TRUE(XDesktop::WaitUntil([&] { return desktop_.Windows(pid).size() == 1; }, 10000)) << "Return ignored";
  EXPECT_TRUE(desktop_.WaitSettled(w)) << "the wizard ended";
  // Escape in the open family list closes the list; the wizard stays.
  desktop_.Click(wizard.x + 220, wizard.y + 162);
  ASSERT_TRUE(XDesktop::WaitUntil([&] { return desktop_.Popup(pid) != 0; }, 10000)) << "the family list not open";
  desktop_.Key(XK_Escape);
  EXPECT_TRUE(XDesktop::WaitUntil([&] { return desktop_.Popup(pid) == 0; }, 10000)) << "the list stays open";
  EXPECT_TRUE(desktop_.WaitSettled(w)) << "the wizard ended with the list's Escape";
  choose(220, 162, "family");
  choose(220, 94, "controller type");
  choose(220, 82, "core protocol");  // debugging is enabled with it
  desktop_.Key(XK_Return);           // Finish
  EXPECT_EQ(XDesktop::WaitExit(pid, 30000), 0) << ReadFile(Output());
  const std::string made = ReadFile(file);
  EXPECT_NE(made.find("Enabled=1"), std::string::npos) << made;
}

}  // namespace
