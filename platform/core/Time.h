// Milliseconds since start-up, and sleeping.
#pragma once

#include <ctime>

#include "platform/core/Types.h"

// Milliseconds of a monotonic clock, 32 bits wide: it wraps after about 49.7 days, as on the
// original platform; differences taken in DWORD arithmetic stay right across the wrap.
DWORD GetTickCount();
ULONGLONG GetTickCount64();
void Sleep(DWORD milliseconds);

// A calendar date and time split in fields; the day of the week counts from 0 (Sunday).
struct SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  WORD wDayOfWeek;
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
};

// Conversions between system times, file times, MS-DOS dates and automation dates (days since
// 30 December 1899; a negative date's fraction counts forward from the start of its day). As on
// the host platform, automation dates hold whole seconds here: the milliseconds of a system time
// are dropped and a date is rounded to the nearest second. Automation dates cover the years 100
// to 9999. The functions answer FALSE (0) for fields that name no date or time.
INT SystemTimeToVariantTime(const SYSTEMTIME* systemTime, double* date);
INT VariantTimeToSystemTime(double date, SYSTEMTIME* systemTime);
// MS-DOS date (bits 15-9 year since 1980, 8-5 month, 4-0 day) and time (15-11 hour, 10-5 minute,
// 4-0 seconds / 2).
INT DosDateTimeToVariantTime(USHORT dosDate, USHORT dosTime, double* date);
// The file time (UTC) shifted by the process's time zone as it stands now, daylight saving time
// included, as the host platform does.
BOOL FileTimeToLocalFileTime(const FILETIME* fileTime, FILETIME* localFileTime);
// FALSE for a file time above 0x7FFFFFFFFFFFFFFF.
BOOL FileTimeToSystemTime(const FILETIME* fileTime, SYSTEMTIME* systemTime);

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
