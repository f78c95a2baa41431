// The monitors of the window layer and the screen rectangle helpers on a layout of two monitors
// with task bars.
#include <gtest/gtest.h>

#include <string>

#include "framework/controls/ScreenRect.h"
#include "platform/ui/TestDriver.h"
#include "platform/win/Monitors.h"

namespace {

// The primary monitor with its task bar at the bottom, a smaller one to its right with the task
// bar at the top.
const platform::MonitorArea kPrimary{RECT{0, 0, 1600, 1200}, RECT{0, 0, 1600, 1160}};
const platform::MonitorArea kSecond{RECT{1600, 0, 2880, 1024}, RECT{1600, 30, 2880, 1024}};

bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

std::string Text(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom);
}

TEST(Monitors, LookupsFollowTheLayout) {
  platform::ScopedMonitors monitors({kPrimary, kSecond});
  MONITORINFO info{};
  info.cbSize = sizeof info;
  HMONITOR second = MonitorFromPoint(POINT{2000, 500}, MONITOR_DEFAULTTONULL);
  ASSERT_TRUE(GetMonitorInfo(second, &info));
  EXPECT_TRUE(SameRect(info.rcWork, kSecond.work));
  EXPECT_EQ(info.dwFlags, 0u);
  HMONITOR primary = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTONULL);
  ASSERT_TRUE(GetMonitorInfo(primary, &info));
  EXPECT_EQ(info.dwFlags, MONITORINFOF_PRIMARY);
  EXPECT_TRUE(SameRect(info.rcMonitor, kPrimary.monitor));

  // Below the second monitor: on none; the nearest is the second, the primary the first.
  EXPECT_EQ(MonitorFromPoint(POINT{2000, 1100}, MONITOR_DEFAULTTONULL), nullptr);
  EXPECT_EQ(MonitorFromPoint(POINT{2000, 1100}, MONITOR_DEFAULTTONEAREST), second);
  EXPECT_EQ(MonitorFromPoint(POINT{2000, 1100}, MONITOR_DEFAULTTOPRIMARY), primary);
  EXPECT_EQ(MonitorFromPoint(POINT{1600, 10}, MONITOR_DEFAULTTONULL), second);  // right edges outside
  // A rectangle belongs to the monitor holding most of it.
  const RECT across{1500, 100, 1800, 200};
  EXPECT_EQ(MonitorFromRect(&across, MONITOR_DEFAULTTONULL), second);
  const RECT away{5000, 100, 5100, 200};
  EXPECT_EQ(MonitorFromRect(&away, MONITOR_DEFAULTTONULL), nullptr);
  EXPECT_EQ(MonitorFromRect(&away, MONITOR_DEFAULTTONEAREST), second);
  // A record too small, a handle of no monitor.
  MONITORINFO small{};
  small.cbSize = 8;
  EXPECT_FALSE(GetMonitorInfo(primary, &small));
  EXPECT_FALSE(GetMonitorInfo(reinterpret_cast<HMONITOR>(static_cast<uintptr_t>(3)), &info));
  {
    platform::ScopedMonitors none({});
    EXPECT_EQ(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTONEAREST), nullptr);
  }
}

TEST(Monitors, TheToolkitsScreensAreTheMonitors) {
  ::GetDialogBaseUnits();  // starts the toolkit
  HMONITOR screen = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  MONITORINFO info{};
  info.cbSize = sizeof info;
  ASSERT_TRUE(GetMonitorInfo(screen, &info));
  RECT work{};
  ASSERT_TRUE(SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0));
  EXPECT_TRUE(SameRect(info.rcWork, work)) << Text(info.rcWork);
  EXPECT_EQ(info.rcMonitor.right - info.rcMonitor.left, GetSystemMetrics(SM_CXSCREEN));
}

