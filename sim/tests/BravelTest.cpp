// The 8-bit family's monitor link, monitor and target (sim/boards/MAKER-DEVICES.md, "8-bit
// family"): frames built and checked the way both probe sides build and check them.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sim/tests/BridgeClient.h"
#include "sim/tests/MakerPort.h"

namespace sim {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint16_t F(uint8_t b) { return static_cast<uint16_t>(0x4000 | b << 4); }
constexpr uint8_t kRead1 = 1, kReadN = 2, kWrite1 = 3, kWriteN = 4, kWriteProtected = 5;

uint8_t Xor(const Bytes& bytes) {
  uint8_t x = 0;
  for (uint8_t b : bytes) x ^= b;
  return x;
}

// A request: command (operation and bank), address, the count for blocks, the body (data, or one
// 0x01 per byte read), the sequence byte and the XOR of all of them.
Bytes Request(uint8_t op, uint32_t addr, const Bytes& body, uint8_t seq) {
  Bytes r = {static_cast<uint8_t>(op << 4 | ((addr >> 16) & 0xF)), static_cast<uint8_t>(addr >> 8),
             static_cast<uint8_t>(addr)};
  if (op == kReadN || op == kWriteN) r.push_back(static_cast<uint8_t>(body.size()));
  r.insert(r.end(), body.begin(), body.end());
  r.push_back(seq);
  r.push_back(Xor(r));
  return r;
}

// The answer both probe sides expect: 0x01, the request's header, the data, sequence, status and
// the XOR of the bytes before it.
Bytes Answer(const Bytes& request, const Bytes& data, uint8_t status) {
  const bool block = (request[0] >> 4) == kReadN || (request[0] >> 4) == kWriteN;
  Bytes a = {0x01};
  a.insert(a.end(), request.begin(), request.begin() + (block ? 4 : 3));
  a.insert(a.end(), data.begin(), data.end());
  a.push_back(request[request.size() - 2]);
  a.push_back(status);
  a.push_back(Xor(a));
  return a;
}

class BravelLink : public test::MakerPort {
 protected:
  explicit BravelLink(const char* file = "bravel.ini") : MakerPort("[maker]\nactivation=off\n", file) {}

  // One word through the link (IR 0xC1 after client select 0): the word out.
  uint16_t Word(uint16_t in) { return static_cast<uint16_t>(Value(Scan(false, Bits(in, 16)), 0, 16)); }
  void Collect(uint16_t out) {
    if (!(out & 2)) noLink_ = true;
    if (out & 8) got_.push_back(static_cast<uint8_t>(out >> 4));
  }
  void Send(uint16_t w, unsigned idle = 3) {
    Collect(Word(w));
    for (unsigned i = 0; i < idle; ++i) Collect(Word(0));
  }
  // A whole frame with its frame-end and closing words: the answer bytes.
  Bytes Frame(const Bytes& request, unsigned idle = 3) {
    got_.clear();
    noLink_ = false;
    for (uint8_t b : request) Send(F(b), idle);
    Send(0x4020, idle);
    Send(0x0020, idle);
    return got_;
  }
  Bytes Read(uint32_t addr, unsigned n) {
    const Bytes req = Request(n == 1 ? kRead1 : kReadN, addr, Bytes(n, 1), seq_++);
    const Bytes a = Frame(req);
    EXPECT_EQ(a.size(), n == 1 ? 8u : n + 8) << std::hex << addr;
    if (a.size() != (n == 1 ? 8u : n + 8)) return {};
    const Bytes data(a.end() - 3 - n, a.end() - 3);
    EXPECT_EQ(a, Answer(req, data, 0)) << std::hex << addr;
    return data;
  }
  void Write(uint32_t addr, const Bytes& data) {
    const Bytes req = Request(data.size() == 1 ? kWrite1 : kWriteN, addr, data, seq_++);
    EXPECT_EQ(Frame(req), Answer(req, data, 0)) << std::hex << addr;
  }
  void StartLink() {
    SelectClient(0);
    for (uint16_t w : {0, 0, 0, 0x8A50}) Word(w);
  }
  // The reset line pulsed with the mode line low (the monitor) or high (running).
  void PinReset(bool monitor) {
    model.bravel.SetModeLine(monitor);
    model.SetHdlReset(true);
    model.SetHdlReset(false);
    model.bravel.SetModeLine(false);
  }
  // The halting connect of both probe sides: reset into the monitor, the link, the work area
  // saved, halt-connect and the stopped-at address cleared.
  Bytes HaltConnect() {
    PinReset(true);
    StartLink();
    const Bytes saved = Read(0x1F000, 16);
    Write(0x780F1, {0x20, 0, 0});
    Write(0x22333, {0, 0});
    return saved;
  }
  void Go(const Bytes& saved, uint8_t control = 0xE0) {
    Write(model.bravel.HitCell(), {0});
    Write(0x1F000, saved);
    Write(model.bravel.ControlCell(), {control});
  }
  uint32_t Cause() {
    const Bytes c = Read(model.bravel.ControlCell(), 3);
    return c.size() == 3 ? static_cast<uint32_t>(c[0] | c[1] << 8 | c[2] << 16) : 0xFFFFFFFF;
  }
  uint16_t StoppedAt() {
    const Bytes s = Read(0x22333, 2);
    return s.size() == 2 ? static_cast<uint16_t>(s[0] << 8 | s[1]) : 0xFFFF;
  }
  // Idle words until the link bit comes back (bounded).
  bool WaitForMonitor(unsigned words = 2000) {
    for (unsigned i = 0; i < words; ++i)
      if (Word(0) & 2) return true;
    return false;
  }
  void Poke(uint32_t addr, const Bytes& bytes) { ASSERT_TRUE(model.bus.Poke(addr, bytes)); }
  Bytes Peek(uint32_t addr, uint32_t n) {
    Bytes out;
    EXPECT_TRUE(model.bus.Peek(addr, n, &out));
    return out;
  }

