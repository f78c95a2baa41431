// The 16-bit IO client, the resets with the hold line, the 16-bit parts' register protection,
// special registers and instruction pointer, and the older 32-bit parts' watchdog and debug enable
// (sim/boards/MAKER-DEVICES.md), driven in-process through the maker's JTAG port and, for the
// plain reset, through krvsim's bridge with hand-written MPSSE bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/tests/BridgeClient.h"
#include "sim/tests/MakerPort.h"

namespace sim {
namespace {

using Core = IoClientBlock::CoreState;
using test::Bytes;
using test::IoResult;
constexpr uint32_t kTop = 0xFFFFFF;
constexpr uint16_t kPassword = 0x5AC3;
constexpr uint32_t kProtected = 0xF0A0;
// The five command words that open one protected write, and the four that close (password 0x5AC3).
const std::vector<uint16_t> kOpen = {0xAAAA, 0x5554, 0x963C, 0x08C3, 0x8E3C};
const std::vector<uint16_t> kClose = {0xAAAA, 0x5554, 0x963C, kPassword};

class Pemrel : public test::MakerPort {
 protected:
  explicit Pemrel(const std::string& extra = "[maker]\nactivation=off\n") : MakerPort(extra, "pemrel.ini") {
    SelectClient(2);
    Io(0, 8, 1);
  }
  bool Address(uint32_t a) { return Io(1, 24, a).ack; }
  bool Write16(unsigned code, uint32_t addr, uint16_t v) { return Address(addr) && Io(code, 16, v).ack; }
  IoResult Read16(unsigned code, uint32_t addr) {
    Address(addr);
    return Io(code, 16);
  }
  void Command(const std::vector<uint16_t>& words) {
    for (uint16_t w : words) EXPECT_TRUE(Write16(4, 0xF0C0, w)) << std::hex << w;
  }
};

TEST_F(Pemrel, ReadsAndWritesOfEachSizeAt24BitAddressesUpToTheBound) {
  EXPECT_EQ(Io(15, 16).value, IoClientBlock::kClientKind16);
  // Block writes advance by a halfword; a byte write takes the lane of the address's bit 0.
  ASSERT_TRUE(Address(kTop - 5));
  EXPECT_TRUE(Io(2, 16, 0x1122).ack);
  EXPECT_TRUE(Io(2, 16, 0x3344).ack);
  EXPECT_EQ(model.io.Address(0), kTop - 1);
  EXPECT_TRUE(Write16(6, kTop - 1, 0x5566));
  EXPECT_TRUE(Write16(8, kTop, 0x77FF));
  std::vector<uint8_t> mem;
  ASSERT_TRUE(model.bus.Peek(kTop - 5, 6, &mem));
  EXPECT_EQ(mem, (std::vector<uint8_t>{0x22, 0x11, 0x44, 0x33, 0x66, 0x77}));
  // Reads: the word, the halfword, and block reads that advance.
  EXPECT_EQ(Read16(5, kTop - 3).value, 0x3344u);
  EXPECT_EQ(Read16(7, kTop - 1).value, 0x7766u);
  Address(kTop - 3);
  EXPECT_EQ(Io(3, 16).value, 0x3344u);
  EXPECT_EQ(Io(3, 16).value, 0x7766u);
  // The block read ran past 0xFFFFFF: the next one is refused, and the one after that too.
  EXPECT_EQ(model.io.Address(0), kTop + 1);
  EXPECT_FALSE(Io(3, 16).ack);
  EXPECT_FALSE(Io(2, 16, 0).ack);
  // The address field has 24 bits: a scan cannot carry more.
  EXPECT_TRUE(Address(0x1FFFFFE));
  EXPECT_EQ(model.io.Address(0), 0xFFFFFEu);
}

TEST_F(Pemrel, BadInputIsRefusedAndTraced) {
  const std::string path = TraceTo("family-bad.txt", "io,core");
  model.io.Finish(1, 0x1000000);  // above 24 bits, as no carrier can send it
  EXPECT_FALSE(Io(5, 16).ack);
  EXPECT_FALSE(Io(9, 16).ack);  // a code neither kind has
  SelectClient(1);              // the 32-bit client's number selects nothing here
  EXPECT_EQ(model.io.Selected(), IoClientBlock::kNone);
  SelectClient(2);
  Io(0, 8, 0x41);
  EXPECT_FALSE(Read16(3, 0x050000).ack);  // block codes have no special-register form
  Io(0, 8, 1);
  Command({0xAAAA, 0x5554, 0x1234});  // broken in the middle
  Command({0x08C3, 0x8E3C});
  EXPECT_FALSE(Write16(2, kProtected, 1));
  model.trace.SetLevel("off");
  const std::string text = Text(path);
  for (const char* expected : {"above 24 bits", "IO code 9, which the 16-bit client does not have",
                               "client select 1: no such client", "in the special-register configuration 0x41",
                               "breaks the sequence at word 2", "protected register 0xF0A0 refuses a plain write"})
    EXPECT_NE(text.find(expected), std::string::npos) << expected;
}

TEST_F(Pemrel, ProtectedRegistersTakeOneWriteAfterTheCommandSequence) {
  EXPECT_EQ(Read16(5, 0xF0C2).value, kPassword);
  EXPECT_FALSE(Write16(2, kProtected, 0x1111));  // a plain write
  Command(kOpen);
  EXPECT_TRUE(model.io.Registers().WriteOpen());
  EXPECT_TRUE(Write16(2, kProtected, 0x2222));
  EXPECT_EQ(Read16(5, kProtected).value, 0x2222u);
  EXPECT_FALSE(Write16(2, kProtected, 0x3333));  // one write only
  // The closing sequence withdraws an open write.
  Command(kOpen);
  Command(kClose);
  EXPECT_FALSE(Write16(2, kProtected, 0x4444));
  // A sequence with a wrong password word opens nothing.
  Command({0xAAAA, 0x5554, 0x963C, 0x08C4, 0x8E3C});
  EXPECT_FALSE(Write16(2, kProtected, 0x5555));
  EXPECT_EQ(Read16(5, kProtected).value, 0x2222u);
  // Where the value comes before the acknowledge (a QLK telegram), a wrong word is not acknowledged.
  Address(0xF0C0);
  const uint32_t good = kOpen[0], wrong = 0x1234;
  EXPECT_TRUE(model.io.Begin(4, &good).ack);
  model.io.Finish(4, good);
  EXPECT_FALSE(model.io.Begin(4, &wrong).ack);
  // The password word cannot be written; other registers of the page can.
  EXPECT_FALSE(Write16(2, 0xF0C2, 0));
  EXPECT_TRUE(Write16(2, 0xF0A4, 0xBEEF));
  EXPECT_EQ(Read16(5, 0xF0A4).value, 0xBEEFu);
}

TEST_F(Pemrel, SpecialRegisterFileThroughConfiguration41) {
  Io(0, 8, 0x41);
  for (unsigned r : {0u, 0x7Fu, 0xFFu}) EXPECT_TRUE(Write16(4, r << 16, static_cast<uint16_t>(0xA000 + r)));
  EXPECT_EQ(model.io.Special(0x7F), 0xA07Fu);
  EXPECT_EQ(Read16(5, 0xFF0000).value, 0xA0FFu);
  EXPECT_EQ(Read16(5, 0x000000).value, 0xA000u);
  Io(0, 8, 1);  // back in the client's configuration the same addresses are memory
  EXPECT_FALSE(Read16(5, 0x7F0000).ack);
}

TEST_F(Pemrel, InstructionPointerReadAndLoad) {
  // The probe swaps the low two bytes of 0x12ABCD into the address; 0x9F9D loads the pointer.
  EXPECT_TRUE(Address(0x12CDAB));
  EXPECT_TRUE(Io(13, 16, 0x9F9D).ack);
  EXPECT_EQ(model.io.Registers().Ip(), 0x12ABCDu);
  EXPECT_TRUE(Address(0x340000));
  EXPECT_TRUE(Io(13, 16, 0x1234).ack);  // any other instruction word is traced only
  const uint32_t low = Io(12, 16).value;
  const uint32_t high = Read16(5, 0xFE08).value;
  EXPECT_EQ((high << 16) | low, 0x12ABCDu);
}

// The plain reset: the reset line and the hold line low, the reset request (IR 0x10 or the
// supervisor), release of the reset line, then of the hold line.
TEST_F(Pemrel, ResetRequestAndHoldLineDecideHaltOrRun) {
  const struct {
    bool jtag;
    unsigned value;
    Core held, after;
  } cases[] = {
      {true, 3, Core::Held, Core::Halted},
      {true, 2, Core::Held, Core::Running},
      {false, 3, Core::Held, Core::Halted},
      {false, 2, Core::Held, Core::Running},
  };
  for (const auto& c : cases) {
    model.io.SetResetPin(true);
    model.io.SetHoldLine(true);
    if (c.jtag) {
      Ir(0x10);
      Scan(false, Bits(c.value, 16));
      Ir(0xC1);
    } else {
      SelectClient(2);
      EXPECT_TRUE(Io(14, 16, c.value).ack);
    }
    model.io.SetResetPin(false);
    EXPECT_EQ(model.io.Core(), c.held) << c.jtag << c.value;
    model.io.SetHoldLine(false);
    EXPECT_EQ(model.io.Core(), c.after) << c.jtag << c.value;
    SelectClient(2);
    EXPECT_EQ(Io(11, 16).value & IoClientBlock::kStatusHalted, c.after == Core::Halted ? 4u : 0u);
  }
  // Without a request the held core runs when the hold line rises; outside a reset the request
  // resets the part itself.
  model.io.SetResetPin(true);
  model.io.SetHoldLine(true);
  model.io.SetResetPin(false);
  model.io.SetHoldLine(false);
  EXPECT_EQ(model.io.Core(), Core::Running);
  Ir(0x10);
  Scan(false, Bits(3, 16));
  EXPECT_EQ(model.io.Core(), Core::Halted);
  Ir(0xC1);
  SelectClient(2);
  EXPECT_EQ(Io(11, 16).value, IoClientBlock::kStatusReset | IoClientBlock::kStatusHalted);
}

class PemrelHaltTries : public Pemrel {
 protected:
  PemrelHaltTries() : Pemrel("[maker]\nactivation=off\nhalt_tries=2\n") {}
  // One try of the halting reset loop: reset, hold, supervisor 3 while held; the status.
  uint16_t Try(uint16_t command = 3) {
    model.io.SetHoldLine(true);
    model.io.SetResetPin(true);
    model.io.SetResetPin(false);
    SelectClient(2);
    EXPECT_TRUE(Io(14, 16, command).ack);
    return static_cast<uint16_t>(Io(11, 16).value);
  }
};

TEST_F(PemrelHaltTries, TheFirstAttemptsAfterAResetFailThenOneHalts) {
  // Two failed attempts after one reset; the third halts.
  model.io.SetHoldLine(true);
  model.io.SetResetPin(true);
  model.io.SetResetPin(false);
  SelectClient(2);
  for (int i = 0; i < 2; ++i) {
    Io(14, 16, 3);
    EXPECT_EQ(Io(11, 16).value & IoClientBlock::kStatusHalted, 0u) << i;
  }
  Io(14, 16, 3);
  EXPECT_EQ(Io(11, 16).value & IoClientBlock::kStatusHalted, IoClientBlock::kStatusHalted);
  model.io.SetHoldLine(false);
  EXPECT_EQ(model.io.Core(), Core::Halted);
  // The count runs from power-on: after it the next try halts; the last resort 0x3F and 0x2B
  // halt at once.
  EXPECT_NE(Try() & IoClientBlock::kStatusHalted, 0u);
  EXPECT_NE(Try(0x3F) & IoClientBlock::kStatusHalted, 0u);
  EXPECT_NE(Try(0x2B) & IoClientBlock::kStatusHalted, 0u);
  // Values without a stated meaning change nothing.
  model.io.SetHoldLine(false);
  EXPECT_EQ(model.io.Core(), Core::Halted);
  Io(14, 16, 0xCF00);
  EXPECT_EQ(model.io.Core(), Core::Halted);
}

// The dual-client part: client number 2 is the 16-bit client, number 3 the 32-bit one.
TEST(FennicDual, SecondClientIsOfThe32BitKind) {
  Model model(test::MakerBoard("[maker]\nactivation=off\n", "fennic-dual.ini"));
  std::string error;
  ASSERT_TRUE(model.Start(&error)) << error;
  model.io.Select(3);
  EXPECT_EQ(model.io.SelectedKind(), 32u);
  EXPECT_EQ(model.io.Width(1), 32u);
  EXPECT_EQ(model.io.Begin(15).value, IoClientBlock::kClientKind);
  ASSERT_TRUE(model.io.Begin(1).ack);
  model.io.Finish(1, 0x80000000);
  EXPECT_TRUE(model.io.Begin(5).ack);  // the probe's second-client check reads here
  model.io.Select(2);
  EXPECT_EQ(model.io.Width(1), 24u);
  EXPECT_EQ(model.io.Begin(15).value, IoClientBlock::kClientKind16);
}

// The clock pulse train (`[maker] pulse_halt`), written as the probe's pin commands: a script of
// r (the reset line pulsed low and released), h / H (the hold line low / high), p (one TCK pulse
// driven as a pin) and c (one TCK clock of the engine).
Core AfterPulses(const std::string& extra, const std::string& script) {
  Model model(test::MakerBoard("[maker]\nactivation=off\n" + extra, "fennic-dual-jtag.ini"));
  std::string error;
  EXPECT_TRUE(model.Start(&error)) << error;
  model.chip.SetBitMode(0, 0, Ft2232::kModeMpsse);
  bool reset = false, hold = false;
  std::vector<uint8_t> b;
  // ADBUS: TCK, TDI, TMS and the hold line (6) outputs; ACBUS: nTRST and the reset line.
  auto pins = [&](bool tck) {
    const uint8_t low = static_cast<uint8_t>((hold ? 0 : 0x40) | (tck ? Mpsse::kTck : 0));
    b.insert(b.end(), {0x80, low, 0x4B, 0x82, static_cast<uint8_t>(reset ? 0x01 : 0x03), 0x03});
  };
  for (char c : script) {
    switch (c) {
      case 'r': reset = true, pins(false), reset = false, pins(false); break;
      case 'h': hold = true, pins(false); break;
      case 'H': hold = false, pins(false); break;
      case 'p': pins(true), pins(false); break;
      case 'c': b.insert(b.end(), {0x8E, 0x00}); break;
      default: ADD_FAILURE() << c;
    }
  }
  model.chip.Write(0, b.data(), b.size());
  EXPECT_EQ(model.chip.At(0).rx.size(), 0u) << "an MPSSE command was refused";
  return model.io.Core();
}

TEST(FennicPulseTrain, EightPinPulsesAfterTheResetLineHaltTheCore) {
  const std::string p7(7, 'p'), p8(8, 'p');
  const struct {
    const char* extra;
    std::string script;
    Core core;
  } cases[] = {
      {"", "r" + p8, Core::Halted},
      {"", "r" + p7, Core::Running},
      {"", p8, Core::Running},                 // no reset line release since power-on
      {"", "rc" + p8, Core::Running},          // the engine clocked first: the window is closed
      {"", "r" + p7 + "cp", Core::Running},
      {"", "r" + std::string(4, 'p') + "r" + std::string(4, 'p'), Core::Running},  // a reset starts the count again
      {"", "r" + p7 + "r" + p8, Core::Halted},
      {"", "hr" + p8, Core::Halted},           // held: halted at once, and stays so
      {"", "hr" + p8 + "H", Core::Halted},
      {"", "hr" + p7 + "H", Core::Running},
      {"halt_tries=2\n", "r" + p8 + p8, Core::Running},  // every eighth edge is one halting attempt
      {"halt_tries=2\n", "r" + p8 + p8 + p8, Core::Halted},
      {"pulse_halt=off\n", "r" + p8, Core::Running},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CoreStateName(AfterPulses(c.extra, c.script)), std::string(CoreStateName(c.core)))
        << c.extra << c.script;
}

class ZrOlder : public test::MakerPort {
 protected:
  ZrOlder() : MakerPort("[maker]\nactivation=off\n", "zr-older.ini") {
    SelectClient(1);
    Io(0, 12, 0xC1);
  }
  uint32_t Word(uint32_t addr) { return Read(5, addr); }
  bool Put(uint32_t addr, uint32_t v) { return Io(1, 32, addr).ack && Io(2, 32, v).ack; }
};

TEST_F(ZrOlder, OneClientOnly) {
  SelectClient(2);
  EXPECT_EQ(model.io.Selected(), IoClientBlock::kNone);
}

TEST_F(ZrOlder, WatchdogPasswordRewriteUnlocksAndLocks) {
  // The probe's rule: read Q and R, write the password access, then the modify access.
  auto first = [](uint32_t q, uint32_t r) { return ((q & ~0xFFU) | (q & 3U) | (r & 0xCU) | 0xF0U) ^ 2U; };
  uint32_t q = Word(0xF0000020), r = Word(0xF0000024);
  ASSERT_EQ(q & 1U, 1u);  // protected after reset
  ASSERT_TRUE(Put(0xF0000020, first(q, r)));
  ASSERT_TRUE(Put(0xF0000020, (q & ~0xFFU) | 0xF2U));
  q = Word(0xF0000020);
  EXPECT_EQ(q & 1U, 0u);
  ASSERT_TRUE(Put(0xF0000020, first(q, r)));
  ASSERT_TRUE(Put(0xF0000020, (q & ~0xFFU) | (q & 3U) | (r & 0xCU) | 0xF3U));
  EXPECT_EQ(Word(0xF0000020) & 1U, 1u);
  // A modify access without the password access, or one that changes the password bits, is refused.
  Put(0xF0000020, (q & ~0xFFU) | 0xF2U);
  EXPECT_TRUE(model.io.Registers().WatchdogProtected());
  q = Word(0xF0000020);
  Put(0xF0000020, first(q, r));
  Put(0xF0000020, 0x12345600U | 0xF2U);
  EXPECT_TRUE(model.io.Registers().WatchdogProtected());
}

TEST_F(ZrOlder, DebugEnablePairWrittenTwiceSetsBitZero) {
  EXPECT_EQ(Word(0xF0000480), 0u);
  // Out of order: the sequence starts again.
  for (uint32_t b : {0xC3u, 0xC3u, 0x3Cu, 0xC3u}) Put(0xF0000478, b);
  EXPECT_EQ(Word(0xF0000480), 0u);
  Put(0xF0000478, 0x3C);  // C3 3C C3 3C at last
  EXPECT_EQ(Word(0xF0000480), 1u);
  // A supervisor reset clears it; the early parts take the reset request 3 or 2.
  EXPECT_TRUE(Io(14, 16, 3).ack);
  EXPECT_EQ(model.io.Core(), Core::Halted);
  Io(0, 12, 0xC1);
  EXPECT_EQ(Word(0xF0000480), 0u);
}

// krvsim as its own process on the Pemrel board, driven through its bridge with MPSSE bytes.
class KrvsimPemrel : public test::SimBoard {
 protected:
  std::string BoardText() override { return test::BoardFileText("pemrel.ini"); }

