#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "zan/server/ZanListEngine.h"
#include "zan/server/tests/FakeSel.h"

namespace {

struct Engine : ::testing::Test {
  FakeSel dev;
  CZsGel gel;
  uint8_t request[ZAN_MAX_PACKET_SIZE];
  uint8_t reply[ZAN_MAX_PACKET_SIZE];
  size_t reply_size = 0;
  zan_error_word list_error = 0;

  void SetUp() override { gel.sel = &dev; }

  // Runs a list the way the execution layer does; false when the checks refuse it.
  bool Run(const std::vector<zan_wire_transaction>& ts, uint8_t owner, uint16_t flags = 0, size_t extra = 0) {
    zan_list_builder b(request, sizeof request, {owner, 7, 0, flags, 0});
    for (const auto& t : ts) EXPECT_TRUE(b.Add(t));
    size_t n = b.Finish();
    if (extra) {  // spare bytes after the last transaction
      std::memset(request + n, 0, extra);
      n += extra;
      zan_put_u16(request, static_cast<uint16_t>(n));
    }
    list_error = 0;
    if (!zan_check_list(request, n, sizeof reply)) return false;
    reply_size = (flags & ZAN_LC_RESERVE_ADDR_RANGE)
                     ? zan_reserve_address_ranges(gel, 0, owner, request, n, reply)
                     : zan_execute_list(request, n, reply, gel, 0, owner, list_error);
    return true;
  }
  std::vector<zan_wire_result> Results() {
    zan_list_reply_reader r;
    EXPECT_TRUE(r.Open(reply, reply_size));
    std::vector<zan_wire_result> out;
    zan_wire_result res;
    while (r.Next(res)) out.push_back(res);
    EXPECT_FALSE(r.truncated());
    return out;
  }
  void Reserve(uint8_t owner, uint8_t kind, uint32_t addr, uint16_t code) {
    ASSERT_TRUE(Run({{kind, 0, code, addr, nullptr, 0}}, owner, ZAN_LC_RESERVE_ADDR_RANGE));
  }
};

const uint8_t kData[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

}  // namespace

TEST_F(Engine, ReadWriteKindsCompareWhatTheyRead) {
  std::memcpy(dev.memory.data() + 0x10, kData, 8);
  ASSERT_TRUE(Run({{ZAN_TRA_RW, 0, 8, 0x10, kData, 0}, {ZAN_TRA_RW, 0, 8, 0x20, kData, 0},
                   {ZAN_TRA_WR, 0, 6, 0x40, kData, 0}, {ZAN_TRA_R, 0, 5, 0x40, nullptr, 0}},
                  1));
  const auto r = Results();
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[0].status, ZAN_RES_DATA_EQUAL);  // read what it writes: no data
  EXPECT_EQ(r[0].data, nullptr);
  EXPECT_EQ(r[1].status, ZAN_RES_DATA_FOLLOWS);  // read zeros, then wrote: the zeros come back
  ASSERT_NE(r[1].data, nullptr);
  EXPECT_EQ(r[1].data[0], 0);
  EXPECT_EQ(r[2].status, ZAN_RES_DATA_EQUAL);
  EXPECT_EQ(r[3].done, 5);
  EXPECT_EQ(r[3].data[4], 5);
  EXPECT_EQ(r[3].data[5], 0);  // padding is zero
  EXPECT_EQ(reply_size, 12u + 4 + 12 + 4 + 4 + 8);
  EXPECT_EQ(reply[5], 7);  // list identifier echoed
}

TEST_F(Engine, FillRepeatsThePatternLittleEndian) {
  ASSERT_TRUE(Run({{ZAN_TRA_FILL, 0, 8, 0x100, nullptr, 0x11223344}, {ZAN_TRA_FILL, 0, 2, 0x200, nullptr, 0x11223344}},
                  1));
  const uint8_t want[8] = {0x44, 0x33, 0x22, 0x11, 0x44, 0x33, 0x22, 0x11};
  EXPECT_EQ(std::memcmp(dev.memory.data() + 0x100, want, 8), 0);
  EXPECT_EQ(dev.memory[0x200], 0x44);
  EXPECT_EQ(dev.memory[0x201], 0x33);
  EXPECT_EQ(dev.memory[0x202], 0);
  EXPECT_EQ(Results()[0].done, 8);
}

