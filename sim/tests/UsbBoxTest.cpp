// The USB box's firmware and its bridge, in process: the packet stream on the bulk pipes, the
// replies byte by byte, the box's records, and the bridge's handles and events.
#include <gtest/gtest.h>

#include <initializer_list>

#include "sim/Model.h"
#include "sim/tests/TestBoard.h"
#include "sim/tests/UsbBridgeClient.h"

namespace sim::test {
namespace {

// Little helpers of the packet format.
Bytes BoxPacket(uint8_t type, uint8_t connection, const Bytes& body) {
  Bytes p{0, 0, type, connection};
  p.insert(p.end(), body.begin(), body.end());
  p[0] = static_cast<uint8_t>(p.size());
  p[1] = static_cast<uint8_t>(p.size() >> 8);
  return p;
}
Bytes Word(uint32_t v) {
  Bytes b;
  BridgeClient::Put32(b, v);
  return b;
}
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
// A transaction: 8-byte head, then its data padded to a multiple of 4.
Bytes Tx(uint8_t type, uint8_t map, uint16_t count, uint32_t addr, Bytes data = {}) {
  Bytes t{type, map, static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8)};
  t = t + Word(addr) + data;
  t.resize((t.size() + 3) & ~size_t{3}, 0);
  return t;
}
Bytes ListPacket(uint8_t connection, uint8_t id, uint8_t count, const Bytes& txs, uint16_t flags = 0) {
  return BoxPacket(0x48, connection,
                   Bytes{id, count, static_cast<uint8_t>(flags), static_cast<uint8_t>(flags >> 8)} + Word(0) + txs);
}
Bytes ConnectPacket(uint8_t connection) { return BoxPacket(0x43, connection, {4, 0, 0, 0}); }
Bytes InitPacket(uint8_t connection, uint32_t option) {
  return BoxPacket(0x44, connection, Word(option) + Word(0) + Word(0) + Word(0) + Word(0));
}
// One OUT transfer as the host writes it: filler words first, each packet padded to a multiple of
// 4, the whole padded with zeros to a multiple of 64.
Bytes Transfer(std::initializer_list<Bytes> packets, unsigned fillerWords = 0) {
  Bytes t(4 * fillerWords, 0);
  for (const Bytes& p : packets) {
    t = t + p;
    t.resize((t.size() + 3) & ~size_t{3}, 0);
  }
  t.resize((t.size() + 63) & ~size_t{63}, 0);
  return t;
}
// The reply packets of an IN stream (filler words skipped).
std::vector<Bytes> Replies(const Bytes& in) {
  std::vector<Bytes> out;
  for (size_t at = 0; at + 4 <= in.size();) {
    const size_t size = in[at] | (in[at + 1] << 8);
    if (size == 0) {
      at += 4;
      continue;
    }
    out.emplace_back(in.begin() + static_cast<std::ptrdiff_t>(at),
                     in.begin() + static_cast<std::ptrdiff_t>(std::min(in.size(), at + size)));
    at += (size + 3) & ~size_t{3};
  }
  return out;
}

class UsbBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(model_.Start(&error)) << error;
    ASSERT_EQ(model_.usb.Count(), 2U);
    box_ = model_.usb.Box(0);
  }
  std::vector<Bytes> Exchange(const Bytes& transfer) {
    box_->Out(transfer.data(), transfer.size());
    return Replies(box_->In(1 << 16));
  }
  // The one reply of one request.
  Bytes Ask(const Bytes& packet) {
    std::vector<Bytes> r = Exchange(Transfer({packet}));
    EXPECT_EQ(r.size(), 1U);
    return r.empty() ? Bytes{} : r[0];
  }

  Model model_{
      DefaultBoard("[box]\nuid=0x12345678\nkind=0x20\nfw_version=1.5\nflags=0x2\nfw_file=boxfw-1.bin\ntarget=memory\n"
                   "[box.2]\nuid=0x00000042\nplugged=off\n")};
  UsbBox* box_ = nullptr;
};

