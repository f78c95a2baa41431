// The device access port of a first-generation core against LOMA and krvsim's first-generation
// boards (1.3: zr13.ini, 1.3.1: zr131.ini, 1.6: zr16-first.ini), driven directly by a small
// owner: the first generation's setup and information objects, a recording diagnostic helper and
// a context buffer. krvsim's control channel, state and trace show what reached the device.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "components/targintf/zanclient/ZanApiLayer.h"
#include "framework/header/tests/HostFakes.h"
#include "platform/core/Text.h"
#include "platform/core/Time.h"
#include "sim/tests/SimBoard.h"
#include "targintf/common/SuspendCfg.h"
#include "targintf/zircel2/Setup.h"
#include "targintf/zircel2/ZanZrPort.h"
#include "zan/client/tests/ApiPeer.h"

namespace {

KRV_DEFINE_GUID(kZanZrGen1TestComponent, "3B7E91C2-5D04-4A68-8F13-C6A2E05D7B91");

// These bases go to the port in SetUp and also build the addresses the tests expect, so a change
// here moves both sides together. Traces quoted as text, such as "read32 0xF7E1FD00", do not
// follow and have to be edited by hand.
constexpr DWORD kGen1Window = 0xF7E10000;
constexpr DWORD kGen1Ram = 0xD0000000;
constexpr DWORD kGen1Scu = 0xF0000000, kGen1Stm = 0xF0001000, kGen1Vgl = 0xF0000400;
constexpr DWORD kGen1PllClc = 0xF0000040, kGen1EbuClc = 0xF8000000;
// The one word both invalidation types end up writing in the cache test. The test passes an
// address A below it: A = word - 16 for type 1, which uses A + 16, and A = word - 20 = 0xF87FFD00
// for type 2, which uses A + 20.
constexpr DWORD kGen1CacheWord = 0xF87FFD14;

// Fixture that starts the simulated board through its base class, then builds and initialises a
// port against it. Init leaves the core unconnected: each test picks its own option through
// ConnectWith. The usual check takes mark = Trace().size(), acts on the port, then examines
// TraceFrom(mark), so that earlier traffic cannot satisfy or spoil an expectation.
class ZrGen1Sim : public apipeer::LomaFixtureOn<sim::test::SimBoard> {
 protected:
  hostfakes::CRecordingDiag diag{&kZanZrGen1TestComponent};
  CSetup setup{ZircelGen1};
  CInfo info{ZircelGen1};
  // Filled by the port when the core halts; word 34 is the PC, which the tests compare with the
  // simulator's own state.
  DWORD context[CZircelPort::kContextWords] = {};
  // Works on setup, info, diag.helper and context by pointer, so tests can still change options
  // after Init and see them take effect. Those objects must outlive the port; declared last, it is
  // also the first member destroyed.
  std::unique_ptr<CZanZrQVYPort> port;

  // Board and CoreType must name the same core: the first selects the simulated hardware, the
  // second what the port is told about it.
  virtual const char* Board() { return "zr13.ini"; }
  virtual const char* CoreType() { return "ZR-1-3"; }
  // Blanks each line starting with key=, so the board runs without that entry. "a\nkey=12\nb"
  // becomes "a\n\nb". The pattern needs a preceding newline, so a key= on the very first line of
  // the text would stay.
  std::string BoardText() override {
    return std::regex_replace(sim::test::BoardFileText(Board()), std::regex("\nkey=[^\n]*"), "\n");
  }
  std::vector<std::string> ExtraArgs() override { return TraceArgs(); }

  void SetUp() override {
    LomaFixtureOn::SetUp();
    // A fatal assertion in the base SetUp only returns from that function, so without this check
    // the port would be built against a board that never came up.
    if (HasFatalFailure()) return;
    setup.SetZanApiPath("zan_api.so");
    setup.SetPortType(ZAN_PORT_JTAG);
    setup.SetTryStartServer(FALSE);
    ASSERT_TRUE(info.SetCoreGeneration(CoreType()));
    port = std::make_unique<CZanZrQVYPort>(&setup, &info, &diag.helper);
    // Base addresses, context buffer and clock control addresses are all in place before Init.
    port->SetBaseAddresses(kGen1Window, kGen1Scu, kGen1Stm, kGen1Vgl);
    port->SetContextBuffer(context);
    port->SetClockControlAddresses(kGen1PllClc, kGen1EbuClc);
    ASSERT_TRUE(port->Init(0, nullptr));
  }
  void TearDown() override {
    // TearDown also runs after a SetUp that stopped early, when port is still null. The port has
    // to leave before the base class takes down the server and simulator it talks to.
    if (port) port->Exit();
    port.reset();
    LomaFixtureOn::TearDown();
  }

