// Screen rectangle helpers over the monitors of the window layer.
#include "framework/controls/ScreenRect.h"

#include "platform/win/Monitors.h"

namespace {

// How far a corner moves to come onto the nearest monitor's work area. Fit: onto the work area's
// corner. Otherwise a point more than half a work area off is first tried one whole work area
// further (it keeps its place on a screen of the same size), else it comes 50 pixels inside.
BOOL PlaceScreenCorner(POINT point, POINT& offset, BOOL topLeft, BOOL fit, RECT& work) {
  offset = POINT{0, 0};
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (!GetMonitorInfo(MonitorFromPoint(point, MONITOR_DEFAULTTONEAREST), &info)) return FALSE;
  work = info.rcWork;
  if (fit) {
    offset =
        topLeft ? POINT{work.left - point.x, work.top - point.y} : POINT{work.right - point.x, work.bottom - point.y};
    return TRUE;
  }
  // Both axes share this rule. With a work area from 0 to 1920, a left edge at -1000 is more than
  // 960 off and -1000 + 1920 = 920 lies inside, so the offset is 1920. A left edge at -100 gets
  // the fallback 0 + 100 + 50 = 150 and ends at 50; a right edge at 2000 gets -130 and ends at
  // 1870.
  const auto axis = [topLeft](LONG p, LONG low, LONG high) -> LONG {
    const LONG extent = high - low;
    const LONG fallback = topLeft ? low - p + 50 : high - p - 50;
    if (p < low - extent / 2) return p + extent >= low && p + extent <= high ? extent : fallback;
    if (p < low) return fallback;
    if (p > high + extent / 2) return p - extent >= low && p - extent <= high ? -extent : fallback;
    if (p > high) return fallback;
    return 0;
  };
  offset.x = axis(point.x, work.left, work.right);
  offset.y = axis(point.y, work.top, work.bottom);
  return TRUE;
}

bool OnSomeMonitor(LONG x, LONG y) { return MonitorFromPoint(POINT{x, y}, MONITOR_DEFAULTTONULL) != nullptr; }

// Only the corners are tested, and against whole monitors rather than work areas: a corner under
// the taskbar counts as on, and the middle of the rectangle may span a gap between monitors.
bool CornersOnMonitors(LONG left, LONG top, LONG right, LONG bottom) {
  return OnSomeMonitor(left, top) && OnSomeMonitor(left, bottom) && OnSomeMonitor(right, bottom) &&
         OnSomeMonitor(right, top);
}

}  // namespace

BOOL CenterRectToAvailableScreen(const RECT& in, RECT& out, BOOL fix, int, BOOL fit) {
  const RECT original = in;  // in and out may be the same rectangle
  out = original;
  if (CornersOnMonitors(original.left, original.top, original.right, original.bottom)) return TRUE;
  if (!fix) return FALSE;
  POINT offset{};
  RECT work{};
  if (!PlaceScreenCorner(POINT{original.left, original.top}, offset, TRUE, fit, work)) return FALSE;
  out.left += offset.x;
  out.right += offset.x;
  out.top += offset.y;
  out.bottom += offset.y;
  if (fit) {
    out.right = work.right;
    out.bottom = work.bottom;
    return TRUE;
  }
  // The moved lower right corner is now placed by itself, so only the right and bottom edges
  // change and the rectangle can shrink. On a single monitor with a work area from 0 to 1920,
  // edges at -100 and 2100 first become 50 and 2250, then 50 and 1870.
  POINT corner{};
  RECT unusedWork{};
  if (PlaceScreenCorner(POINT{out.right, out.bottom}, corner, FALSE, FALSE, unusedWork)) {
    out.right += corner.x;
    out.bottom += corner.y;
  }
  return TRUE;
}

BOOL CheckWindowRect(const CRect& rc) { return CornersOnMonitors(rc.left, rc.top, rc.right, rc.bottom); }

extern "C" BOOL CheckWindowRect(LONG left, LONG top, LONG right, LONG bottom) {
  return CornersOnMonitors(left, top, right, bottom);
}

BOOL CenterResizeRectToAvailableScreen(CRect& rc) {
  RECT out{};
  const BOOL result = CenterRectToAvailableScreen(rc, out, TRUE, 0, FALSE);
  if (result) rc = out;
  return result;
}

extern "C" BOOL CenterResizeScreenRect(LONG* left, LONG* top, LONG* right, LONG* bottom, int width, int height,
                                       BOOL center) {
  // The four pointers are inputs and outputs at once; they are written only at the end, so a
  // failure leaves the caller's values as they were.
  if (left == nullptr || top == nullptr || right == nullptr || bottom == nullptr) return FALSE;
  CRect rc(*left, *top, *right, *bottom);
  int dx = 0, dy = 0;
  if (center) {
    dx = (rc.Width() - width) / 2;
    dy = (rc.Height() - height) / 2;
    rc.DeflateRect(dx, dy);
  }
  RECT out{};
  if (!CenterRectToAvailableScreen(rc, out, TRUE, 0, center)) return FALSE;
  if (center) {
    out.left -= dx;
    out.top -= dy;
    out.right += dx;
    out.bottom += dy;
  }
  *left = out.left;
  *top = out.top;
  *right = out.right;
  *bottom = out.bottom;
  return TRUE;
}

bool _ZebIsMonoScreen(HDC dc) {
  const int colours = ::GetDeviceCaps(dc, NUMCOLORS);
  const int technology = ::GetDeviceCaps(dc, TECHNOLOGY);
  // Devices deeper than 8 bits per pixel report -1 colours, so the colour management capability
  // decides instead. With 0 to 15 colours a raster display counts as mono whatever that capability
  // says.
  if (colours < 0) return ::GetDeviceCaps(dc, COLORMGMTCAPS) == 0;
  if (colours >= 16) return false;
  return technology == DT_RASDISPLAY || ::GetDeviceCaps(dc, COLORMGMTCAPS) == 0;
}
