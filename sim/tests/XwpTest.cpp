// The maker's single XWP pin and the target UART on it (sim/boards/zr-newer-xwp.ini), written
// from sim/boards/MAKER-DEVICES.md, "XWP": telegrams put on the pin as cells by hand-written MPSSE
// bytes, replies decoded with the probe side's run thresholds written again here.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "sim/ControlChannel.h"
#include "sim/Model.h"
#include "sim/tests/BridgeClient.h"
#include "sim/tests/SimBoard.h"

namespace sim {
namespace {

using XwpBytes = std::vector<uint8_t>;
using XwpBits = std::vector<bool>;

constexpr uint32_t kXwpPart = 0x0165C083;        // placeholders.ini xwp_parts
constexpr uint64_t kXwpKey = 0x5A3C96E1040FULL;  // placeholders.ini qlk_telegram17
constexpr uint32_t kXwpRam = 0xD0000000;
constexpr uint16_t kDiv6MHz = 4, kDiv5MHz = 5, kDiv7M5 = 3, kDiv3M75 = 7, kDiv10MHz = 2;  // of 30 MHz

uint8_t XwpCrcStep(uint8_t r, bool b) { return static_cast<uint8_t>((r >> 1) | ((b ^ (r & 1) ^ ((r >> 1) & 1)) << 5)); }

// A telegram's bits: start bit, code, length (63 without data), data, CRC-6 that brings the
// register to 0.
XwpBits XwpTelegramBits(unsigned code, unsigned n, uint64_t data) {
  XwpBits bits = {true};
  for (unsigned i = 0; i < 5; ++i) bits.push_back((code >> i) & 1);
  for (unsigned i = 0; i < 6; ++i) bits.push_back(((n ? n : 63) >> i) & 1);
  for (unsigned i = 0; i < n; ++i) bits.push_back((data >> i) & 1);
  uint8_t r = 0x3F;
  for (size_t i = 1; i < bits.size(); ++i) r = XwpCrcStep(r, bits[i]);
  for (int i = 0; i < 6; ++i) {
    const bool f = (r ^ (r >> 1)) & 1;
    r = XwpCrcStep(r, f);
    bits.push_back(f);
  }
  return bits;
}

// The cell code: the count made odd with a 0, each bit 3 (0) or 6 (1) cells of one level,
// alternating from high, one closing cell of the other level, zero cells in front to whole bytes.
XwpBytes XwpCells(XwpBits bits) {
  if (bits.size() % 2 == 0) bits.push_back(false);
  XwpBits cells;
  for (size_t i = 0; i < bits.size(); ++i) cells.insert(cells.end(), bits[i] ? 6 : 3, i % 2 == 0);
  cells.push_back(false);
  XwpBits padded((8 - cells.size() % 8) % 8, false);
  padded.insert(padded.end(), cells.begin(), cells.end());
  XwpBytes out(padded.size() / 8);
  for (size_t i = 0; i < padded.size(); ++i)
    if (padded[i]) out[i / 8] |= static_cast<uint8_t>(1 << (i % 8));
  return out;
}

// The probe side's reading: runs from the first level change; 2-4 cells a 0, 5-7 a 1; shorter is
// invalid, longer ends the reply when low and is invalid when high. Then the first two bits are
// dropped, and the value and six CRC bits (a 0-bit reply: six zeros) follow.
std::optional<uint64_t> XwpDecode(const XwpBytes& in, unsigned replyBits) {
  const size_t n = in.size() * 8;
  auto cell = [&](size_t k) { return ((in[k / 8] >> (k % 8)) & 1) != 0; };
  XwpBits bits;
  size_t i = 1;
  while (i < n && cell(i) == cell(0)) ++i;
  while (i < n) {
    size_t run = 0;
    while (i + run < n && cell(i + run) == cell(i)) ++run;
    if (run < 2) return std::nullopt;
    if (run > 7 || i + run >= n) {
      if (cell(i)) return std::nullopt;
      break;
    }
    bits.push_back(run >= 5);
    i += run;
  }
  if (bits.size() < 2 + replyBits + 6) return std::nullopt;
  uint64_t v = 0;
  uint8_t r = 0x3F;
  for (unsigned k = 0; k < replyBits + 6; ++k) {
    if (k < replyBits) v |= static_cast<uint64_t>(bits[2 + k]) << k;
    r = XwpCrcStep(r, bits[2 + k]);
    if (replyBits == 0 && bits[2 + k]) return std::nullopt;
  }
  if (replyBits && r != 0) return std::nullopt;
  return v;
}

using XwpPipe = std::function<XwpBytes(const XwpBytes& write, size_t read)>;

// A model D probe on the single pin: TCK an input, TDI the pin, ACBUS5/ACBUS4 the direction,
// ADBUS6 the UART select.
class XwpProbe {
 public:
  explicit XwpProbe(XwpPipe pipe) : pipe_(std::move(pipe)) {}
  void Start(uint16_t divisor) {
    pipe_({0x8A, 0x97, 0x8D, 0x80, 0x00, 0x4A, 0x82, 0x13, 0x33, 0x86, Lo(divisor), 0}, 0);
  }
  void Clock(uint16_t divisor) { pipe_({0x86, Lo(divisor), static_cast<uint8_t>(divisor >> 8)}, 0); }
  // Cells sent, the line turned, `read` bytes of cells read back.
  XwpBytes Cells(const XwpBytes& cells, size_t read) {
    XwpBytes b = {0x82, 0x23, 0x33, 0x19, Lo(cells.size() - 1), static_cast<uint8_t>((cells.size() - 1) >> 8)};
    b.insert(b.end(), cells.begin(), cells.end());
    b.insert(b.end(), {0x82, 0x13, 0x33, 0x28, Lo(read - 1), static_cast<uint8_t>((read - 1) >> 8), 0x87});
    return pipe_(b, read);
  }
  XwpBytes Raw(unsigned code, unsigned n, uint64_t data, unsigned replyBits, unsigned wait = 20) {
    return Cells(XwpCells(XwpTelegramBits(code, n, data)), (wait + 6 * replyBits + 55) / 8);
  }
  std::optional<uint64_t> Telegram(unsigned code, unsigned n, uint64_t data, unsigned replyBits) {
    return XwpDecode(Raw(code, n, data, replyBits), replyBits);
  }
  bool Write(unsigned code, uint32_t value, unsigned width) {
    return Telegram(8, width + 4, code | static_cast<uint64_t>(value) << 4, 0).has_value();
  }
  // Block words as plain cells (0, 1, the word, six 0), one answer byte each, two after the last.
  XwpBytes BlockWords(const std::vector<uint32_t>& words) {
    XwpBytes b;
    size_t in = 0;
    for (size_t i = 0; i < words.size(); ++i) {
      const uint64_t v = 2 + static_cast<uint64_t>(words[i]) * 4;
      b.insert(b.end(), {0x82, 0x23, 0x33, 0x19, 4, 0});
      for (int k = 0; k < 5; ++k) b.push_back(static_cast<uint8_t>(v >> (8 * k)));
      const uint8_t n = i + 1 == words.size() ? 2 : 1;
      b.insert(b.end(), {0x82, 0x13, 0x33, 0x28, static_cast<uint8_t>(n - 1), 0});
      in += n;
    }
    b.push_back(0x87);
    return pipe_(b, in);
  }
  // UART: ADBUS6 high; the bytes (or a break of `breakBits` zeros) at 100 kbaud, the line high,
  // turned, then `window` bit times read at five samples per bit.
  XwpBytes Uart(const XwpBits& stream, unsigned window) {
    XwpBits bits = stream;
    while (bits.size() % 8) bits.push_back(true);
    XwpBytes data(bits.size() / 8);
    for (size_t i = 0; i < bits.size(); ++i)
      if (bits[i]) data[i / 8] |= static_cast<uint8_t>(1 << (i % 8));
    XwpBytes b = {0x86, Lo(299), 1, 0x80, 0x42, 0x4A, 0x82, 0x23, 0x33, 0x19, Lo(data.size() - 1), 0};
    b.insert(b.end(), data.begin(), data.end());
    const size_t read = (window * 5 + 7) / 8;
    b.insert(b.end(), {0x80, 0x42, 0x4A, 0x82, 0x03, 0x33, 0x82, 0x13, 0x33, 0x86, 59, 0, 0x28, Lo(read - 1),
                       static_cast<uint8_t>((read - 1) >> 8), 0x87});
    return pipe_(b, read);
  }
  XwpPipe& pipe() { return pipe_; }

