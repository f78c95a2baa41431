// The core model against the ARMv7-M debug architecture: DHCSR with its key and status bits,
// register transfers through DCRSR/DCRDR only in Debug state, DEMCR vector catch, DFSR, AIRCR
// system reset with its key, and the nSRST pin, driven through the bus the access port sees.
#include <gtest/gtest.h>

#include "sim/ControlChannel.h"
#include "sim/tests/ChainDriver.h"
#include "sim/tests/CoreRegs.h"
#include "sim/tests/TestBoard.h"

namespace sim {
namespace {

using test::kDcrdr, test::kDcrsr, test::kDemcr, test::kDfsr, test::kDhcsr, test::kKey, test::kPcsr;
constexpr uint32_t kAircr = 0xE000ED0C, kVtor = 0xE000ED08;

class CoreTest : public ::testing::Test {
 protected:
  // A vector table in flash: initial SP 0x20001000, reset handler at 0x100 (Thumb).
  CoreTest() : model(test::DefaultBoard()) { Vectors(0x20001000, 0x00000101); }

  void Vectors(uint32_t sp, uint32_t reset) {
    std::vector<uint8_t>& flash = model.bus.Flash();
    for (int i = 0; i < 4; ++i) {
      flash[i] = static_cast<uint8_t>(sp >> (8 * i));
      flash[4 + i] = static_cast<uint8_t>(reset >> (8 * i));
    }
    model.core.PowerOn();
  }
  uint32_t Read(uint32_t addr, unsigned size = 4) {
    uint32_t v = 0;
    EXPECT_TRUE(model.bus.Read(addr, size, &v)) << std::hex << addr;
    return v;
  }
  void Write(uint32_t addr, uint32_t v, unsigned size = 4) {
    EXPECT_TRUE(model.bus.Write(addr, size, v)) << std::hex << addr;
  }
  void HaltCore() {
    Write(kDhcsr, kKey | Core::kCDebugEn | Core::kCHalt);
    ASSERT_EQ(model.core.GetState(), Core::State::Halted);
  }
  // A register transfer as a debugger does it: request, then poll S_REGRDY.
  bool RegRead(unsigned n, uint32_t* v) {
    Write(kDcrsr, n);
    if (!(Read(kDhcsr) & Core::kSRegRdy)) return false;
    *v = Read(kDcrdr);
    return true;
  }
  bool RegWrite(unsigned n, uint32_t v) {
    Write(kDcrdr, v);
    Write(kDcrsr, Core::kRegWnR | n);
    return Read(kDhcsr) & Core::kSRegRdy;
  }
  // nSRST through the probe's pins, as the server drives it: high byte pin 1 low and an output.
  void ResetPin(bool asserted) {
    model.chip.SetBitMode(0, 0, Ft2232::kModeMpsse);
    uint8_t cmd[] = {0x82, static_cast<uint8_t>(asserted ? 0x00 : 0x02), 0x02};
    model.chip.Write(0, cmd, sizeof cmd);
    ASSERT_EQ(model.chip.SystemResetAsserted(), asserted);
  }

