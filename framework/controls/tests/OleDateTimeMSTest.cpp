// Dates and spans with milliseconds: construction through the calendar, the text forms with
// the sub-second tokens, the format check and the arithmetic of negative dates.
#include <gtest/gtest.h>

#include "framework/controls/OleDateTimeMS.h"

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

}  // namespace
