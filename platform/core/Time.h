// Milliseconds since start-up, and sleeping.
#pragma once

#include "platform/core/Types.h"

// Milliseconds of a monotonic clock, 32 bits wide: it wraps after about 49.7 days, as on the
// original platform; differences taken in DWORD arithmetic stay right across the wrap.
DWORD GetTickCount();
ULONGLONG GetTickCount64();
void Sleep(DWORD milliseconds);

namespace platform {
// Microseconds of the monotonic clock, for fine time stamps.
uint64_t MonotonicMicroseconds();
}  // namespace platform
