// The monitor port base's calculations: the baud rate values, the Fennicx default PLL and SCRM
// block, the user-given PLL and BRG words, and the clock fall-backs without a PLL calculator.
#include <gtest/gtest.h>

#include "components/utils/tests/HandlerFixture.h"
#include "targintf/monitor/Info.h"
#include "targintf/monitor/Setup.h"
#include "targintf/monitor/SkiffTargetPort.h"
#include "tests/support/ComponentRegistry.h"

namespace {

// The base's pure operations answered, to reach its calculations.
class CSkiffCalcPort : public CSkiffTargetPort {
 public:
  using CSkiffTargetPort::CSkiffTargetPort;
  // Every override fails and leaves its out parameters untouched, so a calculation that tried to
  // reach a target would get FALSE and no data. The tests below therefore depend only on the setup
  // and info objects handed to the constructor.
  BOOL Connect(DWORD, BOOL*) override { return FALSE; }
  void Disconnect() override {}
  BOOL CheckConnection() override { return FALSE; }
  BOOL ResetTarget(DWORD) override { return FALSE; }
  BOOL WriteValue(DWORD, DWORD, DWORD, DWORD, DWORD, BOOL*) override { return FALSE; }
  BOOL ReadValue(DWORD, DWORD, DWORD, DWORD*, BOOL*) override { return FALSE; }
  BOOL WriteValues(DWORD, DWORD, DWORD, const DWORD*, const DWORD*, const DWORD*, IZEBFlagArray*, BOOL*) override {
    return FALSE;
  }
  BOOL ReadValues(DWORD, DWORD, DWORD, const DWORD*, DWORD*, IZEBFlagArray*, BOOL*) override { return FALSE; }
  BOOL WriteBlock(DWORD, DWORD, DWORD, DWORD, const BYTE*, IZEBFlagArray*, BOOL*) override { return FALSE; }
  BOOL ReadBlock(DWORD, DWORD, DWORD, DWORD, BYTE*, IZEBFlagArray*, BOOL*) override { return FALSE; }
  BOOL FillMemory(DWORD, DWORD, DWORD, DWORD, DWORD) override { return FALSE; }
  BOOL CopyMemory(DWORD, DWORD, DWORD, DWORD) override { return FALSE; }
  BOOL CalcCrc16(DWORD, DWORD, DWORD, WORD*) override { return FALSE; }
  BOOL StartUserApp(DWORD, DWORD, BOOL*) override { return FALSE; }
  BOOL IsUserAppRunning(BOOL*) override { return FALSE; }
  BOOL BreakUserApp() override { return FALSE; }
  BOOL FamilyControl1() override { return FALSE; }
  BOOL FamilyControl2(DWORD, BOOL*) override { return FALSE; }
  BOOL WriteUserStream(DWORD, DWORD, const BYTE*, DWORD*) override { return FALSE; }
  BOOL ReadUserStream(DWORD, DWORD, BYTE*, DWORD*) override { return FALSE; }
  BOOL EnableTimeMeasurement(BOOL) override { return FALSE; }
  BOOL PrepareTimeMeasurement(DWORD) override { return FALSE; }
  BOOL ReadTimeMeasurement(DWORD, DWORD*) override { return FALSE; }
  BOOL AttachCommDev(CZEBDiagHelper*, IUnknown*) override { return FALSE; }
  BOOL WriteMonExtData(DWORD, DWORD, DWORD, const BYTE*) override { return FALSE; }
  BOOL ReadMonExtData(DWORD, DWORD, DWORD, BYTE*, BOOL*) override { return FALSE; }
};

// The expected reloads fit clock / (32 × baud), rounded to nearest, less one: 20,000,000 / 614,400
// is 32.55, so 33 − 1 = 32. The expected baud generator values fit clock / (16 × baud), truncated,
// less one: 20,000,000 / 1,843,200 is 10.85, so 10 − 1 = 9. Rows two and four tell the two
// roundings apart.
TEST(SkiffCalc, BaudRateValues) {
  const struct {
    DWORD baud, clock;
    BYTE reload;
    WORD baudGen;
  } cases[] = {
      {9600, 20000000, 64, 129},
      {19200, 20000000, 32, 64},
      {57600, 40000000, 21, 42},
      {115200, 20000000, 4, 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.baud);
    EXPECT_EQ(CSkiffTargetPort::CalcAscReload(c.baud, c.clock), c.reload);
    EXPECT_EQ(CSkiffTargetPort::CalcAscBaudGen(c.baud, c.clock), c.baudGen);
  }
}

// The checked fields form one chain: 8 MHz / p 2 gives the 4 MHz reference, times n 40 gives the
// 160 MHz VCO, and divided by k2 4 gives the requested 40 MHz.
TEST(SkiffCalc, FennicxDefaultPll) {
  SkiffFennicxPll pll;
  ASSERT_TRUE(CSkiffTargetPort::CalcFennicxDefaultPll(40000000, 8000000, pll));
  EXPECT_EQ(pll.k2, 4u);
  EXPECT_EQ(pll.p, 2u);
  EXPECT_EQ(pll.fRef, 4000000u);
  EXPECT_EQ(pll.n, 40u);
  EXPECT_EQ(pll.fVco, 160000000u);
  EXPECT_EQ(pll.sysClock, 40000000u);
  EXPECT_EQ(pll.k1, 6u);
  // Within the oscillator's 20 MHz band no first divider is needed.
  ASSERT_TRUE(CSkiffTargetPort::CalcFennicxDefaultPll(20000000, 8000000, pll));
  EXPECT_EQ(pll.k1, 0u);
  // Zero for either clock must come back as a refusal, not reach a division. The other rows ask
  // for a clock that is too high or too low, or start from an oscillator that is too slow.
  const struct {
    DWORD requested, oscillator;
  } failing[] = {{200000000, 8000000}, {40000000, 2000000}, {40000000, 0}, {0, 8000000}, {100000, 8000000}};
  for (const auto& c : failing) {
    // Only the requested clock is traced, so the two rows asking for 40 MHz look alike in a
    // failure message.
    SCOPED_TRACE(c.requested);
    EXPECT_FALSE(CSkiffTargetPort::CalcFennicxDefaultPll(c.requested, c.oscillator, pll));
  }
}

TEST(SkiffCalc, UserGivenFennicxWords) {
  SkiffFennicxScrmBlock block;
  // Blanks around the commas are accepted. With four words the last one serves as both the initial
  // and the final PLLCON3; a fifth word, as in the next list, replaces the final one, and a sixth
  // does no harm.
  ASSERT_TRUE(CSkiffTargetPort::ParseFennicxPllValues(" 0xA704, 0x8100 ,0x8000,0x8005", block));
  EXPECT_EQ(block.pllcon0, 0xA704);
  EXPECT_EQ(block.pllcon3Init, 0x8005);
  EXPECT_EQ(block.pllcon3Final, 0x8005);
  ASSERT_TRUE(CSkiffTargetPort::ParseFennicxPllValues("1,2,3,4,5,6", block));
  EXPECT_EQ(block.pllcon3Final, 5);
  // Fewer than four words, or one that is not a number, refuses the whole list.
  EXPECT_FALSE(CSkiffTargetPort::ParseFennicxPllValues("1,2,3", block));
  EXPECT_FALSE(CSkiffTargetPort::ParseFennicxPllValues("1,2,x,4", block));
  // Two BRG words are required and a third is tolerated.
  ASSERT_TRUE(CSkiffTargetPort::ParseFennicxBrgValues("0x1100, 0x19F, 7", block));
  EXPECT_EQ(block.brgl, 0x1100);
  EXPECT_EQ(block.brgh, 0x19F);
  EXPECT_FALSE(CSkiffTargetPort::ParseFennicxBrgValues("0x1100", block));
}

TEST(SkiffCalc, ClocksWithoutACalculator) {
  ComponentRegistry registry;  // nothing registered: no calculator can be made
  CSetup setup;
  CInfo info;
  CSkiffCalcPort port(&setup, &info);
  // With no internal clock set the fall-back is 36 MHz; once one is set, that value is returned
  // instead, for the same register word.
  EXPECT_EQ(port.CalcPemrelxClock(0x7103), 36000000u);
  info.m_intClock.SetVariable(24000000);
  EXPECT_EQ(port.CalcPemrelxClock(0x7103), 24000000u);
  DWORD value = 0;
  EXPECT_FALSE(port.CalcZrAscBaudGen(9600, value));
  info.m_extClock.SetVariable(8000000);
  // The external clock is set by now, so a missing clock can no longer explain the failure; what
  // remains is a ProgID that nothing is registered for.
  info.m_pllCalc.SetVariable("ZEB.NoSuchPllCalc");
  EXPECT_FALSE(port.CalcZrAscBaudGen(9600, value));
  SkiffFennicxScrmBlock block;
  EXPECT_FALSE(port.CalcFennicxScrmBlock(block));
}

// Fixture for the test that needs a calculator to be creatable, which the empty registry above
// rules out.
class SkiffCalcWithUtils : public HandlerFixture {};

TEST_F(SkiffCalcWithUtils, FennicxScrmBlockThroughTheCalculator) {
  CSetup setup;
  CInfo info;
  info.m_extClock.SetVariable(8000000);
  CSkiffCalcPort port(&setup, &info);
  SkiffFennicxScrmBlock block;
  // The words agree with the default PLL for 8 MHz to 40 MHz, each factor stored less one: n 40 as
  // 0x27 within 0xA7, p 2 as the 1 in 0x8100, k1 6 as the 5 in 0x8005 and k2 4 as the 3 in 0x8003.
  // The quotient for brgh is 416.67, truncated to 416 before the subtraction.
  ASSERT_TRUE(port.CalcFennicxScrmBlock(block));
  EXPECT_EQ(block.pllcon0, 0xA704);
  EXPECT_EQ(block.pllcon1, 0x8100);
  EXPECT_EQ(block.pllcon2, 0x8000);
  EXPECT_EQ(block.pllcon3Init, 0x8005);
  EXPECT_EQ(block.pllcon3Final, 0x8003);
  EXPECT_EQ(block.brgl, 0x1100);
  // 40 MHz at 9600 baud: 40,000,000 / 96,000 − 1.
  EXPECT_EQ(block.brgh, 415);
  // A user list that is too short fails the whole call; it does not fall back to the calculated
  // words.
  setup.m_fennicScrmPllValue.SetVariable("1,2,3");
  EXPECT_FALSE(port.CalcFennicxScrmBlock(block));
  setup.m_fennicScrmPllValue.SetVariable("");
  // The user's BRG words take precedence over the calculated ones, so brgh changes from 415 to
  // 0x20.
  setup.m_fennicScrmBrgValue.SetVariable("0x1100,0x20");
  ASSERT_TRUE(port.CalcFennicxScrmBlock(block));
  EXPECT_EQ(block.brgh, 0x20);
  // The Pemrelx calculator gives a clock of its own.
  EXPECT_NE(port.CalcPemrelxClock(0x7103), 0u);
}

}  // namespace
