// The first-generation boards and the status side of the second-generation trigger switch
// (sim/boards/MAKER-DEVICES.md, "First-generation boards" and "Trigger switch"): the 1.x cores'
// protection register sets with the active set, the trigger event words' combination and break
// before make, the break service request word, the guards of the protected registers, the words
// of the first-generation port's open sequences, the 1.6 core's first-generation board; the trigger
// lines, their status and counters, and the trace routing words.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sim/ControlChannel.h"
#include "sim/tests/MakerPort.h"

namespace sim {
namespace {

constexpr uint32_t kFgWin = 0xF7E10000, kFgDbgsr = 0xFD00, kFgPc = 0xFE08, kFgEvt0 = 0xFD20;
constexpr uint32_t kFgEnable = 0xF0000478, kFgControl = 0xF000047C;
constexpr uint32_t kFgCode = 0xD0000100;  // RAM reads 0: 16-bit instructions
constexpr uint32_t kFgData = 0xD0000800;
constexpr uint32_t kFgQ = 0xF0000020, kFgR = 0xF0000024;

std::string FgText(const std::string& path) {
  std::ifstream f(path);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// A board driven on its bus, as the IO clients reach it.
struct FgBoard {
  explicit FgBoard(const char* file, const std::string& extra = "")
      : model(test::MakerBoard("[maker]\nactivation=off\n" + extra, file)), control(model) {
    std::string error;
    EXPECT_TRUE(model.Start(&error)) << error;
  }
  uint32_t Word(uint32_t addr) {
    uint32_t v = 0xDEADBEEF;
    EXPECT_TRUE(model.bus.Read(addr, 4, &v)) << std::hex << addr;
    return v;
  }
  bool Put(uint32_t addr, uint32_t v) { return model.bus.Write(addr, 4, v); }
  bool SetReg(uint32_t offset, uint32_t v) { return Put(kFgWin + offset, v); }
  void Enable() {
    for (uint32_t b : {0xC3u, 0x3Cu, 0xC3u, 0x3Cu}) EXPECT_TRUE(Put(kFgEnable, b));
  }
  void HaltAt(uint32_t pc) {
    SetReg(kFgDbgsr, 0x16);
    EXPECT_TRUE(model.zircel.Halted());
    SetReg(kFgPc, pc);
  }
  void Go() { SetReg(kFgDbgsr, 4); }
  unsigned Cause() { return (Word(kFgWin + kFgDbgsr) >> 8) & 0x1F; }
  void Batch() { model.bridge.onBatch(); }
  std::string State() { return control.Execute("state"); }

  Model model;
  ControlChannel control;
};

TEST(ZircelFirst, CodeRangesOfTheActiveProtectionRegisterSet) {
  struct Case {
    const char* what;
    unsigned set, active;
    uint32_t mode, event;
    uint32_t lo, hi;
    unsigned cause;  // 0: runs on
    uint32_t pc;     // where it halts
  };
  const Case cases[] = {
      {"set 0, TR0EVT 0x22: halts after the next instruction", 0, 0, 0x29, 0x22, 0, 0xFFFFFFFF, 16, kFgCode + 4},
      {"break before make: halts before it", 0, 0, 0x29, 0x2A, 0, 0xFFFFFFFF, 16, kFgCode + 2},
      {"set 2 while set 0 is active", 2, 0, 0x29, 0x22, 0, 0xFFFFFFFF, 0, 0},
      {"set 2 active", 2, 2, 0x29, 0x2A, 0, 0xFFFFFFFF, 16, kFgCode + 2},
      {"set 3 active, a range of two instructions", 3, 3, 0x20, 0x2A, kFgCode + 4, kFgCode + 6, 16, kFgCode + 4},
      {"action 1 is traced only", 0, 0, 0x29, 0x21, 0, 0xFFFFFFFF, 0, 0},
      {"action 4 is traced only", 0, 0, 0x29, 0x24, 0, 0xFFFFFFFF, 0, 0},
      {"a range ending below its start", 0, 0, 0x20, 0x2A, kFgCode + 8, kFgCode + 4, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* file : {"zr13.ini", "zr131.ini"}) {
      SCOPED_TRACE(file);
      FgBoard b(file, "[zircel]\nprs_active=" + std::to_string(c.active) + "\n");
      b.Enable();
      b.HaltAt(kFgCode);
      // As the first-generation port's break trigger block: range 0 of the set, mode 0x29.
      EXPECT_TRUE(b.SetReg(0xE200 + 0x80 * c.set, c.mode));
      EXPECT_TRUE(b.SetReg(0xD000 + 0x400 * c.set, c.lo));
      EXPECT_TRUE(b.SetReg(0xD004 + 0x400 * c.set, c.hi));
      EXPECT_TRUE(b.SetReg(kFgEvt0, c.event));
      b.Go();
      b.Batch();
      EXPECT_EQ(b.model.zircel.Halted(), c.cause != 0);
      if (c.cause) {
        EXPECT_EQ(b.Cause(), c.cause);
        EXPECT_EQ(b.Word(kFgWin + kFgPc), c.pc);
      }
    }
  }
}

TEST(ZircelFirst, TheCombinationNeedsTheDataAndTheCodeConditionTogether) {
  struct Case {
    const char* what;
    uint32_t dataMode, codeMode, codeAt, event;
    bool halts;
  };
  // Data range 0 over the word the program reads; code comparator 1 at the PC (or elsewhere).
  const Case cases[] = {
      {"Fct 0: the data range alone", 0x10, 0, 0, 0x22, true},
      {"Fct 1: data and code comparator 1 together", 0x10, 0x08, kFgCode, 0x122, true},
      {"Fct 1: the code condition does not hold", 0x10, 0x08, kFgCode + 0x40, 0x122, false},
      {"Fct 1 with the reads bit of the other reading", 0x50, 0x08, kFgCode, 0x122, true},
      {"Fct 8: data comparator 2 with code comparator 2", 0x10, 0x01, kFgCode, 0x822, true},
      {"Fct 2: code comparator 2 is not at the PC", 0x10, 0x08, kFgCode, 0x222, false},
      {"Fct 1 without code comparators", 0x10, 0, 0, 0x122, false},
      {"a write range does not see the read", 0x20, 0, 0, 0x22, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FgBoard b("zr13.ini");
    b.Enable();
    b.HaltAt(kFgCode);
    EXPECT_TRUE(b.SetReg(0xE000, c.dataMode));
    EXPECT_TRUE(b.SetReg(0xC000, kFgData));
    EXPECT_TRUE(b.SetReg(0xC004, kFgData + 0x10));
    EXPECT_TRUE(b.SetReg(0xE200, c.codeMode));
    EXPECT_TRUE(b.SetReg(0xD000, c.codeAt));
    EXPECT_TRUE(b.SetReg(0xD004, c.codeAt));
    EXPECT_TRUE(b.SetReg(kFgEvt0, c.event));
    b.Go();
    EXPECT_EQ(b.control.Execute("access 0xD0000808 4 r"), "ok 0x00000000");
    EXPECT_EQ(b.model.zircel.Halted(), c.halts);
    if (c.halts) {
      EXPECT_EQ(b.Cause(), 16u);
    }
  }
}

TEST(ZircelFirst, FourSetsTheBreakServiceRequestAndReservedInputs) {
  FgBoard b("zr13.ini");
  const std::string path = ::testing::TempDir() + "/zr-first-sets.txt";
  std::remove(path.c_str());
  ASSERT_TRUE(b.model.trace.OpenFile(path));
  ASSERT_TRUE(b.model.trace.SetLevel("core32"));
  // Every set's bound and mode words keep what is written; a fifth set does not exist.
  for (unsigned set = 0; set < 4; ++set)
    for (uint32_t off : {0xC00Cu + 0x400 * set, 0xD008u + 0x400 * set, 0xE000u + 0x80 * set, 0xE200u + 0x80 * set}) {
      EXPECT_TRUE(b.SetReg(off, 0x29 + set)) << std::hex << off;
      EXPECT_EQ(b.Word(kFgWin + off), 0x29 + set) << std::hex << off;
    }
  uint32_t v;
  for (uint32_t off : {0xC010u, 0xE040u, 0xE400u}) EXPECT_FALSE(b.model.bus.Read(kFgWin + off, 4, &v)) << off;
  // SBSRC below the window.
  EXPECT_TRUE(b.Put(kFgWin - 0x44, 0x1405));
  EXPECT_EQ(b.Word(kFgWin - 0x44), 0x1405u);
  // The combination on an event whose set has no comparators: traced at the go, never triggers.
  b.Enable();
  b.HaltAt(kFgCode);
  for (uint32_t off : {0xE000u, 0xE200u}) b.SetReg(off, 0);
  b.SetReg(kFgEvt0, 0x322);
  b.Go();
  b.Batch();
  EXPECT_TRUE(b.model.zircel.Running());
  // A reset clears the sets and SBSRC.
  EXPECT_EQ(b.control.Execute("reset"), "ok");
  EXPECT_EQ(b.Word(kFgWin + 0xE380), 0u);
  EXPECT_EQ(b.Word(kFgWin - 0x44), 0u);
  const std::string trace = FgText(path);
  EXPECT_NE(trace.find("without code comparators: it never triggers"), std::string::npos) << trace;
  EXPECT_NE(trace.find("SBSRC 0xF7E0FFBC := 0x00001405"), std::string::npos) << trace;
}

TEST(ZircelFirst, OpenSequenceWordsTimerServiceRequestAndCacheRequests) {
  FgBoard b("zr13.ini");
  // The flash ready word: busy for two reads after a reset, then ready; read-only.
  for (uint32_t want : {0u, 0u, 1u, 1u}) EXPECT_EQ(b.Word(0xF8002010) & 1U, want);
  EXPECT_FALSE(b.Put(0xF8002010, 1));
  EXPECT_EQ(b.control.Execute("reset"), "ok");
  EXPECT_EQ(b.Word(0xF8002010) & 1U, 0u);
  // The co-processor suspend word in the bus-master block's page keeps what is written.
  EXPECT_TRUE(b.Put(0xF0000470, 0x14));
  EXPECT_EQ(b.Word(0xF0000470), 0x14u);
  // CPU_SRC3: a write of 0 is kept, a value poked from outside reads back.
  EXPECT_TRUE(b.Put(0xF0038400, 0));
  EXPECT_EQ(b.Word(0xF0038400), 0u);
  EXPECT_EQ(b.control.Execute("poke 0xF0038400 05100000"), "ok");
  EXPECT_EQ(b.control.Execute("peek 0xF0038400 4"), "ok 05100000");
  // The timer counts while the 1.3 core runs.
  const uint32_t before = b.Word(0xF0001010);
  b.Batch();
  EXPECT_GT(b.Word(0xF0001010), before);
  // The cache maintenance word counts requests (1 then 0: one request).
  EXPECT_NE(b.State().find("icache_inval=0"), std::string::npos);
  EXPECT_TRUE(b.Put(0xF87FFD14, 1));
  EXPECT_TRUE(b.Put(0xF87FFD14, 0));
  EXPECT_TRUE(b.Put(0xF87FFD14, 0x20));
  EXPECT_NE(b.State().find("icache_inval=2"), std::string::npos);
}

// The watchdog word pair guards the 1.3 board's protected registers; it is reached through the
// IO client, as both probe sides reach it.
class ZircelFirstGuard : public test::MakerPort {
 protected:
  ZircelFirstGuard() : MakerPort("[maker]\nactivation=off\n", "zr13.ini") {
    SelectClient(1);
    Io(0, 12, 0xC1);
  }
  uint32_t Word(uint32_t addr) { return Read(5, addr); }
  bool Put(uint32_t addr, uint32_t v) { return Io(1, 32, addr).ack && Io(2, 32, v).ack; }
};

TEST_F(ZircelFirstGuard, TheWatchdogPairOpensTheProtectedRegistersByEitherRule) {
  const uint32_t q = Word(kFgQ), r = Word(kFgR);
  ASSERT_EQ(q & 1U, 1u);
  EXPECT_NE(ControlChannel(model).Execute("state").find("wdt_disabled=1"), std::string::npos);
  for (uint32_t reg : {0xF0043F10u, 0xF0000040u, 0xF8000000u, 0xF0001000u}) {
    SCOPED_TRACE(reg);
    EXPECT_FALSE(Put(reg, 0x100));
    // The target interface's list: password (bit 1 clear), modify, the write, and closed again.
    const uint32_t p = (q & ~0x0EU) | (r & 0x0CU) | 0xF0U, m = (q & 0xFFFFFF00U) | 0xF2U;
    EXPECT_TRUE(Put(kFgQ, p));
    EXPECT_TRUE(Put(kFgQ, m));
    EXPECT_TRUE(Put(reg, 0x100));
    EXPECT_TRUE(Put(kFgQ, p & ~1U));
    EXPECT_TRUE(Put(kFgQ, m | 1U));
    EXPECT_EQ(Word(kFgQ) & 1U, 1u);
    EXPECT_EQ(Word(reg) & 0x100U, 0x100u);
    EXPECT_FALSE(Put(reg, 0));
  }
  // The servers' rule flips bit 1 of the password access: taken too.
  const uint32_t first = ((q & ~0xFFU) | (q & 3U) | (r & 0xCU) | 0xF0U) ^ 2U;
  EXPECT_TRUE(Put(kFgQ, first));
  EXPECT_TRUE(Put(kFgQ, (q & ~0xFFU) | 0xF2U));
  EXPECT_EQ(Word(kFgQ) & 1U, 0u);
  EXPECT_TRUE(Put(0xF0043F10, 0));
  // A password that differs elsewhere is no password access.
  const uint32_t open = Word(kFgQ);
  Put(kFgQ, ((open & ~0xFFU) | (open & 3U) | (r & 0xCU) | 0xF0U) ^ 4U);
  Put(kFgQ, (open & ~0xFFU) | 0xF3U);
  EXPECT_EQ(Word(kFgQ) & 1U, 0u);
}

TEST(ZircelFirst, TheBusMasterControlWordGuardsTheNewerFirstGenerationCores) {
  FgBoard b("zr131.ini");
  EXPECT_FALSE(b.Put(0xF0043F10, 1));
  EXPECT_TRUE(b.Put(kFgControl, 0xC0));
  EXPECT_TRUE(b.Put(0xF0043F10, 1));
  EXPECT_TRUE(b.Put(kFgControl, 0x40));
  EXPECT_FALSE(b.Put(0xF0000040, 1));
  EXPECT_EQ(b.Word(0xF0043F10) & 1U, 1u);
  // A channel started through CPU_SRC3 runs until the routine start's protected write of 0 to
  // PVX_CS resets the co-processor.
  EXPECT_TRUE(b.Put(0xF0068000 + 32 * 3, 0x40));
  EXPECT_TRUE(b.Put(0xF0038400, 0x9403));
  EXPECT_TRUE(b.model.pvx.Running());
  EXPECT_TRUE(b.Put(kFgControl, 0xC0));
  EXPECT_TRUE(b.Put(0xF0043F10, 0));
  EXPECT_TRUE(b.Put(kFgControl, 0x40));
  EXPECT_FALSE(b.model.pvx.Running());
  // A first-generation board shows no trace routing byte.
  EXPECT_EQ(b.State().find("trace_route="), std::string::npos);
}

// The 1.6 core on its first-generation board: its trigger units, the first-generation words beside
// it and the flash driver on the core.
TEST(ZircelFirst, TheOneSixBoardOfTheFirstGeneration) {
  IniFile ini;
  std::string error;
  Board board;
  ASSERT_TRUE(ini.Parse(test::BoardFileText("zr16-first.ini"), &error)) << error;
  ASSERT_TRUE(board.FromIni(ini, &error)) << error;
  board.folder = std::string(KRV_BIN_DIR) + "/../share/zr16-first/sim";  // the generated driver image
  Model model(board);
  ASSERT_TRUE(model.Start(&error)) << error;
  const auto word = [&](uint32_t addr) {
    uint32_t v = 0xDEADBEEF;
    EXPECT_TRUE(model.bus.Read(addr, 4, &v)) << std::hex << addr;
    return v;
  };
  const auto put = [&](uint32_t addr, uint32_t v) { return model.bus.Write(addr, 4, v); };
  for (uint32_t b : {0xC3u, 0x3Cu, 0xC3u, 0x3Cu}) put(kFgEnable, b);
  put(kFgWin + kFgDbgsr, 0x16);
  ASSERT_TRUE(model.zircel.Halted());
  // Trigger unit 3 on a code address: cause 19 there; no 1.x protection register sets.
  put(kFgWin + kFgPc, kFgCode);
  put(kFgWin + 0xF018, 0x1022);
  put(kFgWin + 0xF01C, kFgCode + 6);
  put(kFgWin + kFgDbgsr, 4);
  model.bridge.onBatch();
  EXPECT_TRUE(model.zircel.Halted());
  EXPECT_EQ(word(kFgWin + kFgPc), kFgCode + 6);
  EXPECT_EQ((word(kFgWin + kFgDbgsr) >> 8) & 0x1F, 19u);
  uint32_t v;
  EXPECT_FALSE(model.bus.Read(kFgWin + 0xC000, 4, &v));
  // The suspend word, the flash ready word, the guarded PVX_CS and the timer beside the core.
  EXPECT_TRUE(put(0xF0000470, 0x14));
  EXPECT_EQ(word(0xF0000470), 0x14u);
  EXPECT_EQ(word(0xF8002010) & 1U, 0u);
  EXPECT_FALSE(put(0xF0043F10, 1));
  EXPECT_TRUE(put(kFgControl, 0xC0));
  EXPECT_TRUE(put(0xF0043F10, 1));
  EXPECT_EQ(word(0xF0001010), 1000u);  // the one batch that ran the core up to its trigger
  // The flash driver on the core: Init answers in D0-D7.
  std::ifstream f(board.folder + "/flashdrv-zr16-first.bin", std::ios::binary);
  const std::vector<uint8_t> image((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  ASSERT_EQ(image.size(), 256u);
  ASSERT_TRUE(model.bus.Poke(0xD0000000, image));
  const uint32_t block[8] = {0, 0, 20000, 50, 20, 0, 0, 0};
  for (unsigned i = 0; i < 8; ++i) put(kFgWin + 0xFF00 + 4 * i, block[i]);
  put(kFgWin + kFgPc, 0xD0000000);
  put(kFgWin + 0xFD10, 0x2A);
  put(kFgWin + kFgDbgsr, (word(kFgWin + kFgDbgsr) & ~0x16U) | 0x14);
  for (int i = 0; i < 200 && !model.zircel.Halted(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    word(kFgWin + kFgDbgsr);  // the poll finishes the command once its time is over
  }
  ASSERT_TRUE(model.zircel.Halted());
  EXPECT_EQ((word(kFgWin + kFgDbgsr) >> 8) & 0x1F, 2u);
  EXPECT_EQ(word(kFgWin + 0xFF00), 0x4000u);  // TrBufSize
  EXPECT_EQ(word(kFgWin + 0xFF04), 0xD000u);  // TrBufStart (high half)
}

// The status side of the trigger switch on the second-generation board.
class TriggerLines : public ::testing::Test {
 protected:
  TriggerLines() {
    IniFile ini;
    std::string error;
    Board board;
    EXPECT_TRUE(ini.Parse(test::BoardFileText("zr2-multi-locked.ini") + "\n[maker]\nactivation=off\n", &error))
        << error;
    EXPECT_TRUE(board.FromIni(ini, &error)) << error;
    board.folder = std::string(KRV_BIN_DIR) + "/../share/zr2-multi/sim";  // the generated driver image
    model = std::make_unique<Model>(board);
    EXPECT_TRUE(model->Start(&error)) << error;
  }
  uint32_t Word(uint32_t addr) {
    uint32_t v = 0xDEADBEEF;
    EXPECT_TRUE(model->bus.Read(addr, 4, &v)) << std::hex << addr;
    return v;
  }
  bool Put(uint32_t addr, uint32_t v) { return model->bus.Write(addr, 4, v); }
  static constexpr uint32_t kTlcc0 = 0xF0000440, kTlcc1 = 0xF0000444, kTlcv0 = 0xF0000450, kTlcv1 = 0xF0000454,
                            kTls = 0xF0000470, kTctl = 0xF0000474, kPulse = 0xF0000490;
  std::unique_ptr<Model> model;
};

TEST_F(TriggerLines, APulseSetsStatusAndCapturedFlagAndCountsOnTheWatchingCounter) {
  Put(kTlcc0, 0x13);    // line 3, LE 1
  Put(kTlcc1, 0x15);    // line 5
  Put(kPulse, 0x3000);  // line 3 driven
  EXPECT_EQ(Word(kTls), 0x8u);
  EXPECT_EQ(Word(kTctl), 0x8u);
  EXPECT_EQ(Word(kTlcv0), 1u);
  EXPECT_EQ(Word(kTlcv1), 0u);
  Put(kPulse, 0x3000);  // still driven: no edge
  EXPECT_EQ(Word(kTlcv0), 1u);
  Put(kPulse, 0x2000);  // released; the captured flag stays until written with 1
  EXPECT_EQ(Word(kTls), 0u);
  EXPECT_EQ(Word(kTctl), 0x8u);
  Put(kTctl, 0x8);
  EXPECT_EQ(Word(kTctl), 0u);
  // Lines 3 and 5 together, then released with 0.
  Put(kPulse, 0x303000);
  EXPECT_EQ(Word(kTls), 0x28u);
  EXPECT_EQ(Word(kTlcv0), 2u);
  EXPECT_EQ(Word(kTlcv1), 1u);
  Put(kPulse, 0);
  EXPECT_EQ(Word(kTls), 0u);
  // LE 0 counts nothing.
  Put(kTlcc0, 0x03);
  Put(kPulse, 0x3000);
  Put(kPulse, 0);
  EXPECT_EQ(Word(kTlcv0), 2u);
}

TEST_F(TriggerLines, ClearAndStopBitsAndBadPulseValues) {
  const std::string path = ::testing::TempDir() + "/zr-trigger-lines.txt";
  std::remove(path.c_str());
  ASSERT_TRUE(model->trace.OpenFile(path));
  ASSERT_TRUE(model->trace.SetLevel("core32"));
  const auto pulse = [&](unsigned line) {
    Put(kPulse, 3U << (4 * line));
    Put(kPulse, 2U << (4 * line));
  };
  Put(kTlcc0, 0x13);
  Put(kTlcc1, 0x13);
  pulse(3);
  pulse(3);
  EXPECT_EQ(Word(kTlcv0), 2u);
  EXPECT_EQ(Word(kTlcv1), 2u);
  // Bit 12 stops this counter, bit 13 of TLCC0 both.
  Put(kTlcc0, 0x1013);
  pulse(3);
  EXPECT_EQ(Word(kTlcv0), 2u);
  EXPECT_EQ(Word(kTlcv1), 3u);
  Put(kTlcc0, 0x2013);
  pulse(3);
  EXPECT_EQ(Word(kTlcv0), 2u);
  EXPECT_EQ(Word(kTlcv1), 3u);
  Put(kTlcc0, 0x13);
  // Bit 8 clears this counter, bit 9 of TLCC0 both; the clear bits read 0.
  Put(kTlcc1, 0x113);
  EXPECT_EQ(Word(kTlcv1), 0u);
  EXPECT_EQ(Word(kTlcc1), 0x13u);
  pulse(3);
  Put(kTlcc0, 0x213);
  EXPECT_EQ(Word(kTlcv0), 0u);
  EXPECT_EQ(Word(kTlcv1), 0u);
  // A field value other than 0, 2 and 3 leaves its line as it is; the counters are read-only.
  Put(kPulse, 0x3000);
  Put(kPulse, 0x1005);
  EXPECT_EQ(Word(kTls), 0x8u);
  EXPECT_EQ(Word(kPulse), 0x1005u);
  Put(kTlcv0, 7);
  EXPECT_EQ(Word(kTlcv0), 1u);
  // The other words keep their fields; a reset clears the lines and the counters.
  Put(0xF0000410, 0x76543210);
  Put(0xF0000420, 0x00300100);
  EXPECT_EQ(Word(0xF0000410), 0x76543210u);
  EXPECT_EQ(Word(0xF0000420), 0x00300100u);
  EXPECT_EQ(ControlChannel(*model).Execute("reset"), "ok");
  EXPECT_EQ(Word(kTls), 0u);
  EXPECT_EQ(Word(kTctl), 0u);
  EXPECT_EQ(Word(kTlcv0), 0u);
  const std::string trace = FgText(path);
  EXPECT_NE(trace.find("line 3 field 1 is neither 3, 2 nor 0"), std::string::npos) << trace;
  EXPECT_NE(trace.find("field 0 (no line 0) ignored"), std::string::npos) << trace;
}

TEST_F(TriggerLines, TraceRoutingWordsAreKeptAndOneIsProtected) {
  for (uint32_t addr : {0xF0000040u, 0xF0000050u, 0xF0000D18u, 0xF0000D44u, 0xF0000D48u, 0xF0000F18u, 0xF0000F44u,
                        0xF0000F48u, 0xF0001110u, 0xF0001114u, 0xF0001118u, 0xF000111Cu}) {
    EXPECT_TRUE(Put(addr, addr ^ 0x5A5A)) << std::hex << addr;
    EXPECT_EQ(Word(addr), addr ^ 0x5A5A) << std::hex << addr;
  }
  EXPECT_FALSE(Put(0xF0001140, 0x11));
  EXPECT_TRUE(Put(0xF000047C, 0xC0));
  EXPECT_TRUE(Put(0xF0001140, 0x11));
  EXPECT_EQ(Word(0xF0001140), 0x11u);
  EXPECT_NE(ControlChannel(*model).Execute("state").find("trace_route=0xC0"), std::string::npos);
}

}  // namespace
}  // namespace sim