TEST(ScreenRect, KeepsRectanglesOnTheMonitors) {
  platform::ScopedMonitors monitors({kPrimary, kSecond});
  struct Case {
    std::string name;
    RECT in;
    BOOL fix, fit;
    BOOL result;
    RECT out;
  };
  const Case cases[] = {
      {"wholly on a monitor", {100, 100, 500, 400}, TRUE, FALSE, TRUE, {100, 100, 500, 400}},
      {"wholly on a monitor, fit", {100, 100, 500, 400}, TRUE, TRUE, TRUE, {100, 100, 500, 400}},
      {"one work width left of the primary", {-1600, 100, -1200, 400}, TRUE, FALSE, TRUE, {0, 100, 400, 400}},
      {"over the right edge of the last monitor", {2700, 200, 3000, 400}, TRUE, FALSE, TRUE, {2700, 200, 2830, 400}},
      {"above a work area: 50 pixels inside", {1700, -300, 1900, -100}, TRUE, FALSE, TRUE, {1700, 80, 1900, 280}},
      {"off screen, fit: the nearest work area", {5000, 100, 5200, 300}, TRUE, TRUE, TRUE, {1600, 30, 2880, 1024}},
      {"off screen without fix", {5000, 100, 5200, 300}, FALSE, FALSE, FALSE, {5000, 100, 5200, 300}},
  };
  for (const Case& c : cases) {
    RECT out{};
    EXPECT_EQ(CenterRectToAvailableScreen(c.in, out, c.fix, 0, c.fit), c.result) << c.name;
    EXPECT_TRUE(SameRect(out, c.out)) << c.name << ": " << Text(out);
    // The same through the helpers that move without fitting.
    if (c.fix && !c.fit) {
      CRect rc(c.in);
      EXPECT_EQ(CenterResizeRectToAvailableScreen(rc), c.result) << c.name;
      EXPECT_TRUE(SameRect(rc, c.out)) << c.name << ": " << Text(rc);
      LONG l = c.in.left, t = c.in.top, r = c.in.right, b = c.in.bottom;
      EXPECT_TRUE(CenterResizeScreenRect(&l, &t, &r, &b, 0, 0, FALSE)) << c.name;
      EXPECT_TRUE(SameRect(RECT{l, t, r, b}, c.out)) << c.name;
    }
  }
  // Centred: a window of that size in the middle of a rectangle on screen stays where it is.
  LONG l = 100, t = 100, r = 500, b = 400;
  EXPECT_TRUE(CenterResizeScreenRect(&l, &t, &r, &b, 200, 100, TRUE));
  EXPECT_TRUE(SameRect(RECT{l, t, r, b}, RECT{100, 100, 500, 400}));

  EXPECT_TRUE(CheckWindowRect(CRect(100, 100, 500, 400)));
  EXPECT_TRUE(CheckWindowRect(CRect(1500, 100, 1700, 400)));    // across both monitors
  EXPECT_FALSE(CheckWindowRect(CRect(2800, 900, 2900, 1000)));  // the lower right corner beyond
  EXPECT_FALSE(CheckWindowRect(2800, 900, 2900, 1000));
  EXPECT_TRUE(CheckWindowRect(10, 10, 20, 20));
}

TEST(ScreenRect, WithoutMonitorsNothingMoves) {
  platform::ScopedMonitors none({});
  const RECT in{-1600, 100, -1200, 400};
  RECT out{1, 2, 3, 4};
  EXPECT_FALSE(CenterRectToAvailableScreen(in, out, TRUE, 0, TRUE));
  EXPECT_TRUE(SameRect(out, in));
  CRect rc(in);
  EXPECT_FALSE(CenterResizeRectToAvailableScreen(rc));
  EXPECT_TRUE(SameRect(rc, in));
  LONG l = in.left, t = in.top, r = in.right, b = in.bottom;
  EXPECT_FALSE(CenterResizeScreenRect(&l, &t, &r, &b, 100, 100, TRUE));
  EXPECT_EQ(l, in.left);
}

TEST(ScreenRect, FewColoursMakeAMonoScreen) {
  HDC dc = ::GetDC(nullptr);
  EXPECT_FALSE(_ZebIsMonoScreen(dc));  // true colour
  {
    platform::ui::ScopedDeviceColours few(8);
    EXPECT_TRUE(_ZebIsMonoScreen(dc));
  }
  {
    platform::ui::ScopedDeviceColours sixteen(16);
    EXPECT_FALSE(_ZebIsMonoScreen(dc));
  }
  ::ReleaseDC(nullptr, dc);
}

}  // namespace
