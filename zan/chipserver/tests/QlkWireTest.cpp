// The QLK wire mode's telegrams as the MPSSE engine writes them, and the reply decoding.
#include <gtest/gtest.h>

#include <vector>

#include "zan/chipserver/JdaFt2232.h"
#include "zan/chipserver/MpsseEngine.h"
#include "zan/chipserver/tests/MpsseStream.h"
#include "zan/probe/JqxBitCodec.h"

namespace {

using Bytes = std::vector<uint8_t>;

TEST(QlkWire, TelegramsAndTheirReplyReads) {
  CMpsseContext ctx;
  MpsseBegin(ctx);
  // "jtag_reset": 18 bits ending in a 1, a closing 0, five lead-in zeros; ADBUS3 high around it,
  // then the reply read of 18 bits (three bytes, one more clocked in).
  ASSERT_EQ(MpsseQlkTelegram(ctx, 21, 0, 0, 18), 0u);
  EXPECT_EQ(MpsseStream(ctx),
            Bytes({0x80, 0x08, 0x0B, 0x19, 0x02, 0x00, 0x60, 0xFD, 0x63, 0x80, 0x00, 0x0B, 0x28, 0x03, 0x00}));
  ASSERT_EQ(ctx.reads.size(), 1u);
  EXPECT_EQ(ctx.reads[0].bits, 24u);
  EXPECT_EQ(ctx.reads[0].tms, 0u);
  // A 32-bit "client_read" with reply wait 34: 84 reply bits, 11 bytes (+1 clocked).
  MpsseBegin(ctx);
  ASSERT_EQ(MpsseQlkTelegram(ctx, 26, 7, 0x55, 34 + 32 + 18), 0u);
  const Bytes s = MpsseStream(ctx);
  ASSERT_GE(s.size(), 3u);
  EXPECT_EQ(Bytes(s.end() - 3, s.end()), Bytes({0x28, 11, 0}));
  EXPECT_EQ(ctx.reads[0].bits, 88u);
  // Each telegram is whole bytes whose bits, lead-in zeros skipped, are the codec's telegram.
  const JqxBits t = JqxBitCodec::BuildTelegram(26, 7, 0x55);
  const uint32_t m = s[4] + 1u;
  JqxBits sent(&s[6], m * 8);
  size_t first = 0;
  while (!sent.Get(first)) ++first;
  for (size_t i = 0; i < t.size(); ++i) EXPECT_EQ(sent.Get(first + i), t.Get(i)) << i;
  EXPECT_EQ(first + t.size() + (t.Get(t.size() - 1) ? 1 : 0), m * 8u);
}

TEST(QlkWire, SyncSequence) {
  CMpsseContext ctx;
  MpsseBegin(ctx);
  ASSERT_EQ(MpsseQlkSync(ctx), 0u);
  EXPECT_EQ(MpsseStream(ctx),
            Bytes({0x1B, 2, 0, 0x80, 0x08, 0x0B, 0x19, 8, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x00, 0x0B}));
  EXPECT_TRUE(ctx.reads.empty());
}

// A reply as the device sends it: `wait` zeros, the start bit, the data, the CRC; whole bytes.
Bytes Reply(uint32_t wait, uint32_t n, uint32_t value) {
  JqxBits b;
  for (uint32_t i = 0; i < wait; ++i) b.Push(false);
  b.Push(true);
  JqxBits data;
  data.PushValue(value, n);
  b.PushValue(value, n);
  if (n) b.PushValue(JqxBitCodec::Crc6Closing(JqxBitCodec::Crc6(data, 0, n)), 6);
  while (b.size() % 8) b.Push(false);
  Bytes out = b.bytes();
  out.push_back(0);
  return out;
}

TEST(QlkWire, ReplyDecoding) {
  uint32_t v = 0;
  const Bytes good = Reply(13, 32, 0xC0DE1234);
  EXPECT_EQ(jda_qlk_decode(good.data(), static_cast<uint32_t>(good.size()), 32, &v), 0u);
  EXPECT_EQ(v, 0xC0DE1234u);
  const Bytes shortValue = Reply(2, 8, 0xA5);
  EXPECT_EQ(jda_qlk_decode(shortValue.data(), static_cast<uint32_t>(shortValue.size()), 8, &v), 0u);
  EXPECT_EQ(v, 0xA5u);
  // No start bit; one flipped data bit; a bare start bit with a 1 after it.
  const Bytes zero(7, 0);
  EXPECT_EQ(jda_qlk_decode(zero.data(), 7, 32, &v), JDA_NO_QLK_REPLY);
  Bytes flipped = good;
  flipped[3] ^= 0x10;
  EXPECT_EQ(jda_qlk_decode(flipped.data(), static_cast<uint32_t>(flipped.size()), 32, &v), JDA_QLK_CRC);
  const Bytes bare = Reply(2, 0, 0);
  EXPECT_EQ(jda_qlk_decode(bare.data(), static_cast<uint32_t>(bare.size()), 0, &v), 0u);
  const Bytes trailing = {0x0C, 0, 0};
  EXPECT_EQ(jda_qlk_decode(trailing.data(), 3, 0, &v), JDA_QLK_CRC);
}

}  // namespace
