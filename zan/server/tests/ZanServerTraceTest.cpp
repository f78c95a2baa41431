/*
 * Checks the text that the trace functions build. Two tests pass fixed values to one formatter
 * each. The last builds a list request, fills its reply by hand and expects both merged block by
 * block.
 */
#include <gtest/gtest.h>

#include "zan/include/ZanPackets.h"
#include "zan/server/ZanServerTrace.h"

TEST(ZanServerTrace, InitOptionNames) {
  EXPECT_EQ(zan_init_option_text(0), "init_option ZAN_DIO_HOT_ATTACH\n");
  EXPECT_EQ(zan_init_option_text(6), "init_option ZAN_DIO_RESET_AND_HALT\n");
  EXPECT_EQ(zan_init_option_text(0x1101),
            "init_option ZAN_DIO_RESET | ZAN_DIO_INIT_AS_UNKNOWN_DEVICE | ZAN_DIO_NO_DEFAULT_KEY_TYPE\n");
  // A value with no known name prints the placeholder, not its number.
  EXPECT_EQ(zan_init_option_text(0x2203), "init_option ????????????\n");
}

TEST(ZanServerTrace, DataDumpHighestWordFirst) {
  const uint8_t data[20] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A,
                            0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x12, 0x13, 0x14};
  EXPECT_EQ(zan_data_dump(data, 1), "     data MSB 0x01 LSB\n");
  EXPECT_EQ(zan_data_dump(data, 6), "     data MSB 0x0605 0x04030201 LSB\n");
  // Bytes group into little-endian words of four, and the top word prints only the bytes it has,
  // here three.
  EXPECT_EQ(zan_data_dump(data, 7), "     data MSB 0x070605 0x04030201 LSB\n");
  // The dump stops at 16 bytes: 0x11 to 0x14 do not appear.
  EXPECT_EQ(zan_data_dump(data, 20), "     data MSB 0x100F0E0D 0x0C0B0A09 0x08070605 0x04030201 LSB\n");
}

TEST(ZanServerTrace, ListBlocks) {
  uint8_t req[ZAN_MAX_PACKET_SIZE];
  const uint8_t w[4] = {0xAA, 0xBB, 0xCC, 0xDD};
  zan_list_builder b(req, sizeof req, {0, 1, 0, 0, 0});
  b.Add({ZAN_TRA_64BIT_BASE_ADDR, 0, 0, 0, nullptr, 0});
  b.Add({ZAN_TRA_W, 0, 4, 0x100, w, 0});
  b.Add({ZAN_TRA_R, 132, 4, 0xC0100, nullptr, 0});
  const size_t n = b.Finish();
  uint8_t rep[64] = {};
  // The 28 bytes are a 12-byte header, 4 for the base address block, 4 for the write, and 4 plus 4
  // of data for the read. The write's result thus starts at 16 and the read's at 20.
  zan_encode_list_reply_header({0, 0, 1, 3, 0}, 12 + 4 + 4 + 8, rep);
  rep[16 + 2] = 4;                             // write: 4 done
  rep[20] = 0x80;                              // read: data follows
  rep[22] = 4;
  rep[24] = 0x40;
  rep[25] = 0x42;
  rep[26] = 0x0F;
  EXPECT_EQ(zan_list_trace_text(req, n, rep, 28),
            "write ZAN_TRA_64BIT_BASE_ADDR 0x00000000\n"
            "write(map 0, addr 0x00000100, bytes 4)\n"
            "     bytes_ok 4, error none\n"
            "     data MSB 0xDDCCBBAA LSB\n"
            "read(map 132, addr 0x000C0100, bytes 4)\n"
            "     DAE_ARW_JTAG_TCK_FREQUENCY\n"
            "     bytes_ok 4, error none\n"
            "     data MSB 0x000F4240 LSB\n");
}
