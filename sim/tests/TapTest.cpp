// The JTAG chain against IEEE 1149.1: state walks, capture values, IDCODE, BYPASS and nTRST.
#include <gtest/gtest.h>

#include "sim/tests/ChainDriver.h"
#include "sim/tests/TestBoard.h"

namespace sim {
namespace {

using S = TapState;

TEST(TapStateMachine, WalksFollowTheStandardGraph) {
  struct Case {
    S from;
    std::vector<int> tms;
    S to;
  } cases[] = {
      {S::ShiftDr, {1, 1, 1, 1, 1}, S::TestLogicReset},  // five ones reach reset from anywhere
      {S::PauseIr, {1, 1, 1, 1, 1}, S::TestLogicReset},
      {S::TestLogicReset, {0}, S::RunTestIdle},
      {S::RunTestIdle, {1, 0, 0}, S::ShiftDr},
      {S::RunTestIdle, {1, 1, 0, 0}, S::ShiftIr},
      {S::ShiftDr, {1, 0}, S::PauseDr},
      {S::PauseDr, {1, 0}, S::ShiftDr},  // Exit2-DR back to Shift-DR
      {S::PauseDr, {1, 1}, S::UpdateDr},
      {S::UpdateDr, {1}, S::SelectDr},
      {S::UpdateIr, {0}, S::RunTestIdle},
      {S::SelectIr, {1}, S::TestLogicReset},
      {S::Exit1Ir, {1, 1, 0, 0}, S::ShiftDr},
  };
  for (const Case& c : cases) {
    S s = c.from;
    for (int b : c.tms) s = NextTapState(s, b);
    EXPECT_EQ(s, c.to) << TapStateName(c.from) << " -> " << TapStateName(c.to);
  }
  // Every state has both successors inside the 16 states, and TMS held high always ends in reset.
  for (unsigned i = 0; i < 16; ++i) {
    S s = static_cast<S>(i);
    for (int k = 0; k < 5; ++k) s = NextTapState(s, true);
    EXPECT_EQ(s, S::TestLogicReset) << i;
  }
}

class ChainTest : public ::testing::Test {
 protected:
  ChainTest() : model(test::DefaultBoard()), drive(model.chain) {}
  Model model;
  test::ChainDriver drive;
};

TEST_F(ChainTest, ResetSelectsBothIdcodes) {
  drive.ResetToIdle();
  uint64_t ids = drive.Dr(0, 64);
  EXPECT_EQ(static_cast<uint32_t>(ids), 0x4BA00477U);  // the debug port sits nearest TDO
  EXPECT_EQ(static_cast<uint32_t>(ids >> 32), 0x0601F083U);
}

TEST_F(ChainTest, InstructionCaptureEndsIn01) {
  drive.ResetToIdle();
  // 4-bit DP capture 0001 nearest TDO, then the vendor TAP's 8-bit 00000001.
  EXPECT_EQ(drive.Ir(0xFFF), 0x011U);
  EXPECT_EQ(model.chain.At(0).Instruction(), 0xFU);
  EXPECT_EQ(model.chain.At(1).Instruction(), 0xFFU);
}

TEST_F(ChainTest, BypassDelaysByOneBitPerTap) {
  drive.ResetToIdle();
  drive.Ir(0xFFF);
  // 0x12345678 shifted through two bypass registers comes out two bits later.
  uint64_t out = drive.Dr(0x12345678ULL, 34);
  EXPECT_EQ(out >> 2, 0x12345678ULL);
  EXPECT_EQ(out & 3U, 0U);  // bypass captures 0
  drive.Ir(0x04E);
  uint64_t both = drive.Dr(0, 64);
  EXPECT_EQ(static_cast<uint32_t>(both), 0x4BA00477U);
  EXPECT_EQ(static_cast<uint32_t>(both >> 32), 0x0601F083U);
}

TEST_F(ChainTest, UnimplementedInstructionsSelectBypass) {
  drive.ResetToIdle();
  drive.Ir(0x331);  // DP 0x1, vendor 0x33: neither exists
  EXPECT_EQ(drive.Dr(0x5, 3) , 0x4U);  // two 1-bit registers: the first bit in comes out third
}

TEST_F(ChainTest, PauseKeepsTheShiftRegister) {
  drive.ResetToIdle();
  drive.Tms({1, 0, 0});  // Shift-DR with IDCODE
  uint32_t got = 0;
  for (int i = 0; i < 16; ++i) got |= (model.chain.Clock(i == 15, false) ? 1U : 0U) << i;  // to Exit1-DR
  drive.Tms({0, 0, 1, 0});  // Pause-DR, Pause-DR, Exit2-DR, Shift-DR
  for (int i = 16; i < 32; ++i) got |= (model.chain.Clock(false, false) ? 1U : 0U) << i;
  EXPECT_EQ(got, 0x4BA00477U);
}

TEST_F(ChainTest, TrstResetsAsynchronouslyAndHolds) {
  drive.ResetToIdle();
  drive.Ir(0xFFF);
  drive.Tms({1, 0, 0});
  EXPECT_EQ(model.chain.At(0).State(), S::ShiftDr);
  model.chain.SetTrst(true);
  EXPECT_EQ(model.chain.At(0).State(), S::TestLogicReset);
  EXPECT_EQ(model.chain.At(1).State(), S::TestLogicReset);
  EXPECT_EQ(model.chain.At(0).Instruction(), JtagDp::kIdcode);
  drive.Tms({0, 1, 0, 0});  // held in reset: clocks change nothing
  EXPECT_EQ(model.chain.At(0).State(), S::TestLogicReset);
  model.chain.SetTrst(false);
  drive.Tms({0});
  EXPECT_EQ(model.chain.At(0).State(), S::RunTestIdle);
}

TEST_F(ChainTest, StuckTdoHidesTheChain) {
  ASSERT_TRUE(model.ApplyFault("tdo-stuck", "1", nullptr));
  drive.ResetToIdle();
  EXPECT_EQ(drive.Dr(0, 64), ~0ULL);
}

}  // namespace
}  // namespace sim
