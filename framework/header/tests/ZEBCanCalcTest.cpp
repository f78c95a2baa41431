// CAN bit timing: clock and baud rate against the register fields and the packed register.
#include "framework/header/ZEBCanCalc.h"

#include <gtest/gtest.h>

namespace {

// The clock in units of 500 Hz, as the calculator keeps it.
DWORD Units(DWORD hz) { return hz * 2 / 1000; }

TEST(ZEBCanCalcTest, SearchFindsTheRegisterFields) {
  struct Case {
    DWORD clockHz, baud;  // baud in kbit/s
    int brp, tseg1, tseg2, sjw;
    WORD btr;
  } cases[] = {
      {20000000, 500, 1, 11, 6, 3, 0x6BC1},
      {10000000, 1000, 0, 5, 2, 2, 0x2580},
      {16000000, 125, 7, 9, 4, 3, 0x49C7},
      // A clock too low for 8 quanta at prescaler 1: all fields 0.
      {40000, 10, 0, 0, 0, 0, 0x0000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.clockHz << " Hz, " << c.baud << " kbit/s");
    CZEBCanCalc calc(Units(c.clockHz), 9, 9, 9, 9);
    calc.SetBaudRate(Units(c.clockHz), c.baud);
    EXPECT_EQ(calc.m_BRP, c.brp);
    EXPECT_EQ(calc.m_TSEG1, c.tseg1);
    EXPECT_EQ(calc.m_TSEG2, c.tseg2);
    EXPECT_EQ(calc.m_SJW, c.sjw);
    EXPECT_EQ(calc.GetBTR(), c.btr);
  }
}

TEST(ZEBCanCalcTest, BaudOfTheFields) {
  CZEBCanCalc calc(20000);  // 10 MHz, all fields 0: six quanta of one clock period
  EXPECT_EQ(calc.m_baud, 3333u);
  calc.SetBaudRate(Units(20000000), 500);
  calc.CalcBaudRate();
  EXPECT_EQ(calc.m_baud, 500u);
  // A baud of 0 leaves the fields.
  calc.SetBaudRate(Units(20000000), 0);
  EXPECT_EQ(calc.GetBTR(), 0x6BC1);
  calc.m_BRP = 0xFF;
  calc.m_SJW = 0xFF;
  calc.m_TSEG1 = 0xFF;
  calc.m_TSEG2 = 0xFF;
  EXPECT_EQ(calc.GetBTR(), 0x7FFF);
}

}  // namespace
