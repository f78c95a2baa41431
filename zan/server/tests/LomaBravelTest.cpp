// LOMA with the maker's 8-bit boards, end to end through the device access client library only:
// krvsim plays the probe and the device with its debug monitor (bravel.ini on JTAG with the
// monitor reset, bravel-qlk.ini on QLK, bravel-highpage.ini with the monitor cells in the high
// page), and its control channel shows what reached the device.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "platform/core/Text.h"
#include "zan/server/tests/LomaMakerBoard.h"

namespace {

constexpr uint32_t kReset = 2, kResetAndHalt = 6;
constexpr uint8_t kMonitorMap = 1;
constexpr uint32_t kRegHalted = 0, kRegCommand = 2, kRegBreakHigh = 3, kRegIdle = 16;
constexpr uint8_t kGo = 1, kStep = 2, kBreak = 3;
constexpr uint32_t kStoppedAt = 0x22333, kComparators = 0x22208;

class LomaBravel : public LomaMakerBoard {
 protected:
  const char* Board() override { return "bravel.ini"; }
  zan_error_word Init(uint32_t option) { return LomaMakerBoard::Init(option, apipeer::kZeroKey); }
  void Poke(uint32_t address, const std::vector<uint8_t>& bytes) {
    std::string hex;
    for (uint8_t b : bytes) hex += platform::Format("%02x", b);
    ASSERT_EQ(Control("poke " + std::to_string(address) + " " + hex), "ok");
  }
  std::string Core() { return StateField(Control("state"), "bravel"); }
  std::string Pc() { return StateField(Control("state"), "pc"); }
  zan_error_word Command(uint8_t value) {
    std::vector<uint8_t> v{value};
    return Access(ZAN_TRA_W, kMonitorMap, kRegCommand, v);
  }
  // Reads the halted register until it answers 1 (bounded).
  bool WaitHalted() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < end) {
      std::vector<uint8_t> v(1);
      if (Access(ZAN_TRA_R, kMonitorMap, kRegHalted, v) != 0) return false;
      if (v[0] == 1) return true;
    }
    return false;
  }
  // Sets where go and step resume, through the monitor's program counter cell.
  zan_error_word SetPc(uint16_t pc) {
    std::vector<uint8_t> v{static_cast<uint8_t>(pc >> 8), static_cast<uint8_t>(pc)};
    return Access(ZAN_TRA_W, 0, kStoppedAt, v);
  }
};

class LomaBravelQlk : public LomaBravel {
 protected:
  const char* Board() override { return "bravel-qlk.ini"; }
};

class LomaBravelHighPage : public LomaBravel {
 protected:
  const char* Board() override { return "bravel-highpage.ini"; }
};

}  // namespace

TEST_F(LomaBravel, InitOptionsMemoryAndTheWorkArea) {
  ASSERT_EQ(connectError, 0u);
  EXPECT_EQ(info.id0, 0x1301E083u);
  EXPECT_EQ(zan_text(info.name), "Bravel-Family");
  EXPECT_NE(info.maps[0], 0);
  EXPECT_NE(info.maps[1], 0);
  EXPECT_EQ(info.maps[2], 0);

  // The program's bytes in the work area, then reset with halt: the monitor reset of this part.
  const std::vector<uint8_t> program = Pattern(16, 0x31);
  Poke(0x1F000, program);
  ASSERT_EQ(Control("trace monitor").rfind("ok", 0), 0u);
  EXPECT_EQ(Init(kResetAndHalt), 0u);
  EXPECT_EQ(Core(), "monitor");
  EXPECT_NE(Trace().find("monitor reset"), std::string::npos);
  // The monitor uses the work area now; LOMA shows the program's bytes from its save buffer.
  EXPECT_NE(Peek(0x1F000, 16), program);
  std::vector<uint8_t> area(8);
  ASSERT_EQ(Access(ZAN_TRA_R, 0, 0x1F008, area), 0u);
  EXPECT_EQ(area, std::vector<uint8_t>(program.begin() + 8, program.end()));

  // 300 bytes in blocks of 128, written with echo and read back.
  const std::vector<uint8_t> data = Pattern(300, 7);
  std::vector<uint8_t> write = data, back(300);
  uint16_t done = 0;
  ASSERT_EQ(Access(ZAN_TRA_W, 0, 0x01000, write, &done), 0u);
  EXPECT_EQ(done, 300);
  EXPECT_EQ(Peek(0x01000, 300), data);
  ASSERT_EQ(Access(ZAN_TRA_R, 0, 0x01000, back, &done), 0u);
  EXPECT_EQ(back, data);
  // The long-operation cells delay their echo; the write waits for it.
  ASSERT_EQ(Control("fault long-op 200"), "ok");
  std::vector<uint8_t> cells{0x5A, 0xA5};
  ASSERT_EQ(Access(ZAN_TRA_W, 0, 0x22323, cells, &done), 0u);
  EXPECT_EQ(done, 2);
  std::vector<uint8_t> cellsBack(2);
  ASSERT_EQ(Access(ZAN_TRA_R, 0, 0x22323, cellsBack), 0u);
  EXPECT_EQ(cellsBack, cells);

  // Go restores the work area; option 2 resets and lets the core run; option 0 attaches to it.
  ASSERT_EQ(Command(kGo), 0u);
  EXPECT_EQ(Peek(0x1F000, 16), program);
  EXPECT_EQ(Init(kReset), 0u);
  EXPECT_EQ(Core(), "running");
  EXPECT_EQ(Init(0), 0u);
  EXPECT_EQ(Core(), "running");
  std::vector<uint8_t> halted(1, 0xFF);
  ASSERT_EQ(Access(ZAN_TRA_R, kMonitorMap, kRegHalted, halted), 0u);
  EXPECT_EQ(halted[0], 0);
}

