// The flash driver model in process: the image recognised in RAM at the started PC, the
// parameter block from R0-R7, each command's effect on the flash array and its answer, the board
// time that passes before the halt, a halt in between, and the injected faults. The core is driven
// through the debug registers on the bus, as a debugger drives it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "sim/Checksum.h"
#include "sim/tests/CoreRegs.h"
#include "sim/tests/TestBoard.h"

namespace sim {
namespace {

using test::kDfsr, test::kDhcsr, test::kKey, test::kRam;
constexpr uint32_t kTrBuf = 0x20008000, kSector = 0x8000;
constexpr uint16_t kPreset = 0x80FF;
using Words = FlashDriver::Words;

// Every board time 0: a command ends at the debugger's first look.
const char* kNoTime =
    "[driver]\ninit_ms=0\nsector_erase_ms=0\nchip_erase_ms=0\nprogram_us_per_burst=0\nverify_us_per_kib=0\n"
    "crc_us_per_kib=0\nempty_us_per_kib=0\ncommand_us=0\n";

class FlashDriverTest : public ::testing::Test {
 protected:
  explicit FlashDriverTest(const std::string& extra = kNoTime) : model(test::DefaultBoard(extra)) {
    std::string error;
    EXPECT_TRUE(model.Start(&error)) << error;  // loads the driver image the build wrote
    image = DriverImage::Build().Bytes();
    Download(kRam);
    Halt();
  }

  uint32_t Read(uint32_t addr) {
    uint32_t v = 0;
    EXPECT_TRUE(model.bus.Read(addr, 4, &v)) << std::hex << addr;
    return v;
  }
  void Write(uint32_t addr, uint32_t v) { EXPECT_TRUE(model.bus.Write(addr, 4, v)) << std::hex << addr; }
  void Halt() {
    Write(kDhcsr, kKey | Core::kCDebugEn | Core::kCHalt);
    ASSERT_EQ(model.core.GetState(), Core::State::Halted);
  }
  void Download(uint32_t at) { std::copy(image.begin(), image.end(), model.bus.Ram().begin() + (at - kRam)); }
  void Poke(uint32_t at, const std::vector<uint8_t>& bytes) { ASSERT_TRUE(model.bus.Poke(at, bytes)); }
  uint8_t* Flash(uint32_t at) { return model.bus.Flash().data() + at; }

  // What the host's start does: R0-R7, PC and xPSR while halted, DFSR cleared, then a DHCSR write
  // that clears C_HALT (or steps).
  void Start(const Words& w, uint32_t entry = kRam, uint32_t upper = 0, bool step = false) {
    for (unsigned i = 0; i < 8; ++i) ASSERT_TRUE(model.core.WriteRegister(i, w[i] | (i == 3 ? upper : 0)));
    ASSERT_TRUE(model.core.WriteRegister(Core::kPc, entry));
    ASSERT_TRUE(model.core.WriteRegister(Core::kXpsr, 0x01000000));
    Write(kDfsr, 0x1F);
    Write(kDhcsr, kKey | Core::kCDebugEn | (step ? Core::kCStep : 0));
  }
  // Polls DHCSR until the core halts, at most `boundMs`; false when it still runs.
  bool WaitHalted(int boundMs = 5000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    do {
      if (Read(kDhcsr) & Core::kSHalt) return true;
    } while (std::chrono::steady_clock::now() < end);
    return false;
  }
  Words Answer() {
    Words w{};
    for (unsigned i = 0; i < 8; ++i) {
      uint32_t v = 0;
      model.core.ReadRegister(i, &v);
      w[i] = static_cast<uint16_t>(v);
    }
    return w;
  }
  // One command run to its halt; the answer block.
  Words Command(Words w, uint32_t entry = kRam) {
    Start(w, entry);
    EXPECT_TRUE(WaitHalted()) << "command " << w[0] << " did not halt";
    EXPECT_EQ(Read(kDfsr) & Core::kBkpt, Core::kBkpt);
    uint32_t pc = 0;
    model.core.ReadRegister(Core::kPc, &pc);
    EXPECT_EQ(pc, entry + DriverImage::Build().StopOffset());
    return Answer();
  }
  static Words Block(uint16_t cmd, uint16_t w1 = 0, uint16_t w2 = 0, uint16_t w3 = 0, uint16_t w4 = 0, uint16_t w5 = 0,
                     uint16_t w6 = 0, uint16_t w7 = kPreset) {
    return {cmd, w1, w2, w3, w4, w5, w6, w7};
  }
  Words SectorErase(uint16_t index) {
    const uint32_t start = index * kSector;
    return Command(Block(2, 0, static_cast<uint16_t>(start >> 16), static_cast<uint16_t>(start), index, 0, kSector));
  }
  Words Program(uint32_t addr, uint16_t bursts, uint16_t w7 = 256) {
    return Command(Block(3, 0, static_cast<uint16_t>(addr >> 16), static_cast<uint16_t>(addr), bursts, 0x2000, 0x8000, w7));
  }
  std::string State() { return model.StateText(); }

