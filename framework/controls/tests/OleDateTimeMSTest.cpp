// Dates and spans with milliseconds: construction through the calendar, the text forms with
// the sub-second tokens, the format check and the arithmetic of negative dates.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "framework/base/system/OleDateTimeMS.h"
#include "framework/controls/tests/res/resource.h"
#include "platform/core/Calendar.h"
#include "platform/ui/Ole.h"
#include "tests/support/ScopedEnv.h"

namespace {

TEST(OleDateTimeMS, CalendarAndSubSecondFormats) {
  COleDateTimeMS when;
  ASSERT_EQ(when.SetDateTime(2024, 2, 29, 23, 59, 59, 999), COleDateTimeMS::valid);
  EXPECT_EQ(when.Format("%d.%m.%Y %H:%M:%S:%MS"), "29.02.2024 23:59:59:999");
  // Nine fractional digits, exact to the resolution of the date value (about a microsecond).
  when.SetDateTime(2024, 2, 29, 12, 0, 0, 123, 456, 789);
  EXPECT_EQ(when.Format("%S.%MS%US%NS").substr(0, 8), "00.12345");

  when.SetDateTime(2021, 3, 4, 14, 3, 7, 45);
  EXPECT_EQ(when.Format("%H:%M:%S.%MS"), "14:03:07.045");
  EXPECT_EQ(when.Format("%H:%M:%S.%#MS"), "14:03:07.45");
  EXPECT_EQ(when.Format("%#d.%#m.%Y"), "4.3.2021");
  EXPECT_EQ(when.Format("%j %a"), "063 Thu");

  // Month 13 names no date: invalid, and the invalid text.
  EXPECT_EQ(when.SetDateTime(2021, 13, 1, 0, 0, 0), COleDateTimeMS::invalid);
  EXPECT_EQ(when.Format("%Y"), "Invalid date/time value");
  COleDateTimeMS nothing;
  nothing.SetStatus(COleDateTimeMS::null);
  EXPECT_EQ(nothing.Format("%Y"), "");

  // The automation date of 30 December 1899 is 0; 29 December 1899, 06:00 is -1.25.
  when.SetDateTime(1899, 12, 30, 0, 0, 0);
  EXPECT_EQ(static_cast<double>(when), 0.0);
  when.SetDateTime(1899, 12, 29, 6, 0, 0);
  EXPECT_EQ(static_cast<double>(when), -1.25);
  EXPECT_EQ(when.Format("%Y-%m-%d %H:%M"), "1899-12-29 06:00");
  EXPECT_EQ(static_cast<double>(when + COleDateTimeMSSpan(0.0)), -1.25);
  EXPECT_EQ(static_cast<double>(when + COleDateTimeMSSpan(0, 12, 0, 0)), -1.75);  // 18:00 the same day
}

// Every millisecond of a second prints as the millisecond it was set to: on consecutive days of
// this century (where a day value leaves about a microsecond for the time of day) and on days
// spread from the year 100 to 9999, before and after 30 December 1899, each at its own time of
// day.
TEST(OleDateTimeMS, EveryMillisecondPrintsItself) {
  struct Days {
    int64_t first, count, stride;
  } ranges[] = {
      {45292, 100, 1},        // from 1 January 2024
      {-657433, 36, 100000},  // from 2 January 100 to the year 9755
      {1000, 10, 1},          // September 1902
  };
  int wrong = 0;
  for (const Days& range : ranges) {
    for (int64_t i = 0; i < range.count && wrong < 10; ++i) {
      const int64_t day = range.first + i * range.stride;
      int64_t year;
      unsigned month, dayOfMonth;
      platform::CivilFromDays(day - platform::kAutomationDateEpochOffset, &year, &month, &dayOfMonth);
      const int secondOfDay = static_cast<int>((i * 3607 + day) % 86400 + 86400) % 86400;
      const int hour = secondOfDay / 3600, minute = secondOfDay / 60 % 60, second = secondOfDay % 60;
      for (int ms = 0; ms < 1000 && wrong < 10; ++ms) {
        COleDateTimeMS when;
        ASSERT_EQ(when.SetDateTime(static_cast<int>(year), static_cast<int>(month), static_cast<int>(dayOfMonth), hour,
                                   minute, second, ms),
                  COleDateTimeMS::valid);
        char expected[40];
        std::snprintf(expected, sizeof expected, "%02u.%02u.%d %02d:%02d:%02d:%03d", dayOfMonth, month,
                      static_cast<int>(year), hour, minute, second, ms);
        const std::string text = when.Format("%d.%m.%Y %H:%M:%S:%MS");
        if (text != expected) ++wrong;
        EXPECT_EQ(text, expected);
      }
    }
  }
  // Whole seconds build the same values as dates stored before, and sub-millisecond parts keep
  // their own digits next to a whole millisecond.
  COleDateTimeMS when;
  when.SetDateTime(2024, 5, 3, 10, 20, 30);
  EXPECT_EQ(static_cast<double>(when), 45415.0 + (10 * 3600 + 20 * 60 + 30) / 86400.0);
  when.SetDateTime(1850, 5, 3, 10, 20, 30);
  EXPECT_EQ(static_cast<double>(when), -18138.0 - (10 * 3600 + 20 * 60 + 30) / 86400.0);
  when.SetDateTime(2024, 5, 3, 10, 20, 30, 233, 999);
  EXPECT_EQ(when.Format("%S:%MS%US"), "30:233999");
}

// Rounded texts of times set to every microsecond of a millisecond, on days of this century:
// each lands on its own multiple of 10 microseconds (half up), carrying into the milliseconds.
TEST(OleDateTimeMS, RoundedMicrosecondsLandOnTheirStep) {
  for (int day = 0; day < 20; ++day) {
    int wrong = 0;
    for (int us = 0; us < 1000 && wrong < 10; ++us) {
      COleDateTimeMS when;
      when.SetDateTime(2024, 3, 1 + day, 13, 35, 0, 233, us);
      const int rounded = 233 * 1000 + (us + 5) / 10 * 10;
      char expected[16];
      std::snprintf(expected, sizeof expected, "00.%03d%03d", rounded / 1000, rounded % 1000);
      const std::string text = when.FormatRoundPrecision("%S.%MS%US", 10, ExtPrecisionMicroSeconds);
      if (text != expected) ++wrong;
      EXPECT_EQ(text, expected) << "day " << day << ", " << us << " us";
    }
  }
}

TEST(OleDateTimeMS, FormatCheck) {
  struct Case {
    const char* format;
    BOOL accepted;
  } cases[] = {{"%Q", FALSE},  {"%Hh", FALSE}, {"%MSx", FALSE}, {"no conversion", FALSE},
               {"%%", TRUE},   {"%#d", TRUE},  {"%H:%M", TRUE},  {"x", FALSE},
               {"%S.%MS", TRUE}};
  for (const Case& c : cases) EXPECT_EQ(ZebCheckTimeFormat(c.format), c.accepted) << c.format;
  COleDateTimeMS when(45000.5);
  EXPECT_EQ(when.Format("%Hh"), "");  // a refused format gives the empty text
}

TEST(OleDateTimeMS, SpansAndComparisons) {
  COleDateTimeMSSpan span(0, 12, 30, 15, 250, 0, 0);
  EXPECT_NEAR(static_cast<double>(span), (12 * 3600 + 30 * 60 + 15.25) / 86400.0, 1e-12);
  COleDateTimeMSSpan big(4000000, 0, 0, 0);
  EXPECT_EQ(big.GetStatus(), COleDateTimeMSSpan::invalid);
  COleDateTimeMSSpan ms;
  ms.SetFromTotalMilliSeconds(86400000.0);
  EXPECT_EQ(static_cast<double>(ms), 1.0);

  COleDateTimeMS invalidFive(5.0), validSix(6.0);
  invalidFive.SetStatus(COleDateTimeMS::invalid);
  EXPECT_TRUE(invalidFive < validSix);  // comparisons look at the values only
  EXPECT_TRUE(COleDateTimeMS(-1.0) < COleDateTimeMS(-1.25));  // 29 December 1899, 00:00 and 06:00
  EXPECT_EQ((validSix + big).GetStatus(), COleDateTimeMS::invalid);

  const COleDateTimeMS now = COleDateTimeMS::GetTickCount();
  EXPECT_EQ(now.GetStatus(), COleDateTimeMS::valid);
  EXPECT_GT(static_cast<double>(now), 45000.0);
}

TEST(OleDateTimeMS, RoundingToSteps) {
  auto at = [](int h, int m, int s, int ms, int us = 0) {
    COleDateTimeMS when;
    when.SetDateTime(2024, 5, 3, h, m, s, ms, us);
    return when;
  };
  struct Case {
    COleDateTimeMS when;
    int step;
    int alwaysUp;
    const char* expected;
  } cases[] = {
      {at(12, 0, 0, 123, 400), 10, 0, "12:00:00.120"},
      {at(12, 0, 0, 123, 400), 10, 1, "12:00:00.130"},
      {at(12, 0, 0, 120), 10, 1, "12:00:00.120"},  // already on a multiple
      {at(12, 0, 0, 995), 10, 0, "12:00:01.000"},  // the field of 1000 carries
  };
  for (auto& c : cases) {
    COleDateTimeMS when = c.when;
    when.RoundTimeExtendedPrecision(c.step, c.alwaysUp, ExtPrecisionMilliSeconds);
    EXPECT_EQ(when.Format("%H:%M:%S.%MS"), c.expected) << c.expected;
  }
  COleDateTimeMS fine = at(12, 0, 0, 1, 234);
  fine.RoundTimeExtendedPrecision(10, 0, ExtPrecisionMicroSeconds);
  EXPECT_EQ(fine.Format("%S.%MS%US"), "00.001230");

  // Rounded texts: the finest field to the step, carries up to the date.
  EXPECT_EQ(at(10, 20, 30, 456).FormatRoundPrecision("%H:%M.\n%S.%MS", 10, ExtPrecisionMilliSeconds),
            "10:20.\n30.460");
  EXPECT_EQ(at(12, 0, 0, 125, 600).FormatRoundPrecision("%S.%MS", 10, ExtPrecisionMilliSeconds), "00.130");
  EXPECT_EQ(at(12, 0, 59, 600).FormatRoundPrecision("%H:%M:%S.%MS", 1000, ExtPrecisionMilliSeconds),
            "12:01:00.000");
  COleDateTimeMS lateNight;
  lateNight.SetDateTime(2024, 12, 31, 23, 59, 59, 999);
  EXPECT_EQ(lateNight.FormatRoundPrecision("%d.%m.%Y %H:%M:%S.%MS", 10, ExtPrecisionMilliSeconds),
            "01.01.2025 00:00:00.000");
  EXPECT_EQ(at(1, 2, 3, 4, 567).FormatRoundPrecision("%MS.%US", 100, ExtPrecisionMicroSeconds), "004.600");

  struct SpanCase {
    double milliseconds;
    int alwaysUp;
    double expected;
  } spans[] = {{123, 0, 120}, {123, 1, 130}, {125, 0, 130}, {120, 1, 120}};
  for (const auto& c : spans) {
    COleDateTimeMSSpan span;
    span.SetFromTotalMilliSeconds(c.milliseconds);
    span.RoundTimeSpan(10, c.alwaysUp, ExtPrecisionMilliSeconds);
    EXPECT_EQ(span.GetTotalMilliSeconds(), c.expected) << c.milliseconds;
  }
  COleDateTimeMSSpan ns;
  ns.SetFromTotalNanoSeconds(3);
  EXPECT_EQ(ns.GetTotalNanoSeconds(), 3.0);
  EXPECT_EQ(ns.RoundTimeSpan(10, 0, ExtPrecisionNanoSeconds), 0.0);
  ns.SetFromTotalMicroSeconds(2500);
  EXPECT_EQ(ns.GetTotalMilliSeconds(), 3.0);  // 2.5 rounded half up
}

TEST(OleDateTimeMS, ArithmeticWithNullAndInvalidOperands) {
  COleDateTimeMS date(-1.25);  // 29 December 1899, 06:00
  EXPECT_EQ(static_cast<double>(date + COleDateTimeMSSpan(0.0)), -1.25);
  EXPECT_EQ(static_cast<double>(date - COleDateTimeMSSpan(0.0)), -1.25);
  date += COleDateTimeMSSpan(0, 12, 0, 0);  // across the day's middle, then back
  EXPECT_EQ(static_cast<double>(date), -1.75);
  date -= COleDateTimeMSSpan(0, 36, 0, 0);
  EXPECT_EQ(static_cast<double>(date), -2.25);
  EXPECT_NEAR(static_cast<double>(COleDateTimeMS(1.0) - COleDateTimeMS(-1.25)), 1.75, 1e-12);

  const COleDateTimeMSSpan nullSpan(0, COleDateTimeMSSpan::null), badSpan(0, COleDateTimeMSSpan::invalid);
  COleDateTimeMS nullDate(2.0), badDate(2.0);
  nullDate.SetStatus(COleDateTimeMS::null);
  badDate.SetStatus(COleDateTimeMS::invalid);
  const COleDateTimeMS good(3.0);
  EXPECT_EQ((good + nullSpan).GetStatus(), COleDateTimeMS::null);
  EXPECT_EQ((good + badSpan).GetStatus(), COleDateTimeMS::invalid);
  EXPECT_EQ((good - nullSpan).GetStatus(), COleDateTimeMS::null);
  EXPECT_EQ((badDate + nullSpan).GetStatus(), COleDateTimeMS::null);  // null wins
  EXPECT_EQ((good - nullDate).GetStatus(), COleDateTimeMSSpan::null);
  EXPECT_EQ((good - badDate).GetStatus(), COleDateTimeMSSpan::invalid);
  EXPECT_EQ((COleDateTimeMSSpan(1.0) + nullSpan).GetStatus(), COleDateTimeMSSpan::null);
  EXPECT_EQ((badSpan - COleDateTimeMSSpan(1.0)).GetStatus(), COleDateTimeMSSpan::invalid);
  EXPECT_EQ((COleDateTimeMSSpan(3000000.0) + COleDateTimeMSSpan(3000000.0)).GetStatus(), COleDateTimeMSSpan::invalid);
  EXPECT_EQ((COleDateTimeMS(2958465.0) + COleDateTimeMSSpan(1.0)).GetStatus(), COleDateTimeMS::invalid);

  // 4,000,000 days are out of range; assigned, they are valid. Comparisons look at values only.
  COleDateTimeMSSpan big(4000000.0);
  EXPECT_EQ(big.GetStatus(), COleDateTimeMSSpan::invalid);
  big = 4000000.0;
  EXPECT_EQ(big.GetStatus(), COleDateTimeMSSpan::valid);
  EXPECT_TRUE(COleDateTimeMSSpan(5.0, COleDateTimeMSSpan::invalid) < COleDateTimeMSSpan(6.0));
  EXPECT_FALSE(COleDateTimeMSSpan(5.0, COleDateTimeMSSpan::invalid) == COleDateTimeMSSpan(5.0));
  const COleDateTimeMSSpan negated = -COleDateTimeMSSpan(2.0, COleDateTimeMSSpan::invalid);
  EXPECT_EQ(static_cast<double>(negated), -2.0);
  EXPECT_EQ(negated.GetStatus(), COleDateTimeMSSpan::valid);
}

TEST(OleDateTimeMS, SpanPartsAndDateConversions) {
  const COleDateTimeMSSpan span(1, 2, 3, 4, 567, 890, 123);
  LONG d, h, m, s, ms, us, ns;
  ASSERT_TRUE(span.GetAll(d, h, m, s, ms, us, ns));
  EXPECT_EQ(std::vector<LONG>({d, h, m, s, ms}), std::vector<LONG>({1, 2, 3, 4, 567}));
  EXPECT_NEAR(us, 890, 1);  // a day value carries about a tenth of a microsecond here
  EXPECT_EQ(span.GetMilliSeconds(), 567);
  EXPECT_EQ(COleDateTimeMSSpan(0, 0, 0, 0, 0, 250, 0).GetMicroSeconds(), 250);
  EXPECT_EQ(COleDateTimeMSSpan(0, 0, 0, 0, 0, 0, 500).GetNanoSeconds(), 500);
  EXPECT_FALSE(COleDateTimeMSSpan(0, COleDateTimeMSSpan::null).GetAll(d, h, m, s, ms, us, ns));

  // Month 13 is refused with no sub-second parts added; SetTime is on 30 December 1899.
  COleDateTimeMS date(7.0);
  EXPECT_EQ(date.SetDateTime(2024, 13, 1, 0, 0, 0, 500), COleDateTimeMS::invalid);
  EXPECT_EQ(static_cast<double>(date), 7.0);
  EXPECT_EQ(date.GetMilliSeconds(), -1);
  // A date of this century carries about 0.6 microseconds: one nanosecond before midnight is
  // midnight, so the last millisecond and a mid-day microsecond are checked.
  EXPECT_EQ(date.SetDateTime(2024, 2, 29, 23, 59, 59, 999), COleDateTimeMS::valid);
  EXPECT_EQ(date.GetMilliSeconds(), 999);
  SYSTEMTIME st{};
  tagExtendedTimeStruct ext{};
  ASSERT_TRUE(date.GetAsSystemTime(st, ext, ExtPrecisionMilliSeconds));
  EXPECT_EQ(std::vector<int>({ext.tm_year, ext.tm_mon, ext.tm_mday, ext.tm_hour, ext.tm_min, ext.tm_sec,
                              ext.tm_millisec, ext.tm_wday, ext.tm_yday}),
            std::vector<int>({2024, 2, 29, 23, 59, 59, 999, 5, 60}));
  COleDateTimeMS noon;
  noon.SetDateTime(2024, 2, 29, 12, 0, 0, 123, 456, 789);
  ASSERT_TRUE(noon.GetAsSystemTime(st, ext, ExtPrecisionMicroSeconds));
  EXPECT_EQ(std::vector<int>({ext.tm_hour, ext.tm_sec, ext.tm_millisec, ext.tm_microsec, ext.tm_nanosec}),
            std::vector<int>({12, 0, 123, 457, 0}));
  ASSERT_TRUE(noon.GetAsSystemTime(st, ext, ExtPrecisionNanoSeconds));
  EXPECT_EQ(std::vector<int>({ext.tm_millisec, ext.tm_microsec}), std::vector<int>({123, 456}));
  ASSERT_TRUE(date.GetAsSystemTime(st, ext, ExtPrecisionMilliSeconds));
  EXPECT_EQ(std::vector<int>({st.wYear, st.wMonth, st.wDay, st.wDayOfWeek, st.wHour, st.wMilliseconds}),
            std::vector<int>({2024, 2, 29, 4, 23, 999}));
  date.SetStatus(COleDateTimeMS::null);
  EXPECT_FALSE(date.GetAsSystemTime(st, ext, ExtPrecisionMilliSeconds));
  date.SetStatus(COleDateTimeMS::valid);
  EXPECT_EQ(date.SetTime(6, 0, 0, 250), COleDateTimeMS::valid);
  EXPECT_NEAR(static_cast<double>(date), 0.25 + 0.25 / 86400, 1e-12);

  // System times keep their milliseconds; MS-DOS dates refuse what names no date.
  const SYSTEMTIME in{2024, 2, 0, 29, 23, 59, 59, 123};
  const COleDateTimeMS fromSt(in);
  EXPECT_EQ(fromSt.Format("%Y-%m-%d %H:%M:%S.%MS"), "2024-02-29 23:59:59.123");
  ASSERT_TRUE(fromSt.GetAsSystemTime(st, ext));
  EXPECT_EQ(std::vector<int>(
                {st.wYear, st.wMonth, st.wDay, st.wDayOfWeek, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds}),
            std::vector<int>({2024, 2, 29, 4, 23, 59, 59, 123}));
  ASSERT_TRUE(COleDateTimeMS(-1.25).GetAsSystemTime(st, ext));  // 29 December 1899, 06:00, a Friday
  EXPECT_EQ(std::vector<int>({st.wYear, st.wMonth, st.wDay, st.wDayOfWeek, st.wHour}),
            std::vector<int>({1899, 12, 29, 5, 6}));
  const COleDateTimeMS fromDos(static_cast<WORD>((44 << 9) | (2 << 5) | 29), static_cast<WORD>((23 << 11) | 29));
  EXPECT_EQ(fromDos.Format("%Y-%m-%d %H:%M:%S"), "2024-02-29 23:00:58");
  EXPECT_EQ(COleDateTimeMS(static_cast<WORD>((44 << 9) | (13 << 5) | 1), WORD{0}).GetStatus(), COleDateTimeMS::invalid);

  // A file time is taken as local time (a zone two hours east here), milliseconds kept.
  ScopedTimeZone zone("XST-2");
  const uint64_t ticks = 133537247999990000ull;  // 2024-02-29 23:59:59.999 UTC
  COleDateTimeMS fromFt;
  fromFt = FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  EXPECT_EQ(fromFt.Format("%Y-%m-%d %H:%M:%S.%MS"), "2024-03-01 01:59:59.999");
  fromFt = FILETIME{0, 0x80000000u};
  EXPECT_EQ(fromFt.GetStatus(), COleDateTimeMS::invalid);
}

}  // namespace

