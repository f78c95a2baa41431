// The executing core against the ARMv7-M and ARMv6-M architecture: Thumb instruction lengths,
// straight-line execution per probe batch, BKPT and FPB breakpoints, DWT comparators with their
// MASK, FUNCTION and MATCHED, the floating-point registers, sleep, the control channel's
// `access` and `power`, and the identification of the Cortex-M0 and Cortex-M4 boards.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>

#include "sim/ControlChannel.h"
#include "sim/tests/CoreRegs.h"
#include "sim/tests/TestBoard.h"
#include "tests/support/TempDir.h"

namespace sim {
namespace {

using test::kDcrdr, test::kDcrsr, test::kDemcr, test::kDfsr, test::kDhcsr, test::kKey, test::kPcsr, test::kRam;
constexpr uint32_t kCpuid = 0xE000ED00, kDwtCtrl = 0xE0001000, kFpCtrl = 0xE0002000, kFpComp0 = 0xE0002008,
                   kRom = 0xE00FF000;
constexpr uint32_t kCode = 0x100;
constexpr uint16_t kNop = 0xBF00, kBkpt = 0xBE00;
uint32_t DwtComp(unsigned n) { return 0xE0001020 + 16 * n; }
uint32_t DwtMask(unsigned n) { return DwtComp(n) + 4; }
uint32_t DwtFunction(unsigned n) { return DwtComp(n) + 8; }

// One board in process, driven through the bus as a debugger drives it.
struct Rig {
  explicit Rig(const std::string& file, const std::string& extra = {})
      : model(test::NamedBoard(file, extra)), control(model) {}

  uint32_t Read(uint32_t addr) {
    uint32_t v = 0;
    EXPECT_TRUE(model.bus.Read(addr, 4, &v)) << std::hex << addr;
    return v;
  }
  void Write(uint32_t addr, uint32_t v) { EXPECT_TRUE(model.bus.Write(addr, 4, v)) << std::hex << addr; }
  void Halt() { Write(kDhcsr, kKey | Core::kCDebugEn | Core::kCHalt); }
  // Halfwords into flash or RAM as they would be in memory.
  void Code(uint32_t at, const std::vector<uint16_t>& halfwords) {
    std::vector<uint8_t>& mem = at >= kRam ? model.bus.Ram() : model.bus.Flash();
    uint32_t off = at >= kRam ? at - kRam : at;
    for (uint16_t h : halfwords) {
      mem[off++] = static_cast<uint8_t>(h);
      mem[off++] = static_cast<uint8_t>(h >> 8);
    }
  }
  // Halted core: PC and the Thumb bit set, DFSR cleared, then resumed (or stepped).
  void Start(uint32_t pc, uint32_t control = kKey | Core::kCDebugEn) {
    Halt();
    ASSERT_TRUE(model.core.WriteRegister(Core::kPc, pc));
    ASSERT_TRUE(model.core.WriteRegister(Core::kXpsr, 0x01000000));
    Write(kDfsr, 0x1F);
    Write(kDhcsr, control);
  }
  uint32_t Pc() {
    uint32_t v = 0;
    model.core.ReadRegister(Core::kPc, &v);
    return v;
  }
  bool Halted() { return model.core.GetState() == Core::State::Halted; }