  Model model;
  std::vector<uint8_t> image;
};

std::vector<uint8_t> Pattern(size_t n, unsigned seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 29 + (i >> 7));
  return v;
}

TEST(Checksum, FollowsTheFrameworkRule) {
  struct Case {
    const char* bytes;
    size_t n;
    uint32_t mode;
    uint16_t start, expected;
  } cases[] = {
      {"123456789", 9, 0x6003, 0, 0xEA0D},  // odd count: the last word's high byte is 0
      {"123456789", 9, 0, 0, 0x01DD},       // byte sum
      {"\x00\x80\x00\x00", 4, 0x6003, 0, 0x6003},
      {"\x01", 1, 0x6003, 0, 0x0001},
      {"", 0, 0x6003, 0x5678, 0x5678},
      {"\x01", 1, 0, 0xFFFF, 0x0000},       // the sum runs on from the start value
  };
  for (const Case& c : cases) {
    Checksum sum(c.mode, c.start);
    sum.Add(reinterpret_cast<const uint8_t*>(c.bytes), c.n);
    EXPECT_EQ(sum.Result(), c.expected) << c.bytes << " mode " << c.mode;
  }
  // Adding in pieces that split a word gives the same result.
  Checksum whole, split;
  whole.Add(reinterpret_cast<const uint8_t*>("123456789"), 9);
  split.Add(reinterpret_cast<const uint8_t*>("123"), 3);
  split.Add(reinterpret_cast<const uint8_t*>("456789"), 6);
  EXPECT_EQ(split.Result(), whole.Result());
}

TEST(DriverImage, HeaderEntryAndStopHalfword) {
  const DriverImage image = DriverImage::Build();
  const std::vector<uint8_t>& b = image.Bytes();
  ASSERT_EQ(b.size() % 4, 0u);
  EXPECT_EQ(b[0] | b[1] << 8, 0xE00A);  // B to +24, over the header
  EXPECT_EQ(std::string(b.begin() + 4, b.begin() + 12), "KRVSIMFD");
  EXPECT_EQ(b[image.StopOffset()] | b[image.StopOffset() + 1] << 8, 0xBE00);
  DriverImage parsed;
  std::string error;
  EXPECT_TRUE(parsed.Parse(b, &error)) << error;
  std::vector<uint8_t> bad = b;
  bad[image.StopOffset() + 1] = 0;
  EXPECT_FALSE(parsed.Parse(bad, &error));
  bad = b;
  bad[5] = 'x';
  EXPECT_FALSE(parsed.Parse(bad, &error));
}

// Every kind of core's image reads back as that kind; a kind byte no row of the table names is refused.
TEST(DriverImage, EachKindReadsBackAndAnUnknownKindIsRefused) {
  for (const DriverImage::Kind kind :
       {DriverImage::Kind::CortexM, DriverImage::Kind::Zircel, DriverImage::Kind::Ostrel}) {
    const DriverImage image = DriverImage::Build(kind);
    DriverImage parsed;
    std::string error;
    ASSERT_TRUE(parsed.Parse(image.Bytes(), &error)) << error;
    EXPECT_EQ(parsed.CoreKind(), kind);
    const std::vector<uint8_t>& b = image.Bytes();
    EXPECT_EQ(b[image.StopOffset()] | b[image.StopOffset() + 1] << 8, DriverImage::StopHalfword(kind));
    std::vector<uint8_t> unknown = b;
    unknown[13] = 3;
    EXPECT_FALSE(parsed.Parse(unknown, &error));
    EXPECT_EQ(error, "driver image: unknown core kind");
  }
}

TEST_F(FlashDriverTest, EachCommandsEffectAndAnswer) {
  // Init: the board's [driver] placement and capabilities.
  EXPECT_EQ(Command(Block(0, 0, 8000, 125, 8)), (Words{0x8000, 0x2000, 0x8000, 0xFFFF, 0x84DF, 0x0001, 0, 0}));
  // GetType: the board's ids. Cleanup: nothing but success. Unknown codes: 0x8002, words kept.
  EXPECT_EQ(Command(Block(9)), (Words{0x0083, 0x0601, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(Command(Block(14)), (Words{14, 0, 0, 0, 0, 0, 0, 0}));
  for (uint16_t unknown : {5, 11, 0x55})
    EXPECT_EQ(Command(Block(unknown, 1, 2, 3)), (Words{unknown, 1, 2, 3, 0, 0, 0, 0x8002})) << unknown;

  // Program a sector through the transfer buffer (128 bursts of 256 bytes) after erasing it.
  std::fill_n(Flash(0), 0x40000, 0x00);
  EXPECT_EQ(SectorErase(1)[7], 0);
  EXPECT_TRUE(std::all_of(Flash(kSector), Flash(2 * kSector), [](uint8_t b) { return b == 0xFF; }));
  EXPECT_EQ(*Flash(kSector - 1), 0x00);
  EXPECT_EQ(*Flash(2 * kSector), 0x00);
  const std::vector<uint8_t> data = Pattern(kSector, 3);
  Poke(kTrBuf, data);
  EXPECT_EQ(Program(kSector, 128)[7], 0);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), Flash(kSector)));

  // Verify: equal, then three bytes differ (w0 counts them).
  EXPECT_EQ(Command(Block(4, 0, 0, kSector, 0x8000, 0x2000, 0x8000, 256))[7], 0);
  Poke(kTrBuf + 5, {static_cast<uint8_t>(~data[5])});
  Poke(kTrBuf + 0x7FFF, {static_cast<uint8_t>(~data[0x7FFF]), });
  Poke(kTrBuf + 0x100, {static_cast<uint8_t>(~data[0x100])});
  const Words verify = Command(Block(4, 0, 0, kSector, 0x8000, 0x2000, 0x8000, 256));
  EXPECT_EQ(verify[7], 0x8014);
  EXPECT_EQ(verify[0], 3);

  // CalcCrc: the signature of the programmed bytes, over an odd count, from a start value; mode 0 sums.
  for (auto [mode, start, count] : {std::tuple<uint16_t, uint16_t, uint16_t>{0x6003, 0, 0x7FFE}, {0x6003, 0x1234, 4999},
                                    {0, 7, 301}}) {
    Checksum expected(mode, start);
    expected.Add(data.data() + 2, count);
    const Words crc = Command(Block(10, kSector + 2, 0, count, mode, start));
    EXPECT_EQ(crc[0], expected.Result()) << mode << " " << count;
    EXPECT_EQ(crc[7], 0);
  }
  EXPECT_EQ(Command(Block(10, 0, 0, 16, 32))[7], 0x8017);  // a CRC-32 does not fit a word

  // TestEmpty: w7 0 on erased flash, 0x800C otherwise.
  EXPECT_EQ(Command(Block(15, 0, 1, 0x8000, 0, 0, kSector))[7], 0x800C);
  std::fill_n(Flash(3 * kSector), kSector, 0xFF);
  EXPECT_EQ(Command(Block(15, 0, 1, 0x8000, 0, 0, kSector))[7], 0);
  EXPECT_EQ(Command(Block(15, 0, 1, 0x8000, 0, 0, kSector + 1))[7], 0x800C);

  // ChipErase: the whole array.
  EXPECT_EQ(Command(Block(1))[7], 0);
  EXPECT_TRUE(std::all_of(Flash(0), Flash(0x40000), [](uint8_t b) { return b == 0xFF; }));
  EXPECT_NE(State().find(" drv_cmds=18 "), std::string::npos) << State();
}

TEST_F(FlashDriverTest, RefusedArgumentsAnswerTheirCodes) {
  Poke(kTrBuf, Pattern(0x8000, 1));
  struct Case {
    const char* what;
    Words in;
    uint16_t result;
  } cases[] = {
      {"sector index beyond the board", Block(2, 0, 0, 0, 8, 0, kSector), 0x8008},
      {"sector start not the index's", Block(2, 0, 0, kSector, 2, 0, kSector), 0x8008},
      {"sector size wrong", Block(2, 0, 0, kSector, 1, 0, 0x4000), 0x8008},
      {"sector protection of a wrong sector", Block(7, 0, 0, 0, 9, 1), 0x8008},
      {"bursts beyond the buffer", Block(3, 0, 0, 0, 129, 0x2000, 0x8000, 256), 0x8017},
      {"w7 not the burst size", Block(3, 0, 0, 0, 1, 0x2000, 0x8000, kPreset), 0x8017},
      {"program address not burst aligned", Block(3, 0, 0, 0x80, 1, 0x2000, 0x8000, 256), 0x8017},
      {"program past the flash", Block(3, 0, 0x0003, 0xFF00, 2, 0x2000, 0x8000, 256), 0x8017},
      {"buffer outside the ram", Block(3, 0, 0, 0, 1, 0x3000, 0, 256), 0x8017},
      {"verify count beyond the buffer", Block(4, 0, 0, 0, 0x8001, 0x2000, 0x8000, 256), 0x8017},
      {"clock of 0", Block(0, 0, 0, 0, 0), 0x8017},
      {"chip protection mode 3", Block(6, 0, 3), 0x8017},
      {"test-empty past the flash", Block(15, 0, 3, 0xFF00, 0, 0, 0x200), 0x8017},
  };
  std::vector<uint8_t> before = model.bus.Flash();
  for (const Case& c : cases) EXPECT_EQ(Command(c.in)[7], c.result) << c.what;
  EXPECT_EQ(model.bus.Flash(), before);

  // Upper halves of the registers set: refused, whatever the command.
  Start(Block(0, 0, 8000, 125, 8), kRam, 0x10000);
  ASSERT_TRUE(WaitHalted());
  EXPECT_EQ(Answer(), Block(0, 0, 8000, 125, 8, 0, 0, 0x8017));
}

TEST_F(FlashDriverTest, ProgramOnlyClearsBits) {
  std::fill_n(Flash(0), 0x100, 0xF0);
  std::vector<uint8_t> data(0x100, 0xF0);
  data[0x42] = 0xF8;  // one bit 0 -> 1 at 0x42
  Poke(kTrBuf, data);
  EXPECT_EQ(Program(0, 1), Block(3, 0, 0, 0x0042, 1, 0xF8, 0xF0, 0x800F));
  EXPECT_EQ(*Flash(0x42), 0xF0);
  data[0x42] = 0x30;  // clearing bits is fine
  Poke(kTrBuf, data);
  EXPECT_EQ(Program(0, 1)[7], 0);
  EXPECT_EQ(*Flash(0x42), 0x30);
}

TEST_F(FlashDriverTest, ProtectionRefusesAndClearingErases) {
  Poke(kTrBuf, Pattern(0x100, 4));
  std::fill_n(Flash(2 * kSector), kSector, 0x00);
  EXPECT_EQ(Command(Block(7, 0, 0, 0, 2, 1))[0], 1);  // protect sector 2
  EXPECT_EQ(Command(Block(7, 0, 0, 0, 2, 0))[0], 1);  // query
  EXPECT_EQ(Command(Block(7, 0, 0, 0, 3, 0))[0], 0);
  EXPECT_EQ(SectorErase(2)[7], 0x8011);
  EXPECT_EQ(Program(2 * kSector + 0x100, 1)[7], 0x8011);
  EXPECT_EQ(Command(Block(1))[7], 0x8011);
  EXPECT_EQ(*Flash(2 * kSector), 0x00);
  EXPECT_EQ(*Flash(0), 0xFF);  // a refused chip erase erased nothing
  // Clearing the mark erases the sector.
  EXPECT_EQ(Command(Block(7, 0, 0, 0, 2, 2))[0], 0);
  EXPECT_TRUE(std::all_of(Flash(2 * kSector), Flash(3 * kSector), [](uint8_t b) { return b == 0xFF; }));
  EXPECT_EQ(Program(2 * kSector + 0x100, 1)[7], 0);

  // A sector protected from outside.
  EXPECT_EQ(model.ApplyFault("drv-protect", "5", nullptr), true);
  EXPECT_EQ(model.ApplyFault("drv-protect", "8", nullptr), false);
  EXPECT_EQ(Command(Block(7, 0, 0, 0, 5, 0))[0], 1);
  EXPECT_NE(State().find(" sector_prot=5 "), std::string::npos);

  // Chip protection (bit 1) and an installed sector protection (bit 2) show in Init's FlashCfg;
  // clearing the chip protection erases the array, the sector marks stay.
  EXPECT_EQ(Command(Block(6, 0, 1))[0], 1);
  EXPECT_EQ(Command(Block(0, 0, 8000, 125, 8))[6], 0x0006);
  EXPECT_EQ(Command(Block(6, 0, 2))[0], 0);
  EXPECT_TRUE(std::all_of(Flash(0), Flash(0x40000), [](uint8_t b) { return b == 0xFF; }));
  EXPECT_EQ(Command(Block(0, 0, 8000, 125, 8))[6], 0x0004);
  EXPECT_EQ(Command(Block(7, 0, 0, 0, 5, 2))[0], 0);
  EXPECT_EQ(Command(Block(0, 0, 8000, 125, 8))[6], 0);
}

TEST_F(FlashDriverTest, TheImageMovesWithThePc) {
  Download(kRam + 0x1000);
  EXPECT_EQ(Command(Block(9), kRam + 0x1000)[0], 0x0083);
}

TEST_F(FlashDriverTest, AnythingButTheWholeImageRunsUntilHalted) {
  for (size_t at : {size_t{0}, size_t{7}, size_t{100}, image.size() - 4, image.size() - 1}) {
    Download(kRam);
    model.bus.Ram()[at] ^= 0x40;
    Start(Block(9));
    EXPECT_FALSE(WaitHalted(30)) << "changed byte at " << at;
    EXPECT_EQ(model.core.GetState(), Core::State::Running);
    Halt();
    EXPECT_EQ(Answer(), Block(9)) << "registers untouched";
    EXPECT_EQ(Read(kDfsr) & Core::kBkpt, 0u);
  }
  // The whole image, but stepped instead of run: one instruction, no driver.
  Download(kRam);
  Start(Block(9), kRam, 0, true);
  EXPECT_EQ(model.core.GetState(), Core::State::Halted);
  EXPECT_EQ(Answer(), Block(9));
  EXPECT_EQ(Read(kDfsr) & Core::kBkpt, 0u);
  EXPECT_NE(State().find(" drv_cmds=0 "), std::string::npos);
}

class FlashDriverTimeTest : public FlashDriverTest {
 protected:
  FlashDriverTimeTest() : FlashDriverTest("[driver]\nsector_erase_ms=40\n") {}
};

TEST_F(FlashDriverTimeTest, TheBoardTimePassesBeforeTheHalt) {
  const auto started = std::chrono::steady_clock::now();
  Start(Block(2, 0, 0, kSector, 1, 0, kSector));
  const uint32_t dhcsr = Read(kDhcsr);
  EXPECT_EQ(dhcsr & Core::kSHalt, 0u);
  EXPECT_EQ(dhcsr & Core::kSRetireSt, Core::kSRetireSt);  // running code retires instructions
  EXPECT_GT(model.driver.MsUntilDone(), 0);
  ASSERT_TRUE(WaitHalted());
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(40));
  EXPECT_EQ(Answer()[7], 0);
  EXPECT_NE(State().find(" flash_busy_us=40000 "), std::string::npos) << State();
}

