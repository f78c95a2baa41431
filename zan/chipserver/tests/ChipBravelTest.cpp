// The chip server's 8-bit handler end to end: zan_server_jtag_over_usb_chip as a process with the
// broker, krvsim's bravel-kind-c.ini (the 8-bit board on the chip server's probe kind), through the client
// library; and one device seen by both servers in turn.
#include <gtest/gtest.h>

#include <chrono>

#include "platform/core/Text.h"
#include "zan/chipserver/tests/ChipServedBoard.h"
#include "zan/server/tests/LomaTestClient.h"

namespace {

constexpr const char* kProgram = "zan_server_jtag_over_usb_chip";
constexpr uint8_t kMonitorMap = 1;

class ChipBravel : public ChipServedBoard {
 protected:
  std::string BoardText() override { return sim::test::BoardFileText("bravel-kind-c.ini"); }
  void SetUp() override {
    SimBoard::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NE(rig.LoadClient("chip bravel"), nullptr) << rig.error;
  }
  zan_error_word Command(uint8_t value) {
    std::vector<uint8_t> v{value};
    return Access(ZAN_TRA_W, kMonitorMap, 2, v);
  }
  std::string Core() { return StateField(Control("state"), "bravel"); }
  std::string Pc() { return StateField(Control("state"), "pc"); }
  void Poke(uint32_t address, const std::vector<uint8_t>& bytes) {
    std::string hex;
    for (uint8_t b : bytes) hex += platform::Format("%02x", b);
    ASSERT_EQ(Control("poke " + std::to_string(address) + " " + hex), "ok");
  }
  bool WaitConnected() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < end) {
      std::vector<uint8_t> v(1);
      if (Access(ZAN_TRA_R, kMonitorMap, 0, v) != 0) return false;
      if (v[0] == 1) return true;
    }
    return false;
  }
};

// The same device and the same requests through LOMA and through the chip server.
class BravelBothServers : public ChipBravel, public ::testing::WithParamInterface<const char*> {
 protected:
  // Starts the server, connects and halts the core in the monitor.
  void Open() {
    ASSERT_NO_FATAL_FAILURE(Connect(GetParam()));
    ASSERT_EQ(Init(6) & ~ZAN_ERR_DEVICE_RESET, 0u);
  }
  uint16_t ServerPort() {
    std::vector<zan_server_info> list;
    if (!krvtest::BrokerList(rig.broker->port, 1, &list) || list.empty()) return 0;
    return static_cast<uint16_t>(std::stoul(zan_text(list[0].port)));
  }
  static std::vector<uint8_t> Bytes(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
    return v;
  }
};

}  // namespace

TEST_P(BravelBothServers, AReadAndAWriteOf1024BytesInOneList) {
  ASSERT_NO_FATAL_FAILURE(Open());
  const std::vector<uint8_t> held = Bytes(1024, 0x21), written = Bytes(1024, 0x9C);
  Poke(0x01000, held);
  std::vector<uint8_t> in(1024), out = written;
  std::vector<zan_transaction> list{krvtest::Transaction(ZAN_TRA_R, 0, 0x01000, in),
                                    krvtest::Transaction(ZAN_TRA_W, 0, 0x04000, out)};
  ASSERT_EQ(krvtest::ExchangeList(rig.api, port, list), 0u);
  EXPECT_EQ(list[0].done, 1024);
  EXPECT_EQ(in, held);
  EXPECT_EQ(list[1].done, 1024);
  EXPECT_EQ(Peek(0x04000, 1024), written);
}

TEST_P(BravelBothServers, AddressesBeyondTheTwentyBitSpaceAreRefused) {
  ASSERT_NO_FATAL_FAILURE(Open());
  const std::vector<uint8_t> low{0x11, 0x22, 0x33, 0x44};
  Poke(0x00010, low);
  struct Case {
    uint8_t op;
    uint32_t address;
  };
  for (const Case c : {Case{ZAN_TRA_R, 0x100010}, Case{ZAN_TRA_W, 0x200010}, Case{ZAN_TRA_R, 0xFFFFFFF0},
                       Case{ZAN_TRA_R, 0xFFFFE}, Case{ZAN_TRA_W, 0xFFFFE}}) {
    SCOPED_TRACE(testing::Message() << "op " << int(c.op) << " at 0x" << std::hex << c.address);
    std::vector<uint8_t> v{0xEE, 0xEE, 0xEE, 0xEE};
    uint16_t done = 1;
    EXPECT_EQ(Access(c.op, 0, c.address, v, &done), ZAN_ERR_DEVICE_DATA);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(Peek(0x00010, 4), low);
  }
  std::vector<uint8_t> back(4);
  ASSERT_EQ(Access(ZAN_TRA_R, 0, 0x00010, back), 0u);
  EXPECT_EQ(back, low);
}

