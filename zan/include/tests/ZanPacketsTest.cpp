// Every packet against bytes laid out by hand from the protocol's offset tables, in both
// directions, and the refusal of short, long and mistyped packets.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "zan/include/ZanHubProtocol.h"
#include "zan/include/ZanPackets.h"

namespace {

// A byte string written field by field at explicit offsets.
struct Golden {
  // Zero-filled at construction, so each byte a test leaves unset is an expectation too: an
  // encoder that puts anything but zero into a gap or behind a short text makes the vectors
  // differ.
  std::vector<uint8_t> b;
  explicit Golden(size_t n) : b(n, 0) {}
  Golden& u8(size_t at, uint8_t v) {
    // at() throws for an offset past the end, so a mistyped offset fails the test instead of
    // writing outside the string.
    b.at(at) = v;
    return *this;
  }
  Golden& u16(size_t at, uint16_t v) {
    // Low byte first: 260 is 0x0104 and is stored as 04 01.
    b.at(at) = v & 0xFF;
    b.at(at + 1) = v >> 8;
    return *this;
  }
  Golden& u32(size_t at, uint32_t v) {
    // Also low byte first, spelled out by shifts so that the host's own byte order has no part in
    // the expected bytes.
    for (int i = 0; i < 4; ++i) b.at(at + i) = static_cast<uint8_t>(v >> (8 * i));
    return *this;
  }
  Golden& text(size_t at, const char* s) {
    // The terminator is not written; the zero fill supplies it, as long as nothing else was placed
    // right behind the text.
    for (size_t i = 0; s[i]; ++i) b.at(at + i) = static_cast<uint8_t>(s[i]);
    return *this;
  }
  const uint8_t* data() const { return b.data(); }
  size_t size() const { return b.size(); }
};

// Must be kept in step with PutSampleServer, which holds the same values as bytes. The port counts
// are set at indexes 1, 3 and 63 with different values, so a table shifted by one entry or cut
// before its end is noticed.
zan_server_info SampleServer() {
  zan_server_info s;
  zan_set_text(s.host, "10.1.2.3");
  zan_set_text(s.port, "49152");
  zan_set_text(s.name, "LOMA");
  zan_set_text(s.vendor, "Quendra");
  s.server_version[0] = 3;
  s.server_version[1] = 4;
  s.api_version[0] = 4;
  s.api_version[1] = 0;
  s.library_version[0] = 3;
  s.library_version[1] = 0;
  s.key_required = 1;
  zan_set_text(s.date, "Aug 12 2013");
  s.port_count[1] = 1;
  s.port_count[3] = 16;
  s.port_count[63] = 7;
  s.pid = 0x01020304;
  return s;
}

// SampleServer() as its 252 bytes, placed at `base` of a golden string.
void PutSampleServer(Golden& g, size_t base) {
  g.text(base + 0, "10.1.2.3").text(base + 64, "49152").text(base + 96, "LOMA").text(base + 128, "Quendra");
  g.u8(base + 160, 3).u8(base + 161, 4).u8(base + 162, 4).u8(base + 163, 0).u8(base + 164, 3).u8(base + 165, 0);
  g.u8(base + 166, 1).text(base + 168, "Aug 12 2013");
  // The port counts are one byte each, 64 of them from offset 184, which ends exactly at 248 where
  // the process id starts; the id's four bytes complete the 252.
  g.u8(base + 184 + 1, 1).u8(base + 184 + 3, 16).u8(base + 184 + 63, 7).u32(base + 248, 0x01020304);
}

zan_client_info SampleClient() {
  zan_client_info c;
  zan_set_text(c.name, "ZAN Device Scanner");
  zan_set_text(c.vendor, "Quendra");
  c.client_version[0] = 2;
  c.client_version[1] = 5;
  c.api_version[0] = 4;
  c.api_version[1] = 1;
  zan_set_text(c.date, "Jan  2 2020");
  c.pid = 4242;
  return c;
}

// The byte form of SampleClient(), 88 bytes long: the process id at offset 84 is its last field.
// Packets below rely on that length, for example 24 + 88 = 112 for the client identification.
void PutSampleClient(Golden& g, size_t base) {
  g.text(base + 0, "ZAN Device Scanner").text(base + 32, "Quendra");
  g.u8(base + 64, 2).u8(base + 65, 5).u8(base + 66, 4).u8(base + 67, 1).text(base + 68, "Jan  2 2020");
  g.u32(base + 84, 4242);
}

// A refusing encoder returns 0, which gives an empty vector here. Comparing the result with a
// golden string therefore checks success, length and content in one step.
std::vector<uint8_t> Encoded(size_t n, const uint8_t* buf) { return std::vector<uint8_t>(buf, buf + n); }

// Compares the encoded forms instead of the structs, so padding inside the structs can't make
// equal records look different.
bool SameServer(const zan_server_info& a, const zan_server_info& b) {
  uint8_t x[ZAN_SERVER_INFO_SIZE], y[ZAN_SERVER_INFO_SIZE];
  zan_encode_server_info(a, x);
  zan_encode_server_info(b, y);
  return std::memcmp(x, y, sizeof x) == 0;
}

}  // namespace