TEST_F(FlashDriverTimeTest, AHaltInBetweenAbandonsTheCommand) {
  std::fill_n(Flash(kSector), kSector, 0x00);
  Start(Block(2, 0, 0, kSector, 1, 0, kSector));
  Halt();
  EXPECT_EQ(Read(kDfsr) & (Core::kBkpt | Core::kHalted), Core::kHalted);
  EXPECT_EQ(Answer()[7], kPreset);
  EXPECT_EQ(model.driver.MsUntilDone(), -1);
  EXPECT_EQ(*Flash(kSector), 0x00);
  EXPECT_NE(State().find(" drv_cmds=0 flash_busy_us=0 "), std::string::npos) << State();
  // A reset ends a command as well.
  Start(Block(2, 0, 0, kSector, 1, 0, kSector));
  Write(0xE000ED0C, 0x05FA0004);
  EXPECT_EQ(model.driver.MsUntilDone(), -1);
  EXPECT_EQ(*Flash(kSector), 0x00);
}

TEST_F(FlashDriverTest, InjectedFaults) {
  std::string error;
  // A result code for the next command of a kind, without its effect.
  ASSERT_TRUE(model.ApplyFault("drv-result", "SectorErase 0x800B", &error)) << error;
  std::fill_n(Flash(kSector), 16, 0x00);
  EXPECT_EQ(SectorErase(1)[7], 0x800B);
  EXPECT_EQ(*Flash(kSector), 0x00);
  EXPECT_EQ(SectorErase(1)[7], 0);

  // A bit flipped after Program: the following Verify sees one difference.
  Poke(kTrBuf, Pattern(0x100, 8));
  ASSERT_TRUE(model.ApplyFault("drv-bitflip", "", &error)) << error;
  EXPECT_EQ(Program(kSector, 1)[7], 0);
  const Words verify = Command(Block(4, 0, 0, kSector, 0x100, 0x2000, 0x8000, 256));
  EXPECT_EQ(verify[7], 0x8014);
  EXPECT_EQ(verify[0], 1);

  // A slow command takes its injected time.
  ASSERT_TRUE(model.ApplyFault("drv-slow", "cleanup 30 1", &error)) << error;
  Start(Block(14));
  EXPECT_GT(model.driver.MsUntilDone(), 10);
  ASSERT_TRUE(WaitHalted());
  Start(Block(14));
  EXPECT_EQ(model.driver.MsUntilDone(), 0);  // once only
  ASSERT_TRUE(WaitHalted());
  // Lifted while a slowed command runs: it ends at its board time, here at once; a command of
  // another kind keeps its slowness.
  ASSERT_TRUE(model.ApplyFault("drv-slow", "cleanup 600000", &error)) << error;
  Start(Block(14));
  EXPECT_GT(model.driver.MsUntilDone(), 500000);
  ASSERT_TRUE(model.ApplyFault("drv-slow", "SectorErase off", &error)) << error;
  EXPECT_GT(model.driver.MsUntilDone(), 500000);
  ASSERT_TRUE(model.ApplyFault("drv-slow", "cleanup off", &error)) << error;
  EXPECT_EQ(model.driver.MsUntilDone(), 0);
  ASSERT_TRUE(WaitHalted());
  EXPECT_EQ(Answer()[7], 0);

  // A driver that never halts: running until the debugger halts it.
  ASSERT_TRUE(model.ApplyFault("drv-hang", "", &error)) << error;
  Start(Block(9));
  EXPECT_FALSE(WaitHalted(30));
  EXPECT_NE(State().find(" driver=hung "), std::string::npos);
  Halt();
  EXPECT_EQ(Answer(), Block(9));
  EXPECT_EQ(Command(Block(9))[0], 0x0083);  // the next start works again

  for (const char* bad : {"drv-result Nope 1", "drv-result Init", "drv-slow Init x", "drv-hang 1 2"}) {
    std::string args = bad;
    size_t space = args.find(' ');
    EXPECT_FALSE(model.ApplyFault(args.substr(0, space), args.substr(space + 1), &error)) << bad;
  }
}

