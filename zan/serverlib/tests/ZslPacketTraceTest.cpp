// The packet trace over a DummyDevice executor: one scripted session printed at each level and
// compared with the expected text line by line (time stamps masked).
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "zan/include/ZanPackets.h"
#include "zan/serverlib/ZslDummyDevice.h"
#include "zan/serverlib/ZslPacketTrace.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Runs one scripted client session through a packet trace wrapped round a dummy device's executor
// and checks the text it logs at levels 0 to 3. The builders below encode the requests as raw
// packets, and Traced queues them in a Session, which serves as the callbacks' shared context:
// requests are drawn from it in order and replies gathered in it. Traced then returns the log with
// its time stamps masked, so that each test can compare it with fixed text. The script does not
// change with the level, so the expected texts differ only in how much detail is printed.
struct Session {
  std::vector<Bytes> requests;
  size_t next = 0;
  std::vector<Bytes> replies;
  // An empty packet of four bytes, size 4 with the low byte first. It is handed out once the
  // requests have run out, which tells the executor that nothing is left to fetch.
  Bytes none = {4, 0, ZAN_PKT_NO_PKT_IN_BUF, 0};
};

Bytes Connect() { return {8, 0, ZAN_PKTCSD_CONNECT_TO_DEVICE, 3, 0, 0, 0, 0}; }

// The 24 bytes are a 4-byte header, the option at offset 4 and four key words at offsets 8, 12, 16
// and 20.
Bytes Init(const uint32_t* key) {
  Bytes b(24, 0);
  zan_encode_header({24, ZAN_PKTCSD_INIT_DEVICE, 3}, b.data());
  zan_put_u32(b.data() + 4, ZAN_DIO_HARD_RESET);
  for (int i = 0; i < 4; ++i) zan_put_u32(b.data() + 8 + 4 * i, key[i]);
  return b;
}

// The buffer starts at the largest packet size and is cut to the length Finish returns, so the
// size in the trace is that of the packet built. The trace shows `flags` as "control" and the
// fixed 0x100 as "status".
Bytes List(uint8_t id, const std::vector<zan_wire_transaction>& ts, uint16_t flags = 0) {
  Bytes b(ZAN_MAX_PACKET_SIZE);
  zan_list_builder builder(b.data(), b.size(), {3, id, 0, flags, 0x100});
  for (const auto& t : ts) builder.Add(t);
  b.resize(builder.Finish());
  return b;
}

// Only the pointer to the data is stored, so the bytes must stay alive until List has built its
// packet.
zan_wire_transaction Transaction(uint8_t type, uint32_t address, uint16_t count, const uint8_t* data = nullptr) {
  zan_wire_transaction t;
  t.type = type;
  t.address = address;
  t.count = count;
  t.data = data;
  return t;
}

// Runs the script through a trace of `level` and returns the log with time stamps as "T".
std::string Traced(int level, const char* name = "JTAG", int slot = 0) {
  // Twenty bytes are four more than the trace prints, so the level three test also covers the cut.
  static const uint8_t data[20] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A,
                                   0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x12, 0x13, 0x14};
  const uint32_t zero[4] = {};
  Session s;
  // List 5 writes and reads back, list 6 fails in its first transaction with a second behind it,
  // and list 7 reserves a range. A change here alters the expected text of three tests and the
  // reply count below.
  s.requests = {Connect(), Init(zero), Init(ZAN_DUMMY_DEVICE_KEY),
                List(5, {Transaction(ZAN_TRA_W, 0x10, 20, data), Transaction(ZAN_TRA_R, 0x10, 4)}),
                List(6, {Transaction(ZAN_TRA_R, 0x1000, 4), Transaction(ZAN_TRA_64BIT_BASE_ADDR, 0, 0)}),
                List(7, {Transaction(ZAN_TRA_RW, 0x40, 4)}, ZAN_LC_RESERVE_ADDR_RANGE)};
  std::FILE* log = std::tmpfile();
  zan_port_executor* x =
      zsl_trace_new(zan_port_executor_new(zsl_dummy_device_new(), -1, 1), log, name, slot, level);
  zan_error_word e = 0;
  // The lambdas capture nothing and reach the session through the context pointer, so `s` must
  // outlive the executor. The reply callback copies each packet whole, taking its length from the
  // first two bytes.
  x->bind(
      x,
      [](void* c) -> const uint8_t* {
        auto& s = *static_cast<Session*>(c);
        return s.next < s.requests.size() ? s.requests[s.next++].data() : s.none.data();
      },
      [](void* c, const uint8_t* r) { static_cast<Session*>(c)->replies.emplace_back(r, r + zan_get_u16(r)); },
      [](void*, zan_error_word) {}, &s, &e);
  // A single submit is expected to work through the whole script, since the fetch callback keeps
  // supplying requests until it returns the empty packet.
  x->submit(x, 0, &e);
  x->free(x, 0);
  EXPECT_EQ(s.replies.size(), 6u);
  std::string text;
  // The log is still open after the executor is freed: it belongs to this function, which reads it
  // from the start and closes it.
  std::rewind(log);
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, log)) > 0;) text.append(buf, n);
  std::fclose(log);
  // Only a line made up of digits, a point and six digits is masked, so "\n12.345678\nJTAG0"
  // becomes "\nT\nJTAG0" and numbers within other lines stay.
  return std::regex_replace(text, std::regex("\n[0-9]+\\.[0-9]{6}\n"), "\nT\n");
}

