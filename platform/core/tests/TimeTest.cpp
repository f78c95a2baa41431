// System times, file times, MS-DOS dates and automation dates: a table of dates (values from
// Python's datetime counted from 1899-12-30, negative ones included), round trips, refused
// fields, and local file times under a fixed time zone.
#include "platform/core/Time.h"
#include "tests/support/ScopedEnv.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <ctime>
#include <limits>
#include <string>

namespace {

// Each row is checked in both directions: the fields must give the date within 1e-9 of a day,
// about 0.09 milliseconds, and the date must give back the fields with the right day of the week.
TEST(SystemTimes, AutomationDatesAgainstAReferenceTable) {
  const struct {
    // The day of the week stands before the day of the month, so {1899, 12, 5, 29, 18, ...} is
    // Friday 29 December at 18:00. Its date is -1.75: day -1, then 0.75 of a day forward.
    SYSTEMTIME st;  // wDayOfWeek as it comes back
    double date;
  } cases[] = {
      {{100, 1, 5, 1, 0, 0, 0, 0}, -657434.0},
      {{1600, 2, 2, 29, 12, 0, 0, 0}, -109512.5},
      {{1899, 12, 5, 29, 18, 0, 0, 0}, -1.75},
      {{1899, 12, 6, 30, 0, 0, 0, 0}, 0.0},
      {{1899, 12, 6, 30, 6, 0, 0, 0}, 0.25},
      {{1900, 3, 4, 1, 0, 0, 1, 0}, 61.00001157407407},
      {{1970, 1, 4, 1, 0, 0, 0, 0}, 25569.0},
      {{2024, 2, 4, 29, 23, 59, 59, 0}, 45351.99998842592},
      {{9999, 12, 5, 31, 23, 59, 59, 0}, 2958465.999988426},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.date);
    SYSTEMTIME in = c.st;
    in.wDayOfWeek = 0;       // ignored
    in.wMilliseconds = 999;  // dropped
    // No row has this date, so a call that answers TRUE without storing a result is noticed.
    double date = 1234;
    ASSERT_TRUE(SystemTimeToVariantTime(&in, &date));
    EXPECT_NEAR(date, c.date, 1e-9);
    SYSTEMTIME back{};
    ASSERT_TRUE(VariantTimeToSystemTime(c.date, &back));
    // The fields are joined into one text, so a failure shows the whole date and not just the
    // field that differs.
    EXPECT_EQ(std::to_string(back.wYear) + "-" + std::to_string(back.wMonth) + "-" + std::to_string(back.wDay) + " " +
                  std::to_string(back.wHour) + ":" + std::to_string(back.wMinute) + ":" + std::to_string(back.wSecond) +
                  " " + std::to_string(back.wDayOfWeek) + " " + std::to_string(back.wMilliseconds),
              std::to_string(c.st.wYear) + "-" + std::to_string(c.st.wMonth) + "-" + std::to_string(c.st.wDay) + " " +
                  std::to_string(c.st.wHour) + ":" + std::to_string(c.st.wMinute) + ":" + std::to_string(c.st.wSecond) +
                  " " + std::to_string(c.st.wDayOfWeek) + " 0");
  }
  // Half a second rounds up into the next calendar day, also for a negative date.
  SYSTEMTIME st{};
  // Day -1 is 29 December 1899 and the fraction stands for 23:59:59.6, which rounds up to midnight
  // of the 30th.
  ASSERT_TRUE(VariantTimeToSystemTime(-1.0 - 86399.6 / 86400, &st));
  EXPECT_EQ(st.wDay, 30);
  EXPECT_EQ(st.wHour, 0);
  // Here 0.4 seconds past midnight rounds down, so the second stays 0.
  ASSERT_TRUE(VariantTimeToSystemTime(2024.0 + 0.4 / 86400, &st));
  EXPECT_EQ(st.wSecond, 0);
}