TEST(ZanPackets, WelcomeMatchesItsLayout) {
  Golden g(260);
  g.u16(0, 260).u8(2, 0x21).u8(3, 0).u32(4, 0x76543210);
  PutSampleServer(g, 8);
  // These two checks pin the golden string itself: the marker's lowest byte comes first and its
  // highest last, whatever the u32 helper does.
  EXPECT_EQ(g.b[4], 0x10);
  EXPECT_EQ(g.b[7], 0x76);

  zan_welcome_packet p;
  p.info = SampleServer();
  uint8_t buf[ZAN_MAX_PACKET_SIZE];
  // The test fills in nothing but info, yet the expected bytes hold the size 260, type 0x21 and
  // the marker. Those must come from the struct's defaults or from the encoder.
  const size_t n = zan_encode_welcome(p, buf, sizeof buf);
  EXPECT_EQ(Encoded(n, buf), g.b);

  zan_welcome_packet d;
  ASSERT_TRUE(zan_decode_welcome(g.data(), g.size(), d));
  EXPECT_EQ(d.type, 0x21);
  EXPECT_EQ(d.marker, ZAN_BYTE_ORDER_MARKER);
  EXPECT_TRUE(SameServer(d.info, p.info));
  EXPECT_EQ(zan_text(d.info.port), "49152");
  EXPECT_EQ(d.info.port_count[63], 7);
  // The size field still says 260 while 259 bytes are handed over, so the decoder has to compare
  // the two before it reads the last field.
  EXPECT_FALSE(zan_decode_welcome(g.data(), g.size() - 1, d));
}

TEST(ZanPackets, ClientIdentificationMatchesItsLayout) {
  Golden g(112);
  g.u16(0, 112).u8(2, 0x12).u8(3, 5).u32(4, 0xCAFEF00D);
  // Four different key words, so that swapped or repeated words show up in the comparison.
  g.u32(8, 1).u32(12, 2).u32(16, 3).u32(20, 0x55);
  PutSampleClient(g, 24);

  zan_client_id_request p;
  p.connection = 5;
  p.token = 0xCAFEF00D;
  p.key[0] = 1;
  p.key[1] = 2;
  p.key[2] = 3;
  p.key[3] = 0x55;
  p.client = SampleClient();
  uint8_t buf[ZAN_MAX_PACKET_SIZE];
  EXPECT_EQ(Encoded(zan_encode_client_id(p, buf, sizeof buf), buf), g.b);

  zan_client_id_request d;
  ASSERT_TRUE(zan_decode_client_id(g.data(), g.size(), d));
  EXPECT_EQ(d.token, 0xCAFEF00Du);
  EXPECT_EQ(d.key[3], 0x55u);
  EXPECT_EQ(zan_text(d.client.name), "ZAN Device Scanner");
  EXPECT_EQ(zan_text(d.client.date), "Jan  2 2020");
  EXPECT_EQ(d.client.pid, 4242u);
  EXPECT_EQ(d.client.api_version[1], 1);
}

