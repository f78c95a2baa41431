// The generations of the 32-bit core on their boards (sim/boards/MAKER-DEVICES.md, "Generations
// of the 32-bit core"): run control and the debug instruction on each, the 1.x bound and mode
// words, the 2.0 comparator pair blocks, the identification, cache and alias words, the monitor,
// the IO status halt bits and the supervisor's reset codes.
#include <gtest/gtest.h>

#include <string>

#include "sim/ControlChannel.h"
#include "sim/tests/MakerPort.h"

namespace sim {
namespace {

constexpr uint32_t kGenDbgsr = 0xFD00, kGenSwevt = 0xFD10, kGenSwevt20 = 0xFD38, kGenPc = 0xFE08, kGenA0 = 0xFF80;
constexpr uint32_t kGenEnable = 0xF0000478;
constexpr uint32_t kGenCode = 0xD0000100;  // RAM reads 0: 16-bit instructions
constexpr uint32_t kGenBoot = 0x80000000;

struct GenBoard {
  const char* file;
  uint32_t window;
  bool twoZero;
};
constexpr GenBoard kGen12{"zr12.ini", 0xFFFF0000, false}, kGen13{"zr13.ini", 0xF7E10000, false},
    kGen131{"zr131.ini", 0xF7E10000, false}, kGen20{"zr20.ini", 0xF7E10000, true};

class ZircelGen : public test::MakerPort {
 protected:
  explicit ZircelGen(const GenBoard& b, const std::string& extra = "")
      : MakerPort("[maker]\nactivation=off\n" + extra, b.file), board(b), control(model) {}

  uint32_t Word(uint32_t addr) {
    uint32_t v = 0xDEADBEEF;
    EXPECT_TRUE(model.bus.Read(addr, 4, &v)) << std::hex << addr;
    return v;
  }
  bool Put(uint32_t addr, uint32_t v) { return model.bus.Write(addr, 4, v); }
  uint32_t Reg(uint32_t offset) { return Word(board.window + offset); }
  bool SetReg(uint32_t offset, uint32_t v) { return Put(board.window + offset, v); }
  void Enable() {
    for (uint32_t b : {0xC3u, 0x3Cu, 0xC3u, 0x3Cu}) ASSERT_TRUE(Put(kGenEnable, b));
  }
  void HaltAt(uint32_t pc) {
    SetReg(kGenDbgsr, 0x16);
    ASSERT_TRUE(model.zircel.Halted());
    SetReg(kGenPc, pc);
  }
  void Go() { SetReg(kGenDbgsr, 4); }
  unsigned Cause() { return (Reg(kGenDbgsr) >> 8) & 0x1F; }
  void Batch() { model.bridge.onBatch(); }
  // The running program's access of the word at `addr` (which holds 0x55): the answer says it was done.
  bool Access(uint32_t addr, const char* rw) {
    EXPECT_TRUE(Put(addr, 0x55));
    char line[80];
    snprintf(line, sizeof line, "access 0x%08X 4 %s%s", addr, rw, rw[0] == 'w' ? " 0x55" : "");
    return control.Execute(line) == (rw[0] == 'w' ? "ok" : "ok 0x00000055");
  }
  // The probe's step frame: 1.x both sets' pairs as ranges 0..PC and PC + 2..top, 2.0 pair 0's two
  // comparators as ranges 0..PC and PC..top (the first fetch after the go is never compared).
  void ArmStepFrom(uint32_t pc) {
    if (board.twoZero) {
      const uint32_t b = 0xF000;
      SetReg(b + 0x00, 0);
      SetReg(b + 0x40, pc);
      SetReg(b + 0x04, pc);
      SetReg(b + 0x44, 0xFFFFFFFE);
      SetReg(b + 0x30, 0x00030022);
      SetReg(b + 0x34, 0xCCCCAAAA);
      SetReg(b + 0x3C, 7);
      return;
    }
    for (uint32_t set : {0u, 0x80u}) SetReg(0xE200 + set, 0x2020);
    for (uint32_t set : {0u, 0x400u}) {
      const uint32_t words[4] = {0, pc, pc + 2, 0xFFFFFFFF};
      for (unsigned i = 0; i < 4; ++i) SetReg(0xD000 + set + 4 * i, words[i]);
    }
    SetReg(0xFD20, 0x2A);
    SetReg(0xFD24, 0x2A);
  }

