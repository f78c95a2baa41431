// The 16-bit core's debug unit (sim/boards/MAKER-DEVICES.md, "The 16-bit core's debug unit") and
// the low-power states of the maker's boards, driven in-process through the maker's JTAG port
// of pemrel.ini with straight-line execution on.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "sim/ControlChannel.h"
#include "sim/tests/MakerPort.h"

namespace sim {
namespace {

using Core = IoClientBlock::CoreState;
constexpr uint32_t kOstrelCode = 0xFF8000;  // RAM of pemrel.ini, where the tests put their code
constexpr uint16_t kHaltAction = 0x0001, kPstop = 0x0008;

class Ostrel : public test::MakerPort {
 protected:
  explicit Ostrel(const std::string& extra = "")
      : MakerPort("[core]\nsteps_per_batch=4\n" + extra, "pemrel.ini"), control(model) {
    SelectClient(2);
    Io(0, 8, 1);
  }
  bool Write16(uint32_t addr, uint16_t v) { return Io(1, 24, addr).ack && Io(6, 16, v).ack; }
  uint16_t Read16(uint32_t addr) {
    Io(1, 24, addr);
    const test::IoResult r = Io(7, 16);
    EXPECT_TRUE(r.ack) << std::hex << addr;
    return static_cast<uint16_t>(r.value);
  }
  uint16_t F0fc() { return Read16(OstrelCore::kStatus); }
  // A comparator register through the trigger window: the selector word, then the data word.
  void Comparator(uint16_t selector, uint32_t value) {
    EXPECT_TRUE(Write16(OstrelCore::kSelect, static_cast<uint16_t>(selector | ((value >> 16) & 0xFF))));
    EXPECT_TRUE(Write16(OstrelCore::kData, static_cast<uint16_t>(value)));
  }
  // Straight-line code at kOstrelCode: `count` zero halfwords, the instruction pointer on the first.
  void Program(unsigned count) {
    ASSERT_EQ(control.Execute("poke " + std::to_string(kOstrelCode) + " " + std::string(4 * count, '0')), "ok");
    model.io.Registers().SetIp(kOstrelCode);
  }
  uint32_t Ip() { return model.io.Registers().Ip(); }
  void Halt() {
    ASSERT_TRUE(Write16(OstrelCore::kStatus, OstrelCore::kHalt));
    ASSERT_EQ(model.io.Core(), Core::Halted);
  }
  ControlChannel control;
};

TEST_F(Ostrel, RunHaltForcedBreakAndStep) {
  Program(32);
  EXPECT_EQ(F0fc(), OstrelCore::kUnprepared);  // running: bits 2-3 clear
  model.ostrel.ProbeBatch();
  EXPECT_EQ(Ip(), kOstrelCode + 8);
  Halt();
  EXPECT_EQ(F0fc(), OstrelCore::kUnprepared | OstrelCore::kHaltedBits);
  EXPECT_EQ(Io(11, 16).value & IoClientBlock::kStatusHalted, IoClientBlock::kStatusHalted);
  model.ostrel.ProbeBatch();  // nothing runs while halted
  EXPECT_EQ(Ip(), kOstrelCode + 8);
  ASSERT_TRUE(Write16(OstrelCore::kStatus, OstrelCore::kStep));
  EXPECT_EQ(model.io.Core(), Core::Halted);
  EXPECT_EQ(Ip(), kOstrelCode + 10);
  ASSERT_TRUE(Write16(OstrelCore::kStatus, OstrelCore::kResume));
  EXPECT_EQ(model.io.Core(), Core::Running);
  EXPECT_EQ(Io(11, 16).value & IoClientBlock::kStatusHalted, 0u);
  model.ostrel.ProbeBatch();
  EXPECT_EQ(Ip(), kOstrelCode + 18);
  ASSERT_TRUE(Write16(OstrelCore::kStatus, OstrelCore::kForceBreak));
  EXPECT_EQ(model.io.Core(), Core::Halted);
  EXPECT_EQ(F0fc() & 0xE000, 0);  // a requested halt carries no stop cause bits
}

TEST_F(Ostrel, TheBreakInstructionHaltsWhenTheSoftwareEventSaysSo) {
  Program(32);
  ASSERT_EQ(control.Execute("poke " + std::to_string(kOstrelCode + 4) + " 8c00"), "ok");
  model.ostrel.ProbeBatch();  // DSWEVT's action is none: executed like any instruction
  EXPECT_EQ(model.io.Core(), Core::Running);
  EXPECT_EQ(Ip(), kOstrelCode + 8);
  model.io.Registers().SetIp(kOstrelCode);
  ASSERT_TRUE(Write16(OstrelCore::kSoftware, kHaltAction | kPstop));
  model.ostrel.ProbeBatch();
  EXPECT_EQ(model.io.Core(), Core::Halted);
  EXPECT_EQ(Ip(), kOstrelCode + 4);
  EXPECT_EQ(F0fc(), OstrelCore::kUnprepared | OstrelCore::kHaltedBits | OstrelCore::kCauseSoftware);
  // A step on the break instruction halts on it again; the probe swaps it out first.
  ASSERT_TRUE(Write16(OstrelCore::kStatus, OstrelCore::kStep));
  EXPECT_EQ(Ip(), kOstrelCode + 4);
  EXPECT_EQ(F0fc() & OstrelCore::kCauseSoftware, OstrelCore::kCauseSoftware);
}

// Each comparator kind with its stop cause: the trigger word's sources, range mode and count.
TEST_F(Ostrel, ComparatorsHaltWithTheirStopCause) {
  struct Case {
    const char* name;
    uint16_t trigger;
    std::vector<std::pair<uint16_t, uint32_t>> registers;
    const char* access;  // null: the instruction pointer
    uint32_t haltIp;
    uint16_t cause;
  };
  const uint32_t far = 0xC3FFFE;  // an address the code never reaches
  const std::vector<Case> cases = {
      {"equal 0 on the IP", 0x2001, {{0x000, kOstrelCode + 6}}, nullptr, kOstrelCode + 6, 0x8100},
      {"equal 2 on the IP",
       0x6001,
       {{0x000, far}, {0x100, far}, {0x200, kOstrelCode + 10}},
       nullptr,
       kOstrelCode + 10,
       0x8400},
      {"range on the IP",
       0x0401,
       {{0x400, kOstrelCode + 4}, {0x500, kOstrelCode + 8}},
       nullptr,
       kOstrelCode + 4,
       0x8080},
      {"outside the range on the IP",
       0x0C01,
       {{0x400, kOstrelCode}, {0x500, kOstrelCode + 6}},
       nullptr,
       kOstrelCode + 8,
       0x8080},
      {"range on read addresses",
       0x04C1,
       {{0x400, 0xFF9000}, {0x500, 0xFF9003}},
       "access 0xFF9002 2 r",
       kOstrelCode,
       0x8080},
      {"equal 1 on write addresses",
       0x4201,
       {{0x000, far}, {0x100, 0xFF9001}},
       "access 0xFF9000 2 w 0x1234",
       kOstrelCode,
       0x8200},
      {"range AND equal 0 on the IP",
       0xA401,
       {{0x000, kOstrelCode + 12}, {0x400, kOstrelCode + 8}, {0x500, kOstrelCode + 20}},
       nullptr,
       kOstrelCode + 12,
       0x8180},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Program(64);
    Halt();
    for (const auto& [selector, value] : c.registers) Comparator(selector, value);
    ASSERT_TRUE(Write16(OstrelCore::kTrigger, c.trigger));
    ASSERT_TRUE(Write16(OstrelCore::kStatus, OstrelCore::kResume));
    if (c.access) {
      EXPECT_EQ(control.Execute(c.access).substr(0, 2), "ok");
    } else {
      for (int i = 0; i < 8 && model.io.Core() == Core::Running; ++i) model.ostrel.ProbeBatch();
    }
    EXPECT_EQ(model.io.Core(), Core::Halted);
    EXPECT_EQ(Ip(), c.haltIp);
    EXPECT_EQ(F0fc() & 0xFF80, c.cause);
    // The comparator that stopped the core does not stop it again at the first fetch after a resume.
    if (!c.access) {
      ASSERT_TRUE(Write16(OstrelCore::kStatus, OstrelCore::kResume));
      model.ostrel.Execute(1);
      EXPECT_EQ(Ip(), c.haltIp + 2);
    }
    ASSERT_TRUE(Write16(OstrelCore::kTrigger, 0));
    model.io.DebugResume("test");
  }
  // Without the halt action nothing stops.
  Program(16);
  Comparator(0x000, kOstrelCode + 2);
  ASSERT_TRUE(Write16(OstrelCore::kTrigger, 0x2000));
  model.ostrel.ProbeBatch();
  EXPECT_EQ(model.io.Core(), Core::Running);
}

TEST_F(Ostrel, TheDebugPreparationAndTheIdentifiers) {
  EXPECT_EQ(F0fc(), OstrelCore::kUnprepared);
  // A plain resume does not prepare.
  Halt();
  ASSERT_TRUE(Write16(OstrelCore::kStatus, OstrelCore::kResume));
  EXPECT_EQ(F0fc(), OstrelCore::kUnprepared);
  // The four-entry list of the probe side.
  ASSERT_TRUE(Write16(OstrelCore::kSelect, 0));
  ASSERT_TRUE(Write16(OstrelCore::kData, 0xF0FC));
  ASSERT_TRUE(Write16(OstrelCore::kTrigger, 0x2200));
  ASSERT_TRUE(Write16(OstrelCore::kStatus, OstrelCore::kResume));
  EXPECT_EQ(F0fc(), OstrelCore::kPrepared);
  Halt();
  EXPECT_EQ(F0fc(), OstrelCore::kPrepared | OstrelCore::kHaltedBits);
  // A reset undoes it.
  Io(14, 16, IoClientBlock::kSupervisorRun);
  Io(0, 8, 1);
  EXPECT_EQ(F0fc(), OstrelCore::kUnprepared);
  EXPECT_EQ(Read16(OstrelCore::kChipId), 0x201Du);  // IDCODE 0x1201D083: the part code
  EXPECT_EQ(Read16(OstrelCore::kMakerId), 0x083u);
  EXPECT_FALSE(Write16(OstrelCore::kChipId, 1));
}

TEST_F(Ostrel, TheRamWindowTakesWholeWordsAndHoldsCode) {
  EXPECT_TRUE(Write16(0xE00000, OstrelCore::kBreakInstruction));
  EXPECT_TRUE(Write16(0xE01FFE, 0xBEEF));
  EXPECT_EQ(Read16(0xE01FFE), 0xBEEFu);
  EXPECT_FALSE(Io(1, 24, 0xE00001).ack && Io(8, 16, 0x1200).ack);  // a byte write
  EXPECT_EQ(Read16(0xE00000), OstrelCore::kBreakInstruction);
  EXPECT_EQ(control.Execute("access 0xE00002 1 r").substr(0, 5), "error");
  // The probe's first run: the break instruction in the window, the instruction pointer on it.
  Halt();
  model.io.Registers().SetIp(0xE00000);
  ASSERT_TRUE(Write16(OstrelCore::kSoftware, 0x29));
  ASSERT_TRUE(Write16(OstrelCore::kStatus, OstrelCore::kResume));
  model.ostrel.ProbeBatch();
  EXPECT_EQ(model.io.Core(), Core::Halted);
  EXPECT_EQ(Ip(), 0xE00000u);
}

TEST_F(Ostrel, LowPowerStatesShowInTheIoStatusAndStopExecution) {
  Program(32);
  struct Case {
    const char* word;
    uint16_t bit;
  };
  for (const Case& c : {Case{"idle", 0x001}, Case{"down", 0x002}, Case{"sleep", 0x100}}) {
    SCOPED_TRACE(c.word);
    ASSERT_EQ(control.Execute(std::string("power ") + c.word), "ok");
    EXPECT_EQ(Io(11, 16).value & 0x103, c.bit);
    const uint32_t ip = Ip();
    model.ostrel.ProbeBatch();
    EXPECT_EQ(Ip(), ip);
    EXPECT_EQ(control.Execute("access 0xFF9000 2 r").substr(0, 5), "error");
    ASSERT_EQ(control.Execute("power on"), "ok");
    EXPECT_EQ(Io(11, 16).value & 0x103, 0u);
    model.ostrel.ProbeBatch();
    EXPECT_EQ(Ip(), ip + 8);
  }
  // A reset ends it; a core that does not run cannot enter one.
  ASSERT_EQ(control.Execute("power sleep"), "ok");
  EXPECT_EQ(control.Execute("reset"), "ok");
  Io(0, 8, 1);
  EXPECT_EQ(Io(11, 16).value & 0x103, 0u);
  Halt();
  EXPECT_EQ(control.Execute("power idle"), "error the core is not running");
  EXPECT_EQ(control.Execute("power nap"), "error usage: power idle|down|sleep|on");
}

TEST_F(Ostrel, BadInputIsRefusedAndTraced) {
  const std::string path = TraceTo("ostrel-bad.txt", "io,core");
  Program(8);
  EXPECT_TRUE(Write16(OstrelCore::kStatus, OstrelCore::kStep));  // acknowledged, does nothing
  EXPECT_EQ(model.io.Core(), Core::Running);
  EXPECT_TRUE(Write16(OstrelCore::kSelect, 0x0300));
  EXPECT_TRUE(Write16(OstrelCore::kData, 0x1234));
  EXPECT_EQ(model.ostrel.Comparator(2), 0u);
  EXPECT_FALSE(Io(1, 24, 0xE00010).ack && Io(8, 16, 0x34).ack);
  EXPECT_TRUE(Write16(OstrelCore::kStatus, 0x0077));
  model.trace.SetLevel("off");
  const std::string text = Text(path);
  for (const char* expected : {"step while the core is running: ignored", "undefined selector word 0x0300",
                               "data word 0x1234 after the undefined selector", "take whole 16-bit words only",
                               "command 0x0077 has no meaning"})
    EXPECT_NE(text.find(expected), std::string::npos) << expected;
}

// ---- The 16-bit core as its target interface drives it (pemrel.ini's [core16])

constexpr uint32_t kStub = 0xE007F0, kCp = 0xF600, kSp = 0xFC00;
constexpr uint16_t kTriggerActionsHalt = 0x0009;  // DSWEVT as the target interface writes it

class Core16 : public Ostrel {
 protected:
  explicit Core16(const std::string& extra = "") : Ostrel(extra) {}
  // The stub call's function address at [CP] and [CP + 2], R8-R15 at CP + 16.
  void CallSetup(uint32_t function, const std::vector<uint16_t>& r8) {
    ASSERT_TRUE(Write16(kCp, static_cast<uint16_t>(function >> 16)));
    ASSERT_TRUE(Write16(kCp + 2, static_cast<uint16_t>(function)));
    for (size_t i = 0; i < r8.size(); ++i) ASSERT_TRUE(Write16(static_cast<uint32_t>(kCp + 16 + 2 * i), r8[i]));
  }
  void WriteStub(uint32_t at) {
    for (unsigned i = 0; i < 16; i += 2)
      ASSERT_TRUE(Write16(at + i, static_cast<uint16_t>(OstrelCore::kStub[i] | OstrelCore::kStub[i + 1] << 8)));
  }
  void WriteBytes(uint32_t at, const std::vector<uint8_t>& bytes) {
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
      ASSERT_TRUE(Write16(static_cast<uint32_t>(at + i), static_cast<uint16_t>(bytes[i] | bytes[i + 1] << 8)));
  }
  std::vector<uint16_t> R8() {
    std::vector<uint16_t> r;
    for (uint32_t i = 0; i < 8; ++i) r.push_back(Read16(kCp + 16 + 2 * i));
    return r;
  }
  // 0xF0C0's four-word level command with the sequence parameter b.
  void Level(unsigned level, uint8_t b) {
    for (uint16_t w : {uint16_t{0xAAAA}, uint16_t{0x5554}, static_cast<uint16_t>(0x9600 | static_cast<uint8_t>(~b)),
                       static_cast<uint16_t>(level << 11 | b)})
      ASSERT_TRUE(Write16(0xF0C0, w));
  }
  void Resume() { ASSERT_TRUE(Write16(OstrelCore::kStatus, OstrelCore::kResume)); }
  // The supervisor's reset that leaves the core halted.
  void ResetHalted() {
    Io(14, 16, IoClientBlock::kSupervisorHalt);
    Io(0, 8, 1);
    ASSERT_EQ(model.io.Core(), Core::Halted);
  }
};

TEST_F(Core16, EveryResetRestoresTheContextWords) {
  const std::vector<std::pair<uint32_t, uint16_t>> words = {
      {0xFE10, kCp}, {0xFE12, kSp}, {0xFF0C, 0x00}, {0xFF12, 0xE0}, {0xFE18, 0x0000}};
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    for (const auto& [reg, value] : words) EXPECT_EQ(Read16(reg), value) << std::hex << reg;
    EXPECT_EQ(Ip(), 0xC00000u);  // the flash base
    EXPECT_EQ(Read16(0xFE08), 0xC0u);
    for (const auto& [reg, value] : words) ASSERT_TRUE(Write16(reg, 0x1234));
    model.io.Registers().SetIp(kOstrelCode);
    ResetHalted();
  }
}

// Each trap with its flag and vector, at each spacing of 0xFE18; the break word there halts.
TEST_F(Core16, TrapsPushTheInstructionPointerAndGoOnAtTheirVector) {
  struct Case {
    const char* command;
    uint16_t flag;
    uint32_t vector;
  };
  const Case cases[] = {{"trap nmi", 0x8000, 2},
                        {"trap stkof", 0x4000, 4},
                        {"trap stkuf", 0x2000, 6},
                        {"trap classb 7", 0x0080, 10},
                        {"trap classb 0", 0x0001, 10}};
  for (uint16_t spacingBits = 0; spacingBits < 4; ++spacingBits) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.command) + " spacing " + std::to_string(4 << spacingBits));
      ResetHalted();
      ASSERT_TRUE(Write16(0xFE18, static_cast<uint16_t>(spacingBits << 5)));
      const uint32_t vector = 0xE00000 + (4U << spacingBits) * c.vector;
      ASSERT_TRUE(Write16(vector, OstrelCore::kBreakInstruction));
      ASSERT_TRUE(Write16(OstrelCore::kSoftware, kTriggerActionsHalt));
      Program(16);
      Resume();
      model.ostrel.ProbeBatch();
      ASSERT_EQ(Ip(), kOstrelCode + 8);
      ASSERT_EQ(control.Execute(c.command), "ok");
      model.ostrel.ProbeBatch();
      ASSERT_EQ(model.io.Core(), Core::Halted);
      EXPECT_EQ(Ip(), vector);
      EXPECT_EQ(F0fc() & 0xE000, OstrelCore::kCauseSoftware);  // pattern 010: with 0xFFAC set, cause 5
      EXPECT_EQ(Read16(0xFFAC), c.flag);
      EXPECT_EQ(Read16(0xFE12), kSp - 4);
      EXPECT_EQ(Read16(kSp - 4), static_cast<uint16_t>(kOstrelCode + 8));  // the saved PC 15.122 reads back
      EXPECT_EQ(Read16(kSp - 2), kOstrelCode >> 16);
    }
  }
  // 0xFFAC stays until written 0.
  Program(4);
  Resume();
  Halt();
  EXPECT_EQ(Read16(0xFFAC), 0x0001u);
  ASSERT_TRUE(Write16(0xFFAC, 0));
  EXPECT_EQ(Read16(0xFFAC), 0u);
}

