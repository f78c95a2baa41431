/*
 * Implements the system clock with the tick count and with waits that last real time.
 */
#include "framework/base/system/ZebClock.h"

#include <chrono>

#include "platform/core/Time.h"

namespace {

class CSystemClock final : public CZebClock {
 public:
  ULONGLONG Milliseconds() const override { return GetTickCount64(); }
};

}  // namespace

bool CZebClock::WaitUntil(std::condition_variable& wake, std::unique_lock<std::mutex>& lock, DWORD milliseconds,
                          const std::function<bool()>& ready) const {
  // The predicate form checks ready() again after a wake-up, so a spurious one does not end the
  // wait.
  return wake.wait_for(lock, std::chrono::milliseconds(milliseconds), ready);
}

const CZebClock& CZebClock::System() {
  static const CSystemClock clock;
  return clock;
}
