// The HDL simulator's debug model (sim/boards/MAKER-DEVICES.md, "The HDL simulator's debug
// model"), read and written the way the probe side's simulator core instance does: the
// description block, the core records and their offsets, the mailbox commands, the breakpoint
// and status records, the state record.
#include "sim/HdlDebugModel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace sim {
namespace {

using Result = HdlDebugModel::Result;

uint64_t Le(const std::vector<uint8_t>& b, size_t at, unsigned bytes) {
  uint64_t v = 0;
  for (unsigned i = 0; i < bytes; ++i) v |= static_cast<uint64_t>(b[at + i]) << (8 * i);
  return v;
}
void PutLe(std::vector<uint8_t>& b, size_t at, uint64_t v, unsigned bytes) {
  for (unsigned i = 0; i < bytes; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

class HdlModel : public ::testing::Test {
 protected:
  HdlModel() : model(HdlDebugModel::Options{2, 0x1000, 4}) {
    model.trace = [this](const std::string& line) { lines += line + "\n"; };
  }
  std::vector<uint8_t> Read(uint8_t map, uint64_t address, uint32_t size, Result expect = Result::Ok) {
    std::vector<uint8_t> b(size);
    EXPECT_EQ(model.Read(map, address, b.data(), size), expect);
    return b;
  }
  // The core record of core i, as the instance reads it from the block's map and base.
  std::vector<uint8_t> Record(unsigned i) {
    const std::vector<uint8_t> block = Read(HdlDebugModel::kBlockMap, HdlDebugModel::kBlockAddress, 296);
    return Read(block[4 + i], Le(block, 40 + 8 * i, 8), 324);
  }
  uint64_t Base(unsigned i) { return HdlDebugModel::CoreBase(i); }
  uint8_t Map(unsigned i) { return HdlDebugModel::CoreMap(i); }
  Result Command(unsigned core, uint8_t code, uint64_t parameter = 0) {
    std::vector<uint8_t> c(16, 0);
    c[0] = code;
    PutLe(c, 8, parameter, 8);
    return model.Write(Map(core), Base(core) + Le(Record(core), 60, 4), c.data(), 16);
  }
  // Writes breakpoint record k and reads its status record back, as SetBreakpoint does.
  std::vector<uint8_t> SetBreakpoint(unsigned core, unsigned k, uint16_t key, uint16_t kind, uint64_t address,
                                     uint64_t end) {
    const std::vector<uint8_t> rec = Record(core);
    std::vector<uint8_t> bp(64, 0);
    PutLe(bp, 0, key, 2);
    PutLe(bp, 8, kind, 2);
    PutLe(bp, 10, 1, 2);  // action HALT
    PutLe(bp, 16, address, 8);
    PutLe(bp, 24, end, 8);
    EXPECT_EQ(model.Write(Map(core), Base(core) + Le(rec, 68 + 4 * k, 4), bp.data(), 64), Result::Ok);
    return Read(Map(core), Base(core) + Le(rec, 196 + 4 * k, 4), 6);
  }
  std::vector<uint8_t> Status(unsigned core, unsigned k) {
    return Read(Map(core), Base(core) + Le(Record(core), 196 + 4 * k, 4), 6);
  }
  std::vector<uint8_t> State(unsigned core) { return Read(Map(core), Base(core) + Le(Record(core), 64, 4), 16); }

  HdlDebugModel model;
  std::string lines;
};

TEST_F(HdlModel, TheDescriptionBlockAndTheCoreRecords) {
  const std::vector<uint8_t> block = Read(0x47, 0x80000000, 296);
  EXPECT_EQ(block[0], 2);
  for (unsigned i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(block[4 + i], Map(i));
    EXPECT_EQ(Le(block, 40 + 8 * i, 8), Base(i));
    const std::vector<uint8_t> rec = Record(i);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(rec.data())), "HDL core " + std::to_string(i));
    EXPECT_EQ(rec[36], 1);  // memory access enabled
    // Every offset lies inside the core's space and the records do not overlap.
    const uint64_t mailbox = Le(rec, 60, 4), state = Le(rec, 64, 4);
    EXPECT_GE(mailbox, 324u);
    EXPECT_GE(state, mailbox + 16);
    for (unsigned k = 0; k < 32; ++k) {
      EXPECT_EQ(Le(rec, 68 + 4 * k, 4), Le(rec, 68, 4) + 64 * k);
      EXPECT_GE(Le(rec, 196 + 4 * k, 4), Le(rec, 68 + 4 * 31, 4) + 64);
      if (k) {
        EXPECT_GE(Le(rec, 196 + 4 * k, 4), Le(rec, 196 + 4 * (k - 1), 4) + 6);
      }
    }
  }
  EXPECT_EQ(Base(1) >> 32, 1u);  // a base above 32 bits
  // The block is read-only and ends at 296 bytes; a core's space belongs to its own map.
  EXPECT_EQ(model.Write(0x47, 0x80000000, block.data(), 1), Result::Data);
  Read(0x47, 0x80000000, 297, Result::Data);
  Read(Map(0), Base(1), 4, Result::Data);
}

TEST_F(HdlModel, RunHaltStepAndTheProgramCounterCommand) {
  std::vector<uint8_t> st = State(0);
  EXPECT_EQ(st[0], HdlDebugModel::kHalted);  // cores start halted at 0
  EXPECT_EQ(Le(st, 8, 8), 0u);
  ASSERT_EQ(Command(0, HdlDebugModel::kSetPc, 0x100), Result::Ok);
  ASSERT_EQ(Command(0, HdlDebugModel::kStep, 3), Result::Ok);
  EXPECT_EQ(Le(State(0), 8, 8), 0x10Cu);
  ASSERT_EQ(Command(0, HdlDebugModel::kResume), Result::Ok);
  st = State(0);
  EXPECT_EQ(st[0], HdlDebugModel::kRunning);
  EXPECT_EQ(Le(st, 8, 8), 0xFFFFFFFFu);                          // no program counter while running
  EXPECT_EQ(Command(0, HdlDebugModel::kStep, 1), Result::Data);  // a step while running
  ASSERT_EQ(Command(0, HdlDebugModel::kHalt), Result::Ok);
  st = State(0);
  EXPECT_EQ(st[0], HdlDebugModel::kHalted);
  EXPECT_GT(Le(st, 8, 8), 0x10Cu);  // it ran
  EXPECT_EQ(model.Pc(0), Le(st, 8, 8));
  EXPECT_TRUE(model.Halted(1));  // the other core is its own
  EXPECT_EQ(Command(0, HdlDebugModel::kStep, 256), Result::Data);
}

// The accept rule by the descriptor: a code address exactly, a code range approximately (its
// first address), data and unknown kinds not at all; the key is echoed in every case.
TEST_F(HdlModel, BreakpointsAreAcceptedByTheirKindAndEchoTheirKey) {
  struct Case {
    uint16_t kind;
    uint64_t address, end;
    uint8_t accept;
  };
  const Case cases[] = {{1, 0x200, 0x200, 1}, {1, 0x200, 0x220, 2}, {1, 0x200, 0x1FC, 0},
                        {2, 0x300, 0x303, 0}, {3, 0x300, 0x300, 0}, {9, 0x200, 0x200, 0}};
  uint16_t key = 1234;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const std::vector<uint8_t> s = SetBreakpoint(0, 5, key, c.kind, c.address, c.end);
    EXPECT_EQ(Le(s, 0, 2), key);
    EXPECT_EQ(s[2], c.accept);
    EXPECT_EQ(s[3], 0);  // not applied yet
    ++key;
  }
  // Applied: an accepted slot is installed; the record reads back as written.
  SetBreakpoint(0, 31, 77, 1, 0x40, 0x40);
  ASSERT_EQ(Command(0, HdlDebugModel::kApply), Result::Ok);
  EXPECT_EQ(Status(0, 31)[3], 1);
  const std::vector<uint8_t> rec = Read(Map(0), Base(0) + Le(Record(0), 68 + 4 * 31, 4), 64);
  EXPECT_EQ(Le(rec, 0, 2), 77u);
  EXPECT_EQ(Le(rec, 16, 8), 0x40u);
  // Remove clears record and status.
  ASSERT_EQ(Command(0, HdlDebugModel::kRemove, 31), Result::Ok);
  EXPECT_EQ(Status(0, 31), std::vector<uint8_t>(6, 0));
}

