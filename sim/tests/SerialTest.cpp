// The serial target in process: each boot and monitor framing from the host's bytes, SCRM rates,
// the flash driver behind the data command, and bad input.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

#include "sim/gen/BoardFiles.h"
#include "sim/tests/TestBoard.h"

namespace sim::test {
namespace {

using Bytes = std::vector<uint8_t>;

// A board of sim/boards with its serial target; the host's side of the line at `hostRate`.
class SerialRig {
 public:
  // Builds and starts the model, then collects what the target sends in got_. The callback
  // captures `this`, so the rig must stay at its address while the model can send. A failed start
  // is an EXPECT because gtest's fatal assertions cannot be used in a constructor.
  explicit SerialRig(const std::string& file, const std::string& extra = {}) {
    model_ = std::make_unique<Model>(NamedBoard(file, extra));
    std::string error;
    EXPECT_TRUE(model_->Start(&error)) << error;
    Target().onSend = [this](const Bytes& b) { got_.insert(got_.end(), b.begin(), b.end()); };
    Target().SetHostRate(9600);
  }
  SerialTarget& Target() { return model_->serial; }
  Model& model() { return *model_; }
  // Sends bytes; returns what came back.
  Bytes Say(const Bytes& bytes) {
    // Drops leftovers of earlier traffic, so the result holds what was sent while these bytes were
    // received. Answers that come later, such as the flash driver's, need Tick() and Taken().
    got_.clear();
    for (uint8_t b : bytes) Target().Receive(b);
    return Taken();
  }
  Bytes Taken() {
    Bytes out;
    // The swap leaves got_ empty, so a byte is handed out once.
    out.swap(got_);
    return out;
  }
  // Built from the target's own setup and variant, which makes it the image this board expects;
  // the tests of bad loaders alter or replace it.
  Bytes Loader() const { return SerialLoaderImage(model_->serial.Setup(), model_->serial.Variant()); }
  Bytes Monitor() const { return SerialMonitorImage(model_->serial.Setup(), model_->serial.Variant()); }
  // The zero byte, the loader (from byte `from` on) and the monitor of an ASC loader.
  Bytes BootAsc(size_t from = 0, size_t loaderBytes = SIZE_MAX) {
    // Returns the answer to the zero byte followed by the answer to the monitor; what comes back
    // during the loader is dropped. On a plain line that makes 0xD5, 0xAA. Callers that only need
    // a running monitor look at the last byte.
    Bytes ack = Say({0x00});
    Bytes loader = Loader();
    loader.erase(loader.begin(), loader.begin() + static_cast<std::ptrdiff_t>(from));
    // The limit counts after the skip: `from` 1 with 31 bytes sends bytes 1 to 31 of the loader.
    if (loaderBytes < loader.size()) loader.resize(loaderBytes);
    Say(loader);
    Bytes out = Say(Monitor());
    ack.insert(ack.end(), out.begin(), out.end());
    return ack;
  }