TEST_F(LomaBravel, RunControlAndTheStoppedAtAddress) {
  ASSERT_EQ(connectError, 0u);
  ASSERT_EQ(Init(kResetAndHalt), 0u);
  // Step on a halted device: one byte, and the link is waited for again.
  ASSERT_EQ(SetPc(0x0200), 0u);
  ASSERT_EQ(Command(kStep), 0u);
  EXPECT_EQ(Core(), "monitor");
  EXPECT_EQ(Pc(), "0x0201");
  // Go, then break while running.
  ASSERT_EQ(Command(kGo), 0u);
  EXPECT_EQ(Core(), "running");
  ASSERT_EQ(Command(kBreak), 0u);
  EXPECT_EQ(Core(), "monitor");
  // A break byte at 0x0310: the core stops behind it, LOMA moves the address back by 1.
  Poke(0x0310, {0xA5});
  ASSERT_EQ(SetPc(0x0300), 0u);
  ASSERT_EQ(Command(kGo), 0u);
  ASSERT_TRUE(WaitHalted());
  EXPECT_EQ(Pc(), "0x0310");
  // A code comparator at 0x03FE (C0, mode 0x81): the core stops at 0x0400, back by 2, which
  // borrows from the high byte.
  Poke(0x0310, {0x00});
  std::vector<uint8_t> comparator{0xFE, 0x03};
  ASSERT_EQ(Access(ZAN_TRA_W, 0, kComparators, comparator), 0u);
  std::vector<uint8_t> mode{0x81};
  ASSERT_EQ(Access(ZAN_TRA_W, 0, 0x780F3, mode), 0u);
  ASSERT_EQ(SetPc(0x03F0), 0u);
  ASSERT_EQ(Command(kGo), 0u);
  ASSERT_TRUE(WaitHalted());
  EXPECT_EQ(Pc(), "0x03FE");
  // The breakpoint address registers and the idle frames: 21 is refused and the value stays.
  std::vector<uint8_t> address{0xF0, 0x10}, back(2);
  ASSERT_EQ(Access(ZAN_TRA_W, kMonitorMap, kRegBreakHigh, address), 0u);
  ASSERT_EQ(Access(ZAN_TRA_R, kMonitorMap, kRegBreakHigh, back), 0u);
  EXPECT_EQ(back, address);
  std::vector<uint8_t> idle{21};
  uint16_t done = 1;
  EXPECT_EQ(Access(ZAN_TRA_W, kMonitorMap, kRegIdle, idle, &done), ZAN_ERR_DEVICE_DATA);
  EXPECT_EQ(done, 0);
  ASSERT_EQ(Access(ZAN_TRA_R, kMonitorMap, kRegIdle, idle), 0u);
  EXPECT_EQ(idle[0], 3);
}