// ---- the family protection of [driver] protection ----

// The default board with three protection areas (sectors 0-1, 2-3, 4-7) and a 64-bit password.
std::string ProtectionBoard(const std::string& kind, const std::string& more = {}) {
  return std::string(kNoTime) + "protection=" + kind + "\n" + more +
         "[memory]\nflash=0x00000000,0x40000,sectors=2x0x8000@0+2x0x8000@1+4x0x8000@2\n"
         "[target]\npassword_bits=64\nprot_area=0,1,0,0x0001\nprot_area=2,3,0,0x0002\nprot_area=4,7,1,0x0004\n";
}

const std::vector<uint8_t> kDrvPassword = {1, 2, 3, 4, 5, 6, 7, 8};

class PemrelxProtectionTest : public FlashDriverTest {
 protected:
  PemrelxProtectionTest() : FlashDriverTest(ProtectionBoard("pemrelx")) {}
  Words Protection(uint16_t sub, uint16_t w3 = 0) { return Command(Block(12, 0, sub, w3, 0, 0x2000, 0x8000)); }
};

TEST_F(PemrelxProtectionTest, InstalledAreasRefuseWritesUntilThePasswordDisablesThem) {
  EXPECT_EQ(Protection(0)[1], 0x0000);  // nothing installed
  Poke(kTrBuf, kDrvPassword);
  EXPECT_EQ(Protection(1, 0x0001)[7], 0);
  EXPECT_EQ(Command(Block(0, 0, 8000, 125, 8))[6], 0x0004);  // Init: protection installed
  Words status = Protection(0);
  EXPECT_EQ(status[1], 0x0800);
  EXPECT_EQ(status[2], 0x0001);
  EXPECT_EQ(SectorErase(1)[7], 0x8011);
  EXPECT_EQ(Program(0x100, 1)[7], 0x8011);
  EXPECT_EQ(SectorErase(2)[7], 0);      // another area
  EXPECT_EQ(Protection(2)[7], 0x8011);  // no removal while it is active
  EXPECT_EQ(Command(Block(7, 0, 0, 0, 1, 0))[0], 1);  // SectorProt sees it and cannot clear it
  EXPECT_EQ(Command(Block(7, 0, 0, 0, 1, 2))[7], 0x8011);

  Poke(kTrBuf, {9, 9, 9, 9, 9, 9, 9, 9});
  Words disable = Protection(3);
  EXPECT_EQ(disable[7], 0);
  EXPECT_EQ(disable[0], 1);  // wrong password: still protected
  EXPECT_EQ(SectorErase(1)[7], 0x8011);
  Poke(kTrBuf, kDrvPassword);
  EXPECT_EQ(Protection(3)[0], 0);
  EXPECT_EQ(Protection(0)[1], 0x2800);  // installed, write protection disabled
  EXPECT_EQ(SectorErase(1)[7], 0);
  EXPECT_NE(State().find(" protection=pemrelx installed=1 disabled=1 read_prot=0 procon=0x0001,"), std::string::npos)
      << State();

  EXPECT_EQ(Protection(2)[7], 0);
  EXPECT_EQ(Protection(0)[1], 0x0000);
  EXPECT_EQ(Command(Block(0, 0, 8000, 125, 8))[6], 0);
}