// The connect and the two inits, each followed by its reply, print alike at levels 1 to 3. A
// reply's type is the request's plus 0x80, as in 0x43 and 0xC3. Of the key the trace tells only
// "none" or "given", not its words. Both inits are answered with an error word, yet the lists
// after them still run. The texts hold only for the default name and slot.
const char* const kHeads[] = {
    "\nT\nJTAG0: ZAN_PKTCSD_CONNECT_TO_DEVICE (0x43), size    8, con  3\n  Device select: 0\n",
    "\nT\nJTAG0: ZAN_PKTDSC_CONNECT_TO_DEVICE (0xC3), size  112, con  3\n"
    "  Device info: ID0: 0x12345DD0, ID1: 0x12345DD1, name: DummyDevice\n",
    "\nT\nJTAG0: ZAN_PKTCSD_INIT_DEVICE (0x44), size   24, con  3\n  Init option: 0x00000002\n"
    "  Device key:  none\n",
    "\nT\nJTAG0: ZAN_PKTDSC_INIT_DEVICE (0xC4), size    8, con  3\n  ERROR code: 0x00000003\n",
    "\nT\nJTAG0: ZAN_PKTCSD_INIT_DEVICE (0x44), size   24, con  3\n  Init option: 0x00000002\n"
    "  Device key:  given\n",
    "\nT\nJTAG0: ZAN_PKTDSC_INIT_DEVICE (0xC4), size    8, con  3\n  ERROR code: 0x00000001\n",
};

std::string Heads() {
  std::string s;
  for (const char* h : kHeads) s += h;
  return s;
}

// The sizes follow from the lists: 12 bytes of list header and 8 for each transaction, plus data
// written, so list 5 takes 12 + 8 + 20 + 8 = 48. A reply has 12 bytes, 4 for each result and the
// data read: 12 + 4 + 4 + 4 = 24.
TEST(ZslPacketTrace, LevelOnePrintsHeadsAndDetailsOnly) {
  EXPECT_EQ(Traced(1), Heads() +
                        "\nT\nJTAG0: ZAN_PKTCSD_LIST (0x48), size   48, con  3\n"
                        "\nT\nJTAG0: ZAN_PKTDSC_LIST (0xC8), size   24, con  3\n"
                        "\nT\nJTAG0: ZAN_PKTCSD_LIST (0x48), size   28, con  3\n"
                        "\nT\nJTAG0: ZAN_PKTDSC_LIST (0xC8), size   20, con  3\n"
                        "  ERROR code: 0x00000008\n"
                        "\nT\nJTAG0: ZAN_PKTCSD_LIST (0x48), size   20, con  3\n"
                        "\nT\nJTAG0: ZAN_PKTDSC_LIST (0xC8), size   16, con  3\n");
}

// Level two adds the list header line to requests and replies, but result lines only for list 6,
// whose reply carries an error. Its second transaction shows status 0x00 and no bytes done because
// the list stopped at the first. The failed read still gets a data line, empty but for "LSB".
TEST(ZslPacketTrace, LevelTwoPrintsResultsOfFailedListsOnly) {
  EXPECT_EQ(Traced(2), Heads() +
                        "\nT\nJTAG0: ZAN_PKTCSD_LIST (0x48), size   48, con  3\n"
                        "  List ID:   5, items: 02, status: 0x00000100, control: 0x0000\n"
                        "\nT\nJTAG0: ZAN_PKTDSC_LIST (0xC8), size   24, con  3\n"
                        "  List ID:   5, items: 02, status: 0x00000100\n"
                        "\nT\nJTAG0: ZAN_PKTCSD_LIST (0x48), size   28, con  3\n"
                        "  List ID:   6, items: 02, status: 0x00000100, control: 0x0000\n"
                        "\nT\nJTAG0: ZAN_PKTDSC_LIST (0xC8), size   20, con  3\n"
                        "  ERROR code: 0x00000008\n"
                        "  List ID:   6, items: 02, status: 0x00000100\n"
                        "  Trans  0: Status 0x81, ERROR 0x08, bytes ok 0\n"
                        "  Data: LSB\n"
                        "  Trans  1: Status 0x00, no error, bytes ok 0\n"
                        "\nT\nJTAG0: ZAN_PKTCSD_LIST (0x48), size   20, con  3\n"
                        "  List ID:   7, items: 01, status: 0x00000100, control: 0x0100\n"
                        "\nT\nJTAG0: ZAN_PKTDSC_LIST (0xC8), size   16, con  3\n"
                        "  List ID:   7, items: 01, status: 0x00000100\n");
}

