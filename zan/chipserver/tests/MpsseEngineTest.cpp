// The MPSSE command engine against command streams written by hand from the TAP walk table and
// the MPSSE command set, and the read-back alignment against bit patterns worked out by hand.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "zan/chipserver/MpsseEngine.h"
#include "zan/chipserver/tests/MpsseStream.h"
#include "zan/probe/tests/FakeFtdi.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Checks the command bytes the engine queues, the way raw reply bytes become data, the requests it
// refuses, and the calls that reach a device. InState gives the stream tests a context whose TAP
// state is simply set, so no walk is queued to get there. Shifts append commands to the context
// and note the reads they expect, and MpsseExpectedBytes and MpsseAlign are then asked about that
// same context. The divisor and channel tests put a fake FTDI library underneath; the others run
// without a device.
CMpsseContext InState(uint32_t state) {
  CMpsseContext ctx;
  ctx.tapState = state;
  return ctx;
}

TEST(MpsseEngine, GoldenStreams) {
  const uint8_t a5[1] = {0xA5};
  struct Case {
    const char* what;
    uint32_t from;
    std::function<uint32_t(CMpsseContext&)> step;
    Bytes stream;
    uint32_t endState;
  };
  // Length bytes hold the count minus one. In the first stream 4B 02 01 clocks TMS 1, 0, 0 to
  // reach Shift-DR, 28 02 00 reads three bytes, 2A 06 seven bits, and 6B 02 03 reads one more
  // while TMS 1, 1, 0 leads to Run-Test/Idle: 24 + 7 + 1 = 32. The last bit goes with the exit
  // because the TAP still shifts on the clock that leaves Shift-DR. In the IR write, bit 7 of 83
  // is that last data bit on TDI and the low bits are the TMS pattern.
  const Case cases[] = {
      {"32-bit DR read ending in Run-Test/Idle", MPSSE_TAP_IDLE,
       [](CMpsseContext& c) { return MpsseShiftIn(c, MPSSE_DR, 32, MPSSE_TAP_IDLE); },
       {0x4B, 0x02, 0x01, 0x28, 0x02, 0x00, 0x2A, 0x06, 0x6B, 0x02, 0x03}, MPSSE_TAP_IDLE},
      {"32-bit DR read from and back to Test-Logic-Reset", MPSSE_TAP_RESET,
       [](CMpsseContext& c) { return MpsseShiftIn(c, MPSSE_DR, 32, MPSSE_TAP_RESET); },
       {0x4B, 0x03, 0x02, 0x28, 0x02, 0x00, 0x2A, 0x06, 0x6B, 0x04, 0x1F}, MPSSE_TAP_RESET},
      {"8-bit in-out shift staying in Shift-DR", MPSSE_TAP_IDLE,
       [&](CMpsseContext& c) { return MpsseShiftInOut(c, MPSSE_DR, 8, a5, MPSSE_TAP_SHIFT_DR); },
       {0x4B, 0x02, 0x01, 0x39, 0x00, 0x00, 0xA5}, MPSSE_TAP_SHIFT_DR},
      {"8-bit IR write: the last bit (1) rides on the exit", MPSSE_TAP_IDLE,
       [&](CMpsseContext& c) { return MpsseShiftOut(c, MPSSE_IR, 8, a5, MPSSE_TAP_IDLE); },
       {0x4B, 0x03, 0x03, 0x1B, 0x06, 0xA5, 0x4B, 0x03, 0x83}, MPSSE_TAP_IDLE},
      {"0-bit DR read: Capture-DR and straight on", MPSSE_TAP_IDLE,
       [](CMpsseContext& c) { return MpsseShiftIn(c, MPSSE_DR, 0, MPSSE_TAP_IDLE); },
       {0x4B, 0x01, 0x01, 0x6B, 0x02, 0x03}, MPSSE_TAP_IDLE},
      {"walk from the undefined state", MPSSE_TAP_UNDEFINED,
       [](CMpsseContext& c) { return MpsseWalk(c, MPSSE_TAP_IDLE, false, false); },
       {0x4B, 0x06, 0x7F, 0x4B, 0x00, 0x00}, MPSSE_TAP_IDLE},
      {"clocked Test-Logic-Reset: eight TMS ones", MPSSE_TAP_SHIFT_IR,
       [](CMpsseContext& c) { return MpsseGoTestLogicReset(c, true); },
       {0x4B, 0x06, 0x7F, 0x4B, 0x00, 0x01}, MPSSE_TAP_RESET},
      {"Test-Logic-Reset without clocks", MPSSE_TAP_SHIFT_IR,
       [](CMpsseContext& c) { return MpsseGoTestLogicReset(c, false); }, {}, MPSSE_TAP_RESET},
      {"Run-Test/Idle to itself: five idle cycles", MPSSE_TAP_IDLE,
       [](CMpsseContext& c) { return MpsseWalk(c, MPSSE_TAP_IDLE, false, false); },
       {0x4B, 0x04, 0x00}, MPSSE_TAP_IDLE},
      {"12 idle clocks", MPSSE_TAP_IDLE, [](CMpsseContext& c) { return MpsseIdleClocks(c, 12); },
       {0x19, 0x00, 0x00, 0x00, 0x1B, 0x03, 0xFF}, MPSSE_TAP_IDLE},
      {"pins held about 12 us: three writes", MPSSE_TAP_IDLE,
       [](CMpsseContext& c) { return MpsseSetPinsTimed(c, 0x0A000005, 0x80, 12); },
       {0x80, 0x5A, 0xFB, 0x82, 0x00, 0x07, 0x80, 0x5A, 0xFB, 0x82, 0x00, 0x07, 0x80, 0x5A, 0xFB, 0x82, 0x00, 0x07},
       MPSSE_TAP_IDLE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new context for each case, since a queued stream or a changed TAP state would alter the
    // next case's bytes.
    CMpsseContext ctx = InState(c.from);
    EXPECT_EQ(c.step(ctx), 0u);
    EXPECT_EQ(MpsseStream(ctx), c.stream);
    // The next walk is computed from tapState, so a wrong end state would spoil the following
    // command even when this stream is right.
    EXPECT_EQ(ctx.tapState, c.endState);
  }
}

TEST(MpsseEngine, ReadListAndAlignment) {
  // 0x89ABCDEF read in 32 bits: three whole bytes, seven bits that arrive in the top of their
  // byte (0x09 << 1), and bit 31 at bit 5 of the three-clock TMS read.
  CMpsseContext ctx = InState(MPSSE_TAP_IDLE);
  ASSERT_EQ(MpsseShiftIn(ctx, MPSSE_DR, 32, MPSSE_TAP_IDLE), 0u);
  ASSERT_EQ(ctx.reads.size(), 1u);
  EXPECT_EQ(ctx.reads[0].tms, 3u);
  ASSERT_EQ(MpsseExpectedBytes(ctx), 5u);
  // Read bits enter a byte at the top and move down, so the first of n clocks ends at bit 8 - n:
  // bit 1 for seven clocks, bit 5 for three. Thus 12 >> 1 = 09 gives bits 24 to 30, bit 5 of 20
  // gives bit 31, and 80 | 09 = 89.
  const Bytes raw = {0xEF, 0xCD, 0xAB, 0x12, 0x20};
  uint8_t out[8] = {};
  ASSERT_EQ(MpsseAlign(ctx, raw.data(), 5, out), 4u);
  EXPECT_EQ(Bytes(out, out + 4), (Bytes{0xEF, 0xCD, 0xAB, 0x89}));

  // 9 bits: one whole byte and the ninth bit alone, a byte of its own.
  CMpsseContext nine = InState(MPSSE_TAP_IDLE);
  MpsseShiftIn(nine, MPSSE_DR, 9, MPSSE_TAP_IDLE);
  const Bytes raw9 = {0x5A, 0x20};
  ASSERT_EQ(MpsseAlign(nine, raw9.data(), 2, out), 2u);
  EXPECT_EQ(Bytes(out, out + 2), (Bytes{0x5A, 0x01}));

  // A shift that stays in Shift-DR has no TMS read; its bytes are taken as they come.
  CMpsseContext stay = InState(MPSSE_TAP_IDLE);
  const uint8_t a5[1] = {0xA5};
  MpsseShiftInOut(stay, MPSSE_DR, 8, a5, MPSSE_TAP_SHIFT_DR);
  ASSERT_EQ(stay.reads.size(), 1u);
  EXPECT_EQ(stay.reads[0].tms, 0u);
  EXPECT_EQ(MpsseExpectedBytes(stay), 1u);

  // A 0-bit read costs its TMS byte and delivers nothing.
  CMpsseContext zero = InState(MPSSE_TAP_IDLE);
  MpsseShiftIn(zero, MPSSE_DR, 0, MPSSE_TAP_IDLE);
  EXPECT_EQ(MpsseExpectedBytes(zero), 1u);
  const Bytes raw0 = {0x00};
  EXPECT_EQ(MpsseAlign(zero, raw0.data(), 1, out), 0u);
}

TEST(MpsseEngine, LimitsAppendNothing) {
  CMpsseContext ctx = InState(MPSSE_TAP_IDLE);
  EXPECT_EQ(MpsseShiftIn(ctx, MPSSE_DR, MPSSE_MAX_READ_BITS + 1, MPSSE_TAP_IDLE), MPSSE_ERR_READ_TOO_LONG);
  EXPECT_EQ(MpsseShiftIn(ctx, MPSSE_DR, 8, MPSSE_TAP_CAPTURE_DR), MPSSE_ERR_READ_END_STATE);
  EXPECT_EQ(MpsseIdleClocks(ctx, 0), MPSSE_ERR_IDLE_COUNT);
  // This count would overflow the buffer too, yet the count error comes back: the range is tested
  // before the space.
  EXPECT_EQ(MpsseIdleClocks(ctx, 2000000001u), MPSSE_ERR_IDLE_COUNT);
  EXPECT_EQ(MpsseIdleClocks(ctx, 1000000), MPSSE_ERR_BUFFER_FULL);  // 125000 bytes
  EXPECT_EQ(ctx.length, 0u);
  EXPECT_TRUE(ctx.reads.empty());

  // Setting the length by hand stands for a nearly full buffer. With 18 bytes free the read is
  // refused and with 19 it is accepted, so this pins the exact limit; a refusal must leave length
  // and TAP state as they were, or the context would no longer match its stream.
  ctx.length = MPSSE_BUFFER_SIZE - 18;
  EXPECT_EQ(MpsseShiftIn(ctx, MPSSE_DR, 8, MPSSE_TAP_IDLE), MPSSE_ERR_BUFFER_FULL);
  EXPECT_EQ(ctx.length, MPSSE_BUFFER_SIZE - 18);
  EXPECT_EQ(ctx.tapState, MPSSE_TAP_IDLE);
  ctx.length = MPSSE_BUFFER_SIZE - 19;
  EXPECT_EQ(MpsseShiftIn(ctx, MPSSE_DR, 8, MPSSE_TAP_IDLE), 0u);
}

TEST(MpsseEngine, DivisorIsSentAtOnce) {
  jqx_test::FakeFtdiScope scope;
  scope.fake->Add("SIM0001A", "ZAN JTAG over USB X A");
  CMpsseContext ctx;
  ASSERT_EQ(FT_OpenEx("SIM0001A", FT_OPEN_BY_SERIAL_NUMBER, &ctx.handle), FT_OK);
  uint32_t clock = 0;
  // The clock is 12 MHz / ((1 + 5) * 2) = 1 MHz.
  EXPECT_EQ(MpsseSetDivisor(ctx, 5, &clock), 0u);
  EXPECT_EQ(clock, 1000000u);
  EXPECT_EQ(MpsseSetDivisor(ctx, 65536, &clock), MPSSE_ERR_DIVISOR);
  // The divisor follows opcode 86 low byte first. 65536 does not fit its 16 bits, and the refused
  // call has sent nothing.
  EXPECT_EQ(scope.fake->At(0).written, (Bytes{0x86, 0x05, 0x00}));
  MpsseClose(ctx);
}

TEST(MpsseEngine, ChannelsAreTheChannelsA) {
  jqx_test::FakeFtdiScope scope;
  // Starts at a wrong value, so the 0 below shows that the call wrote it.
  uint32_t count = 9;
  EXPECT_EQ(MpsseCountChannels(&count), 0u);
  EXPECT_EQ(count, 0u);
  char description[64], serial[16];
  uint32_t id = 0, location = 0;
  EXPECT_EQ(MpsseChannelInfo(0, description, 64, serial, 16, &id, &location), MPSSE_ERR_NO_CHANNEL_A);

  scope.fake->Add("P1A", "ZAN JTAG over USB One A");
  scope.fake->Add("P1B", "ZAN JTAG over USB One B");
  scope.fake->Add("P2A", "Other probe a");  // counted (upper-cased), but not listed (exact case)
  scope.fake->Add("P3A", "ZAN JTAG over USB Three A", FT_DEVICE_2232C, 0xF0AD0021);
  EXPECT_EQ(MpsseCountChannels(&count), 0u);
  // P1A, P2A and P3A are counted, but index 1 is already P3A because P2A is not listed. A caller
  // that loops up to the count must therefore expect MPSSE_ERR_NO_SUCH_INDEX, as index 2 gives
  // below.
  EXPECT_EQ(count, 3u);
  ASSERT_EQ(MpsseChannelInfo(1, description, 64, serial, 16, &id, &location), 0u);
  EXPECT_STREQ(description, "ZAN JTAG over USB Three A");
  EXPECT_STREQ(serial, "P3A");
  EXPECT_EQ(id, 0xF0AD0021u);
  EXPECT_EQ(MpsseChannelInfo(2, description, 64, serial, 16, &id, &location), MPSSE_ERR_NO_SUCH_INDEX);
  EXPECT_EQ(MpsseChannelInfo(0, nullptr, 64, serial, 16, &id, &location), MPSSE_ERR_NO_DESCRIPTION_BUFFER);
  EXPECT_EQ(MpsseChannelInfo(0, description, 10, serial, 16, &id, &location), MPSSE_ERR_DESCRIPTION_TOO_LONG);
  EXPECT_EQ(MpsseChannelInfo(0, description, 64, nullptr, 16, &id, &location), MPSSE_ERR_NO_SERIAL_BUFFER);
  // "P1A" needs four bytes with its terminator, so a buffer of three is one too small.
  EXPECT_EQ(MpsseChannelInfo(0, description, 64, serial, 3, &id, &location), MPSSE_ERR_SERIAL_TOO_LONG);
}

}  // namespace