class FennicProtectionTest : public FlashDriverTest {
 protected:
  FennicProtectionTest() : FlashDriverTest(ProtectionBoard("fennic")) {}
  Words Protection(uint16_t sub) { return Command(Block(12, 0, sub, 0, 3, 0x2000, 0x8000)); }
};

TEST_F(FennicProtectionTest, TheBlockAndTheStatusLiveInTheTransferBuffer) {
  EXPECT_EQ(Command(Block(22))[1], 0xFFFF);  // no BMI yet: no valid pair
  // The install block: password, control word without the global flag, PROCON0 protecting area
  // 1, the BMI word and its complement.
  std::vector<uint8_t> install(128, 0);
  std::copy(kDrvPassword.begin(), kDrvPassword.end(), install.begin());
  install[9] = 0x80;
  for (unsigned i = 0; i < 3; ++i) install[16 + 2 * i] = 0xFF, install[17 + 2 * i] = 0x03;
  install[16] = 0xFD;
  install[32] = 0x12, install[33] = 0x50, install[34] = 0xED, install[35] = 0xAF;
  Poke(kTrBuf, install);
  EXPECT_EQ(Protection(1)[7], 0);
  EXPECT_EQ(Protection(0)[1], 0x0001);
  std::vector<uint8_t> answer;
  ASSERT_TRUE(model.bus.Peek(kTrBuf, 32, &answer));
  EXPECT_EQ(answer[8] | answer[9] << 8, 0);
  EXPECT_EQ(answer[16] | answer[17] << 8, 0x03FD);
  EXPECT_EQ(answer[18] | answer[19] << 8, 0x03FF);
  Words bmi = Command(Block(22));
  EXPECT_EQ(bmi[0], 0x5012);
  EXPECT_EQ(bmi[1], 0xAFED);
  EXPECT_EQ(SectorErase(2)[7], 0x8011);
  EXPECT_EQ(SectorErase(4)[7], 0);

  Poke(kTrBuf, std::vector<uint8_t>(8, 0));
  Words wrong = Protection(3);
  EXPECT_EQ(wrong[7], 0x8011);  // "protection is active"
  EXPECT_EQ(wrong[0], 1);
  Poke(kTrBuf, kDrvPassword);
  EXPECT_EQ(Protection(3)[0], 0);
  EXPECT_EQ(Protection(0)[1], 0x0009);
  EXPECT_EQ(SectorErase(2)[7], 0);
}

