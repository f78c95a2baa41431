// The end of krvhost's result lines: bytes, wall time and the rate with its unit.
#include <gtest/gtest.h>

#include "host/Progress.h"

namespace {

TEST(JobSummaryTest, RateInKiBBelowOneMiBElseInMiB) {
  const struct {
    uint64_t bytes;
    double seconds;
    const char* text;
  } kCases[] = {
      {1048576, 2.98, "1048576 bytes in 2.98 s (344 KiB/s)"},
      {1, 0.5, "1 byte in 0.50 s (0 KiB/s)"},
      {1023 * 1024, 1.0, "1047552 bytes in 1.00 s (1023 KiB/s)"},
      // A rate that would round to 1024 KiB/s is 1 MiB/s.
      {1048100, 1.0, "1048100 bytes in 1.00 s (1.00 MiB/s)"},
      {3 * 1048576, 2.0, "3145728 bytes in 2.00 s (1.50 MiB/s)"},
      {0, 0.004, "0 bytes in 0.00 s (0 KiB/s)"},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(krvhost::JobSummary(c.bytes, c.seconds), c.text) << c.bytes << " " << c.seconds;
  // A job shorter than the clock resolves still has a finite rate.
  EXPECT_EQ(krvhost::JobSummary(2048, 0).find("inf"), std::string::npos);
}

}  // namespace
