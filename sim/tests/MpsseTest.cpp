// The MPSSE engine against FTDI's command set: synchronisation, clock settings, the data
// shifting commands' bit fields and bit placement, GPIO, and the JTAG pins reaching the chain.
#include <gtest/gtest.h>

#include <vector>

#include "sim/tests/TestBoard.h"

namespace sim {
namespace {

using Bytes = std::vector<uint8_t>;

class MpsseTest : public ::testing::Test {
 protected:
  explicit MpsseTest(const std::string& extra = {}) : model(test::DefaultBoard(extra)) {
    model.chip.SetBitMode(0, 0, Ft2232::kModeMpsse);
  }
  // Writes bytes to channel A and takes everything it answered.
  Bytes Send(Bytes in) {
    model.chip.Write(0, in.data(), in.size());
    Bytes out(model.chip.At(0).rx.begin(), model.chip.At(0).rx.end());
    model.chip.At(0).rx.clear();
    return out;
  }
  Mpsse& engine() { return *model.chip.At(0).mpsse; }
  Model model;
};

class MpsseOnD : public MpsseTest {
 protected:
  MpsseOnD() : MpsseTest("[probe]\nchip=FT2232D\n") {}
};

TEST_F(MpsseTest, BadCommandsAnswerFaAndTheOpcode) {
  EXPECT_EQ(Send({0xAA, 0xAB, 0x87}), (Bytes{0xFA, 0xAA, 0xFA, 0xAB}));
  // TMS with TDI data, TMS in byte mode, opcodes below the data range and unassigned ones.
  EXPECT_EQ(Send({0x5B, 0x48, 0x00, 0x0F, 0x90}), (Bytes{0xFA, 0x5B, 0xFA, 0x48, 0xFA, 0x00, 0xFA, 0x0F, 0xFA, 0x90}));
}

TEST_F(MpsseTest, HighSpeedSetupIsAcceptedOnTheH) {
  EXPECT_TRUE(Send({0x8A, 0x97, 0x8D}).empty());
  EXPECT_FALSE(engine().DivideBy5());
}

TEST_F(MpsseOnD, HighSpeedSetupIsBadOnTheD) {
  EXPECT_EQ(Send({0x8A, 0x97, 0x8D}), (Bytes{0xFA, 0x8A, 0xFA, 0x97, 0xFA, 0x8D}));
  Send({0x86, 14, 0});
  EXPECT_DOUBLE_EQ(engine().TckHz(), 400e3);  // 12 MHz / ((1 + 14) * 2)
}

TEST_F(MpsseTest, ClockFollowsDivisorAndDivideBy5) {
  Send({0x86, 29, 0});
  EXPECT_DOUBLE_EQ(engine().TckHz(), 200e3);  // still divided by 5: 12 MHz base
  Send({0x8A});
  EXPECT_DOUBLE_EQ(engine().TckHz(), 1e6);  // 60 MHz / ((1 + 29) * 2)
  Send({0x8B});
  EXPECT_DOUBLE_EQ(engine().TckHz(), 200e3);
}

TEST_F(MpsseTest, CommandsSplitAcrossWritesWaitForTheirBytes) {
  EXPECT_TRUE(Send({0x86, 0x1D}).empty());
  EXPECT_EQ(engine().Divisor(), 0U);
  // Loopback on, JTAG pins out, then 0x39 without its length high byte and data.
  EXPECT_EQ(Send({0x00, 0x84, 0x80, 0x00, 0x0B, 0x39, 0x01}), Bytes{});
  EXPECT_EQ(engine().Divisor(), 29U);
  EXPECT_EQ(Send({0x00, 0x5A}), Bytes{});
  EXPECT_EQ(Send({0xC3, 0x87}), (Bytes{0x5A, 0xC3}));
}

TEST_F(MpsseTest, BitOrderAndPlacementInLoopback) {
  Send({0x80, 0x00, 0x0B, 0x84});
  struct Case {
    Bytes command;
    Bytes answer;
  } cases[] = {
      {{0x39, 0x01, 0x00, 0x12, 0x34}, {0x12, 0x34}},  // bytes LSB first
      {{0x31, 0x01, 0x00, 0x12, 0x34}, {0x12, 0x34}},  // bytes MSB first
      {{0x3B, 0x03, 0x05}, {0x50}},                    // 4 bits LSB first arrive at the top
      {{0x33, 0x03, 0xA0}, {0x0A}},                    // 4 bits MSB first arrive at the bottom
      {{0x3B, 0x07, 0x81}, {0x81}},
  };
  for (const Case& c : cases) EXPECT_EQ(Send(c.command), c.answer) << std::hex << int(c.command[0]);
}

TEST_F(MpsseTest, GpioReadsDrivenLevelsAndLines) {
  Send({0x80, 0x08, 0x0B, 0x82, 0x12, 0xF2});
  // TDO (bit 2) is an input reading the chain's idle level 1; bits 4-7 are undriven and low.
  EXPECT_EQ(Send({0x81, 0x83, 0x87}), (Bytes{0x0C, 0x12}));
}

TEST_F(MpsseTest, ResetLinesFollowTheHighByte) {
  Send({0x82, 0x02, 0x03});  // nTRST (bit 0) driven low, nSRST (bit 1) high
  EXPECT_TRUE(model.chip.TrstAsserted());
  EXPECT_FALSE(model.chip.SystemResetAsserted());
  Send({0x82, 0x01, 0x03});
  EXPECT_FALSE(model.chip.TrstAsserted());
  EXPECT_TRUE(model.chip.SystemResetAsserted());
  Send({0x82, 0x00, 0x00});  // inputs: the lines' pull-ups release both
  EXPECT_FALSE(model.chip.SystemResetAsserted());
  model.chip.SetBitMode(0, 0, Ft2232::kModeMpsse);
  EXPECT_FALSE(model.chip.TrstAsserted());
}

// A JTAG ID read as hand-written bytes: reset, Shift-DR, 63 bits with 0x39/0x3B, the last with
// 0x6B, which hands its bit back in bit 7 of its own byte.
TEST_F(MpsseTest, IdcodeScanPlacesTheTmsBitAtTheTop) {
  Bytes cmd = {0x80, 0x08, 0x0B, 0x86, 0x05, 0x00,
               0x4B, 0x05, 0x1F,        // TMS 1 1 1 1 1 0: Run-Test/Idle
               0x4B, 0x02, 0x01,        // TMS 1 0 0: Shift-DR
               0x39, 0x06, 0x00, 0, 0, 0, 0, 0, 0, 0,
               0x3B, 0x06, 0x00,        // 7 more bits
               0x6B, 0x00, 0x01,        // last bit with TMS 1: Exit1-DR
               0x4B, 0x01, 0x01,        // Update-DR, Run-Test/Idle
               0x87};
  Bytes r = Send(cmd);
  ASSERT_EQ(r.size(), 9U);
  uint64_t v = 0;
  for (int i = 0; i < 7; ++i) v |= static_cast<uint64_t>(r[i]) << (8 * i);
  v |= static_cast<uint64_t>(r[7] >> 1) << 56;  // seven bits at the top of their byte
  v |= static_cast<uint64_t>(r[8] >> 7) << 63;
  EXPECT_EQ(static_cast<uint32_t>(v), 0x4BA00477U);
  EXPECT_EQ(static_cast<uint32_t>(v >> 32), 0x0601F083U);
  EXPECT_EQ(r[8] & 0x7F, 0);
  EXPECT_EQ(model.chain.At(0).State(), TapState::RunTestIdle);
  EXPECT_EQ(model.trace.counters.tckCycles, 6U + 3 + 56 + 7 + 1 + 2);
}

// Byte commands through both TAPs' IDCODE registers (64 bits) or instruction registers (4 and 8
// bits, shorter than a byte), each against the same scan
// clocked one bit at a time with 0x3B (TMS held low, TDO sampled per bit): the same answer,
// clock count, TDI level and TAP registers, whichever bit order, edge and direction.
TEST_F(MpsseTest, ByteScansMatchTheSameScanBitByBit) {
  const Bytes pattern = {0x5A, 0x01, 0x80, 0xFF, 0x00, 0xC3, 0x96, 0x7E, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
  struct Case {
    uint8_t op;
    bool tdiHigh;  // the TDI level before the command (held by a command without data)
    bool ir;       // Shift-IR instead of Shift-DR
  } cases[] = {{0x39, false, false}, {0x31, true, false}, {0x3D, false, false}, {0x19, true, false},
               {0x11, false, false}, {0x28, true, false}, {0x2C, false, false}, {0x2C, true, false},
               {0x20, false, false}, {0x39, false, true}, {0x31, true, true},   {0x28, true, true}};
  const Bytes toShiftDr = {0x4B, 0x05, 0x1F, 0x4B, 0x02, 0x01};
  const Bytes toShiftIr = {0x4B, 0x05, 0x1F, 0x4B, 0x03, 0x03};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "op 0x" << std::hex << int(c.op) << " TDI high " << c.tdiHigh << " IR " << c.ir);
    const bool lsb = c.op & 0x08, writes = c.op & 0x10, reads = c.op & 0x20;
    Model reference(test::DefaultBoard({})), fast(test::DefaultBoard({}));
    const auto send = [](Model& m, const Bytes& in) {
      m.chip.Write(0, in.data(), in.size());
      Bytes out(m.chip.At(0).rx.begin(), m.chip.At(0).rx.end());
      m.chip.At(0).rx.clear();
      return out;
    };
    reference.chip.SetBitMode(0, 0, Ft2232::kModeMpsse);
    fast.chip.SetBitMode(0, 0, Ft2232::kModeMpsse);
    // TMS low from here: each clock stays in the shift state.
    Bytes setup = {0x80, 0x08, 0x0B};
    const Bytes& toShift = c.ir ? toShiftIr : toShiftDr;
    setup.insert(setup.end(), toShift.begin(), toShift.end());
    setup.insert(setup.end(), {0x80, static_cast<uint8_t>(c.tdiHigh ? 0x02 : 0x00), 0x0B});
    // Bit by bit: each byte's bits in the order the command sends them.
    Bytes bits = setup;
    for (uint8_t data : pattern)
      for (unsigned i = 0; i < 8; ++i) {
        const unsigned bit = lsb ? i : 7 - i;
        const bool tdi = writes ? (data >> bit) & 1U : c.tdiHigh;
        bits.insert(bits.end(), {0x3B, 0x00, static_cast<uint8_t>(tdi ? 0x01 : 0x00)});
      }
    const Bytes perBit = send(reference, bits);
    Bytes expected;
    for (size_t b = 0; reads && b < pattern.size(); ++b) {
      uint8_t in = 0;
      for (unsigned i = 0; i < 8; ++i)
        if (perBit[8 * b + i] & 0x80) in = static_cast<uint8_t>(in | (1U << (lsb ? i : 7 - i)));
      expected.push_back(in);
    }
    Bytes cmd = setup;
    cmd.insert(cmd.end(), {c.op, static_cast<uint8_t>(pattern.size() - 1), 0x00});
    if (writes) cmd.insert(cmd.end(), pattern.begin(), pattern.end());
    EXPECT_EQ(send(fast, cmd), expected);
    EXPECT_EQ(fast.trace.counters.tckCycles, (c.ir ? 10U : 9U) + 8 * pattern.size());
    EXPECT_EQ(fast.chip.At(0).mpsse->lowValue & Mpsse::kTdi, reference.chip.At(0).mpsse->lowValue & Mpsse::kTdi);
    // What the registers hold now comes out of the next scan.
    const Bytes readOut = {0x28, 0x07, 0x00};
    EXPECT_EQ(send(fast, readOut), send(reference, readOut));
    EXPECT_EQ(fast.chain.At(0).State(), c.ir ? TapState::ShiftIr : TapState::ShiftDr);
  }
}

TEST_F(MpsseTest, ClocksReachTheChainOnlyWhileTheJtagPinsAreOutputs) {
  Send({0x80, 0x08, 0x0B, 0x4B, 0x05, 0x1F});
  ASSERT_EQ(model.chain.At(0).State(), TapState::RunTestIdle);
  Send({0x80, 0x08, 0x0A, 0x4B, 0x02, 0x01});  // TCK an input: no edges reach the TAPs
  EXPECT_EQ(model.chain.At(0).State(), TapState::RunTestIdle);
  Send({0x80, 0x08, 0x0B, 0x4B, 0x02, 0x01});
  EXPECT_EQ(model.chain.At(0).State(), TapState::ShiftDr);
}

TEST_F(MpsseTest, NothingRunsOutsideMpsseMode) {
  model.chip.SetBitMode(0, 0, Ft2232::kModeReset);
  EXPECT_TRUE(Send({0xAA, 0x81}).empty());
}

}  // namespace
}  // namespace sim