  // Set mask 1: protection register set 0, the board's active set.
  void ConnectWith(DWORD option, BOOL expectRunning = FALSE) {
    // Starts with the opposite of the expected answer, so a Connect that succeeds without setting
    // the flag fails the comparison. The assertions only leave this helper, which is why callers
    // wrap it in ASSERT_NO_FATAL_FAILURE.
    BOOL running = !expectRunning;
    ASSERT_TRUE(port->Connect(option, 1, nullptr, &running)) << diag.LastError();
    ASSERT_EQ(running, expectRunning);
  }
  // Fields come back as text, so tests compare with "halted", "1" or a formatted hex address and
  // not with numbers.
  std::string State(const char* key) { return StateField(Control("state"), key); }
  // Joins four bytes, lowest address first: 78 56 34 12 gives 0x12345678. The top byte is widened
  // to DWORD before the shift, since as an int a value of 0x80 or more would reach the sign bit. A
  // short read yields 0xDEADDEAD, which no test expects, so it shows up as a mismatch.
  DWORD PeekWord(DWORD address) {
    const std::vector<uint8_t> b = Peek(address, 4);
    return b.size() == 4 ? b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<DWORD>(b[3]) << 24) : 0xDEADDEAD;
  }
  // Sends the address in decimal and the bytes as hex pairs: 0xD0000100 with {1, 2} becomes "poke
  // 3489661184 0102". The answer has to be exactly "ok".
  bool Poke(DWORD address, const std::vector<BYTE>& bytes) {
    std::string hex;
    for (BYTE b : bytes) hex += platform::Format("%02X", b);
    return Control("poke " + std::to_string(address) + " " + hex) == "ok";
  }
  // Lowest byte first, the same order in which PeekWord joins them.
  bool PokeWord(DWORD address, DWORD value) {
    return Poke(address, {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8), static_cast<BYTE>(value >> 16),
                          static_cast<BYTE>(value >> 24)});
  }
  // Tests only for the prefix "ok", so further text in the answer is accepted, unlike in Poke.
  bool StartTrace(const char* layers) { return Control(std::string("trace ") + layers).rfind("ok", 0) == 0; }
  // The trace written from `from` on.
  std::string TraceFrom(size_t from) {
    const std::string all = Trace();
    // substr throws when the start lies beyond the end, so a trace shorter than the mark gives an
    // empty string instead.
    return from < all.size() ? all.substr(from) : std::string();
  }
  static size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    // Moves on by one character after a hit, so overlapping matches count too.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
  // One trace line without its layer prefix but with its newline, so that several can be joined
  // into a text that matches only directly consecutive lines. The casts give %X the unsigned int
  // it requires.
  static std::string Write32(DWORD address, DWORD value) {
    return platform::Format("write32 0x%08X <- 0x%08X\n", static_cast<unsigned>(address), static_cast<unsigned>(value));
  }
  // The 32-bit writes in a stretch of trace, in order.
  static std::vector<std::pair<DWORD, DWORD>> Writes(const std::string& trace) {
    std::vector<std::pair<DWORD, DWORD>> writes;
    // The search is not tied to the start of a line, so writes logged as "register write32" are
    // collected as well. Digits are upper case, as in the trace.
    static const std::regex line("write32 0x([0-9A-F]{8}) <- 0x([0-9A-F]{8})");
    for (std::sregex_iterator it(trace.begin(), trace.end(), line), end; it != end; ++it)
      writes.emplace_back(std::stoul((*it)[1], nullptr, 16), std::stoul((*it)[2], nullptr, 16));
    return writes;
  }
  // Polls at most 200 times with 5 ms between polls, so it gives up after about a second. A
  // failing GetRunState ends the wait at once and also returns false, so the caller cannot tell it
  // from a timeout.
  bool WaitHalted() {
    for (int i = 0; i < 200; ++i) {
      BOOL running = TRUE, unsettled = FALSE, reset = FALSE;
      if (!port->GetRunState(FALSE, 0, &running, &unsettled, &reset)) return false;
      if (!running) return true;
      Sleep(5);
    }
    return false;
  }
};

// SetUp asks for board and core type after construction, through virtual calls, so these two
// overrides are enough to move the whole fixture to another core.
class ZrGen1Sim131 : public ZrGen1Sim {
 protected:
  const char* Board() override { return "zr131.ini"; }
  const char* CoreType() override { return "ZR-1-3-1"; }
};

class ZrGen1Sim16 : public ZrGen1Sim {
 protected:
  const char* Board() override { return "zr16-first.ini"; }
  const char* CoreType() override { return "ZR-1-6"; }
};

}  // namespace