 private:
  static uint8_t Lo(size_t v) { return static_cast<uint8_t>(v & 0xFF); }
  XwpPipe pipe_;
};

XwpBits XwpUartBits(const XwpBytes& bytes, bool stop = true) {
  XwpBits bits;
  for (uint8_t b : bytes) {
    bits.push_back(true);
    bits.push_back(false);
    for (int i = 0; i < 8; ++i) bits.push_back((b >> i) & 1);
    bits.push_back(stop);
  }
  bits.insert(bits.end(), 4, true);
  return bits;
}

// The probe side's UART reading: bytes of 0xFF are idle; otherwise the first 0 is the start bit
// and the data bits are the samples 7, 12, ... 42 cells after it; 47 cells later the walk goes on.
XwpBytes XwpUartDecode(XwpBytes s) {
  XwpBytes out;
  for (size_t at = 0; at + 7 < s.size();) {
    if (s[at] == 0xFF) {
      ++at;
      continue;
    }
    size_t start = at * 8;
    while ((s[start / 8] >> (start % 8)) & 1) ++start;
    uint8_t v = 0;
    for (int i = 0; i < 8; ++i) {
      const size_t k = start + 7 + 5 * i;
      if (k / 8 < s.size() && ((s[k / 8] >> (k % 8)) & 1)) v |= static_cast<uint8_t>(1 << i);
    }
    out.push_back(v);
    const size_t end = start + 47;
    for (size_t k = at * 8; k < end && k / 8 < s.size(); ++k) s[k / 8] |= static_cast<uint8_t>(1 << (k % 8));
    at = end / 8;
  }
  return out;
}

Board XwpLoadBoard(const std::string& name, const std::string& extra) {
  IniFile ini;
  std::string error;
  Board board;
  EXPECT_TRUE(ini.Parse(test::BoardFileText(name) + "\n" + extra, &error)) << error;
  EXPECT_TRUE(board.FromIni(ini, &error)) << error;
  return board;
}

class XwpPinTest : public ::testing::Test {
 protected:
  explicit XwpPinTest(const std::string& extra = {}, uint16_t divisor = kDiv6MHz)
      : model(XwpLoadBoard("zr-newer-xwp.ini", extra)),
        probe([this](const XwpBytes& w, size_t n) { return Io(w, n); }) {
    std::string error;
    EXPECT_TRUE(model.Start(&error)) << error;
    model.chip.SetBitMode(0, 0, Ft2232::kModeMpsse);
    probe.Start(divisor);
  }
  XwpBytes Io(const XwpBytes& w, size_t n) {
    model.chip.Write(0, w.data(), w.size());
    auto& rx = model.chip.At(0).rx;
    EXPECT_EQ(rx.size(), n);
    XwpBytes out(rx.begin(), rx.end());
    rx.clear();
    return out;
  }
  std::string Control(const std::string& command) { return ControlChannel(model).Execute(command); }
  uint64_t Refused() const { return model.trace.counters.qlkRefused; }
  std::string State(const std::string& key) {
    const std::string s = Control("state");
    const size_t at = s.find(" " + key + "=");
    return at == std::string::npos ? "?" : s.substr(at + key.size() + 2, s.find(' ', at + 1) - at - key.size() - 2);
  }