TEST_F(LomaBravel, BadInputAndMonitorFaultsKeepTheProbeOpen) {
  ASSERT_EQ(connectError, 0u);
  ASSERT_EQ(Init(kResetAndHalt), 0u);
  Poke(0x0800, {0x12, 0x34});
  std::vector<uint8_t> v(1), two(2), option(4);
  EXPECT_EQ(Access(ZAN_TRA_R, kMonitorMap, 5, v), ZAN_ERR_DEVICE_ACCESS);
  EXPECT_EQ(Access(ZAN_TRA_R, kMonitorMap, kRegIdle, v), 0u);
  EXPECT_EQ(Access(ZAN_TRA_W, ZAN_MAP_ACCESS_HW, 0xC8100, option), ZAN_ERR_DEVICE_ACCESS);
  EXPECT_EQ(Access(ZAN_TRA_W, ZAN_MAP_ACCESS_HW, 0xA0104, option), ZAN_ERR_DEVICE_ACCESS);
  EXPECT_EQ(Access(ZAN_TRA_W, ZAN_MAP_ACCESS_HW, 0xA0100, option), 0u);
  EXPECT_EQ(Access(ZAN_TRA_W, ZAN_MAP_ACCESS_HW, 0xA0200, option), 0u);
  for (const char* fault : {"mon-checksum 1", "mon-echo 1"}) {
    SCOPED_TRACE(fault);
    ASSERT_EQ(Control(std::string("fault ") + fault), "ok");
    EXPECT_EQ(Access(ZAN_TRA_R, 0, 0x0800, two), ZAN_ERR_DEVICE_DATA);
    EXPECT_EQ(Access(ZAN_TRA_R, 0, 0x0800, two), 0u);
    EXPECT_EQ(two, (std::vector<uint8_t>{0x12, 0x34}));
  }
  ASSERT_EQ(Control("fault mon-silent on"), "ok");
  EXPECT_EQ(Access(ZAN_TRA_R, 0, 0x0800, two), ZAN_ERR_DEVICE_DATA);
  ASSERT_EQ(Control("fault mon-silent off"), "ok");
  EXPECT_EQ(Init(0), 0u);
  two.assign(2, 0);
  EXPECT_EQ(Access(ZAN_TRA_R, 0, 0x0800, two), 0u);
  EXPECT_EQ(two, (std::vector<uint8_t>{0x12, 0x34}));
}

TEST_F(LomaBravelQlk, ResetThroughTheModeLineAndMemory) {
  ASSERT_EQ(connectError, 0u);
  EXPECT_EQ(info.id0, 0x1306E083u);
  EXPECT_EQ(zan_text(info.name), "Bravel-Family");
  ASSERT_EQ(Control("trace monitor,qlk").rfind("ok", 0), 0u);
  EXPECT_EQ(Init(kResetAndHalt), 0u);
  EXPECT_EQ(Core(), "monitor");
  EXPECT_NE(Trace().find("mode line low"), std::string::npos);
  const std::vector<uint8_t> data = Pattern(200, 3);
  std::vector<uint8_t> write = data, back(200);
  ASSERT_EQ(Access(ZAN_TRA_W, 0, 0x02000, write), 0u);
  ASSERT_EQ(Access(ZAN_TRA_R, 0, 0x02000, back), 0u);
  EXPECT_EQ(back, data);
  EXPECT_EQ(Init(kReset), 0u);
  EXPECT_EQ(Core(), "running");
  EXPECT_EQ(Init(0), 0u);
}

TEST_F(LomaBravelHighPage, MonitorCellsInTheHighPage) {
  ASSERT_EQ(connectError, 0u);
  EXPECT_EQ(info.id0, 0x03091083u);
  ASSERT_EQ(Control("trace monitor,jtag").rfind("ok", 0), 0u);
  EXPECT_EQ(Init(kResetAndHalt), 0u);
  EXPECT_EQ(Core(), "monitor");
  EXPECT_NE(Trace().find("mode line low"), std::string::npos);
  ASSERT_EQ(SetPc(0x0100), 0u);
  ASSERT_EQ(Command(kStep), 0u);
  EXPECT_EQ(Pc(), "0x0101");
  ASSERT_EQ(Command(kGo), 0u);
  EXPECT_EQ(Core(), "running");
  ASSERT_EQ(Command(kBreak), 0u);
  EXPECT_EQ(Core(), "monitor");
}