// Data is printed from the highest address down, with the lowest byte next to "LSB". Of the 20
// bytes written the first 16 appear, 10 down to 01, and 11 to 14 are left out without a mark.
TEST(ZslPacketTrace, LevelThreePrintsEveryTransactionAndSixteenDataBytes) {
  EXPECT_EQ(Traced(3), Heads() +
                        "\nT\nJTAG0: ZAN_PKTCSD_LIST (0x48), size   48, con  3\n"
                        "  List ID:   5, items: 02, status: 0x00000100, control: 0x0000\n"
                        "  Trans  0: Type TRA_W  (0x01), addr 0x00000010, map  0, bytes 20\n"
                        "  Data: 10 0F 0E 0D 0C 0B 0A 09 08 07 06 05 04 03 02 01 LSB\n"
                        "  Trans  1: Type TRA_R  (0x00), addr 0x00000010, map  0, bytes 4\n"
                        "\nT\nJTAG0: ZAN_PKTDSC_LIST (0xC8), size   24, con  3\n"
                        "  List ID:   5, items: 02, status: 0x00000100\n"
                        "  Trans  0: Status 0x00, no error, bytes ok 20\n"
                        "  Trans  1: Status 0x80, no error, bytes ok 4\n"
                        "  Data: 04 03 02 01 LSB\n"
                        "\nT\nJTAG0: ZAN_PKTCSD_LIST (0x48), size   28, con  3\n"
                        "  List ID:   6, items: 02, status: 0x00000100, control: 0x0000\n"
                        "  Trans  0: Type TRA_R  (0x00), addr 0x00001000, map  0, bytes 4\n"
                        "  Trans  1: Type TRA_64BIT_BASE_ADDR, 64 bit base addr 0x00000000\n"
                        "\nT\nJTAG0: ZAN_PKTDSC_LIST (0xC8), size   20, con  3\n"
                        "  ERROR code: 0x00000008\n"
                        "  List ID:   6, items: 02, status: 0x00000100\n"
                        "  Trans  0: Status 0x81, ERROR 0x08, bytes ok 0\n"
                        "  Data: LSB\n"
                        "  Trans  1: Status 0x00, no error, bytes ok 0\n"
                        "\nT\nJTAG0: ZAN_PKTCSD_LIST (0x48), size   20, con  3\n"
                        "  List ID:   7, items: 01, status: 0x00000100, control: 0x0100\n"
                        "  Trans  0: Addr Range Res TRA_RW (0x02), addr 0x00000040, map  0, bytes 4\n"
                        "\nT\nJTAG0: ZAN_PKTDSC_LIST (0xC8), size   16, con  3\n"
                        "  List ID:   7, items: 01, status: 0x00000100\n"
                        "  Trans  0: Status 0x00, no error, bytes ok 4\n");
}

// The cut applies to the name alone: "JTAG" with slot 12 gives the six characters "JTAG12", while
// "ABCDEFGH" with slot 1 gives "ABCDE1".
TEST(ZslPacketTrace, NamesAreCutToFiveCharactersBeforeTheSlot) {
  struct Case {
    const char* name;
    int slot;
    const char* head;
  };
  for (const Case& c : {Case{"JTAG", 12, "JTAG12: "}, Case{"ABCDE", 3, "ABCDE3: "}, Case{"ABCDEFGH", 1, "ABCDE1: "}}) {
    SCOPED_TRACE(c.name);
    // A position of 0 means that the log begins with this head, not merely that it contains it.
    EXPECT_EQ(Traced(1, c.name, c.slot).find(std::string("\nT\n") + c.head + "ZAN_PKTCSD_CONNECT_TO_DEVICE"), 0u);
  }
  // Level 0 logs nothing, but Traced still expects all six replies, so the requests must pass
  // through a silent trace as well.
  EXPECT_EQ(Traced(0), "");
}

}  // namespace
