// The plain device access functions: texts and the hex parser on their own, everything else
// against LOMA's dummy device (port type 1, 4096 bytes of memory on map 0) through zan_api.so.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "components/targintf/zanclient/ZanApiLayer.h"
#include "components/targintf/zanclient/ZanClient.h"
#include "components/targintf/zanclient/ZanHexFile.h"
#include "components/targintf/zanclient/ZanListBatch.h"
#include "tests/support/OutsideTool.h"
#include "tests/support/TempDir.h"
#include "zan/client/tests/ApiPeer.h"

namespace {

TEST(ZanLayerText, ErrorTextNamesEveryClassInOrder) {
  char buf[300];
  // The result is the text length without the terminator: 5 for FATAL, 2 for the separator and 13
  // for DEVICE_ACCESS make 20.
  EXPECT_EQ(zan_error_text(buf, sizeof buf, ZAN_ERR_FATAL | ZAN_ERR_DEVICE_ACCESS), 20);
  EXPECT_STREQ(buf, "FATAL, DEVICE_ACCESS");
  EXPECT_EQ(zan_error_text(buf, sizeof buf, 0), 0);
  EXPECT_STREQ(buf, "");
  // The names come out in the function's own order, not in the order of this expression.
  zan_error_text(buf, sizeof buf, ZAN_ERR_CHANNEL_ACCESS | ZAN_ERR_CHANNEL_MTF | ZAN_ERR_ADDR_RANGE_RESERVED);
  EXPECT_STREQ(buf, "ADDR_RANGE_RESERVED, CHANNEL_ACCESS, CHANNEL_MTF");
  // Every class: the text fits the client's bound; a short buffer is cut, never overrun.
  EXPECT_EQ(zan_error_text(buf, sizeof buf, 0xFFFFFFFFu), 259);
  char small[8];
  // Eight bytes hold 7 characters and the terminator. The result counts what was written, not the
  // 20 characters of the full text.
  EXPECT_EQ(zan_error_text(small, sizeof small, ZAN_ERR_FATAL | ZAN_ERR_DEVICE_ACCESS), 7);
  EXPECT_STREQ(small, "FATAL, ");
}

// The value is masked to its bits and padded to whole bytes. With 25 bits, 0xABCDE123 keeps
// 0x1CDE123 and takes four bytes, giving 0x01CDE123; with 12 bits it keeps 0x123 and takes two,
// giving 0x0123.
TEST(ZanLayerText, FormatValueKeepsTheLowBitsInItsWidth) {
  struct Case {
    uint32_t value;
    int bits;
    const char* text;
  } cases[] = {
      {0xABCDE123u, 12, "0x0123"}, {0xABCDE123u, 32, "0xABCDE123"}, {0xABCDE123u, 25, "0x01CDE123"},
      {0xABCDE123u, 20, "0x0DE123"}, {0xFFu, 8, "0xFF"}, {0x1FFu, 4, "0x0F"},
  };
  for (const auto& c : cases) {
    char buf[16];
    zan_format_value(c.value, c.bits, buf);
    EXPECT_STREQ(buf, c.text) << c.bits;
  }
}

// The bytes of a record, checksum included, add up to 0 modulo 256: 02+00+00+04+08+00+F2 is 0x100,
// so ending in F3 fails. The end record with data has a correct sum and is refused for its length
// alone. Data is split into the widest items that both address and length allow: 4 bytes at 0x10
// make one word, 2 bytes at 0x12 one halfword, 3 bytes at 0x11 three single bytes. last_item is
// the index of the last one, or -1 for none.
TEST(ZanLayerHex, ParserChecksRecordsAndSplitsItems) {
  struct Case {
    const char* line;
    BOOL ok;
    uint8_t type, width;
    int last_item;
  } cases[] = {
      {":020000040800F2", TRUE, 4, 4, 0},           // extended linear address
      {":0400100001020304E2", TRUE, 0, 4, 0},       // word address and length
      {":0200120001AA41", TRUE, 0, 2, 0},           // halfword
      {":03001100010203E6", TRUE, 0, 1, 2},         // odd length
      {":01000001FE", FALSE, 1, 0, -1},             // end record with data
      {":020000040800F3", FALSE, 4, 0, -1},         // checksum
      {":0400100001020304", FALSE, 0, 0, -1},       // too short for its length
      {"not a record", TRUE, 1, 0, -1},             // taken as the end
  };
  for (const auto& c : cases) {
    zan_hex_record r;
    std::snprintf(r.line, sizeof r.line, "%s", c.line);
    EXPECT_EQ(zan_parse_hex_record(r), c.ok) << c.line;
    // For refused lines only the result counts; the other columns of those rows are not compared.
    if (!c.ok) continue;
    EXPECT_EQ(r.type, c.type) << c.line;
    EXPECT_EQ(r.last_item, c.last_item) << c.line;
    if (c.type == 0) {
      EXPECT_EQ(r.width, c.width) << c.line;
    }
  }
  zan_hex_record r;
  std::snprintf(r.line, sizeof r.line, ":0400100001020304E2");
  ASSERT_TRUE(zan_parse_hex_record(r));
  EXPECT_EQ(r.items[0], 0x01020304u);  // most significant byte first
}

TEST(ZanLayerPorts, ChecksTransactionsAndPortTypes) {
  EXPECT_TRUE(zan_check_transaction(0, 0x100, 8, 0, 4, 0));
  EXPECT_FALSE(zan_check_transaction(64, 0x100, 8, 0, 4, 2));
  EXPECT_FALSE(zan_check_transaction(0, 0x102, 8, 0, 4, 2));
  EXPECT_FALSE(zan_check_transaction(0, 0x100, 2, 0, 4, 2));
  EXPECT_FALSE(zan_check_transaction(0, 0x100, 8, 3, 4, 2));
  EXPECT_FALSE(zan_check_transaction(0, 0x100, 8, 1, 4, 0));
  EXPECT_FALSE(zan_check_transaction(0, 0x100, 8, 0, 4, 1));
  zan_server_info s;
  s.port_count[ZAN_PORT_DUMMY_DEVICE] = 1;
  // The second argument masks out port types, one bit per type. With 0 the single dummy port
  // counts; with its bit set nothing is left.
  EXPECT_TRUE(zan_server_has_port_type(s, 0));
  EXPECT_FALSE(zan_server_has_port_type(s, uint64_t{1} << ZAN_PORT_DUMMY_DEVICE));
  EXPECT_STREQ(zan_client_port_type_name(3), "JTAG");
  EXPECT_STREQ(zan_client_port_type_name(5), "Unknown");
}

// LOMA with the client library published through a CZanClient, and one dummy device port.
class ZanLayer : public apipeer::LomaFixture {
 protected:
  CZanClient client{nullptr};
  zan_port* port = nullptr;

