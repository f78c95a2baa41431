// LOMA with the boards of the 32-bit core's generations (zr12.ini, zr13.ini, zr131.ini, zr20.ini,
// zr16-first.ini) and the two-core board (zr2-dual.ini) through the device access client library
// only: each core's debug window on map 0, a halt request written there over JTAG, the IO status
// halt bits and a supervisor reset code through the options of map 132; on the first-generation
// boards the protection register sets, SBSRC and the protected write.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zan/server/tests/LomaMakerBoard.h"

namespace {

constexpr uint32_t kGenKey[4] = {0x11223344, 0x55667788, 0x99AABBCC, 0xDDEEFF00};
constexpr uint32_t kGenResetAndHalt = 6, kGenReset = 2;
constexpr uint32_t kGenDbgsr = 0xFD00, kGenPc = 0xFE08, kGenBoot = 0x80000000;
constexpr uint32_t kGenIoInfo = 0xC8200, kGenOjconf = 0xC8700;

struct GenCase {
  const char* file;
  uint32_t id;
  uint32_t window;
  bool keyed;
  uint32_t pairBits;  // DBGSR bits 13-15
  uint32_t haltBit;   // the IO status bit of core 0
  uint32_t idAt;      // the identification word outside DBGSR, or 0
  uint32_t idWord;
  bool haltsAtReset;  // false: the early parts' reset sends no halt request (MAKER-DEVICES.md 6.2)
};

class LomaZrGen : public LomaMakerBoard, public ::testing::WithParamInterface<GenCase> {
 protected:
  const char* Board() override { return GetParam().file; }

  uint32_t Read32(uint8_t map, uint32_t address, zan_error_word* e = nullptr) {
    std::vector<uint8_t> data(4);
    const zan_error_word err = Access(ZAN_TRA_R, map, address, data);
    if (e)
      *e = err;
    else
      EXPECT_EQ(err, 0u) << std::hex << address;
    return zan_get_u32(data.data());
  }
  zan_error_word Write32(uint8_t map, uint32_t address, uint32_t value) {
    std::vector<uint8_t> data(4);
    zan_put_u32(data.data(), value);
    return Access(ZAN_TRA_W, map, address, data);
  }
  const uint32_t* Key() const { return GetParam().keyed ? kGenKey : apipeer::kZeroKey; }
};

}  // namespace

