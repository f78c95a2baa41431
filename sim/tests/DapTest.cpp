// The JTAG-DP and MEM-AP against ADIv5, driven scan by scan through the chain: power-up, posted
// reads, sticky errors, WAIT, TAR wrap, byte lanes, the ROM table and the bus map behind it.
#include <gtest/gtest.h>

#include "sim/tests/ChainDriver.h"
#include "sim/tests/TestBoard.h"

namespace sim {
namespace {

class DapTest : public ::testing::Test {
 protected:
  DapTest() : model(test::DefaultBoard()), dap(model.chain) {
    dap.ResetToIdle();
  }
  void Fault(const std::string& name, const std::string& args) {
    std::string error;
    ASSERT_TRUE(model.ApplyFault(name, args, &error)) << error;
  }
  // CTRL/STAT without READOK, which only tells whether the last AP read went well.
  uint32_t Status() { return dap.DpRead(0x4) & ~JtagDp::kReadOk; }
  Model model;
  test::ChainDriver dap;
};

TEST_F(DapTest, PowerUpHandshakeAndCleanStatus) {
  EXPECT_EQ(dap.DpRead(0x4), 0U);
  dap.PowerUp();
  EXPECT_EQ(dap.LastAck(), JtagDp::kAckOk);
  EXPECT_EQ(dap.DpRead(0x4), 0xF0000000U);
  dap.DpWrite(0x4, 0x10000000);  // debug power only
  EXPECT_EQ(dap.DpRead(0x4), 0x30000000U);
}

TEST_F(DapTest, AccessPortNeedsDebugPower) {
  dap.ApRead(0xFC);
  EXPECT_EQ(dap.DpRead(0x4) & JtagDp::kStickyErr, JtagDp::kStickyErr);
}

TEST_F(DapTest, ReadsArePosted) {
  dap.PowerUp();
  model.bus.Poke(0x20000100, {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0});
  dap.ApWrite(0x00, 0xA3000012);  // words, auto-increment
  dap.ApWrite(0x04, 0x20000100);
  dap.Acc(true, true, 0x4);  // leaves CTRL/STAT as the pending result
  uint64_t first = dap.Acc(false, true, 0xC);
  EXPECT_EQ(first >> 3, 0xF0000000U);  // the scan that starts the read returns the CTRL/STAT read
  EXPECT_EQ(dap.Acc(false, true, 0xC) >> 3, 1U);
  EXPECT_EQ(dap.Acc(false, true, 0xC) >> 3, 2U);
  EXPECT_EQ(dap.Acc(true, true, 0x4) >> 3, 3U);  // a DP read collects the last word
  EXPECT_EQ(dap.Acc(true, true, 0xC) >> 3, 0xF0000040U);  // then the CTRL/STAT value, READOK set
  EXPECT_EQ(dap.Acc(true, true, 0xC) >> 3, 0U);  // RDBUFF itself reads as zero on a JTAG-DP
  EXPECT_EQ(model.ap.Tar(), 0x2000010CU);
  EXPECT_EQ(model.trace.counters.drwBytes, 12U);
}

TEST_F(DapTest, BusFaultSetsStickyErrUntilCleared) {
  dap.PowerUp();
  dap.MemRead(0x40000000);  // unmapped
  EXPECT_EQ(dap.DpRead(0x4), 0xF0000020U);
  // While the flag is set access port transactions are discarded.
  dap.MemWrite(0x20000000, 0x11223344);
  std::vector<uint8_t> ram;
  model.bus.Peek(0x20000000, 4, &ram);
  EXPECT_EQ(ram, (std::vector<uint8_t>{0, 0, 0, 0}));
  // ABORT with STKERRCLR clears it.
  dap.Abort(1U << 2);
  EXPECT_EQ(dap.DpRead(0x4), 0xF0000000U);
  dap.MemWrite(0x20000000, 0x11223344);
  EXPECT_EQ(dap.MemRead(0x20000000), 0x11223344U);
  // So does writing one to the flag in CTRL/STAT.
  dap.MemRead(0xE0100000);
  EXPECT_EQ(dap.DpRead(0x4) & JtagDp::kStickyErr, JtagDp::kStickyErr);
  dap.PowerUp();
  EXPECT_EQ(dap.DpRead(0x4) & ~JtagDp::kReadOk, 0xF0000000U);
}

TEST_F(DapTest, FlashIsReadOnlyOnTheBusAndFaultRangesApply) {
  dap.PowerUp();
  model.bus.Flash()[0x10] = 0x5A;
  EXPECT_EQ(dap.MemRead(0x10), 0xFFFFFF5AU);
  dap.MemWrite(0x10, 0);
  EXPECT_EQ(dap.DpRead(0x4) & JtagDp::kStickyErr, JtagDp::kStickyErr);
  EXPECT_EQ(model.bus.Flash()[0x10], 0x5A);
  dap.PowerUp();
  Fault("bus-fault", "0x20000400 0x10");
  dap.MemWrite(0x200003FC, 1);
  EXPECT_EQ(Status(), 0xF0000000U);
  dap.MemWrite(0x2000040C, 1);
  EXPECT_EQ(Status(), 0xF0000020U);
  // A counted range faults that many accesses, then lifts.
  Fault("bus-fault", "clear");
  dap.PowerUp();
  Fault("bus-fault", "0xE000EDF0 4 2");
  for (uint32_t expected : {0xF0000020U, 0xF0000020U, 0xF0000000U}) {
    dap.MemRead(0xE000EDF0);
    EXPECT_EQ(Status(), expected);
    dap.PowerUp();
  }
}

TEST_F(DapTest, TarAutoIncrementWrapsWithinOneKiB) {
  dap.PowerUp();
  dap.ApWrite(0x00, 0xA3000012);
  dap.ApWrite(0x04, 0x200003F8);
  for (uint32_t v : {0xA1U, 0xA2U, 0xA3U}) dap.ApWrite(0x0C, v);
  EXPECT_EQ(model.ap.Tar(), 0x20000004U);
  std::vector<uint8_t> m;
  model.bus.Peek(0x20000000, 4, &m);
  EXPECT_EQ(m[0], 0xA3);  // the third word went to the start of the block, not to 0x20000400
  model.bus.Peek(0x20000400, 4, &m);
  EXPECT_EQ(m[0], 0x00);
  // Without auto-increment TAR stays.
  dap.ApWrite(0x00, 0xA3000002);
  dap.ApWrite(0x0C, 7);
  EXPECT_EQ(model.ap.Tar(), 0x20000004U);
}

TEST_F(DapTest, ByteAndHalfwordLanesFollowCswSize) {
  dap.PowerUp();
  model.bus.Poke(0x20000010, {0x11, 0x22, 0x33, 0x44});
  struct Case {
    uint32_t csw, addr, lanes;
  } reads[] = {
      {0xA3000000, 0x20000010, 0x00000011}, {0xA3000000, 0x20000011, 0x00002200},
      {0xA3000000, 0x20000013, 0x44000000}, {0xA3000001, 0x20000010, 0x00002211},
      {0xA3000001, 0x20000012, 0x44330000}, {0xA3000002, 0x20000010, 0x44332211},
  };
  for (const Case& c : reads) EXPECT_EQ(dap.MemRead(c.addr, c.csw), c.lanes) << std::hex << c.addr;
  dap.MemWrite(0x20000011, 0xAABBCCDD, 0xA3000000);  // only lane 1 is taken
  dap.MemWrite(0x20000012, 0x5566EEFF, 0xA3000001);  // lanes 2-3
  std::vector<uint8_t> m;
  model.bus.Peek(0x20000010, 4, &m);
  EXPECT_EQ(m, (std::vector<uint8_t>{0x11, 0xCC, 0x66, 0x55}));
  EXPECT_EQ(dap.DpRead(0x4), 0xF0000040U);
  dap.MemRead(0x20000011, 0xA3000001);  // a misaligned halfword faults
  EXPECT_EQ(dap.DpRead(0x4) & JtagDp::kStickyErr, JtagDp::kStickyErr);
}

TEST_F(DapTest, WaitAckIgnoresTheRequestAndSetsOverrunWhenDetected) {
  dap.DpWrite(0x4, 0x50000001);  // power up with overrun detection
  Fault("dap-wait", "2");
  uint64_t r = dap.Acc(true, false, 0x8, 0x000000F0);
  EXPECT_EQ(r & 7U, JtagDp::kAckWait);
  EXPECT_EQ(model.dp.Select(), 0U);  // not acted on
  EXPECT_EQ(dap.Acc(true, true, 0x4) & 7U, JtagDp::kAckWait);
  EXPECT_EQ(dap.Acc(true, true, 0x4) & 7U, JtagDp::kAckOk);
  EXPECT_EQ(dap.Acc(true, true, 0x4) >> 3, 0xF0000003U);  // STICKYORUN
  dap.Abort(1U << 4);  // ORUNERRCLR
  EXPECT_EQ(dap.DpRead(0x4), 0xF0000001U);
}

TEST_F(DapTest, NoAnswerWhileInResetWithTheFault) {
  dap.PowerUp();
  model.dp.SetSystemReset(true);
  EXPECT_EQ(dap.Acc(true, true, 0x4) & 7U, JtagDp::kAckOk);  // answers without the fault
  Fault("no-dap-in-reset", "on");
  EXPECT_EQ(dap.Acc(true, true, 0x4) & 7U, JtagDp::kAckNone);
  model.dp.SetSystemReset(false);
  EXPECT_EQ(dap.Acc(true, true, 0x4) & 7U, JtagDp::kAckOk);
}

TEST_F(DapTest, AccessPortIdentificationAndOtherPorts) {
  dap.PowerUp();
  EXPECT_EQ(dap.ApRead(0xFC), MemAp::kIdr);
  EXPECT_EQ(dap.ApRead(0xF8), 0xE00FF003U);
  dap.DpWrite(0x8, 0x010000F0);  // AP 1: nothing there
  dap.Acc(true, true, 0x4);
  EXPECT_EQ(dap.Acc(false, true, 0xC) >> 3, 0xF0000040U);  // IDR of AP 1 requested
  EXPECT_EQ(dap.Acc(true, true, 0x4) >> 3, 0U);            // and it reads as zero
}

// The walk a debugger makes: BASE, the ROM table's entries until the zero entry, and each
// component's identification registers.
TEST_F(DapTest, RomTableWalk) {
  dap.PowerUp();
  uint32_t base = dap.ApRead(0xF8) & ~0xFFFU;
  auto cidClass = [&](uint32_t component) { return (dap.MemRead(component + 0xFF4) >> 4) & 0xFU; };
  auto part = [&](uint32_t component) {
    return dap.MemRead(component + 0xFE0) | ((dap.MemRead(component + 0xFE4) & 0xFU) << 8);
  };
  auto preamble = [&](uint32_t component) {
    return dap.MemRead(component + 0xFF0) | (dap.MemRead(component + 0xFF8) << 16) |
           (dap.MemRead(component + 0xFFC) << 24);
  };
  EXPECT_EQ(cidClass(base), 1U);  // a ROM table
  EXPECT_EQ(part(base), 0x4C3U);
  EXPECT_EQ(dap.MemRead(base + 0xFCC) & 1U, 1U);
  std::vector<std::pair<uint32_t, uint32_t>> found;
  for (uint32_t i = 0; i < 16; ++i) {
    uint32_t entry = dap.MemRead(base + 4 * i);
    if (entry == 0) break;
    ASSERT_EQ(entry & 3U, 3U);
    uint32_t component = base + (entry & 0xFFFFF000U);
    EXPECT_EQ(preamble(component), 0xB105000DU);
    EXPECT_EQ(cidClass(component), 0xEU);
    found.emplace_back(component, part(component));
  }
  EXPECT_EQ(found, (std::vector<std::pair<uint32_t, uint32_t>>{
                       {0xE000E000, 0x000}, {0xE0001000, 0x002}, {0xE0002000, 0x003}}));
  EXPECT_EQ(dap.DpRead(0x4) & JtagDp::kStickyErr, 0U);
}

TEST_F(DapTest, DebugComponentRegisters) {
  dap.PowerUp();
  EXPECT_EQ(dap.MemRead(0xE000ED00), 0x412FC231U);  // CPUID
  EXPECT_EQ(dap.MemRead(0xE0002000), 0x260U);       // FP_CTRL: 6 code, 2 literal comparators
  dap.MemWrite(0xE0002000, 1);                      // without KEY: ignored
  EXPECT_EQ(dap.MemRead(0xE0002000), 0x260U);
  dap.MemWrite(0xE0002000, 3);
  EXPECT_EQ(dap.MemRead(0xE0002000), 0x261U);
  EXPECT_EQ(dap.MemRead(0xE0001000) >> 28, 4U);     // DWT_CTRL.NUMCOMP
  EXPECT_EQ(dap.MemRead(0xE000101C), 0xFFFFFFFFU);  // DWT_PCSR
  dap.MemWrite(0xE000EDF0, 0x00000003);             // DHCSR without DBGKEY: ignored
  EXPECT_EQ(dap.MemRead(0xE000EDF0) & 3U, 0U);
  dap.MemWrite(0xE000EDF0, 0xA05F0003);
  EXPECT_EQ(dap.MemRead(0xE000EDF0) & 0x00030003U, 0x00030003U);  // C_HALT, S_HALT, S_REGRDY
  dap.MemWrite(0xE000ED08, 0x20000123);
  EXPECT_EQ(dap.MemRead(0xE000ED08), 0x20000100U);  // VTOR keeps its aligned bits
  EXPECT_EQ(dap.DpRead(0x4) & JtagDp::kStickyErr, 0U);
  dap.MemRead(0xE0003000);  // an unmapped part of the private peripheral bus
  EXPECT_EQ(dap.DpRead(0x4) & JtagDp::kStickyErr, JtagDp::kStickyErr);
}

}  // namespace
}  // namespace sim