namespace {

// Dates with sub-second parts against Python's datetime counted from 1899-12-30 (negative
// dates count their time forward from the start of the day): the value SetDateTime builds, and
// the text the value formats as. Dates far from 1899 carry fewer digits (about 0.1 ms in the
// year 100), so their microseconds are multiples of that.
TEST(OleDateTimeMS, DatesAgainstAReferenceTable) {
  const struct {
    int y, mo, d, h, mi, s, ms, us;
    double value;
    const char* text;
  } cases[] = {
      {100, 1, 1, 0, 0, 0, 0, 0, -657434.0, "100-01-01 00:00:00.000000 Fri 001"},
      {100, 1, 1, 12, 0, 0, 0, 0, -657434.5, "100-01-01 12:00:00.000000 Fri 001"},
      {100, 3, 1, 13, 14, 15, 16, 0, -657375.5515626852, "100-03-01 13:14:15.016000 Mon 060"},
      {1600, 2, 29, 12, 0, 0, 500, 0, -109512.50000578703, "1600-02-29 12:00:00.500000 Tue 060"},
      {1752, 9, 14, 6, 30, 0, 0, 250, -53797.270833336224, "1752-09-14 06:30:00.000250 Thu 258"},
      {1899, 12, 29, 6, 0, 0, 0, 0, -1.25, "1899-12-29 06:00:00.000000 Fri 363"},
      {1899, 12, 29, 18, 0, 0, 1, 0, -1.7500000115740741, "1899-12-29 18:00:00.001000 Fri 363"},
      {1899, 12, 30, 0, 0, 0, 999, 0, 1.15625e-05, "1899-12-30 00:00:00.999000 Sat 364"},
      {1900, 2, 28, 23, 59, 59, 999, 0, 60.99999998842593, "1900-02-28 23:59:59.999000 Wed 059"},
      {1900, 3, 1, 0, 0, 0, 0, 0, 61.0, "1900-03-01 00:00:00.000000 Thu 060"},
      {1970, 1, 1, 0, 0, 1, 123, 456, 25569.000013002962, "1970-01-01 00:00:01.123456 Thu 001"},
      {2000, 2, 29, 12, 0, 0, 0, 0, 36585.5, "2000-02-29 12:00:00.000000 Tue 060"},
      {2024, 2, 29, 23, 59, 59, 999, 0, 45351.999999988424, "2024-02-29 23:59:59.999000 Thu 060"},
      {9999, 12, 31, 23, 59, 59, 0, 0, 2958465.999988426, "9999-12-31 23:59:59.000000 Fri 365"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    COleDateTimeMS when;
    ASSERT_EQ(when.SetDateTime(c.y, c.mo, c.d, c.h, c.mi, c.s, c.ms, c.us), COleDateTimeMS::valid);
    EXPECT_DOUBLE_EQ(static_cast<double>(when), c.value);
    EXPECT_EQ(COleDateTimeMS(c.value).Format("%Y-%m-%d %H:%M:%S.%MS%US %a %j"), c.text);
    // Through a system time and back: the milliseconds stay.
    SYSTEMTIME st{};
    tagExtendedTimeStruct ext{};
    ASSERT_TRUE(when.GetAsSystemTime(st, ext));
    EXPECT_EQ(COleDateTimeMS(st).Format("%Y-%m-%d %H:%M:%S.%MS"),
              std::string(c.text).substr(0, std::strlen(c.text) - 11));
  }
}

// Variants, C time values (local time, here a zone two hours east), and the span from
// milliseconds: only a time_t and an unsigned 32-bit argument take those forms, other integers
// stay days.
TEST(OleDateTimeMS, VariantsCTimesAndMilliseconds) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_DATE;
  v.date = -1.25;
  EXPECT_EQ(static_cast<double>(COleDateTimeMS(v)), -1.25);
  v.vt = VT_I4;
  v.lVal = 3;
  COleDateTimeMS fromLong;
  fromLong = v;
  EXPECT_EQ(fromLong.Format("%Y-%m-%d"), "1900-01-02");
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(u"2024-02-29 12:30:00");
  EXPECT_EQ(COleDateTimeMS(v).Format("%Y-%m-%d %H:%M"), "2024-02-29 12:30");
  VariantClear(&v);
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(u"no date");
  const COleDateTimeMS refused(v);
  EXPECT_EQ(refused.GetStatus(), COleDateTimeMS::invalid);
  EXPECT_EQ(static_cast<double>(refused), 0.0);
  VariantClear(&v);

  ScopedTimeZone zone("XST-2");
  const time_t leapNight = 1709251199;  // 2024-02-29 23:59:59 UTC
  EXPECT_EQ(COleDateTimeMS(leapNight).Format("%Y-%m-%d %H:%M:%S.%MS"), "2024-03-01 01:59:59.000");
  COleDateTimeMS assigned(7.0);
  assigned.SetStatus(COleDateTimeMS::invalid);
  assigned = time_t{0};
  EXPECT_EQ(assigned.Format("%Y-%m-%d %H:%M:%S"), "1970-01-01 02:00:00");
  EXPECT_EQ(assigned.GetStatus(), COleDateTimeMS::valid);

  EXPECT_EQ(static_cast<double>(COleDateTimeMS(5)), 5.0);
  const DWORD elapsed = 1500;
  const COleDateTimeMSSpan fromTicks(elapsed);
  EXPECT_EQ(fromTicks.GetTotalMilliSeconds(), 1500.0);
  EXPECT_EQ(fromTicks.GetStatus(), COleDateTimeMSSpan::valid);
  EXPECT_EQ(COleDateTimeMSSpan(ULONG{0xFFFFFFFF}).GetTotalMilliSeconds(), 4294967295.0);
  EXPECT_EQ(static_cast<double>(COleDateTimeMSSpan(2)), 2.0);
}

TEST(OleDateTimeMS, ParsesTheTextForms) {
  const struct {
    const char* text;
    DWORD flags;
    const char* shown;
  } accepted[] = {
      {"2024-02-29 23:59:59", 0, "2024-02-29 23:59:59"},
      {"2024-02-29T08:05", 0, "2024-02-29 08:05:00"},
      {"  1899-12-29 06:00  ", 0, "1899-12-29 06:00:00"},
      {"02/29/2024", 0, "2024-02-29 00:00:00"},
      {"2/9/2024 12:30 AM", 0, "2024-02-09 00:30:00"},
      {"02/29/2024 11:15:20 pm", 0, "2024-02-29 23:15:20"},
      {"29 Feb 2024", 0, "2024-02-29 00:00:00"},
      {"1 DECEMBER 100 13:00", 0, "100-12-01 13:00:00"},
      {"23:59:59", 0, "1899-12-30 23:59:59"},
      {"2024-02-29 23:59:59", VAR_DATEVALUEONLY, "2024-02-29 00:00:00"},
      {"2024-02-29 23:59:59", VAR_TIMEVALUEONLY, "1899-12-30 23:59:59"},
  };
  for (const auto& c : accepted) {
    COleDateTimeMS when;
    when.SetStatus(COleDateTimeMS::null);
    ASSERT_TRUE(when.ParseDateTime(c.text, c.flags)) << c.text;
    EXPECT_EQ(when.GetStatus(), COleDateTimeMS::valid);
    EXPECT_EQ(when.Format("%Y-%m-%d %H:%M:%S"), c.shown) << c.text;
  }
  // A text of no known form gives 0, a year outside 100-9999 gives -1; both invalid.
  const struct {
    const char* text;
    double value;
  } refused[] = {
      {"", 0.0},          {"tomorrow", 0.0},     {"2024-02-30", 0.0},  {"29/02/2024", 0.0},    {"2024-02-29T", 0.0},
      {"13:00 PM", 0.0},  {"24:00", 0.0},        {"29 Foo 2024", 0.0}, {"2024-02-29 12", 0.0}, {"02/29/2024 x", 0.0},
      {"99-01-01", -1.0}, {"12/31/10000", -1.0}, {"1 Jan 99", -1.0}};
  for (const auto& c : refused) {
    COleDateTimeMS when(5.0);
    EXPECT_FALSE(when.ParseDateTime(c.text)) << c.text;
    EXPECT_EQ(when.GetStatus(), COleDateTimeMS::invalid) << c.text;
    EXPECT_EQ(static_cast<double>(when), c.value) << c.text;
  }
  // Any other failure of the parser is the OLE exception.
  COleDateTimeMS both;
  EXPECT_THROW(both.ParseDateTime("2024-02-29", VAR_DATEVALUEONLY | VAR_TIMEVALUEONLY), COleException);
}

// Span texts with "%D"; the formats of the string table (tests/res).
TEST(OleDateTimeMS, SpanFormatsAndFormatsFromTheStringTable) {
  EXPECT_EQ(COleDateTimeMSSpan(1.5).Format("%D %H:%M"), "1 12:00");
  EXPECT_EQ(COleDateTimeMSSpan(1.5).Format("%D"), "");  // no conversion left
  EXPECT_EQ(COleDateTimeMSSpan(-1.5).Format("%D %H:%M"), "-1 12:00");
  EXPECT_EQ(COleDateTimeMSSpan(2, 3, 4, 5, 678, 0, 0).Format("%D:%H:%M:%S.%MS"), "2:03:04:05.678");
  // Half a second short of a day counts as the day.
  EXPECT_EQ(COleDateTimeMSSpan(0, 23, 59, 59, 500, 0, 0).Format("%D|%H"), "1|23");
  EXPECT_EQ(COleDateTimeMSSpan(0, COleDateTimeMSSpan::null).Format("%D %H"), "");
  EXPECT_EQ(COleDateTimeMSSpan(1.0, COleDateTimeMSSpan::invalid).Format("%D %H"), "Invalid date/time span");
  EXPECT_EQ(COleDateTimeMSSpan(3000000.0).Format("%D %H"), "Invalid date/time span");  // beyond the year 9999
  EXPECT_EQ(COleDateTimeMSSpan(1.5).Format(IDS_DT_SPAN), "1 12:00");

  COleDateTimeMS when;
  when.SetDateTime(2024, 5, 3, 12, 0, 0, 125, 600);
  EXPECT_EQ(when.FormatRoundPrecision(IDS_DT_ROUNDED, 10, ExtPrecisionMilliSeconds), "12:00:00.130");
  EXPECT_EQ(when.FormatRoundPrecision(9999u, 10, ExtPrecisionMilliSeconds), "");  // no such string
  when.SetStatus(COleDateTimeMS::null);
  EXPECT_EQ(when.FormatRoundPrecision(IDS_DT_ROUNDED, 10, ExtPrecisionMilliSeconds), "");

  // The substitution alone: the format refused stays as it was.
  tagExtendedTimeStruct fields{};
  fields.tm_millisec = 7;
  fields.tm_microsec = 80;
  fields.tm_nanosec = 900;
  std::string format = "%S.%MS|%#MS|%US|%#US|%NS|%#NS";
  ASSERT_TRUE(ZebSubstitiuteExtendedFmt(format, fields));
  EXPECT_EQ(format, "%S.007|7|080|80|900|900");
  format = "%Hh %MS";
  EXPECT_FALSE(ZebSubstitiuteExtendedFmt(format, fields));
  EXPECT_EQ(format, "%Hh %MS");
}

}  // namespace