TEST_P(LomaZrGen, TheDebugWindowOnMapZeroAndAHaltRequestOverJtag) {
  const GenCase& c = GetParam();
  ASSERT_EQ(connectError, 0u);
  EXPECT_EQ(info.id0, c.id);
  ASSERT_EQ(Init(kGenResetAndHalt, Key()), 0u);
  // The windows of the two-core part lie in its slow range: the probe runs at its clock.
  std::vector<uint8_t> clock(4);
  zan_put_u32(clock.data(), 3000000);
  ASSERT_EQ(Access(ZAN_TRA_W, ZAN_MAP_ACCESS_HW, DAE_ARW_JTAG_TCK_FREQUENCY, clock), 0u);
  // Halted at the reset address with no stop cause; 2.0 shows its pair count.
  if (c.haltsAtReset) {
    EXPECT_EQ(Read32(0, c.window + kGenDbgsr), 2u | c.pairBits);
    EXPECT_EQ(Read32(0, c.window + kGenPc), kGenBoot);
    EXPECT_EQ(Read32(ZAN_MAP_ACCESS_HW, kGenIoInfo) & 0x1404, 4u | c.haltBit);
  } else {
    EXPECT_EQ(Read32(0, c.window + kGenDbgsr), c.pairBits);
  }
  if (c.idAt) {
    EXPECT_EQ(Read32(0, c.idAt), c.idWord);
  }

  // Reset and run, then the debug enable and the halt request written on map 0.
  ASSERT_EQ(Init(kGenReset, Key()), 0u);
  EXPECT_EQ(Read32(ZAN_MAP_ACCESS_HW, kGenIoInfo) & c.haltBit, 0u);
  for (uint32_t word : {0xC3u, 0x3Cu, 0xC3u, 0x3Cu}) ASSERT_EQ(Write32(0, 0xF0000478, word), 0u);
  ASSERT_EQ(Write32(0, c.window + kGenDbgsr, 0x16), 0u);
  const uint32_t dbgsr = Read32(0, c.window + kGenDbgsr);
  EXPECT_EQ(dbgsr & 3U, 3u);           // debug enabled, halted
  EXPECT_EQ((dbgsr >> 8) & 0x1F, 1u);  // the stop cause of a halt request
  EXPECT_EQ(Read32(ZAN_MAP_ACCESS_HW, kGenIoInfo) & c.haltBit, c.haltBit);

  // The supervisor's system reset code with halt: a device reset, halted at the reset address.
  zan_error_word e = Write32(ZAN_MAP_ACCESS_HW, kGenOjconf, 0x303);
  EXPECT_EQ(e & ~ZAN_ERR_DEVICE_RESET, 0u);
  const uint32_t status = Read32(ZAN_MAP_ACCESS_HW, kGenIoInfo, &e);
  EXPECT_EQ(e & ~ZAN_ERR_DEVICE_RESET, 0u);
  EXPECT_EQ(status & c.haltBit, c.haltBit);
  ASSERT_EQ(Init(0, Key()) & ~ZAN_ERR_DEVICE_RESET, 0u);  // a keyed part locks again at a reset
  EXPECT_EQ(Read32(0, c.window + kGenPc), kGenBoot);
  EXPECT_EQ((Read32(0, c.window + kGenDbgsr) >> 8) & 0x1F, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Boards, LomaZrGen,
    ::testing::Values(GenCase{"zr12.ini", 0x0101C083, 0xFFFF0000, false, 0, 0x1000, 0xF0000074, 0x00008112, false},
                      GenCase{"zr13.ini", 0x0117C083, 0xF7E10000, false, 0, 0x1000, 0xF0000074, 0x00000213, true},
                      GenCase{"zr131.ini", 0x0126C083, 0xF7E10000, false, 0, 0x1000, 0xF7E1FE18, 0x00000313, true},
                      GenCase{"zr20.ini", 0x0175C083, 0xF7E10000, true, 3u << 13, 0x400, 0, 0, true},
                      GenCase{"zr16-first.ini", 0x0145C083, 0xF7E10000, false, 0, 0x1000, 0, 0, true},
                      GenCase{"zr2-dual.ini", 0x0151C083, 0xF8810000, true, 0, 0x400, 0, 0, true}),
    [](const auto& info) {
      std::string n = info.param.file;
      for (char& ch : n)
        if (ch == '-' || ch == '.') ch = '_';
      return n;
    });

namespace {

// The first-generation boards through LOMA: the window, the four protection register sets and SBSRC
// on map 0, the break trigger block of the first-generation port, and its protected write list.
class LomaZrFirst : public LomaZrGen {};

}  // namespace

TEST_P(LomaZrFirst, FourSetsSbsrcAndTheProtectedWriteOnMapZero) {
  const GenCase& c = GetParam();
  ASSERT_EQ(connectError, 0u);
  ASSERT_EQ(Init(kGenResetAndHalt, Key()), 0u);
  for (uint32_t word : {0xC3u, 0x3Cu, 0xC3u, 0x3Cu}) ASSERT_EQ(Write32(0, 0xF0000478, word), 0u);
  // The four sets' words and SBSRC keep what the port writes.
  for (uint32_t set = 0; set < 4; ++set) {
    for (uint32_t off : {0xC000u, 0xC00Cu, 0xD004u, 0xD008u}) {
      ASSERT_EQ(Write32(0, c.window + off + 0x400 * set, 0x1000 * set + off), 0u);
      EXPECT_EQ(Read32(0, c.window + off + 0x400 * set), 0x1000 * set + off);
    }
    for (uint32_t off : {0xE000u, 0xE200u}) {
      ASSERT_EQ(Write32(0, c.window + off + 0x80 * set, 0x2900 | set), 0u);
      EXPECT_EQ(Read32(0, c.window + off + 0x80 * set), 0x2900 | set);
    }
  }
  ASSERT_EQ(Write32(0, c.window - 0x44, 0x1405), 0u);
  EXPECT_EQ(Read32(0, c.window - 0x44), 0x1405u);
  // The break trigger block of position 0 on a running core: set 0's code range 0, mode 0x29 in its
  // low byte, TR0EVT 0x22; the core halts with cause 16.
  ASSERT_EQ(Write32(0, c.window + 0xFD00, 4), 0u);
  for (uint32_t off : {0xE000u, 0xE200u}) ASSERT_EQ(Write32(0, c.window + off, 0), 0u);
  ASSERT_EQ(Write32(0, c.window + 0xD000, 0), 0u);
  ASSERT_EQ(Write32(0, c.window + 0xD004, 0xFFFFFFFF), 0u);
  ASSERT_EQ(Write32(0, c.window + 0xE200, 0x29), 0u);
  ASSERT_EQ(Write32(0, c.window + 0xFD20, 0x22), 0u);
  uint32_t dbgsr = 0;
  for (int i = 0; i < 20 && !(dbgsr & 2); ++i) dbgsr = Read32(0, c.window + 0xFD00);
  EXPECT_EQ(dbgsr & 3U, 3u);
  EXPECT_EQ((dbgsr >> 8) & 0x1F, 16u);
  // PVX_CS is protected: a plain write is refused, the target interface's protected write goes
  // through (1.3: the watchdog word pair's list of five writes; 1.3.1: the control word's pair).
  std::vector<uint8_t> one(4);
  zan_put_u32(one.data(), 1);
  EXPECT_NE(Access(ZAN_TRA_W, 0, 0xF0043F10, one), 0u);
  if (c.idAt == 0xF0000074) {
    const uint32_t q = Read32(0, 0xF0000020), r = Read32(0, 0xF0000024);
    const uint32_t p = (q & ~0x0EU) | (r & 0x0CU) | 0xF0U, m = (q & 0xFFFFFF00U) | 0xF2U;
    std::vector<std::vector<uint8_t>> values(5, std::vector<uint8_t>(4));
    const std::pair<uint32_t, uint32_t> list[] = {
        {0xF0000020, p}, {0xF0000020, m}, {0xF0043F10, 1}, {0xF0000020, p & ~1U}, {0xF0000020, m | 1U}};
    std::vector<zan_transaction> entries;
    for (size_t i = 0; i < 5; ++i) {
      zan_put_u32(values[i].data(), list[i].second);
      entries.push_back(Entry(ZAN_TRA_W, 0, list[i].first, values[i]));
    }
    EXPECT_EQ(Exchange(entries), 0u);
    EXPECT_EQ(Read32(0, 0xF0000020) & 1U, 1u);
  } else {
    ASSERT_EQ(Write32(0, 0xF000047C, 0xC0), 0u);
    ASSERT_EQ(Write32(0, 0xF0043F10, 1), 0u);
    ASSERT_EQ(Write32(0, 0xF000047C, 0x40), 0u);
  }
  EXPECT_EQ(Read32(0, 0xF0043F10) & 1U, 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Boards, LomaZrFirst,
    ::testing::Values(GenCase{"zr13.ini", 0x0117C083, 0xF7E10000, false, 0, 0x1000, 0xF0000074, 0x00000213, true},
                      GenCase{"zr131.ini", 0x0126C083, 0xF7E10000, false, 0, 0x1000, 0xF7E1FE18, 0x00000313, true}),
    [](const auto& info) {
      std::string n = info.param.file;
      for (char& ch : n)
        if (ch == '-' || ch == '.') ch = '_';
      return n;
    });