 private:
  std::unique_ptr<Model> model_;
  Bytes got_;
};

// Low byte first: Le(300, 2) gives 0x2C, 0x01. Higher bytes are cut off silently, and n may be 4
// at most, as a shift by 32 or more is undefined.
Bytes Le(uint32_t v, size_t n) {
  Bytes out;
  for (size_t i = 0; i < n; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  return out;
}
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
// Sum of the bytes modulo 0x10000, as the monitor reports it for a block. The limit is tested as i
// - from < n because from + n would wrap for the default n and a `from` above zero.
uint16_t Sum16(const Bytes& b, size_t from = 0, size_t n = SIZE_MAX) {
  uint32_t s = 0;
  for (size_t i = from; i < b.size() && i - from < n; ++i) s += b[i];
  return static_cast<uint16_t>(s);
}

// The ping doubles as a probe: the pong comes back when a monitor is running, is not busy and
// shares the host's rate.
const Bytes kPing{0x93}, kPong{0xAA, 0xEA};

TEST(SerialBoot, Asc16ZeroByteLoaderMonitor) {
  SerialRig rig("skiff-ostrelx.ini");
  EXPECT_EQ(rig.Say({0x00}), Bytes{0xD5});
  EXPECT_EQ(rig.Target().CurrentPhase(), SerialTarget::Phase::Loader);
  // A good loader is silent; its success shows in the 0xAA after the monitor image.
  EXPECT_TRUE(rig.Say(rig.Loader()).empty());
  EXPECT_EQ(rig.Say(rig.Monitor()), Bytes{0xAA});
  EXPECT_EQ(rig.Say(kPing), kPong);
  EXPECT_TRUE(rig.Say({0x00}).empty()) << "a running monitor ignores the zero byte";
  EXPECT_EQ(rig.Target().Rate(), 9600U);
}

// The boot fails without any message on the line, so each case is judged by the missing 0xAA after
// the monitor and by Crashed(). Variant, start and length are applied to the image in that order.
TEST(SerialBoot, Asc16BadLoadersRunAway) {
  struct Case {
    const char* what;
    const char* extra;
    int variant;  // the image the host picked: -1 the board's own
    size_t from, bytes;
    bool boots;
  } cases[] = {
      {"one byte short", "", -1, 0, 31, false},
      {"the K-line image on a plain line", "", static_cast<int>(SerialVariant::K), 0, SIZE_MAX, false},
      {"the pin's image on a plain line", "", static_cast<int>(SerialVariant::Loma), 0, SIZE_MAX, false},
      {"the erratum's 31 bytes after the first", "[serial]\nkline=on\nbsl_erratum=on\n", -1, 1, 31, true},
      {"the full loader where the erratum takes 31", "[serial]\nkline=on\nbsl_erratum=on\n", -1, 0, SIZE_MAX, false},
  };
  for (const Case& c : cases) {
    SerialRig rig("skiff-ostrelx.ini", c.extra);
    Bytes loader =
        c.variant < 0 ? rig.Loader() : SerialLoaderImage(rig.Target().Setup(), static_cast<SerialVariant>(c.variant));
    loader.erase(loader.begin(), loader.begin() + static_cast<std::ptrdiff_t>(c.from));
    if (c.bytes < loader.size()) loader.resize(c.bytes);
    rig.Say({0x00});
    rig.Say(loader);
    const Bytes end = rig.Say(rig.Monitor());
    // On a K-line the echo of the monitor precedes the acknowledge, so the last byte decides; the
    // check for empty guards back().
    EXPECT_EQ(!end.empty() && end.back() == 0xAA, c.boots) << c.what;
    EXPECT_EQ(rig.Target().Crashed(), !c.boots) << c.what;
    if (c.boots) continue;
    // The line's echo does not depend on the target running, so one byte may return from a crashed
    // one.
    EXPECT_TRUE(rig.Say(kPing).size() <= 1) << c.what << ": only a K-line echo";
    rig.Target().Reset("test");
    EXPECT_EQ(rig.Say({0x00}).back(), 0xD5) << c.what << ": a reset brings the loader back";
  }
}

TEST(SerialBoot, KLineEchoesEveryHostByteFirst) {
  SerialRig rig("skiff-fennic.ini");
  EXPECT_EQ(rig.Say({0x00}), (Bytes{0x00, 0xD5}));
  // Two bytes are too few for a loader, so nothing but their echo comes back.
  EXPECT_EQ(rig.Say({0x12, 0x34}), (Bytes{0x12, 0x34}));
}

TEST(SerialBoot, SilentLoaderAndAlreadyRunningMonitor) {
  SerialRig rig("skiff-ostrelx.ini");
  std::string error;
  ASSERT_TRUE(rig.model().ApplyFault("bsl-silent", "on", &error)) << error;
  EXPECT_TRUE(rig.Say({0x00}).empty());
  ASSERT_TRUE(rig.model().ApplyFault("bsl-silent", "off", &error));
  // No reset in between: the zero byte swallowed by the fault left the target waiting for its
  // first byte.
  EXPECT_EQ(rig.BootAsc(), (Bytes{0xD5, 0xAA}));
}

TEST(SerialBoot, Asc32AcksAndTheDoubleExchangeErrata) {
  for (const char* extra : {"", "[serial]\nlumera_ed=on\n", "[serial]\nzrkd_bug=on\n"}) {
    SerialRig rig("skiff-zircel.ini", extra);
    // The empty extra text is the plain board, the other two switch on an erratum.
    const bool twice = *extra != 0;
    // The 0x00 here is part of the answer and no echo: the monitor image further down returns 0xAA
    // alone.
    EXPECT_EQ(rig.Say({0x00}), (Bytes{0x00, 0xD5})) << extra;
    rig.Say(rig.Loader());
    if (twice) {
      // With the erratum the first loader leads back to the boot phase, so zero byte and loader go
      // over the line twice before the monitor may follow.
      EXPECT_EQ(rig.Target().CurrentPhase(), SerialTarget::Phase::Bsl) << extra;
      EXPECT_EQ(rig.Say({0x00}), (Bytes{0x00, 0xD5})) << extra;
      rig.Say(rig.Loader());
    }
    EXPECT_EQ(rig.Say(rig.Monitor()), Bytes{0xAA}) << extra;
    // The Zircel monitor's calls carry no argument.
    EXPECT_EQ(rig.Say({0x9D, 0x31}), (Bytes{0xAA, 0xEA})) << extra;
  }
  // The K-line erratum: the loader without its first byte.
  SerialRig rig("skiff-zircel.ini", "[serial]\nkline=on\nlumera_kline=on\n");
  rig.Say({0x00});
  Bytes loader = rig.Loader();
  loader.erase(loader.begin());
  rig.Say(loader);
  const Bytes end = rig.Say(rig.Monitor());
  // Just the last byte is compared, because the K-line echo of the monitor comes before it.
  EXPECT_EQ(end.back(), 0xAA);
}

// The monitor goes into RAM by write commands and is started by a go command. A command is sent
// with its complement, an address or data with an XOR; 0x79 accepts a step and 0x1F refuses it.
// The refused steps come after the upload and must not disturb it.
TEST(SerialBoot, SystemLoaderGetWriteMemoryGo) {
  SerialRig rig("skiff-cortexm.ini");
  EXPECT_TRUE(rig.Say({0x00}).empty()) << "0x7F is the system loader's detection byte";
  EXPECT_EQ(rig.Say({0x7F}), Bytes{0x79});
  // In the answer 11 is the number of bytes that follow, less one: 0x31 and eleven command codes.
  // The closing 0x79 is not counted.
  EXPECT_EQ(rig.Say({0x00, 0xFF}),
            (Bytes{0x79, 11, 0x31, 0x00, 0x01, 0x02, 0x11, 0x21, 0x31, 0x43, 0x63, 0x73, 0x82, 0x92, 0x79}));
  const Bytes monitor = rig.Monitor();
  ASSERT_EQ(monitor.size(), 300U);
  const uint32_t base = 0x20000000;
  auto addr = [](uint32_t a) {
    Bytes b{static_cast<uint8_t>(a >> 24), static_cast<uint8_t>(a >> 16), static_cast<uint8_t>(a >> 8),
            static_cast<uint8_t>(a)};
    // The address goes high byte first, then the XOR of its four bytes: 0x20000000 becomes 20 00
    // 00 00 20.
    b.push_back(b[0] ^ b[1] ^ b[2] ^ b[3]);
    return b;
  };
  // 127, 127 and 46 bytes, each with its count byte and XOR.
  for (size_t at = 0; at < monitor.size(); at += 127) {
    const size_t n = std::min<size_t>(127, monitor.size() - at);
    // The count byte holds n - 1, so 127 bytes are announced as 0x7E and the last 46 as 0x2D. The
    // XOR below includes it.
    Bytes data{static_cast<uint8_t>(n - 1)};
    data.insert(data.end(), monitor.begin() + static_cast<std::ptrdiff_t>(at),
                monitor.begin() + static_cast<std::ptrdiff_t>(at + n));
    uint8_t x = 0;
    for (uint8_t b : data) x ^= b;
    data.push_back(x);
    // One block takes three exchanges, each waiting for its 0x79: command, address, data.
    EXPECT_EQ(rig.Say({0x31, 0xCE}), Bytes{0x79});
    EXPECT_EQ(rig.Say(addr(base + static_cast<uint32_t>(at))), Bytes{0x79});
    EXPECT_EQ(rig.Say(data), Bytes{0x79}) << at;
  }
  EXPECT_EQ(rig.Say({0x31, 0xCF}), Bytes{0x1F}) << "a wrong complement";
  // A refusal costs just that step: the same command with the right complement is taken at once.
  EXPECT_EQ(rig.Say({0x31, 0xCE}), Bytes{0x79});
  Bytes bad = addr(base);
  bad.back() ^= 1;
  EXPECT_EQ(rig.Say(bad), Bytes{0x1F}) << "a wrong address XOR";
  // Go to the address the upload started at. The phase changes as soon as the address is accepted.
  EXPECT_EQ(rig.Say({0x21, 0xDE}), Bytes{0x79});
  EXPECT_EQ(rig.Say(addr(base)), Bytes{0x79});
  EXPECT_EQ(rig.Target().CurrentPhase(), SerialTarget::Phase::Monitor);
  // The started monitor reports itself on a zero byte, not by itself as after the ASC loaders.
  EXPECT_EQ(rig.Say({0x00}), Bytes{0xAA});
  EXPECT_EQ(rig.Say(kPing), kPong);
}

// Both boot kinds share the size and monitor exchange and differ in the start: sarna stays silent
// on the zero byte and answers 0x5D to 0x6C, sarnb answers the zero byte with 0xD5.
TEST(SerialBoot, SarnLoaders) {
  for (const char* boot : {"sarna", "sarnb"}) {
    SerialRig rig("skiff-sarna.ini", std::string("[serial]\nboot=") + boot + "\n");
    const bool a = std::string(boot) == "sarna";
    EXPECT_EQ(rig.Say({0x00}), a ? Bytes{} : Bytes{0xD5}) << boot;
    if (a) {
      EXPECT_EQ(rig.Say({0x6C}), Bytes{0x5D});
    }
    const uint32_t size = static_cast<uint32_t>(rig.Monitor().size());
    // After the refusal the target takes a size again, so the right one follows without a restart.
    EXPECT_EQ(rig.Say(Le(size + 1, 4)), Bytes{0x00}) << boot << ": a wrong size is refused";
    EXPECT_EQ(rig.Say(Le(size, 4)), Bytes{0x01}) << boot;
    // 0x01 confirms the image, 0xAA comes from the monitor now running.
    EXPECT_EQ(rig.Say(rig.Monitor()), (Bytes{0x01, 0xAA})) << boot;
    EXPECT_EQ(rig.Say({0x00}), Bytes{0xA5}) << boot << ": the running monitor answers the zero byte";
    EXPECT_EQ(rig.Say(kPing), kPong) << boot;
  }
}

TEST(SerialBoot, BootModePasswordLoaderAndWords) {
  SerialRig rig("skiff-ppc.ini");
  const Bytes password{0xFE, 0xED, 0xFA, 0xCE, 0xCA, 0xFE, 0xBE, 0xEF};
  // The echo is the check: a byte comes back when it matches the password.
  EXPECT_EQ(rig.Say(password), password);
  // Address 0x40000000 and length 0x64 = 100 bytes, high byte first. The length has to match the
  // loader image, as the next line asserts.
  const Bytes header{0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x64};
  ASSERT_EQ(rig.Loader().size(), 0x64U);
  EXPECT_EQ(rig.Say(header), header);
  EXPECT_EQ(rig.Say(rig.Loader()), rig.Loader());
  // The started loader has changed the target's rate while the host is still at 9600, so the first
  // ping is lost.
  EXPECT_EQ(rig.Target().Rate(), 115200U);
  EXPECT_TRUE(rig.Say(kPing).empty()) << "the loader runs at 115200 baud";
  rig.Target().SetHostRate(115200);
  EXPECT_EQ(rig.Say(kPing), kPong);
  Bytes monitor = rig.Monitor();
  ASSERT_EQ(monitor.size(), 1026U);
  // The second stage is counted in 32-bit words: 256 * 4 = 1024 bytes go over the line, the last
  // two of the image do not.
  monitor.resize(1024);
  EXPECT_TRUE(rig.Say({0x40, 0x00, 0x10, 0x00, 0x00, 0x00, 0x01, 0x00}).empty()) << "256 words";
  EXPECT_EQ(rig.Say(monitor), Bytes{0xAA});
  EXPECT_EQ(rig.Say(kPing), kPong);

  SerialRig wrong("skiff-ppc.ini");
  // 0xFE and 0xED match and are echoed; 0x00 stands where 0xFA belongs.
  EXPECT_EQ(wrong.Say({0xFE, 0xED, 0x00}), (Bytes{0xFE, 0xED})) << "a wrong password byte is not echoed";
  EXPECT_TRUE(wrong.Target().Crashed());
}

// ---- The monitor ------------------------------------------------------------------------------

TEST(SerialMonitor, SixteenBitFraming) {
  SerialRig rig("skiff-ostrelx.ini");
  ASSERT_EQ(rig.BootAsc().back(), 0xAA);
  const Bytes a{0x00, 0x01, 0xFF};  // 0xFF0100, 3 bytes
  // A word goes low byte first like the address, so 0x1234 is sent as 0x34, 0x12 and read back in
  // that order.
  EXPECT_EQ(rig.Say(Cat({{0x82}, a, {0x34, 0x12}})), (Bytes{0xAA, 0xEA}));
  EXPECT_EQ(rig.Say(Cat({{0x83}, a})), (Bytes{0xAA, 0x34, 0x12, 0xEA}));
  Bytes data(300);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + 3);
  const uint16_t sum = Sum16(data);
  EXPECT_EQ(rig.Say(Cat({{0x84}, a, Le(300, 2), data})),
            (Bytes{0xAA, static_cast<uint8_t>(sum), static_cast<uint8_t>(sum >> 8), 0xEA}));
  const Bytes read = rig.Say(Cat({{0x85}, a, Le(300, 2)}));
  // Acknowledge, data, two bytes of sum, command end: 304 bytes.
  ASSERT_EQ(read.size(), 1 + 300 + 2 + 1U);
  EXPECT_EQ(Bytes(read.begin() + 1, read.begin() + 301), data);
  EXPECT_EQ(read[301] | read[302] << 8, sum);
  // Function calls: EINIT, SRST, OstrelINIT with its word; an unknown one is not answered.
  EXPECT_EQ(rig.Say({0x9D, 0x31}), (Bytes{0xAA, 0xEA}));
  EXPECT_EQ(rig.Say({0x9D, 0x32}), (Bytes{0xAA, 0xEA}));
  EXPECT_EQ(rig.Say({0x9D, 0x34, 0x01, 0x00}), (Bytes{0xAA, 0xEA}));
  // The function byte 0x9D is acknowledged before the call is known; the missing 0xEA tells the
  // host that it was not carried out.
  EXPECT_EQ(rig.Say({0x9D, 0x77}), Bytes{0xAA});
  EXPECT_EQ(rig.Say(kPing), kPong);
  // 0x9E: the user program runs and the monitor is gone until a reset.
  EXPECT_EQ(rig.Say(Cat({{0x9E}, {0x00, 0x00, 0xC0}})), (Bytes{0xAA, 0xEA}));
  EXPECT_TRUE(rig.Say(kPing).empty());
  // The spaces around the text keep it from matching part of another field.
  EXPECT_NE(rig.model().StateText().find(" serial=user "), std::string::npos) << rig.model().StateText();
  rig.Target().Reset("test");
  EXPECT_EQ(rig.Say({0x00}), Bytes{0xD5});
}

TEST(SerialMonitor, BadInputIsTracedAndSurvived) {
  SerialRig rig("skiff-ostrelx.ini");
  ASSERT_EQ(rig.BootAsc().back(), 0xAA);
  // Unknown commands are ignored; the next ping answers.
  EXPECT_TRUE(rig.Say({0x11, 0x7E}).empty());
  EXPECT_EQ(rig.Say(kPing), kPong);
  // Flash is read-only, RAM-outside writes are dropped; reads beyond the map give zeros.
  EXPECT_EQ(rig.Say({0x82, 0x00, 0x00, 0xC0, 0x00, 0x00}), (Bytes{0xAA, 0xEA}));
  // Still 0xFFFF: the write of zeros above was answered like a good one, yet changed nothing. A
  // host has to read back to notice.
  EXPECT_EQ(rig.Say({0x83, 0x00, 0x00, 0xC0}), (Bytes{0xAA, 0xFF, 0xFF, 0xEA}));
  // Four zero bytes and their sum, also zero, in two bytes.
  EXPECT_EQ(rig.Say({0x85, 0x00, 0x00, 0x80, 0x04, 0x00}), (Bytes{0xAA, 0, 0, 0, 0, 0, 0, 0xEA}));
  // A block longer than the monitor takes is refused without an answer past the acknowledge.
  EXPECT_EQ(rig.Say({0x84, 0x00, 0x00, 0xFF, 0x01, 0x10}), Bytes{0xAA});
  // The refused length was 0x1001 = 4097 and no data followed. An answer now shows that the
  // monitor is not still waiting for the block.
  EXPECT_EQ(rig.Say(kPing), kPong);
  // Injected: a wrong block sum, and garbled answer bytes.
  std::string error;
  ASSERT_TRUE(rig.model().ApplyFault("mon-sum", "1", &error)) << error;
  // The true sum is 0x10 + 0x20 = 0x30; the fault makes it 0x31.
  EXPECT_EQ(rig.Say({0x84, 0x00, 0x00, 0xFF, 0x02, 0x00, 0x10, 0x20}), (Bytes{0xAA, 0x31, 0x00, 0xEA}));
  ASSERT_TRUE(rig.model().ApplyFault("ser-garble", "2", &error)) << error;
  // Two garbled bytes were ordered and the pong uses up both, so the next one is whole again.
  EXPECT_EQ(rig.Say(kPing), (Bytes{0xAA ^ 0x5A, 0xEA ^ 0x5A}));
  EXPECT_EQ(rig.Say(kPing), kPong);
}

TEST(SerialMonitor, WrongRateBytesAreFramingErrors) {
  SerialRig rig("skiff-ostrelx.ini");
  ASSERT_EQ(rig.BootAsc().back(), 0xAA);
  for (unsigned host : {9312U, 9888U}) {  // 3 % either side of 9600 is still the target's rate
    rig.Target().SetHostRate(host);
    EXPECT_EQ(rig.Say(kPing), kPong) << host;
  }
  // 10000 is 4.2 % above 9600, beyond what the target takes. The byte is lost and counted, and the
  // monitor sees no command.
  rig.Target().SetHostRate(10000);
  EXPECT_TRUE(rig.Say(kPing).empty());
  EXPECT_EQ(rig.Target().FramingErrors(), 1U);
  EXPECT_NE(rig.model().StateText().find("framing_errors=1"), std::string::npos);
}

// SCRM: the words the host computes for 19200 baud move the target there; a wrong value leaves it
// at a rate the host does not use.
TEST(SerialMonitor, ScrmRatesByFamily) {
  // `good` and `wrong` are what follows 0x9D. A wrong value misses by more than the tolerance: 29
  // in the first case gives 20e6 / (32 * 30) = 20833 baud, 8.5 % above 19200.
  struct Case {
    const char* board;
    const char* extra;
    Bytes good, wrong;
  } cases[] = {
      // 20 MHz: S0BRL = floor(20e6 / (32 * 19200) - 0.5) = 32.
      {"skiff-ostrelx.ini", "", {0x33, 0x00, 32}, {0x33, 0x00, 29}},
      // 20 MHz: ASC0_BG = floor(20e6 / (16 * 19200) - 1) = 64.
      {"skiff-ostrelx.ini", "[serial]\nscrm=pemrel\n", Cat({{0x33}, Le(0x1234, 2), Le(64, 2)}),
       Cat({{0x33}, Le(0x1234, 2), Le(60, 2)})},
      // 8 MHz oscillator, N 40, P 2, K2 4: 40 MHz; BRGH = 40e6 / (10 * 19200) - 1 = 207.
      {"skiff-fennic.ini", "[serial]\nkline=off\nbsl_erratum=off\n",
       Cat({{0x33},
            Le(0xA704, 2),
            Le(0x8100, 2),
            Le(0x8000, 2),
            Le(0x8005, 2),
            Le(0x8003, 2),
            Le(0x1100, 2),
            Le(207, 2)}),
       Cat({{0x33},
            Le(0xA704, 2),
            Le(0x8100, 2),
            Le(0x8000, 2),
            Le(0x8005, 2),
            Le(0x8004, 2),
            Le(0x1100, 2),
            Le(207, 2)})},
  };
  for (const Case& c : cases) {
    for (bool good : {true, false}) {
      // A new rig for each value, since the target's rate and monitor state would carry over.
      SerialRig rig(c.board, c.extra);
      ASSERT_EQ(rig.BootAsc().back(), 0xAA) << c.board << c.extra;
      // The command end still comes at the old rate and is the same for both values; the ping
      // after the host's change tells them apart.
      EXPECT_EQ(rig.Say(Cat({{0x9D}, good ? c.good : c.wrong})), (Bytes{0xAA, 0xEA})) << c.board << c.extra;
      rig.Target().SetHostRate(19200);
      EXPECT_EQ(rig.Say(kPing), good ? kPong : Bytes{})
          << c.board << c.extra << " good=" << good << " rate=" << rig.Target().Rate();
    }
  }
  // Zircel: 40 MHz peripheral clock, BG = 40e6 / (32 * 19200) - 1 = 64.
  for (bool good : {true, false}) {
    SerialRig rig("skiff-zircel.ini");
    rig.Say({0x00});
    rig.Say(rig.Loader());
    ASSERT_EQ(rig.Say(rig.Monitor()), Bytes{0xAA});
    // Here the arguments are 32-bit words. 70 gives 40e6 / (32 * 71) = 17606 baud, 8.3 % below
    // 19200.
    EXPECT_EQ(rig.Say(Cat({{0x9D, 0x33}, Le(0x00012345, 4), Le(good ? 64 : 70, 4)})), (Bytes{0xAA, 0xEA}));
    rig.Target().SetHostRate(19200);
    EXPECT_EQ(rig.Say(kPing), good ? kPong : Bytes{}) << "zircel good=" << good;
  }
}

TEST(SerialMonitor, ThirtyTwoBitFramingAndRegisterCalls) {
  SerialRig rig("skiff-ppc.ini");
  // The password and the loader's header in one go; the boot steps are as in
  // BootModePasswordLoaderAndWords, with the host changing to 115200 once the loader is in.
  rig.Say({0xFE, 0xED, 0xFA, 0xCE, 0xCA, 0xFE, 0xBE, 0xEF, 0x40, 0, 0, 0, 0, 0, 0, 0x64});
  rig.Say(rig.Loader());
  rig.Target().SetHostRate(115200);
  Bytes monitor = rig.Monitor();
  monitor.resize(1024);
  rig.Say({0x40, 0x00, 0x10, 0x00, 0x00, 0x00, 0x01, 0x00});
  ASSERT_EQ(rig.Say(monitor), Bytes{0xAA});
  const Bytes a = Le(0x40002000, 4);
  // Addresses and data are 4 bytes each in this framing, low byte first.
  EXPECT_EQ(rig.Say(Cat({{0x82}, a, Le(0xCAFEF00D, 4)})), (Bytes{0xAA, 0xEA}));
  EXPECT_EQ(rig.Say(Cat({{0x83}, a})), Cat({{0xAA}, Le(0xCAFEF00D, 4), {0xEA}}));
  // SPR 272: the register field ((n & 0x1F) << 16) | ((n & 0x3E0) << 6).
  const uint32_t field = (272U & 0x1F) << 16 | (272U & 0x3E0) << 6;
  EXPECT_EQ(rig.Say(Cat({{0x9D, 0x42}, Le(0x7C0003A6 | field, 4), Le(0x12345678, 4)})), (Bytes{0xAA, 0xEA}));
  EXPECT_EQ(rig.Say(Cat({{0x9D, 0x43}, Le(0x7C0002A6 | field, 4)})), Cat({{0xAA}, Le(0x12345678, 4), {0xEA}}));
  // Looks past the line at the target's own register, so a write and a read that go wrong in the
  // same way would show.
  EXPECT_EQ(rig.Target().Register(272), 0x12345678U);
  EXPECT_EQ(rig.Say(Cat({{0x9D, 0x41}, Le(0x60000000, 4)})), (Bytes{0xAA, 0xEA}));
}

// ---- The flash driver behind 0x9F / 0x99 ---------------------------------------------------------

class SerialDriver : public ::testing::Test {
 protected:
  // The driver image at the RAM address `at` through block writes of the 16-bit framing, then
  // Init through 0x9F; returns what the target sent after the command end.
  static Bytes Image() {
    DriverImage image;
    std::string error;
    // EXPECT, as an ASSERT needs a function returning void.
    EXPECT_TRUE(image.Load(std::string(KRV_BIN_DIR) + "/../share/sim/flashdrv-cm-sim.bin", &error)) << error;
    return image.Bytes();
  }
  // Eight words as 16 bytes, low byte first: 8000 becomes 0x40, 0x1F.
  static Bytes InitBlock() {
    Bytes block;
    for (uint16_t w : {0, 0, 8000, 125, 8, 0, 0, 0x80FF}) {
      block.push_back(static_cast<uint8_t>(w));
      block.push_back(static_cast<uint8_t>(w >> 8));
    }
    return block;
  }
  // Ticks the model until n bytes are there, for 200 rounds with pauses of 2 ms. On time-out the
  // result is shorter than n, so callers check its size; bytes arriving together may also make it
  // longer.
  static Bytes WaitFor(SerialRig& rig, size_t n) {
    Bytes got;
    for (int i = 0; i < 200 && got.size() < n; ++i) {
      rig.model().Tick();
      Bytes more = rig.Taken();
      got.insert(got.end(), more.begin(), more.end());
      if (got.size() < n) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return got;
  }
};

TEST_F(SerialDriver, InitThroughTheSerialFraming) {
  SerialRig rig("skiff-ostrelx.ini");
  ASSERT_EQ(rig.BootAsc().back(), 0xAA);
  const Bytes image = Image();
  const Bytes at{0x00, 0x10, 0xFF};  // 0xFF1000
  const uint16_t sum = Sum16(image);
  // The length field has two bytes and the monitor limits a block, so the driver image has to fit
  // into one.
  ASSERT_EQ(rig.Say(Cat({{0x84}, at, Le(static_cast<uint32_t>(image.size()), 2), image})),
            (Bytes{0xAA, static_cast<uint8_t>(sum), static_cast<uint8_t>(sum >> 8), 0xEA}));
  // Acknowledge and end come at once, while the driver still works; its answer follows on later
  // ticks.
  EXPECT_EQ(rig.Say(Cat({{0x9F}, at, InitBlock()})), (Bytes{0xAA, 0xEA}));
  EXPECT_TRUE(rig.Say(kPing).empty()) << "a busy monitor answers no ping";
  // 17 bytes: the eight answer words and a second command end.
  const Bytes answer = WaitFor(rig, 17);
  ASSERT_EQ(answer.size(), 17U);
  // w0 TrBufSize 0x8000, w7 0.
  EXPECT_EQ(Bytes(answer.begin(), answer.begin() + 2), (Bytes{0x00, 0x80}));
  EXPECT_EQ(Bytes(answer.end() - 3, answer.end()), (Bytes{0x00, 0x00, 0xEA}));
  EXPECT_EQ(rig.Say(kPing), kPong);
  // A data command where no driver sits runs away.
  EXPECT_EQ(rig.Say(Cat({{0x9F}, {0x00, 0x20, 0xFF}, InitBlock()})), (Bytes{0xAA, 0xEA}));
  // Nothing was loaded at 0xFF2000. The command was still acknowledged, so the crash shows in the
  // unanswered ping.
  EXPECT_TRUE(rig.Say(kPing).empty());
  EXPECT_TRUE(rig.Target().Crashed());
}

// The host has to fetch the answer here: 0x9F brings just the command end, the driver's words wait
// in the target until 0x99 asks for them.
TEST_F(SerialDriver, CompactFramingKeepsTheAnswerFor0x99) {
  SerialRig rig("skiff-ostrelx.ini", "[serial]\nmonitor=compact\n");
  ASSERT_EQ(rig.BootAsc().back(), 0xAA);
  const Bytes image = Image();
  const Bytes at{0x00, 0x10, 0xFF};
  const uint16_t sum = Sum16(image);
  // No acknowledge in the compact framing.
  ASSERT_EQ(rig.Say(Cat({{0x84}, at, Le(static_cast<uint32_t>(image.size()), 2), image})),
            (Bytes{static_cast<uint8_t>(sum), static_cast<uint8_t>(sum >> 8), 0xEA}));
  EXPECT_TRUE(rig.Say({0x99}).empty()) << "nothing to give yet";
  EXPECT_EQ(rig.Say(Cat({{0x9F}, at, InitBlock()})), Bytes{0xEA});
  // MsUntilDone() turns negative when the driver has nothing left to do. The loop sets no limit of
  // its own.
  while (rig.model().driver.MsUntilDone() >= 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    rig.model().Tick();
  }
  EXPECT_TRUE(rig.Taken().empty()) << "kept, not sent";
  const Bytes answer = rig.Say({0x99});
  // Eight words and 0xEA; as elsewhere in this framing no 0xAA goes in front.
  ASSERT_EQ(answer.size(), 17U);
  EXPECT_EQ(Bytes(answer.begin(), answer.begin() + 2), (Bytes{0x00, 0x80}));
  EXPECT_EQ(answer.back(), 0xEA);
  EXPECT_EQ(rig.Say(kPing), kPong);
}

// Random bytes at random rates into every boot and framing: nothing breaks, and a reset brings the
// loader back.
TEST(SerialMonitor, RandomInputNeverBreaksTheTarget) {
  for (const char* board : {"skiff-ostrelx.ini", "skiff-fennic.ini", "skiff-zircel.ini", "skiff-ppc.ini",
                            "skiff-cortexm.ini", "skiff-sarna.ini"}) {
    SerialRig rig(board);
    // A fixed seed gives the same bytes on each run, so a failure can be repeated.
    uint32_t x = 12345;
    auto next = [&x] { return x = x * 1103515245U + 12345U; };
    for (int round = 0; round < 4; ++round) {
      for (int i = 0; i < 5000; ++i) {
        if (next() % 512 == 0) rig.Target().SetHostRate(next() % 2 ? 9600 : 115200);
        rig.Target().Receive(static_cast<uint8_t>(next() >> 24));
      }
      rig.Taken();
      rig.Target().Reset("test");
    }
    // The detection byte below needs a known rate, whatever the rounds left behind.
    rig.Target().SetHostRate(9600);
    const std::string name = board;
    // What the loader of each board listens for: the system loader 0x7F, the password loader the
    // first byte of its password, the others zero.
    const uint8_t detect = name == "skiff-cortexm.ini" ? 0x7F : name == "skiff-ppc.ini" ? 0xFE : 0x00;
    const Bytes first = rig.Say({detect});
    // This board's loader says nothing to a zero byte alone and waits for 0x6C, so silence is the
    // healthy result.
    if (name == "skiff-sarna.ini")
      EXPECT_TRUE(first.empty()) << board;
    else
      EXPECT_FALSE(first.empty()) << board;
  }
}

// ---- The generated files --------------------------------------------------------------------------

TEST(SerialGen, LibraryKeysAndImagesMatchWhatTheTargetCompares) {
  const Board board = NamedBoard("skiff-zircel.ini");
  const gen::BoardFiles files(board, "skiff-zircel");
  const std::string lib = files.SkiffLibDescription();
  for (const char* key : {"[Zircel.SKIFF-ZIRCEL.Def]", "[Zircel.SKIFF-ZIRCEL.K]", "[Zircel.SKIFF-ZIRCEL.LOMA]"})
    EXPECT_NE(lib.find(key), std::string::npos) << key << "\n" << lib;
  const std::string types = files.TypesDescription();
  for (const char* entry : {"BslStart = int:0xD0000000", "BslSize = int:32", "DefAscSkiff = str:SKIFF-ZIRCEL",
                            "[Types/Zircel/SKIFF-ZIRCEL/Core]", "RegsBaseAddr = int:", "ScrmSupport = int:1"})
    EXPECT_NE(types.find(entry), std::string::npos) << entry;
  EXPECT_NE(lib.find("Code = seclist:0xD0000000:../sim/serial/skiff-zircel-K-loader.bin;0xD0000100:"),
            std::string::npos);
  EXPECT_NE(files.Cfg().find(
                "TargIntf=KRV.SkiffTargIntf\n\n[SKIFF-ZIRCEL.Core.SkiffTargIntf]\nPortType=COMX\nPortSel=COM1\n"),
            std::string::npos)
      << files.Cfg();
  // The build's files hold the images krvsim compares, each transport its own.
  SerialSetup setup;
  std::string error;
  ASSERT_TRUE(setup.Parse(board, &error)) << error;
  for (SerialVariant v : {SerialVariant::Def, SerialVariant::K, SerialVariant::Loma}) {
    std::ifstream f(std::string(KRV_BIN_DIR) + "/../share/skiff-zircel/sim/serial/skiff-zircel-" + SerialVariantKey(v) +
                        "-loader.bin",
                    std::ios::binary);
    // A file that is not there reads as empty and fails the comparison too.
    EXPECT_EQ(Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>()), SerialLoaderImage(setup, v))
        << SerialVariantKey(v);
  }
  // The images must differ, or a host that picked the wrong transport would boot all the same.
  EXPECT_NE(SerialLoaderImage(setup, SerialVariant::Def), SerialLoaderImage(setup, SerialVariant::K));
  EXPECT_NE(SerialMonitorImage(setup, SerialVariant::K), SerialMonitorImage(setup, SerialVariant::Loma));
  // The pin board's configuration names LOMA.
  EXPECT_NE(gen::BoardFiles(NamedBoard("skiff-fennic-pin.ini"), "p").Cfg().find("PortType=LOMA\n"), std::string::npos);
}

// The 8-bit loader (boot=bravel): blocks with their XOR checksum, erase by the sectors' bits and
// by page, protected sectors, the answers to faulty blocks, the start of the routine.
Bytes BslBlock(Bytes bytes) {
  // The checksum makes the XOR over the whole block zero: 2, 1, 1 gets a 2 appended.
  uint8_t sum = 0;
  for (uint8_t b : bytes) sum ^= b;
  bytes.push_back(sum);
  return bytes;
}

TEST(SerialBravel, EraseProgramAndFaultyBlocks) {
  SerialRig rig("bravel-bsl.ini", "[serial]\nprotected=9\n");
  auto& flash = rig.model().bus.Flash();
  EXPECT_EQ(rig.Say({0x80}), Bytes{0x55});
  // Sector 9 (byte 3 bit 0) is protected: the chip erase refuses, nothing is erased.
  std::fill(flash.begin(), flash.end(), 0xFF);
  EXPECT_EQ(rig.Say(BslBlock({0, 4, 7, 7, 7, 0xFF, 3})), Bytes{0xFD});
  // Sector 0 is not protected itself: one protected sector in the request stops the whole erase.
  EXPECT_EQ(flash[0], 0xFF);
  // Sectors 1 (byte 0 bit 1) and 4 (byte 1 bit 1).
  EXPECT_EQ(rig.Say(BslBlock({0, 4, 2, 2, 0, 0, 0})), Bytes{0x55});
  // The first three mask bytes hold three sectors each, so byte 1 bit 1 is sector 1 * 3 + 1 = 4.
  // Erased flash reads 0x00 on this part, which is why the test filled it with 0xFF. The addresses
  // checked are the edges of the two sectors.
  EXPECT_EQ(flash[0x0FFF], 0xFF);
  EXPECT_EQ(flash[0x1000], 0x00);
  EXPECT_EQ(flash[0x4FFF], 0x00);
  EXPECT_EQ(flash[0x5000], 0xFF);
  // Programming only sets bits; into the protected sector it is refused.
  EXPECT_EQ(rig.Say(BslBlock({0, 2, 0x10, 0x00, 5, 0, 0})), Bytes{0x55});
  // The header before it gave address 0x1000 and 5, the length of this data block with its type,
  // count and checksum.
  EXPECT_EQ(rig.Say(BslBlock({2, 2, 0x81, 0x02})), Bytes{0x55});
  EXPECT_EQ(flash[0x1000], 0x81);
  EXPECT_EQ(rig.Say(BslBlock({0, 2, 0x10, 0x00, 5, 0, 0})), Bytes{0x55});
  EXPECT_EQ(rig.Say(BslBlock({2, 2, 0x02, 0x40})), Bytes{0x55});
  // 0x81 | 0x02 = 0x83: the second pass adds its bits and clears none.
  EXPECT_EQ(flash[0x1000], 0x83);
  EXPECT_EQ(rig.Say(BslBlock({0, 2, 0xA0, 0x00, 4, 0, 0})), Bytes{0x55});
  // The header for 0xA000 was accepted; the refusal comes with the data.
  EXPECT_EQ(rig.Say(BslBlock({2, 1, 0x01})), Bytes{0xFD});
  // A wrong checksum, an injected one, an unknown mode, a data block nobody asked for.
  EXPECT_EQ(rig.Say({0, 6, 1, 0, 0, 0, 0, 0}), Bytes{0xFE});
  std::string error;
  ASSERT_TRUE(rig.model().ApplyFault("bsl-checksum", "1", &error)) << error;
  // The checksum is right, 6 ^ 1 = 7, and the fault rejects it once. The identical block then
  // passes.
  EXPECT_EQ(rig.Say(BslBlock({0, 6, 1, 0, 0, 0, 0})), Bytes{0xFE});
  EXPECT_EQ(rig.Say(BslBlock({0, 6, 1, 0, 0, 0, 0})), Bytes{0x55});
  // The checksum is good here, so 0xFF refuses the mode and not the transfer.
  EXPECT_EQ(rig.Say(BslBlock({0, 9, 0, 0, 0, 0, 0})), Bytes{0xFF});
  // Refused on its first byte, without waiting for a count or checksum.
  EXPECT_EQ(rig.Say({0x01}), Bytes{0xFF});
  // A start of what is not the routine: the target runs away.
  EXPECT_EQ(rig.Say(BslBlock({0, 1, 0, 0, 0, 0, 0})), Bytes{0x55});
  EXPECT_TRUE(rig.Target().Crashed());
  EXPECT_EQ(rig.Say({0x80}), Bytes{});
  // A newly arriving host starts the loader afresh, which a crashed target does not do on 0x80.
  rig.Target().HostArrived();
  EXPECT_EQ(rig.Say({0x80}), Bytes{0x55});
}

TEST(SerialBravel, PagesOfTheKPart) {
  SerialRig rig("bravel-bsl.ini", "[serial]\nvariant=k\npage=256\n");
  auto& flash = rig.model().bus.Flash();
  std::fill(flash.begin(), flash.end(), 0xFF);
  EXPECT_EQ(rig.Say({0x80}), Bytes{0x55});
  // This variant does not know the erase by sector bits that the plain part takes, and answers as
  // to an unknown mode.
  EXPECT_EQ(rig.Say(BslBlock({0, 4, 7, 7, 7, 0xFF, 3})), Bytes{0xFF});
  // 0x0120 lies inside a page; with 256-byte pages the erase covers 0x0100 to 0x01FF, as the bytes
  // on both edges show.
  EXPECT_EQ(rig.Say(BslBlock({0, 16, 0x01, 0x20, 0, 0, 0})), Bytes{0x55});
  EXPECT_EQ(flash[0x00FF], 0xFF);
  EXPECT_EQ(flash[0x0100], 0x00);
  EXPECT_EQ(flash[0x01FF], 0x00);
  EXPECT_EQ(flash[0x0200], 0xFF);
  // With a 1 in the third argument the same mode erases the whole flash.
  EXPECT_EQ(rig.Say(BslBlock({0, 16, 0, 0, 1, 0, 0})), Bytes{0x55});
  EXPECT_EQ(std::count(flash.begin(), flash.end(), 0x00), static_cast<long>(flash.size()));
}

}  // namespace
}  // namespace sim::test
