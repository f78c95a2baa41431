// Address range lists: merging on overlap and contact with the newest bytes winning, reads that
// need the first address stored, the cursor walks, and a range at the top of the address space.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "framework/controls/Ranges.h"

namespace {

// Exercises CRanges, a list of address ranges that each own their bytes, and the free function
// CopyRange. Put fills the list through Write, Layout turns it into start and size pairs for
// comparison, and Read shows which bytes survived a merge. The fixture empties the list when a
// test ends.
struct RangesFixture : ::testing::Test {
  ~RangesFixture() override { ranges.RemoveAll(); }
  // Writes `size` bytes of `fill` at `start`.
  void Put(ULONG start, ULONG size, BYTE fill) {
    // This buffer is gone when Put returns, so later reads rely on the list having copied the
    // bytes.
    std::vector<BYTE> bytes(size, fill);
    ranges.Write(start, size, bytes.data());
  }
  // Keeps the list's own order, so comparing layouts also checks that ranges are sorted by
  // address.
  std::vector<std::pair<ULONG, ULONG>> Layout() const {
    std::vector<std::pair<ULONG, ULONG>> out;
    for (const tagRANGE& r : ranges.GetRanges()) out.emplace_back(r.start, r.size);
    return out;
  }
  CRanges ranges;
};

TEST_F(RangesFixture, InsertMergesOverlapsAndContactsAndNewBytesWin) {
  struct Step {
    ULONG start, size;
    BYTE fill;
  };
  // In "overlap keeps the old tail", 0x100 to 0x107 holds 1, then 0x0FC to 0x101 is written with
  // 2. The union is 0x0FC to 0x107, 12 bytes, and 0x107 still holds 1. In the cases at the top,
  // start + size is 0x100000000, which wraps to 0 in 32 bits; this must not count as contact with
  // address 0.
  const struct {
    const char* what;
    std::vector<Step> puts;
    std::vector<std::pair<ULONG, ULONG>> layout;
    ULONG probe;  // an address whose byte is checked
    BYTE expected;
  } cases[] = {
      {"contact at the end", {{0x100, 4, 1}, {0x104, 4, 2}}, {{0x100, 8}}, 0x103, 1},
      {"inside changes in place", {{0x100, 8, 1}, {0x102, 1, 3}}, {{0x100, 8}}, 0x102, 3},
      {"start 0 touches a successor", {{0x4, 4, 1}, {0x0, 4, 2}}, {{0x0, 8}}, 0x5, 1},
      {"swallows two ranges", {{0x110, 0x10, 1}, {0x180, 0x10, 2}, {0x100, 0x100, 9}}, {{0x100, 0x100}}, 0x185, 9},
      {"contact at the start", {{0x104, 4, 1}, {0x100, 4, 2}}, {{0x100, 8}}, 0x100, 2},
      {"apart stays apart", {{0x100, 4, 1}, {0x105, 4, 2}}, {{0x100, 4}, {0x105, 4}}, 0x105, 2},
      {"overlap keeps the old tail", {{0x100, 8, 1}, {0x0FC, 6, 2}}, {{0x0FC, 12}}, 0x107, 1},
      {"ends at the top", {{0xFFFFFFF0u, 0x10, 1}, {0xFFFFFFF8u, 8, 2}}, {{0xFFFFFFF0u, 0x10}}, 0xFFFFFFFFu, 2},
      {"top and bottom stay apart", {{0xFFFFFFFCu, 4, 1}, {0x0, 4, 2}}, {{0x0, 4}, {0xFFFFFFFCu, 4}}, 0xFFFFFFFCu, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ranges.RemoveAll();
    for (const auto& p : c.puts) Put(p.start, p.size, p.fill);
    EXPECT_EQ(Layout(), c.layout);
    // No case writes 0xEE, so a byte that Read failed to fill stands out.
    BYTE byte = 0xEE;
    ASSERT_EQ(ranges.Read(c.probe, 1, &byte), 1);
    EXPECT_EQ(byte, c.expected);
  }
}

TEST_F(RangesFixture, ReadNeedsTheFirstAddressAndCopiesEveryLaterRange) {
  Put(0x100, 8, 0x11);
  Put(0x10A, 2, 0x22);
  BYTE buffer[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  EXPECT_EQ(ranges.Read(0x0FF, 4, buffer), 0);
  EXPECT_EQ(std::vector<BYTE>(buffer, buffer + 4), std::vector<BYTE>(4, 0xEE));

  BYTE span[6] = {0, 0, 0, 0, 0, 0};
  // Covers 0x106 to 0x10B: two bytes from the first range, 0x108 and 0x109 in no range, then two
  // bytes from the second.
  ASSERT_EQ(ranges.Read(0x106, 6, span), 1);
  EXPECT_EQ(std::vector<BYTE>(span, span + 6), (std::vector<BYTE>{0x11, 0x11, 0, 0, 0x22, 0x22}));
}

TEST_F(RangesFixture, NextAvailableAddressesAndRangesAndRemovingTheHead) {
  Put(0x100, 8, 1);
  Put(0x200, 8, 2);
  ULONG adr = 0x104;
  EXPECT_EQ(ranges.NextAvailAdr(adr), 1);
  EXPECT_EQ(adr, 0x104u);
  adr = 0x150;
  EXPECT_EQ(ranges.NextAvailAdr(adr), 1);
  EXPECT_EQ(adr, 0x200u);
  adr = 0x300;
  EXPECT_EQ(ranges.NextAvailAdr(adr), 0);
  EXPECT_EQ(ranges.ContainsAdr(0x207), 1);
  EXPECT_EQ(ranges.ContainsAdr(0x208), 0);

  tagRANGE wanted{0x1F0, 0x11, nullptr};  // reaches 0x200: runs to that range's end
  ASSERT_EQ(ranges.NextAvailRange(wanted), 1);
  EXPECT_EQ(wanted.start, 0x200u);
  EXPECT_EQ(wanted.size, 8u);
  // The range at 0x100 ends at 0x107, so 6 bytes remain from 0x102, although only 1 was asked for.
  tagRANGE inside{0x102, 1, nullptr};
  ASSERT_EQ(ranges.NextAvailRange(inside), 1);
  EXPECT_EQ(inside.start, 0x102u);
  EXPECT_EQ(inside.size, 6u);
  // Its last address is 0x1FF, one short of the next range.
  tagRANGE shortOfIt{0x1F0, 0x10, nullptr};
  EXPECT_EQ(ranges.NextAvailRange(shortOfIt), 0);

  // The removed range hands its data over to the caller, who has to free it with delete[].
  tagRANGE head = ranges.RemoveHead();
  EXPECT_EQ(head.start, 0x100u);
  ASSERT_NE(head.data, nullptr);
  EXPECT_EQ(head.data[7], 1);
  delete[] head.data;
  EXPECT_EQ(Layout(), (std::vector<std::pair<ULONG, ULONG>>{{0x200, 8}}));
}

TEST(CopyRangeTest, CopiesTheOverlapUpToTheTopOfTheAddressSpace) {
  BYTE low[4] = {}, top[4] = {1, 2, 3, 4};
  tagRANGE dst{0xFFFFFFFEu, 2, low};
  tagRANGE src{0xFFFFFFFCu, 4, top};
  // The destination starts 2 bytes into the source, so it receives the source's third and fourth
  // bytes.
  EXPECT_EQ(CopyRange(&dst, &src), 1);
  EXPECT_EQ(low[0], 3);
  EXPECT_EQ(low[1], 4);
  tagRANGE apart{0x0, 4, top};
  EXPECT_EQ(CopyRange(&dst, &apart), 0);
}

}  // namespace