TEST_F(UsbBoxTest, FramingFillerPaddingAndSplitPackets) {
  // Filler words, two requests in one transfer (the ping of 6 bytes padded to 8), 64-byte padding.
  const Bytes ping = BoxPacket(0x4E, 3, {0xA1, 0xA2});
  const Bytes in1 = [&] {
    const Bytes t = Transfer({ConnectPacket(3), ping}, 2);
    EXPECT_EQ(t.size(), 64U);
    box_->Out(t.data(), t.size());
    return box_->In(4096);
  }();
  ASSERT_EQ(in1.size(), 112U + 8U);  // each reply starts at a multiple of 4
  EXPECT_EQ(in1[2], 0xC3);
  EXPECT_EQ(Bytes(in1.begin() + 112, in1.end()), (Bytes{6, 0, 0xCE, 3, 0xA1, 0xA2, 0, 0}));

  // A list split across two transfers is executed once, when its last byte arrives.
  const Bytes list = ListPacket(1, 9, 1, Tx(1, 0, 80, 0x40, Bytes(80, 0x5A)));
  const Bytes whole = Transfer({list});
  box_->Out(whole.data(), 37);
  EXPECT_EQ(box_->Pending(), 0U);
  box_->Out(whole.data() + 37, whole.size() - 37);
  const std::vector<Bytes> r = Replies(box_->In(4096));
  ASSERT_EQ(r.size(), 1U);
  EXPECT_EQ(r[0], (Bytes{16, 0, 0xC8, 1, 0, 9, 1, 0, 0, 0, 0, 0, 0, 0, 80, 0}));
}

TEST_F(UsbBoxTest, ConnectInitAndClosedConnectionReplies) {
  Bytes connect(112, 0);
  for (size_t i = 0; i < 4; ++i) connect[i] = Bytes{112, 0, 0xC3, 5}[i];
  connect[5] = 1;
  for (size_t i = 8; i < 12; ++i) connect[i] = 0xEE;
  const std::string name = "SIM MEMORY";
  std::copy(name.begin(), name.end(), connect.begin() + 16);
  connect[48] = 1;  // map 0
  EXPECT_EQ(Ask(ConnectPacket(5)), connect);

  EXPECT_EQ(Ask(InitPacket(5, 0)), (Bytes{8, 0, 0xC4, 5, 0, 0, 0, 0}));     // hot attach
  EXPECT_EQ(Ask(InitPacket(5, 1)), (Bytes{8, 0, 0xC4, 5, 0, 0, 0, 0}));     // reset
  EXPECT_EQ(Ask(InitPacket(5, 3)), (Bytes{8, 0, 0xC4, 5, 0x08, 0, 0, 0}));  // no such option
  EXPECT_EQ(Ask(BoxPacket(0x6C, 5, {})), (Bytes{4, 0, 0xEC, 5}));
}

TEST_F(UsbBoxTest, HardResetInitDropsWhatIsPendingOnIn) {
  const Bytes t = Transfer({ConnectPacket(2)});
  box_->Out(t.data(), t.size());
  EXPECT_EQ(box_->Pending(), 112U);
  const std::vector<Bytes> r = Exchange(Transfer({InitPacket(2, 6)}));  // reset and halt: the hard-reset bit
  ASSERT_EQ(r.size(), 1U);
  EXPECT_EQ(r[0], (Bytes{8, 0, 0xC4, 2, 0, 0, 0, 0}));
}