TEST_F(Core16, TriggerActionsAndTheBreakInput) {
  const std::string path = TraceTo("core16-actions.txt", "core");
  // Actions 2 and 3 of DTREVT are traced only; action 1 halts with pattern 100.
  for (uint16_t action : {2, 3}) {
    Program(16);
    Comparator(0x000, kOstrelCode + 4);
    ASSERT_TRUE(Write16(OstrelCore::kTrigger, static_cast<uint16_t>(0x2000 | action)));
    model.ostrel.ProbeBatch();
    model.ostrel.ProbeBatch();
    EXPECT_EQ(model.io.Core(), Core::Running);
    EXPECT_EQ(Ip(), kOstrelCode + 16);
  }
  // 15.122's break image (DTREVT 0x0409, DCMPG 0xFFFFFE) halts a running core at once.
  Program(16);
  model.ostrel.ProbeBatch();
  Comparator(0x500, 0xFFFFFE);
  Comparator(0x400, 0);
  ASSERT_TRUE(Write16(OstrelCore::kTrigger, 0x0409));
  model.ostrel.ProbeBatch();
  EXPECT_EQ(model.io.Core(), Core::Halted);
  EXPECT_EQ(Ip(), kOstrelCode + 8);
  EXPECT_EQ(F0fc() & 0xE000, 0x8000);
  ASSERT_TRUE(Write16(OstrelCore::kTrigger, 0));
  // The break input: DEXEVT action 1 halts with pattern 001, action 2 is traced, none does nothing.
  Resume();
  ASSERT_TRUE(Write16(OstrelCore::kBreakInput, 0x0002));
  EXPECT_EQ(control.Execute("break-input"), "ok");
  EXPECT_EQ(model.io.Core(), Core::Running);
  ASSERT_TRUE(Write16(OstrelCore::kBreakInput, 0x0009));
  EXPECT_EQ(control.Execute("break-input"), "ok");
  EXPECT_EQ(model.io.Core(), Core::Halted);
  EXPECT_EQ(F0fc() & 0xE000, OstrelCore::kCauseBreakInput);
  EXPECT_EQ(control.Execute("break-input"), "error the core is not running");
  model.trace.SetLevel("off");
  const std::string text = Text(path);
  for (const char* expected : {"trigger action 2 (trigger transfer)", "trigger action 3 (set bit in the debug status)",
                               "break input: DEXEVT action 2, traced only"})
    EXPECT_NE(text.find(expected), std::string::npos) << expected;
}