  GenBoard board;
  ControlChannel control;
};

class ZircelGenEach : public ZircelGen, public ::testing::WithParamInterface<GenBoard> {
 protected:
  ZircelGenEach() : ZircelGen(GetParam()) {}
};

TEST_P(ZircelGenEach, HaltGoStepAndTheDebugInstruction) {
  // After power-on the core runs from the boot address; the halt request stops it with cause 1.
  EXPECT_EQ(Reg(kGenPc), kGenBoot);
  Enable();
  ASSERT_NO_FATAL_FAILURE(HaltAt(kGenCode));
  EXPECT_EQ(Cause(), 1u);
  EXPECT_EQ(Reg(kGenDbgsr) & 3U, 3u);
  EXPECT_EQ(Reg(kGenDbgsr) >> 13 & 7U, board.twoZero ? 3u : 0u);  // 2.0: four pairs
  // A go runs four 16-bit instructions per batch; the halt request stops it there.
  Go();
  Batch();
  EXPECT_TRUE(model.zircel.Running());
  SetReg(kGenDbgsr, 0x16);
  EXPECT_EQ(Reg(kGenPc), kGenCode + 8);
  // One step: the next instruction, whatever the batch size.
  ArmStepFrom(kGenCode + 8);
  Go();
  Batch();
  EXPECT_TRUE(model.zircel.Halted());
  EXPECT_EQ(Reg(kGenPc), kGenCode + 10);
  EXPECT_EQ(Cause(), board.twoZero ? 16u : 17u);
  // The debug instruction halts on it with the software event word's halt action: cause 2, 3 on 2.0.
  ASSERT_TRUE(Put(kGenCode + 16, 0xA000));
  if (board.twoZero) {
    SetReg(0xF030, 0);
    SetReg(kGenSwevt20, 0xF4202);
  } else {
    SetReg(0xE200, 0);
    SetReg(0xE280, 0);
    SetReg(kGenSwevt, 0x2A);
  }
  Go();
  Batch();
  Batch();
  EXPECT_TRUE(model.zircel.Halted());
  EXPECT_EQ(Reg(kGenPc), kGenCode + 16);
  EXPECT_EQ(Cause(), board.twoZero ? 3u : 2u);
  // A reset clears the comparators and the event words: the core runs through the instruction.
  EXPECT_EQ(control.Execute("reset"), "ok");
  Enable();
  ASSERT_NO_FATAL_FAILURE(HaltAt(kGenCode + 16));
  EXPECT_EQ(Reg(board.twoZero ? 0xF030 : 0xE200), 0u);
  Go();
  Batch();
  EXPECT_TRUE(model.zircel.Running());
}

INSTANTIATE_TEST_SUITE_P(Generations, ZircelGenEach, ::testing::Values(kGen12, kGen13, kGen131, kGen20),
                         [](const auto& info) {
                           std::string n = info.param.file;
                           return n.substr(0, n.find('.'));
                         });

class ZircelGen13 : public ZircelGen {
 protected:
  ZircelGen13() : ZircelGen(kGen13) {}
};

TEST_F(ZircelGen13, CodeComparatorsSingleAndRangeOfTheActiveSet) {
  Enable();
  struct Case {
    const char* what;
    uint32_t modeAt, mode, boundAt, bound0, bound1, event0, event1;
    unsigned cause;  // 0: runs on
  };
  const uint32_t hit = kGenCode + 6;
  const Case cases[] = {
      {"comparator 0", 0xE200, 0x08, 0xD000, hit, 0, 0x2A, 0, 16},
      {"comparator 1", 0xE200, 0x01, 0xD000, 0, hit, 0x2A, 0, 16},
      {"comparator 2 (pair 1)", 0xE200, 0x0800, 0xD008, hit, 0, 0, 0x2A, 17},
      {"range of pair 0", 0xE200, 0x20, 0xD000, hit, hit + 0x100, 0x2A, 0, 16},
      {"range of pair 1", 0xE200, 0x2000, 0xD008, hit, hit + 1, 0, 0x2A, 17},
      {"range of pair 0 in set 1, which is not the active set", 0xE280, 0x20, 0xD400, hit, hit + 0x100, 0x2A, 0, 0},
      {"pair without the halt action", 0xE200, 0x08, 0xD000, hit, 0, 0x29, 0x2A, 0},
      {"range whose end lies below its start", 0xE200, 0x20, 0xD000, hit, hit - 2, 0x2A, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(HaltAt(kGenCode));
    SetReg(c.modeAt, c.mode);
    SetReg(c.boundAt, c.bound0);
    SetReg(c.boundAt + 4, c.bound1);
    SetReg(0xFD20, c.event0);
    SetReg(0xFD24, c.event1);
    Go();
    Batch();
    Batch();
    if (c.cause) {
      EXPECT_TRUE(model.zircel.Halted());
      EXPECT_EQ(Reg(kGenPc), hit);
      EXPECT_EQ(Cause(), c.cause);
    } else {
      EXPECT_TRUE(model.zircel.Running());
    }
    SetReg(c.modeAt, 0);
  }
}

TEST_F(ZircelGen13, DataComparatorsAfterTheLoadOrStoreBeforeTheStop) {
  Enable();
  // The test program's load before the stop address: a 32-bit instruction (bit 0 set) naming A3 in
  // bits 12-15 of its first halfword, the offset 0x10 in its second.
  const uint32_t load = kGenCode + 0x20, data = 0xD0000800;
  ASSERT_TRUE(Put(load, 0x00103009));
  struct Case {
    const char* what;
    uint32_t modeAt, mode, boundAt, bound0, bound1;
    const char* rw;
    unsigned cause;
  };
  const Case cases[] = {
      {"read of comparator 0", 0xE000, 0x44, 0xC000, data + 0x10, 0, "r", 16},
      {"read of comparator 1", 0xE000, 0x41, 0xC000, 0, data + 0x12, "r", 16},
      {"write range of pair 1", 0xE000, 0xA000, 0xC008, data, data + 0x40, "w", 17},
      {"write range of pair 1 in set 1, which is not the active set", 0xE080, 0xA000, 0xC408, data, data + 0x40,
       "w", 0},
      {"read on a write comparator", 0xE000, 0x88, 0xC000, data + 0x10, 0, "r", 0},
      {"write outside the range", 0xE000, 0xA0, 0xC000, data + 0x20, data + 0x40, "w", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(HaltAt(load + 4));
    SetReg(kGenA0 + 4 * 3, data);
    SetReg(c.modeAt, c.mode);
    SetReg(c.boundAt, c.bound0);
    SetReg(c.boundAt + 4, c.bound1);
    SetReg(0xFD20, 0x2A);
    SetReg(0xFD24, 0x2A);
    Go();
    EXPECT_TRUE(Access(data + 0x10, c.rw));
    EXPECT_EQ(model.zircel.Halted(), c.cause != 0);
    if (c.cause) {
      EXPECT_EQ(Cause(), c.cause);
      EXPECT_EQ(Reg(kGenPc), load + 4);
      // What the hit search decodes: the word before the stop and the register it names.
      EXPECT_EQ(Word(Reg(kGenPc) - 4), 0x00103009u);
      EXPECT_EQ(Reg(kGenA0 + 4 * 3) + 0x10, data + 0x10);
    }
    SetReg(c.modeAt, 0);
  }
}

class ZircelGen20 : public ZircelGen {
 protected:
  ZircelGen20() : ZircelGen(kGen20) {}
  void Block(unsigned p, uint32_t offset, uint32_t v) { SetReg(0xF000 + 0x100 * p + offset, v); }
};

TEST_F(ZircelGen20, PairBlocksCodeAndDataSingleAndRange) {
  Enable();
  const uint32_t hit = kGenCode + 6, data = 0xD0000800;
  struct Case {
    const char* what;
    unsigned pair;
    uint32_t control, flags, start, end;
    unsigned startAt, endAt;
    const char* rw;  // null: a code comparator
    unsigned cause;
  };
  const Case cases[] = {
      {"code comparator 1 of pair 2", 2, 0x00020020, 0, hit, 0, 0x04, 0x44, nullptr, 18},
      {"code range of pair 0", 0, 0x00010002, 0x3, hit, hit + 0x20, 0x00, 0x40, nullptr, 16},
      {"code comparator without the halt code", 1, 0x00010003, 1, hit, 0, 0x00, 0x40, nullptr, 0},
      {"code range whose end lies below its start", 0, 0x00010002, 0x3, hit, hit - 2, 0x00, 0x40, nullptr, 0},
      {"data write range of pair 1", 1, 0x00040200, 0x29, data, data + 0x40, 0x08, 0x48, "w", 25},
      {"data read comparator 1 of pair 3", 3, 0x00082000, 0x1, data + 0x12, 0, 0x0C, 0x4C, "r", 27},
      {"data read against a write comparator", 3, 0x00082000, 0x41, data + 0x12, 0, 0x0C, 0x4C, "r", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(HaltAt(kGenCode));
    Block(c.pair, 0x30, c.control);
    Block(c.pair, 0x3C, c.flags);
    Block(c.pair, c.startAt, c.start);
    Block(c.pair, c.endAt, c.end);
    Go();
    if (c.rw) {
      EXPECT_TRUE(Access(data + 0x10, c.rw));
    } else {
      Batch();
      Batch();
    }
    EXPECT_EQ(model.zircel.Halted(), c.cause != 0);
    if (c.cause) {
      EXPECT_EQ(Cause(), c.cause);
    }
    if (c.cause && !c.rw) {
      EXPECT_EQ(Reg(kGenPc), hit);
    }
    Block(c.pair, 0x30, 0);
  }
  // Four pairs: the fifth block and the words past 80 bytes fault.
  uint32_t v;
  EXPECT_TRUE(model.bus.Read(board.window + 0xF34C, 4, &v));
  EXPECT_FALSE(model.bus.Read(board.window + 0xF350, 4, &v));
  EXPECT_FALSE(model.bus.Read(board.window + 0xF400, 4, &v));
}

TEST(ZircelGenPairs, ThePairCountReadsInDbgsrBits13To15) {
  for (unsigned pairs : {1u, 2u, 8u}) {
    Model model(
        test::MakerBoard("[maker]\nactivation=off\n[zircel]\npairs=" + std::to_string(pairs) + "\n", "zr20.ini"));
    std::string error;
    ASSERT_TRUE(model.Start(&error)) << error;
    uint32_t v = 0;
    ASSERT_TRUE(model.bus.Read(0xF7E1FD00, 4, &v));
    EXPECT_EQ(v >> 13 & 7U, pairs - 1) << pairs;
    EXPECT_TRUE(model.bus.Read(0xF7E10000 + 0xF000 + 0x100 * (pairs - 1) + 0x4C, 4, &v)) << pairs;
    EXPECT_FALSE(model.bus.Read(0xF7E10000 + 0xF000 + 0x100 * pairs, 4, &v)) << pairs;
  }
}

TEST_F(ZircelGen20, CacheWordInTheWindowClearsItsRequestAfterOneRead) {
  EXPECT_TRUE(SetReg(0x920C, 0x12345601));
  EXPECT_EQ(Reg(0x920C), 0x12345601u);
  EXPECT_EQ(Reg(0x920C), 0x12345600u);
  // No 1.x words, no local-memory aliases on 2.0.
  uint32_t v;
  for (uint32_t off : {0xD000u, 0xE200u, 0xC400u, 0xFD20u})
    EXPECT_FALSE(model.bus.Read(board.window + off, 4, &v)) << std::hex << off;
  EXPECT_FALSE(model.bus.Read(0xE8400000, 4, &v));
}

TEST(ZircelGenWords, IdentificationCacheWordsAndLocalMemoryAliases) {
  struct Case {
    GenBoard board;
    uint32_t idAt;  // 0: none outside the window
    uint32_t id;
  };
  for (const Case& c : {Case{kGen12, 0xF0000074, 0x00008112}, Case{kGen13, 0xF0000074, 0x00000213},
                        Case{kGen131, 0xF7E1FE18, 0x00000313}}) {
    SCOPED_TRACE(c.board.file);
    Model model(test::MakerBoard("", c.board.file));
    std::string error;
    ASSERT_TRUE(model.Start(&error)) << error;
    uint32_t v = 0;
    ASSERT_TRUE(model.bus.Read(c.idAt, 4, &v));
    EXPECT_EQ(v, c.id);
    EXPECT_FALSE(model.bus.Write(c.idAt, 4, 0));  // read-only
    if (c.idAt != 0xF0000074) {
      EXPECT_FALSE(model.bus.Read(0xF0000074, 4, &v));
    }
    // The cache maintenance word: the request bits read once, then they are done.
    const uint32_t cache = c.board.window == 0xFFFF0000 ? 0xC7FFFF10 : 0xF87FFD14;
    ASSERT_TRUE(model.bus.Write(cache, 4, 0xA5000060));
    for (uint32_t expect : {0xA5000060u, 0xA5000000u, 0xA5000000u}) {
      ASSERT_TRUE(model.bus.Read(cache, 4, &v));
      EXPECT_EQ(v, expect);
    }
    // The local memories under their system aliases, in every width.
    ASSERT_TRUE(model.bus.Write(0xE8400010, 4, 0x11223344));
    ASSERT_TRUE(model.bus.Read(0xD0000010, 4, &v));
    EXPECT_EQ(v, 0x11223344u);
    ASSERT_TRUE(model.bus.Write(0xE8000002, 2, 0xBEEF));
    ASSERT_TRUE(model.bus.Write(0xC0000001, 1, 0x7A));
    ASSERT_TRUE(model.bus.Read(0xE8000000, 4, &v));
    EXPECT_EQ(v, 0xBEEF7A00u);
    ASSERT_TRUE(model.bus.Read(0xE8400011, 1, &v));
    EXPECT_EQ(v, 0x33u);
    EXPECT_FALSE(model.bus.Read(0xE8500000, 4, &v));  // nothing at 0xD4000000 on these boards
    EXPECT_FALSE(model.bus.Read(0xE8404000 + 0x10000, 4, &v));
  }
}

class ZircelGen131 : public ZircelGen {
 protected:
  ZircelGen131() : ZircelGen(kGen131) {}
};

TEST_F(ZircelGen131, AHaltedCoreInTheMonitorRunsOutOfItToTheComparators) {
  Enable();
  ASSERT_NO_FATAL_FAILURE(HaltAt(kGenCode));
  Go();
  Batch();
  EXPECT_EQ(control.Execute("fault in-monitor"), "ok");
  SetReg(kGenDbgsr, 0x16);
  ASSERT_TRUE(model.zircel.Halted());
  EXPECT_EQ(Reg(kGenPc), 0xAFF00000u);
  EXPECT_EQ(Cause(), 1u);
  SelectClient(1);
  EXPECT_EQ(Status() & 0x1004, 0x1004);  // halted: bits 2 and 12
  // Comparators on everything outside the window, then a go: the core leaves the monitor and stops
  // where it was halted.
  SetReg(0xE200, 0x2020);
  SetReg(0xD000, 0);
  SetReg(0xD004, 0xAFEFFFFF);
  SetReg(0xD008, 0xAFF80000);
  SetReg(0xD00C, 0xFFFFFFFF);
  SetReg(0xFD20, 0x2A);
  SetReg(0xFD24, 0x2A);
  Go();
  EXPECT_EQ(Status() & 0x1004, 0);
  Batch();
  ASSERT_TRUE(model.zircel.Halted());
  EXPECT_EQ(Reg(kGenPc), kGenCode + 8);
  EXPECT_EQ(Cause(), 17u);  // the range of pair 1 holds the RAM
  EXPECT_EQ(Status() & 0x1004, 0x1004);
  // The fault was used up: the next halt request stops the core where it is.
  SetReg(0xE200, 0);
  Go();
  Batch();
  SetReg(kGenDbgsr, 0x16);
  EXPECT_EQ(Reg(kGenPc), kGenCode + 16);
}

// The IO status halt bits on both sides of the threshold, and the supervisor's reset codes.
TEST_F(ZircelGen13, HaltBitTwelveBelowTheThreshold) {
  SelectClient(1);
  EXPECT_EQ(Status() & 0x1C04, 0x0000);  // running
  Enable();
  SetReg(kGenDbgsr, 0x16);
  EXPECT_EQ(Status() & 0x1C04, 0x1004);
}

class ZircelGenDual : public ZircelGen {
 protected:
  ZircelGenDual() : ZircelGen(GenBoard{"zr2-dual.ini", 0xF8810000, false}) {}
};

TEST_F(ZircelGenDual, PerCoreHaltBitsFromTheThresholdAndTheSupervisorResetCodes) {
  SelectClient(1);
  // Core 0 runs, core 1 waits in the boot loop (halted): bit 11 only.
  EXPECT_EQ(Status() & 0x1C04, 0x0800);
  Enable();
  SetReg(kGenDbgsr, 0x16);
  EXPECT_EQ(Status() & 0x1C04, 0x0C04);
  // The MCD library's words at 0xF0000420 + 4n are kept and arm nothing.
  for (unsigned n = 0; n < 2; ++n) {
    EXPECT_TRUE(Put(0xF0000420 + 4 * n, n + 2));
    EXPECT_EQ(Word(0xF0000420 + 4 * n), n + 2);
  }
  EXPECT_FALSE(model.vgl.triggers.Armed(0));
  // Supervisor reset codes: 0x301/0xC001 run, 0x303/0xC003 halt, each a device reset (bit 6);
  // 0x300 is no reset.
  struct Code {
    uint16_t value;
    uint16_t status;  // bits 2, 6 and 10-12 after it
  };
  for (const Code& c :
       {Code{0x301, 0x0840}, Code{0x303, 0x0C44}, Code{0xC001, 0x0840}, Code{0xC003, 0x0C44}, Code{0x300, 0x0C04}}) {
    SCOPED_TRACE(c.value);
    Status();  // clears bit 6
    EXPECT_TRUE(Io(14, 16, c.value).ack);
    EXPECT_EQ(Status() & 0x1C44, c.status);
    if (c.value != 0x300) {
      EXPECT_EQ(model.zircel.Pc(), kGenBoot);
    }
  }
}

TEST_F(ZircelGen13, BadInputIsTracedAndNeverCrashes) {
  const std::string path = TraceTo("zircel-gen-bad.log", "core32");
  Enable();
  ASSERT_NO_FATAL_FAILURE(HaltAt(kGenCode));
  // Reserved bits of a mode word and of an event word are kept and traced.
  SetReg(0xE200, 0x00010020);
  EXPECT_EQ(Reg(0xE200), 0x00010020u);
  SetReg(0xFD20, 0x1002A);
  // A range whose end lies below its start: traced at the go, matches nothing.
  SetReg(0xD000, kGenCode + 8);
  SetReg(0xD004, kGenCode + 4);
  Go();
  Batch();
  EXPECT_TRUE(model.zircel.Running());
  // A go on a running core (a step that finds it running) changes nothing.
  Go();
  EXPECT_TRUE(model.zircel.Running());
  // Registers of another generation's layout fault.
  uint32_t v;
  EXPECT_FALSE(model.bus.Read(board.window + 0xF000, 4, &v));
  EXPECT_FALSE(model.bus.Write(board.window + 0xFD38, 4, 0xF4202));
  EXPECT_FALSE(model.bus.Write(0xF0000074, 4, 1));
  const std::string text = Text(path);
  for (const char* expected :
       {"code mode word 0x00010020 at +0xE200: reserved bits 0x00010000", "trigger event word 0x0001002A at +0xFD20",
        "code range of pair 0 ends at 0xD0000104 below its start 0xD0000108: it matches nothing", "go while running",
        "read at +0xF000: a register of another generation's layout, bus fault",
        "write at +0xFD38: a register of another generation's layout", "identification word 0xF0000074: read-only"})
    EXPECT_NE(text.find(expected), std::string::npos) << expected;
}

TEST_F(ZircelGen20, BadInputIsTracedAndNeverCrashes) {
  const std::string path = TraceTo("zircel-gen20-bad.log", "core32");
  Enable();
  ASSERT_NO_FATAL_FAILURE(HaltAt(kGenCode));
  Block(0, 0x30, 0xFF030022);
  Block(0, 0x3C, 0x80000007);
  Block(0, 0x40, kGenCode);
  Block(0, 0x00, kGenCode + 8);
  SetReg(kGenSwevt20, 0xFFFFFFFF);
  Go();
  Batch();
  uint32_t v;
  EXPECT_FALSE(model.bus.Read(board.window + 0xE280, 4, &v));
  const std::string text = Text(path);
  for (const char* expected :
       {"pair control word 0xFF030022 at +0xF030: reserved bits 0xFF000000",
        "pair flags word 0x80000007 at +0xF03C: reserved bits 0x80000000", "software event word 0xFFFFFFFF",
        "code comparator range of pair 0 ends at 0xD0000100 below its start 0xD0000108",
        "read at +0xE280: a register of another generation's layout"})
    EXPECT_NE(text.find(expected), std::string::npos) << expected;
}

}  // namespace
}  // namespace sim
