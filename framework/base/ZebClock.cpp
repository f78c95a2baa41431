/*
 * Supplies the default clock, one shared object that reads GetTickCount64.
 */
#include "framework/base/ZebClock.h"

#include "platform/core/Time.h"

namespace {

class CSystemClock final : public CZebClock {
 public:
  ULONGLONG Milliseconds() const override { return GetTickCount64(); }
};

}  // namespace

const CZebClock& CZebClock::System() {
  // Built once, on first use, even when several threads ask together.
  static const CSystemClock clock;
  return clock;
}