TEST_F(Core16, TheStubCallsTheFunctionAtCpAndStraightLineCodeOtherwise) {
  ResetHalted();
  WriteStub(kStub);
  ASSERT_TRUE(Write16(OstrelCore::kSoftware, kTriggerActionsHalt));
  // No driver image at the called address: the core runs on from there.
  CallSetup(0xE00100, {});
  model.io.Registers().SetIp(kStub);
  Resume();
  EXPECT_EQ(Ip(), 0xE00100u);
  model.ostrel.ProbeBatch();
  EXPECT_EQ(Ip(), 0xE00108u);
  EXPECT_EQ(model.io.Core(), Core::Running);
  // One byte of the stub changed: it runs straight-line and meets the break word at +8.
  Halt();
  ASSERT_TRUE(Write16(kStub, 0x5AA4));
  model.io.Registers().SetIp(kStub);
  Resume();
  model.ostrel.ProbeBatch();
  model.ostrel.ProbeBatch();
  EXPECT_EQ(model.io.Core(), Core::Halted);
  EXPECT_EQ(Ip(), kStub + 8);
}

// The driver's Init takes half a second of board time here and its chip erase a minute: long
// enough that the test sees each running however loaded the machine is (the board's own
// millisecond Init could pass unseen).
class Core16SlowInit : public Core16 {
 protected:
  Core16SlowInit() : Core16("[driver]\ninit_ms=500\nchip_erase_ms=60000\n") {}
};