// The two flags are independent: the last row sets both. "Starter Application Kit 1" raises the
// second flag only when the core is not first generation, so the same text appears twice with
// different results.
TEST(ZrGen1ProbeDescription, WordsOfEachFlagByGeneration) {
  struct Case {
    const char* text;
    BOOL firstGeneration;
    BOOL first, second;
  } const cases[] = {
      {"ZAN JTAG over USB SIM", TRUE, FALSE, FALSE},
      {"Box MiniDrubble V2", TRUE, TRUE, FALSE},
      {"Box miniDrubble ", TRUE, TRUE, FALSE},
      {"Box MiniDrubbleX", TRUE, FALSE, FALSE},  // a whole word only
      {"Board QF 2", TRUE, FALSE, TRUE},
      {"Board Calvora x", TRUE, FALSE, TRUE},
      {"Board XJ x", TRUE, FALSE, TRUE},
      {"Starter Application Kit 1", TRUE, FALSE, FALSE},
      {"Starter Application Kit 1", FALSE, FALSE, TRUE},
      {"A MiniDrubble  XJ ", TRUE, TRUE, TRUE},
  };
  for (const Case& c : cases) {
    // 2 is neither TRUE nor FALSE, so a flag the function leaves unwritten fails its comparison.
    BOOL first = 2, second = 2;
    CZanZrQVYPort::MatchProbeDescription(c.text, c.firstGeneration, &first, &second);
    EXPECT_EQ(first, c.first) << c.text;
    EXPECT_EQ(second, c.second) << c.text;
  }
}

// Goes through three ways to connect: option 1 leaves the core halted, option 3 joins a running
// core without stopping it, and option 2 halts a running core through a break trigger.
TEST_F(ZrGen1Sim, ConnectOptionsHaltThroughTheBreakTriggerAndLeaveItCleared) {
  ASSERT_NO_FATAL_FAILURE(ConnectWith(1));
  EXPECT_EQ(State("core32"), "halted");
  // The core runs through zero words without halting, which gives Go something harmless to execute
  // and leaves the core running for the connects that follow.
  ASSERT_TRUE(Poke(kGen1Ram + 0x2000, std::vector<BYTE>(64, 0)));
  BOOL running = FALSE;
  ASSERT_TRUE(port->Go(kGen1Ram + 0x2000, 0, FALSE, 0, 1, FALSE, &running));
  EXPECT_TRUE(running);
  ASSERT_TRUE(port->DisconnectDevice());
  // A marker in the PC's slot: if option 3 stored a context, this value would be overwritten.
  context[34] = 0x5A5A5A5A;
  ASSERT_NO_FATAL_FAILURE(ConnectWith(3, TRUE));
  EXPECT_EQ(State("core32"), "running");
  EXPECT_EQ(context[34], 0x5A5A5A5Au);

  ASSERT_TRUE(port->DisconnectDevice());
  ASSERT_TRUE(StartTrace("bus,core32"));
  const size_t mark = Trace().size();
  ASSERT_NO_FATAL_FAILURE(ConnectWith(2));
  EXPECT_EQ(State("core32"), "halted");
  // After a halting connect the saved PC must be the one at which the simulator stopped.
  EXPECT_EQ(platform::Format("0x%08X", context[34]), State("pc"));
  // The break trigger was code range 0 of set 0 with TR0EVT: all back to 0.
  const std::string trace = TraceFrom(mark);
  EXPECT_NE(trace.find(Write32(kGen1Window + 0xFD20, 0x22)), std::string::npos) << trace;
  for (DWORD offset : {0xD000u, 0xD004u, 0xE200u, 0xFD20u}) EXPECT_EQ(PeekWord(kGen1Window + offset), 0u) << offset;
  // The port's own records must be empty too, not just the registers.
  EXPECT_EQ(port->GetPravEventRecord(), 0u);
  EXPECT_EQ(port->GetPravSetRecord(0), 0u);
}