TEST(ZanPackets, WordPacketsAndFatalReply) {
  uint8_t buf[16];
  const struct {
    uint8_t type;
    uint8_t conn;
    uint32_t word;
  } cases[] = {{0x22, 3, 0x1000}, {0x2A, 7, 15}, {0x2F, 0, 0x80000}, {0xC4, 31, 0xFF}, {0x1F, 0, 0}, {'6', 0, 0x80000},
               {'?', 0, ZANHPAS_TERMINATE_GUARD}};
  // These packets share one layout of type, connection and a 32-bit word, so the decoder is told
  // which type to expect. The same bytes are then offered under type + 1 and must be refused,
  // which proves the type byte is compared.
  for (const auto& c : cases) {
    Golden g(8);
    g.u16(0, 8).u8(2, c.type).u8(3, c.conn).u32(4, c.word);
    EXPECT_EQ(Encoded(zan_encode_word_packet({c.type, c.conn, c.word}, buf, sizeof buf), buf), g.b);
    zan_word_packet d;
    ASSERT_TRUE(zan_decode_word_packet(g.data(), 8, c.type, d));
    EXPECT_EQ(d.word, c.word);
    EXPECT_EQ(d.connection, c.conn);
    EXPECT_FALSE(zan_decode_word_packet(g.data(), 8, static_cast<uint8_t>(c.type + 1), d));
  }
  Golden fatal(8);
  // The caller passes just the error class. The type 0xCF, the connection byte 0xBC and bit 31 of
  // the word 0x80000004 are added by the encoder.
  fatal.u16(0, 8).u8(2, 0xCF).u8(3, 0xBC).u32(4, 0x80000004);
  EXPECT_EQ(Encoded(zan_encode_fatal_reply(ZAN_ERR_DEVICE_ACCESS, buf, sizeof buf), buf), fatal.b);
}

TEST(ZanPackets, ConnectAndItsReply) {
  Golden req(8);
  // The request is eight one-byte or two-byte fields without a gap, and the initializer below
  // follows the offsets 3 to 7. The last two values are both 1, so the bytes can't tell those two
  // fields apart.
  req.u16(0, 8).u8(2, 0x43).u8(3, 2).u8(4, 3).u8(5, 15).u8(6, 1).u8(7, 1);
  uint8_t buf[ZAN_MAX_PACKET_SIZE];
  EXPECT_EQ(Encoded(zan_encode_connect({2, 3, 15, 1, 1}, buf, sizeof buf), buf), req.b);
  zan_connect_request c;
  ASSERT_TRUE(zan_decode_connect(req.data(), 8, c));
  EXPECT_EQ(c.port_type, 3);
  EXPECT_EQ(c.port_index, 15);
  EXPECT_EQ(c.device_sel, 1);
  EXPECT_EQ(c.map_port_only, 1);

  Golden rep(112);
  rep.u16(0, 112).u8(2, 0xC3).u8(3, 4).u32(4, 1).u32(8, 0x12345DD0).u32(12, 0x12345DD1).text(16, "DummyDevice");
  // The map table takes one byte per entry from offset 48. Setting entries 0 and 63 fixes both
  // ends, since 48 + 63 = 111 is the last byte of the packet.
  rep.u8(48 + 0, 2).u8(48 + 63, 1);
  zan_connect_reply r;
  r.connection = 4;
  r.error = 1;
  r.device.id0 = 0x12345DD0;
  r.device.id1 = 0x12345DD1;
  zan_set_text(r.device.name, "DummyDevice");
  r.device.maps[0] = 2;
  r.device.maps[63] = 1;
  EXPECT_EQ(Encoded(zan_encode_connect_reply(r, buf, sizeof buf), buf), rep.b);
  zan_connect_reply d;
  ASSERT_TRUE(zan_decode_connect_reply(rep.data(), rep.size(), d));
  EXPECT_EQ(d.device.id1, 0x12345DD1u);
  EXPECT_EQ(zan_text(d.device.name), "DummyDevice");
  EXPECT_EQ(d.device.maps[63], 1);
}