TEST_F(UsbBoxTest, ListRepliesFollowTheResultLayout) {
  const Bytes txs = Tx(0x01, 0, 6, 0x100, {1, 2, 3, 4, 5, 6}) +                            // write
                    Tx(0x00, 0, 6, 0x100) +                                                // read
                    Tx(0x02, 0, 2, 0x100, {1, 2}) +                                        // read-write, equal
                    Tx(0x03, 0, 2, 0x104, {0xAA, 0xBB}) +                                  // write-read, equal
                    Tx(0x10, 0, 0, 0) +                                                    // upper address 0
                    Tx(0x20, 0, 6, 0x200, {0x44, 0x33, 0x22, 0x11}) +                      // fill
                    Tx(0x08, 0, 8, 0x200) +                                                // read in 32-bit units
                    Tx(0x35, 0, 4, 0) +                                                    // not defined
                    Tx(0x04, 0, 3, 0x100) +                                                // 16-bit units, odd count
                    Tx(0x02, 0, 2, 0x100, {1, 9});                                         // read-write, different
  const Bytes expected = Bytes{72, 0, 0xC8, 7, 0x08, 0x21, 10, 0, 0, 0, 0, 0} +            //
                         Bytes{0x00, 0, 6, 0} +                                            //
                         Bytes{0x80, 0, 6, 0, 1, 2, 3, 4, 5, 6, 0, 0} +                    //
                         Bytes{0x08, 0, 2, 0} + Bytes{0x08, 0, 2, 0} +                     //
                         Bytes{0, 0, 0, 0} + Bytes{0x00, 0, 6, 0} +                        //
                         Bytes{0x80, 0, 8, 0, 0x44, 0x33, 0x22, 0x11, 0x44, 0x33, 0, 0} +  //
                         Bytes{0, 0x08, 0, 0} + Bytes{0x81, 0x08, 0, 0} +                  //
                         Bytes{0x80, 0, 2, 0, 1, 2, 0, 0};
  EXPECT_EQ(Ask(ListPacket(7, 0x21, 10, txs)), expected);
}

TEST_F(UsbBoxTest, ReservationsClipOtherConnections) {
  // Connection 1 reserves 256 bytes at 0x2000 for writing (length code 0x100).
  EXPECT_EQ(Ask(ListPacket(1, 1, 1, Tx(0x01, 0, 0x100, 0x2000), 0x100)),
            (Bytes{16, 0, 0xC8, 1, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x01}));
  // Connection 2's write stops before the range; its read is not blocked; connection 1 writes.
  EXPECT_EQ(Ask(ListPacket(2, 2, 2, Tx(0x01, 0, 16, 0x1FF8, Bytes(16, 7)) + Tx(0x00, 0, 4, 0x2000))),
            (Bytes{24, 0, 0xC8, 2, 0x80, 2, 2, 0, 0, 0, 0, 0, 0x02, 0x80, 8, 0, 0x80, 0, 4, 0, 0, 0, 0, 0}));
  EXPECT_EQ(Ask(ListPacket(1, 3, 1, Tx(0x01, 0, 4, 0x2000, {1, 2, 3, 4})))[4], 0);
  // A second write range over the same bytes conflicts; the closed connection's ranges go.
  EXPECT_EQ(Ask(ListPacket(2, 4, 1, Tx(0x01, 0, 0x10, 0x2000), 0x100))[12], 0x02);
  Ask(BoxPacket(0x6C, 1, {}));
  EXPECT_EQ(Ask(ListPacket(2, 5, 1, Tx(0x01, 0, 4, 0x2000, {1, 2, 3, 4})))[4], 0);
}