TEST_F(Core16SlowInit, TheDriverBehindTheStubAnswersInR8ToR15) {
  model.driver.SetImage(DriverImage::Build(DriverImage::Kind::Ostrel));
  ResetHalted();
  WriteStub(kStub);
  WriteBytes(0xE00800, DriverImage::Build(DriverImage::Kind::Ostrel).Bytes());
  ASSERT_TRUE(Write16(OstrelCore::kSoftware, kTriggerActionsHalt));
  // Init with 8 MHz: w2 kHz, w3 1,000,000 / kHz, w4 MHz, w7 preset.
  CallSetup(0xE00800, {0, 0, 8000, 125, 8, 0, 0, 0x80FF});
  model.io.Registers().SetIp(kStub);
  Resume();
  EXPECT_EQ(F0fc() & OstrelCore::kHaltedBits, 0u);  // the driver runs for its board time
  const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (model.io.Core() == Core::Running && std::chrono::steady_clock::now() < bound) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    model.Tick();
  }
  ASSERT_EQ(model.io.Core(), Core::Halted);
  EXPECT_EQ(Ip(), kStub + 8);
  EXPECT_EQ(F0fc() & 0xE000, OstrelCore::kCauseSoftware);
  EXPECT_EQ(R8(), (std::vector<uint16_t>{0x8000, 0x00FF, 0x8000, 0xFFFF, 0x94DF, 0x0001, 0x0000, 0x0000}));
  // A chip erase: running for its board time, a break request inside abandons it.
  CallSetup(0xE00800, {1, 0, 0, 0, 0, 0, 0, 0x80FF});
  model.io.Registers().SetIp(kStub);
  Resume();
  EXPECT_EQ(model.io.Core(), Core::Running);
  EXPECT_NE(control.Execute("state").find("drv_running=ChipErase"), std::string::npos);
  ASSERT_TRUE(Write16(OstrelCore::kStatus, OstrelCore::kForceBreak));
  EXPECT_EQ(model.io.Core(), Core::Halted);
  EXPECT_EQ(F0fc() & 0xE000, 0);
  EXPECT_NE(control.Execute("state").find("driver=idle"), std::string::npos);
  // Init alone completed; no answer in R15.
  EXPECT_NE(control.Execute("state").find("drv_cmds=1 "), std::string::npos);
  EXPECT_EQ(Read16(kCp + 16 + 14), 0x80FFu);
  // The image one byte off: the call runs away.
  ASSERT_TRUE(Write16(0xE008F0, 0x0000));
  model.io.Registers().SetIp(kStub);
  Resume();
  EXPECT_EQ(Ip(), 0xE00800u);
  EXPECT_NE(control.Execute("state").find("driver=idle"), std::string::npos);
}