TEST(ZanPackets, InitInBothSizes) {
  uint8_t buf[ZAN_MAX_PACKET_SIZE];
  Golden shortForm(24);
  // The short form is 8 bytes plus four key words, 24 in total. The long form below inserts a key
  // type at offset 8, which moves the key to 12 and gives 12 + 8 * 4 = 44.
  shortForm.u16(0, 24).u8(2, 0x44).u32(4, 6).u32(8, 0xA).u32(12, 0xB).u32(16, 0xC).u32(20, 0xD);
  zan_init_request p;
  p.option = 6;
  p.key[0] = 0xA;
  p.key[1] = 0xB;
  p.key[2] = 0xC;
  p.key[3] = 0xD;
  // long_key was left alone, so its default has to select the short form.
  EXPECT_EQ(Encoded(zan_encode_init(p, buf, sizeof buf), buf), shortForm.b);

  Golden longForm(44);
  longForm.u16(0, 44).u8(2, 0x44).u32(4, 0x1001).u32(8, 1);
  for (int i = 0; i < 8; ++i) longForm.u32(12 + 4 * i, 0x100 + i);
  zan_init_request d;
  ASSERT_TRUE(zan_decode_init(longForm.data(), 44, d));
  EXPECT_TRUE(d.long_key);
  EXPECT_EQ(d.option, 0x1001u);
  EXPECT_EQ(d.key_type, 1u);
  EXPECT_EQ(d.key[7], 0x107u);
  // Encoding the decoded struct again gives 44 bytes because the decoder recorded the form in
  // long_key; without that the upper four key words would be lost.
  EXPECT_EQ(Encoded(zan_encode_init(d, buf, sizeof buf), buf), longForm.b);
  // The size decides the form, whatever the option says.
  ASSERT_TRUE(zan_decode_init(shortForm.data(), 24, d));
  EXPECT_FALSE(d.long_key);
  EXPECT_EQ(d.key[3], 0xDu);
  // 28 bytes match neither form. The size field agrees with the length, so the refusal must come
  // from the form check.
  Golden odd(28);
  odd.u16(0, 28).u8(2, 0x44);
  EXPECT_FALSE(zan_decode_init(odd.data(), 28, d));
}

TEST(ZanPackets, ChannelInstallAndItsReplies) {
  uint8_t buf[ZAN_MAX_PACKET_SIZE];
  Golden install(20);
  // Bytes 5 to 7 between the channel and the kind belong to no field and are expected to be zero.
  // The initializer below follows the offsets 3, 4, 8, 9, 10, 12 and 16.
  install.u16(0, 20).u8(2, 0x51).u8(3, 7).u8(4, 15).u8(8, 1).u8(9, 1).u16(10, 124).u32(12, 0x80).u32(16, 0xA0B0C0D0);
  EXPECT_EQ(Encoded(zan_encode_channel_install({7, 15, 1, 1, 124, 0x80, 0xA0B0C0D0}, buf, sizeof buf), buf), install.b);
  zan_channel_install i;
  ASSERT_TRUE(zan_decode_channel_install(install.data(), install.size(), i));
  EXPECT_EQ(i.channel, 15);
  EXPECT_EQ(i.kind, 1);
  EXPECT_EQ(i.size, 124);
  EXPECT_EQ(i.address, 0x80u);
  EXPECT_EQ(i.upper, 0xA0B0C0D0u);
  EXPECT_TRUE(zan_check_packet(install.data(), install.size()));

  for (uint8_t type : {uint8_t{0xD0}, uint8_t{0xDF}}) {
    Golden reply(8);
    reply.u16(0, 8).u8(2, type).u8(3, 7).u8(4, 0x51).u8(5, 0x90).u8(6, 0x14);
    EXPECT_EQ(Encoded(zan_encode_channel_reply({type, 7, 0x51, 0x90, 0x14}, buf, sizeof buf), buf), reply.b);
    zan_channel_reply r;
    ASSERT_TRUE(zan_decode_channel_reply(reply.data(), reply.size(), r));
    EXPECT_EQ(r.type, type);
    EXPECT_EQ(r.request, 0x51);
    EXPECT_EQ(r.code, 0x90);
    EXPECT_EQ(r.flags, 0x14);
    EXPECT_TRUE(zan_check_packet(reply.data(), reply.size()));
  }
  // Only the two reply types; a list reply is not one.
  EXPECT_EQ(zan_encode_channel_reply({0xC8, 0, 0, 0, 0}, buf, sizeof buf), 0u);
  // 0xD4 lies between the two accepted types 0xD0 and 0xDF, so a decoder that tested for a range
  // instead of the two values would fail here.
  Golden other(8);
  other.u16(0, 8).u8(2, 0xD4);
  zan_channel_reply r;
  EXPECT_FALSE(zan_decode_channel_reply(other.data(), other.size(), r));
}

