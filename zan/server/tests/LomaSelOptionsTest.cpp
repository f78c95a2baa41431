// The option map's rules for client data: telegram batches, pin sequences, native scan shifts
// and pin option reads, as tables of cases.
#include <gtest/gtest.h>

#include <vector>

#include "zan/server/LomaSelOptions.h"

namespace {

TEST(LomaSelOptions, TelegramBatchRequests) {
  struct Case {
    uint8_t code, payload;
    uint16_t reply, repeat;
    bool ok;
    size_t size;
  } cases[] = {
      {24, 32, 32, 1, true, 4},
      {24, 33, 32, 1, false, 4},     // code 24 takes at most 32 payload bits
      {25, 36, 40, 3, true, 24},     // others take 36; a 40-bit reply takes two words
      {25, 37, 8, 1, false, 4},
      {31, 0, 0, 5, true, 0},
      {32, 8, 8, 1, false, 4},       // codes stop at 31
      {21, 8, 32, 2048, true, 8192}, // exactly the batch buffer
      {21, 8, 33, 1025, false, 8200},
      {21, 8, 0xFFFF, 0xFFFF, false, 2048u * 4u * 0xFFFFu},
  };
  for (const Case& c : cases) {
    uint8_t b[16] = {c.code, c.payload, static_cast<uint8_t>(c.reply), static_cast<uint8_t>(c.reply >> 8),
                     static_cast<uint8_t>(c.repeat), static_cast<uint8_t>(c.repeat >> 8), 0xAA, 0xBB,
                     0x78, 0x56, 0x34, 0x12, 0x0F, 0, 0, 0};
    loma_telegram_request r = loma_parse_telegram_request(b);
    EXPECT_EQ(r.dataLow, 0x12345678u);
    EXPECT_EQ(r.dataHigh, 0x0Fu);
    size_t size = 0;
    EXPECT_EQ(loma_telegram_request_ok(r, &size), c.ok) << int(c.code) << " " << int(c.payload) << " " << c.reply;
    EXPECT_EQ(size, c.size) << int(c.code) << " " << c.reply << " x" << c.repeat;
  }
}

TEST(LomaSelOptions, PinSequences) {
  std::vector<uint32_t> sixteen(16, 0x10), seventeen(17, 0x10);
  EXPECT_TRUE(loma_pin_sequence_ok(sixteen.data(), sixteen.size()));
  EXPECT_FALSE(loma_pin_sequence_ok(seventeen.data(), seventeen.size()));
  EXPECT_FALSE(loma_pin_sequence_ok(sixteen.data(), 0));
  const uint32_t bit15 = 0x8000, bit27 = 0x08000000, fine = 0x87007FFF;
  EXPECT_FALSE(loma_pin_sequence_ok(&bit15, 1));
  EXPECT_FALSE(loma_pin_sequence_ok(&bit27, 1));
  EXPECT_TRUE(loma_pin_sequence_ok(&fine, 1));

  struct Case {
    uint32_t step, word, clock;
  } cases[] = {
      {0x00000000, 0x00210ABC, 0},        // reset released, user pins and LED kept
      {0x80000000, 0x00200ABC, 0},        // bit 31: reset held
      {0x01000063, 0x01210ABC, 1000000},  // bit 24; a hold of 99 µs runs at 1 MHz
      {0x02000064, 0x00210ABC, 100000},   // bits 25-26 = 01 add nothing; 100 µs at 100 kHz
      {0x04000000, 0x04210ABC, 0},        // 10: bit 26
      {0x06007FFF, 0x06210ABC, 100000},   // 11: bits 25 and 26
  };
  for (const Case& c : cases) {
    EXPECT_EQ(loma_pin_sequence_word(0xFFDFFABC | 0x00200000, c.step), c.word) << std::hex << c.step;
    EXPECT_EQ(loma_pin_sequence_clock(c.step), c.clock) << std::hex << c.step;
  }
}

TEST(LomaSelOptions, NativeScanShifts) {
  // A capture of 100 bits shifted by two 8-byte writes: 64 bits with more following, then the
  // last 36 (a count done of 5 bytes, which the slot reports as short).
  loma_shift_step s = loma_next_shift(100, 8);
  EXPECT_EQ(s.bits, 64u);
  EXPECT_TRUE(s.moreFollows);
  s = loma_next_shift(100 - 64, 8);
  EXPECT_EQ(s.bits, 36u);
  EXPECT_FALSE(s.moreFollows);
  EXPECT_EQ((s.bits + 7) / 8, 5u);
  s = loma_next_shift(0, 8);
  EXPECT_EQ(s.bits, 0u);
  EXPECT_FALSE(s.moreFollows);
}

TEST(LomaSelOptions, PinOptionReads) {
  const uint32_t existing = 0x0000A5F0, direction = 0x00003C0F, value = 0x0000F0FF;
  struct Case {
    uint32_t address, out;
  } cases[] = {
      {LOMA_OPT_TRIGGERPINS_GET, 0xA},  {LOMA_OPT_TRIGGERPINS_DIR, 0x3},  {LOMA_OPT_TRIGGERPINS_VALUE, 0xA},
      {LOMA_OPT_USERPINS_GET, 0x5F0},   {LOMA_OPT_USERPINS_DIR, 0xC0F},   {LOMA_OPT_USERPINS_VALUE, 0x0F0},
  };
  for (const Case& c : cases) {
    uint32_t out = 0xEEEEEEEE;
    EXPECT_TRUE(loma_pin_option_read(c.address, existing, direction, value, &out));
    EXPECT_EQ(out, c.out) << std::hex << c.address;
  }
  uint32_t out = 0;
  EXPECT_FALSE(loma_pin_option_read(LOMA_OPT_TRIGGERPINS_SET_HIGH, existing, direction, value, &out));
  EXPECT_EQ(loma_pin_option_group(LOMA_OPT_TRIGGERPINS_SET_LOW), 0xF000u);
  EXPECT_EQ(loma_pin_option_group(LOMA_OPT_USERPINS_DIR), 0x0FFFu);
  EXPECT_EQ(loma_pin_option_group(LOMA_OPT_RUNLED_ON), 0u);
}

}  // namespace
