// The maker's JTAG port and its IO clients, driven bit by bit as sim/boards/MAKER-DEVICES.md
// describes them, on the newer 32-bit board (zr-newer.ini) in-process.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <vector>

#include "sim/Model.h"
#include "sim/tests/MakerPort.h"

namespace sim {
namespace {

using test::MakerPort;
using test::IoResult;
using test::MakerBoard;
using test::MakerBoardText;
using test::kMakerPart;
using test::kMakerRam;

TEST_F(MakerPort, InstructionsIdcodeBypassAndClientSelect) {
  EXPECT_EQ(model.chain.Size(), 1u);
  // Test-Logic-Reset selects IDCODE.
  EXPECT_EQ(Value(Scan(false, Bits(0, 32)), 0, 32), kMakerPart);
  EXPECT_EQ(Ir(0xFF), 0x01u);  // IR capture 00000001
  // The present check of both servers: IDCODE, then 0x12345678 through BYPASS.
  Ir(0x04);
  EXPECT_EQ(Value(Scan(false, Bits(0, 32)), 0, 32), kMakerPart);
  Ir(0xFF);
  EXPECT_EQ(Value(Scan(false, Bits(0x12345678, 32)), 0, 32) >> 1, 0x12345678u & 0x7FFFFFFF);
  // Client select: 1 and 2 exist on this board, others select nothing.
  const struct {
    unsigned number;
    unsigned selected;
  } cases[] = {{1, 0}, {2, 1}, {0, IoClientBlock::kNone}, {3, IoClientBlock::kNone}, {7, IoClientBlock::kNone}};
  for (const auto& c : cases) {
    SelectClient(c.number);
    EXPECT_EQ(model.io.Selected(), c.selected) << c.number;
  }
  EXPECT_FALSE(Io(11, 16).ack);  // no client selected: nothing answers
}

TEST_F(MakerPort, ReadsOfEveryWidthWithEchoLatencyAndValue) {
  SelectClient(1);
  Unlock();
  Io(0, 12, 0xC1);
  ASSERT_EQ(model.bus.Poke(kMakerRam, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}), true);
  Io(1, 32, kMakerRam + 2);
  IoResult r = Io(7, 32);  // the halfword in its lane
  EXPECT_TRUE(r.echoOk);
  EXPECT_EQ(r.ackAt, 5 + 8);  // eight ones of latency after the echo
  EXPECT_EQ(r.value, 0x44330000u);
  EXPECT_EQ(Read(5, kMakerRam + 1), 0x44332211u);  // the word; the probe takes its byte lane
  Io(1, 32, kMakerRam);
  EXPECT_EQ(Io(3, 32).value, 0x44332211u);  // block reads advance the address
  EXPECT_EQ(Io(3, 32).value, 0x88776655u);
  EXPECT_EQ(model.io.Address(0), kMakerRam + 8);
  EXPECT_EQ(Io(15, 16).value, IoClientBlock::kClientKind);
  // A short reply wait still finds the acknowledge; the whole reply fits any scan it fits.
  EXPECT_TRUE(Io(11, 16, 0, true, 12).ack);
}

TEST_F(MakerPort, WritesTakeTheValueBeforeTheLastBitWhateverItIs) {
  SelectClient(1);
  Unlock();
  Io(0, 12, 0xC1);
  Io(1, 32, kMakerRam + 0x100);
  EXPECT_TRUE(Io(2, 32, 0xCAFEF00D, true).ack);   // one probe sends 1 last
  EXPECT_TRUE(Io(2, 32, 0x0BADBEEF, false).ack);  // the other 0
  std::vector<uint8_t> mem;
  ASSERT_TRUE(model.bus.Peek(kMakerRam + 0x100, 8, &mem));
  EXPECT_EQ(mem, (std::vector<uint8_t>{0x0D, 0xF0, 0xFE, 0xCA, 0xEF, 0xBE, 0xAD, 0x0B}));
  // Lanes: a halfword and a byte placed in their lanes of the word (others 0xFF).
  Io(1, 32, kMakerRam + 0x102);
  EXPECT_TRUE(Io(6, 32, 0xABCDFFFF).ack);
  Io(1, 32, kMakerRam + 0x105);
  EXPECT_TRUE(Io(8, 32, 0xFFFF5AFF).ack);
  ASSERT_TRUE(model.bus.Peek(kMakerRam + 0x100, 8, &mem));
  EXPECT_EQ(mem, (std::vector<uint8_t>{0x0D, 0xF0, 0xCD, 0xAB, 0xEF, 0x5A, 0xAD, 0x0B}));
  // The protection word, and bus faults, which withhold the acknowledge.
  Io(1, 32, 0xF000047C);
  EXPECT_TRUE(Io(2, 32, 0xC0).ack);
  EXPECT_EQ(Read(5, 0xF000047C), 0xC0u);
  Io(1, 32, 0x80000000);  // flash is read-only on the bus
  EXPECT_FALSE(Io(2, 32, 1).ack);
  Io(1, 32, 0x10000000);  // unmapped
  EXPECT_FALSE(Io(5, 32).ack);
}

TEST_F(MakerPort, StatusLockKeyAndSecondId) {
  SelectClient(1);
  // After power-on: the reset was seen once, and the device is locked (the board has a key).
  EXPECT_EQ(Status(), IoClientBlock::kStatusReset | IoClientBlock::kStatusLocked);
  EXPECT_EQ(Status(), IoClientBlock::kStatusLocked);
  Io(0, 12, 0xC1);
  Io(1, 32, kMakerRam);
  EXPECT_FALSE(Io(5, 32).ack);  // memory stays closed while locked
  // The unlock request changes nothing; a wrong word starts the key again.
  EXPECT_TRUE(Io(4, 32, 0x4B3C2D1E).ack);
  EXPECT_TRUE(Io(4, 32, test::kMakerKey[0]).ack);
  EXPECT_TRUE(Io(4, 32, 0xDEADBEEF).ack);
  EXPECT_TRUE(model.io.Locked());
  Unlock();
  EXPECT_EQ(Status(), 0u);
  EXPECT_TRUE(Read(5, kMakerRam) == 0u);
  // The second ID answers code 5 only in configuration 0.
  Io(0, 12, 0);
  EXPECT_EQ(Io(5, 32).value, 0x00A5C0DEu);
  Io(0, 12, 0xC1);
  EXPECT_EQ(Read(5, kMakerRam), 0u);
  // Supervisor: reset and halt, reset and run; each reset locks again and is seen once.
  EXPECT_TRUE(Io(14, 16, 0x4503).ack);
  EXPECT_EQ(model.io.Core(), IoClientBlock::CoreState::Halted);
  EXPECT_EQ(Status(), IoClientBlock::kStatusReset | IoClientBlock::kStatusLocked | IoClientBlock::kStatusHalted);
  Unlock();
  EXPECT_TRUE(Io(14, 16, 0x4501).ack);
  EXPECT_EQ(model.io.Core(), IoClientBlock::CoreState::Running);
  EXPECT_TRUE(Io(14, 16, 0xCF00).ack);  // other commands are traced only
  EXPECT_EQ(model.io.Core(), IoClientBlock::CoreState::Running);
  // The reset line holds the core in reset.
  model.io.SetResetPin(true);
  EXPECT_EQ(model.io.Core(), IoClientBlock::CoreState::InReset);
  model.io.SetResetPin(false);
  EXPECT_EQ(model.io.Core(), IoClientBlock::CoreState::Running);
  // Client 1 sees its own reset flag.
  SelectClient(2);
  EXPECT_EQ(Status(), IoClientBlock::kStatusReset | IoClientBlock::kStatusLocked);
}

TEST_F(MakerPort, BadScansAndInjectedFaultsNeitherCrashNorAct) {
  model.trace.SetLevel("io");
  SelectClient(1);
  Unlock();
  Scan(false, Bits(0x5, 3));  // shorter than the code field
  Io(1, 32, kMakerRam);
  EXPECT_FALSE(Io(9, 32).ack);   // unknown code
  EXPECT_FALSE(Io(12, 16).ack);  // a 16-bit client's code
  // A write scan too short for its data field changes nothing.
  Scan(false, Bits(0x2 | (0xFFFFFFFFULL << 4), 20));
  std::vector<uint8_t> mem;
  ASSERT_TRUE(model.bus.Peek(kMakerRam, 4, &mem));
  EXPECT_EQ(mem, (std::vector<uint8_t>{0, 0, 0, 0}));
  std::string error;
  ASSERT_TRUE(model.ApplyFault("io-no-ack", "2", &error)) << error;
  EXPECT_FALSE(Io(11, 16).ack);
  EXPECT_FALSE(Io(2, 32, 1).ack);
  EXPECT_TRUE(Io(11, 16).ack);
  ASSERT_TRUE(model.ApplyFault("io-bad-echo", "", &error)) << error;
  EXPECT_FALSE(Io(11, 16).echoOk);
  EXPECT_TRUE(Io(11, 16).echoOk);
  ASSERT_TRUE(model.ApplyFault("locked", "on", &error));
  EXPECT_EQ(Status(), IoClientBlock::kStatusLocked);
  ASSERT_TRUE(model.ApplyFault("locked", "off", &error));
  EXPECT_EQ(Status(), 0u);
  EXPECT_FALSE(model.ApplyFault("locked", "maybe", &error));
}

TEST_F(MakerPort, SlowWindowsAnswerFastReadsTooLate) {
  SelectClient(1);
  Unlock();
  Io(0, 12, 0xC1);
  // 1 MHz on the FT2232H (60 MHz base, divisor 29) is below the window's 3 MHz...
  model.chip.SetBitMode(0, 0, Ft2232::kModeMpsse);
  const uint8_t slow[] = {0x8A, 0x86, 29, 0x00};
  model.chip.Write(0, slow, sizeof slow);
  ASSERT_LT(model.chip.At(0).mpsse->TckHz(), 3e6);
  // (the top of the RAM, and the extra RAM in the part's slow range)
  for (uint32_t at : {0xD000C000u, 0xF8800FFCu}) {
    Io(1, 32, at);
    EXPECT_TRUE(Io(5, 32).ack) << std::hex << at;
  }
  // ... 30 MHz (divisor 0) above it.
  const uint8_t fast[] = {0x86, 0x00, 0x00};
  model.chip.Write(0, fast, sizeof fast);
  ASSERT_GT(model.chip.At(0).mpsse->TckHz(), 3e6);
  for (uint32_t at : {0xD000C000u, 0xF8800FFCu}) {
    Io(1, 32, at);
    EXPECT_FALSE(Io(5, 32).ack) << std::hex << at;
  }
  Io(1, 32, kMakerRam);
  EXPECT_TRUE(Io(5, 32).ack);  // outside the window
}

// Activation: TDO stays undriven (reads 1) until the board's TMS pattern has been clocked.
class MakerActivation : public MakerPort {
 protected:
  MakerActivation() : MakerPort("") {}
  void Pattern(uint64_t bits, unsigned n) {
    std::vector<int> v;
    for (unsigned i = 0; i < n; ++i) v.push_back(static_cast<int>((bits >> i) & 1U));
    Tms(v);
  }
};

TEST_F(MakerActivation, TheJtagPatternOpensThePort) {
  EXPECT_EQ(Value(Scan(false, Bits(0, 32)), 0, 32), 0xFFFFFFFFu);
  Pattern(0x00FFFF5A0F3C1E00ULL, 56);
  Tms({0});
  EXPECT_EQ(Value(Scan(false, Bits(0, 32)), 0, 32), kMakerPart);
  // A pin reset and nTRST keep it open.
  model.io.SetResetPin(true);
  model.io.SetResetPin(false);
  model.chain.SetTrst(true);
  model.chain.SetTrst(false);
  Tms({0});
  EXPECT_EQ(Value(Scan(false, Bits(0, 32)), 0, 32), kMakerPart);
}

TEST(MakerExtraActivationTest, TheLongPatternAloneIsNotEnough) {
  Model model(MakerBoard("[maker]\nextra_activation=on\n"));
  std::string error;
  ASSERT_TRUE(model.Start(&error)) << error;
  auto clock = [&](uint64_t bits, unsigned n) {
    for (unsigned i = 0; i < n; ++i) model.chain.Clock((bits >> i) & 1U, true);
  };
  clock(0x00FFFF5A0F3C1E00ULL, 56);
  EXPECT_FALSE(model.chain.Maker()->Active());
  clock(0x5A3, 12);
  clock(0x002D5A3C0F1E3C96ULL, 54);
  clock(0, 30);
  EXPECT_FALSE(model.chain.Maker()->Active());
  clock(0x00FFFF5A0F3C1E00ULL, 56);
  EXPECT_TRUE(model.chain.Maker()->Active());
}

TEST(MakerBoardFile, BadChainsAndKeysNameLineAndKey) {
  const struct {
    const char* extra;
    const char* expected;
  } cases[] = {
      {"[jtag]\nchain=ring\n", "[jtag] chain: unknown chain kind \"ring\""},
      {"[maker]\nkey=0x1,0x2,0x3\n", "[maker] key: four 32-bit words"},
      {"[maker]\nkey=0x1,0x2,0x3,0x100000000\n", "[maker] key: four 32-bit words"},
      {"[maker]\nclients=3\n", "[maker] clients"},
      {"[memory]\nslow=0x10,0x0,100\n", "[memory] slow"},
  };
  const std::string base = MakerBoardText();
  const int lines = static_cast<int>(std::count(base.begin(), base.end(), '\n'));
  for (const auto& c : cases) {
    IniFile ini;
    std::string error;
    ASSERT_TRUE(ini.Parse(base + c.extra, &error));
    Board board;
    EXPECT_FALSE(board.FromIni(ini, &error)) << c.extra;
    EXPECT_NE(error.find(c.expected), std::string::npos) << error;
    EXPECT_NE(error.find("line " + std::to_string(lines + 2)), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace sim