  Model model;
  ControlChannel control;
};

TEST(ExecutionTest, InstructionLengthByFirstHalfword) {
  const struct {
    uint16_t first;
    unsigned length;
  } cases[] = {
      {0x0000, 2}, {0x4770, 2}, {0xBE00, 2}, {0xBF00, 2}, {0xDFFF, 2}, {0xE7FE, 2},  // 0b11100: 16-bit B
      {0xE800, 4}, {0xEFFF, 4}, {0xF000, 4}, {0xF7FF, 4}, {0xF800, 4}, {0xFFFF, 4},
  };
  for (const auto& c : cases) EXPECT_EQ(Core::InstructionLength(c.first), c.length) << std::hex << c.first;
}

// Straight-line code retires the board's steps per batch; registers but the PC keep their
// values; the BKPT halts with the PC on it; a halted core does not move.
TEST(ExecutionTest, RunsStraightLineCodePerBatchUntilABkpt) {
  Rig rig("cortex-m4.ini");
  std::vector<uint16_t> code(12, kNop);
  code[3] = 0xF000, code[4] = 0xF800;  // a 32-bit instruction
  code.push_back(0xBE07);
  rig.Code(kRam, code);
  rig.Halt();
  ASSERT_TRUE(rig.model.core.WriteRegister(0, 0x12345678));
  rig.Start(kRam);
  ASSERT_EQ(rig.model.core.GetState(), Core::State::Running);
  rig.model.core.ProbeBatch();  // 8 instructions: 3 + the 32-bit one + 4
  EXPECT_EQ(rig.Pc(), kRam + 18);
  EXPECT_EQ(rig.Read(kPcsr), kRam + 18);
  EXPECT_FALSE(rig.Halted());
  rig.model.core.ProbeBatch();
  ASSERT_TRUE(rig.Halted());
  EXPECT_EQ(rig.Pc(), kRam + 24);
  EXPECT_EQ(rig.Read(kDfsr), Core::kBkpt);
  EXPECT_NE(rig.Read(kDhcsr) & Core::kSHalt, 0u);
  uint32_t r0 = 0;
  rig.model.core.ReadRegister(0, &r0);
  EXPECT_EQ(r0, 0x12345678u);
  rig.model.core.ProbeBatch();
  EXPECT_EQ(rig.Pc(), kRam + 24);

  // A step retires one instruction; a step onto the BKPT halts on it with DFSR.BKPT.
  rig.Start(kRam + 4, kKey | Core::kCDebugEn | Core::kCStep);
  EXPECT_TRUE(rig.Halted());
  EXPECT_EQ(rig.Pc(), kRam + 6);
  EXPECT_EQ(rig.Read(kDfsr), Core::kHalted);
  rig.Start(kRam + 6, kKey | Core::kCDebugEn | Core::kCStep);
  EXPECT_EQ(rig.Pc(), kRam + 10);
  rig.Start(kRam + 24, kKey | Core::kCDebugEn | Core::kCStep);
  EXPECT_EQ(rig.Pc(), kRam + 24);
  EXPECT_EQ(rig.Read(kDfsr) & Core::kBkpt, Core::kBkpt);
}

TEST(ExecutionTest, BoardsWithoutStepsAndCodeThatLeavesMemory) {
  // The default board executes nothing: the PC stays, and a step does not move it.
  Rig still("cm-sim.ini");
  still.Code(kRam, {kNop, kNop, kBkpt});
  still.Start(kRam);
  still.model.core.ProbeBatch();
  EXPECT_EQ(still.Pc(), kRam);
  EXPECT_FALSE(still.Halted());
  still.Start(kRam, kKey | Core::kCDebugEn | Core::kCStep);
  EXPECT_EQ(still.Pc(), kRam);

  // Running off the end of RAM locks the core up; a BKPT without halting debug does too.
  Rig rig("cortex-m0.ini");
  rig.Code(kRam + 0x2000 - 4, {kNop, kNop});
  rig.Start(kRam + 0x2000 - 4);
  rig.model.core.ProbeBatch();
  EXPECT_TRUE(rig.model.core.Lockup());
  rig.Code(kCode, {kNop, kBkpt});
  rig.Start(kCode);
  rig.Write(kDhcsr, kKey);  // debug off: the core runs on without halting debug
  rig.model.core.ProbeBatch();
  EXPECT_TRUE(rig.model.core.Lockup());
  EXPECT_FALSE(rig.Halted());
}

TEST(ExecutionTest, FpbCodeComparatorsBreakOnTheirHalfword) {
  const struct {
    const char* what;
    bool unitOn;
    uint32_t comp;
    uint32_t haltAt;  // 0: no halt
  } cases[] = {
      {"lower halfword", true, 0x40000000 | (kCode + 8) | 1, kCode + 8},
      {"upper halfword", true, 0x80000000 | (kCode + 8) | 1, kCode + 10},
      {"both halfwords", true, 0xC0000000 | (kCode + 8) | 1, kCode + 8},
      {"comparator disabled", true, 0x40000000 | (kCode + 8), 0},
      {"unit disabled", false, 0x40000000 | (kCode + 8) | 1, 0},
      {"remap, no breakpoint", true, (kCode + 8) | 1, 0},
  };
  for (const auto& c : cases) {
    Rig rig("cortex-m0.ini");
    rig.Code(kCode, std::vector<uint16_t>(16, kNop));
    rig.Write(kFpCtrl, c.unitOn ? 3 : 2);
    rig.Write(kFpComp0 + 4 * 3, c.comp);  // the last of the four comparators
    rig.Start(kCode);
    rig.model.core.ProbeBatch();
    if (c.haltAt) {
      EXPECT_TRUE(rig.Halted()) << c.what;
      EXPECT_EQ(rig.Pc(), c.haltAt) << c.what;
      EXPECT_EQ(rig.Read(kDfsr), Core::kBkpt) << c.what;
    } else {
      EXPECT_FALSE(rig.Halted()) << c.what;
      EXPECT_EQ(rig.Pc(), kCode + 16) << c.what;
    }
  }
}

TEST(ExecutionTest, DwtWatchpointsMatchAccessesInsideTheirMaskedRange) {
  const struct {
    uint32_t function;
    const char* access;
    bool hit;
  } cases[] = {
      {5, "access 0x20000040 4 r", true},  {5, "access 0x20000040 4 w 7", false},
      {6, "access 0x20000042 2 w 7", true}, {6, "access 0x20000042 2 r", false},
      {7, "access 0x20000043 1 r", true},  {7, "access 0x20000041 1 w", true},
      {7, "access 0x20000044 4 r", false}, {7, "access 0x2000003C 4 w", false},
  };
  for (const auto& c : cases) {
    Rig rig("cortex-m4.ini");
    rig.Code(kCode, std::vector<uint16_t>(64, kNop));
    rig.Write(kDemcr, Core::kTrcEna);
    rig.Write(DwtComp(2), kRam + 0x40);
    rig.Write(DwtMask(2), 2);
    rig.Write(DwtFunction(2), c.function);
    rig.Start(kCode);
    ASSERT_EQ(rig.control.Execute(c.access).rfind("ok", 0), 0u) << c.access;
    EXPECT_EQ(rig.Halted(), c.hit) << c.access;
    EXPECT_EQ(rig.Read(kDfsr), c.hit ? Core::kDwtTrap : 0u) << c.access;
    // MATCHED reads once, then reading FUNCTION has cleared it.
    EXPECT_EQ(rig.Read(DwtFunction(2)), c.function | (c.hit ? 1u << 24 : 0u)) << c.access;
    EXPECT_EQ(rig.Read(DwtFunction(2)), c.function) << c.access;
  }
}

TEST(ExecutionTest, DwtPcMatchAndTheTraceEnable) {
  Rig rig("cortex-m0.ini");
  rig.Code(kCode, std::vector<uint16_t>(16, kNop));
  rig.Write(DwtComp(1), kCode + 6);
  rig.Write(DwtFunction(1), 4);
  rig.Start(kCode);  // DEMCR.TRCENA clear: the unit watches nothing
  rig.model.core.ProbeBatch();
  EXPECT_FALSE(rig.Halted());
  rig.Write(kDemcr, Core::kTrcEna);
  rig.Start(kCode);
  rig.model.core.ProbeBatch();
  ASSERT_TRUE(rig.Halted());
  EXPECT_EQ(rig.Pc(), kCode + 6);
  EXPECT_EQ(rig.Read(kDfsr), Core::kDwtTrap);
  EXPECT_EQ(rig.Read(DwtFunction(1)), 4u | 1u << 24);
  // A halted core makes no data access.
  EXPECT_EQ(rig.control.Execute("access 0x20000000 4 r"), "error the core is not running at 0x20000000");
}

// The board decides which FUNCTION values and MASK sizes the comparators keep; reserved bits of
// the comparator words are dropped and traced; nothing of it stops the model.
TEST(ExecutionTest, ComparatorWordsTheBoardRefusesAreTraced) {
  TempDir dir;
  Rig m0("cortex-m0.ini", "[core]\ndwt_functions=5,7\n");
  ASSERT_TRUE(m0.model.trace.OpenFile(dir / "trace.txt"));
  ASSERT_TRUE(m0.model.trace.SetLevel("bus,core"));
  const struct {
    uint32_t addr, written, read;
  } cases[] = {
      {DwtFunction(0), 5, 5},
      {DwtFunction(0), 6, 0},           // refused FUNCTION reads 0
      {DwtFunction(1), 8, 0},
      {DwtFunction(1), 0x40000107, 7},  // reserved bits and the ARMv7-M fields dropped on ARMv6-M
      {DwtMask(0), 31, 15},             // above this board's limit
      {DwtMask(1), 0xFFFFFF03, 3},
      {DwtComp(0), 0xFFFFFFFF, 0xFFFFFFFF},
      {kFpComp0, 0x60000101, 0x40000101},  // bit 29 is reserved
      {kFpComp0 + 4, 0x80000102, 0x80000100},
  };
  for (const auto& c : cases) {
    m0.Write(c.addr, c.written);
    EXPECT_EQ(m0.Read(c.addr), c.read) << std::hex << c.addr << " " << c.written;
  }
  // ARMv7-M keeps the data value fields; the default board keeps every FUNCTION value.
  Rig m4("cortex-m4.ini");
  m4.Write(DwtFunction(3), 0x00000D85);
  EXPECT_EQ(m4.Read(DwtFunction(3)), 0x00000D85u);
  m4.Write(DwtFunction(3), 8);
  EXPECT_EQ(m4.Read(DwtFunction(3)), 0u);
  Rig m3("cm-sim.ini");
  m3.Write(DwtFunction(3), 8);
  EXPECT_EQ(m3.Read(DwtFunction(3)), 8u);

  // An FP selector on a board without floating point reads zero and is traced.
  m0.Halt();
  m0.Write(kDcrdr, 0x3F800000);
  m0.Write(kDcrsr, Core::kRegWnR | 0x40);
  m0.Write(kDcrsr, 0x40);
  EXPECT_EQ(m0.Read(kDcrdr), 0u);
  EXPECT_EQ(m0.control.Execute("access 0x20000000 16 r"), "error size must be 1, 2 or 4 at 0x20000000");

  std::ifstream f(dir / "trace.txt");
  std::stringstream trace;
  trace << f.rdbuf();
  for (const char* line : {"FUNCTION 6 not supported", "DWT_FUNCTION1 0x40000107: reserved bits 0x40000100 ignored",
                           "DWT_MASK0 31 above this core's limit: 15", "DWT_MASK1 0xFFFFFF03: reserved bits ignored",
                           "FP_COMP0 0x60000101: reserved bits ignored", "register 64 <- 0x3F800000 (no such register)",
                           "access refused: size must be 1, 2 or 4 at 0x20000000"})
    EXPECT_NE(trace.str().find(line), std::string::npos) << line << "\n" << trace.str();
}

TEST(ExecutionTest, FloatingPointRegistersOnTheM4Only) {
  for (const char* file : {"cortex-m4.ini", "cortex-m0.ini", "cm-sim.ini"}) {
    Rig rig(file);
    const bool fpu = std::string(file) == "cortex-m4.ini";
    rig.Halt();
    const struct {
      uint32_t sel, written, read;
    } regs[] = {{0x40, 0x3F800000, 0x3F800000}, {0x5F, 0xC0490FDB, 0xC0490FDB}, {0x21, 0xFFFFFFFF, 0xF7C0009F}};
    for (const auto& r : regs) {
      rig.Write(kDcrdr, r.written);
      rig.Write(kDcrsr, Core::kRegWnR | r.sel);
      ASSERT_NE(rig.Read(kDhcsr) & Core::kSRegRdy, 0u);
    }
    for (const auto& r : regs) {
      rig.Write(kDcrsr, r.sel);
      ASSERT_NE(rig.Read(kDhcsr) & Core::kSRegRdy, 0u);
      EXPECT_EQ(rig.Read(kDcrdr), fpu ? r.read : 0u) << file << " " << std::hex << r.sel;
    }
    // The general registers stay apart from the FP bank.
    rig.Write(kDcrsr, 0);
    EXPECT_EQ(rig.Read(kDcrdr), 0u) << file;
  }
}

TEST(ExecutionTest, SleepStopsRetirementUntilWokenOrHalted) {
  Rig rig("cortex-m4.ini");
  rig.Code(kCode, std::vector<uint16_t>(64, kNop));
  EXPECT_EQ(rig.control.Execute("power sleep"), "error the core is not running");  // locked up at power-on
  rig.Start(kCode);
  rig.Read(kDhcsr);
  EXPECT_EQ(rig.control.Execute("power sleep"), "ok");
  EXPECT_EQ(rig.Read(kDhcsr) & (Core::kSSleep | Core::kSRetireSt | Core::kSHalt), Core::kSSleep);
  rig.model.core.ProbeBatch();
  EXPECT_EQ(rig.Pc(), kCode);
  EXPECT_EQ(rig.control.Execute("access 0x20000000 4 r"), "error the core sleeps at 0x20000000");
  EXPECT_NE(rig.control.Execute("state").find(" sleep=1 "), std::string::npos);
  EXPECT_EQ(rig.control.Execute("power on"), "ok");
  EXPECT_EQ(rig.Read(kDhcsr) & (Core::kSSleep | Core::kSRetireSt), Core::kSRetireSt);
  rig.model.core.ProbeBatch();
  EXPECT_EQ(rig.Pc(), kCode + 16);
  // A halt wakes a sleeping core.
  EXPECT_EQ(rig.control.Execute("power sleep"), "ok");
  rig.Halt();
  EXPECT_EQ(rig.Read(kDhcsr) & (Core::kSSleep | Core::kSHalt), Core::kSHalt);
  EXPECT_EQ(rig.control.Execute("power sleep"), "error the core is not running");
  EXPECT_EQ(rig.control.Execute("power doze"), "error usage: power sleep|on");
}

TEST(ExecutionTest, AccessDoesOneProgramAccessOrIsRefused) {
  Rig rig("cortex-m4.ini");
  rig.Code(kCode, std::vector<uint16_t>(64, kNop));
  rig.Start(kCode);
  EXPECT_EQ(rig.control.Execute("access 0x20000010 4 w 0xCAFE1234"), "ok");
  EXPECT_EQ(rig.control.Execute("access 0x20000012 2 r"), "ok 0xCAFE");
  EXPECT_EQ(rig.control.Execute("access 0x20000010 1 r"), "ok 0x34");
  const struct {
    const char* command;
    const char* answer;
  } refused[] = {
      {"access 0x20000010 3 r", "error size must be 1, 2 or 4 at 0x20000010"},
      {"access 0x20000011 2 r", "error address not aligned to the size at 0x20000011"},
      {"access 0x30000000 4 r", "error bus fault at 0x30000000"},
      {"access 0x00000100 2 w 1", "error bus fault at 0x00000100"},  // flash is read-only on the bus
      {"access 0x20000010 8 r", "error size must be 1, 2 or 4 at 0x20000010"},
      {"access 0x20000010 1 w 0x100", "error usage: access ADDR 1|2|4 r | access ADDR 1|2|4 w [VALUE]"},
      {"access 0x20000010 4 r 5", "error usage: access ADDR 1|2|4 r | access ADDR 1|2|4 w [VALUE]"},
      {"access 0x20000010 4 x", "error usage: access ADDR 1|2|4 r | access ADDR 1|2|4 w [VALUE]"},
  };
  for (const auto& r : refused) EXPECT_EQ(rig.control.Execute(r.command), r.answer) << r.command;
  EXPECT_FALSE(rig.Halted());
}

TEST(ExecutionTest, TheM0AndM4BoardsIdentifyTheirCores) {
  const struct {
    const char* file;
    uint32_t cpuid, romPid0, romPid1, scsPid0, fpCtrl, dwtComparators;
  } cases[] = {
      {"cortex-m0.ini", 0x410CC200, 0x71, 0xB4, 0x08, 0x40, 2},
      {"cortex-m4.ini", 0x410FC241, 0xC4, 0xB4, 0x0C, 0x260, 4},
      {"cm-sim.ini", 0x412FC231, 0xC3, 0xB4, 0x00, 0x260, 4},
  };
  for (const auto& c : cases) {
    Rig rig(c.file);
    EXPECT_EQ(rig.Read(kCpuid), c.cpuid) << c.file;
    EXPECT_EQ(rig.Read(kRom + 0xFE0), c.romPid0) << c.file;
    EXPECT_EQ(rig.Read(kRom + 0xFE4), c.romPid1) << c.file;
    EXPECT_EQ(rig.Read(kRom + 0xFF4), 0x10u) << c.file;  // class 1: a ROM table
    EXPECT_EQ(rig.Read(0xE000EFE0), c.scsPid0) << c.file;
    EXPECT_EQ(rig.Read(kFpCtrl), c.fpCtrl) << c.file;
    EXPECT_EQ(rig.Read(kDwtCtrl) >> 28, c.dwtComparators) << c.file;
  }
  std::string error;
  for (const char* bad : {"[core]\ntype=CORTEXM7\n", "[core]\ndwt_functions=4-16\n", "[core]\ndwt_functions=7-4\n",
                          "[core]\nsteps_per_batch=x\n", "[core]\ndwt_mask_max=32\n", "[core]\nfpu=maybe\n"}) {
    IniFile ini;
    std::ifstream f(std::string(KRV_SOURCE_DIR) + "/sim/boards/cortex-m0.ini");
    std::stringstream text;
    text << f.rdbuf() << "\n" << bad;
    ASSERT_TRUE(ini.Parse(text.str(), &error));
    Board board;
    EXPECT_FALSE(board.FromIni(ini, &error)) << bad;
  }
}

// A recognised flash driver start is played by the driver model, not executed: its image's
// stop BKPT is reached only when the command is done.
TEST(ExecutionTest, TheFlashDriverIsRecognisedBeforeExecutionStarts) {
  Rig rig("cm-sim.ini", "[core]\nsteps_per_batch=64\n[driver]\ninit_ms=3600000\n");
  std::string error;
  ASSERT_TRUE(rig.model.Start(&error)) << error;
  const std::vector<uint8_t> image = DriverImage::Build().Bytes();
  std::copy(image.begin(), image.end(), rig.model.bus.Ram().begin());
  rig.Halt();
  for (unsigned i = 0; i < 8; ++i) ASSERT_TRUE(rig.model.core.WriteRegister(i, i == 7 ? 0x80FF : 0));
  rig.Start(kRam);
  for (int i = 0; i < 4; ++i) rig.model.core.ProbeBatch();
  EXPECT_EQ(rig.model.core.GetState(), Core::State::Running);
  EXPECT_EQ(rig.Pc(), kRam);
  EXPECT_NE(rig.control.Execute("state").find("driver=busy"), std::string::npos);
}

}  // namespace
}  // namespace sim
