// The monitors of the desktop: which monitor holds a point, a rectangle or a window, and each
// monitor's rectangle and work area (the part not covered by task bars). The toolkit layer fills
// them from its screens; a process without it (or without a display) has no monitor, so every
// lookup answers null. Tests lay out monitors of their own with platform::ScopedMonitors.
#pragma once

#include <vector>

#include "platform/core/Types.h"
#include "platform/core/WindowTypes.h"

struct HMONITOR__;
using HMONITOR = HMONITOR__*;

// What a lookup answers when no monitor holds the point, rectangle or window.
inline constexpr DWORD MONITOR_DEFAULTTONULL = 0x00000000;
inline constexpr DWORD MONITOR_DEFAULTTOPRIMARY = 0x00000001;
inline constexpr DWORD MONITOR_DEFAULTTONEAREST = 0x00000002;
inline constexpr DWORD MONITORINFOF_PRIMARY = 0x00000001;

struct MONITORINFO {
  DWORD cbSize;  // sizeof(MONITORINFO)
  RECT rcMonitor;
  RECT rcWork;
  DWORD dwFlags;  // MONITORINFOF_PRIMARY
};
using LPMONITORINFO = MONITORINFO*;

// A point on a monitor lies inside its rectangle (right and bottom edges outside). Nearest: the
// monitor at the shortest distance; for a rectangle, the one that holds most of it.
HMONITOR MonitorFromPoint(POINT point, DWORD flags);
HMONITOR MonitorFromRect(const RECT* rect, DWORD flags);
HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags);
// FALSE for a handle of no monitor (or one from a layout that has changed since) and for a
// record whose cbSize is too small.
BOOL GetMonitorInfo(HMONITOR monitor, MONITORINFO* info);

namespace platform {

// One monitor in screen coordinates: its whole rectangle and its work area.
struct MonitorArea {
  RECT monitor;
  RECT work;
};

// The toolkit layer's slot: the monitors as they are now, the primary one first. One per
// process; null removes it.
using MonitorSource = std::vector<MonitorArea> (*)();
void SetMonitorSource(MonitorSource source);

// While it lives, the monitors are these (the first is the primary one), whatever the source
// says. The innermost one wins.
class ScopedMonitors {
 public:
  explicit ScopedMonitors(std::vector<MonitorArea> monitors);
  ScopedMonitors(const ScopedMonitors&) = delete;
  ScopedMonitors& operator=(const ScopedMonitors&) = delete;
  ~ScopedMonitors();

 private:
  std::vector<MonitorArea> m_monitors;
  ScopedMonitors* m_previous;
  friend std::vector<MonitorArea> CurrentMonitors();
};

// The monitors a lookup sees now.
std::vector<MonitorArea> CurrentMonitors();

}  // namespace platform
