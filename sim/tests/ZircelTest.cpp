// The second-generation 32-bit core and the bus-master block of zr-newer.ini
// (sim/boards/MAKER-DEVICES.md, "32-bit core" and "Bus-master block"): the debug window, run
// control, triggers, the debug instruction, traps, the control word's pairs and the resets.
#include <gtest/gtest.h>

#include <string>

#include "sim/ControlChannel.h"
#include "sim/tests/MakerPort.h"

namespace sim {
namespace {

constexpr uint32_t kZrWin = 0xF8810000;  // [zircel] regs_base
constexpr uint32_t kZrVgl = 0xF0000400;
constexpr uint32_t kZrDbgsr = kZrWin + 0xFD00, kZrSwevt = kZrWin + 0xFD10, kZrPc = kZrWin + 0xFE08,
                   kZrBtv = kZrWin + 0xFE24;
constexpr uint32_t kZrEnable = kZrVgl + 0x78, kZrControl = kZrVgl + 0x7C, kZrStatus = kZrVgl + 0x80;
constexpr uint32_t kZrBoot = 0x80000000;
constexpr uint32_t kZrCode = test::kMakerRam + 0x100;  // RAM reads 0: 16-bit instructions
constexpr uint32_t kZrProtectedReg = kZrVgl + 0x90;
uint32_t ZrTrEvt(unsigned n) { return kZrWin + 0xF000 + 8 * n; }
uint32_t ZrTrAdr(unsigned n) { return kZrWin + 0xF004 + 8 * n; }

class Zircel : public test::MakerPort {
 protected:
  Zircel()
      : MakerPort("[maker]\nactivation=off\n[zircel]\nsteps_per_batch=4\nprotected=0xF0000490\n"), control(model) {}

  uint32_t Word(uint32_t addr) {
    uint32_t v = 0xDEADBEEF;
    EXPECT_TRUE(model.bus.Read(addr, 4, &v)) << std::hex << addr;
    return v;
  }
  bool Put(uint32_t addr, uint32_t v) { return model.bus.Write(addr, 4, v); }
  void Enable() {
    for (uint32_t b : {0xC3u, 0x3Cu, 0xC3u, 0x3Cu}) ASSERT_TRUE(Put(kZrEnable, b));
    ASSERT_EQ(Word(kZrDbgsr) & 1U, 1u);
  }
  void HaltAt(uint32_t pc) {
    Put(kZrDbgsr, Word(kZrDbgsr) | 6);
    ASSERT_TRUE(model.zircel.Halted());
    Put(kZrPc, pc);
  }
  void Go() { Put(kZrDbgsr, (Word(kZrDbgsr) & ~0x12U) | 4); }
  unsigned Cause() { return (Word(kZrDbgsr) >> 8) & 0x1F; }