TEST_F(HdlModel, AnAppliedCodeBreakpointStopsTheCoreAndThePollMarksIt) {
  SetBreakpoint(0, 2, 1234, 1, 0x40, 0x40);
  SetBreakpoint(0, 3, 1235, 1, 0x80, 0x90);  // approximate: stops at 0x80
  // Not applied yet: the core runs past.
  ASSERT_EQ(Command(0, HdlDebugModel::kResume), Result::Ok);
  for (int i = 0; i < 20; ++i) State(0);
  ASSERT_EQ(Command(0, HdlDebugModel::kHalt), Result::Ok);
  ASSERT_GT(model.Pc(0), 0x40u);
  ASSERT_EQ(Command(0, HdlDebugModel::kSetPc, 0), Result::Ok);
  ASSERT_EQ(Command(0, HdlDebugModel::kApply), Result::Ok);
  ASSERT_EQ(Command(0, HdlDebugModel::kResume), Result::Ok);
  for (int i = 0; i < 20 && !model.Halted(0); ++i) State(0);
  EXPECT_EQ(Le(State(0), 8, 8), 0x40u);
  ASSERT_EQ(Command(0, HdlDebugModel::kPoll), Result::Ok);
  EXPECT_EQ(Le(Status(0, 2), 4, 2), HdlDebugModel::kHitMark);
  EXPECT_EQ(Le(Status(0, 3), 4, 2), 0u);
  // From there the resume does not stop at once; the range stops at its first address.
  ASSERT_EQ(Command(0, HdlDebugModel::kResume), Result::Ok);
  for (int i = 0; i < 20 && !model.Halted(0); ++i) State(0);
  EXPECT_EQ(model.Pc(0), 0x80u);
  ASSERT_EQ(Command(0, HdlDebugModel::kPoll), Result::Ok);
  EXPECT_EQ(Le(Status(0, 2), 4, 2), 0x100u);  // byte 4 cleared by the poll, byte 5 stays
  EXPECT_EQ(Le(Status(0, 3), 4, 2), HdlDebugModel::kHitMark);
  // Disarm clears a mark, disarm all the rest; remove all clears every slot.
  ASSERT_EQ(Command(0, HdlDebugModel::kDisarm, 2), Result::Ok);
  EXPECT_EQ(Le(Status(0, 2), 4, 2), 0u);
  ASSERT_EQ(Command(0, HdlDebugModel::kDisarmAll), Result::Ok);
  EXPECT_EQ(Le(Status(0, 3), 4, 2), 0u);
  ASSERT_EQ(Command(0, HdlDebugModel::kRemoveAll), Result::Ok);
  EXPECT_EQ(Status(0, 3), std::vector<uint8_t>(6, 0));
  // A step from a breakpoint address steps over it.
  SetBreakpoint(0, 0, 1, 1, 0x84, 0x84);
  ASSERT_EQ(Command(0, HdlDebugModel::kApply), Result::Ok);
  ASSERT_EQ(Command(0, HdlDebugModel::kStep, 5), Result::Ok);
  EXPECT_EQ(model.Pc(0), 0x84u);
}