// 15.122 Algorithm 8 with 15.120's worked record: 80 MHz from an 8 MHz oscillator.
class Core16Clock : public Core16 {
 protected:
  Core16Clock() : Core16("[core16]\nclock_unit=on\noscillator_hz=8000000\n") {}
  uint16_t ClockStatus() { return Read16(OstrelCore::kClockStatus); }
  void Step(uint16_t k) {
    ASSERT_TRUE(Write16(OstrelCore::kClkOutput, static_cast<uint16_t>((k - 1) | 0x8000)));
    ASSERT_TRUE(Write16(OstrelCore::kClkInput, static_cast<uint16_t>(Read16(OstrelCore::kClkInput) | 4)));
    EXPECT_EQ(ClockStatus() & 8, 0) << "the step is not done at once";
    EXPECT_EQ(ClockStatus() & 8, 8);
  }
  void LockWait(bool set) {
    const uint16_t v = Read16(OstrelCore::kClkFeedback);
    ASSERT_TRUE(Write16(OstrelCore::kClkFeedback, static_cast<uint16_t>(set ? v | 1 : v & ~1)));
    EXPECT_EQ(ClockStatus() & 1, set ? 1 : 0) << "the lock bit follows one read late";
    EXPECT_EQ(ClockStatus() & 1, set ? 0 : 1);
  }
};

