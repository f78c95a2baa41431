// The second-generation controller around its cores on zr2-multi.ini (sim/boards/MAKER-DEVICES.md,
// sections 6.9-6.14): the trigger switch's run control of three cores, the slaves' boot loop, the
// co-processor, the system timer and the flash driver on the 32-bit core.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "sim/ControlChannel.h"
#include "sim/Model.h"
#include "sim/tests/SimBoard.h"

namespace sim {
namespace {

constexpr uint32_t kZ2Win[3] = {0xF8810000, 0xF8830000, 0xF8850000};
constexpr uint32_t kZ2Dbgsr = 0xFD00, kZ2Swevt = 0xFD10, kZ2Pc = 0xFE08, kZ2D0 = 0xFF00;
constexpr uint32_t kZ2Vgl = 0xF0000400, kZ2Enable = kZ2Vgl + 0x78;
constexpr uint32_t kZ2Trc0 = 0xF0000420, kZ2Group = 0xF0000494, kZ2Break = 0xF0000498, kZ2Start = 0xF000049C;
constexpr uint32_t kZ2Boot = 0x80000000, kZ2BootLoop = 0xAFFF0120;
constexpr uint32_t kZ2Pvx = 0xF0043F00, kZ2PvxCs = kZ2Pvx + 0x10, kZ2PvxData = 0xF0068000, kZ2PvxCode = 0xF0060000,
                   kZ2Srn = 0xF0038400;
constexpr uint32_t kZ2Stm = 0xF0001000;
constexpr uint32_t kZ2Ram = 0xD0000000;

Board Zr2Board() {
  IniFile ini;
  std::string error;
  Board board;
  EXPECT_TRUE(ini.Parse(test::BoardFileText("zr2-multi-locked.ini") + "\n[maker]\nactivation=off\n", &error)) << error;
  EXPECT_TRUE(board.FromIni(ini, &error)) << error;
  board.folder = std::string(KRV_BIN_DIR) + "/../share/zr2-multi/sim";  // the generated driver image
  return board;
}

class Zircel2 : public ::testing::Test {
 protected:
  Zircel2() : model(Zr2Board()), control(model) {
    std::string error;
    EXPECT_TRUE(model.Start(&error)) << error;
  }

  uint32_t Word(uint32_t addr) {
    uint32_t v = 0xDEADBEEF;
    EXPECT_TRUE(model.bus.Read(addr, 4, &v)) << std::hex << addr;
    return v;
  }
  bool Put(uint32_t addr, uint32_t v) { return model.bus.Write(addr, 4, v); }
  void Enable() {
    for (uint32_t b : {0xC3u, 0x3Cu, 0xC3u, 0x3Cu}) ASSERT_TRUE(Put(kZ2Enable, b));
  }
  uint32_t Dbgsr(unsigned core) { return Word(kZ2Win[core] + kZ2Dbgsr); }
  void Halt(unsigned core) { Put(kZ2Win[core] + kZ2Dbgsr, Dbgsr(core) | 6); }
  void Go(unsigned core) { Put(kZ2Win[core] + kZ2Dbgsr, (Dbgsr(core) & ~0x12U) | 4); }
  unsigned Cause(unsigned core) { return (Dbgsr(core) >> 8) & 0x1F; }
  ZircelCore& Core(unsigned n) { return *model.Zircel(n); }
  void Batch() { model.bridge.onBatch(); }

  std::string TraceTo(const char* name) {
    const std::string path = ::testing::TempDir() + "/" + name;
    std::remove(path.c_str());
    EXPECT_TRUE(model.trace.OpenFile(path));
    EXPECT_TRUE(model.trace.SetLevel("core32"));
    return path;
  }
  static std::string Text(const std::string& path) {
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }

  Model model;
  ControlChannel control;
};

TEST_F(Zircel2, TheStartTriggerStartsTheArmedCoresTogetherAndTheBreakTriggerHaltsTheGroup) {
  Enable();
  for (unsigned n = 0; n < 3; ++n) Halt(n);
  for (unsigned n = 0; n < 3; ++n) ASSERT_TRUE(Core(n).Halted()) << n;
  // Cores 0 and 1 armed in the group: their goes wait; core 2 unarmed starts at once.
  Put(kZ2Trc0, 0x100);
  Put(kZ2Trc0 + 4, 0x100);
  Put(kZ2Group, 0x3);
  Go(0);
  Go(1);
  Go(2);
  EXPECT_TRUE(Core(0).Halted());
  EXPECT_TRUE(Core(0).GoWaiting());
  EXPECT_EQ(Dbgsr(1) & 2U, 2u);  // still reads halted
  EXPECT_TRUE(Core(2).Running());
  // One write of the trigger: both run before any batch.
  Put(kZ2Start, 2);
  EXPECT_TRUE(Core(0).Running());
  EXPECT_TRUE(Core(1).Running());
  EXPECT_FALSE(Core(0).GoWaiting());
  EXPECT_EQ(Word(kZ2Start), 2u);
  // The break trigger halts the group (cores 1 and 2), cause 1; core 0 runs on.
  Put(kZ2Group, 0x80000006 | 0x100);
  EXPECT_EQ(Word(kZ2Group), 0x80000006u);  // bits 0-2 and 31
  Put(kZ2Break, 2);
  EXPECT_TRUE(Core(0).Running());
  for (unsigned n : {1u, 2u}) {
    EXPECT_TRUE(Core(n).Halted()) << n;
    EXPECT_EQ(Cause(n), 1u) << n;
  }
  // The kept words of the switch, and the block's own words beside them.
  for (uint32_t addr : {0xF0000490u, 0xF0000438u, 0xF0000460u, 0xF00004C0u, 0xF0000410u}) {
    EXPECT_TRUE(Put(addr, 0x01000130)) << std::hex << addr;
    EXPECT_EQ(Word(addr), 0x01000130u) << std::hex << addr;
  }
  uint32_t v;
  EXPECT_FALSE(model.bus.Read(kZ2Vgl + 0x84, 4, &v));
  EXPECT_EQ(Word(kZ2Vgl + 0x80) & 1U, 1u);
  // A reset clears the switch.
  EXPECT_EQ(control.Execute("reset"), "ok");
  EXPECT_EQ(Word(kZ2Trc0), 0u);
}

TEST_F(Zircel2, AnArmedGoThatNeverGetsItsTriggerWaitsUntilAHaltRequest) {
  const std::string trace = TraceTo("zr2-waiting.txt");
  Enable();
  Halt(0);
  Put(kZ2Trc0, 0x100);
  Put(kZ2Group, 0x1);
  Go(0);
  for (int i = 0; i < 3; ++i) Batch();
  EXPECT_TRUE(Core(0).GoWaiting());
  EXPECT_NE(control.Execute("state").find("core32=waiting"), std::string::npos);
  Halt(0);  // withdraws the go
  EXPECT_FALSE(Core(0).GoWaiting());
  EXPECT_EQ(Cause(0), 1u);
  Put(kZ2Start, 2);
  EXPECT_TRUE(Core(0).Halted());
  EXPECT_NE(Text(trace).find("waits for the start trigger"), std::string::npos);
}

// A core that stays armed but leaves the group (a target routine between two starts of core 0, or
// after the suspend handling armed it) runs its go at once; back in the group its go waits again.
TEST_F(Zircel2, AnArmedCoreOutsideTheGroupStartsAtOnce) {
  Enable();
  Halt(0);
  Put(kZ2Trc0, 0x100);
  Put(kZ2Group, 0x6);  // cores 1 and 2 only
  Go(0);
  EXPECT_FALSE(Core(0).GoWaiting());
  EXPECT_TRUE(Core(0).Running());
  Halt(0);
  Put(kZ2Group, 0x7);
  Go(0);
  EXPECT_TRUE(Core(0).GoWaiting());
  Put(kZ2Start, 2);
  EXPECT_TRUE(Core(0).Running());
}

TEST_F(Zircel2, SlavesWaitInTheBootLoopUntilReleasedOrLetGo) {
  const std::string trace = TraceTo("zr2-bootloop.txt");
  Enable();
  EXPECT_TRUE(Core(0).Running());
  for (unsigned n : {1u, 2u}) {
    EXPECT_TRUE(Core(n).InBootLoop()) << n;
    EXPECT_EQ(Word(kZ2Win[n] + kZ2Pc), kZ2BootLoop) << n;
    EXPECT_EQ(Dbgsr(n), 0x3u) << n;  // debug enabled, halted, no cause
  }
  EXPECT_NE(control.Execute("state").find("core32_1=boot-loop pc_1=0xAFFF0120"), std::string::npos);
  Batch();
  EXPECT_EQ(Word(kZ2Win[1] + kZ2Pc), kZ2BootLoop);  // nothing executes there

  EXPECT_EQ(control.Execute("release 1"), "ok");
  EXPECT_TRUE(Core(1).Running());
  EXPECT_EQ(Word(kZ2Win[1] + kZ2Pc), kZ2Boot);
  for (const char* bad : {"release 1", "release 0", "release 5", "release", "release x"})
    EXPECT_EQ(control.Execute(bad).rfind("error", 0), 0u) << bad;
  EXPECT_NE(Text(trace).find("release 5 refused: no such core"), std::string::npos);

  // A debugger's go from the PC it wrote.
  Put(kZ2Win[2] + kZ2Pc, kZ2Ram + 0x100);
  Go(2);
  EXPECT_TRUE(Core(2).Running());
  EXPECT_FALSE(Core(2).InBootLoop());
  EXPECT_EQ(Word(kZ2Win[2] + kZ2Pc), kZ2Ram + 0x100);

  // After a reset both wait again; a halt request makes a slave an ordinary halted core.
  EXPECT_EQ(control.Execute("reset"), "ok");
  Enable();
  EXPECT_TRUE(Core(1).InBootLoop());
  EXPECT_TRUE(Core(2).InBootLoop());
  Halt(1);
  EXPECT_FALSE(Core(1).InBootLoop());
  EXPECT_EQ(Cause(1), 1u);
  EXPECT_EQ(Word(kZ2Win[1] + kZ2Pc), kZ2BootLoop);
}

// The co-processor's channel 3 with its context and code: `pc` in 2-byte units, `stop` the
// halfword at pc + 4.
class Zircel2Pvx : public Zircel2 {
 protected:
  static constexpr unsigned kChannel = 3;
  void Prepare(uint32_t pc, uint16_t stop, uint32_t word0Bits = 0x40) {
    Put(kZ2PvxData + 32 * kChannel, pc << 16 | word0Bits);
    for (uint32_t i = 0; i < 4; ++i) model.bus.Write(kZ2PvxCode + 2 * (pc + i), 2, 0x1234);
    model.bus.Write(kZ2PvxCode + 2 * (pc + 4), 2, stop);
    Put(kZ2PvxCs, 1);
  }
  uint32_t Word0() { return Word(kZ2PvxData + 32 * kChannel); }
};

TEST_F(Zircel2Pvx, AServiceRequestRunsAChannelToItsDebugInstruction) {
  for (uint16_t stop : {0xFC01, 0xFC0F}) {
    Prepare(0x10, stop);
    Put(kZ2Srn, 0x9400 | kChannel);
    EXPECT_EQ(Word(kZ2PvxCs), 0x5u) << stop;  // enabled, running
    EXPECT_EQ((Word(kZ2Pvx + 0x14) >> 8) & 0xFF, kChannel);
    Batch();
    EXPECT_EQ(Word(kZ2PvxCs), 0x1u) << stop;
    EXPECT_EQ(Word0(), 0x00140000u) << stop;      // the PC on the debug instruction, bit 6 clear
    EXPECT_EQ(Word(kZ2Srn), 0x9400u | kChannel);  // a plain word besides
  }
}

TEST_F(Zircel2Pvx, RequestsTheCoprocessorRefusesAndCodeOffItsMemory) {
  const std::string trace = TraceTo("zr2-pvx.txt");
  struct Case {
    const char* what;
    uint32_t module, cs, word0Bits;
  } cases[] = {{"the module is off", 2, 1, 0x40}, {"CS bit 0", 0, 0, 0x40}, {"is idle", 0, 1, 0}};
  for (const Case& c : cases) {
    Prepare(0x10, 0xFC01, c.word0Bits);
    Put(kZ2Pvx, c.module);
    Put(kZ2PvxCs, c.cs);
    Put(kZ2Srn, 0x9400 | kChannel);
    EXPECT_FALSE(model.pvx.Running()) << c.what;
    EXPECT_EQ(Word(kZ2PvxCs) & 4U, 0u) << c.what;
    EXPECT_NE(Text(trace).find(c.what), std::string::npos) << c.what;
    Put(kZ2Pvx, 0);
  }
  // Locked: CS keeps its value.
  Put(kZ2PvxCs, 0x21);
  Put(kZ2PvxCs, 0);
  EXPECT_EQ(Word(kZ2PvxCs), 0x21u);
  // Code that runs off the end of its memory (0x1000 halfwords) stops there.
  Prepare(0x0FFE, 0x1234);
  Put(kZ2Srn, 0x9400 | kChannel);
  Batch();
  EXPECT_FALSE(model.pvx.Running());
  EXPECT_EQ(Word0() >> 16, 0x1000u);
  EXPECT_NE(Text(trace).find("off the code memory"), std::string::npos);
}

TEST_F(Zircel2, TheTimerRunsWithCoreZeroAndStandsWhileItIsHalted) {
  Enable();
  Batch();
  Batch();
  EXPECT_EQ(Word(kZ2Stm + 0x10), 2000u);
  EXPECT_EQ(Word(kZ2Stm + 0x14), 2000u >> 4);
  EXPECT_EQ(Word(kZ2Stm + 0x1C), 0u);
  Halt(0);
  Batch();
  EXPECT_EQ(Word(kZ2Stm + 0x10), 2000u);
  Go(0);
  Put(kZ2Stm, 0x302);  // clock off, divider 3
  Batch();
  EXPECT_EQ(Word(kZ2Stm + 0x10), 2000u);
  EXPECT_EQ(Word(kZ2Stm), 0x302u);
  EXPECT_FALSE(Put(kZ2Stm + 0x10, 0));  // TIM0 is read-only
}

TEST_F(Zircel2, TheFlashDriverRunsOnCoreZeroFromDZeroToDSeven) {
  Enable();
  Halt(0);
  std::ifstream f(model.board.folder + "/flashdrv-zr2-multi.bin", std::ios::binary);
  const std::vector<uint8_t> image((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  ASSERT_EQ(image.size(), 256u);
  ASSERT_TRUE(model.bus.Poke(kZ2Ram, image));
  auto run = [&](uint32_t d3) {
    const uint32_t block[8] = {0, 0, 20000, d3, 20, 0, 0, 0};  // Init: 20 MHz
    for (unsigned i = 0; i < 8; ++i) Put(kZ2Win[0] + kZ2D0 + 4 * i, block[i]);
    Put(kZ2Win[0] + kZ2Pc, kZ2Ram);
    Put(kZ2Win[0] + kZ2Swevt, 0x2A);
    Put(kZ2Win[0] + kZ2Dbgsr, (Dbgsr(0) & ~0x16U) | 0x14);
    EXPECT_TRUE(Core(0).Running());
    for (int i = 0; i < 200 && !Core(0).Halted(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      Dbgsr(0);  // the poll finishes the command once its time is over
    }
    ASSERT_TRUE(Core(0).Halted());
    EXPECT_EQ(Cause(0), 2u);
    EXPECT_EQ(Word(kZ2Win[0] + kZ2Pc), kZ2Ram + 252);  // the stop halfword
  };
  run(50);
  const uint32_t expected[8] = {0x4000, 0xD000, 0x8000, 0xFFFF, 0x84DF, 0x0001, 0, 0};
  for (unsigned i = 0; i < 8; ++i) EXPECT_EQ(Word(kZ2Win[0] + kZ2D0 + 4 * i), expected[i]) << "D" << i;
  run(0x10000 | 50);  // an upper half not 0
  EXPECT_EQ(Word(kZ2Win[0] + kZ2D0 + 28), 0x8017u);
}

}  // namespace
}  // namespace sim