class OtpProtectionTest : public FlashDriverTest {
 protected:
  OtpProtectionTest() : FlashDriverTest(ProtectionBoard("otp")) {}
};

TEST_F(OtpProtectionTest, TheReadProtectionIsInstalledOnceAndNeverRemoved) {
  EXPECT_EQ(Command(Block(6, 0, 0))[0], 1);  // query: not installed
  EXPECT_EQ(Command(Block(6, 0, 1))[7], 0);
  EXPECT_EQ(Command(Block(6, 0, 0))[0], 0);
  EXPECT_EQ(Command(Block(0, 0, 8000, 125, 8))[6], 0x0002);
  EXPECT_EQ(Command(Block(6, 0, 2))[7], 0x8011);
  EXPECT_NE(State().find(" otp=1"), std::string::npos) << State();
  EXPECT_EQ(SectorErase(0)[7], 0);  // the memory itself stays writable
}

class SarnAProtectionTest : public FlashDriverTest {
 protected:
  SarnAProtectionTest()
      : FlashDriverTest(std::string(kNoTime) +
                        "protection=sarna\nbmi_restart=on\n[memory]\nflash=0x10000000,0x40000,sectors=8x0x8000\n") {}
};

TEST_F(SarnAProtectionTest, TheBmiGoesToItsSectorAndTheRestartNeverAnswers) {
  Poke(kTrBuf, {0x34, 0x12, 0xCB, 0xED});
  Start(Block(12, 0, 1, 0, 0, 0x2000, 0x8000));
  EXPECT_FALSE(WaitHalted(50));
  EXPECT_NE(State().find(" driver=hung "), std::string::npos);
  Halt();
  uint32_t bmi = 0;
  ASSERT_TRUE(model.bus.Read(0x10000E00, 2, &bmi));
  EXPECT_EQ(bmi, 0x1234u);
  EXPECT_NE(State().find(" bmi=0x1234"), std::string::npos) << State();
}