TEST_F(Engine, UndefinedTypesSpareBytesAndUpperAddressBits) {
  dev.wide_addresses = true;
  ASSERT_TRUE(Run({{0x35, 0, 4, 0, nullptr, 0}, {ZAN_TRA_64BIT_BASE_ADDR, 0, 0, 0x12, nullptr, 0},
                   {ZAN_TRA_W, 0, 4, 0, kData, 0}},
                  1, 0, 4));
  const auto r = Results();
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].error, 0x08);  // only its header was consumed: the next two ran as listed
  EXPECT_EQ(dev.high, 0x12u);
  EXPECT_EQ(r[2].done, 4);
  EXPECT_EQ(r[2].error, 0x08);  // the spare bytes mark the last result
}

TEST_F(Engine, ReservationsClipOtherClientsOnly) {
  Reserve(1, ZAN_TRA_W, 0x2000, 0x0100);  // client 1 reserves 256 bytes for writing
  EXPECT_EQ(Results()[0].done, 0x0100);
  EXPECT_EQ(gel.reservation_count, 1);
  ASSERT_TRUE(Run({{ZAN_TRA_W, 0, 16, 0x1FF8, kData, 0}, {ZAN_TRA_R, 0, 16, 0x1FF8, nullptr, 0}}, 2));
  auto r = Results();
  EXPECT_EQ(r[0].done, 8);
  EXPECT_EQ(r[0].error, 0x80);
  EXPECT_EQ(r[0].status, ZAN_RES_WRITE_FAILED);
  EXPECT_EQ(r[1].done, 16);  // reads are not blocked by a write reservation
  EXPECT_EQ(r[1].error, 0);
  EXPECT_EQ(reply[4], 0x80);
  EXPECT_EQ(list_error, ZAN_ERR_ADDR_RANGE_RESERVED);
  ASSERT_TRUE(Run({{ZAN_TRA_W, 0, 16, 0x2000, kData, 0}}, 1));  // the owner is not blocked
  EXPECT_EQ(Results()[0].done, 16);
  ASSERT_TRUE(Run({{ZAN_TRA_W, 0, 16, 0x2100, kData, 0}}, 2));  // just past the range
  EXPECT_EQ(Results()[0].error, 0);

  // A read-and-write reservation of client 2 that overlaps is refused.
  Reserve(2, ZAN_TRA_RW, 0x20F0, 0x1010);
  EXPECT_EQ(Results()[0].error, 0x80);
  // A new list of client 1 replaces its ranges, even where it overlaps them.
  Reserve(1, ZAN_TRA_RW, 0x2080, 0x0100);
  EXPECT_EQ(Results()[0].error, 0);
  EXPECT_EQ(gel.reservation_count, 1);
  EXPECT_EQ(gel.reservations[0].start_low, 0x2080u);
  zan_release_reservations(1, gel);
  EXPECT_EQ(gel.reservation_count, 0);
}