TEST_F(ZrGen1Sim, ResetConnectDisablesTheWatchdogSetsThePllEnablesTheEbuAndRunsTheList) {
  // The options are applied during the reset connect, so all of them have to be set before
  // ConnectWith.
  setup.m_diswdtOnReset.SetItemValue(TRUE);
  setup.m_setPllOnReset.SetItemValue(0x00072300);
  info.m_allowHandleEbuInitBug.SetItemValue(TRUE);
  setup.m_handleEbuInitBug.SetItemValue(TRUE);
  setup.m_execInitCmds.SetItemValue(TRUE);
  ASSERT_TRUE(setup.m_initScript.List().AddCmdText("SET 0xD0000010 0x12345678"));
  // Started before connecting, because the accesses to check happen inside Connect. The whole
  // trace is examined later, with no mark.
  ASSERT_TRUE(StartTrace("bus,core32"));
  ASSERT_NO_FATAL_FAILURE(ConnectWith(1));
  EXPECT_EQ(State("core32"), "halted");
  EXPECT_EQ(State("wdt_disabled"), "1");
  EXPECT_EQ(PeekWord(kGen1PllClc), 0x00072300u);
  EXPECT_EQ(PeekWord(kGen1EbuClc), 1u);
  EXPECT_EQ(PeekWord(kGen1Ram + 0x10), 0x12345678u);
  const std::string trace = Trace();
  // DBGSR read with bit 0 clear after the reset: the enable sequence follows.
  const size_t status = trace.find("read32 0xF7E1FD00 -> 0x00000002\n");
  ASSERT_NE(status, std::string::npos) << trace;
  EXPECT_NE(trace.find("debug enable sequence complete", status), std::string::npos);
  // The guard is set (Q bit 0): each protected write is the five-entry list around the register.
  for (const std::string& write : {"register " + Write32(kGen1Scu + 0x24, 8), Write32(kGen1PllClc, 0x00072300),
                                   Write32(kGen1EbuClc, 1), Write32(kGen1Ram + 0x10, 0x12345678)}) {
    // The guard word at +0x20 takes 0x5A3C00F9, then 0x5A3C00F2, whose clear bit 0 opens it; after
    // the protected write, 0x5A3C00F8 and 0x5A3C00F3 set bit 0 again. Since each piece ends in a
    // newline and the next begins with "[bus] ", any other trace line in between makes the search
    // fail.
    const std::string list = Write32(kGen1Scu + 0x20, 0x5A3C00F9) + "[bus] register " +
                             Write32(kGen1Scu + 0x20, 0x5A3C00F2) + "[bus] " + write + "[bus] register " +
                             Write32(kGen1Scu + 0x20, 0x5A3C00F8) + "[bus] register " +
                             Write32(kGen1Scu + 0x20, 0x5A3C00F3);
    EXPECT_NE(trace.find(list), std::string::npos) << write;
  }
  EXPECT_NE(trace.find(Write32(kGen1Window + 0xFD10, 0)), std::string::npos);  // SWEVT before the EBU access
}

namespace {

// A PRAV block: the words by offset, the mode bytes by offset.
struct ZrGen1Block {
  // Starts all zero, so a case states only what it uses. Both setters return the block itself to
  // allow chaining, and neither checks its offset: a word needs offset + 4 within the block.
  BYTE bytes[CZircelPort::kPravBlockBytes] = {};
  ZrGen1Block& Word(DWORD offset, DWORD value) {
    // Copies the value's bytes and so works at any offset, aligned or not.
    std::memcpy(bytes + offset, &value, 4);
    return *this;
  }
  ZrGen1Block& Byte(DWORD offset, BYTE value) {
    bytes[offset] = value;
    return *this;
  }
};

}  // namespace

// Each case fills a block, writes it and compares the exact list of writes, order included. Bit n
// of the set mask selects set n, so mask 4 is set 2. The word at 104 says which parts of the block
// count: bits 16 and 17 stand for code ranges 0 and 1, bits 24 and 25 for the data ranges.
TEST_F(ZrGen1Sim, PravRegistersAreWrittenOnlyWhereTheBlockAndTheSetMaskSay) {
  ASSERT_NO_FATAL_FAILURE(ConnectWith(1));
  ASSERT_TRUE(StartTrace("bus"));
  const DWORD r = kGen1Window;
  ASSERT_TRUE(PokeWord(r + 0xE300, 0x00000011));  // set 2's code mode: its low byte stays
  using Writes32 = std::vector<std::pair<DWORD, DWORD>>;
  struct Case {
    const char* name;
    ZrGen1Block block;
    DWORD setMask;
    // Addresses follow from set and range: the code bounds of set 2, range 1 are 0xD000 + 2 *
    // 0x400 + 8 = 0xD808 and 0xD80C. Its mode is byte 1 of the word at 0xE300, so 0x29 over the
    // poked 0x11 gives 0x2911. In the first case both event words are cleared before either gets
    // its new value.
    Writes32 expected;
  } const cases[] = {
      {"set mask 0: the event words only",
       ZrGen1Block().Word(72, 0x22).Word(76, 0x2A).Byte(68, 0x29).Byte(32, 0x15).Word(104, 0x01010003),
       0,
       {{r + 0xFD20, 0}, {r + 0xFD24, 0}, {r + 0xFD20, 0x22}, {r + 0xFD24, 0x2A}}},
      {"clear data mode flags: no data protection register",
       ZrGen1Block().Word(0, 0x100).Word(16, 0x200).Byte(32, 0x15).Word(36, 0x300).Word(52, 0x400).Byte(68, 0x29).Word(
           104, 0x00010000),
       1,
       {{r + 0xE200, 0x29}, {r + 0xD000, 0x300}, {r + 0xD004, 0x400}}},
      {"set 2 alone, the high code byte: range 1 of set 2, the low byte kept",
       ZrGen1Block().Word(40, 0x500).Word(56, 0x600).Byte(69, 0x29).Word(104, 0x00020000),
       4,
       {{r + 0xE300, 0x2911}, {r + 0xD808, 0x500}, {r + 0xD80C, 0x600}}},
      {"data and code of set 0 with SBSRC and the event registers",
       ZrGen1Block()
           .Word(4, 0x700)
           .Word(20, 0x800)
           .Byte(33, 0x3C)
           .Word(88, 0x2A)
           .Word(100, 0x1234)
           .Word(104, 0x02000810),
       1,
       {{r + 0xE000, 0x3C00}, {r + 0xC008, 0x700}, {r + 0xC00C, 0x800}, {r + 0xFD10, 0x2A}, {r - 0x44, 0x1234}}},
  };
  for (const Case& c : cases) {
    // Starts each case with nothing recorded, so leftovers of the previous one cannot add writes.
    ASSERT_TRUE(port->RestorePravRegs());
    size_t mark = Trace().size();
    ASSERT_TRUE(port->WritePravRegs(c.block.bytes, c.setMask)) << c.name;
    EXPECT_EQ(Writes(TraceFrom(mark)), c.expected) << c.name;
    // Restored: every word written is 0 again (mode words keep their other bytes); a second
    // restore writes nothing.
    ASSERT_TRUE(port->RestorePravRegs());
    for (const auto& write : c.expected) {
      // This word goes back to 0x11, not 0, and is checked on its own below.
      if (write.first != r + 0xE300) {
        EXPECT_EQ(PeekWord(write.first), 0u) << c.name << std::hex << write.first;
      }
    }
    EXPECT_EQ(PeekWord(r + 0xE300), 0x11u) << c.name;
    EXPECT_EQ(port->GetPravEventRecord(), 0u);
    mark = Trace().size();
    ASSERT_TRUE(port->RestorePravRegs());
    EXPECT_EQ(Writes(TraceFrom(mark)), Writes32{}) << c.name;
  }
}

