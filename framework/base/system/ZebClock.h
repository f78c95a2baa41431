// The clock of the framework's periods and bounded waits: milliseconds of a monotonic clock,
// which clock changes do not move. Classes that measure time or wait take a clock, so that a
// test can put in one whose time it sets.
//
//   const CZebClock& clock = CZebClock::System();
//   ULONGLONG start = clock.Milliseconds();
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>

#include "platform/core/Types.h"

class CZebClock {
 public:
  virtual ~CZebClock() = default;
  virtual ULONGLONG Milliseconds() const = 0;
  // Waits up to milliseconds for ready() (checked under lock, woken through wake); returns
  // ready(). The system clock blocks for that long; a test clock may move its own time instead.
  virtual bool WaitUntil(std::condition_variable& wake, std::unique_lock<std::mutex>& lock, DWORD milliseconds,
                         const std::function<bool()>& ready) const;
  // The system's monotonic clock.
  static const CZebClock& System();
};