TEST_P(BravelBothServers, AMovedWorkAreaLeavesTheSavedBytesWhereTheyWereRead) {
  const std::vector<uint8_t> program = Bytes(16, 0x40), other = Bytes(16, 0xA0);
  Poke(0x1F000, program);
  Poke(0x1F100, other);
  ASSERT_NO_FATAL_FAILURE(Open());
  // The monitor took the area at 0x1F000; the client moves the area to 0x1F100.
  std::vector<uint8_t> high{0xF1};
  ASSERT_EQ(Access(ZAN_TRA_W, kMonitorMap, 3, high), 0u);
  std::vector<uint8_t> back(16);
  ASSERT_EQ(Access(ZAN_TRA_R, 0, 0x1F100, back), 0u);
  EXPECT_EQ(back, other);
  ASSERT_EQ(Access(ZAN_TRA_R, 0, 0x1F000, back), 0u);
  EXPECT_EQ(back, program);
  // Go puts the saved bytes back where they were read and leaves the other area alone.
  ASSERT_EQ(Command(1), 0u);
  EXPECT_EQ(Core(), "running");
  EXPECT_EQ(Peek(0x1F000, 16), program);
  EXPECT_EQ(Peek(0x1F100, 16), other);
}

TEST_P(BravelBothServers, AResetThroughTheCommandRegisterIsReportedToTheOtherClients) {
  ASSERT_NO_FATAL_FAILURE(Open());
  // A second client of the same device that asks for reset reports.
  lomatest::Client other;
  ASSERT_TRUE(other.Open(ServerPort()));
  ASSERT_EQ(other.Identify("other"), 0u);
  ASSERT_EQ(other.Connect(ZAN_PORT_JTAG, 0), 0u);
  other.index = other.buf[3];  // the connect reply's index (the chip server gives it there)
  // Attach without a reset, under that index.
  zan_init_request attach;
  attach.connection = other.index;
  uint8_t packet[ZAN_MAX_PACKET_SIZE];
  ASSERT_EQ(other.WordReply(packet, zan_encode_init(attach, packet, sizeof packet), ZAN_PKTDSC_INIT_DEVICE), 0u);
  const auto reported = [&] {
    std::vector<zan_wire_result> r;
    uint8_t error = 0xFF;
    EXPECT_TRUE(other.List({{ZAN_TRA_R, kMonitorMap, 1, 1, nullptr, 0}}, &r, 0, ZAN_LIST_CONTROL_REPORT_RESET, &error));
    return (error & ZAN_ERR_DEVICE_RESET) != 0;
  };
  EXPECT_FALSE(reported());
  // Reset with halt and connect, then reset without halt.
  for (uint8_t command : {7, 5}) {
    SCOPED_TRACE(int(command));
    ASSERT_EQ(Command(command) & ~ZAN_ERR_DEVICE_RESET, 0u);
    EXPECT_TRUE(reported());
    EXPECT_FALSE(reported());
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, BravelBothServers, ::testing::Values("LOMA", kProgram),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param) == "LOMA" ? std::string("Loma") : std::string("Chip");
                         });