  std::string PlainReset(uint8_t request) {
    test::TcpLink link;
    EXPECT_TRUE(link.Connect(ftdiPort_));
    test::BridgeClient c(test::FrameTransport(link));
    uint32_t h = 0;
    EXPECT_EQ(c.Open(0, 0, "", &h), 0);
    EXPECT_EQ(c.SetBitMode(h, 0, 2), 0);
    // ADBUS: TCK, TDI, TMS, probe enable and the hold line (6) are outputs; ACBUS: nTRST, reset.
    const Bytes bytes = {
        0x80, 0x08, 0x5B,                    // TMS high, hold line low
        0x82, 0x00, 0x03,                    // nTRST and the reset line low
        0x82, 0x01, 0x03,                    // nTRST released, the reset line still low
        0x4B, 0x05, 0x1F,                    // five ones and a zero: Run-Test/Idle
        0x4B, 0x03, 0x03,                    // 1, 1, 0, 0: Shift-IR
        0x1B, 0x06, 0x10,                    // IR 0x10, bits 0-6
        0x4B, 0x00, 0x01,                    // bit 7 (0) with TMS 1: Exit1-IR
        0x4B, 0x01, 0x01,                    // Update-IR, Run-Test/Idle
        0x4B, 0x02, 0x01,                    // Select-DR, Capture-DR, Shift-DR
        0x1B, 0x07, request,                 // the value's low byte
        0x1B, 0x06, 0x00,                    // bits 8-14
        0x4B, 0x00, 0x01,                    // bit 15 with TMS 1: Exit1-DR
        0x4B, 0x01, 0x01,                    // Update-DR, Run-Test/Idle
        0x82, 0x03, 0x03,                    // the reset line released, the hold line still low
    };
    EXPECT_EQ(c.Write(h, bytes), 0);
    const std::string held = StateField(Control("state"), "core");
    EXPECT_EQ(c.Write(h, Bytes{0x80, 0x48, 0x5B, 0x87}), 0);  // the hold line released
    return held + "," + StateField(Control("state"), "core");
  }
};

TEST_F(KrvsimPemrel, PlainResetWithHaltLeavesTheCoreHalted) { EXPECT_EQ(PlainReset(3), "held,halted"); }

TEST_F(KrvsimPemrel, PlainResetWithRunLeavesTheCoreRunning) { EXPECT_EQ(PlainReset(2), "held,running"); }

}  // namespace
}  // namespace sim
