// Telegram CRC, XWP cells, SWD requests and UART streams, from the rules of the link layer.
#include <gtest/gtest.h>

#include "zan/probe/JqxBitCodec.h"

namespace {

using namespace JqxBitCodec;

uint64_t Value(const JqxBits& b) { return b.Value(0, static_cast<unsigned>(b.size())); }

TEST(JqxTelegram, GoldenTelegrams) {
  // Written out by hand from the header layout and the register walk (R from 0x3F).
  struct Case {
    uint32_t code, bits;
    uint64_t data;
    size_t length;
    uint64_t value;
  } cases[] = {
      {16, 0, 0, 18, 0x09FE1},            // no data: length field 63, 18 bits
      {21, 0, 0, 18, 0x31FEB},
      {19, 8, 4, 26, 0x1504227},
      {2, 32, 0xAAAAAA83, 50, 0x33AAAAAA83805},
  };
  for (const Case& c : cases) {
    JqxBits t = BuildTelegram(c.code, c.bits, c.data);
    EXPECT_EQ(t.size(), c.length) << c.code;
    EXPECT_EQ(Value(t), c.value) << c.code;
    // What the receiver checks: the walk over everything after the start bit ends at 0.
    EXPECT_EQ(Crc6(t, 1, t.size() - 1), 0) << c.code;
  }
  JqxBits t = BuildTelegram(2, 32, 0x12345678);
  for (size_t flip = 1; flip < t.size(); ++flip) {
    JqxBits bad;
    for (size_t i = 0; i < t.size(); ++i) bad.Push(t.Get(i) != (i == flip));
    EXPECT_NE(Crc6(bad, 1, bad.size() - 1), 0) << "a flipped bit " << flip << " goes unnoticed";
  }
}

// A QLK answer: `lead` zero bits, the start bit, the value, its CRC bits, zeros to `bytes`.
std::vector<uint8_t> QlkAnswer(size_t lead, uint64_t value, unsigned bits, size_t bytes, bool breakCrc = false) {
  JqxBits v;
  v.PushValue(value, bits);
  uint8_t crc = Crc6Closing(Crc6(v, 0, bits));
  if (breakCrc) crc ^= 4;
  JqxBits a;
  for (size_t i = 0; i < lead; ++i) a.Push(false);
  a.Push(true);
  a.PushValue(value, bits);
  a.PushValue(bits ? crc : 0, 6);
  while (a.size() < bytes * 8) a.Push(false);
  return a.bytes();
}

TEST(JqxTelegram, QlkReplyDecoding) {
  uint64_t v = 0;
  auto good = QlkAnswer(19, 0x4BA00477, 32, 12);
  EXPECT_EQ(DecodeQlkReply(good.data(), good.size(), 32, &v), JQX_OK);
  EXPECT_EQ(v, 0x4BA00477u);
  auto bad = QlkAnswer(3, 0x4BA00477, 32, 8, true);
  EXPECT_EQ(DecodeQlkReply(bad.data(), bad.size(), 32, &v), JQX_E_INVALID);
  std::vector<uint8_t> silent(8, 0);
  EXPECT_EQ(DecodeQlkReply(silent.data(), silent.size(), 32, &v), JQX_E_NO_ANSWER);
  auto ack = QlkAnswer(9, 0, 0, 4);
  EXPECT_EQ(DecodeQlkReply(ack.data(), ack.size(), 0, &v), JQX_OK);
  std::vector<uint8_t> notZero = {0x00, 0x03, 0x00};  // start bit, then a 1 where zeros belong
  EXPECT_EQ(DecodeQlkReply(notZero.data(), notZero.size(), 0, &v), JQX_E_INVALID);
  auto cut = QlkAnswer(0, 0x1234, 16, 3);
  cut.resize(2);  // the CRC bits are missing
  EXPECT_EQ(DecodeQlkReply(cut.data(), cut.size(), 16, &v), JQX_E_INVALID);
}

TEST(JqxTelegram, QlkLineWords) {
  // Two code-26 words, each after its own start bit and some idle zeros.
  JqxBits a;
  for (uint32_t w : {0xCAFEF00Du, 0x00000001u}) {
    for (int i = 0; i < 13; ++i) a.Push(false);
    a.Push(true);
    JqxBits v;
    v.PushValue(w, 32);
    a.PushValue(w, 32);
    a.PushValue(Crc6Closing(Crc6(v, 0, 32)), 6);
  }
  for (int i = 0; i < 64; ++i) a.Push(false);
  std::vector<uint32_t> words;
  ASSERT_EQ(DecodeQlkLine(26, a.bytes().data(), a.bytes().size(), 2, &words), JQX_OK);
  EXPECT_EQ(words, (std::vector<uint32_t>{0xCAFEF00D, 1}));
  EXPECT_EQ(DecodeQlkLine(26, a.bytes().data(), a.bytes().size(), 3, &words), JQX_E_NO_ANSWER);
  std::vector<uint8_t> corrupt = a.bytes();
  corrupt[3] ^= 0x10;
  EXPECT_EQ(DecodeQlkLine(26, corrupt.data(), corrupt.size(), 2, &words), JQX_E_INVALID);
}

TEST(JqxXwp, EncodesPulsesAndDecodesThemBack) {
  JqxBits bits;
  bits.PushValue(0b10, 2);  // 0 then 1; made odd with a 0
  JqxBits cells = XwpEncode(bits);
  // Pulses: 3 high, 6 low, 3 high, then one low cell: 13 cells, 3 zero cells of padding first.
  ASSERT_EQ(cells.size(), 16u);
  EXPECT_EQ(Value(cells), 0b0111000000111000u);
  // Decoding: idle low, the pulses, idle low again.
  JqxBits line;
  for (int i = 0; i < 5; ++i) line.Push(false);
  for (size_t i = 3; i < cells.size(); ++i) line.Push(cells.Get(i));
  for (int i = 0; i < 12; ++i) line.Push(false);
  XwpDecoded d;
  ASSERT_EQ(XwpDecode(line.bytes().data(), line.bytes().size(), &d), JQX_OK);
  EXPECT_EQ(d.bits.size(), 3u);
  EXPECT_EQ(Value(d.bits), 0b010u);
  EXPECT_EQ(d.measuredCells, 12u);
  EXPECT_EQ(d.nominalCells, 12u);
}

TEST(JqxXwp, BadRunsAndSilence) {
  struct Case {
    std::vector<uint8_t> line;
    uint32_t result;
  } cases[] = {
      {{0x00, 0x00, 0x00}, JQX_E_NO_ANSWER},      // no level change at all
      {{0x10, 0x00, 0x00}, JQX_E_INVALID},        // a one-cell pulse
      {{0xF0, 0xFF, 0x00, 0x00}, JQX_E_INVALID},  // high for 12 cells
      {{0x70, 0x00, 0x00}, JQX_OK},               // one 0 bit, then a long low run ends the reply
  };
  for (const Case& c : cases) {
    XwpDecoded d;
    EXPECT_EQ(XwpDecode(c.line.data(), c.line.size(), &d), c.result) << int(c.line[0]);
  }
}

TEST(JqxXwp, TelegramReplyDropsTwoBits) {
  JqxBits reply;
  reply.PushValue(0b11, 2);
  reply.PushValue(0xA5, 8);
  JqxBits v;
  v.PushValue(0xA5, 8);
  reply.PushValue(Crc6Closing(Crc6(v, 0, 8)), 6);
  JqxBits cells = XwpEncode(reply);
  for (int i = 0; i < 16; ++i) cells.Push(false);
  XwpDecoded d;
  ASSERT_EQ(XwpDecode(cells.bytes().data(), cells.bytes().size(), &d), JQX_OK);
  uint64_t value = 0;
  EXPECT_EQ(DecodeXwpReply(d, 8, &value), JQX_OK);
  EXPECT_EQ(value, 0xA5u);
}

TEST(JqxSwd, RequestBytesAndParity) {
  // The published SWD request bytes: start, APnDP, RnW, A[3:2], parity, stop, park.
  EXPECT_EQ(SwdRequest(false, true, 0), 0xA5);  // DP IDCODE read
  EXPECT_EQ(SwdRequest(false, false, 0), 0x81);  // DP ABORT write
  EXPECT_EQ(SwdRequest(true, true, 3), 0x9F);   // AP 0xC read
  EXPECT_EQ(SwdRequest(false, true, 3), 0xBD);  // DP RDBUFF read
  EXPECT_EQ(SwdRequest(false, false, 2), 0xB1);  // DP SELECT write
  EXPECT_TRUE(Parity32(0x4BA00477));
  EXPECT_FALSE(Parity32(0x50000032 ^ 0x1));
}

TEST(JqxUart, BitStreamAndDecodeAtTheSamplePoints) {
  const uint8_t data[] = {0x55, 0xC3};
  JqxBits bits = UartBitStream(data, 2);
  ASSERT_EQ(bits.size(), 22u);
  EXPECT_EQ(bits.Value(0, 11), 0x1u | 0x55u << 2 | 1u << 10);
  EXPECT_EQ(bits.Value(11, 11), 0x1u | 0xC3u << 2 | 1u << 10);
  // The target's answer at five samples per bit after some idle line.
  JqxBits samples;
  for (int i = 0; i < 13; ++i) samples.Push(true);
  for (uint8_t byte : {0x3Cu, 0x81u})
    for (size_t i = 1; i < 11; ++i)
      for (int s = 0; s < 5; ++s) samples.Push(i == 1 ? false : i == 10 ? true : ((byte >> (i - 2)) & 1));
  while (samples.size() < 200) samples.Push(true);
  EXPECT_EQ(UartDecode(samples.bytes().data(), samples.bytes().size()), (std::vector<uint8_t>{0x3C, 0x81}));
  std::vector<uint8_t> idle(10, 0xFF);
  EXPECT_TRUE(UartDecode(idle.data(), idle.size()).empty());
}

}  // namespace