TEST_F(ZrGen1Sim, InvalidateCacheByTypeAndBlockReadsInExactPieces) {
  ASSERT_NO_FATAL_FAILURE(ConnectWith(1));
  ASSERT_EQ(State("icache_inval"), "0");
  // Type 1 sets bit 5 of A + 16, type 2 writes 1 and 0 to A + 20; 0 and 3 touch nothing.
  const struct {
    DWORD type, address;
    // A running total over the rows, so their order matters. Type 2 writes the word twice but
    // counts as one invalidation, taking the total from 1 to 2; type 3 leaves it there.
    const char* count;
  } types[] = {{0, kGen1CacheWord - 20, "0"},
               {1, kGen1CacheWord - 16, "1"},
               {2, kGen1CacheWord - 20, "2"},
               {3, kGen1CacheWord - 20, "2"}};
  for (const auto& t : types) {
    port->SetInvalidateCache(t.type, t.address);
    EXPECT_TRUE(port->InvalidateCache()) << t.type;
    EXPECT_EQ(State("icache_inval"), t.count) << t.type;
  }
  EXPECT_TRUE(port->SetDcacheRanges(nullptr));  // no line list to send: done without an access

  ASSERT_TRUE(StartTrace("bus"));
  ASSERT_TRUE(Poke(kGen1Ram + 0x100, {1, 2, 3, 4, 5, 6, 7, 8}));
  size_t mark = Trace().size();
  BYTE six[6] = {};
  // Six bytes take two word reads, at 0x100 and 0x104; of the second word only two bytes belong to
  // the caller's buffer.
  ASSERT_EQ(port->ReadBlock(2, kGen1Ram + 0x100, 6, six, nullptr), 0);
  EXPECT_EQ(std::vector<BYTE>(six, six + 6), (std::vector<BYTE>{1, 2, 3, 4, 5, 6}));
  std::string trace = TraceFrom(mark);
  EXPECT_EQ(Count(trace, "read32"), 2u) << trace;  // one piece of 4 bytes, then one word
  EXPECT_EQ(Count(trace, "read32 0xD0000104"), 1u) << trace;

  // 1.3: the top of the program memory's window goes to its system alias, clipped to 4 bytes.
  mark = Trace().size();
  BYTE eight[8] = {};
  // The result is ignored because only the addresses matter. The window ends at 0xC0400000, so the
  // first 4 of the 8 bytes are read at 0xE83FFFFC and the other 4 at their own address. Without
  // the clipping, the alias read would run on to 0xE8400000.
  port->ReadBlock(1, 0xC03FFFFC, 8, eight, nullptr);
  trace = TraceFrom(mark);
  EXPECT_NE(trace.find("read32 0xE83FFFFC"), std::string::npos) << trace;
  EXPECT_EQ(trace.find("read32 0xE8400000"), std::string::npos) << trace;
  EXPECT_NE(trace.find("read32 0xC0400000"), std::string::npos) << trace;  // the rest, past the window
}