  void SetUp() override {
    apipeer::LomaFixture::SetUp();
    // A failed ASSERT in the base SetUp returns only from that function, so without this check the
    // setup would go on without its server.
    if (HasFatalFailure()) return;
    ASSERT_TRUE(client.Init("zan_api.so", nullptr));
    // The plain zan_ functions take no table argument; they work through the one that Init
    // published, which has to be this client's.
    ASSERT_EQ(zan_layer_api(), client.Api());
    port = OpenDummy();
    ASSERT_NE(port, nullptr);
  }
  void TearDown() override {
    zan_error_word e = 0;
    // TearDown also runs after a failed SetUp, so port may still be null. The order reverses
    // SetUp: port, client, then server.
    if (port) api->close_port(port, &e);
    client.Exit();
    apipeer::LomaFixture::TearDown();
  }
  std::vector<uint8_t> Memory(uint32_t address, uint16_t n) {
    std::vector<uint8_t> bytes(n);
    zan_error_word e = 0;
    uint16_t done = 0;
    zan_read_block(port, 0, address, n, bytes.data(), &e, &done);
    // A reported device reset does not count as a failed read; any other error bit does.
    EXPECT_EQ(e & ~ZAN_ERR_DEVICE_RESET, 0u);
    return bytes;
  }
};

// A list closes at 32 entries or before its bytes would pass 1024: 400 + 400 is 800, and a third
// 400 would make 1200, hence 2 and 1. 40 single bytes give 32 and 8. The split flag reports only a
// marked run that had to be cut, as with 34 marked entries; ordinary list boundaries leave it
// FALSE.
TEST_F(ZanLayer, BatchSplitsListsByCountBytesAndGroups) {
  struct Case {
    const char* name;
    std::vector<uint16_t> counts;
    std::vector<bool> marks;
    std::vector<int> lists;  // entries per list
    BOOL split;
  } cases[] = {
      {"three 400-byte entries", {400, 400, 400}, {}, {2, 1}, FALSE},
      {"40 single bytes", std::vector<uint16_t>(40, 1), {}, {32, 8}, FALSE},
      {"a marked entry after an unmarked one", {4, 4, 4, 4}, {false, true, true, false}, {2, 2}, FALSE},
      {"a marked run cut at 32", std::vector<uint16_t>(34, 1), std::vector<bool>(34, true), {32, 2}, TRUE},
      {"an entry over 1024 alone", {16, 2000, 16}, {}, {1, 1, 1}, FALSE},
  };
  std::vector<uint8_t> data(4096);
  for (const auto& c : cases) {
    CZanListBatch batch;
    batch.Reset(port, 4000);
    uint32_t address = 0;
    for (size_t i = 0; i < c.counts.size(); ++i) {
      BOOL full = TRUE;
      // A marks list shorter than counts leaves the remaining entries unmarked.
      const bool marked = i < c.marks.size() && c.marks[i];
      // The 2000-byte entry reads past the memory's end: it is only sent, not waited for here.
      ASSERT_TRUE(batch.AddEntry(0, ZAN_TRA_R, 0, address, 0, c.counts[i], data.data(), marked, &full));
      EXPECT_FALSE(full);
      // Short entries still advance by 4, which keeps each address on a word boundary: the single
      // bytes lie at 0, 4, 8 and so on.
      address += c.counts[i] >= 4 ? c.counts[i] : 4;
    }
    BOOL split = FALSE;
    zan_error_word e = 0;
    batch.SendAll(&split, &e);
    ASSERT_EQ(batch.ListCount(), static_cast<int>(c.lists.size())) << c.name;
    for (size_t i = 0; i < c.lists.size(); ++i) EXPECT_EQ(batch.List(i).count, c.lists[i]) << c.name << " " << i;
    EXPECT_EQ(split, c.split) << c.name;
    uint32_t bytes = 0;
    BOOL condition = FALSE;
    batch.WaitAll(&bytes, &e, &condition);
    // Waiting also empties the batch.
    EXPECT_EQ(batch.EntryCount(), 0);
  }
}

TEST_F(ZanLayer, WaitAllCountsBytesToTheFirstFailureAndGivesTheCondition) {
  std::vector<uint8_t> data(64, 0x5A);
  struct Case {
    uint8_t access;
    BOOL condition;
  } cases[] = {{ZAN_TRA_R, TRUE}, {ZAN_TRA_W, FALSE}};
  for (const auto& c : cases) {
    CZanListBatch batch;
    batch.Reset(port, 4000);
    BOOL full;
    batch.AddEntry(0, c.access, 0, 0x100, 0, 16, data.data(), FALSE, &full);
    batch.AddEntry(0, c.access, 0, 0x200, 0, 8, data.data(), FALSE, &full);
    // The memory ends at 4095, so this entry is the first to fail. The total stops before it, at
    // 16 + 8 = 24, and leaves out the 8 bytes of the entry after it.
    batch.AddEntry(0, c.access, 0, 4096, 0, 4, data.data(), FALSE, &full);  // beyond the memory
    batch.AddEntry(0, c.access, 0, 0x300, 0, 8, data.data(), FALSE, &full);
    BOOL split;
    zan_error_word e = 0;
    batch.SendAll(&split, &e);
    uint32_t bytes = 0;
    // Starts as the opposite of the expected value, so a WaitAll that leaves it untouched fails
    // the test.
    BOOL condition = !c.condition;
    batch.WaitAll(&bytes, &e, &condition);
    EXPECT_EQ(bytes, 24u);
    EXPECT_EQ(e & ~ZAN_ERR_DEVICE_RESET, ZAN_ERR_DEVICE_DATA);
    EXPECT_EQ(condition, c.condition);
  }
}

TEST_F(ZanLayer, WaitAllCancelsThePortsListsOnAServerClassError) {
  uint8_t other[4];
  zan_transaction t;
  // The list is sent past the batch, straight through the table. t, pending and other must outlive
  // the wait at the end, because the list refers to them.
  zan_set_entry(&t, 0, ZAN_TRA_R, 0, 0, 4, other);
  zan_list pending;
  pending.count = 1;
  pending.entries = &t;
  zan_error_word e = 0;
  api->send_list(port, &pending, &e);
  ASSERT_EQ(e, 0u);
  CZanListBatch batch;
  batch.Reset(port, 4000);
  BOOL full, split;
  batch.AddEntry(0, ZAN_TRA_W, 0, 0, 0, 4, nullptr, FALSE, &full);  // no data: the library refuses it
  batch.SendAll(&split, &e);
  uint32_t bytes = 1;
  BOOL condition;
  batch.WaitAll(&bytes, &e, &condition);
  // The error has to lie outside the low byte; that is the class that makes WaitAll cancel the
  // other lists of the port as well.
  EXPECT_NE(e & ~0xFFu, 0u);
  EXPECT_EQ(bytes, 0u);
  zan_error_word w = 0;
  api->wait_list(port, 1000, &pending, &w);
  // Waiting for a list that is no longer pending is a sequence error, which shows that the cancel
  // reached a list the batch never held.
  EXPECT_EQ(w, ZAN_ERR_LIST_SEQUENCE);  // cancelled with the batch
}

TEST_F(ZanLayer, AccessChoosesTheCallByPortState) {
  zan_error_word e = 0;
  ASSERT_EQ(zan_port_state(port), ZAN_PORT_STATE_INITIALISED);  // send and wait
  // The memory is little endian: 0x40 to 0x43 hold 44 33 22 11. The halfword at 0x42 therefore
  // reads 0x1122 and the byte at 0x40 reads 0x44.
  zan_write_u32(port, 0, 0x40, 0x11223344u, &e);
  uint16_t half = 0;
  zan_read_u16(port, 0, 0x42, &half, &e);
  EXPECT_EQ(e & ~ZAN_ERR_DEVICE_RESET, 0u);
  EXPECT_EQ(half, 0x1122);
  api->disconnect_device(port, &e);
  ASSERT_EQ(zan_port_state(port), ZAN_PORT_STATE_OPEN);  // exchange_list
  // Cleared so that bits from the disconnect are not taken for errors of the read.
  e = 0;
  uint8_t byte = 0;
  zan_read_u8(port, 0, 0x40, &byte, &e);
  EXPECT_EQ(e & ~ZAN_ERR_DEVICE_RESET, 0u);
  EXPECT_EQ(byte, 0x44);
  // A port in no state that runs lists: nothing is sent.
  const uint32_t closed = 0;
  // A copy of the handle whose state points to a local word, so the real port keeps its own state
  // for TearDown.
  zan_port fake = *port;
  fake.state = &closed;
  e = 0;
  // Starts at 7 so that the 0 below shows the call wrote it.
  uint16_t done = 7;
  zan_read_block(&fake, 0, 0x40, 4, &byte, &e, &done);
  EXPECT_EQ(e, ZAN_ERR_PORT_ACCESS);
  EXPECT_EQ(done, 0);
}

TEST_F(ZanLayer, ReadsTheAccessHardwareRecords) {
  zan_ecf_name_info name;
  zan_ecf_info hw;
  // Old text in the record has to be gone afterwards even though the device supplies no hardware
  // record; otherwise the printout would show it as real.
  zan_set_text(hw.name, "stale");
  zan_error_word e = 0;
  zan_read_ecf_info(port, &name, &hw, &e);
  EXPECT_EQ(e & ~ZAN_ERR_DEVICE_RESET, 0u);  // the dummy has no hardware record: not an error
  EXPECT_EQ(zan_text(name.name), "DummyDevice");
  EXPECT_EQ(hw.name[0], 0);
  std::string name_out;
  char* text = nullptr;
  size_t size = 0;
  std::FILE* f = open_memstream(&text, &size);
  zan_print_ecf_info(f, &name, &hw);
  // open_memstream sets text and size only on a flush or close, so the stream is closed before
  // text is read. The buffer then belongs to the caller and is freed below.
  std::fclose(f);
  EXPECT_NE(std::string(text).find("ECF name \"DummyDevice\" \n  Provided by Quendra \n"), std::string::npos);
  EXPECT_NE(std::string(text).find("  No ZAN Channels supported\n\nECF HW info not available\n\n"), std::string::npos);
  std::free(text);
}

TEST_F(ZanLayer, OpensDevicePortsOfTheTypesNotExcluded) {
  zan_server_list list;
  zan_error_word e = 0;
  api->get_zan_servers("localhost", &list, &e);
  ASSERT_EQ(list.count, 1u);
  // Set bits exclude, so this mask leaves the dummy as the one type to open.
  const uint64_t allButDummy = ~(uint64_t{1} << ZAN_PORT_DUMMY_DEVICE);
  struct Case {
    uint8_t single;
    uint64_t excluded;
    uint32_t count;
  } cases[] = {
      {0, allButDummy, 1},                                    // the dummy's one device
      {0, ~uint64_t{0}, 0},                                   // every type excluded
      {ZAN_PORT_DUMMY_DEVICE, ~uint64_t{0}, 1},               // a single type overrides the mask
  };
  for (const auto& c : cases) {
    zan_port* handles[4];
    uint32_t keys[16];
    // Starts at a wrong value, so the case that expects 0 also proves that the count is written.
    uint32_t count = 9;
    e = 0;
    zan_open_device_ports(list, 0, 4, &count, handles, &e, c.single, nullptr, c.excluded, keys);
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(e, 0u);
    for (uint32_t i = 0; i < count; ++i) {
      EXPECT_EQ(zan_port_state(handles[i]), ZAN_PORT_STATE_CONNECTED);
      EXPECT_EQ(*handles[i]->port_type, ZAN_PORT_DUMMY_DEVICE);
      // Closed in every round, so that no case leaves its ports open for the next.
      api->close_port(handles[i], &e);
    }
  }
}

TEST_F(ZanLayer, StartingAListedServerByNameLeavesTheBrokerAlone) {
  zan_server_list list;
  zan_error_word e = 0;
  // The broker's installation lists no startable server: only the running one can answer TRUE.
  EXPECT_TRUE(zan_start_server_by_name("localhost", "LOMA", &list, &e));
  EXPECT_EQ(e, 0u);
  EXPECT_EQ(list.count, 1u);
  // An unknown name must fail even though a server is running on the host.
  EXPECT_FALSE(zan_start_server_by_name("localhost", "NOSUCH", &list, &e));
}

TEST_F(ZanLayer, HexFileLandsAsObjcopyMakesIt) {
  KRV_NEED_TOOL(std::system("command -v objcopy >/dev/null 2>&1") == 0, "objcopy (binutils)");
  TempDir dir;
  const std::string hex = dir.Path() + "/image.hex", bin = dir.Path() + "/image.bin";
  // Words, halfwords, odd bytes and a segment base (0x10 * 16).
  std::ofstream(hex) << ":1000000000112233445566778899AABBCCDDEEFFF8\n"
                        ":0200120001AA41\n"
                        ":03001500010203E2\n"
                        ":04002000DEADBEEFA4\n"
                        ":020000020010EC\n"
                        ":08000000112233445566778894\n"
                        ":00000001FF\n";
  // objcopy serves as the reference for the loader. The temporary stream above is destroyed at the
  // end of its statement, which flushes the file before it is read here.
  ASSERT_EQ(std::system(("objcopy -I ihex -O binary " + hex + " " + bin).c_str()), 0);
  std::ifstream in(bin, std::ios::binary);
  // The extra parentheses keep this from being parsed as a function declaration.
  const std::vector<uint8_t> expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The segment value 0x0010 times 16 gives base 0x100, and its record adds 8 bytes, so the image
  // ends at 0x108.
  ASSERT_EQ(expected.size(), 0x108u);  // up to the segment-based record at 0x100
  std::FILE* f = std::fopen(hex.c_str(), "r");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(zan_load_hex_file(port, f, 0), 0u);
  std::fclose(f);
  // The records leave gaps, such as 0x24 to 0xFF. objcopy fills them with zeros, so the comparison
  // also relies on the dummy's untouched memory being zero.
  EXPECT_EQ(Memory(0, 0x108), expected);

  // A line with a bad checksum ends the load with an error.
  std::ofstream(hex) << ":0400400001020304B2\n:04004400050607089F\n";
  f = std::fopen(hex.c_str(), "r");
  EXPECT_EQ(zan_load_hex_file(port, f, 0), ZAN_ERR_PARAMETER);
  std::fclose(f);
  // The bytes of the second line add up to 0x62, which calls for checksum 9E, not 9F. Its data
  // must not reach 0x44, which the first image left untouched as well.
  EXPECT_EQ(Memory(0x44, 4), std::vector<uint8_t>(4, 0));
}

}  // namespace
