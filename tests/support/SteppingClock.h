// Test support: a clock whose waits move its own time instead of sleeping, so a wait of 30 s
// runs at once. slices counts the waits that had to pass time.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>

#include "framework/base/system/ZebClock.h"

class CSteppingClock : public CZebClock {
 public:
  ULONGLONG Milliseconds() const override { return now; }
  bool WaitUntil(std::condition_variable&, std::unique_lock<std::mutex>&, DWORD milliseconds,
                 const std::function<bool()>& ready) const override {
    if (ready()) return true;
    now += milliseconds;
    ++slices;
    return ready();
  }
  mutable ULONGLONG now = 5000;
  mutable int slices = 0;
};
