#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "framework/base/system/ZEBCRCCalculator.h"
#include "tests/support/OutsideTool.h"

#ifdef KRV_HAVE_ZLIB
#include <zlib.h>
#endif

namespace {

const BYTE kCheck[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};

TEST(ZEBCRCCalculatorTest, CheckValues) {
  const struct {
    ULONG mode;
    ULONG crc;
  } cases[] = {{32, 0xCBF43926u}, {0, 0x01DDu}, {0x6003, 0xEA0Du}, {0x16003, 0xEA0Du}};
  for (const auto& c : cases) {
    CZEBCRCCalculator calc(c.mode);
    EXPECT_EQ(calc.CalcBlock(sizeof kCheck, kCheck), c.crc) << "mode " << c.mode;
    // Byte by byte gives the same as the block.
    calc.Clear();
    for (BYTE b : kCheck) calc.AddByte(b);
    EXPECT_EQ(calc.GetCRC(), c.crc) << "mode " << c.mode;
  }
  EXPECT_EQ(CZEBCRCCalculator().GetMode(), 0x6003u);
  EXPECT_EQ(CZEBCRCCalculator::crctable[1], 0x77073096u);
  EXPECT_EQ(CZEBCRCCalculator::crctable[255], 0x2D02EF8Du);
}

TEST(ZEBCRCCalculatorTest, SignatureWords) {
  CZEBCRCCalculator calc;  // 0x6003
  const BYTE shiftOut[] = {0x00, 0x80, 0x00, 0x00};
  EXPECT_EQ(calc.CalcBlock(4, shiftOut), 0x6003u);
  const BYTE one = 0x01;
  EXPECT_EQ(calc.CalcBlock(1, &one), 0x0001u);  // odd length: the missing high byte is 0
  // Odd length with the carry set: the finished word still XORs the mask.
  const BYTE oddCarry[] = {0x00, 0x80, 0x05};
  EXPECT_EQ(calc.CalcBlock(3, oddCarry), 0x6003u ^ 0x0005u);
  // Words and dwords are taken low byte first.
  EXPECT_EQ(calc.CalcWords(0x8000, 2), 0xE003u);  // bit 15 out (mask in), 0x8000 in again
  EXPECT_EQ(calc.CalcDwords(0x00008000u, 1), 0x6003u);
  EXPECT_EQ(calc.CalcBytes(0x00, 5), 0u);
}

TEST(ZEBCRCCalculatorTest, RegisterHandling) {
  CZEBCRCCalculator crc32(32);
  EXPECT_EQ(crc32.GetCRC(), 0u);  // a new calculator holds 0xFFFFFFFF, complemented
  crc32.Clear();
  crc32.AddBlock(sizeof kCheck, kCheck);
  EXPECT_EQ(crc32.GetCRC(), 0xCBF43926u);
  EXPECT_EQ(crc32.GetCRC(), ~0xCBF43926u);  // the second call returns the complement
  crc32.AddBlock(3, nullptr);               // null data adds nothing
  EXPECT_EQ(crc32.GetCRC(), 0xCBF43926u);

  CZEBCRCCalculator sig;
  sig.SetCRC(0x12345678u);
  EXPECT_EQ(sig.GetCRC(), 0x5678u);
  sig.AddWord(0x0001);
  EXPECT_EQ(sig.GetCRC(), ((0x5678u << 1) ^ 1u) & 0xFFFFu);

  CZEBCRCCalculator sum(0);
  sum.CalcBytes(0xFF, 300);  // 76500: the register keeps the full sum, GetCRC its low 16 bits
  EXPECT_EQ(sum.GetCRC(), 76500u & 0xFFFFu);
  sum.SetCRC(0xABCD1234u);
  EXPECT_EQ(sum.GetCRC(), 0x1234u);

  CZEBCRCCalculator copy = sig;  // copies carry the running state
  EXPECT_EQ(copy.GetCRC(), sig.GetCRC());
}

#ifdef KRV_HAVE_ZLIB
TEST(ZEBCRCCalculatorTest, MatchesZlibCrc32) {
  std::mt19937 rng(7);
  for (size_t len : {0u, 1u, 3u, 255u, 4096u, 65537u}) {
    std::vector<BYTE> data(len);
    for (auto& b : data) b = static_cast<BYTE>(rng());
    CZEBCRCCalculator calc(32);
    const uLong want = crc32(0L, data.data(), static_cast<uInt>(data.size()));
    EXPECT_EQ(calc.CalcBlock(static_cast<ULONG>(len), data.data()), static_cast<ULONG>(want)) << len;
    // Split additions continue the same register.
    if (len > 2) {
      calc.Clear();
      calc.AddBlock(1, data.data());
      calc.AddByte(data[1]);
      calc.AddBlock(static_cast<ULONG>(len - 2), data.data() + 2);
      EXPECT_EQ(calc.GetCRC(), static_cast<ULONG>(want)) << len;
    }
  }
}
#else
TEST(ZEBCRCCalculatorTest, MatchesZlibCrc32) { KRV_NEED_TOOL(false, "zlib (zlib1g-dev)"); }
#endif

}  // namespace