// zrsc: a 32-bit PROCON0 in the halves of w3 and w4 (install) and of w2 and w4 (query); bit 31
// the global read protection.
class ZrscProtectionTest : public FlashDriverTest {
 protected:
  ZrscProtectionTest()
      : FlashDriverTest(std::string(kNoTime) + "protection=zrsc\n" +
                        "[memory]\nflash=0x00000000,0x40000,sectors=2x0x8000@0+2x0x8000@1+4x0x8000@2\n"
                        "[target]\npassword_bits=64\nprot_area=0,1,0,0x0001\nprot_area=2,3,0,0x0002\n"
                        "prot_area=4,7,0,0x40000\n") {}
  Words Protection(uint16_t sub, uint16_t w3 = 0, uint16_t w4 = 0) {
    return Command(Block(12, 0, sub, w3, w4, 0x2000, 0x8000));
  }
};

TEST_F(ZrscProtectionTest, TheHighHalfOfProcon0ProtectsAndCarriesTheReadProtection) {
  Poke(kTrBuf, kDrvPassword);
  EXPECT_EQ(Protection(1, 0x0000, 0x8004)[7], 0);  // area 2 (bit 18) and the global flag
  Words status = Protection(0);
  EXPECT_EQ(status[1], 0x0000);
  EXPECT_EQ(status[3], 0x0001);  // FSR bit 16: installed
  EXPECT_EQ(status[2], 0x0000);
  EXPECT_EQ(status[4], 0x8004);
  EXPECT_EQ(SectorErase(0)[7], 0x8011);  // the read protection keeps every sector
  Poke(kTrBuf, kDrvPassword);
  EXPECT_EQ(Protection(3)[0], 0);
  EXPECT_EQ(Protection(0)[3], 0x0209);  // installed, read and write protection disabled
  EXPECT_EQ(SectorErase(4)[7], 0);
  EXPECT_NE(State().find(" protection=zrsc installed=1 disabled=1 read_prot=1 procon=0x0000,0x0004,"),
            std::string::npos)
      << State();
  EXPECT_EQ(Protection(2)[7], 0);

  EXPECT_EQ(Protection(1, 0x0002, 0x0004)[7], 0);  // areas 1 and 2, no read protection
  EXPECT_EQ(SectorErase(0)[7], 0);
  EXPECT_EQ(SectorErase(2)[7], 0x8011);
  EXPECT_EQ(SectorErase(5)[7], 0x8011);
}