TEST_F(HdlModel, MemoryOfMapZeroAndTheLog) {
  const std::vector<uint8_t> data = {1, 2, 3, 4, 5};
  EXPECT_EQ(model.Write(0, 0xFFD, data.data(), 5), Result::Data);  // past the end
  EXPECT_EQ(model.Write(0, 0x10, data.data(), 5), Result::Ok);
  EXPECT_EQ(Read(0, 0x10, 5), data);
  Read(5, 0, 4, Result::Data);  // no such map
  const auto& log = model.Log();
  ASSERT_GE(log.size(), 4u);
  EXPECT_TRUE(log[1].write);
  EXPECT_EQ(log[1].address, 0x10u);
  EXPECT_EQ(log[1].size, 5u);
  EXPECT_EQ(log[0].result, Result::Data);
}

TEST_F(HdlModel, BadCommandsAndInjectedFailuresAreRefusedAndTraced) {
  EXPECT_EQ(Command(0, 0), Result::Data);
  EXPECT_EQ(Command(0, 11), Result::Data);
  EXPECT_EQ(Command(0, HdlDebugModel::kDisarm, 32), Result::Data);
  EXPECT_EQ(Command(0, HdlDebugModel::kRemove, 0xFFFFFFFF), Result::Data);
  std::vector<uint8_t> small(8, 0);
  EXPECT_EQ(model.Write(Map(0), Base(0) + 0x200, small.data(), 8), Result::Data);  // not a whole command
  std::string error;
  EXPECT_FALSE(model.Fault("hdl-fail x", &error));
  ASSERT_TRUE(model.Fault("hdl-fail 2", &error));
  EXPECT_EQ(Command(0, HdlDebugModel::kResume), Result::Access);
  EXPECT_EQ(Command(0, HdlDebugModel::kResume), Result::Access);
  EXPECT_TRUE(model.Halted(0));
  EXPECT_EQ(Command(0, HdlDebugModel::kResume), Result::Ok);
  EXPECT_FALSE(model.Fault("hdl-fail 1 after", &error));
  ASSERT_TRUE(model.Fault("hdl-fail 1 after 1", &error));
  EXPECT_EQ(Command(0, HdlDebugModel::kHalt), Result::Ok);
  EXPECT_EQ(Command(0, HdlDebugModel::kResume), Result::Access);
  EXPECT_EQ(Command(0, HdlDebugModel::kResume), Result::Ok);
  for (const char* expected : {"mailbox command 0 (1-10): refused", "mailbox command 11 (1-10): refused",
                               "names breakpoint slot 32 (0-31)", "names breakpoint slot 4294967295",
                               "write of 8 bytes at +0x200 refused", "mailbox write fails (injected; 1 more)"})
    EXPECT_NE(lines.find(expected), std::string::npos) << expected;
}

}  // namespace
}  // namespace sim
