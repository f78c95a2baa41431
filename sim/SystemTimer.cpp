/*
 * Serves the timer's registers from one 64-bit counter that ProbeBatch moves forward; the suspend
 * word is merely stored.
 */
#include "sim/SystemTimer.h"

namespace sim {

bool SystemTimer::Maps(uint32_t offset, bool write) {
  // Any byte within a word counts as that word.
  offset &= ~3U;
  if (offset == kClc || offset == kSuspend) return true;
  return !write && offset >= kTim0 && offset < kTim0 + 16;
}

bool SystemTimer::Read32(uint32_t offset, uint32_t* value) {
  if (offset == kClc)
    *value = clc_;
  else if (offset == kSuspend)
    *value = suspend_;
  else if (offset >= kTim0 && offset < kTim0 + 16)
    *value = static_cast<uint32_t>(counter_ >> (4 * ((offset - kTim0) / 4)));
  else
    return false;
  return true;
}

bool SystemTimer::Write32(uint32_t offset, uint32_t value) {
  if (offset == kClc) {
    if (value & ~kClcBits) trace_.Log(Layer::Core32, "timer clock control 0x%08X: reserved bits dropped", value);
    // 0x10F is kept as 0x102: clock off, divider 1. The divider does not alter the counting step.
    clc_ = value & kClcBits;
    trace_.Log(Layer::Core32, "timer clock %s, divider %u", clc_ & kDisabled ? "off" : "on", (clc_ >> 8) & 7U);
    return true;
  }
  if (offset == kSuspend) {
    suspend_ = value;
    return true;
  }
  trace_.Log(Layer::Core32, "write 0x%08X to the timer's read-only +0x%02X: refused", value, offset);
  return false;
}

void SystemTimer::ProbeBatch(bool coreRunning) {
  if (coreRunning && !(clc_ & kDisabled)) counter_ += ticksPerBatch_;
}

void SystemTimer::Reset() {
  counter_ = 0;
  // Clearing the disable bit leaves the clock on.
  clc_ = suspend_ = 0;
}

}  // namespace sim