TEST_F(ChipBravel, InitMemoryAndRunControl) {
  Connect(kProgram);
  EXPECT_EQ(info.id0, 0x1301E083u);
  EXPECT_EQ(zan_text(info.name), "Bravel-Family");
  EXPECT_NE(info.maps[0], 0);
  EXPECT_NE(info.maps[1], 0);
  EXPECT_EQ(info.maps[2], 0);

  const std::vector<uint8_t> program{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  Poke(0x1F000, program);
  ASSERT_EQ(Control("trace monitor").rfind("ok", 0), 0u);
  EXPECT_EQ(Init(6), 0u);
  EXPECT_EQ(Core(), "monitor");
  // The work area shows the program's bytes from the cache.
  std::vector<uint8_t> area(8);
  ASSERT_EQ(Access(ZAN_TRA_R, 0, 0x1F008, area), 0u);
  EXPECT_EQ(area, std::vector<uint8_t>(program.begin() + 8, program.end()));

  // 300 bytes: frames of 255 and 45.
  std::vector<uint8_t> data(300), back(300);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 11 + 5);
  std::vector<uint8_t> write = data;
  uint16_t done = 0;
  ASSERT_EQ(Access(ZAN_TRA_W, 0, 0x01000, write, &done), 0u);
  EXPECT_EQ(done, 300);
  ASSERT_EQ(Access(ZAN_TRA_R, 0, 0x01000, back, &done), 0u);
  EXPECT_EQ(back, data);
  // The second frame runs past the RAM (the monitor refuses it): the first one's 255 bytes are done.
  std::vector<uint8_t> edge(300);
  EXPECT_EQ(Access(ZAN_TRA_R, 0, 0x20000 - 255, edge, &done), ZAN_ERR_DEVICE_DATA);
  EXPECT_EQ(done, 255);
  // A checksum off by one bit: DEVICE_DATA, and the next read works.
  ASSERT_EQ(Control("fault mon-checksum 1"), "ok");
  EXPECT_EQ(Access(ZAN_TRA_R, 0, 0x01000, back), ZAN_ERR_DEVICE_DATA);
  ASSERT_EQ(Access(ZAN_TRA_R, 0, 0x01000, back), 0u);
  EXPECT_EQ(back, data);
  // The long-operation cells: the write waits for the delayed echo.
  ASSERT_EQ(Control("fault long-op 120"), "ok");
  std::vector<uint8_t> cells{0x11, 0x22};
  ASSERT_EQ(Access(ZAN_TRA_W, 0, 0x22323, cells, &done), 0u);
  EXPECT_EQ(done, 2);

  // Step, go and break; a comparator stop with the borrow.
  std::vector<uint8_t> pc{0x02, 0x00};
  ASSERT_EQ(Access(ZAN_TRA_W, 0, 0x22333, pc), 0u);
  ASSERT_EQ(Command(2), 0u);
  EXPECT_EQ(Core(), "monitor");
  EXPECT_EQ(Pc(), "0x0201");
  ASSERT_EQ(Command(1), 0u);
  EXPECT_EQ(Core(), "running");
  ASSERT_EQ(Command(3), 0u);
  EXPECT_EQ(Core(), "monitor");
  std::vector<uint8_t> comparator{0xFE, 0x03}, mode{0x81};
  ASSERT_EQ(Access(ZAN_TRA_W, 0, 0x22208, comparator), 0u);
  ASSERT_EQ(Access(ZAN_TRA_W, 0, 0x780F3, mode), 0u);
  pc = {0x03, 0xF0};
  ASSERT_EQ(Access(ZAN_TRA_W, 0, 0x22333, pc), 0u);
  ASSERT_EQ(Command(1), 0u);
  ASSERT_TRUE(WaitConnected());
  EXPECT_EQ(Pc(), "0x03FE");
  // Poll count 25 is ignored.
  std::vector<uint8_t> poll{25};
  EXPECT_EQ(Access(ZAN_TRA_W, kMonitorMap, 16, poll, &done), ZAN_ERR_DEVICE_DATA);
  ASSERT_EQ(Access(ZAN_TRA_R, kMonitorMap, 16, poll), 0u);
  EXPECT_EQ(poll[0], 3);

  // Option 2 lets the core run, option 0 attaches to it.
  EXPECT_EQ(Init(2), 0u);
  EXPECT_EQ(Core(), "running");
  EXPECT_EQ(Init(0), 0u);
  EXPECT_EQ(Core(), "running");
}

TEST_F(ChipBravel, WrittenThroughLomaReadsBackThroughTheChipServer) {
  Connect("LOMA");
  ASSERT_EQ(Init(6), 0u);
  std::vector<uint8_t> data(64);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(0xC3 ^ i);
  std::vector<uint8_t> write = data;
  ASSERT_EQ(Access(ZAN_TRA_W, 0, 0x04000, write), 0u);
  zan_error_word e = 0;
  rig.api->close_port(port, &e);
  port = nullptr;
  rig.server.reset();
  Connect(kProgram);
  ASSERT_EQ(Init(6) & ~ZAN_ERR_DEVICE_RESET, 0u);
  std::vector<uint8_t> back(64);
  ASSERT_EQ(Access(ZAN_TRA_R, 0, 0x04000, back), 0u);
  EXPECT_EQ(back, data);
}