TEST_F(Core16Clock, ProgrammingEndsAtTheWorkedRecordsClock) {
  EXPECT_EQ(Read16(0xF0C2), 0x5AC3u);  // level 3 in bits 11-12
  EXPECT_FALSE(Write16(OstrelCore::kClk0, 0));
  Level(0, 0);  // the target interface's b = 0
  EXPECT_EQ(Read16(0xF0C2), 0x42C3u);
  const uint16_t p[13] = {0, 5, 0, 0, 10, 8, 0x8000, 0x8100, 0xA705, 2, 6, 4, 3};
  ASSERT_TRUE(Write16(OstrelCore::kClk0, p[0]));
  Step(p[1]);
  Step(p[5]);
  ASSERT_TRUE(Write16(OstrelCore::kClkControl, p[6]));
  LockWait(true);
  ASSERT_TRUE(Write16(OstrelCore::kClkInput, p[7]));
  ASSERT_TRUE(Write16(OstrelCore::kClkFeedback, p[8]));
  Step(p[10]);
  LockWait(false);
  Step(p[11]);
  Step(p[12]);
  Step(p[9]);
  EXPECT_NE(control.Execute("state").find("clock16=80000000"), std::string::npos) << control.Execute("state");
  for (uint32_t reg : {OstrelCore::kClkAe, OstrelCore::kClk4a}) EXPECT_EQ(Read16(reg), 0u);
}

