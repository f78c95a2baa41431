// krvsim as a process: the start-up line, a JTAG ID read with hand-written MPSSE bytes through
// the bridge port, the control channel, and stopping.
#include <gtest/gtest.h>

#include "sim/tests/BridgeClient.h"
#include "sim/tests/SimBoard.h"

namespace sim {
namespace {

using test::Bytes;

class KrvsimTest : public test::SimBoard {
 protected:
  // A bridge client over its own TCP connection.
  test::BridgeClient Client(test::TcpLink& link) {
    EXPECT_TRUE(link.Connect(ftdiPort_));
    return test::BridgeClient([&link](const Bytes& frame) {
      Bytes reply(4);
      if (!link.SendAll(frame.data(), frame.size()) || !link.ReadExact(reply.data(), 4)) return Bytes{};
      uint32_t len = test::BridgeClient::Get32(reply, 0);
      reply.resize(4 + len);
      if (!link.ReadExact(reply.data() + 4, len)) return Bytes{};
      return reply;
    });
  }
  // Reads n bytes, polling the queue as a probe driver does (bounded).
  Bytes ReadN(test::BridgeClient& c, uint32_t h, uint32_t n) {
    Bytes all, part;
    for (int tries = 0; tries < 1000 && all.size() < n; ++tries) {
      EXPECT_EQ(c.Read(h, n - static_cast<uint32_t>(all.size()), &part), 0);
      all.insert(all.end(), part.begin(), part.end());
    }
    return all;
  }
};

TEST_F(KrvsimTest, JtagIdReadThroughTheBridge) {
  EXPECT_EQ(getenv("KRV_FTDI_SIM"), "127.0.0.1:" + std::to_string(ftdiPort_));
  test::TcpLink link;
  test::BridgeClient c = Client(link);
  std::vector<test::DeviceInfo> list;
  ASSERT_EQ(c.List(&list), 0);
  ASSERT_EQ(list.size(), 2U);
  uint32_t h = 0;
  ASSERT_EQ(c.Open(0, 0, "", &h), 0);
  ASSERT_EQ(c.Simple(4, h), 0);  // RESET
  ASSERT_EQ(c.SetBitMode(h, 0, 0), 0);
  ASSERT_EQ(c.SetBitMode(h, 0, 2), 0);
  ASSERT_EQ(c.Write(h, {0xAA, 0xAB, 0x87}), 0);
  EXPECT_EQ(ReadN(c, h, 4), (Bytes{0xFA, 0xAA, 0xFA, 0xAB}));
  // FT2232H set-up, pins, 1 MHz, then from reset: Shift-DR and 64 bits read while TDI is held.
  Bytes cmd = {0x8A, 0x97, 0x8D, 0x80, 0x08, 0x0B, 0x82, 0x03, 0x03, 0x86, 29, 0,
               0x4B, 0x06, 0x7F,   // seven TMS ones: Test-Logic-Reset from any state
               0x4B, 0x03, 0x02,   // 0 1 0 0: Run-Test/Idle, Select-DR, Capture-DR, Shift-DR
               0x2C, 0x06, 0x00,   // 7 bytes in
               0x2E, 0x06,         // 7 bits in
               0x6B, 0x00, 0x01,   // the last bit, leaving Shift-DR
               0x4B, 0x01, 0x01, 0x87};
  ASSERT_EQ(c.Write(h, cmd), 0);
  Bytes r = ReadN(c, h, 9);
  ASSERT_EQ(r.size(), 9U);
  uint64_t v = 0;
  for (int i = 0; i < 7; ++i) v |= static_cast<uint64_t>(r[i]) << (8 * i);
  v |= static_cast<uint64_t>(r[7] >> 1) << 56;
  v |= static_cast<uint64_t>(r[8] >> 7) << 63;
  EXPECT_EQ(static_cast<uint32_t>(v), 0x4BA00477U);
  EXPECT_EQ(static_cast<uint32_t>(v >> 32), 0x0601F083U);
  std::string state = Control("state");
  EXPECT_NE(state.find("tap=Run-Test/Idle,Run-Test/Idle"), std::string::npos) << state;
  EXPECT_NE(state.find("tck_hz=1000000"), std::string::npos) << state;
  EXPECT_NE(state.find("tck=77 "), std::string::npos) << state;
  EXPECT_NE(state.find("round_trips=2"), std::string::npos) << state;
}

TEST_F(KrvsimTest, ControlChannelCommands) {
  EXPECT_EQ(Control("poke 0x20000010 a1b2c3"), "ok");
  EXPECT_EQ(Control("peek 0x2000000f 5"), "ok 00a1b2c300");
  EXPECT_EQ(Control("peek 0x1fffffff 2"), "error bus fault at 0x1FFFFFFF");
  EXPECT_EQ(Control("poke 0x10 00"), "error bus fault");  // flash stays read-only
  EXPECT_EQ(Control("poke 0x20000000 abc"), "error usage: poke ADDR HEXBYTES");
  std::string dump = folder_ + "/flash.bin";
  EXPECT_EQ(Control("flash-dump " + dump), "ok base=0x00000000 size=0x40000 sectors=8x0x8000");
  std::ifstream f(dump, std::ios::binary | std::ios::ate);
  EXPECT_EQ(f.tellg(), 0x40000);
  EXPECT_EQ(Control("fault no-such-thing"), "error unknown fault no-such-thing");
  EXPECT_EQ(Control("fault tdo-stuck 1"), "ok");
  EXPECT_EQ(Control("fault clear"), "ok");
  EXPECT_EQ(Control("trace dap,bus"), "ok dap,bus");
  EXPECT_EQ(Control("trace 3"), "ok bridge,mpsse,jtag");
  EXPECT_EQ(Control("trace off"), "ok off");
  EXPECT_EQ(Control("frobnicate"), "error unknown command frobnicate");
}

TEST_F(KrvsimTest, QuitEndsTheProcess) {
  EXPECT_EQ(Control("quit"), "ok");
  StopSim();
  EXPECT_TRUE(WIFEXITED(exitStatus_));
  EXPECT_EQ(WEXITSTATUS(exitStatus_), 0);
}

TEST_F(KrvsimTest, SigtermStopsItCleanly) {
  StopSim();
  EXPECT_TRUE(WIFEXITED(exitStatus_));
  EXPECT_EQ(WEXITSTATUS(exitStatus_), 0);
}

}  // namespace
}  // namespace sim