TEST_F(UsbBoxTest, Map132RecordsClockAndLed) {
  const Bytes r =
      Ask(ListPacket(0, 1, 3, Tx(0x00, 132, 96, 0) + Tx(0x00, 132, 168, 0x8000) + Tx(0x08, 132, 4, 0xC0100)));
  ASSERT_EQ(r.size(), 12U + 4 + 96 + 4 + 168 + 4 + 4);
  const Bytes name(r.begin() + 16, r.begin() + 112), hw(r.begin() + 116, r.begin() + 284);
  EXPECT_EQ(UsbBridgeClient::Text(name, 0, 32), "ZAN USB BOX SIM");
  EXPECT_EQ(name[64], 1);  // firmware 1.5
  EXPECT_EQ(name[65], 5);
  EXPECT_EQ(name[88], 0);  // no channels
  EXPECT_EQ(UsbBridgeClient::Text(hw, 96, 16), "12345678");
  EXPECT_EQ(BridgeClient::Get32(hw, 112), 0x00010500U);
  EXPECT_EQ(BridgeClient::Get32(r, 288), 1000000U);

  // A clock is rounded down to the box's steps (24 MHz / n); the write-read answers what was set.
  for (const auto& [asked, set] : {std::pair<uint32_t, uint32_t>{700000, 685714}, {30000000, 24000000}, {0, 23437}}) {
    const Bytes c = Ask(ListPacket(0, 2, 1, Tx(0x0B, 132, 4, 0xC0100, Word(asked))));
    EXPECT_EQ(BridgeClient::Get32(c, 16), set) << asked;
  }
  EXPECT_FALSE(box_->Led());
  EXPECT_EQ(Ask(ListPacket(0, 3, 1, Tx(0x09, 132, 4, 0xC0040100, Word(0))))[4], 0);
  EXPECT_TRUE(box_->Led());
  EXPECT_NE(model_.StateText().find(" box_12345678=plugged,handle=-,in=0,led=on"), std::string::npos);
  // Past a record's end: DEVICE_DATA.
  EXPECT_EQ(Ask(ListPacket(0, 4, 1, Tx(0x00, 132, 8, 92)))[13], 0x08);
}

TEST_F(UsbBoxTest, DescriptorsAndRecord) {
  Bytes d;
  ASSERT_TRUE(box_->Descriptor(3, 5, &d));
  const std::string file = "boxfw-1.bin";
  Bytes expected{static_cast<uint8_t>(2 + 12 + file.size() + 1), 3, 0x78, 0x56, 0x34, 0x12, 0x20, 0, 5, 1, 2, 0, 0, 0};
  expected.insert(expected.end(), file.begin(), file.end());
  expected.push_back(0);
  EXPECT_EQ(d, expected);
  ASSERT_TRUE(box_->Descriptor(1, 0, &d));
  EXPECT_EQ(Bytes(d.begin() + 8, d.begin() + 12), (Bytes{0xAD, 0xF0, 0x30, 0x00}));  // placeholders.ini [box]
  ASSERT_TRUE(box_->Descriptor(2, 0, &d));
  ASSERT_EQ(d.size(), 32U);
  EXPECT_EQ(d[13], 2);  // two endpoints
  EXPECT_EQ(d[20], 0x81);
  EXPECT_EQ(d[27], 0x02);
  EXPECT_FALSE(box_->Descriptor(3, 9, &d));
}

TEST_F(UsbBoxTest, BadInputGetsAFatalReplyOrAStatus) {
  // A size word above 1088: a fatal reply, and the rest of that transfer is dropped.
  Bytes bad = Transfer({Bytes{0x41, 0x04, 0x48, 0, 0, 0, 0, 0}, ConnectPacket(1)});
  std::vector<Bytes> r = Exchange(bad);
  ASSERT_EQ(r.size(), 1U);
  EXPECT_EQ(r[0], (Bytes{8, 0, 0xCF, 0xBC, 0, 0, 0, 0x81}));  // FATAL | PARAMETER
  // The next transfer is read afresh.
  EXPECT_EQ(Ask(ConnectPacket(1))[2], 0xC3);
  // An unknown type: FATAL | CONNECTION. A channel request: no answer.
  EXPECT_EQ(Ask(BoxPacket(0x77, 1, {1, 2, 3, 4})), (Bytes{8, 0, 0xCF, 0xBC, 0, 0, 0, 0x82}));
  EXPECT_TRUE(Exchange(Transfer({BoxPacket(0x51, 1, Word(0))})).empty());
  // A list that promises three transactions but holds one: the one is done and marked.
  EXPECT_EQ(Ask(ListPacket(1, 6, 3, Tx(0x01, 0, 4, 0x10, {9, 9, 9, 9}))),
            (Bytes{16, 0, 0xC8, 1, 0x08, 6, 1, 0, 0, 0, 0, 0, 0, 0x08, 4, 0}));
  // A read beyond the box's RAM fails with DEVICE_ACCESS after the bytes that exist.
  const Bytes past = Ask(ListPacket(1, 7, 1, Tx(0x00, 0, 8, UsbBox::kMemorySize - 4)));
  EXPECT_EQ(Bytes(past.begin() + 12, past.begin() + 16), (Bytes{0x81, 0x04, 4, 0}));
}