TEST_F(Core16Clock, LevelsZeroAndThreeAndBadInputTraced) {
  const std::string path = TraceTo("core16-bad.txt", "io,core");
  // Level 0 (b = 0): the protected registers take plain writes; level 3 with the chip server's b.
  Level(0, 0);
  EXPECT_TRUE(Write16(0xF0A0, 0x1111));
  EXPECT_TRUE(Write16(OstrelCore::kClkOutput, 0x8001));
  Level(3, 0xC3);
  EXPECT_EQ(model.io.Registers().Level(), 3u);
  EXPECT_EQ(Read16(0xF0C2), 0x5AC3u);
  EXPECT_FALSE(Write16(0xF0A0, 0x2222));
  EXPECT_FALSE(Write16(OstrelCore::kClkOutput, 0x8002));
  EXPECT_EQ(Read16(0xF0A0), 0x1111u);
  EXPECT_EQ(Read16(OstrelCore::kClkOutput), 0x8001u);
  // The five-word open still opens one write at level 3; the close still closes.
  for (uint16_t w : {0xAAAA, 0x5554, 0x963C, 0x08C3, 0x8E3C}) ASSERT_TRUE(Write16(0xF0C0, w));
  EXPECT_TRUE(Write16(OstrelCore::kClkOutput, 0x8003));
  EXPECT_EQ(model.io.Registers().Level(), 3u);
  // A trap while halted, an odd stub address.
  Halt();
  EXPECT_EQ(control.Execute("trap nmi"), "error the core is not running");
  EXPECT_EQ(control.Execute("trap classb 5").substr(0, 5), "error");
  model.io.Registers().SetIp(kStub + 1);
  Resume();
  model.ostrel.ProbeBatch();
  EXPECT_EQ(Ip(), kStub + 1);
  model.trace.SetLevel("off");
  const std::string text = Text(path);
  for (const char* expected : {"protection level 0", "protection level 3", "refuses a plain write at level 3",
                               "trap nmi while the core is halted: refused", "no instruction at the odd address"})
    EXPECT_NE(text.find(expected), std::string::npos) << expected;
}

}  // namespace
}  // namespace sim
