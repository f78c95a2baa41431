// The address ranges krvhost reports a load with: merging, and what a cover leaves out.
#include <gtest/gtest.h>

#include "host/FlashMods.h"

namespace {

using krvhost::AddressRange;
using Ranges = std::vector<AddressRange>;

TEST(AddressRangeTest, MergeJoinsOverlappingAndTouchingRangesInAddressOrder) {
  EXPECT_EQ(krvhost::MergeRanges({{0x30, 0x40}, {0x10, 0x20}, {0x20, 0x28}, {0x50, 0x50}, {0x38, 0x60}}),
            (Ranges{{0x10, 0x28}, {0x30, 0x60}}));
  EXPECT_EQ(krvhost::MergeRanges({}), Ranges{});
}

TEST(AddressRangeTest, OutsideIsWhatNoCoverHolds) {
  const Ranges flash = {{0x0, 0x40000}};
  const struct {
    Ranges ranges, cover, outside;
  } cases[] = {
      {{{0x100, 0x110}}, flash, {}},
      {{{0x3FFF8, 0x40008}}, flash, {{0x40000, 0x40008}}},  // across the end
      {{{0x20000000, 0x20000010}, {0x20000010, 0x20000020}}, flash, {{0x20000000, 0x20000020}}},
      {{{0x0, 0x100}}, {{0x10, 0x20}, {0x30, 0x40}}, {{0x0, 0x10}, {0x20, 0x30}, {0x40, 0x100}}},  // holes
      {{{0xFFFFFFF0, 0x100000000}}, flash, {{0xFFFFFFF0, 0x100000000}}},  // up to the last address
      {{{0x0, 0x100}}, {}, {{0x0, 0x100}}},
  };
  for (const auto& c : cases) EXPECT_EQ(krvhost::RangesOutside(c.ranges, c.cover), c.outside);
}

}  // namespace