TEST(ZanPackets, AccessHardwareNameRecordCarriesTheChannelByte) {
  zan_ecf_name_info n;
  zan_set_text(n.name, "DummyDevice");
  n.channels = 1;
  uint8_t out[ZAN_ECF_NAME_INFO_SIZE];
  zan_encode_ecf_name_info(n, out);
  // The channel count sits at offset 88 of the record and is one byte wide, which the zero at 89
  // confirms.
  EXPECT_EQ(out[88], 1);
  EXPECT_EQ(out[89], 0);
  zan_ecf_name_info back;
  zan_decode_ecf_name_info(out, back);
  EXPECT_EQ(back.channels, 1);
  EXPECT_EQ(zan_text(back.name), "DummyDevice");
}

TEST(ZanPackets, FunctionExecutionSizesFollowTheLength) {
  uint8_t buf[ZAN_MAX_PACKET_SIZE];
  const uint8_t data[5] = {1, 2, 3, 4, 5};
  // 16 bytes of header plus 5 of data give 21. Unlike the data in transaction lists, this payload
  // is not padded to a multiple of four.
  Golden g(21);
  g.u16(0, 21).u8(2, 0x18).u32(4, 77).u32(8, 64).u32(12, 5).u8(16, 1).u8(17, 2).u8(18, 3).u8(19, 4).u8(20, 5);
  EXPECT_EQ(Encoded(zan_encode_fexec({0, 77, 64, 5, data}, buf, sizeof buf), buf), g.b);
  zan_fexec_request d;
  ASSERT_TRUE(zan_decode_fexec(g.data(), g.size(), d));
  EXPECT_EQ(d.function_id, 77u);
  EXPECT_EQ(d.capacity, 64u);
  EXPECT_EQ(d.data[4], 5);
  g.u32(12, 6);  // length no longer matches the size
  EXPECT_FALSE(zan_decode_fexec(g.data(), g.size(), d));

  Golden r(20);
  // The word 0xDDCCBBAA is stored as AA BB CC DD, the same four bytes as the result array below.
  r.u16(0, 20).u8(2, 0x28).u32(4, 9).u32(8, 0).u32(12, 4).u32(16, 0xDDCCBBAA);
  const uint8_t result[4] = {0xAA, 0xBB, 0xCC, 0xDD};
  EXPECT_EQ(Encoded(zan_encode_fexec_reply({0, 9, 0, 4, result}, buf, sizeof buf), buf), r.b);
  zan_fexec_reply rd;
  ASSERT_TRUE(zan_decode_fexec_reply(r.data(), r.size(), rd));
  EXPECT_EQ(rd.status, 9u);
  EXPECT_EQ(rd.length, 4u);
}