  ControlChannel control;
};

TEST_F(Zircel, WindowOffsetsOnBothClientsAtTheSlowClock) {
  // Kept words and registers read back; other offsets fault.
  for (uint32_t off :
       {0xFD04u, 0xFD08u, 0xFD0Cu, 0xFD10u, 0xFD14u, 0xFD1Cu, 0xFD20u, 0xFD24u, 0xFE00u, 0xFE04u, 0xFE20u, 0xFE24u,
        0xFE28u, 0xFE2Cu, 0xFE38u, 0xFE3Cu, 0xFF00u, 0xFF3Cu, 0xFF80u, 0xFFBCu, 0xF000u, 0xF03Cu, 0xD000u, 0xD004u,
        0xE200u}) {
    EXPECT_TRUE(Put(kZrWin + off, 0x12345620)) << std::hex << off;
    EXPECT_EQ(Word(kZrWin + off), 0x12345620u) << std::hex << off;
  }
  uint32_t v;
  for (uint32_t off : {0x0000u, 0xFD28u, 0xFE0Cu, 0xFF40u, 0xFFC0u, 0xF040u, 0xD008u, 0xFFFCu})
    EXPECT_FALSE(model.bus.Read(kZrWin + off, 4, &v)) << std::hex << off;
  // The PC after power-on is the boot address, the core runs, and DBGSR says so on either client.
  model.io.tckHz = [] { return 3e6; };
  for (unsigned client : {1u, 2u}) {
    SelectClient(client);
    if (client == 1) Unlock();
    Io(0, 12, 0xC1);
    EXPECT_EQ(Read(5, kZrPc), kZrBoot);
    EXPECT_EQ(Read(5, kZrDbgsr), 0u);  // debug not enabled, running, no cause
  }
  // Above the window's clock the read comes too late.
  model.io.tckHz = [] { return 6e6; };
  Io(1, 32, kZrDbgsr);
  EXPECT_FALSE(Io(5, 32).ack);
}

TEST_F(Zircel, DebugEnableInAndOutOfOrderUntilAReset) {
  for (uint32_t w : {0xC3u, 0xC3u, 0x3Cu, 0xC3u}) Put(kZrEnable, w);
  EXPECT_EQ(Word(kZrDbgsr) & 1U, 0u);
  EXPECT_EQ(Word(kZrStatus) & 1U, 0u);
  Put(kZrEnable, 0x3C);  // C3 3C C3 3C at last
  EXPECT_EQ(Word(kZrDbgsr) & 1U, 1u);
  EXPECT_EQ(Word(kZrStatus) & 1U, 1u);
  EXPECT_EQ(Word(kZrEnable), 0u);
  // Only the low byte counts (the pair widened to words).
  SelectClient(1);
  EXPECT_TRUE(Io(14, 16, IoClientBlock::kSupervisorRun).ack);
  EXPECT_EQ(Word(kZrDbgsr) & 1U, 0u);
  for (uint32_t w : {0x5A00C3u, 0x3Cu, 0xFFFFFFC3u, 0x1003Cu}) Put(kZrEnable, w);
  EXPECT_EQ(Word(kZrDbgsr) & 1U, 1u);
}

TEST_F(Zircel, HaltAndGoByBothProbeSidesWords) {
  const std::string path = TraceTo("zircel-commands.log", "core32");
  // Without debug enable no command acts.
  Put(kZrDbgsr, 6);
  EXPECT_FALSE(model.zircel.Halted());
  Enable();
  Put(kZrDbgsr, 2);  // no bit 2: no command
  EXPECT_FALSE(model.zircel.Halted());
  // The target interface's words: DBGSR | 6 halts, (DBGSR & ~0x12) | 4 (| 0x10) goes.
  Put(kZrDbgsr, Word(kZrDbgsr) | 6);
  EXPECT_EQ(Word(kZrDbgsr), 0x103u);  // enabled, halted, cause 1
  SelectClient(1);
  EXPECT_EQ(Status() & IoClientBlock::kStatusHalted, IoClientBlock::kStatusHalted);
  Put(kZrDbgsr, (Word(kZrDbgsr) & ~0x12U) | 0x14);
  EXPECT_EQ(Word(kZrDbgsr), 0x11u);  // running with suspend, no cause
  EXPECT_EQ(Status() & IoClientBlock::kStatusHalted, 0u);
  // The MCD words: 0x16 halts (the suspend at the halt goes to bit 6), 4 goes.
  Put(kZrDbgsr, 0x16);
  EXPECT_EQ(Word(kZrDbgsr), 0x153u);
  Put(kZrDbgsr, 4);
  EXPECT_EQ(Word(kZrDbgsr), 0x41u);
  const std::string log = Text(path);
  EXPECT_NE(log.find("without debug enable"), std::string::npos);
  EXPECT_NE(log.find("without bit 2"), std::string::npos);
}

TEST_F(Zircel, StepByTheTriggerPairRunsOneInstructionOfEitherLength) {
  Enable();
  Put(kZrCode + 4, 0x00000001);  // a 32-bit instruction at kZrCode + 4
  struct Case {
    uint32_t pc, next;
  } cases[] = {
      {kZrCode, kZrCode + 2}, {kZrCode + 4, kZrCode + 8}, {kZrBoot, kZrBoot + 4}};  // erased flash: 0xFFFF, 32 bits
  for (const Case& c : cases) {
    HaltAt(c.pc);
    Put(ZrTrEvt(0), 0), Put(ZrTrEvt(1), 0);
    Put(ZrTrEvt(0), 0x3022), Put(ZrTrAdr(0), 0), Put(ZrTrEvt(1), 0), Put(ZrTrAdr(1), 0xFFFFFFFE);
    Go();
    model.zircel.ProbeBatch();
    EXPECT_TRUE(model.zircel.Halted()) << std::hex << c.pc;
    EXPECT_EQ(Word(kZrPc), c.next) << std::hex << c.pc;
    EXPECT_EQ(Cause(), 16u);
  }
}

TEST_F(Zircel, DebugInstructionHaltsOnlyWithSwevtHaltAndKeepsTheDataRegisters) {
  Enable();
  Put(kZrCode + 4, 0xA0000000);  // the debug instruction at kZrCode + 6
  for (unsigned i = 0; i < 16; ++i) Put(kZrWin + 0xFF00 + 4 * i, 0x100 + i);
  HaltAt(kZrCode);
  Put(kZrSwevt, 0x2A);
  Go();
  model.zircel.ProbeBatch();
  EXPECT_TRUE(model.zircel.Halted());
  EXPECT_EQ(Word(kZrPc), kZrCode + 6);
  EXPECT_EQ(Cause(), 2u);
  for (unsigned i = 0; i < 16; ++i) EXPECT_EQ(Word(kZrWin + 0xFF00 + 4 * i), 0x100 + i);
  // SWEVT 0: the instruction is skipped like any other.
  Put(kZrPc, kZrCode);
  Put(kZrSwevt, 0);
  Go();
  model.zircel.Execute(8);
  EXPECT_FALSE(model.zircel.Halted());
  EXPECT_EQ(model.zircel.Pc(), kZrCode + 16);
}

TEST_F(Zircel, CodeTriggersSingleAndRangeAndNotOnTheFirstFetch) {
  Enable();
  const std::string path = TraceTo("zircel-triggers.log", "core32");
  HaltAt(kZrCode);
  Put(ZrTrEvt(3), 0x1022), Put(ZrTrAdr(3), kZrCode + 0x20 + 1);                                 // single, bit 0 ignored
  Put(ZrTrEvt(4), 0x3022), Put(ZrTrAdr(4), kZrCode + 0x10), Put(ZrTrAdr(5), kZrCode + 0x14);    // range
  Put(ZrTrEvt(6), 0x3022 | 0x400), Put(ZrTrAdr(6), kZrCode + 8), Put(ZrTrAdr(7), kZrCode + 4);  // ends below its start
  Put(ZrTrEvt(2), 0x1021), Put(ZrTrAdr(2), kZrCode + 6);                                        // action 1: no halt
  Go();
  model.zircel.Execute(100);
  EXPECT_EQ(Word(kZrPc), kZrCode + 0x10);
  EXPECT_EQ(Cause(), 20u);
  // Going on from the range's start: its next address still lies inside.
  Go();
  model.zircel.Execute(1);
  EXPECT_FALSE(model.zircel.Halted());
  model.zircel.Execute(1);
  EXPECT_EQ(Word(kZrPc), kZrCode + 0x12);
  EXPECT_EQ(Cause(), 20u);
  Put(kZrPc, kZrCode + 0x16);
  Go();
  model.zircel.Execute(100);
  EXPECT_EQ(Word(kZrPc), kZrCode + 0x20);
  EXPECT_EQ(Cause(), 19u);
  const std::string log = Text(path);
  EXPECT_NE(log.find("reserved bits 0x00000400"), std::string::npos);
  EXPECT_NE(log.find("below its start"), std::string::npos);
}

TEST_F(Zircel, DataTriggersThroughAccessHaltAfterTheAccess) {
  Enable();
  Put(ZrTrEvt(0), 0x08000022), Put(ZrTrAdr(0), kZrCode + 0x40);                                   // write, single
  Put(ZrTrEvt(2), 0x10002022), Put(ZrTrAdr(2), kZrCode + 0x80), Put(ZrTrAdr(3), kZrCode + 0x8F);  // read, range
  EXPECT_EQ(control.Execute("access 0xD0000140 4 r"), "ok 0x00000000");  // a read of the write unit
  EXPECT_FALSE(model.zircel.Halted());
  EXPECT_EQ(control.Execute("access 0xD0000140 2 w 0xBEEF"), "ok");
  EXPECT_TRUE(model.zircel.Halted());
  EXPECT_EQ(Cause(), 16u);
  EXPECT_EQ(Word(kZrCode + 0x40), 0xBEEFu);  // done before the halt
  EXPECT_NE(control.Execute("access 0xD0000140 4 r").find("not running"), std::string::npos);
  Go();
  EXPECT_EQ(control.Execute("access 0xD000018C 4 r"), "ok 0x00000000");
  EXPECT_EQ(Cause(), 18u);
  Go();
  EXPECT_EQ(control.Execute("access 0xD0000140 3 r").rfind("error", 0), 0u);
  EXPECT_FALSE(model.zircel.Halted());
}

TEST_F(Zircel, TrapsTakeTheVectorAndTheTin) {
  // After power-on BTV names the boot code's table, 256 bytes below the middle of the 64 KiB RAM.
  EXPECT_EQ(Word(kZrBtv), test::kMakerRam + 0x7F00);
  EXPECT_EQ(control.Execute("trap 2 1"), "ok");
  EXPECT_EQ(Word(kZrPc), test::kMakerRam + 0x7F40);
  Put(kZrBtv, 0xD000011F);
  EXPECT_EQ(control.Execute("trap 3 5"), "ok");
  EXPECT_EQ(Word(kZrPc), 0xD0000160u);
  EXPECT_EQ(Word(kZrWin + 0xFF3C), 5u);  // D15
  EXPECT_EQ(control.Execute("trap 8 1").rfind("error", 0), 0u);
  Enable();
  HaltAt(kZrCode);
  EXPECT_EQ(control.Execute("trap 0 1").rfind("error", 0), 0u);
  EXPECT_EQ(Word(kZrPc), kZrCode);
}

TEST_F(Zircel, ControlPairsProtectionAndStatus) {
  SelectClient(1);
  Unlock();
  Io(0, 12, 0xC1);
  // The landed rule: the control word reads back the last word written.
  Put(kZrControl, 0xC0);
  EXPECT_EQ(Word(kZrControl), 0xC0u);
  EXPECT_EQ(Word(kZrStatus) & 0x10U, 0x10u);
  // Protection open: a protected register takes the write; closed: the write is not acknowledged.
  Io(1, 32, kZrProtectedReg);
  EXPECT_TRUE(Io(2, 32, 0x11).ack);
  Put(kZrControl, 0x40);
  EXPECT_EQ(Word(kZrStatus) & 0x10U, 0u);
  Io(1, 32, kZrProtectedReg);
  EXPECT_FALSE(Io(2, 32, 0x22).ack);
  EXPECT_EQ(Word(kZrProtectedReg), 0x11u);
  // A write without its enable bit changes nothing; the watchdog pair is kept.
  Put(kZrControl, 0x80);
  EXPECT_EQ(Word(kZrStatus) & 0x10U, 0u);
  EXPECT_TRUE(Put(kZrControl, 0x3000));
  EXPECT_TRUE(Put(kZrControl, 0x1000));
  // The reset watch: armed, status bit 18 until a reset.
  Put(kZrControl, 0xC000);
  EXPECT_EQ(Word(kZrStatus) & (1U << 18), 1U << 18);
  EXPECT_TRUE(Io(14, 16, IoClientBlock::kSupervisorRun).ack);
  EXPECT_EQ(Word(kZrStatus) & (1U << 18), 0u);
  Put(kZrControl, 0xC000);
  EXPECT_EQ(Word(kZrStatus) & (1U << 18), 1U << 18);
  Put(kZrControl, 0x4000);
  EXPECT_EQ(Word(kZrStatus) & (1U << 18), 0u);
  uint32_t v;
  EXPECT_FALSE(model.bus.Write(kZrStatus, 4, 0));
  EXPECT_FALSE(model.bus.Read(kZrVgl + 0x84, 4, &v));
}

TEST_F(Zircel, ResetsAndTheTwoRequests) {
  Enable();
  HaltAt(kZrCode);
  Put(ZrTrEvt(0), 0x1022), Put(kZrSwevt, 0x2A), Put(kZrWin + 0xFF00, 7), Put(kZrBtv, 0xD0000200);
  // Halt after reset, then the system request holds the device in reset and its release halts at boot.
  Put(kZrControl, 0x30000);
  Put(kZrControl, 0x3030000);
  EXPECT_EQ(model.zircel.CoreState(), ZircelCore::State::InReset);
  EXPECT_EQ(Word(kZrDbgsr), 0u);
  Put(kZrControl, 0x1030000);
  EXPECT_TRUE(model.zircel.Halted());
  EXPECT_EQ(Word(kZrPc), kZrBoot);
  EXPECT_EQ(Word(kZrDbgsr), 2u);  // debug enable cleared, cause 0
  EXPECT_EQ(Word(ZrTrEvt(0)), 0u);
  EXPECT_EQ(Word(kZrSwevt), 0u);
  EXPECT_EQ(Word(kZrWin + 0xFF00), 7u);  // other registers keep their values
  EXPECT_EQ(Word(kZrBtv), 0xD0000200u);
  // Run after reset: the application request resets the core running.
  Put(kZrControl, 0x10000);
  Put(kZrControl, 0xC0010000);
  EXPECT_EQ(model.zircel.CoreState(), ZircelCore::State::InReset);
  Put(kZrControl, 0x40010000);
  EXPECT_EQ(model.zircel.CoreState(), ZircelCore::State::Running);
  // The supervisor's halting reset, and the reset line with halt after reset.
  SelectClient(1);
  EXPECT_TRUE(Io(14, 16, IoClientBlock::kSupervisorHalt).ack);
  EXPECT_TRUE(model.zircel.Halted());
  EXPECT_TRUE(Io(14, 16, IoClientBlock::kSupervisorRun).ack);
  EXPECT_FALSE(model.zircel.Halted());
  Put(kZrControl, 0x30000);
  model.PulseReset();
  EXPECT_TRUE(model.zircel.Halted());
  EXPECT_EQ(Word(kZrPc), kZrBoot);
}

TEST_F(Zircel, BadInputIsTracedAndInjectedHaltsAreLost) {
  const std::string path = TraceTo("zircel-bad.log", "core32");
  Put(kZrPc, kZrCode + 3);
  EXPECT_EQ(Word(kZrPc), kZrCode + 2);
  Put(kZrSwevt, 0x100);
  Enable();
  EXPECT_EQ(control.Execute("fault no-halt 1"), "ok");
  Put(kZrDbgsr, Word(kZrDbgsr) | 6);
  EXPECT_FALSE(model.zircel.Halted());
  Put(kZrDbgsr, Word(kZrDbgsr) | 6);
  EXPECT_TRUE(model.zircel.Halted());
  const std::string state = control.Execute("state");
  EXPECT_NE(state.find(" pc=0x"), std::string::npos) << state;
  EXPECT_NE(state.find(" dbgsr=0x00000103 cause=1"), std::string::npos) << state;
  const std::string log = Text(path);
  EXPECT_NE(log.find("odd PC"), std::string::npos);
  EXPECT_NE(log.find("event word 0x00000100"), std::string::npos);
  EXPECT_NE(log.find("halt ignored (injected"), std::string::npos);
}

}  // namespace
}  // namespace sim