  Model model;
  XwpProbe probe;
};

TEST_F(XwpPinTest, TelegramsOfOddAndEvenBitCountsAreAnswered) {
  // Sync has 18 bits (even: a 0 is appended), set_maxwait with 1 data bit 19, with 2 data bits 20.
  EXPECT_EQ(probe.Telegram(16, 0, 0, 32), kXwpPart);
  ASSERT_TRUE(probe.Telegram(17, 48, kXwpKey, 16).has_value());
  EXPECT_EQ(probe.Telegram(7, 1, 1, 1), 1u);
  EXPECT_EQ(probe.Telegram(7, 2, 2, 2), 2u);
  EXPECT_EQ(probe.Telegram(21, 0, 0, 0), 0u);  // a 0-bit reply: the two bits and six zeros
  EXPECT_EQ(probe.Telegram(2, 32, 0, 32), kXwpPart);
  EXPECT_EQ(Refused(), 0u);
}

TEST_F(XwpPinTest, ClientAccessAndBlockWordsTakenAndRefused) {
  ASSERT_TRUE(probe.Telegram(17, 48, kXwpKey, 16).has_value());
  ASSERT_TRUE(probe.Telegram(28, 3, 1, 0).has_value());
  ASSERT_TRUE(probe.Write(0, 0xC1, 12));
  // Locked: the words are refused, no answer bit at all, and the block ends.
  const uint64_t payload = static_cast<uint64_t>(kXwpRam + 0x200) << 8 | (4 * 4);
  const std::vector<uint32_t> words = {0x11111111, 0xA5A5A5A5, 0x80000001, 0xCAFEF00D};
  ASSERT_TRUE(probe.Telegram(9, 40, payload, 0).has_value());
  XwpBytes acks = probe.BlockWords(words);
  for (uint8_t a : acks) EXPECT_EQ(a, 0);
  const uint32_t key[4] = {0x11223344, 0x55667788, 0x99AABBCC, 0xDDEEFF00};
  for (uint32_t w : key) EXPECT_TRUE(probe.Write(4, w, 32));
  ASSERT_TRUE(probe.Telegram(9, 40, payload, 0).has_value());
  acks = probe.BlockWords(words);
  ASSERT_EQ(acks.size(), 5u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(__builtin_popcount(acks[i]), 1) << i;
  EXPECT_NE(acks[3] | acks[4], 0);
  for (uint32_t i = 0; i < 4; ++i) {
    uint32_t w = 0;
    ASSERT_TRUE(model.bus.Read(kXwpRam + 0x200 + 4 * i, 4, &w));
    EXPECT_EQ(w, words[i]) << i;
  }
  // Read back through the client: address, then code 5.
  ASSERT_TRUE(probe.Write(1, kXwpRam + 0x204, 32));
  EXPECT_EQ(probe.Telegram(26, 7, 80 + 5, 32), 0xA5A5A5A5u);
}

struct XwpClockCase {
  int skewPpm;
  uint16_t divisor;
  bool decodes;
};

class XwpSkewTest : public ::testing::TestWithParam<XwpClockCase> {};

TEST_P(XwpSkewTest, SamplingClockAgainstTheDevicesTimeBase) {
  const XwpClockCase c = GetParam();
  struct Fixture : XwpPinTest {
    Fixture(int ppm, uint16_t d) : XwpPinTest("[xwp]\nxwp_skew_ppm=" + std::to_string(ppm), d) {}
    void TestBody() override {}
    std::optional<uint64_t> Sync() { return probe.Telegram(16, 0, 0, 32); }
  } f(c.skewPpm, c.divisor);
  const auto v = f.Sync();
  EXPECT_EQ(v.has_value() && *v == kXwpPart, c.decodes);
}

// 6 MHz gives runs of exactly 3 and 6 cells; 3.75 and 10 MHz are outside the device's tolerance;
// a slow device time base (+20 %) is read at 5 MHz, a fast one (-20 %) at 7.5 MHz, not at 6.
INSTANTIATE_TEST_SUITE_P(Clocks, XwpSkewTest,
                         ::testing::Values(XwpClockCase{0, kDiv6MHz, true}, XwpClockCase{0, kDiv3M75, false},
                                           XwpClockCase{0, kDiv10MHz, false}, XwpClockCase{200000, kDiv6MHz, false},
                                           XwpClockCase{200000, kDiv5MHz, true}, XwpClockCase{-200000, kDiv6MHz, false},
                                           XwpClockCase{-200000, kDiv7M5, true}));

class XwpWakeTest : public XwpPinTest {
 protected:
  XwpWakeTest() : XwpPinTest("[xwp]\nxwp_wake=required") {}
  // The probe side's wake-up pattern: 0x55 bytes at a third of the sampling clock.
  void WakeUp(size_t bytes) {
    probe.Clock(3 * (kDiv6MHz + 1) - 1);
    XwpBytes b = {
        0x82, 0x23, 0x33, 0x19, static_cast<uint8_t>((bytes - 1) & 0xFF), static_cast<uint8_t>((bytes - 1) >> 8)};
    b.insert(b.end(), bytes, 0x55);
    b.insert(b.end(), {0x82, 0x13, 0x33});
    probe.pipe()(b, 0);
    probe.Clock(kDiv6MHz);
  }
};

TEST_F(XwpWakeTest, SilentUntilTheWakeUpRun) {
  EXPECT_FALSE(probe.Telegram(16, 0, 0, 32).has_value());
  WakeUp(60);  // 480 0 bits: too few
  EXPECT_FALSE(probe.Telegram(16, 0, 0, 32).has_value());
  EXPECT_EQ(State("xwp_awake"), "0");
  WakeUp(500);  // 4000 0 bits
  EXPECT_EQ(State("xwp_awake"), "1");
  EXPECT_EQ(probe.Telegram(16, 0, 0, 32), kXwpPart);
}

TEST_F(XwpPinTest, BadInputIsRefusedAndTraced) {
  ASSERT_EQ(Control("trace xwp"), "ok xwp");
  // A 0.17 µs pulse, a line held high for 10 µs, a telegram cut by the line turn, a frame
  // without a start bit: no reply for any, each counted.
  const XwpBytes sync = XwpCells(XwpTelegramBits(16, 0, 0));
  const XwpBytes cases[] = {
      {0x00, 0x02, 0x00},
      {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00},
      XwpBytes(sync.begin(), sync.begin() + 6),
      XwpCells({false, false, true}),
  };
  uint64_t refused = Refused();
  for (const XwpBytes& c : cases) {
    EXPECT_FALSE(XwpDecode(probe.Cells(c, 30), 32).has_value());
    EXPECT_EQ(Refused(), ++refused);
  }
  // Injected faults: a glitch and a lost reply, then answers again.
  ASSERT_EQ(Control("fault xwp-glitch 1"), "ok");
  EXPECT_FALSE(probe.Telegram(16, 0, 0, 32).has_value());
  ASSERT_EQ(Control("fault xwp-silent 1"), "ok");
  EXPECT_FALSE(probe.Telegram(16, 0, 0, 32).has_value());
  EXPECT_EQ(probe.Telegram(16, 0, 0, 32), kXwpPart);
}

TEST_F(XwpPinTest, TargetUartAnswersItsScriptAndTracesBreaksAndBadBytes) {
  ASSERT_EQ(Control("uart-reply 4F4B0D"), "ok");
  // The target takes the bytes and answers the queued bytes once, one bit time after the turn.
  EXPECT_EQ(XwpUartDecode(probe.Uart(XwpUartBits({0x41, 0x54, 0x0D}), 60)), (XwpBytes{0x4F, 0x4B, 0x0D}));
  EXPECT_EQ(State("uart_rx"), "41540D");
  EXPECT_TRUE(XwpUartDecode(probe.Uart(XwpUartBits({0x00}), 40)).empty());
  // With echo the bytes come back first.
  ASSERT_EQ(Control("uart-echo on"), "ok");
  ASSERT_EQ(Control("uart-reply 21"), "ok");
  EXPECT_EQ(XwpUartDecode(probe.Uart(XwpUartBits({0x3F}), 40)), (XwpBytes{0x3F, 0x21}));
  // A break of 20 bit times, and a byte without its stop bit: traced, not taken.
  XwpBits brk(20, false);
  brk.insert(brk.end(), 4, true);
  probe.Uart(brk, 8);
  EXPECT_EQ(State("uart_breaks"), "1");
  probe.Uart(XwpUartBits({0x5A}, false), 8);
  EXPECT_EQ(State("uart_errors"), "1");
  EXPECT_EQ(State("uart_rx"), "41540D003F");
  // The pin goes back to the device.
  probe.Start(kDiv6MHz);
  EXPECT_EQ(probe.Telegram(16, 0, 0, 32), kXwpPart);
}

// A serial target on the pin answers in place of the script: the 16-bit pin loader's 0xD5, then
// the compact monitor.
class XwpSerialPinTest : public XwpPinTest {
 protected:
  XwpSerialPinTest() : XwpPinTest("[serial]\ncarrier=pin\nboot=asc16\nloader_size=32\nmonitor_size=64\n") {}
};

TEST_F(XwpSerialPinTest, TheSerialTargetAnswersOnThePin) {
  ASSERT_EQ(Control("uart-reply 4F4B"), "ok");
  EXPECT_EQ(XwpUartDecode(probe.Uart(XwpUartBits({0x00}), 40)), XwpBytes{0xD5});
  XwpBytes images = SerialLoaderImage(model.serial.Setup(), SerialVariant::Loma);
  const XwpBytes monitor = SerialMonitorImage(model.serial.Setup(), SerialVariant::Loma);
  images.insert(images.end(), monitor.begin(), monitor.end());
  EXPECT_EQ(XwpUartDecode(probe.Uart(XwpUartBits(images), 40)), XwpBytes{0xAA});
  EXPECT_EQ(XwpUartDecode(probe.Uart(XwpUartBits({0x93}), 60)), (XwpBytes{0xAA, 0xEA}));
  EXPECT_EQ(State("rate"), "100000");
  // A reset brings the loader back.
  model.PulseReset();
  EXPECT_EQ(State("serial"), "bsl");
}

// The SarnA loader on the pin: the mode byte of the half-duplex line answered 0x5D.
class XwpSarnPinTest : public XwpPinTest {
 protected:
  XwpSarnPinTest() : XwpPinTest("[serial]\ncarrier=pin\nboot=sarna\nmonitor_size=64\n") {}
};

TEST_F(XwpSarnPinTest, TheSarnLoaderAnswersItsModeByte) {
  EXPECT_TRUE(XwpUartDecode(probe.Uart(XwpUartBits({0x00}), 40)).empty());
  EXPECT_EQ(XwpUartDecode(probe.Uart(XwpUartBits({0x12}), 40)), XwpBytes{0x5D});
}

TEST(XwpBoard, MalformedKeysAreRefused) {
  const char* bad[] = {
      "[xwp]\ndir=X",        "[xwp]\nxwp_wake=maybe", "[xwp]\nxwp_skew_ppm=12a", "[xwp]\nxwp_skew_ppm=900000",
      "[xwp]\nuart_baud=10", "[qlk]\ndir=L3"};
  for (const char* extra : bad) {
    IniFile ini;
    std::string error;
    Board board;
    ASSERT_TRUE(ini.Parse(test::BoardFileText("zr-newer-zs.ini") + "\n" + extra, &error)) << error;
    EXPECT_FALSE(board.FromIni(ini, &error)) << extra;
    EXPECT_NE(error.find("["), std::string::npos) << extra;
  }
}

// krvsim as its own process: the probe side's XWP try through the bridge.
class KrvsimXwpTest : public test::SimBoard {
 protected:
  std::string BoardText() override { return test::BoardFileText("zr-newer-xwp.ini"); }
};

TEST_F(KrvsimXwpTest, XwpTryFindsTheDeviceAfterTheSwdFormFails) {
  test::TcpLink link;
  ASSERT_TRUE(link.Connect(ftdiPort_));
  test::BridgeClient c(test::FrameTransport(link));
  uint32_t h = 0;
  ASSERT_EQ(c.Open(0, 0, "", &h), 0);
  ASSERT_EQ(c.SetBitMode(h, 0, 2), 0);
  XwpProbe probe([&](const XwpBytes& w, size_t n) {
    EXPECT_EQ(c.Write(h, w), 0);
    XwpBytes all, part;
    for (int tries = 0; tries < 1000 && all.size() < n; ++tries) {
      EXPECT_EQ(c.Read(h, static_cast<uint32_t>(n - all.size()), &part), 0);
      all.insert(all.end(), part.begin(), part.end());
    }
    return all;
  });
  probe.Start(kDiv6MHz);
  // The SWD form: 56 one bits, then the request byte of a DP IDCODE read; nothing valid answers.
  XwpBytes swd = XwpCells(XwpBits(56, true));
  XwpBits request;
  for (int i = 0; i < 8; ++i) request.push_back((0xA5 >> i) & 1);
  const XwpBytes req = XwpCells(request);
  swd.insert(swd.end(), req.begin(), req.end());
  EXPECT_FALSE(XwpDecode(probe.Cells(swd, 40), 3).has_value());
  // The telegram form at 6 MHz: sync answers the part.
  EXPECT_EQ(probe.Telegram(16, 0, 0, 32), kXwpPart);
  const std::string state = Control("state");
  EXPECT_EQ(StateField(state, "qlk_refused"), "1") << state;  // the SWD form is one frame
  EXPECT_EQ(StateField(state, "qlk_telegrams"), "1") << state;
}

}  // namespace
}  // namespace sim