  Model model;
};

TEST_F(CoreTest, PowerOnLoadsTheVectorsAndRuns) {
  EXPECT_EQ(model.core.GetState(), Core::State::Running);
  EXPECT_FALSE(model.core.Lockup());
  uint32_t v;
  ASSERT_TRUE(model.core.ReadRegister(Core::kPc, &v));
  EXPECT_EQ(v, 0x100U);
  ASSERT_TRUE(model.core.ReadRegister(Core::kMsp, &v));
  EXPECT_EQ(v, 0x20001000U);
  ASSERT_TRUE(model.core.ReadRegister(Core::kXpsr, &v));
  EXPECT_EQ(v, 0x01000000U);  // Thumb state from bit 0 of the reset vector
  ASSERT_TRUE(model.core.ReadRegister(Core::kLr, &v));
  EXPECT_EQ(v, 0xFFFFFFFFU);
  // The first read reports the reset, later ones only that instructions retire.
  EXPECT_EQ(Read(kDhcsr), Core::kSResetSt | Core::kSRetireSt);
  EXPECT_EQ(Read(kDhcsr), Core::kSRetireSt);
  EXPECT_EQ(Read(kPcsr), 0x100U);
}

TEST_F(CoreTest, ErasedFlashLocksUpUntilHalted) {
  Vectors(0xFFFFFFFF, 0xFFFFFFFF);  // the reset handler would be at 0xFFFFFFFE
  EXPECT_EQ(model.core.GetState(), Core::State::Running);
  EXPECT_EQ(Read(kDhcsr) & ~Core::kSResetSt, Core::kSLockup);  // nothing retires
  EXPECT_EQ(Read(kPcsr), 0xFFFFFFFFU);
  HaltCore();
  EXPECT_EQ(Read(kDhcsr) & Core::kSLockup, 0U);
  // A PC outside memory, or a cleared Thumb bit, locks the core up again when it runs.
  Write(kDhcsr, kKey | Core::kCDebugEn);
  EXPECT_TRUE(model.core.Lockup());
  HaltCore();
  ASSERT_TRUE(RegWrite(Core::kPc, 0x20000000));
  ASSERT_TRUE(RegWrite(Core::kXpsr, 0));
  Write(kDhcsr, kKey | Core::kCDebugEn);
  EXPECT_TRUE(model.core.Lockup());
  HaltCore();
  ASSERT_TRUE(RegWrite(Core::kXpsr, 0x01000000));
  Write(kDhcsr, kKey | Core::kCDebugEn);
  EXPECT_FALSE(model.core.Lockup());
  EXPECT_EQ(Read(kPcsr), 0x20000000U);
}

TEST_F(CoreTest, DhcsrWritesNeedTheKeyAndDebugEnable) {
  Read(kDhcsr);  // clear S_RESET_ST
  struct Case {
    const char* what;
    uint32_t value;
    unsigned size;
    uint32_t addr;
    Core::State state;
  } cases[] = {
      {"no key", Core::kCDebugEn | Core::kCHalt, 4, kDhcsr, Core::State::Running},
      {"wrong key", 0xA05E0000 | Core::kCDebugEn | Core::kCHalt, 4, kDhcsr, Core::State::Running},
      {"halfword without the key lanes", Core::kCDebugEn | Core::kCHalt, 2, kDhcsr, Core::State::Running},
      {"C_HALT without C_DEBUGEN", kKey | Core::kCHalt, 4, kDhcsr, Core::State::Running},
      {"key and both", kKey | Core::kCDebugEn | Core::kCHalt, 4, kDhcsr, Core::State::Halted},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(model.bus.Write(c.addr, c.size, c.value));
    EXPECT_EQ(model.core.GetState(), c.state) << c.what;
  }
  // Halted: C bits read back with S_HALT and S_REGRDY; the retire flag from the running time
  // is reported once.
  EXPECT_EQ(Read(kDhcsr), Core::kCDebugEn | Core::kCHalt | Core::kSHalt | Core::kSRegRdy | Core::kSRetireSt);
  EXPECT_EQ(Read(kDhcsr), Core::kCDebugEn | Core::kCHalt | Core::kSHalt | Core::kSRegRdy);
  EXPECT_EQ(Read(kDfsr), Core::kHalted);
  EXPECT_EQ(Read(kPcsr), 0xFFFFFFFFU);
  // Clearing C_HALT resumes; without the key it does not.
  Write(kDhcsr, Core::kCDebugEn);
  EXPECT_EQ(model.core.GetState(), Core::State::Halted);
  Write(kDhcsr, kKey | Core::kCDebugEn);
  EXPECT_EQ(model.core.GetState(), Core::State::Running);
  EXPECT_EQ(Read(kDhcsr), Core::kCDebugEn | Core::kSRetireSt);
  // A step retires one instruction and halts again.
  HaltCore();
  Read(kDhcsr);
  Write(kDhcsr, kKey | Core::kCDebugEn | Core::kCStep);
  EXPECT_EQ(model.core.GetState(), Core::State::Halted);
  EXPECT_EQ(Read(kDhcsr) & (Core::kSHalt | Core::kSRetireSt), Core::kSHalt | Core::kSRetireSt);
  EXPECT_EQ(Read(kDhcsr) & Core::kSRetireSt, 0U);
  // Clearing C_DEBUGEN lets the core go.
  Write(kDhcsr, kKey);
  EXPECT_EQ(model.core.GetState(), Core::State::Running);
  EXPECT_EQ(Read(kDhcsr) & 0xFFFFU, 0U);
}

TEST_F(CoreTest, RegisterTransfersWhileHalted) {
  HaltCore();
  struct Case {
    unsigned reg;
    uint32_t written, read;
  } cases[] = {
      {0, 0x11111111, 0x11111111},  {7, 0x77777777, 0x77777777},  {12, 0xCCCCCCCC, 0xCCCCCCCC},
      {Core::kLr, 0xFFFFFFF9, 0xFFFFFFF9},
      {Core::kPc, 0x20000201, 0x20000200},                        // the return address is halfword aligned
      {Core::kXpsr, 0xFFFFFFFF, 0xFF00FDFF},                      // reserved bits read as zero
      {Core::kMsp, 0x20002003, 0x20002000},                       // stack pointers are word aligned
      {Core::kPsp, 0x20003007, 0x20003004},
      {Core::kSpecial, 0xFFFFFFFF, 0x0301FF01},                   // CONTROL, FAULTMASK, BASEPRI, PRIMASK
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(RegWrite(c.reg, c.written)) << c.reg;
    uint32_t v = 0;
    ASSERT_TRUE(RegRead(c.reg, &v)) << c.reg;
    EXPECT_EQ(v, c.read) << "register " << c.reg;
  }
  // SP is the stack pointer CONTROL.SPSEL selects (set above: the process stack).
  uint32_t v = 0;
  ASSERT_TRUE(RegRead(Core::kSp, &v));
  EXPECT_EQ(v, 0x20003004U);
  ASSERT_TRUE(RegWrite(Core::kSpecial, 0));
  ASSERT_TRUE(RegRead(Core::kSp, &v));
  EXPECT_EQ(v, 0x20002000U);
  // A number that selects no register completes with zero.
  Write(kDcrdr, 0x12345678);
  ASSERT_TRUE(RegRead(19, &v));
  EXPECT_EQ(v, 0U);
  // A transfer does not resume the core, and the registers survive a resume.
  Write(kDhcsr, kKey | Core::kCDebugEn);
  HaltCore();
  ASSERT_TRUE(RegRead(7, &v));
  EXPECT_EQ(v, 0x77777777U);
}

TEST_F(CoreTest, NoRegisterTransferUnlessHalted) {
  Write(kDhcsr, kKey | Core::kCDebugEn);
  Write(kDcrdr, 0xBAADF00D);
  uint32_t v = 0;
  EXPECT_FALSE(RegRead(Core::kPc, &v));  // S_REGRDY never comes while running
  EXPECT_EQ(Read(kDcrdr), 0xBAADF00DU);
  EXPECT_FALSE(RegWrite(0, 5));
  ResetPin(true);
  EXPECT_FALSE(RegRead(Core::kPc, &v));  // nor while held in reset
  ResetPin(false);
  HaltCore();
  EXPECT_TRUE(RegRead(0, &v));
  EXPECT_EQ(v, 0U);  // the write while running was not done
}

TEST_F(CoreTest, DfsrClearsByWritingOneAndLanesKeepOtherBits) {
  Write(kDemcr, Core::kVcCoreReset);
  HaltCore();
  Write(kAircr, 0x05FA0000 | Core::kSysResetReq);
  EXPECT_EQ(Read(kDfsr), Core::kHalted | Core::kVCatch);
  Write(kDfsr, 0);
  EXPECT_EQ(Read(kDfsr), Core::kHalted | Core::kVCatch);
  Write(kDfsr, Core::kVCatch, 1);  // a byte write clears only the ones it writes
  EXPECT_EQ(Read(kDfsr), Core::kHalted);
  Write(kDfsr, 0x1F);
  EXPECT_EQ(Read(kDfsr), 0U);
  // A byte write to DEMCR's top byte sets TRCENA and keeps the vector catch.
  Write(kDemcr + 3, 0x01, 1);
  EXPECT_EQ(Read(kDemcr), Core::kTrcEna | Core::kVcCoreReset);
  // A halfword write of DHCSR's control half has no key and is ignored; so is one of AIRCR.
  Write(kDhcsr, Core::kCDebugEn, 2);
  EXPECT_EQ(model.core.GetState(), Core::State::Halted);
  Read(kDhcsr);
  Write(kAircr, Core::kSysResetReq, 2);
  EXPECT_EQ(Read(kDhcsr) & Core::kSResetSt, 0U);
}

TEST_F(CoreTest, AircrSystemResetNeedsTheKey) {
  Write(kVtor, 0x20000000);
  HaltCore();
  ASSERT_TRUE(RegWrite(0, 0x1234));
  ASSERT_TRUE(RegWrite(Core::kPc, 0x20000100));
  Read(kDhcsr);
  Write(kAircr, Core::kSysResetReq);  // no VECTKEY: ignored
  Write(kAircr, 0xFA050000 | Core::kSysResetReq);  // the read-back key is not the write key
  EXPECT_EQ(Read(kDhcsr) & Core::kSResetSt, 0U);
  EXPECT_EQ(Read(kAircr), 0xFA050000U);
  Write(kAircr, 0x05FA0000 | 0x500);  // PRIGROUP alone: no reset
  EXPECT_EQ(Read(kAircr), 0xFA050500U);
  EXPECT_EQ(Read(kDhcsr) & Core::kSResetSt, 0U);

  // With the key the core resets; C_HALT, still set, halts it at the reset vector.
  Write(kDcrdr, 0xCAFEF00D);
  Write(kAircr, 0x05FA0000 | Core::kSysResetReq);
  EXPECT_EQ(model.core.GetState(), Core::State::Halted);
  EXPECT_EQ(Read(kDhcsr) & (Core::kSResetSt | Core::kSHalt), Core::kSResetSt | Core::kSHalt);
  EXPECT_EQ(Read(kAircr), 0xFA050000U);  // SYSRESETREQ reads zero; PRIGROUP is reset
  EXPECT_EQ(Read(kVtor), 0U);
  EXPECT_EQ(Read(kDcrdr), 0xCAFEF00DU);  // the debug registers are kept
  uint32_t v = 0;
  ASSERT_TRUE(RegRead(Core::kPc, &v));
  EXPECT_EQ(v, 0x100U);
  ASSERT_TRUE(RegRead(0, &v));
  EXPECT_EQ(v, 0U);
  ASSERT_TRUE(RegRead(Core::kSp, &v));
  EXPECT_EQ(v, 0x20001000U);

  // Without a halt request it runs from the reset vector.
  Write(kDhcsr, kKey | Core::kCDebugEn);
  Write(kAircr, 0x05FA0000 | Core::kSysResetReq);
  EXPECT_EQ(model.core.GetState(), Core::State::Running);
  EXPECT_EQ(Read(kPcsr), 0x100U);
}

// Reset with halt as a debugger does it: nSRST low, C_DEBUGEN|C_HALT and VC_CORERESET written
// while the core is held in reset, then release.
TEST_F(CoreTest, ResetPinHoldsTheCoreAndHaltsOnReleaseWhenAsked) {
  struct Case {
    uint32_t dhcsr, demcr;
    Core::State after;
    uint32_t dfsr;
  } cases[] = {
      {kKey | Core::kCDebugEn | Core::kCHalt, Core::kVcCoreReset, Core::State::Halted, Core::kHalted | Core::kVCatch},
      {kKey | Core::kCDebugEn, Core::kVcCoreReset, Core::State::Halted, Core::kVCatch},
      {kKey | Core::kCDebugEn | Core::kCHalt, 0, Core::State::Halted, Core::kHalted},
      {kKey | Core::kCDebugEn, 0, Core::State::Running, 0},
      {kKey, Core::kVcCoreReset, Core::State::Running, 0},  // vector catch needs C_DEBUGEN
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.dhcsr << " " << c.demcr);
    Write(kDhcsr, kKey | Core::kCDebugEn);
    Write(kDfsr, 0x1F);
    ResetPin(true);
    EXPECT_EQ(model.core.GetState(), Core::State::InReset);
    Write(kDhcsr, c.dhcsr);
    Write(kDemcr, c.demcr);
    EXPECT_EQ(model.core.GetState(), Core::State::InReset);
    // S_RESET_ST stays set while the core is held in reset, however often it is read.
    EXPECT_EQ(Read(kDhcsr) & (Core::kSResetSt | Core::kSHalt | Core::kSRetireSt), Core::kSResetSt);
    EXPECT_EQ(Read(kDhcsr) & Core::kSResetSt, Core::kSResetSt);
    EXPECT_EQ(Read(kPcsr), 0xFFFFFFFFU);
    ResetPin(false);
    EXPECT_EQ(model.core.GetState(), c.after);
    EXPECT_EQ(Read(kDfsr), c.dfsr);
    EXPECT_EQ(Read(kDhcsr) & Core::kSResetSt, Core::kSResetSt);  // seen once after release
    EXPECT_EQ(Read(kDhcsr) & Core::kSResetSt, 0U);
    uint32_t pc = 0;
    ASSERT_TRUE(model.core.ReadRegister(Core::kPc, &pc));
    EXPECT_EQ(pc, 0x100U);
  }
}

// The same through the JTAG-DP and MEM-AP, and the control channel's view of the core.
TEST_F(CoreTest, ThroughTheDebugPortAndTheControlChannel) {
  test::ChainDriver dap(model.chain);
  dap.ResetToIdle();
  dap.PowerUp();
  dap.MemWrite(kDhcsr, kKey | Core::kCDebugEn | Core::kCHalt);
  EXPECT_EQ(dap.MemRead(kDhcsr) & Core::kSHalt, Core::kSHalt);
  dap.MemWrite(kDcrsr, Core::kPc);
  EXPECT_EQ(dap.MemRead(kDhcsr) & Core::kSRegRdy, Core::kSRegRdy);
  EXPECT_EQ(dap.MemRead(kDcrdr), 0x100U);
  EXPECT_EQ(dap.DpRead(0x4) & JtagDp::kStickyErr, 0U);
  ControlChannel control(model);
  std::string state = control.Execute("state");
  EXPECT_NE(state.find(" core=halted lockup=0 pc=0x00000100 msp=0x20001000 "), std::string::npos) << state;
  EXPECT_NE(state.find(" dfsr=0x01"), std::string::npos) << state;
}

}  // namespace
}  // namespace sim