TEST(MarginControlWords, TheZircelBoardsReadBackWhatWasWritten) {
  for (const char* refuse : {"off", "on"}) {
    SCOPED_TRACE(refuse);
    Model model(test::NamedBoard("zr2-multi-locked.ini", std::string("[driver]\nmargin_refuse=") + refuse + "\n"));
    for (uint32_t addr : {0xF8002018u, 0xF800201Cu, 0xF8004018u}) {
      ASSERT_TRUE(model.bus.Write(addr, 4, 0x8011));
      uint32_t value = 1;
      ASSERT_TRUE(model.bus.Read(addr, 4, &value));
      EXPECT_EQ(value, std::string(refuse) == "on" ? 0u : 0x8011u) << std::hex << addr;
    }
  }
  // Not on other boards.
  Model cortex(test::DefaultBoard());
  uint32_t value = 0;
  EXPECT_FALSE(cortex.bus.Read(0xF8004018, 4, &value));
}

TEST(FlashProtection, BoardKeysAreChecked) {
  for (const char* bad :
       {"[driver]\nprotection=zircel\n", "[driver]\nbmi_restart=maybe\n", "[driver]\nmargin_refuse=1\n",
        "[target]\nprot_area=0,1,8,1\n", "[target]\nprot_area=0,1\n", "[target]\npassword_bits=12\n"}) {
    std::ifstream f(std::string(KRV_SOURCE_DIR) + "/sim/boards/cm-sim.ini");
    std::stringstream text;
    text << f.rdbuf() << "\n" << bad;
    IniFile ini;
    std::string error;
    ASSERT_TRUE(ini.Parse(text.str(), &error)) << error;
    Board board;
    EXPECT_FALSE(board.FromIni(ini, &error)) << bad;
  }
}

}  // namespace
}  // namespace sim