TEST_F(ZrGen1Sim, AFailedListWhileTheCoreDoesNotAnswerIsALostConnection) {
  ASSERT_NO_FATAL_FAILURE(ConnectWith(1));
  // Two faults are needed: this one makes the block read fail, and the one on the debug status
  // word makes the port's check of the core fail as well, which turns a read error into a lost
  // connection. Both come after the connect, which reads that status word itself.
  ASSERT_EQ(Control("fault bus-fault " + std::to_string(kGen1Ram + 0x1000) + " 0x100").rfind("ok", 0), 0u);
  ASSERT_EQ(Control("fault bus-fault " + std::to_string(kGen1Window + 0xFD00) + " 4").rfind("ok", 0), 0u);
  std::vector<BYTE> back(64);
  EXPECT_EQ(port->ReadBlock(1, kGen1Ram + 0x1000, 64, back.data(), nullptr), -1);
  EXPECT_EQ(diag.LastError(), "Connection to target lost !");
  // Lifted before TearDown, where the port still has to leave the device.
  ASSERT_EQ(Control("fault bus-fault clear").rfind("ok", 0), 0u);
}

TEST_F(ZrGen1Sim, ProtectedWritesByGuardAndSuspendItemsAsked) {
  ASSERT_NO_FATAL_FAILURE(ConnectWith(1));
  ASSERT_TRUE(StartTrace("bus"));
  // The guard opened by its password rewrite (Q bit 0 clear): one plain write.
  ASSERT_EQ(port->Write(1, CZircelPort::kWidth32, kGen1Scu + 0x20, 0x5A3C00F9, 0xFFFFFFFF, FALSE), 0);
  ASSERT_EQ(port->Write(1, CZircelPort::kWidth32, kGen1Scu + 0x20, 0x5A3C00F2, 0xFFFFFFFF, FALSE), 0);
  DWORD guard = 0;
  ASSERT_EQ(port->Read(1, CZircelPort::kWidth32, kGen1Scu + 0x20, &guard), 0);
  ASSERT_EQ(guard, 0x5A3C00F2u);
  size_t mark = Trace().size();
  ASSERT_EQ(
      port->Write(1, CZircelPort::kWidth32 | CZircelPort::kProtectedWrite, kGen1PllClc, 0x1111, 0xFFFFFFFF, FALSE), 0);
  EXPECT_EQ(Writes(TraceFrom(mark)), (std::vector<std::pair<DWORD, DWORD>>{{kGen1PllClc, 0x1111}}));
  EXPECT_EQ(PeekWord(kGen1PllClc), 0x1111u);

  // Suspend items: bit 2 set and handling 1, or bit 2 clear and handling 0, write nothing;
  // the timer's item marks the timer suspended.
  platform::ComPtr<CoSuspendCfg> config;
  ASSERT_TRUE(CoSuspendCfg::CreateSuspendCfg(&config));
  ASSERT_TRUE(config->Init(nullptr, 0));
  ASSERT_TRUE(config->SetItemAddress("ASC0", kGen1Ram + 0x900));
  ASSERT_TRUE(config->SetItemAddress("SSC0", kGen1Ram + 0x904));
  ASSERT_TRUE(config->SetItemAddress("STM", kGen1Stm));
  // The three items cover the two no-write cases and one real write. ASC0 already has bit 2 set
  // (0x4) and asks for 1, SSC0 has it clear (0x1) and asks for 0. The STM item gets 0x14, which is
  // bit 2 together with bit 4.
  config->FindItem("ASC0")->SetHandling(1);
  config->FindItem("SSC0")->SetHandling(0);
  config->FindItem("STM")->SetHandling(1);
  ASSERT_TRUE(PokeWord(kGen1Ram + 0x900, 0x00000004));
  ASSERT_TRUE(PokeWord(kGen1Ram + 0x904, 0x00000001));
  mark = Trace().size();
  ASSERT_TRUE(port->ApplySuspend(1, config.Get()));
  const std::string trace = TraceFrom(mark);
  EXPECT_EQ(trace.find("write32 0xD0000900"), std::string::npos) << trace;
  EXPECT_EQ(trace.find("write32 0xD0000904"), std::string::npos) << trace;
  EXPECT_NE(TraceFrom(mark).find(Write32(kGen1Stm, 0x14)), std::string::npos) << TraceFrom(mark);
  EXPECT_TRUE(port->IsTimerSuspended());
  // Released: bit 2 cleared, bit 4 kept.
  config->FindItem("ASC0")->SetHandling(0);
  ASSERT_TRUE(port->ApplySuspend(1, config.Get()));
  EXPECT_EQ(PeekWord(kGen1Ram + 0x900), 0x10u);
  config->Clear();
}