TEST(ZanPackets, ListRequestWithEveryTransactionKind) {
  const uint8_t w[5] = {0x11, 0x22, 0x33, 0x44, 0x55};
  // The terms are the list header followed by the six transactions: 12 + 8 + 8 + 12 + 16 + 12 + 8
  // = 76. A bare transaction header takes 8, a fill adds a 4-byte pattern, and write data is
  // padded to a multiple of four, so 5 bytes occupy 8 and 2 occupy 4.
  Golden g(12 + 8 + 8 + 12 + 16 + 12 + 8);
  g.u16(0, static_cast<uint16_t>(g.size())).u8(2, 0x48).u8(3, 9).u8(4, 0x42).u8(5, 6).u16(6, 0x8010).u32(8, 0x01000000);
  size_t at = 12;
  g.u8(at, 0x10).u8(at + 1, 0).u16(at + 2, 0).u32(at + 4, 1);  // upper address bits
  at += 8;
  g.u8(at, 0x00).u8(at + 1, 0).u16(at + 2, 16).u32(at + 4, 0x100);  // read 16
  at += 8;
  g.u8(at, 0x20).u8(at + 1, 0).u16(at + 2, 8).u32(at + 4, 0x200).u32(at + 8, 0x11223344);  // fill
  at += 12;
  g.u8(at, 0x01).u8(at + 1, 132).u16(at + 2, 5).u32(at + 4, 0xC0100);  // write 5, padded to 8
  for (int i = 0; i < 5; ++i) g.u8(at + 8 + i, w[i]);
  at += 16;
  g.u8(at, 0x03).u8(at + 1, 1).u16(at + 2, 2).u32(at + 4, 0x10).u8(at + 8, 0x11).u8(at + 9, 0x22);  // write-read 2
  at += 12;
  g.u8(at, 0x35).u8(at + 1, 0).u16(at + 2, 4).u32(at + 4, 0);  // undefined: header only
  at += 8;
  // Guards the hand-made layout: if a step of `at` and the sum above drift apart, the test stops
  // here instead of blaming the encoder.
  ASSERT_EQ(at, g.size());

  uint8_t buf[ZAN_MAX_PACKET_SIZE];
  // The header is passed with a count of 0, while the golden string has 6 at offset 5. The count
  // and the total size are known only after the last Add, so the builder has to put them in.
  zan_list_builder b(buf, sizeof buf, {9, 0x42, 0, 0x8010, 0x01000000});
  EXPECT_TRUE(b.Add({0x10, 0, 0, 1, nullptr, 0}));
  EXPECT_TRUE(b.Add({0x00, 0, 16, 0x100, nullptr, 0}));
  EXPECT_TRUE(b.Add({0x20, 0, 8, 0x200, nullptr, 0x11223344}));
  EXPECT_TRUE(b.Add({0x01, 132, 5, 0xC0100, w, 0}));
  // The same five-byte array is used with a count of 2; the length comes from the count, so the
  // other three bytes must not appear in the packet.
  EXPECT_TRUE(b.Add({0x03, 1, 2, 0x10, w, 0}));
  // An undefined operation is accepted with a count of 4 and no data pointer, as it is sent
  // without a payload.
  EXPECT_TRUE(b.Add({0x35, 0, 4, 0, nullptr, 0}));
  EXPECT_EQ(Encoded(b.Finish(), buf), g.b);

  zan_list_reader r;
  ASSERT_TRUE(r.Open(g.data(), g.size()));
  EXPECT_EQ(r.header().list_id, 0x42);
  EXPECT_EQ(r.header().count, 6);
  EXPECT_EQ(r.header().flags, 0x8010);
  EXPECT_EQ(r.header().control, 0x01000000u);
  zan_wire_transaction t;
  // The copies are inspected after the reader has moved on, so the data pointers from Next must
  // stay usable beyond the following call.
  std::vector<zan_wire_transaction> all;
  while (r.Next(t)) all.push_back(t);
  EXPECT_FALSE(r.truncated());
  // The reader must end on the last byte, which holds only if it skips the padding behind the
  // 5-byte and 2-byte writes.
  EXPECT_EQ(r.consumed(), g.size());
  ASSERT_EQ(all.size(), 6u);
  EXPECT_EQ(all[2].pattern, 0x11223344u);
  EXPECT_EQ(all[3].map, 132);
  EXPECT_EQ(all[3].address, 0xC0100u);
  EXPECT_EQ(all[3].data[4], 0x55);
  EXPECT_EQ(all[4].data[1], 0x22);
  EXPECT_TRUE(zan_check_packet(g.data(), g.size()));
}

TEST(ZanPackets, ListReaderRefusesTransactionsBeyondThePacket) {
  // Announces two transactions; the second write's data is cut short.
  Golden g(12 + 8 + 8 + 4);
  // The packet has 32 bytes. The read takes 12 to 19 and the write's header 20 to 27, which leaves
  // 4 bytes where the write announces 8.
  g.u16(0, static_cast<uint16_t>(g.size())).u8(2, 0x48).u8(5, 2);
  g.u8(12, 0x00).u16(14, 4);
  g.u8(20, 0x01).u16(22, 8);
  zan_list_reader r;
  ASSERT_TRUE(r.Open(g.data(), g.size()));
  zan_wire_transaction t;
  EXPECT_TRUE(r.Next(t));
  // Next also returns false at a normal end of the list, so truncated() is what tells a cut list
  // from a finished one.
  EXPECT_FALSE(r.Next(t));
  EXPECT_TRUE(r.truncated());
  EXPECT_FALSE(zan_check_packet(g.data(), g.size()));

  // A reservation list carries headers only, so the same write header is complete there.
  Golden res(12 + 8);
  res.u16(0, 20).u8(2, 0x48).u8(5, 1).u16(6, 0x100).u8(12, 0x01).u16(14, 0x1010).u32(16, 0x2000);
  // The reader that just reported truncation is opened again, so Open has to reset that state
  // along with the position.
  ASSERT_TRUE(r.Open(res.data(), res.size()));
  ASSERT_TRUE(r.Next(t));
  // The count is delivered as it stands in the packet, although 0x1010 bytes would not fit there,
  // and data is null. Code that walks such a list must test data before using count as a length.
  EXPECT_EQ(t.count, 0x1010);
  EXPECT_EQ(t.data, nullptr);
  EXPECT_FALSE(r.truncated());
}