  uint8_t seq_ = 0;
  Bytes got_;
  bool noLink_ = false;
};

// The one-byte read at 0x00123: its words, and the echo within the words the frame itself shifts
// (each byte four shifts with three idle words).
TEST_F(BravelLink, OneByteReadFramesEchoAndChecksum) {
  Poke(0x00123, {0x5C});
  HaltConnect();
  seq_ = 0x37;
  const Bytes req = Request(kRead1, 0x00123, {1}, seq_);
  EXPECT_EQ(req, (Bytes{0x10, 0x01, 0x23, 0x01, 0x37, 0x10 ^ 0x01 ^ 0x23 ^ 0x01 ^ 0x37}));
  const Bytes a = Frame(req);
  EXPECT_EQ(a, (Bytes{0x01, 0x10, 0x01, 0x23, 0x5C, 0x37, 0x00, 0x01 ^ 0x10 ^ 0x01 ^ 0x23 ^ 0x5C ^ 0x37}));
  EXPECT_FALSE(noLink_);
}

// Blocks of 1, 128 and 255 bytes written and read back; the sequence byte runs through its wrap.
TEST_F(BravelLink, BlocksAndTheSequenceWrap) {
  HaltConnect();
  seq_ = 250;
  for (unsigned n : {1u, 128u, 255u}) {
    Bytes data(n);
    for (unsigned i = 0; i < n; ++i) data[i] = static_cast<uint8_t>(i * 7 + n);
    Write(0x10100 + n, data);
    EXPECT_EQ(Peek(0x10100 + n, n), data) << n;
    EXPECT_EQ(Read(0x10100 + n, n), data) << n;
  }
  EXPECT_EQ(seq_, 0);  // 250 + 6 frames: the echoes went through 255 and 0
}

// A write of a long-operation cell: the echo of its byte comes `long-op` words late, the rest
// of the answer after it.
TEST_F(BravelLink, LongOperationDelaysItsByteEcho) {
  HaltConnect();
  ASSERT_TRUE(model.ApplyFault("long-op", "30", nullptr));
  const Bytes req = Request(kWrite1, 0x22323, {0x99}, 5);
  got_.clear();
  for (size_t i = 0; i < 4; ++i) Send(F(req[i]));
  EXPECT_EQ(got_, (Bytes{0x01, 0x32, 0x23, 0x23}));  // the header, not the data byte
  unsigned words = 0;
  while (got_.size() == 4 && words < 100) Collect(Word(0)), ++words;
  EXPECT_GE(words, 26u);
  EXPECT_LE(words, 31u);
  for (size_t i = 4; i < req.size(); ++i) Send(F(req[i]));
  Send(0x4020);
  Send(0x0020);
  EXPECT_EQ(got_, Answer(req, {0x99}, 0));
  EXPECT_EQ(Read(0x22323, 1), Bytes{0x99});
}

// Go, the break byte, each comparator kind, the break request and the step: the 24-bit stop
// cause, the stopped-at address with its offset, and the hit flags.
TEST_F(BravelLink, StopCausesAndAddresses) {
  Poke(0x0100, {0xA5});
  const struct {
    const char* what;
    uint8_t mode;
    uint16_t slots[4];
    uint32_t cause;
    uint16_t stoppedAt;
    uint8_t hits;
  } cases[] = {
      {"break byte", 0x00, {}, 0x10, 0x0101, 0x10},
      {"code comparator 0", 0x81, {0x0040}, 0x100, 0x0042, 0x01},
      {"code comparator 3", 0xC0, {0, 0, 0, 0x0077}, 0x800, 0x0079, 0x08},
      {"code range 0-1", 0x83, {0x0050, 0x0058}, 0x100, 0x0052, 0x01},
      {"data read (comparator 1)", 0x88, {0, 0x0060}, 0x1000, 0x0061, 0x02},
      {"data write (comparator 2)", 0xA0, {0, 0, 0x0030}, 0x2000, 0x0031, 0x04},
      {"comparators off (bit 7 clear)", 0x01, {0x0040}, 0x10, 0x0101, 0x10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes saved = HaltConnect();
    Bytes slots;
    for (uint16_t s : c.slots) slots.insert(slots.end(), {static_cast<uint8_t>(s), static_cast<uint8_t>(s >> 8)});
    Write(0x22208, slots);
    Write(0x780F3, {c.mode});
    Write(0x780E9, {0});
    Go(saved);
    EXPECT_EQ(Word(0) & 2, 0);  // running: no link bit
    ASSERT_TRUE(WaitForMonitor());
    EXPECT_EQ(Cause(), c.cause);
    EXPECT_EQ(StoppedAt(), c.stoppedAt);
    EXPECT_EQ(Read(0x780F2, 1), Bytes{c.hits});
  }
  // A break request stops at the exact address; a step moves on by one byte.
  const Bytes saved = HaltConnect();
  Write(0x780F3, {0});
  Go(saved);
  for (int i = 0; i < 5; ++i) Word(0);
  Word(0x2A50);
  ASSERT_TRUE(WaitForMonitor(1));
  EXPECT_EQ(Cause(), 0u);
  const uint16_t at = StoppedAt();
  EXPECT_GT(at, 0);
  EXPECT_LT(at, 0x100);
  EXPECT_EQ(at, model.bravel.Pc());
  Go(Read(0x1F000, 16), 0xF0);
  ASSERT_TRUE(WaitForMonitor(1));
  EXPECT_EQ(StoppedAt(), at + 1);
  EXPECT_EQ(Cause(), 0u);
  // Going on from a comparator's own address does not stop there again at once.
  Write(0x22208, {static_cast<uint8_t>(at + 1), 0});
  Write(0x780F3, {0x81});
  Go(Read(0x1F000, 16));
  ASSERT_TRUE(WaitForMonitor());
  EXPECT_EQ(StoppedAt(), 0x0101);  // the break byte
  EXPECT_EQ(Cause(), 0x10u);
}

// Entering the monitor hands its work area to it after the first frame: a probe that saves and
// writes the area back before go keeps the program's bytes; one that does not loses them.
TEST_F(BravelLink, WorkAreaNeedsSavingAndRestoring) {
  const Bytes program = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  Poke(0x1F000, program);
  const Bytes saved = HaltConnect();
  EXPECT_EQ(saved, program);
  const Bytes monitor = Read(0x1F000, 16);
  EXPECT_NE(monitor, program);
  Go(saved);
  EXPECT_EQ(Peek(0x1F000, 16), program);
  Word(0x2A50);
  ASSERT_TRUE(WaitForMonitor(1));
  EXPECT_EQ(Read(0x1F000, 16), program);  // the first frame after the break
  Write(0x780F2, {0});
  Write(0x780F1, {0xE0});  // go without the write-back
  EXPECT_EQ(Peek(0x1F000, 16), monitor);
}

// The mode line at reset release, and the monitor reset by the protected write.
TEST_F(BravelLink, PinResetAndMonitorReset) {
  PinReset(false);
  StartLink();
  EXPECT_EQ(Word(0), 0);  // running: the link start is heard, the link bit waits for the monitor
  Word(0x2A50);
  EXPECT_EQ(Word(0), 2);
  // The monitor reset from a running core: link start, break, the protected write.
  PinReset(false);
  StartLink();
  Word(0x2A50);
  Frame(Request(kWriteProtected, 0x4F177, {0x80}, seq_++));
  EXPECT_EQ(Word(0), 0);  // reset into the monitor: the link drops
  StartLink();
  EXPECT_EQ(Word(0), 2);
  PinReset(true);
  EXPECT_EQ(Word(0), 0);  // in the monitor, but the link drops with every reset
  StartLink();
  EXPECT_EQ(Word(0), 2);
  EXPECT_EQ(model.bravel.Pc(), 0);
  // The plain write of 0x80 does nothing; the protected one resets into the monitor, link down.
  HaltConnect();
  Write(0x22333, {0x12, 0x34});
  Write(0x4F177, {0x80});
  EXPECT_EQ(Word(0), 2);
  const Bytes req = Request(kWriteProtected, 0x4F177, {0x80}, seq_++);
  Frame(req);
  EXPECT_EQ(Word(0), 0);
  EXPECT_EQ(model.bravel.Core(), BravelTarget::State::Monitor);
  for (uint16_t w : {0, 0x8A50, 0, 0x0A51, 0, 0}) Word(w);
  EXPECT_EQ(Word(0), 2);
  EXPECT_EQ(StoppedAt(), 0);
  // 0xC0 at the control cell lets it run.
  Write(0x22333, {0, 0});
  Write(0x780F1, {0xC0});
  EXPECT_EQ(Word(0), 0);
  EXPECT_EQ(model.bravel.Core(), BravelTarget::State::Running);
}

class BravelHighPage : public BravelLink {
 protected:
  BravelHighPage() : BravelLink("bravel-highpage.ini") {}
};

TEST_F(BravelHighPage, ControlAndHitCellsLieInTheHighPage) {
  Poke(0x0020, {0xA5});
  const Bytes saved = HaltConnect();
  // 0x780F1 is a plain byte here: go there leaves the core in the monitor.
  Write(0x780F1, {0xE0});
  EXPECT_EQ(Word(0), 2);
  Go(saved);
  EXPECT_EQ(Word(0), 0);
  ASSERT_TRUE(WaitForMonitor());
  EXPECT_EQ(Cause(), 0x10u);
  EXPECT_EQ(Read(0xF80F2, 1), Bytes{0x10});
  EXPECT_EQ(StoppedAt(), 0x21);
  // Not a monitor-reset part: the reset cell lies outside the map.
  const Bytes req = Request(kWriteProtected, 0x4F177, {0x80}, seq_++);
  EXPECT_EQ(Frame(req), Answer(req, {0x80}, 4));
}

// Bad input is answered with a status or ignored, traced, and never acts.
TEST_F(BravelLink, BadFramesAndWords) {
  TempDir dir;
  ASSERT_TRUE(model.trace.OpenFile(dir / "trace.txt"));
  ASSERT_TRUE(model.trace.SetLevel("monitor"));
  HaltConnect();
  // A wrong checksum: status 1, nothing written.
  Bytes req = Request(kWrite1, 0x00200, {0x77}, 1);
  req.back() ^= 0x40;
  EXPECT_EQ(Frame(req), Answer(req, {0x77}, 1));
  EXPECT_EQ(Peek(0x200, 1), Bytes{0});
  // No such command (nibbles 0 and 6-15): status 2, answered in the one-byte shape.
  for (uint8_t op : {0, 6, 7, 9, 12, 15}) {
    req = Request(op, 0x00200, {0x55}, 2);
    EXPECT_EQ(Frame(req), Answer(req, {0x55}, 2)) << int(op);
  }
  EXPECT_EQ(Peek(0x200, 1), Bytes{0});
  // A block count of 0: status 2; outside the map (a hole, past the 20 bits, flash written): 4.
  for (uint8_t op : {kReadN, kWriteN}) {
    req = Request(op, 0x00200, {}, 3);
    EXPECT_EQ(Frame(req), Answer(req, {}, 2)) << int(op);
  }
  req = Request(kRead1, 0x50000, {1}, 4);
  EXPECT_EQ(Frame(req), Answer(req, {0}, 4));
  req = Request(kReadN, 0xFFFF0, Bytes(32, 1), 4);
  EXPECT_EQ(Frame(req), Answer(req, Bytes(32, 0), 4));
  req = Request(kWrite1, 0x30000, {0}, 4);
  EXPECT_EQ(Frame(req), Answer(req, {0}, 4));
  // A frame cut by a new link start is dropped; the next one is answered whole.
  got_.clear();
  for (uint8_t b : {0x30, 0x02, 0x00}) Send(F(b));
  Word(0x8A50);
  EXPECT_EQ(Read(0x200, 1), Bytes{0});
  // Words without bit 14 inside a frame are ignored: the frame goes on.
  req = Request(kWrite1, 0x00201, {0x66}, 5);
  got_.clear();
  for (size_t i = 0; i < req.size(); ++i) {
    Send(F(req[i]));
    Send(i == 2 ? 0x1234 : 0x8000);
  }
  Send(0x4020);
  Send(0x0020);
  EXPECT_EQ(got_, Answer(req, {0x66}, 0));
  EXPECT_EQ(Peek(0x201, 1), Bytes{0x66});
  // Frames sent while the core runs are not heard.
  Write(0x780F3, {0});
  Write(0x780F1, {0xE0});
  EXPECT_TRUE(Frame(Request(kWrite1, 0x00202, {0x44}, 6)).empty());
  EXPECT_TRUE(noLink_);
  EXPECT_EQ(Peek(0x202, 1), Bytes{0});
  // Scans of another length than 16 bits do nothing.
  Scan(false, Bits(0x2A50, 15));
  EXPECT_EQ(model.bravel.Core(), BravelTarget::State::Running);
  std::ifstream in(dir / "trace.txt");
  const std::string trace((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (const char* text : {"expected", "no such command (nibble 0)", "no such command (nibble 15)", "with a count of 0",
                           "outside the map", "dropped: cut by a new link start", "(inside a frame): ignored",
                           "while the core runs: not heard", "link scan of 15 bits"})
    EXPECT_NE(trace.find(text), std::string::npos) << text;
}

TEST_F(BravelLink, InjectedMonitorFaults) {
  HaltConnect();
  Poke(0x300, {0x42});
  ASSERT_TRUE(model.ApplyFault("mon-checksum", "1", nullptr));
  Bytes req = Request(kRead1, 0x300, {1}, 1);
  Bytes good = Answer(req, {0x42}, 0);
  Bytes a = Frame(req);
  ASSERT_EQ(a.size(), good.size());
  EXPECT_EQ(Bytes(a.begin(), a.end() - 1), Bytes(good.begin(), good.end() - 1));
  EXPECT_EQ(a.back(), good.back() ^ 1);
  ASSERT_TRUE(model.ApplyFault("mon-echo", "1", nullptr));
  a = Frame(req);
  ASSERT_EQ(a.size(), good.size());
  EXPECT_EQ(a[3], good[3] ^ 1);             // the address echo
  EXPECT_EQ(a.back(), Xor(Bytes(a.begin(), a.end() - 1)));  // with a checksum that matches it
  EXPECT_EQ(Frame(req), good);
  ASSERT_TRUE(model.ApplyFault("mon-silent", "", nullptr));
  EXPECT_TRUE(Frame(req).empty());
  EXPECT_FALSE(noLink_);
  std::string error;
  EXPECT_FALSE(model.ApplyFault("long-op", "", &error));
  EXPECT_FALSE(model.ApplyFault("mon-silent", "maybe", &error));
  ASSERT_TRUE(model.ApplyFault("clear", "", nullptr));
  EXPECT_EQ(Frame(req), good);
}

// The same link over QLK: the selects and the words travel as telegrams 19, 22 and 2.
class BravelQlk : public BravelLink {
 protected:
  BravelQlk() : BravelLink("bravel-qlk.ini") {}
  uint64_t Telegram(unsigned code, unsigned bits, uint64_t data) {
    const QlkReply r = model.qlk.Telegram({code, bits, data});
    return r.words.empty() ? ~0ULL : r.words[0].value;
  }
};

TEST_F(BravelQlk, SwapDrTelegramsCarryTheWords) {
  PinReset(true);  // the reset line closes the QLK port: the key comes after it
  EXPECT_EQ(Telegram(17, 48, model.board.maker.qlkKey), 1u);
  Telegram(19, 8, 0xC0);
  Telegram(22, 3, 0);
  Telegram(19, 8, 0xC1);
  for (uint16_t w : {0, 0x8A50, 0x0A51, 0, 0}) Telegram(2, 16, w);
  EXPECT_EQ(Telegram(2, 16, 0), 2u);
  Poke(0x00123, {0xC3});
  const Bytes req = Request(kRead1, 0x00123, {1}, 9);
  Bytes got;
  auto send = [&](uint16_t w) {
    for (uint16_t x : {w, uint16_t{0}, uint16_t{0}, uint16_t{0}}) {
      const uint64_t out = Telegram(2, 16, x);
      if (out & 8) got.push_back(static_cast<uint8_t>(out >> 4));
    }
  };
  for (uint8_t b : req) send(F(b));
  send(0x4020);
  send(0x0020);
  EXPECT_EQ(got, Answer(req, {0xC3}, 0));
}

// krvsim as a process on the JTAG board: hand-written MPSSE bytes select the link, reset the
// device into its monitor with the mode line low, start the link and read a status word.
class KrvsimBravel : public test::SimBoard {
 protected:
  std::string BoardText() override { return test::BoardFileText("bravel.ini"); }
};

// An 8-bit IR scan from Run-Test/Idle back to it.
void IrScan(Bytes& cmd, uint8_t ir) {
  cmd.insert(cmd.end(), {0x4B, 0x03, 0x03, 0x1B, 0x06, static_cast<uint8_t>(ir & 0x7F), 0x4B, 0x02,
                         static_cast<uint8_t>(0x03 | (ir & 0x80))});
}
// A DR scan of n (2..16) bits that reads what comes out: n - 1 bits, then the last with TMS.
void DrScan(Bytes& cmd, uint16_t value, unsigned n) {
  cmd.insert(cmd.end(), {0x4B, 0x02, 0x01});
  unsigned done = 0;
  while (n - 1 - done > 0) {
    const unsigned k = std::min(8u, n - 1 - done);
    cmd.insert(cmd.end(), {0x3B, static_cast<uint8_t>(k - 1), static_cast<uint8_t>(value >> done)});
    done += k;
  }
  cmd.insert(cmd.end(), {0x6B, 0x02, static_cast<uint8_t>(0x03 | ((value >> done) & 1) << 7)});
}

TEST_F(KrvsimBravel, LinkStatusThroughTheBridge) {
  test::TcpLink link;
  ASSERT_TRUE(link.Connect(ftdiPort_));
  test::BridgeClient c(test::FrameTransport(link));
  uint32_t h = 0;
  ASSERT_EQ(c.Open(0, 0, "", &h), 0);
  ASSERT_EQ(c.SetBitMode(h, 0, 2), 0);
  // Set-up, 1 MHz; ACBUS0-2 outputs: nTRST high, the reset line and the mode line low, then the
  // reset line released while the mode line stays low.
  Bytes cmd = {0x8A, 0x97, 0x8D, 0x80, 0x08, 0x0B, 0x86, 29, 0, 0x82, 0x01, 0x07, 0x82, 0x03, 0x07};
  const uint64_t pattern = 0x00FFFF5A0F3C1E00ULL;
  for (unsigned i = 0; i < 56; i += 7) cmd.insert(cmd.end(), {0x4B, 0x06, static_cast<uint8_t>((pattern >> i) & 0x7F)});
  cmd.insert(cmd.end(), {0x4B, 0x00, 0x00});  // Test-Logic-Reset to Run-Test/Idle
  IrScan(cmd, 0xC0);
  DrScan(cmd, 0, 3);
  IrScan(cmd, 0xC1);
  DrScan(cmd, 0x8A50, 16);
  DrScan(cmd, 0, 16);
  cmd.push_back(0x87);
  ASSERT_EQ(c.Write(h, cmd), 0);
  // Read bytes: 3-bit DR (1 + 1), then two 16-bit DRs (1 + 1 + 1 each).
  Bytes r, part;
  for (int tries = 0; tries < 1000 && r.size() < 8; ++tries) {
    ASSERT_EQ(c.Read(h, static_cast<uint32_t>(8 - r.size()), &part), 0);
    r.insert(r.end(), part.begin(), part.end());
  }
  ASSERT_EQ(r.size(), 8u);
  // Each 16-bit scan: 8 bits in a byte, 7 in the top of the next, the last first of three TMS-clock bits.
  auto word = [&](size_t at) { return static_cast<uint16_t>(r[at] | (r[at + 1] >> 1) << 8 | ((r[at + 2] >> 5) & 1) << 15); };
  EXPECT_EQ(word(2), 0);  // before the link start
  EXPECT_EQ(word(5), 2);  // the link bit: the monitor runs
  const std::string state = Control("state");
  EXPECT_EQ(StateField(state, "bravel"), "monitor") << state;
  EXPECT_EQ(StateField(state, "link"), "up") << state;
}

}  // namespace
}  // namespace sim
