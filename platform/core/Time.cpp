#include "platform/core/Time.h"

#include <chrono>
#include <thread>

ULONGLONG GetTickCount64() {
  using namespace std::chrono;
  return static_cast<ULONGLONG>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

DWORD GetTickCount() { return static_cast<DWORD>(GetTickCount64()); }

void Sleep(DWORD milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

namespace platform {
uint64_t MonotonicMicroseconds() {
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

namespace {
constexpr int64_t kEpochDelta = 11644473600ll;  // seconds from 1601 to 1970
}

uint64_t FileTimeTicks(const timespec& ts) {
  return static_cast<uint64_t>(ts.tv_sec + kEpochDelta) * 10000000ull + static_cast<uint64_t>(ts.tv_nsec) / 100;
}

timespec PosixTimeOfFileTimeTicks(uint64_t ticks) {
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(static_cast<int64_t>(ticks / 10000000ull) - kEpochDelta);
  ts.tv_nsec = static_cast<long>(ticks % 10000000ull) * 100;
  return ts;
}

uint64_t FileTimeTicksNow() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return FileTimeTicks(ts);
}

}  // namespace platform
