/*
 * Pins down the text and key helpers with fixed inputs and exact results. The name lookups are
 * tried on both sides of their range limits, since neighbouring addresses can belong to different
 * names or to none. Lookups differ in what they return for an unknown value, either "Unknown" or
 * an empty string, and callers can depend on that difference. The functions are called
 * independently of each other, so the tests need no order.
 */
#include <gtest/gtest.h>

#include "zan/include/ZanProtocol.h"

TEST(ZanErrorText, ClassesFromBit31Down) {
  EXPECT_EQ(zan_error_text(0), "");
  EXPECT_EQ(zan_error_text(ZAN_ERR_FATAL | ZAN_ERR_DEVICE_ACCESS), "FATAL, DEVICE_ACCESS");
  // 5 characters for the first name, 2 for the separator and 13 for the second give 20, so there
  // is no separator at the end.
  EXPECT_EQ(zan_error_text(ZAN_ERR_FATAL | ZAN_ERR_DEVICE_ACCESS).size(), 20u);
  EXPECT_EQ(zan_error_text(ZAN_ERR_SERVER_LOCKED), "SERVER_LOCKED");
  // The names come out in bit order, not in the order in which the constants are combined.
  EXPECT_EQ(zan_error_text(ZAN_ERR_DEVICE_RESET | ZAN_ERR_ADDR_RANGE_RESERVED), "ADDR_RANGE_RESERVED, DEVICE_RESET");
  // Bits outside the 18 classes add nothing.
  EXPECT_EQ(zan_error_text((1u << 4) | (1u << 30)), "");
  const std::string all = zan_error_text(0xFFFFFFFFu);
  // The 18 names need 17 separators of two characters, 34 in total, which leaves 196 for the names
  // themselves.
  EXPECT_EQ(all.size(), 230u);
  EXPECT_EQ(all.substr(0, 26), "FATAL, SERVER_CORE, NO_SER");
  EXPECT_EQ(all.substr(all.size() - 14), ", DEVICE_RESET");
}

TEST(ZanPortTypeName, NamedAndUnknown) {
  const struct {
    uint32_t type;
    const char* name;
  } cases[] = {{0, "Invalid"},   {1, "DummyDevice"},  {2, "Simulator"},     {3, "QLK/JTAG/XWP/SWD"},
               {4, "USB"},       {5, "Unknown"},      {6, "Nexus"},         {7, "CAN"},
               {8, "RZL"},       {9, "COM Port"},     {24, "XCP"},          {32, "Proprietary0"},
               {35, "Proprietary3"}, {36, "Unknown"}, {63, "ServerConfig"}, {64, "Unknown"}};
  for (const auto& c : cases) EXPECT_STREQ(zan_port_type_name(c.type), c.name) << c.type;
}

TEST(ZanOptionName, LowBitsClearedAndRanges) {
  EXPECT_STREQ(zan_option_name(0x08000), "DAE_AR_ECF_HW_INFO");
  EXPECT_STREQ(zan_option_name(0x08010), "DAE_AR_ECF_HW_INFO");
  EXPECT_STREQ(zan_option_name(0x3F), "DAE_AR_ECF_INFO");
  EXPECT_STREQ(zan_option_name(0x40), "Unknown");
  EXPECT_STREQ(zan_option_name(0xC0100), "DAE_ARW_JTAG_TCK_FREQUENCY");
  // 0xA40BF is the last address of this range and 0xA40C0, on the next line, the first one outside
  // it.
  EXPECT_STREQ(zan_option_name(0xA40BF), "DAE_AR_TRIGGERPINS_COUNTERS");
  EXPECT_STREQ(zan_option_name(0xA40C0), "Unknown");
  EXPECT_STREQ(zan_option_name(0xC00B0000), "DAE_ARW_ECF_SERVER_ADDRESS");
  EXPECT_STREQ(zan_option_name(ZAN_OPTION_LIST_MODE), "Unknown");
  // The Vargul/QLK names live in their own function, which names unknown addresses "".
  EXPECT_STREQ(zan_option_name_vgl_qlk(0xC8420), "DAE_ARW_VGL_MAX_WAIT_CYCLES");
  EXPECT_STREQ(zan_option_name_vgl_qlk(0xDDA01000), "DAE_AW_QLK_TELEGRAM");
  EXPECT_STREQ(zan_option_name_vgl_qlk(0xD0000000), "");
  EXPECT_STREQ(zan_option_trace_name(0xDDAC0000), "DAE_AW_QLKCON_PIN_CNTRL");
  // The trace lookup has two ways to come back without a name: an empty string for this address,
  // and "Unknown" for one it can't place at all.
  EXPECT_STREQ(zan_option_trace_name(0xC8F00), "");
  EXPECT_STREQ(zan_option_trace_name(0xC4600), "DAE_AR_QLK_UART_MODE_RCV");
  EXPECT_STREQ(zan_option_trace_name(0x12345678), "Unknown");
}