TEST(ZanPackets, ListReplyResults) {
  // A result header is 4 bytes. The first result carries 5 bytes padded to 8, the other two none,
  // so the results start at 12, 24 and 28 and the packet ends at 32.
  Golden g(12 + 4 + 8 + 4 + 4);
  g.u16(0, static_cast<uint16_t>(g.size())).u8(2, 0xC8).u8(3, 9).u8(4, 0x88).u8(5, 0x42).u8(6, 3).u32(8, 0x01000000);
  g.u8(12, 0x81).u8(13, 0x08).u16(14, 5).u32(16, 0x04030201).u8(20, 0x05);  // 5 bytes read, padded to 8
  g.u8(24, 0x08).u8(25, 0).u16(26, 4);                                      // equal: no data
  g.u8(28, 0x02).u8(29, 0x80).u16(30, 0);
  zan_list_reply_reader r;
  ASSERT_TRUE(r.Open(g.data(), g.size()));
  EXPECT_EQ(r.header().error, 0x88);
  EXPECT_EQ(r.header().list_id, 0x42);
  EXPECT_EQ(r.header().count, 3);
  zan_wire_result res;
  ASSERT_TRUE(r.Next(res));
  EXPECT_EQ(res.done, 5);
  ASSERT_NE(res.data, nullptr);
  EXPECT_EQ(res.data[4], 0x05);
  ASSERT_TRUE(r.Next(res));
  // This result reports 4 bytes done but has no data behind it, so whether data follows depends on
  // the status and not on the count. A reader going by the count would take the third header for
  // data.
  EXPECT_EQ(res.status, 0x08);
  EXPECT_EQ(res.data, nullptr);
  ASSERT_TRUE(r.Next(res));
  EXPECT_EQ(res.error, 0x80);
  EXPECT_FALSE(r.Next(res));
  EXPECT_FALSE(r.truncated());

  uint8_t head[12];
  // The header encoder writes just the first 12 bytes and is told the total size, because the
  // results are appended separately.
  zan_encode_list_reply_header({9, 0x88, 0x42, 3, 0x01000000}, static_cast<uint16_t>(g.size()), head);
  EXPECT_EQ(std::vector<uint8_t>(head, head + 12), std::vector<uint8_t>(g.b.begin(), g.b.begin() + 12));
}

