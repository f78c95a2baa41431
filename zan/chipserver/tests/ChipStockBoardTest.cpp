// LOMA and the chip server on krvsim's maker boards exactly as shipped (sim/boards, no changes
// appended), end to end through the client library: the same lists give the same answers from
// both programs.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "zan/chipserver/ChipPort.h"
#include "zan/chipserver/tests/ChipServedBoard.h"

namespace {

constexpr char kLomaProgram[] = "LOMA";
constexpr char kChipProgram[] = "zan_server_jtag_over_usb_chip";

struct StockRun {
  const char* program;
  const char* board;
};

std::string StockRunName(const ::testing::TestParamInfo<StockRun>& info) {
  std::string name = std::string(info.param.program) == kLomaProgram ? "Loma_" : "Chip_";
  name += info.param.board;
  name = name.substr(0, name.find('.'));
  for (char& ch : name)
    if (ch == '-') ch = '_';
  return name;
}

class ChipStockBoard : public ChipServedBoard, public ::testing::WithParamInterface<StockRun> {
 protected:
  std::string BoardText() override { return sim::test::BoardFileText(GetParam().board); }
  void Open() {
    ASSERT_NE(rig.LoadClient("chip stock board"), nullptr) << rig.error;
    ASSERT_NO_FATAL_FAILURE(Connect(GetParam().program));
  }
  bool Chip() const { return std::string(GetParam().program) == kChipProgram; }
  zan_error_word Option(uint32_t address, uint32_t value = 0) {
    std::vector<uint8_t> v = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                              static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    return Access(ZAN_TRA_W, ZAN_MAP_ACCESS_HW, address, v);
  }
  std::string Core() { return StateField(Control("state"), "core"); }
};

// The 16-bit clients' protection options.
constexpr uint32_t kStockOptUnlock = 0xA0100, kStockOptLock = 0xA0200;
constexpr uint32_t kStockRam16 = 0xFF8000;

class ChipStockProtected : public ChipStockBoard {};

// In protected-write mode every halfword takes twelve IO instructions: a long write goes out in
// batches the probe can carry and is done whole, and the probe stays open.
TEST_P(ChipStockProtected, LongProtectedWritesAreDoneWhole) {
  ASSERT_NO_FATAL_FAILURE(Open());
  ASSERT_EQ(Init(ZAN_DIO_HOT_ATTACH), 0u);
  ASSERT_EQ(Option(kStockOptUnlock), 0u);
  for (size_t n : {size_t{192}, size_t{1024}}) {
    SCOPED_TRACE(n);
    std::vector<uint8_t> data(n);
    for (size_t i = 0; i < n; ++i) data[i] = static_cast<uint8_t>(i * 7 + n);
    std::vector<uint8_t> out = data;
    uint16_t done = 0;
    EXPECT_EQ(Access(ZAN_TRA_W, 0, kStockRam16, out, &done), 0u);
    EXPECT_EQ(done, n);
    EXPECT_EQ(Peek(kStockRam16, static_cast<uint32_t>(n)), data);
  }
  // A protected register takes its write; locked again, it refuses the next one.
  std::vector<uint8_t> word = {0x21, 0x43};
  EXPECT_EQ(Access(ZAN_TRA_W, 0, 0xF0A0, word), 0u);
  ASSERT_EQ(Option(kStockOptLock), 0u);
  std::vector<uint8_t> other = {0, 0};
  EXPECT_NE(Access(ZAN_TRA_W, 0, 0xF0A0, other), 0u);
  std::vector<uint8_t> back(2);
  EXPECT_EQ(Access(ZAN_TRA_R, 0, 0xF0A0, back), 0u);
  EXPECT_EQ(back, word);
}

INSTANTIATE_TEST_SUITE_P(Servers, ChipStockProtected,
                         ::testing::Values(StockRun{kLomaProgram, "pemrel.ini"}, StockRun{kChipProgram, "pemrel.ini"},
                                           StockRun{kLomaProgram, "fennic-2.ini"},
                                           StockRun{kChipProgram, "fennic-2.ini"}),
                         StockRunName);

class ChipStockReset : public ChipStockBoard {};

// Reset and halt leaves the core halted, reset without halt leaves it running, on the boards of
// the 16-bit families as shipped.
TEST_P(ChipStockReset, ResetAndHaltHaltsTheCore) {
  ASSERT_NO_FATAL_FAILURE(Open());
  // The chip server opens the probe with the hold line (control bit 0) low: the client raises it.
  if (Chip()) {
    ASSERT_EQ(Option(ZAN_CHIP_OPT_PIN_SET, 1), 0u);
  }
  EXPECT_EQ(Init(ZAN_DIO_RESET_AND_HALT), 0u);
  EXPECT_EQ(Core(), "halted");
  EXPECT_EQ(Init(ZAN_DIO_HARD_RESET), 0u);
  EXPECT_EQ(Core(), "running");
  EXPECT_EQ(Init(ZAN_DIO_RESET_AND_HALT), 0u);
  EXPECT_EQ(Core(), "halted");
}

INSTANTIATE_TEST_SUITE_P(
    Servers, ChipStockReset,
    ::testing::Values(StockRun{kLomaProgram, "fennic-2.ini"}, StockRun{kChipProgram, "fennic-2.ini"},
                      StockRun{kLomaProgram, "fennic-dual-jtag.ini"}, StockRun{kChipProgram, "fennic-dual-jtag.ini"},
                      StockRun{kLomaProgram, "pemrel.ini"}, StockRun{kChipProgram, "pemrel.ini"},
                      StockRun{kLomaProgram, "fennic-jtag.ini"}, StockRun{kChipProgram, "fennic-jtag.ini"}),
    StockRunName);

}  // namespace