TEST(ZanReservationLength, CodeShiftsTheLowTwelveBits) {
  // The top four bits are the shift and the low twelve the value: 0x1010 is 0x010 shifted by 1, so
  // 16 becomes 32. The largest code gives 4095 shifted by 15, which is 134184960.
  EXPECT_EQ(zan_reservation_length(0x1010), 32u);
  EXPECT_EQ(zan_reservation_length(0x0100), 256u);
  EXPECT_EQ(zan_reservation_length(0xFFFF), 4095ull << 15);
}

// Expected words are the standard CRC-32 (zlib.crc32) of the prefixes the key rules name.
TEST(ZanPasswordKey, MatchesTheStandardCrcOfThePrefixes) {
  const struct {
    const char* password;
    uint32_t words[3];
    uint32_t last;
  } cases[] = {
      {"", {0, 0, 0}, 0},
      {"abcd", {0xED82CD11, 0, 0}, 0xED82CD11},
      {"abcde", {0xED82CD11, 0x8B6089C8, 0}, 0x8B6089C8},
      {"0123456789abcdef", {0xA6669D7D, 0x2D803AF5, 0x0623C932}, 0x0623C932},
      {"0123456789abcdefg", {0xA6669D7D, 0x2D803AF5, 0x3C10CF19}, 0x3C10CF19},
      {"Mt qcadodiy yws", {0xA944FA78, 0xB0991BB4, 0x9C11EF13}, 0x9C11EF13},
  };
  for (const auto& c : cases) {
    // Preset to 1 so that a word the function leaves untouched can't pass for the expected 0.
    uint32_t words[3] = {1, 1, 1};
    zan_password_key(c.password, 3, words);
    EXPECT_EQ(words[0], c.words[0]) << c.password;
    EXPECT_EQ(words[1], c.words[1]) << c.password;
    EXPECT_EQ(words[2], c.words[2]) << c.password;
    uint32_t last = 1;
    // With room for a single word the result is the last nonzero word of the three-word key, as
    // for "abcde", where it is the second word and not the first.
    zan_password_key(c.password, 1, &last);
    EXPECT_EQ(last, c.last) << c.password;
  }
  uint32_t key[4] = {1, 1, 1, 1};
  zan_server_key_from_password("abcde", key);
  EXPECT_EQ(key[1], 0x8B6089C8u);
  EXPECT_EQ(key[3], 0u);
}

TEST(ZanText, FullFieldHasNoNul) {
  char field[8];
  // Eleven characters go into a field of eight: the text is cut and fills the field without a
  // terminator, so zan_text has to stop at the field's end.
  zan_set_text(field, "12345678910");
  EXPECT_EQ(zan_text(field), "12345678");
  zan_set_text(field, "ab");
  EXPECT_EQ(zan_text(field), "ab");
  // This byte held '8' from the first call. The shorter text must clear the remainder, or old
  // characters would be sent along with the field.
  EXPECT_EQ(field[7], 0);
}
