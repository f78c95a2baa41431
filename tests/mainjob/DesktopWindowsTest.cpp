// krvhost's windows and the tool programs' main windows on a real X display with a window manager,
// worked through the display as a user works them (the X test extension): each opens with its
// title bar on the screen, follows a resize made by dragging the window manager's border (its
// view fills the bigger client area) and ends when its close box is clicked; krvadmin's File >
// Exit ends it by the menu and by Alt+F, X. No test driver places, sizes or activates anything.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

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

  // The window's close box in its title bar (the window manager's rightmost button) clicked. A close
  // box off the screen cannot be clicked: that fails here, rather than as a program that did not end.
  void ClickCloseBox(Window w) {
    const XDesktop::Rect c = desktop_.Client(w), screen = desktop_.Screen();
    const XDesktop::Extents e = desktop_.Frame(w);
    const int x = c.x + c.width + e.right - e.top / 2 - 1, y = c.y - e.top / 2 - 1;
    EXPECT_TRUE(x >= 0 && y >= 0 && x < screen.width && y < screen.height)
        << "the close box at " << x << "," << y << " is off the " << screen.width << "x" << screen.height << " screen";
    desktop_.Click(x, y);
  }

  // How far the frame's bottom corner on the side with more room (the right one, or the left one)
  // can be dragged out, at most `dx`, so that the window, its close box with it, stays on the
  // screen; negative: out to the left.
  int RoomToGrow(Window w, int dx) {
    const XDesktop::Rect c = desktop_.Client(w);
    const XDesktop::Extents e = desktop_.Frame(w);
    const int right = desktop_.Screen().width - 1 - (c.x + c.width + e.right), left = c.x - e.left;
    return right >= left ? std::min(dx, right) : -std::min(dx, left);
  }

  // The frame's bottom corner dragged out by RoomToGrow(dx) and dy. The client's new size once the
  // window took it (bounded). The window manager now and then lets a press on its border go by
  // without starting the resize: the drag is made again then (three times at most), from where the
  // corner is now to the same end point, so that a drag taken late does not make the window grow
  // twice.
  XDesktop::Rect DragCorner(Window w, int dx, int dy) {
    const XDesktop::Rect c = desktop_.Client(w);
    const XDesktop::Extents e = desktop_.Frame(w);
    const int grow = RoomToGrow(w, dx);
    const auto cornerX = [&](const XDesktop::Rect& r) {
      return grow < 0 ? r.x - e.left + 1 : r.x + r.width + e.right - 2;
    };
    const auto cornerY = [&](const XDesktop::Rect& r) { return r.y + r.height + e.bottom - 2; };
    const int toX = cornerX(c) + grow, toY = cornerY(c) + dy;
    EXPECT_LT(toY, desktop_.Screen().height) << "no room below the window to drag it out by " << dy;
    XDesktop::Rect now = c;
    const auto taken = [&] {
      now = desktop_.Client(w);
      return now.width >= c.width + std::abs(grow) - 20 && now.height >= c.height + dy - 20;  // the whole drag
    };
    for (int attempt = 0; attempt < 3 && !taken(); ++attempt)
      desktop_.Drag(cornerX(now), cornerY(now), toX, toY, taken, 3000);
    XDesktop::WaitUntil(taken, 10000);
    return now;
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
      // A point of the view near the client area's edge that the drag moves out, half way down:
      // after the border is dragged out, the same point of the bigger area shows the view again,
      // not the bare frame.
      bool leftward = false;
      const auto viewPixel = [&](const XDesktop::Rect& r) {
        return desktop_.Pixel(leftward ? r.x + 30 : r.x + r.width - 30, r.y + r.height / 2);
      };
      XDesktop::WaitUntil([&] { return viewPixel(desktop_.Client(w)) != 0; }, 10000);  // drawn
      desktop_.WaitSettled(w);  // a window that sizes itself to what it shows has done so
      const int room = RoomToGrow(w, 200);
      leftward = room < 0;
      const XDesktop::Rect c = desktop_.Client(w);
      const uint32_t before = viewPixel(c);
      const XDesktop::Rect bigger = DragCorner(w, 200, 120);
      EXPECT_GT(bigger.width, c.width + 100) << "the screen leaves room for " << std::abs(room);
      EXPECT_TRUE(XDesktop::WaitUntil([&] { return viewPixel(desktop_.Client(w)) == before; }, 10000))
          << "at the new size the view's point shows " << std::hex << viewPixel(desktop_.Client(w)) << ", before "
          << before;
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
  const Window w = desktop_.WaitWindow(pid, "Memory - cm-sim");
  if (w == 0) {
    XDesktop::WaitExit(pid, 0);
    FAIL() << "no window shown: " << ReadFile(Output());
  }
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
  // The first row's last value cell, left of the vertical scroll bar, clicked and edited. The first
  // click after the window opened was seen to land on another cell (written there, rows below):
  // the sequence is made again (three times at most); an edit that does not write its value fails
  // every time.
  const XDesktop::Rect c = desktop_.Client(w);
  std::vector<uint8_t> now;
  const auto written = [&] {
    now = this->Peek(kRow, 16);
    return std::find(now.begin(), now.end(), value) != now.end();
  };
  for (int attempt = 0; attempt < 3 && !written(); ++attempt) {
    desktop_.Key(XK_Escape);  // no edit left open by an earlier attempt
    desktop_.Click(c.x + c.width - 32, c.y + 8);
    desktop_.Key(XK_F2);
    type(typed);
    desktop_.Key(XK_Return);
    XDesktop::WaitUntil(written, 5000);
  }
  EXPECT_TRUE(written()) << typed << " not written to the first row: " << testing::PrintToString(now);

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
    const Window w = desktop_.WaitWindow(pid);
    if (w == 0) {
      XDesktop::WaitExit(pid, 0);
      FAIL() << "no window shown: " << ReadFile(Output());
    }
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
  EXPECT_TRUE(XDesktop::WaitUntil([&] { return desktop_.Windows(pid).size() >= 2; }, 30000))
      << "only the sheet is shown: " << ReadFile(Output());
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

}  // namespace
