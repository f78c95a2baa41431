// The maker's QLK wire and the HDL simulator's text port on the newer 32-bit part
// (sim/boards/zr-newer-qlk.ini, zr-qlk-d.ini): telegrams written as MPSSE bytes by hand, the way
// a probe sends them, and replies decoded the way a probe decodes them.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>

#include "sim/ControlChannel.h"
#include "sim/HdlPort.h"
#include "sim/Model.h"
#include "sim/tests/BridgeClient.h"
#include "sim/tests/MakerPort.h"
#include "sim/tests/SimBoard.h"
#include "tests/support/OutsideTool.h"

namespace sim {
namespace {

using Bytes = std::vector<uint8_t>;
using test::kMakerPart;
using test::kMakerRam;

constexpr uint64_t kActivationKey = 0x5A3C96E1040FULL;  // placeholders.ini qlk_telegram17
constexpr unsigned kWait = 34;  // the probes' default reply wait

// The probe side's CRC-6 step, written from the wire format for the test.
uint8_t Step(uint8_t r, bool b) { return static_cast<uint8_t>((r >> 1) | ((b ^ (r & 1) ^ ((r >> 1) & 1)) << 5)); }

// A telegram as a probe puts it on the wire: start bit, code, length (63 without data), data,
// CRC-6, a closing 0 after a final 1, lead-in zeros to whole bytes; bytes LSB first.
Bytes TelegramBytes(unsigned code, unsigned n, uint64_t data) {
  std::vector<bool> bits = {true};
  for (unsigned i = 0; i < 5; ++i) bits.push_back((code >> i) & 1);
  for (unsigned i = 0; i < 6; ++i) bits.push_back(((n ? n : 63) >> i) & 1);
  for (unsigned i = 0; i < n; ++i) bits.push_back((data >> i) & 1);
  uint8_t r = 0x3F;
  for (size_t i = 1; i < bits.size(); ++i) r = Step(r, bits[i]);
  for (int i = 0; i < 6; ++i) {
    const bool f = (r ^ (r >> 1)) & 1;
    r = static_cast<uint8_t>(((r >> 1) | (f << 5)) & 0x1F);
    bits.push_back(f);
  }
  if (bits.back()) bits.push_back(false);
  std::vector<bool> padded((8 - bits.size() % 8) % 8, false);
  padded.insert(padded.end(), bits.begin(), bits.end());
  Bytes out(padded.size() / 8);
  for (size_t i = 0; i < padded.size(); ++i)
    if (padded[i]) out[i / 8] |= static_cast<uint8_t>(1 << (i % 8));
  return out;
}

// A reply as a probe decodes it: zero bytes skipped, the first 1 the start bit, `bits` value bits
// and six CRC bits that bring the register to 0 (none for a 0-bit reply, whose rest is zeros).
std::optional<uint64_t> DecodeReply(const Bytes& in, unsigned bits, size_t* end = nullptr, size_t from = 0) {
  size_t i = from;
  const size_t total = in.size() * 8;
  auto bit = [&](size_t k) { return k < total && ((in[k / 8] >> (k % 8)) & 1); };
  while (i < total && !bit(i)) ++i;
  if (i == total) return std::nullopt;
  uint64_t v = 0;
  uint8_t r = 0x3F;
  for (unsigned k = 0; k < bits; ++k) {
    v |= static_cast<uint64_t>(bit(i + 1 + k)) << k;
    r = Step(r, bit(i + 1 + k));
  }
  if (bits == 0) {
    for (size_t k = i + 1; k < total; ++k)
      if (bit(k)) return std::nullopt;
    return 0;
  }
  for (unsigned k = 0; k < 6; ++k) r = Step(r, bit(i + 1 + bits + k));
  if (end) *end = i + 1 + bits + 6;
  if (r != 0) return std::nullopt;
  return v;
}

// Writes MPSSE bytes and reads n answer bytes: in-process or through the bridge.
using Pipe = std::function<Bytes(const Bytes& write, size_t read)>;

// A probe of the board's kind: the data driver on ADBUS3 (FT2232D) or ACBUS5/ACBUS4 (FT2232H).
class Probe {
 public:
  Probe(Pipe pipe, bool chipD) : pipe_(std::move(pipe)), d_(chipD) {}

