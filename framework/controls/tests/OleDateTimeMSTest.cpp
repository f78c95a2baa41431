// Dates and spans with milliseconds: construction through the calendar, the text forms with
// the sub-second tokens, the format check and the arithmetic of negative dates.
#include <gtest/gtest.h>

#include <cstdio>

#include "framework/controls/OleDateTimeMS.h"
#include "platform/core/Calendar.h"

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

}  // namespace
