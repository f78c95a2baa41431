// LOMA with the maker's three-core board (zr2-multi.ini) through the device access client library
// only: the three cores' windows and the co-processor on both maps, and a flash driver command run
// on core 0 the way the target interface runs a target routine (memory writes, then polls).
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "platform/core/Text.h"
#include "zan/server/tests/LomaMakerBoard.h"

namespace {

constexpr uint32_t kZ2Key[4] = {0x11223344, 0x55667788, 0x99AABBCC, 0xDDEEFF00};
constexpr uint32_t kZ2ResetAndHalt = 6;
constexpr uint32_t kZ2Windows[3] = {0xF8810000, 0xF8830000, 0xF8850000};
constexpr uint32_t kZ2Dbgsr = 0xFD00, kZ2Swevt = 0xFD10, kZ2Pc = 0xFE08, kZ2D0 = 0xFF00;
constexpr uint32_t kZ2Pvx = 0xF0043F00, kZ2Srn = 0xF0038400, kZ2PvxData = 0xF0068000;
constexpr uint32_t kZ2Ram = 0xD0000000;

class LomaZr2Multi : public LomaMakerBoard {
 protected:
  const char* Board() override { return "zr2-multi-locked.ini"; }

  uint32_t Read32(uint8_t map, uint32_t address) {
    std::vector<uint8_t> data(4);
    EXPECT_EQ(Access(ZAN_TRA_R, map, address, data), 0u) << std::hex << address;
    return zan_get_u32(data.data());
  }
  void Write32(uint8_t map, uint32_t address, uint32_t value) {
    std::vector<uint8_t> data(4);
    zan_put_u32(data.data(), value);
    EXPECT_EQ(Access(ZAN_TRA_W, map, address, data), 0u) << std::hex << address;
  }
  void Ready() {
    ASSERT_EQ(connectError, 0u);
    ASSERT_EQ(Init(kZ2ResetAndHalt, kZ2Key), 0u);
    // The windows lie in the part's slow range: the probe runs at its clock.
    std::vector<uint8_t> clock(4);
    zan_put_u32(clock.data(), 3000000);
    ASSERT_EQ(Access(ZAN_TRA_W, ZAN_MAP_ACCESS_HW, DAE_ARW_JTAG_TCK_FREQUENCY, clock), 0u);
  }
};

}  // namespace

TEST_F(LomaZr2Multi, ThreeWindowsAndTheCoprocessorOnBothMaps) {
  ASSERT_NO_FATAL_FAILURE(Ready());
  EXPECT_EQ(info.id0, 0x0151C083u);
  for (uint8_t map : {0, 1}) {
    for (unsigned n = 0; n < 3; ++n) {
      EXPECT_EQ(Read32(map, kZ2Windows[n] + kZ2Dbgsr), 2u) << int{map} << " core " << n;  // halted, no cause
      EXPECT_EQ(Read32(map, kZ2Windows[n] + kZ2Pc), n == 0 ? 0x80000000u : 0xAFFF0120u) << int{map} << " core " << n;
    }
    Write32(map, kZ2Pvx + 0x18, 0x5A000000u | map);
    EXPECT_EQ(Read32(1 - map, kZ2Pvx + 0x18), 0x5A000000u | map);
  }
  const std::string state = Control("state");
  EXPECT_EQ(StateField(state, "core32_1"), "boot-loop");
  EXPECT_EQ(StateField(state, "core32_2"), "boot-loop");

  // A service request for a channel whose context is not active: refused, traced, nothing runs.
  ASSERT_EQ(Control("trace core32").rfind("ok", 0), 0u);
  Write32(0, kZ2Pvx + 0x10, 1);
  Write32(0, kZ2PvxData + 32 * 5, 0x00200000);
  Write32(0, kZ2Srn, 0x9405);
  EXPECT_EQ(StateField(Control("state"), "pvx"), "stopped");
  EXPECT_NE(Trace().find("channel 5 refused: the channel is idle"), std::string::npos);
  EXPECT_EQ(Control("release 5"), "error no such core");
  EXPECT_EQ(Control("release 2"), "ok");
  EXPECT_EQ(StateField(Control("state"), "core32_2"), "running");
}

TEST_F(LomaZr2Multi, ADriverCommandRunsOnCoreZeroAsMemoryWritesAndPolls) {
  ASSERT_NO_FATAL_FAILURE(Ready());
  for (uint32_t word : {0xC3u, 0x3Cu, 0xC3u, 0x3Cu}) Write32(0, 0xF0000478, word);
  std::ifstream f(std::string(KRV_BIN_DIR) + "/../share/zr2-multi/sim/flashdrv-zr2-multi.bin", std::ios::binary);
  std::vector<uint8_t> image((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  ASSERT_EQ(image.size(), 256u);
  ASSERT_EQ(Access(ZAN_TRA_W, 0, kZ2Ram, image), 0u);

  // Init at 20 MHz, as the target interface starts a target routine.
  const uint32_t window = kZ2Windows[0];
  const uint32_t block[8] = {0, 0, 20000, 50, 20, 0, 0, 0};
  for (unsigned i = 0; i < 8; ++i) Write32(0, window + kZ2D0 + 4 * i, block[i]);
  Write32(0, window + kZ2Pc, kZ2Ram);
  Write32(0, window + kZ2Swevt, 0x2A);
  const uint32_t status = Read32(0, window + kZ2Dbgsr);
  Write32(0, window + kZ2Dbgsr, (status & ~0x16U) | 0x14);
  uint32_t dbgsr = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!((dbgsr = Read32(0, window + kZ2Dbgsr)) & 2U) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(dbgsr & 2U, 2u);
  EXPECT_EQ((dbgsr >> 8) & 0x1F, 2u);  // stopped at the debug instruction
  EXPECT_EQ(Read32(0, window + kZ2Pc), kZ2Ram + 252);
  const uint32_t expected[8] = {0x4000, 0xD000, 0x8000, 0xFFFF, 0x84DF, 0x0001, 0, 0};
  for (unsigned i = 0; i < 8; ++i) EXPECT_EQ(Read32(1, window + kZ2D0 + 4 * i), expected[i]) << "D" << i;
  EXPECT_EQ(StateField(Control("state"), "drv_cmds"), "1");
}