TEST(SystemTimes, RefusedFields) {
  double date = 0;
  // The third value is the ignored day of the week. The rows break one limit at a time: year,
  // month, length of the month, day 0, hour, minute and second.
  const SYSTEMTIME refused[] = {
      {99, 12, 0, 31, 0, 0, 0, 0},  {10000, 1, 0, 1, 0, 0, 0, 0}, {2024, 13, 0, 1, 0, 0, 0, 0},
      {2023, 2, 0, 29, 0, 0, 0, 0}, {2024, 4, 0, 31, 0, 0, 0, 0}, {2024, 1, 0, 0, 0, 0, 0, 0},
      {2024, 1, 0, 1, 24, 0, 0, 0}, {2024, 1, 0, 1, 0, 60, 0, 0}, {2024, 1, 0, 1, 0, 0, 60, 0},
  };
  for (const SYSTEMTIME& st : refused)
    EXPECT_FALSE(SystemTimeToVariantTime(&st, &date)) << st.wYear << "-" << st.wMonth;
  SYSTEMTIME st{};
  EXPECT_FALSE(VariantTimeToSystemTime(-657434.5, &st));
  // The last valid day is 2958465, so this is the first one outside. The value after it lies less
  // than a millisecond before that limit.
  EXPECT_FALSE(VariantTimeToSystemTime(2958466.0, &st));
  EXPECT_FALSE(VariantTimeToSystemTime(2958465.99999999, &st));  // rounds into the year 10000
  // NaN makes every ordered comparison false, so a check that only asks for too small or too large
  // would let it through.
  EXPECT_FALSE(VariantTimeToSystemTime(std::numeric_limits<double>::quiet_NaN(), &st));
}

TEST(SystemTimes, MsDosDates) {
  double date = 0;
  // 2024-02-29 23:59:58: (44 << 9) | (2 << 5) | 29, (23 << 11) | (59 << 5) | 29.
  ASSERT_TRUE(DosDateTimeToVariantTime((44 << 9) | (2 << 5) | 29, (23 << 11) | (59 << 5) | 29, &date));
  // 23:59:58 is second 86398 of the day, and 86398 / 86400 gives the fraction.
  EXPECT_NEAR(date, 45351.99997685185, 1e-9);
  ASSERT_TRUE(DosDateTimeToVariantTime((0 << 9) | (1 << 5) | 1, 0, &date));  // 1980-01-01
  // A midnight has no fraction and a double holds the whole day count exactly, so no tolerance is
  // needed.
  EXPECT_EQ(date, 29221.0);
  EXPECT_FALSE(DosDateTimeToVariantTime((44 << 9) | (13 << 5) | 1, 0, &date));  // month 13
  EXPECT_FALSE(DosDateTimeToVariantTime((44 << 9) | (1 << 5) | 1, 30, &date));  // 60 seconds
  // The five hour bits can hold up to 31, so hour 24 fits the field and must be refused by value.
  EXPECT_FALSE(DosDateTimeToVariantTime((44 << 9) | (1 << 5) | 1, 24 << 11, &date));
}

TEST(SystemTimes, FileTimesAndTheLocalZone) {
  // 2024-02-29 23:59:59.999 UTC.
  const uint64_t ticks = 133537247999990000ull;
  // The low half comes first in FILETIME; the cast to DWORD drops the upper 32 bits.
  const FILETIME ft{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  SYSTEMTIME st{};
  ASSERT_TRUE(FileTimeToSystemTime(&ft, &st));
  EXPECT_EQ(st.wYear, 2024);
  EXPECT_EQ(st.wMonth, 2);
  EXPECT_EQ(st.wDay, 29);
  EXPECT_EQ(st.wDayOfWeek, 4);
  EXPECT_EQ(st.wHour, 23);
  EXPECT_EQ(st.wMinute, 59);
  EXPECT_EQ(st.wSecond, 59);
  EXPECT_EQ(st.wMilliseconds, 999);
  const FILETIME zero{0, 0};
  ASSERT_TRUE(FileTimeToSystemTime(&zero, &st));
  EXPECT_EQ(st.wYear, 1601);
  EXPECT_EQ(st.wDayOfWeek, 1);  // a Monday
  // This sets only bit 63, giving 0x8000000000000000, one more than the largest count accepted.
  const FILETIME tooLarge{0, 0x80000000u};
  EXPECT_FALSE(FileTimeToSystemTime(&tooLarge, &st));

  // A fixed zone two hours east of UTC without daylight saving time.
  ScopedTimeZone zone("XST-2");
  FILETIME local{};
  ASSERT_TRUE(FileTimeToLocalFileTime(&ft, &local));
  // This conversion applies no zone, so it shows the shifted count as it is: 23:59:59.999 plus two
  // hours is 01:59:59.999 on 1 March.
  ASSERT_TRUE(FileTimeToSystemTime(&local, &st));
  EXPECT_EQ(st.wMonth, 3);
  EXPECT_EQ(st.wDay, 1);
  EXPECT_EQ(st.wHour, 1);
  EXPECT_EQ(st.wMilliseconds, 999);
}

}  // namespace