TEST_F(ZrGen1Sim131, ProtectedWritesOpenTheControlWordOnTheNewerCores) {
  ASSERT_NO_FATAL_FAILURE(ConnectWith(2));
  ASSERT_TRUE(StartTrace("bus"));
  const size_t mark = Trace().size();
  // On this core a protected write is three plain writes: 0xC0 to the control word, the register
  // itself, then 0x40, which drops bit 7 again. The exact comparison also proves that the guard
  // word used on 1.3 is not touched.
  ASSERT_TRUE(port->WriteProtectedReg(1, kGen1PllClc, 0x2222));
  EXPECT_EQ(PeekWord(kGen1PllClc), 0x2222u);
  EXPECT_EQ(Writes(TraceFrom(mark)), (std::vector<std::pair<DWORD, DWORD>>{
                                         {kGen1Vgl + 0x7C, 0xC0}, {kGen1PllClc, 0x2222}, {kGen1Vgl + 0x7C, 0x40}}));
}

TEST_F(ZrGen1Sim, RoutinesRunWithSwevtAndGiveTheContextBack) {
  ASSERT_NO_FATAL_FAILURE(ConnectWith(1));
  ASSERT_TRUE(StartTrace("bus,core32"));
  // A routine: eight words in, its debug instruction halts it, the context comes back.
  std::vector<BYTE> code(16, 0);
  // Half-word 0xA000 at offset 8 is the debug instruction. The zeros before it do nothing, so the
  // eight words passed in must come back unchanged as results.
  code[8] = 0x00, code[9] = 0xA0;
  ASSERT_TRUE(Poke(kGen1Ram + 0x600, code));
  // Sets bit 8 beforehand, so that its clearing by the port shows up as a write of 0.
  ASSERT_TRUE(PokeWord(kGen1Window + 0xFE2C, 0x100));
  DWORD before[CZircelPort::kContextWords] = {};
  ASSERT_TRUE(port->SaveContext(before));
  const DWORD data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  const size_t mark = Trace().size();
  ASSERT_TRUE(port->StartTargetRoutine(kGen1Ram + 0x600, data)) << diag.LastError();
  BOOL finished = FALSE;
  DWORD results[8] = {};
  // Polling both detects the end and collects the results; by the time it reports finished, the
  // context saved above has to be back in the core.
  for (int i = 0; i < 200 && !finished; ++i) ASSERT_TRUE(port->PollTargetRoutine(&finished, results));
  ASSERT_TRUE(finished);
  EXPECT_EQ(State("cause"), "2");
  EXPECT_EQ(std::vector<DWORD>(results, results + 8), std::vector<DWORD>(data, data + 8));
  DWORD after[CZircelPort::kContextWords] = {};
  ASSERT_TRUE(port->SaveContext(after));
  EXPECT_EQ(std::vector<DWORD>(after, after + CZircelPort::kContextWords),
            std::vector<DWORD>(before, before + CZircelPort::kContextWords));
  const std::string trace = TraceFrom(mark);
  const std::vector<std::pair<DWORD, DWORD>> writes = Writes(trace);
  auto wrote = [&writes](DWORD address, DWORD value) {
    return std::find(writes.begin(), writes.end(), std::make_pair(address, value)) != writes.end();
  };
  EXPECT_TRUE(wrote(0xF0043F10, 0)) << trace;               // the co-processor reset of 1.3
  EXPECT_TRUE(wrote(kGen1Window + 0xFD10, 0x2A)) << trace;  // SWEVT
  EXPECT_TRUE(wrote(kGen1Window + 0xFE2C, 0)) << trace;     // bit 8 cleared
  // The event register is checked only once the port has seen the halt, since that is when it is
  // put back.
  ASSERT_TRUE(WaitHalted());
  EXPECT_EQ(PeekWord(kGen1Window + 0xFD10), 0u);  // undone at the halt
}

