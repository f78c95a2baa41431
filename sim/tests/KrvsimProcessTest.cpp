// krvsim as a process: the start-up line, a JTAG ID read with hand-written MPSSE bytes through
// the bridge port, the control channel, and stopping.
#include <gtest/gtest.h>

#include "sim/tests/BridgeClient.h"
#include "sim/tests/SimBoard.h"
#include "tests/support/ProgramRun.h"

#include <algorithm>
#include <cstdio>

namespace sim {
namespace {

using test::Bytes;

class KrvsimTest : public test::SimBoard {
 protected:
  // A bridge client over its own TCP connection.
  test::BridgeClient Client(test::TcpLink& link) {
    EXPECT_TRUE(link.Connect(ftdiPort_));
    return test::BridgeClient(test::FrameTransport(link));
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

// The board of the maker's newer 32-bit family: its port opens with the TMS pattern, then the
// JTAG ID read finds the part.
class KrvsimMakerTest : public KrvsimTest {
 protected:
  std::string BoardText() override { return test::BoardFileText("zr-newer-locked.ini"); }
};

TEST_F(KrvsimMakerTest, ActivationThenTheJtagIdReadThroughTheBridge) {
  test::TcpLink link;
  test::BridgeClient c = Client(link);
  uint32_t h = 0;
  ASSERT_EQ(c.Open(0, 0, "", &h), 0);
  ASSERT_EQ(c.SetBitMode(h, 0, 2), 0);
  Bytes setup = {0x8A, 0x97, 0x8D, 0x80, 0x08, 0x0B, 0x82, 0x03, 0x03, 0x86, 29, 0};
  // From reset, 32 bits of DR read; the port is not yet active, so TDO reads its pull-up.
  const Bytes idRead = {0x4B, 0x06, 0x7F, 0x4B, 0x03, 0x02, 0x2C, 0x02, 0x00, 0x2E, 0x06, 0x6B, 0x00, 0x01,
                        0x4B, 0x01, 0x01, 0x87};
  Bytes cmd = setup;
  cmd.insert(cmd.end(), idRead.begin(), idRead.end());
  ASSERT_EQ(c.Write(h, cmd), 0);
  auto id = [&] {
    Bytes r = ReadN(c, h, 5);
    EXPECT_EQ(r.size(), 5U);
    if (r.size() != 5) return 0u;
    return static_cast<uint32_t>(r[0] | r[1] << 8 | r[2] << 16) | static_cast<uint32_t>(r[3] >> 1) << 24 |
           static_cast<uint32_t>(r[4] >> 7) << 31;
  };
  EXPECT_EQ(id(), 0xFFFFFFFFu);
  // The 56-bit activation pattern, seven TMS bits per command, then the same read.
  const uint64_t pattern = 0x00FFFF5A0F3C1E00ULL;
  cmd.clear();
  for (unsigned i = 0; i < 56; i += 7) cmd.insert(cmd.end(), {0x4B, 0x06, static_cast<uint8_t>((pattern >> i) & 0x7F)});
  cmd.insert(cmd.end(), idRead.begin(), idRead.end());
  ASSERT_EQ(c.Write(h, cmd), 0);
  EXPECT_EQ(id(), 0x1153C083u);
  EXPECT_EQ(StateField(Control("state"), "active"), "1");
}

TEST_F(KrvsimMakerTest, ControlChannelOnTheMakerBoard) {
  EXPECT_EQ(Control("poke 0xD0000010 a1b2c3"), "ok");
  EXPECT_EQ(Control("peek 0xD000000f 5"), "ok 00a1b2c300");
  EXPECT_EQ(Control("poke 0xF000047C c0000000"), "ok");
  EXPECT_EQ(Control("peek 0xF000047C 4"), "ok c0000000");
  EXPECT_EQ(Control("peek 0xE000EDF0 4"), "error bus fault at 0xE000EDF0");  // no Cortex-M here
  EXPECT_EQ(Control("poke 0x80000000 00"), "error bus fault");
  const std::string state = Control("state");
  EXPECT_EQ(StateField(state, "core"), "running");
  EXPECT_EQ(StateField(state, "locked"), "1");
  EXPECT_EQ(StateField(state, "client"), "none");
  EXPECT_EQ(Control("fault locked off"), "ok");
  EXPECT_EQ(StateField(Control("state"), "locked"), "0");
  EXPECT_EQ(Control("fault io-no-ack 3"), "ok");
  EXPECT_EQ(Control("fault io-bad-echo x"), "error io-bad-echo [N]");
  EXPECT_EQ(Control("trace io"), "ok io");
}

// A board file that krvsim cannot take stops it at start with the file, the line and the key.
TEST(KrvsimBoardErrors, UnknownChainAndMalformedKeyStopTheStart) {
  TempDir dir;
  const std::string base = test::BoardFileText("zr-newer-locked.ini") + "\n";
  const std::string line = std::to_string(std::count(base.begin(), base.end(), '\n') + 2);
  const struct {
    const char* extra;
    const char* key;
  } cases[] = {{"[jtag]\nchain=daisy\n", "[jtag] chain"}, {"[maker]\nkey=0x1,zz,0x3,0x4\n", "[maker] key"}};
  for (const auto& c : cases) {
    const std::string board = dir.Write("bad.ini", base + c.extra);
    const krvtest::ProgramRun run = krvtest::RunProgramIn({KRV_BIN_DIR "/krvsim", "--board", board}, dir.Path(), 30);
    EXPECT_EQ(run.code, 1) << run.err;
    EXPECT_EQ(run.err.rfind("krvsim: board " + board + ": ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find("line " + line + ": " + c.key), std::string::npos) << run.err;
    EXPECT_EQ(krvtest::LineCount(run.err), 1u) << run.err;
  }
}

// The command line: --help is the usage on standard output and 0; a mistake is named on standard
// error, with the usage, and 2.
TEST(KrvsimCommandLine, HelpAndMistakes) {
  TempDir dir;
  const std::string program = std::string(KRV_BIN_DIR) + "/krvsim";
  const krvtest::ProgramRun help = krvtest::RunProgramIn({program, "--help"}, dir.Path(), 30);
  EXPECT_EQ(help.code, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(help.out.rfind("usage: krvsim --board FILE", 0), 0u) << help.out;
  const struct {
    std::vector<std::string> args;
    std::string first_line;
  } cases[] = {
      {{"--bogus", "x"}, "krvsim: unknown option --bogus"},
      {{"--board"}, "krvsim: option --board needs a value"},
      {{}, "krvsim: no board file given (--board FILE)"},
      {{"--board", std::string(KRV_SOURCE_DIR) + "/sim/boards/cm-sim.ini", "--trace", "loud"},
       "krvsim: unknown trace level loud"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{program};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const krvtest::ProgramRun run = krvtest::RunProgramIn(args, dir.Path(), 30);
    EXPECT_EQ(run.code, 2) << c.first_line;
    EXPECT_EQ(run.err.rfind(c.first_line + "\nusage: krvsim", 0), 0u) << run.err;
    EXPECT_EQ(run.out, "");
  }
}

}  // namespace
}  // namespace sim