  // MPSSE set-up: TCK, TDI and the direction line outputs; reset line and nTRST high.
  void Start(uint16_t divisor) {
    Bytes b = {0x80, 0x00, 0x0B, 0x82, 0x03, 0x33, 0x86, static_cast<uint8_t>(divisor), 0};
    if (!d_) b.insert(b.begin(), {0x8A, 0x97, 0x8D});
    pipe_(b, 0);
  }
  Bytes Send() const { return d_ ? Bytes{0x80, 0x08, 0x0B} : Bytes{0x82, 0x23, 0x33}; }
  Bytes Receive() const { return d_ ? Bytes{0x80, 0x00, 0x0B} : Bytes{0x82, 0x13, 0x33}; }
  // One telegram and its reply window, as raw answer bytes.
  Bytes Raw(unsigned code, unsigned n, uint64_t data, unsigned replyBits, unsigned wait = 10) {
    Bytes t = TelegramBytes(code, n, data);
    Bytes b = Send();
    b.insert(b.end(), {0x19, static_cast<uint8_t>(t.size() - 1), 0});
    b.insert(b.end(), t.begin(), t.end());
    const Bytes r = Receive();
    b.insert(b.end(), r.begin(), r.end());
    const size_t in = (replyBits + wait + 15) / 8;
    b.insert(b.end(), {0x28, static_cast<uint8_t>(in - 1), static_cast<uint8_t>((in - 1) >> 8), 0x87});
    return pipe_(b, in);
  }
  std::optional<uint64_t> Telegram(unsigned code, unsigned n, uint64_t data, unsigned replyBits, unsigned wait = 10) {
    return DecodeReply(Raw(code, n, data, replyBits, wait), replyBits);
  }
  bool Activate() { return Telegram(17, 48, kActivationKey, 16).has_value(); }
  bool Write(unsigned code, uint32_t value, unsigned width) {
    return Telegram(8, width + 4, code | static_cast<uint64_t>(value) << 4, 0, kWait + 10).has_value();
  }
  std::optional<uint64_t> Read(unsigned code, unsigned width) {
    return Telegram(26, 7, (width == 8 ? 48 : width == 16 ? 64 : 80) + code, width, kWait + 10);
  }
  // Block words after telegram 9, each answered in one byte (two after the last).
  Bytes BlockWords(const std::vector<uint32_t>& words) {
    Bytes b, answer;
    size_t in = 0;
    for (size_t i = 0; i < words.size(); ++i) {
      const uint64_t v = 2 + static_cast<uint64_t>(words[i]) * 4;
      const Bytes s = Send(), r = Receive();
      b.insert(b.end(), s.begin(), s.end());
      b.insert(b.end(), {0x19, 4, 0});
      for (int k = 0; k < 5; ++k) b.push_back(static_cast<uint8_t>(v >> (8 * k)));
      b.insert(b.end(), r.begin(), r.end());
      const uint8_t n = i + 1 == words.size() ? 2 : 1;
      b.insert(b.end(), {0x28, static_cast<uint8_t>(n - 1), 0});
      in += n;
    }
    b.push_back(0x87);
    return pipe_(b, in);
  }
  Pipe& pipe() { return pipe_; }

 private:
  Pipe pipe_;
  bool d_;
};

std::string Control(Model& model, const std::string& command) { return ControlChannel(model).Execute(command); }

Board LoadBoard(const std::string& name, const std::string& extra = {}) {
  IniFile ini;
  std::string error;
  Board board;
  EXPECT_TRUE(ini.Parse(test::BoardFileText(name) + "\n" + extra, &error)) << error;
  EXPECT_TRUE(board.FromIni(ini, &error)) << error;
  return board;
}

// The board in-process, its channel A in MPSSE mode.
class QlkWireTest : public ::testing::Test {
 protected:
  explicit QlkWireTest(const std::string& board = "zr-newer-qlk.ini", const std::string& extra = {})
      : model(LoadBoard(board, extra)),
        probe([this](const Bytes& w, size_t n) { return Io(w, n); }, !model.board.chipH) {
    std::string error;
    EXPECT_TRUE(model.Start(&error)) << error;
    model.chip.SetBitMode(0, 0, Ft2232::kModeMpsse);
    probe.Start(29);
  }
  Bytes Io(const Bytes& w, size_t n) {
    model.chip.Write(0, w.data(), w.size());
    auto& rx = model.chip.At(0).rx;
    EXPECT_EQ(rx.size(), n);
    Bytes out(rx.begin(), rx.end());
    rx.clear();
    return out;
  }
  uint64_t Refused() const { return model.trace.counters.qlkRefused; }