// On 1.3.1: the core does not run from the 1.3 core's system aliases, where a scratch word there
// would lie.
TEST_F(ZrGen1Sim131, GoOntoTheDebugInstructionAndTheSoftwareBreakpointCacheRepair) {
  ASSERT_NO_FATAL_FAILURE(ConnectWith(1));
  ASSERT_TRUE(StartTrace("bus,core32"));
  // Event source 2; with the workaround the scratch word in the same 256-byte block runs once
  // and is restored, and the PC stays at the halt address.
  const DWORD code2 = kGen1Ram + 0x700, halt = code2 + 4, scratch = code2 + 0x44;
  ASSERT_TRUE(Poke(code2, {0, 0, 0, 0, 0x00, 0xA0, 0, 0}));
  ASSERT_TRUE(PokeWord(scratch, 0x11223344));
  ASSERT_TRUE(PokeWord(kGen1Window + 0xFD10, 0x2A));  // the debug instruction halts
  BOOL running = FALSE;
  // First run without the workaround, as a reference: the core passes the zeros and halts at code2
  // + 4.
  ASSERT_TRUE(port->Go(code2, 0, FALSE, 0, 1, FALSE, &running));
  ASSERT_TRUE(WaitHalted());
  EXPECT_EQ(State("cause"), "2");
  EXPECT_EQ(context[34], halt);
  info.m_allowHandleSwBrpCacheBug.SetItemValue(TRUE);
  setup.m_handleSwBrpCacheBug.SetItemValue(TRUE);
  const size_t mark = Trace().size();
  ASSERT_TRUE(port->Go(code2, 0, FALSE, 0, 1, FALSE, &running)) << TraceFrom(mark);
  ASSERT_TRUE(WaitHalted());
  const std::string trace = TraceFrom(mark);
  // In memory 0xA0000000 is a zero half-word followed by 0xA000, the debug instruction, so the
  // scratch word halts the core by itself. The next check proves that the original 0x11223344 is
  // back.
  EXPECT_NE(trace.find(Write32(scratch, 0xA0000000)), std::string::npos) << trace;
  EXPECT_EQ(PeekWord(scratch), 0x11223344u);
  EXPECT_EQ(State("pc"), platform::Format("0x%08X", halt));
}

TEST_F(ZrGen1Sim, RemovePathBreakpointOnlyWhileItsHalfWordHoldsTheBreakpoint) {
  ASSERT_NO_FATAL_FAILURE(ConnectWith(1));
  DWORD saved = 0;
  ASSERT_TRUE(PokeWord(kGen1Ram + 0x800, 0x12345678));
  // The breakpoint is the half-word 0xFC01. At 0x802 it replaces the upper half of the word at
  // 0x800, so 0x12345678 reads 0xFC015678 and the lower half stays.
  ASSERT_EQ(port->SetPvxBreakpoint(1, kGen1Ram + 0x802, &saved), 0);
  EXPECT_EQ(PeekWord(kGen1Ram + 0x800), 0xFC015678u);
  ASSERT_TRUE(port->ClearPvxBreakpoint(1, kGen1Ram + 0x802, saved));
  EXPECT_EQ(PeekWord(kGen1Ram + 0x800), 0x12345678u);
  // Overwritten by the program since: left alone.
  ASSERT_TRUE(PokeWord(kGen1Ram + 0x800, 0xABCD5678));
  // The half-word is now 0xABCD, not 0xFC01. Writing the saved one back would destroy what the
  // program stored, so the call succeeds without a write.
  EXPECT_TRUE(port->ClearPvxBreakpoint(1, kGen1Ram + 0x802, saved));
  EXPECT_EQ(PeekWord(kGen1Ram + 0x800), 0xABCD5678u);
}

TEST_F(ZrGen1Sim16, TheNewerCoreBreaksThroughTwoTriggerUnitsAndRefusesPositionSeven) {
  ASSERT_NO_FATAL_FAILURE(ConnectWith(1));
  ASSERT_TRUE(Poke(kGen1Ram + 0x2000, std::vector<BYTE>(64, 0)));
  BOOL running = FALSE;
  ASSERT_TRUE(port->Go(kGen1Ram + 0x2000, 0, FALSE, 0, 1, FALSE, &running));
  EXPECT_TRUE(running);
  ASSERT_TRUE(StartTrace("bus"));
  const size_t mark = Trace().size();
  ASSERT_TRUE(port->Break(2)) << diag.LastError();
  EXPECT_EQ(State("core32"), "halted");
  const std::vector<std::pair<DWORD, DWORD>> writes = Writes(TraceFrom(mark));
  EXPECT_NE(std::find(writes.begin(), writes.end(), std::make_pair(kGen1Window + 0xF010, DWORD{0x3032})), writes.end());
  EXPECT_NE(std::find(writes.begin(), writes.end(), std::make_pair(kGen1Window + 0xF01C, DWORD{0xFFFFFFFE})),
            writes.end());
  // Covers all sixteen words of the trigger area, so neither unit of the pair may stay armed after
  // the break.
  for (DWORD offset = 0xF000; offset < 0xF040; offset += 4) EXPECT_EQ(PeekWord(kGen1Window + offset), 0u) << offset;
  EXPECT_EQ(port->GetTriggersInUse(), 0u);
  // A break trigger takes a unit and the one after it, so position 6 is the last that fits.
  EXPECT_FALSE(port->ArmBreakTrigger(7, 1));
  EXPECT_TRUE(port->ArmBreakTrigger(6, 1));
  EXPECT_TRUE(port->ClearTriggers());
  // Refused on this core even for a block that is all zero.
  EXPECT_FALSE(port->WritePravRegs(ZrGen1Block().bytes, 1));
}
