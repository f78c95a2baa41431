// Milliseconds since start-up, and sleeping.
#pragma once

#include <ctime>

#include "platform/core/Types.h"

// Milliseconds of a monotonic clock, 32 bits wide: it wraps after about 49.7 days, as on the
// original platform; differences taken in DWORD arithmetic stay right across the wrap.
DWORD GetTickCount();
ULONGLONG GetTickCount64();
void Sleep(DWORD milliseconds);

namespace platform {
// Microseconds of the monotonic clock, for fine time stamps.
uint64_t MonotonicMicroseconds();
// 100-nanosecond ticks since 1601-01-01, the file-time count of the host platform, of a
// POSIX time.
uint64_t FileTimeTicks(const timespec& ts);
// The POSIX time of a file-time count, and the file-time count of the current time of day.
timespec PosixTimeOfFileTimeTicks(uint64_t ticks);
uint64_t FileTimeTicksNow();
}  // namespace platform