  Model model;
  Probe probe;
};

class QlkWireDTest : public QlkWireTest {
 protected:
  QlkWireDTest() : QlkWireTest("zr-qlk-d.ini") {}
};

TEST(QlkCrc, AgreesWithCrcmod) {
  KRV_NEED_TOOL(std::system("/usr/bin/python3 -c 'import crcmod' 2>/dev/null") == 0, "crcmod (python3-crcmod)");
  // crcmod has no 6-bit CRCs; the same code is its 8-bit reflected form with x^8 + x^3 + x^2
  // (x^2 times x^6 + x + 1), whose low six bits are the closing CRC bits of whole bytes.
  const char* script =
      "/usr/bin/python3 -c 'import crcmod\n"
      "f=crcmod.mkCrcFun(0x10C,initCrc=0x20,rev=True,xorOut=0)\n"
      "for i in range(256): print(f(bytes([i]))&0x3F)\n"
      "print(f(bytes([0x12,0x34,0x56,0x78,0x9A,0xBC,0xDE,0xF0]))&0x3F)' 2>/dev/null";
  FILE* p = popen(script, "r");
  ASSERT_NE(p, nullptr);
  std::vector<unsigned> theirs;
  for (unsigned v; fscanf(p, "%u", &v) == 1;) theirs.push_back(v);
  ASSERT_EQ(pclose(p), 0);
  ASSERT_EQ(theirs.size(), 257u);
  for (unsigned i = 0; i < 256; ++i) EXPECT_EQ(qlk::Crc6Closing(qlk::Crc6(i, 8)), theirs[i]) << i;
  EXPECT_EQ(qlk::Crc6Closing(qlk::Crc6(0xF0DEBC9A78563412ULL, 64)), theirs[256]);
}

TEST(QlkCrc, GoldenStreams) {
  // "jtag_reset": 18 bits (length 63) whose last CRC bit is 1, a closing 0, five lead-in zeros.
  EXPECT_EQ(TelegramBytes(21, 0, 0), (Bytes{0x60, 0xFD, 0x63}));
  // The device's own reply bits: a 0-bit reply is the start bit alone; a value carries its CRC.
  QlkReply r;
  r.words.push_back({0, 0, false});
  EXPECT_EQ(qlk::ReplyBits(r), (std::vector<bool>{false, false, true}));
  r.words[0] = {0xA5, 8, true};
  std::vector<bool> bits = qlk::ReplyBits(r);
  ASSERT_EQ(bits.size(), 2u + 1 + 8 + 6);
  uint8_t reg = 0x3F;
  for (size_t i = 3; i < bits.size(); ++i) reg = Step(reg, bits[i]);
  EXPECT_EQ(reg, 0);
}

TEST_F(QlkWireDTest, JtagResetGoldenBytesAndTheKeyGate) {
  // Before the key only sync and activation answer.
  EXPECT_FALSE(probe.Telegram(21, 0, 0, 0).has_value());
  EXPECT_EQ(probe.Telegram(16, 0, 0, 32), kMakerPart);
  EXPECT_EQ(Refused(), 1u);
  EXPECT_EQ(probe.Telegram(17, 16, 0xC35A, 16), 0u);  // the first activation telegram: not yet active
  EXPECT_EQ(probe.Telegram(17, 48, kActivationKey ^ 0x10000, 16), 0u);  // a wrong key
  EXPECT_EQ(probe.Telegram(17, 48, (kActivationKey & ~0xFF00ULL) | 0x0200, 16), 1u);  // any wait byte
  EXPECT_EQ(model.qlk.MaxWait(), 16u);
  // The golden bytes of "jtag_reset" answer with the start bit alone.
  Bytes b = probe.Send();
  b.insert(b.end(), {0x19, 2, 0, 0x60, 0xFD, 0x63});
  const Bytes r = probe.Receive();
  b.insert(b.end(), r.begin(), r.end());
  b.insert(b.end(), {0x28, 2, 0});
  EXPECT_EQ(probe.pipe()(b, 3), (Bytes{0x04, 0x00, 0x00}));
  // After the reset the data register is the IDCODE: jtag_swapDR reads it twice.
  EXPECT_EQ(probe.Telegram(2, 32, 0xAAAAAA83, 32), kMakerPart);
  EXPECT_EQ(probe.Telegram(19, 8, 4, 0), 0u);
  EXPECT_EQ(probe.Telegram(2, 32, 0, 32), kMakerPart);
  EXPECT_EQ(model.trace.counters.qlkTelegrams, 9u);
  EXPECT_EQ(Refused(), 1u);
  // The reset line closes the port again.
  probe.pipe()({0x82, 0x01, 0x33}, 0);
  probe.pipe()({0x82, 0x03, 0x33}, 0);
  EXPECT_FALSE(probe.Telegram(2, 32, 0, 32).has_value());
  EXPECT_FALSE(model.qlk.Active());
}

// The first Fennic part on its QLK connector: a 16-bit client (number 2) whose telegrams carry
// 8-, 24- and 16-bit fields; a telegram's value comes before the acknowledge, so a protection
// command word out of sequence is not acknowledged.
class QlkFennicTest : public QlkWireTest {
 protected:
  QlkFennicTest() : QlkWireTest("fennic.ini") {}
};

TEST_F(QlkFennicTest, SixteenBitClientAndProtectionWords) {
  ASSERT_TRUE(probe.Activate());
  ASSERT_TRUE(probe.Telegram(28, 2, 2, 0).has_value());
  EXPECT_EQ(probe.Read(15, 16), 0x0016u);
  EXPECT_TRUE(probe.Write(0, 0x01, 8));
  EXPECT_TRUE(probe.Write(1, 0xFFFFFC, 24));
  EXPECT_TRUE(probe.Write(2, 0xBEEF, 16));
  EXPECT_TRUE(probe.Write(1, 0xFFFFFC, 24));
  EXPECT_EQ(probe.Read(5, 16), 0xBEEFu);
  EXPECT_TRUE(probe.Write(1, 0xF0C0, 24));
  EXPECT_TRUE(probe.Write(4, 0xAAAA, 16));
  EXPECT_FALSE(probe.Write(4, 0x1234, 16));  // not 0x5554
  EXPECT_TRUE(probe.Write(4, 0xAAAA, 16));   // the sequence starts again
  EXPECT_TRUE(probe.Write(4, 0x5554, 16));
}

TEST_F(QlkWireTest, LongShiftsAndClientAccess) {
  ASSERT_TRUE(probe.Activate());
  // A 40-bit shift through BYPASS (one bit): moreDR 32, moreDR 8, closing swapDR.
  ASSERT_TRUE(probe.Telegram(19, 8, 0xFF, 0).has_value());
  EXPECT_EQ(probe.Telegram(4, 32, 0x80000001, 32), 0x00000002u);  // the captured 0, then the data
  EXPECT_EQ(probe.Telegram(4, 8, 0x00, 8), 0x01u);
  EXPECT_EQ(probe.Telegram(2, 0, 0, 0), 0u);
  // Client select, address, word write and read back; status shows the power-on reset once.
  ASSERT_TRUE(probe.Telegram(28, 3, 1, 0).has_value());
  EXPECT_EQ(probe.Read(11, 16), 0x00C0u);  // reset seen, locked
  EXPECT_EQ(probe.Read(11, 16), 0x0080u);
  const uint32_t key[4] = {0x11223344, 0x55667788, 0x99AABBCC, 0xDDEEFF00};
  for (uint32_t w : key) EXPECT_TRUE(probe.Write(4, w, 32));
  EXPECT_EQ(probe.Read(11, 16), 0x0000u);
  EXPECT_TRUE(probe.Write(0, 0xC1, 12));
  EXPECT_TRUE(probe.Write(1, kMakerRam + 0x100, 32));
  EXPECT_TRUE(probe.Write(2, 0xCAFEF00D, 32));
  EXPECT_TRUE(probe.Write(1, kMakerRam + 0x100, 32));
  EXPECT_EQ(probe.Read(5, 32), 0xCAFEF00Du);
  EXPECT_EQ(probe.Read(15, 16), 0x0032u);
  // A write code in a read telegram, a flash write and an unmapped read: no reply.
  EXPECT_FALSE(probe.Read(2, 32).has_value());
  EXPECT_TRUE(probe.Write(1, 0x80000000, 32));
  EXPECT_FALSE(probe.Write(2, 1, 32));
  EXPECT_TRUE(probe.Write(1, 0x10000000, 32));
  EXPECT_FALSE(probe.Read(5, 32).has_value());
}

TEST_F(QlkWireTest, BlockWritesAndBothBlockReads) {
  ASSERT_TRUE(probe.Activate());
  ASSERT_TRUE(probe.Telegram(28, 3, 1, 0).has_value());
  ASSERT_EQ(Control(model, "fault locked off"), "ok");
  ASSERT_TRUE(probe.Write(0, 0xC1, 12));
  // Telegram 9: address and count in its 40 bits, then eight words each accepted with one 1 bit.
  std::vector<uint32_t> words;
  for (uint32_t i = 0; i < 8; ++i) words.push_back(0x01010101u * i + 0x10203040u);
  const uint64_t payload = static_cast<uint64_t>(kMakerRam + 0x200) << 8 | (8 * 4);
  ASSERT_TRUE(probe.Telegram(9, 40, payload, 0, kWait + 10).has_value());
  const Bytes acks = probe.BlockWords(words);
  ASSERT_EQ(acks.size(), 9u);
  for (size_t i = 0; i < 7; ++i) EXPECT_EQ(__builtin_popcount(acks[i]), 1) << i;
  EXPECT_NE(acks[7] | acks[8], 0);
  uint32_t w = 0;
  for (uint32_t i = 0; i < 8; ++i) {
    ASSERT_TRUE(model.bus.Read(kMakerRam + 0x200 + 4 * i, 4, &w));
    EXPECT_EQ(w, words[i]) << i;
  }
  // The block is over: the next telegram is a telegram again. Telegram 10 reads four words
  // without CRC; telegram 26's block form reads four with CRC from the client's address.
  const unsigned wait10 = kWait + 6 * 4 + 10;
  const Bytes line = probe.Raw(10, 40, static_cast<uint64_t>(kMakerRam + 0x204) << 8 | 16, 128, wait10);
  size_t at = 0;
  auto bit = [&](size_t k) { return (line[k / 8] >> (k % 8)) & 1; };
  for (uint32_t i = 0; i < 4; ++i) {
    while (at < line.size() * 8 && !bit(at)) ++at;
    uint32_t v = 0;
    for (unsigned k = 0; k < 32; ++k) v |= static_cast<uint32_t>(bit(at + 1 + k)) << k;
    EXPECT_EQ(v, words[1 + i]) << i;
    at += 33;
  }
  ASSERT_TRUE(probe.Write(1, kMakerRam + 0x208, 32));
  const Bytes crcLine = probe.Raw(26, 8, 0x73, 128, kWait * 4 + 10);
  size_t from = 0;
  for (uint32_t i = 0; i < 4; ++i) {
    const auto v = DecodeReply(crcLine, 32, &from, from);
    ASSERT_TRUE(v.has_value()) << i;
    EXPECT_EQ(*v, words[2 + i]) << i;
  }
}

// Faults, and bad input that must be refused and traced without harm.
TEST_F(QlkWireTest, FaultsAndBadInput) {
  ASSERT_TRUE(probe.Activate());
  const std::string trace = ::testing::TempDir() + "/qlk-trace.txt";
  ASSERT_TRUE(model.trace.OpenFile(trace));
  ASSERT_TRUE(model.trace.SetLevel("qlk"));
  struct Case {
    const char* fault;
  } faults[] = {{"qlk-crc"}, {"qlk-silent"}, {"qlk-late"}};
  for (const Case& c : faults) {
    ASSERT_EQ(Control(model, std::string("fault ") + c.fault + " 1"), "ok");
    EXPECT_FALSE(probe.Telegram(16, 0, 0, 32).has_value()) << c.fault;
    EXPECT_EQ(probe.Telegram(16, 0, 0, 32), kMakerPart) << c.fault;
  }
  const uint64_t refused = Refused();
  // Bits before a start bit: a stray 1 and 40 zeros, then a telegram, are one refused frame and
  // one good telegram.
  Bytes b = probe.Send();
  b.insert(b.end(), {0x19, 5, 0, 0x80, 0, 0, 0, 0, 0});
  Bytes t = TelegramBytes(16, 0, 0);
  b.insert(b.end(), {0x19, static_cast<uint8_t>(t.size() - 1), 0});
  b.insert(b.end(), t.begin(), t.end());
  Bytes r = probe.Receive();
  b.insert(b.end(), r.begin(), r.end());
  b.insert(b.end(), {0x28, 7, 0});
  EXPECT_EQ(DecodeReply(probe.pipe()(b, 8), 32), kMakerPart);
  EXPECT_EQ(Refused(), refused + 1);
  // A telegram cut off by the line turn: its first byte only.
  b = probe.Send();
  b.insert(b.end(), {0x19, 0, 0, TelegramBytes(2, 32, 0)[0]});
  b.insert(b.end(), r.begin(), r.end());
  b.insert(b.end(), {0x28, 7, 0});
  EXPECT_EQ(probe.pipe()(b, 8), Bytes(8, 0));
  EXPECT_EQ(Refused(), refused + 2);
  // A wrong CRC and an unknown code: no reply.
  t = TelegramBytes(16, 0, 0);
  t[2] ^= 0x04;  // a CRC bit
  b = probe.Send();
  b.insert(b.end(), {0x19, static_cast<uint8_t>(t.size() - 1), 0});
  b.insert(b.end(), t.begin(), t.end());
  b.insert(b.end(), r.begin(), r.end());
  b.insert(b.end(), {0x28, 7, 0});
  EXPECT_EQ(probe.pipe()(b, 8), Bytes(8, 0));
  EXPECT_FALSE(probe.Telegram(30, 0, 0, 0).has_value());
  EXPECT_FALSE(probe.Telegram(26, 12, 0x53, 32).has_value());  // a length telegram 26 does not take
  EXPECT_EQ(Refused(), refused + 5);
  model.trace.SetLevel("off");
  std::ifstream f(trace);
  std::stringstream text;
  text << f.rdbuf();
  for (const char* expected : {"wrong CRC (injected)", "reply lost (injected)", "cut off by the line turn",
                               "telegram with a wrong CRC", "a code the device does not have",
                               "a length of 12 data bits"})
    EXPECT_NE(text.str().find(expected), std::string::npos) << expected;
}

// The slow window answers too late at full speed, and within the wait below its clock.
TEST_F(QlkWireTest, SlowWindowNeedsTheSlowClock) {
  ASSERT_TRUE(probe.Activate());
  ASSERT_EQ(Control(model, "fault locked off"), "ok");
  ASSERT_TRUE(probe.Telegram(28, 3, 1, 0).has_value());
  ASSERT_TRUE(probe.Write(0, 0xC1, 12));
  ASSERT_TRUE(probe.Write(1, 0xD000C000, 32));
  probe.Start(0);  // 30 MHz
  EXPECT_FALSE(probe.Read(5, 32).has_value());
  probe.Start(29);  // 1 MHz
  EXPECT_EQ(probe.Read(5, 32), 0u);
}

TEST_F(QlkWireTest, HdlSessionSpeaksText) {
  bool held = false;
  HdlSession hdl(model.qlk, [&](bool h) { held = h; model.SetHdlReset(h); }, model.trace);
  EXPECT_NE(std::string(HdlSession::Greeting()).find("Welcome!"), std::string::npos);
  EXPECT_EQ(hdl.Execute("release"), "OK");
  EXPECT_EQ(hdl.Execute("qlk_set_timeout 127"), "OK");
  auto telegram = [&](unsigned code, unsigned n, uint64_t data, unsigned reply) {
    // The text carries the telegram's first 64 bits without lead-in zeros.
    Bytes t = TelegramBytes(code, n, data);
    std::vector<bool> bits;
    for (size_t i = 0; i < t.size() * 8; ++i) bits.push_back((t[i / 8] >> (i % 8)) & 1);
    size_t s = 0;
    while (!bits[s]) ++s;
    const unsigned length = 1 + 11 + n + 6;
    uint64_t v = 0;
    for (unsigned i = 0; i < length && i < 64; ++i) v |= static_cast<uint64_t>(bits[s + i]) << i;
    char cmd[96];
    snprintf(cmd, sizeof cmd, "qlk_telegram 0x%X%08X %u %u %u", static_cast<unsigned>(v >> 32),
             static_cast<unsigned>(v), length, reply > 32 ? 39 : reply + 7, reply > 32 ? reply / 32 : 1);
    return hdl.Execute(cmd);
  };
  EXPECT_EQ(telegram(16, 0, 0, 32), "0x1153C083");
  EXPECT_EQ(telegram(21, 0, 0, 0), "TIMEOUT");  // before the key
  EXPECT_EQ(telegram(17, 48, kActivationKey, 16), "0x1");  // 66 bits: the CRC is checked over the 64 that came
  EXPECT_EQ(telegram(21, 0, 0, 0), "0x0");
  EXPECT_EQ(telegram(2, 32, 0, 32), "0x1153C083");
  EXPECT_EQ(hdl.Execute("qlk_telegram 0x157F1CF 25 14 1"), "0x7F");  // the fixed telegram 7
  EXPECT_EQ(model.qlk.MaxWait(), 127u);
  EXPECT_EQ(telegram(9, 40, 0, 0), "TIMEOUT");  // block writes have no text form
  EXPECT_EQ(hdl.Execute("qlk_telegram 0x147F1CF 25 14 1"), "TIMEOUT");  // a wrong CRC bit
  EXPECT_EQ(hdl.Execute("drive qlk0=1 qlk1=L porst_n=0 trst_n=1 testmode_n=1"), "OK");
  EXPECT_TRUE(held);
  EXPECT_EQ(telegram(16, 0, 0, 32), "TIMEOUT");
  EXPECT_EQ(hdl.Execute("drive qlk0=1 qlk1=Z porst_n=Z trst_n=1 testmode_n=Z"), "OK");
  EXPECT_FALSE(held);
  EXPECT_EQ(telegram(2, 32, 0, 32), "TIMEOUT");  // the reset line closed the port
  for (const char* bad : {"drive qlk0=2", "drive foo=1", "qlk_telegram 0x1", "qlk_telegram zz 25 14 1", "hello", ""})
    EXPECT_EQ(hdl.Execute(bad).rfind("ERROR", 0), 0u) << bad;
  EXPECT_EQ(hdl.Execute(std::string(HdlSession::kMaxCommand + 1, 'x')), "ERROR command too long");
}

}  // namespace
}  // namespace sim

