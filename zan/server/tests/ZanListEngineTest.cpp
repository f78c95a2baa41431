#include <gtest/gtest.h>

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