// Client 1 holds a write range at 0x2000 (256 bytes) and one at address 0 (16 bytes); client 2
// tries to reach them past the reservation check. The reserved bytes never change.
TEST_F(Engine, ReservationsCannotBePassedBy) {
  ASSERT_TRUE(Run({{ZAN_TRA_W, 0, 0x0100, 0x2000, nullptr, 0}, {ZAN_TRA_W, 0, 0x0010, 0, nullptr, 0}}, 1,
                  ZAN_LC_RESERVE_ADDR_RANGE));
  const zan_wire_transaction upper1{ZAN_TRA_64BIT_BASE_ADDR, 0, 0, 1, nullptr, 0};
  const zan_wire_transaction upper0{ZAN_TRA_64BIT_BASE_ADDR, 0, 0, 0, nullptr, 0};
  const zan_wire_transaction write{ZAN_TRA_W, 0, 16, 0x2000, kData, 0};
  const struct {
    const char* name;
    std::vector<zan_wire_transaction> list;
    size_t checked;  // the result that must report the refusal
    uint8_t error;
    uint16_t asked;  // bytes the device was asked to write (0: not asked at all)
  } cases[] = {
      {"write under a refused upper word", {upper1, write}, 1, 0x08, 0},
      {"fill under a refused upper word", {upper1, {ZAN_TRA_FILL, 0, 16, 0x2000, nullptr, 0xAAAAAAAA}}, 1, 0x08, 0},
      {"write-read under a refused upper word", {upper1, {ZAN_TRA_WR, 0, 16, 0x2000, kData, 0}}, 1, 0x08, 0},
      {"upper word set back to 0", {upper1, upper0, write}, 2, 0x80, 0},
      {"write into the range", {write}, 0, 0x80, 0},
      {"wrap past 0xFFFFFFFF to address 0", {{ZAN_TRA_W, 0, 8, 0xFFFFFFFC, kData, 0}}, 0, 0x80, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dev.writes = 0;
    dev.last_count = 0;
    ASSERT_TRUE(Run(c.list, 2));
    const auto r = Results();
    ASSERT_GT(r.size(), c.checked);
    EXPECT_EQ(r[c.checked].error, c.error);
    EXPECT_EQ(r[c.checked].done, 0);
    EXPECT_EQ(dev.last_count, c.asked);
    EXPECT_NE(list_error, 0u);
    EXPECT_TRUE(std::all_of(dev.memory.begin() + 0x2000, dev.memory.begin() + 0x2100, [](uint8_t b) { return b == 0; }));
  }
  // A base address the device takes lets the list go on.
  ASSERT_TRUE(Run({upper1, upper0, {ZAN_TRA_W, 0, 4, 0x3000, kData, 0}}, 2));
  EXPECT_EQ(Results()[2].done, 4);
  // Reads under a refused upper word do not run either.
  dev.reads = 0;
  ASSERT_TRUE(Run({upper1, {ZAN_TRA_R, 0, 4, 0x3000, nullptr, 0}}, 2));
  EXPECT_EQ(Results()[1].error, 0x08);
  EXPECT_EQ(dev.reads, 0);
}

TEST_F(Engine, AReservationOfLengthZeroIsRefused) {
  Reserve(1, ZAN_TRA_W, 0x2000, 0x0000);
  EXPECT_EQ(Results()[0].error, 0x08);
  EXPECT_EQ(gel.reservation_count, 0);
}

TEST_F(Engine, TheThirtyThirdReservationIsRefused) {
  std::vector<zan_wire_transaction> ts;
  for (uint32_t i = 0; i < 33; ++i) ts.push_back({ZAN_TRA_W, 0, 0x0010, 0x10000 - 0x100 * i, nullptr, 0});
  ASSERT_TRUE(Run(ts, 3, ZAN_LC_RESERVE_ADDR_RANGE));
  const auto r = Results();
  ASSERT_EQ(r.size(), 33u);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(r[i].error, 0) << i;
  EXPECT_EQ(r[32].error, 0x08);
  EXPECT_EQ(gel.reservation_count, 32);
  for (int i = 1; i < 32; ++i) EXPECT_LT(gel.reservations[i - 1].start_low, gel.reservations[i].start_low);
}

TEST_F(Engine, ListsBeyondTheirBoundsAreRefusedWhole) {
  // Announces more transactions than the packet holds.
  zan_list_builder b(request, sizeof request, {1, 1, 0, 0, 0});
  b.Add({ZAN_TRA_W, 0, 4, 0, kData, 0});
  const size_t n = b.Finish();
  request[5] = 3;
  EXPECT_FALSE(zan_check_list(request, n, sizeof reply));
  // Reads whose data would pass the reply's limit.
  std::vector<zan_wire_transaction> reads(3, {ZAN_TRA_R, 0, 400, 0, nullptr, 0});
  EXPECT_FALSE(Run(reads, 1));
  EXPECT_TRUE(Run({reads[0], reads[0]}, 1));
  // A fill beyond the pattern buffer.
  EXPECT_FALSE(Run({{ZAN_TRA_FILL, 0, 4096, 0, nullptr, 1}}, 1));
  EXPECT_TRUE(Run({{ZAN_TRA_FILL, 0, 2048, 0, nullptr, 1}}, 1));
  EXPECT_EQ(dev.writes, 1);  // only the fill that fits wrote; refused lists wrote nothing
}