namespace sim {
namespace {

// krvsim as its own process on the H5 board, with the HDL port.
class KrvsimQlkTest : public test::SimBoard {
 protected:
  std::string BoardText() override { return test::BoardFileText("zr-newer-qlk.ini"); }
  std::vector<std::string> ExtraArgs() override { return {"--hdl", "127.0.0.1:0"}; }
  int HdlPort() const {
    const size_t at = startLine_.find(" hdl=127.0.0.1:");
    return at == std::string::npos ? -1 : std::stoi(startLine_.substr(at + 15));
  }
  // One NUL-terminated answer of the HDL port.
  static std::string Answer(test::TcpLink& link) {
    std::string text;
    char c;
    while (link.ReadExact(&c, 1, 5000) && c != 0) text += c;
    return text;
  }
  static std::string Command(test::TcpLink& link, const std::string& text) {
    return link.SendAll(text.data(), text.size()) ? Answer(link) : "send failed";
  }
};

TEST_F(KrvsimQlkTest, QlkTryThroughTheBridgeReadsThePartId) {
  test::TcpLink link;
  ASSERT_TRUE(link.Connect(ftdiPort_));
  test::BridgeClient c(test::FrameTransport(link));
  uint32_t h = 0;
  ASSERT_EQ(c.Open(0, 0, "", &h), 0);
  ASSERT_EQ(c.SetBitMode(h, 0, 2), 0);
  Probe probe(
      [&](const Bytes& w, size_t n) {
        EXPECT_EQ(c.Write(h, w), 0);
        Bytes all, part;
        for (int tries = 0; tries < 1000 && all.size() < n; ++tries) {
          EXPECT_EQ(c.Read(h, static_cast<uint32_t>(n - all.size()), &part), 0);
          all.insert(all.end(), part.begin(), part.end());
        }
        return all;
      },
      false);
  // 400 kHz: divisor 74 of 30 MHz; three idle bits, then sync with 32 reply bits.
  probe.Start(74);
  probe.pipe()({0x1B, 2, 0}, 0);
  EXPECT_TRUE(probe.Telegram(16, 0, 0, 32).has_value());
  // The ID read: activation, reset, swapDR, setIR 4, swapDR.
  EXPECT_TRUE(probe.Telegram(17, 48, kActivationKey, 16).has_value());
  EXPECT_TRUE(probe.Telegram(21, 0, 0, 0).has_value());
  EXPECT_EQ(probe.Telegram(2, 32, 0xAAAAAA83, 32), kMakerPart);
  EXPECT_TRUE(probe.Telegram(19, 8, 4, 0).has_value());
  EXPECT_EQ(probe.Telegram(2, 32, 0xAAAAAA83, 32), kMakerPart);
  const std::string state = Control("state");
  EXPECT_EQ(StateField(state, "qlk_active"), "1") << state;
  EXPECT_EQ(StateField(state, "qlk_telegrams"), "6") << state;
  EXPECT_EQ(StateField(state, "qlk_refused"), "0") << state;
  EXPECT_EQ(StateField(state, "tck_hz"), "400000") << state;
}

TEST_F(KrvsimQlkTest, HdlPortServesTheSameDeviceAndSurvivesBadClients) {
  ASSERT_GT(HdlPort(), 0) << startLine_;
  ASSERT_EQ(Control("trace qlk"), "ok qlk");
  {
    // A client that closes before its answer, and one that leaves a command unfinished.
    test::TcpLink rude;
    ASSERT_TRUE(rude.Connect(HdlPort()));
    // Corked, the command leaves with the close in one segment: krvsim never reads it while the
    // client still seems to wait for its answer (which would run it).
    const int cork = 1;
    ASSERT_EQ(setsockopt(rude.Fd(), IPPROTO_TCP, TCP_CORK, &cork, sizeof cork), 0);
    ASSERT_TRUE(rude.SendAll("qlk_telegram 0x9FE1 18 39 1", 27));
    rude.Close();
    ASSERT_TRUE(rude.Connect(HdlPort()));
    EXPECT_NE(Answer(rude).find("Welcome!"), std::string::npos);
    const std::string huge(HdlSession::kMaxCommand + 100, 'x');
    EXPECT_EQ(Command(rude, huge), "ERROR command too long");
    EXPECT_EQ(Command(rude, "qlk_tele"), "ERROR unknown command");
  }
  test::TcpLink link;
  ASSERT_TRUE(link.Connect(HdlPort()));
  EXPECT_NE(Answer(link).find("Welcome!"), std::string::npos);
  EXPECT_EQ(Command(link, "release"), "OK");
  // Sync, then the fixed set_maxwait telegram, without and with a line end.
  EXPECT_EQ(Command(link, "qlk_telegram 0x9FE1 18 39 1"), "0x1153C083");
  EXPECT_EQ(Command(link, "qlk_set_timeout 127\n"), "OK");
  EXPECT_EQ(Command(link, "qlk_telegram 0x157F1CF 25 14 1"), "TIMEOUT");  // before the key
  // The wire's device: the state and counters are one.
  const std::string state = Control("state");
  EXPECT_EQ(StateField(state, "qlk_active"), "0") << state;
  EXPECT_EQ(StateField(state, "qlk_refused"), "1") << state;
  EXPECT_EQ(StateField(state, "qlk_telegrams"), "2") << state;  // the closed client's command was dropped
}

}  // namespace
}  // namespace sim