TEST(ZanPackets, BrokerPackets) {
  uint8_t buf[ZAN_MAX_PACKET_SIZE];
  Golden get(100);
  get.u16(0, 100).u8(2, '1').u32(8, 1);
  // The client record fills the rest of the packet: 12 + 88 = 100.
  PutSampleClient(get, 12);
  EXPECT_EQ(Encoded(zanhpas_encode_get_servers({1, SampleClient()}, buf, sizeof buf), buf), get.b);

  Golden entry(260);
  entry.u16(0, 260).u8(2, '2').u8(4, 3).u8(5, 1);
  PutSampleServer(entry, 8);
  zanhpas_server_entry e;
  ASSERT_TRUE(zanhpas_decode_server_entry(entry.data(), entry.size(), e));
  EXPECT_EQ(e.count, 3);
  EXPECT_EQ(e.last, 1);
  EXPECT_TRUE(SameServer(e.info, SampleServer()));
  EXPECT_EQ(Encoded(zanhpas_encode_server_entry(e, buf, sizeof buf), buf), entry.b);

  Golden reg(324);
  reg.u16(0, 324).u8(2, '3');
  // The server record ends at 4 + 252 = 256, where the separate name begins. The name is therefore
  // present twice, in the record and behind it.
  PutSampleServer(reg, 4);
  reg.text(256, "LOMA");
  zanhpas_register r;
  r.info = SampleServer();
  zan_set_text(r.name, "LOMA");
  EXPECT_EQ(Encoded(zanhpas_encode_register(r, buf, sizeof buf), buf), reg.b);
  zanhpas_register rd;
  ASSERT_TRUE(zanhpas_decode_register(reg.data(), reg.size(), rd));
  EXPECT_EQ(zan_text(rd.name), "LOMA");

  Golden start(348);
  start.u16(0, 348).u8(2, '5');
  PutSampleClient(start, 4);
  // The client record ends at 4 + 88 = 92, but the server record starts at 96, so four zero bytes
  // lie between them. The name within the record is at 96 + 96 = 192, checked next.
  PutSampleServer(start, 96);
  EXPECT_EQ(start.b[192], 'L');  // the name the broker reads
  zanhpas_start_server s;
  ASSERT_TRUE(zanhpas_decode_start_server(start.data(), start.size(), s));
  EXPECT_EQ(zan_text(s.info.name), "LOMA");
  EXPECT_EQ(Encoded(zanhpas_encode_start_server(s, buf, sizeof buf), buf), start.b);
}

TEST(ZanPackets, DecodersRefuseShortLongAndMistypedPackets) {
  const struct {
    uint8_t type;
    size_t size;
  } fixed[] = {{0x21, 260}, {'0', 260}, {0x12, 112}, {0x43, 8}, {0xC3, 112}, {0x1A, 4}, {0x22, 8}, {'1', 100},
               {'2', 260},  {'3', 324}, {'5', 348},  {'?', 8},   {0x51, 20}, {0xD0, 8}, {0xDF, 8}};
  // Apart from size and type these packets are zero, so passing the check says nothing about
  // plausible contents, just that type and length belong together.
  for (const auto& f : fixed) {
    Golden ok(f.size);
    ok.u16(0, static_cast<uint16_t>(f.size)).u8(2, f.type);
    EXPECT_TRUE(zan_check_packet(ok.data(), ok.size())) << int(f.type);
    // One byte more or less, with a matching size field.
    for (size_t n : {f.size - 1, f.size + 1}) {
      // The size field is made to agree with the wrong length, so the mismatch test can't be what
      // refuses the packet; the type's own fixed size has to be compared.
      Golden bad(n);
      bad.u16(0, static_cast<uint16_t>(n)).u8(2, f.type);
      EXPECT_FALSE(zan_check_packet(bad.data(), bad.size())) << int(f.type) << " size " << n;
    }
    // A size field that disagrees with the bytes received.
    ok.u16(0, static_cast<uint16_t>(f.size + 4));
    EXPECT_FALSE(zan_check_packet(ok.data(), ok.size())) << int(f.type);
  }
  Golden big(1089);
  big.u16(0, 1089).u8(2, 0x48);
  EXPECT_FALSE(zan_check_packet(big.data(), big.size()));
  Golden unknown(8);
  unknown.u16(0, 8).u8(2, 0x4E);
  EXPECT_FALSE(zan_check_packet(unknown.data(), unknown.size()));
  // Three bytes are fewer than the smallest packet in the table, which has 4.
  EXPECT_FALSE(zan_check_packet(unknown.data(), 3));
}

TEST(ZanPackets, EncodersRefuseSmallBuffers) {
  uint8_t buf[100];
  zan_welcome_packet w;
  EXPECT_EQ(zan_encode_welcome(w, buf, sizeof buf), 0u);
  // The buffer holds 30 bytes, but 12 for the list header, 8 for the transaction header and 16 of
  // data need 36. Finish must then return 0 and not the size of a list that lacks the transaction.
  zan_list_builder b(buf, 30, {});
  const uint8_t data[16] = {};
  EXPECT_FALSE(b.Add({0x01, 0, 16, 0, data, 0}));
  EXPECT_EQ(b.Finish(), 0u);
}
