// The clock of the framework's periods and bounded waits: milliseconds of a monotonic clock,
// which clock changes do not move. Classes that measure time take a clock, so that a test can
// put in one whose time it sets.
//
//   const CZebClock& clock = CZebClock::System();
//   ULONGLONG start = clock.Milliseconds();
#pragma once

#include "platform/core/Types.h"

class CZebClock {
 public:
  virtual ~CZebClock() = default;
  virtual ULONGLONG Milliseconds() const = 0;
  // The system's monotonic clock.
  static const CZebClock& System();
};