TEST_F(UsbBoxTest, InjectedReplyFaults) {
  std::string error;
  ASSERT_TRUE(model_.ApplyFault("box-bad-head", "", &error));
  EXPECT_EQ(Ask(ConnectPacket(1))[2], 0xD4);
  ASSERT_TRUE(model_.ApplyFault("box-filler", "", &error));
  const Bytes t = Transfer({InitPacket(1, 0)});
  box_->Out(t.data(), t.size());
  EXPECT_EQ(box_->In(4096), (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0xC4, 1, 0, 0, 0, 0}));
  ASSERT_TRUE(model_.ApplyFault("box-split", "", &error));
  box_->Out(t.data(), t.size());
  EXPECT_EQ(box_->In(4096).size(), 4U);
  EXPECT_EQ(box_->In(4096).size(), 4U);
}

// The bridge in process: one client per connection number.
TEST_F(UsbBoxTest, BridgeHandlesAndEventsInOrder) {
  auto transport = [this](int connection) {
    return [this, connection](const Bytes& frame) {
      Bytes in = frame, out;
      EXPECT_TRUE(model_.usb.Process(connection, in, out));
      return out;
    };
  };
  UsbBridgeClient a(transport(1)), b(transport(2));
  std::vector<std::pair<uint8_t, std::string>> events;
  ASSERT_EQ(a.Events(&events), UsbBridgeClient::kOk);
  EXPECT_TRUE(events.empty());
  std::vector<UsbDeviceInfo> list;
  ASSERT_EQ(a.List(&list), UsbBridgeClient::kOk);
  ASSERT_EQ(list.size(), 1U);  // the second box starts unplugged
  EXPECT_EQ(list[0].path, "usb/box/12345678");
  uint32_t h = 0, h2 = 0;
  ASSERT_EQ(a.Open(list[0].path, &h), UsbBridgeClient::kOk);
  EXPECT_EQ(b.Open(list[0].path, &h2), UsbBridgeClient::kIoError);  // one owner
  EXPECT_EQ(b.Close(h), UsbBridgeClient::kInvalidHandle);           // not b's handle
  Bytes data;
  EXPECT_EQ(a.BulkWrite(h, 0x02, Bytes(64, 0)), UsbBridgeClient::kWrongEndpoint);  // not configured yet
  ASSERT_EQ(a.SetConfiguration(h, 1), UsbBridgeClient::kOk);
  EXPECT_EQ(a.BulkWrite(h, 0x81, Bytes(64, 0)), UsbBridgeClient::kWrongEndpoint);
  EXPECT_EQ(a.BulkRead(h, 0x02, 64, &data), UsbBridgeClient::kWrongEndpoint);
  std::string error;
  ASSERT_TRUE(model_.ApplyFault("usb-fail", "1", &error));
  EXPECT_EQ(a.BulkRead(h, 0x81, 64, &data), UsbBridgeClient::kIoError);
  EXPECT_EQ(a.BulkRead(h, 0x81, 64, &data), UsbBridgeClient::kOk);
  EXPECT_TRUE(data.empty());

  EXPECT_EQ(model_.usb.Plug(0x42), "");
  EXPECT_EQ(model_.usb.Unplug(0x12345678), "");
  EXPECT_EQ(model_.usb.Replug(0x42), "");
  EXPECT_EQ(a.BulkRead(h, 0x81, 64, &data), UsbBridgeClient::kNoDevice);
  ASSERT_EQ(a.Events(&events), UsbBridgeClient::kOk);
  const std::vector<std::pair<uint8_t, std::string>> order = {
      {1, "usb/box/00000042"}, {2, "usb/box/12345678"}, {2, "usb/box/00000042"}, {1, "usb/box/00000042"}};
  EXPECT_EQ(events, order);
  events.clear();
  ASSERT_EQ(a.Events(&events), UsbBridgeClient::kOk);
  EXPECT_TRUE(events.empty());
  ASSERT_EQ(b.Events(&events), UsbBridgeClient::kOk);
  EXPECT_EQ(events, order);
  EXPECT_EQ(a.Close(h), UsbBridgeClient::kOk);

  // usb-gone: the box leaves during the transfer.
  ASSERT_EQ(b.Open("usb/box/00000042", &h2), UsbBridgeClient::kOk);
  ASSERT_EQ(b.SetConfiguration(h2, 1), UsbBridgeClient::kOk);
  ASSERT_TRUE(model_.ApplyFault("usb-gone", "", &error));
  EXPECT_EQ(b.BulkWrite(h2, 0x02, Bytes(64, 0)), UsbBridgeClient::kNoDevice);
  list.clear();
  ASSERT_EQ(a.List(&list), UsbBridgeClient::kOk);
  EXPECT_TRUE(list.empty());
}

}  // namespace
}  // namespace sim::test

