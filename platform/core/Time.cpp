/*
 * Supplies tick counters and sleeping, and converts between POSIX times, counts of 100 ns since
 * 1601, calendar fields, automation dates and packed DOS dates. The tick counters use the steady
 * clock, so setting the system time does not move them. Calendar work goes through day counts from
 * 1970, shifted to the epoch each format needs. The conversions that report success check their
 * input first and leave the output untouched when they return FALSE.
 */
#include "platform/core/Time.h"

#include <chrono>
#include <cmath>
#include <thread>

#include "platform/core/Calendar.h"

ULONGLONG GetTickCount64() {
  using namespace std::chrono;
  return static_cast<ULONGLONG>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Keeps the low 32 bits, so it wraps to 0 after about 49.7 days. An unsigned difference of two
// readings stays right across one wrap.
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
  // The start of 1970 gives 116444736000000000. Nanoseconds below a full 100 are dropped.
  return static_cast<uint64_t>(ts.tv_sec + kEpochDelta) * 10000000ull + static_cast<uint64_t>(ts.tv_nsec) / 100;
}

timespec PosixTimeOfFileTimeTicks(uint64_t ticks) {
  timespec ts{};
  // The cast to signed comes before the subtraction, so times before 1970 become negative: 0 ticks
  // gives -11644473600 seconds. The remainder is not negative, which keeps tv_nsec in its valid
  // range.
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

namespace {

constexpr uint64_t kTicksPerSecond = 10000000ull;
constexpr double kFirstAutomationDate = -657434.0;  // 1 January 100
constexpr double kEndAutomationDate = 2958466.0;    // 1 January 10000

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// month must be 1 to 12, as it indexes the table.
int DaysInMonth(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// The day of the week (0 = Sunday) of a count of days since 1 January 1970, a Thursday.
WORD WeekdayOfUnixDay(int64_t day) { return static_cast<WORD>(((day % 7) + 7 + 4) % 7); }

}  // namespace

INT SystemTimeToVariantTime(const SYSTEMTIME* st, double* date) {
  if (st == nullptr || date == nullptr) return FALSE;
  // The order counts: the month is checked before DaysInMonth uses it as an index.
  if (st->wYear < 100 || st->wYear > 9999 || st->wMonth < 1 || st->wMonth > 12 || st->wDay < 1 ||
      st->wDay > DaysInMonth(st->wYear, st->wMonth) || st->wHour > 23 || st->wMinute > 59 || st->wSecond > 59)
    return FALSE;
  const int64_t days = platform::DaysFromCivil(st->wYear, st->wMonth, st->wDay) + platform::kAutomationDateEpochOffset;
  // Automation dates count the time of day away from zero, so before day 0 the fraction is
  // subtracted: day -1 at 06:00 is -1.25, not -0.75. Milliseconds are not taken into account.
  const double fraction = (st->wHour * 3600.0 + st->wMinute * 60.0 + st->wSecond) / 86400.0;
  *date = days >= 0 ? static_cast<double>(days) + fraction : static_cast<double>(days) - fraction;
  return TRUE;
}

INT VariantTimeToSystemTime(double date, SYSTEMTIME* st) {
  if (st == nullptr || !std::isfinite(date) || date < kFirstAutomationDate || date >= kEndAutomationDate) return FALSE;
  // Truncating toward zero matches that layout: -1.25 splits into day -1 and 0.25, which is 21600
  // seconds or 06:00.
  int64_t day = static_cast<int64_t>(std::trunc(date));
  int64_t seconds = std::llround(std::fabs(date - static_cast<double>(day)) * 86400.0);
  // For example 1.999999 has 86399.91 seconds, which round to 86400 and become day 2 at 00:00.
  if (seconds >= 86400) {  // rounded into the next calendar day
    seconds -= 86400;
    ++day;
  }
  const int64_t unixDay = day - platform::kAutomationDateEpochOffset;
  int64_t year = 0;
  unsigned month = 0, dayOfMonth = 0;
  platform::CivilFromDays(unixDay, &year, &month, &dayOfMonth);
  // Needed after the range check above, because rounding can carry the last moment of 9999 into
  // the year 10000.
  if (year < 100 || year > 9999) return FALSE;
  *st = SYSTEMTIME{static_cast<WORD>(year),           static_cast<WORD>(month),
                   WeekdayOfUnixDay(unixDay),         static_cast<WORD>(dayOfMonth),
                   static_cast<WORD>(seconds / 3600), static_cast<WORD>(seconds / 60 % 60),
                   static_cast<WORD>(seconds % 60),   0};
  return TRUE;
}

// Unpacks the bit fields and leaves the checks to SystemTimeToVariantTime. Date 0x5021 is 40 years
// after 1980, month 1, day 1, so 1 January 2020; time 0x6000 is 12:00:00. Seconds are stored in
// steps of two. A date of 0 has month 0 and is refused.
INT DosDateTimeToVariantTime(USHORT dosDate, USHORT dosTime, double* date) {
  SYSTEMTIME st{};
  st.wYear = static_cast<WORD>(1980 + (dosDate >> 9));
  st.wMonth = static_cast<WORD>((dosDate >> 5) & 0x0F);
  st.wDay = static_cast<WORD>(dosDate & 0x1F);
  st.wHour = static_cast<WORD>(dosTime >> 11);
  st.wMinute = static_cast<WORD>((dosTime >> 5) & 0x3F);
  st.wSecond = static_cast<WORD>((dosTime & 0x1F) * 2);
  return SystemTimeToVariantTime(&st, date);
}

BOOL FileTimeToLocalFileTime(const FILETIME* fileTime, FILETIME* localFileTime) {
  if (fileTime == nullptr || localFileTime == nullptr) return FALSE;
  // The shift is the zone offset in force now, not the one at the given time, so a summer time
  // converted in winter gets the winter offset.
  const time_t now = time(nullptr);
  tm local{};
  if (localtime_r(&now, &local) == nullptr) return FALSE;
  const int64_t ticks =
      static_cast<int64_t>((static_cast<uint64_t>(fileTime->dwHighDateTime) << 32) | fileTime->dwLowDateTime);
  if (ticks < 0) return FALSE;
  const int64_t shifted = ticks + static_cast<int64_t>(local.tm_gmtoff) * static_cast<int64_t>(kTicksPerSecond);
  // West of Greenwich the offset is negative and could move a time just after the start of 1601
  // below zero.
  if (shifted < 0) return FALSE;
  localFileTime->dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(shifted));
  localFileTime->dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(shifted) >> 32);
  return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* fileTime, SYSTEMTIME* st) {
  if (fileTime == nullptr || st == nullptr) return FALSE;
  const uint64_t ticks = (static_cast<uint64_t>(fileTime->dwHighDateTime) << 32) | fileTime->dwLowDateTime;
  // Values with the top bit set are refused, as FileTimeToLocalFileTime does with its signed test.
  if (ticks > 0x7FFFFFFFFFFFFFFFull) return FALSE;
  const uint64_t seconds = ticks / kTicksPerSecond;
  // DaysFromCivil(1601, 1, 1) is -134774, which moves the count from 1601 to 1970.
  const int64_t unixDay = static_cast<int64_t>(seconds / 86400) + platform::DaysFromCivil(1601, 1, 1);
  // Anything finer than a millisecond is lost: 12345678 ticks become 1 second and 234 ms.
  const uint64_t secondOfDay = seconds % 86400;
  int64_t year = 0;
  unsigned month = 0, day = 0;
  platform::CivilFromDays(unixDay, &year, &month, &day);
  *st = SYSTEMTIME{static_cast<WORD>(year),
                   static_cast<WORD>(month),
                   WeekdayOfUnixDay(unixDay),
                   static_cast<WORD>(day),
                   static_cast<WORD>(secondOfDay / 3600),
                   static_cast<WORD>(secondOfDay / 60 % 60),
                   static_cast<WORD>(secondOfDay % 60),
                   static_cast<WORD>(ticks % kTicksPerSecond / 10000)};
  return TRUE;
}
