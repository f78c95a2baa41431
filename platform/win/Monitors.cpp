// Monitor lookups over the layout the toolkit layer (or a test) gives.
#include "platform/win/Monitors.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <mutex>

#include "platform/win/Window.h"

namespace platform {

namespace {

std::mutex g_monitorLock;
MonitorSource g_monitorSource = nullptr;
// Head of a stack linked through m_previous; null when none is alive. Guarded by g_monitorLock,
// like the source.
ScopedMonitors* g_scopedMonitors = nullptr;

}  // namespace

void SetMonitorSource(MonitorSource source) {
  std::lock_guard<std::mutex> lock(g_monitorLock);
  g_monitorSource = source;
}

ScopedMonitors::ScopedMonitors(std::vector<MonitorArea> monitors) : m_monitors(std::move(monitors)) {
  std::lock_guard<std::mutex> lock(g_monitorLock);
  m_previous = g_scopedMonitors;
  g_scopedMonitors = this;
}

// Restores what was current at construction, so nested objects must be destroyed in reverse order
// of creation.
ScopedMonitors::~ScopedMonitors() {
  std::lock_guard<std::mutex> lock(g_monitorLock);
  g_scopedMonitors = m_previous;
}

std::vector<MonitorArea> CurrentMonitors() {
  MonitorSource source = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_monitorLock);
    if (g_scopedMonitors != nullptr) return g_scopedMonitors->m_monitors;
    // Copied so that the source runs after the lock is released; it may then call back into these
    // functions without a deadlock. Without a source the list is empty.
    source = g_monitorSource;
  }
  return source ? source() : std::vector<MonitorArea>{};
}

}  // namespace platform

namespace {

// Index plus one, so that the first monitor is not a null handle. The handle is only a position
// and can name another monitor once the layout changes.
HMONITOR MonitorHandle(size_t index) { return reinterpret_cast<HMONITOR>(static_cast<uintptr_t>(index + 1)); }

bool MonitorHolds(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

// The squared distance between two rectangles (0 when they touch or overlap).
int64_t MonitorDistance(const RECT& a, const RECT& b) {
  // Right and bottom edges lie outside, so the +1 counts from the last pixel inside: a.left 1920
  // and b.right 1910 give 1920 - 1909 = 11. Widening to 64 bits comes before the subtraction.
  const int64_t dx = std::max<int64_t>({0, int64_t{a.left} - b.right + 1, int64_t{b.left} - a.right + 1});
  const int64_t dy = std::max<int64_t>({0, int64_t{a.top} - b.bottom + 1, int64_t{b.top} - a.bottom + 1});
  return dx * dx + dy * dy;
}

HMONITOR MonitorFallback(const std::vector<platform::MonitorArea>& monitors, const RECT& r, DWORD flags) {
  if (monitors.empty()) return nullptr;
  if (flags == MONITOR_DEFAULTTOPRIMARY) return MonitorHandle(0);
  if (flags != MONITOR_DEFAULTTONEAREST) return nullptr;
  size_t best = 0;
  int64_t bestDistance = std::numeric_limits<int64_t>::max();
  for (size_t i = 0; i < monitors.size(); ++i) {
    const int64_t d = MonitorDistance(monitors[i].monitor, r);
    // Strictly less, so on equal distances the earlier monitor wins.
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  return MonitorHandle(best);
}

}  // namespace

HMONITOR MonitorFromPoint(POINT point, DWORD flags) {
  const auto monitors = platform::CurrentMonitors();
  for (size_t i = 0; i < monitors.size(); ++i)
    if (MonitorHolds(monitors[i].monitor, point)) return MonitorHandle(i);
  return MonitorFallback(monitors, RECT{point.x, point.y, point.x + 1, point.y + 1}, flags);
}

HMONITOR MonitorFromRect(const RECT* rect, DWORD flags) {
  if (rect == nullptr) return nullptr;
  const auto monitors = platform::CurrentMonitors();
  size_t best = 0;
  int64_t bestArea = 0;
  for (size_t i = 0; i < monitors.size(); ++i) {
    const RECT& m = monitors[i].monitor;
    // Width and height of the overlap, zero or negative when there is none. With monitors at x 0
    // to 1920 and 1920 to 3840, a rectangle from 1800 to 2200 overlaps them by 120 and 280, so the
    // second wins at equal heights.
    const int64_t w = int64_t{std::min(m.right, rect->right)} - std::max(m.left, rect->left);
    const int64_t h = int64_t{std::min(m.bottom, rect->bottom)} - std::max(m.top, rect->top);
    if (w > 0 && h > 0 && w * h > bestArea) {
      bestArea = w * h;
      best = i;
    }
  }
  if (bestArea > 0) return MonitorHandle(best);
  // An empty rectangle counts as its top-left point.
  RECT probe = *rect;
  if (probe.right <= probe.left) probe.right = probe.left + 1;
  if (probe.bottom <= probe.top) probe.bottom = probe.top + 1;
  return MonitorFallback(monitors, probe, flags);
}

HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags) {
  RECT r{};
  if (!GetWindowRect(hwnd, &r)) {
    const auto monitors = platform::CurrentMonitors();
    // Without a window rectangle there is nothing to measure, so both the primary and the nearest
    // flag give the first monitor.
    return !monitors.empty() && flags != MONITOR_DEFAULTTONULL ? MonitorHandle(0) : nullptr;
  }
  return MonitorFromRect(&r, flags);
}

BOOL GetMonitorInfo(HMONITOR monitor, MONITORINFO* info) {
  if (info == nullptr || info->cbSize < sizeof(MONITORINFO)) return FALSE;
  const auto index = reinterpret_cast<uintptr_t>(monitor);
  const auto monitors = platform::CurrentMonitors();
  // Undoes MonitorHandle: valid handles run from 1 to the monitor count.
  if (index == 0 || index > monitors.size()) return FALSE;
  info->rcMonitor = monitors[index - 1].monitor;
  info->rcWork = monitors[index - 1].work;
  info->dwFlags = index == 1 ? MONITORINFOF_PRIMARY : 0;
  return TRUE;
}