namespace sim::test {
namespace {

// A box in front of the maker's keyed part: the key words of the init open it.
TEST(UsbBoxDeviceTest, KeyedPartOpensWithTheInitKey) {
  Model model(NamedBoard("zr-newer-locked.ini", "[box]\nuid=7\n"));
  std::string error;
  ASSERT_TRUE(model.Start(&error)) << error;
  UsbBox& box = *model.usb.Box(0);
  auto ask = [&box](const Bytes& packet) {
    const Bytes t = Transfer({packet});
    box.Out(t.data(), t.size());
    std::vector<Bytes> r = Replies(box.In(1 << 16));
    return r.size() == 1 ? r[0] : Bytes{};
  };
  const Bytes connect = ask(ConnectPacket(1));
  ASSERT_EQ(connect.size(), 112U);
  EXPECT_EQ(BridgeClient::Get32(connect, 8), model.board.maker.idcode);
  auto init = [](uint32_t option, std::initializer_list<uint32_t> key) {
    Bytes body = Word(option);
    for (uint32_t w : key) body = body + Word(w);
    return BoxPacket(0x44, 1, body);
  };
  EXPECT_EQ(ask(init(1, {1, 2, 3, 4}))[4], 0x02);  // DEVICE_LOCKED
  EXPECT_EQ(ask(ListPacket(1, 1, 1, Tx(0x08, 0, 4, 0xD0000000)))[13] & 0x06, 0x06);
  EXPECT_EQ(ask(init(0, {0x11223344, 0x55667788, 0x99AABBCC, 0xDDEEFF00}))[4], 0);
  ASSERT_TRUE(model.bus.Poke(0xD0000010, {9, 8, 7, 6, 5, 4, 3, 2}));
  const Bytes r = ask(ListPacket(1, 2, 1, Tx(0x00, 0, 6, 0xD0000010)));
  EXPECT_EQ(Bytes(r.begin() + 12, r.end()), (Bytes{0x80, 0, 6, 0, 9, 8, 7, 6, 5, 4, 0, 0}));
  // A reset from outside shows in the next list once (DEVICE_RESET), and locks the part again.
  model.PulseReset();
  const Bytes after = ask(ListPacket(1, 3, 1, Tx(0x10, 0, 0, 0)));
  EXPECT_EQ(after[4], 0x01);
  EXPECT_EQ(after[13], 0x01);
  EXPECT_EQ(ask(ListPacket(1, 4, 1, Tx(0x10, 0, 0, 0)))[4], 0);
  EXPECT_EQ(ask(init(0, {0x11223344, 0x55667788, 0x99AABBCC, 0xDDEEFF00}))[4], 0);
}

}  // namespace
}  // namespace sim::test
