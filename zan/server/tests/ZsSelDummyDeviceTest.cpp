/*
 * Tests the in-memory dummy device by direct calls, with no server or layer around it. Each test
 * gets a fresh, locked device with a reset still to report, so the first call that can report it
 * does. Tests that need data access call Unlock first, which uses up that report and then presents
 * the key. The members buf and done carry the data and byte count of the latest access between the
 * helpers and the checks.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "zan/include/ZanPackets.h"
#include "zan/server/ZsSelDummyDevice.h"

namespace {
const uint32_t kZeroKey[4] = {0, 0, 0, 0};
const uint32_t kWrongKey[4] = {1, 2, 3, 4};

struct Dummy : ::testing::Test {
  CZsSelDummyDevice dev;
  // Larger than the biggest count the tests pass, 1028, so even a refused size names real memory.
  uint8_t buf[2048] = {};
  uint16_t done = 0;
  void SetUp() override { dev.Init(0, nullptr, nullptr); }
  zan_error_word Read(uint8_t map, uint32_t addr, uint16_t count) {
    zan_error_word e = 0;
    dev.Read(0, map, addr, count, buf, done, e);
    return e;
  }
  zan_error_word Write(uint8_t map, uint32_t addr, uint16_t count) {
    zan_error_word e = 0;
    dev.Write(0, map, addr, count, buf, done, e);
    return e;
  }
  zan_error_word Init(const uint32_t* key, uint32_t option = 0) {
    zan_error_word e = 0;
    dev.InitDevice(0, key, option, e);
    return e;
  }
  // Connecting first takes the pending reset report; otherwise Init would return DEVICE_RESET and
  // the assertion would fail. A failed ASSERT leaves only this helper, and the calling test goes
  // on.
  void Unlock() {
    zan_device_info info;
    zan_error_word e = 0;
    dev.ConnectToDevice(0, info, e);
    ASSERT_EQ(Init(ZAN_DUMMY_DEVICE_KEY), 0u);
  }
};
}  // namespace

TEST_F(Dummy, ConnectReportsTheResetOnceAndDescribesTheDevice) {
  zan_device_info info;
  zan_error_word e = 0;
  dev.ConnectToDevice(0, info, e);
  EXPECT_EQ(e, ZAN_ERR_DEVICE_RESET);
  dev.ConnectToDevice(0, info, e);
  EXPECT_EQ(e, 0u);
  EXPECT_EQ(zan_text(info.name), "DummyDevice");
  EXPECT_EQ(info.id0, 0x12345DD0u);
  EXPECT_EQ(info.id1, 0x12345DD1u);
  EXPECT_EQ(info.maps[0], 2);
  for (int m = 1; m < 64; ++m) EXPECT_EQ(info.maps[m], 0);
  dev.ConnectToDevice(1, info, e);
  EXPECT_EQ(e, ZAN_ERR_DEVICE_ACCESS);
}

TEST_F(Dummy, LockedUntilTheUnlockKey) {
  // The first access reports the reset and the lock together; later ones report the lock alone.
  EXPECT_EQ(Read(0, 0, 4), ZAN_ERR_DEVICE_RESET | ZAN_ERR_DEVICE_LOCKED);
  EXPECT_EQ(Init(kZeroKey), ZAN_ERR_DEVICE_LOCKED);
  EXPECT_EQ(Init(kWrongKey), ZAN_ERR_DEVICE_LOCKED);
  EXPECT_EQ(Read(0, 0, 4), ZAN_ERR_DEVICE_LOCKED);
  EXPECT_EQ(Init(ZAN_DUMMY_DEVICE_KEY), 0u);
  EXPECT_EQ(Read(0, 0, 4), 0u);
  EXPECT_EQ(done, 4);
  EXPECT_EQ(Init(kZeroKey), 0u);  // zero keeps an unlocked device unlocked
  // A wrong key is answered with DEVICE_LOCKED, yet the device stays unlocked.
  EXPECT_EQ(Init(kWrongKey), ZAN_ERR_DEVICE_LOCKED);
  EXPECT_TRUE(dev.unlocked());
}

TEST_F(Dummy, SizeAndAlignmentRules) {
  Unlock();
  const struct {
    uint32_t addr;
    uint16_t count;
    zan_error_word error;
    uint16_t done;
  } cases[] = {
      {0x001, 1, 0, 1},     {0xFFF, 1, 0, 1},   {0x002, 2, 0, 2},  {0x001, 2, ZAN_ERR_DEVICE_DATA, 0},
      {0x000, 3, ZAN_ERR_DEVICE_DATA, 0},       {0x004, 4, 0, 4},  {0x002, 4, ZAN_ERR_DEVICE_DATA, 0},
      {0x000, 6, ZAN_ERR_DEVICE_DATA, 0},       {0x000, 1024, 0, 1024},
      {0x000, 1028, ZAN_ERR_DEVICE_DATA, 0},    {0xFFC, 8, ZAN_ERR_DEVICE_DATA, 4},
      {0x1000, 4, ZAN_ERR_DEVICE_DATA, 0},      {0x000, 0, 0, 0},
  };
  // The same pair is read and then written, since both directions share the rules. For 8 bytes at
  // 0xFFC just 4 fit below 0x1000, so done is 4 along with the error. A refused access must also
  // set done back to 0: 2 bytes at 0x001 follow an access that left it at 2.
  for (const auto& c : cases) {
    EXPECT_EQ(Read(0, c.addr, c.count), c.error) << c.addr << "/" << c.count;
    EXPECT_EQ(done, c.done) << c.addr << "/" << c.count;
    EXPECT_EQ(Write(0, c.addr, c.count), c.error) << c.addr << "/" << c.count;
    EXPECT_EQ(done, c.done);
  }
}

TEST_F(Dummy, MemoryKeepsDataAndHardResetClearsIt) {
  Unlock();
  for (int i = 0; i < 8; ++i) buf[i] = static_cast<uint8_t>(0xA0 + i);
  ASSERT_EQ(Write(0, 0x100, 8), 0u);
  // Wiped so that the bytes checked next can only come from the device.
  std::memset(buf, 0, 8);
  ASSERT_EQ(Read(0, 0x100, 8), 0u);
  EXPECT_EQ(buf[7], 0xA7);
  // A plain reset neither clears nor locks.
  EXPECT_EQ(Init(kZeroKey, ZAN_DIO_RESET), 0u);
  ASSERT_EQ(Read(0, 0x100, 8), 0u);
  EXPECT_EQ(buf[0], 0xA0);
  // Reset and halt clears the memory, locks the device and reports the reset.
  EXPECT_EQ(Init(kZeroKey, ZAN_DIO_RESET_AND_HALT), ZAN_ERR_DEVICE_RESET | ZAN_ERR_DEVICE_LOCKED);
  EXPECT_EQ(Read(0, 0x100, 8), ZAN_ERR_DEVICE_LOCKED);
  // The reset is applied before the key is judged, so one call clears, locks and unlocks again,
  // and only the reset is reported.
  EXPECT_EQ(Init(ZAN_DUMMY_DEVICE_KEY, ZAN_DIO_HARD_RESET), ZAN_ERR_DEVICE_RESET);
  ASSERT_EQ(Read(0, 0x100, 8), 0u);
  EXPECT_EQ(buf[0], 0);
}

TEST_F(Dummy, AccessHardwareMap) {
  Unlock();
  ASSERT_EQ(Read(ZAN_MAP_ACCESS_HW, 0, 96), 0u);
  zan_ecf_name_info record;
  zan_decode_ecf_name_info(buf, record);
  EXPECT_EQ(zan_text(record.name), "DummyDevice");
  EXPECT_EQ(zan_text(record.provider), "Quendra");
  EXPECT_EQ(record.version[0], 1);
  EXPECT_EQ(zan_text(record.build_date), "Aug 12 2013");
  // The record ends after 96 bytes: these are delivered, and the 4 missing ones make the error.
  EXPECT_EQ(Read(ZAN_MAP_ACCESS_HW, 0, 100), ZAN_ERR_DEVICE_DATA);
  EXPECT_EQ(done, 96);
  EXPECT_EQ(Read(ZAN_MAP_ACCESS_HW, 0x8000, 4), ZAN_ERR_DEVICE_ACCESS);
  EXPECT_EQ(Write(ZAN_MAP_ACCESS_HW, 0, 4), ZAN_ERR_DEVICE_ACCESS);
  // Map 1 is not served here, in line with the 0 that connect reports for it.
  EXPECT_EQ(Read(1, 0, 4), ZAN_ERR_DEVICE_ACCESS);
  zan_error_word e = 0;
  dev.SetAddrHigh(0, 1, e);
  EXPECT_EQ(e, ZAN_ERR_DEVICE_DATA);
  EXPECT_EQ(dev.ChannelClose(), 3);
}
