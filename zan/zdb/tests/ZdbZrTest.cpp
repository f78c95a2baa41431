// The 32-bit core instances over the fake client library: identification, the register lists
// byte by byte (comparators, steps, cache refill, whole-word writes), the stop causes and the
// refusals.
#include <gtest/gtest.h>

#include <vector>

#include "zan/zdb/ZdbCoreInstanceQndJtagZr.h"
#include "zan/zdb/ZdbTable.h"
#include "zan/zdb/tests/ZdbFakeClient.h"

namespace {

using zdbfake::Sent;

// Versions 1.3, 1.3.1 and 2.0 are expected to have their debug registers at this base, while
// version 1.2 has them at 0xFFFF0000. A test that changes the idcode must therefore change the
// base it passes to Halted and Word as well.
constexpr uint32_t kZrTestBase = 0xF7E10000u;
// kZrTestByIdWord does not settle the version by itself: with 0x81 in bits 8-15 of the
// identification word it opens as 1.2, with 0x82 as 1.3.
constexpr uint32_t kZrTestV12 = 0x0101C083u, kZrTestV13 = 0x0117C083u, kZrTestByIdWord = 0x0111C083u;
constexpr uint32_t kZrTestV131 = 0x0123C083u, kZrTestV20 = 0x0175C083u;

// The instances with their run-control bits in view.
template <class Core>
struct ZrProbe : Core {
  // The explicit this-> is required because Core is a dependent base, whose members are not found
  // by plain lookup. The tests see 2 here after Stop, bit 4 after Step, and 0 once a query has
  // found the core halted.
  uint32_t Issued() const { return this->commandsIssued_; }
};

// One expected entry: operation, address, and the 32-bit words written (none for reads).
struct ZrEntry {
  uint8_t operation;
  uint32_t address;
  std::vector<uint32_t> words;
  // Compared only when words is empty; for a write the expected count is four times the number of
  // words.
  uint16_t size = 0;  // reads: the byte count
};

std::vector<uint8_t> ZrBytes(const std::vector<uint32_t>& words) {
  std::vector<uint8_t> b(words.size() * 4);
  for (size_t i = 0; i < words.size(); ++i) zan_put_u32(&b[4 * i], words[i]);
  return b;
}

// Checks order as well as content, so two swapped register writes fail. It also insists on map 0,
// which is why the IO status list on map 132 has to be checked by hand.
void ExpectZrList(const Sent& sent, const std::vector<ZrEntry>& expected) {
  // A wrong entry count must end the helper here, since the loop indexes both vectors by the
  // expected size. The assertion leaves only this helper; the calling test goes on.
  ASSERT_EQ(sent.entries.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const zan_transaction& t = sent.entries[i];
    const ZrEntry& e = expected[i];
    EXPECT_EQ(t.operation, e.operation) << i;
    EXPECT_EQ(t.address, e.address) << i;
    EXPECT_EQ(t.map, 0) << i;
    if (e.words.empty()) {
      EXPECT_EQ(t.count, e.size) << i;
    } else {
      EXPECT_EQ(t.count, e.words.size() * 4) << i;
      // The written bytes are kept in a vector parallel to the entries, so index i has to mean the
      // same transfer in both.
      EXPECT_EQ(sent.written[i], ZrBytes(e.words)) << std::hex << t.address;
    }
  }
}

// The first list sent from `from` on whose first entry is at `address`.
const Sent* FindZrList(const std::vector<Sent>& sent, uint32_t address, size_t from = 0) {
  // The result points into the vector searched, so use it before the next command adds to that
  // vector or a test clears it. Lists without entries are skipped before their first entry is
  // looked at.
  for (size_t i = from; i < sent.size(); ++i)
    if (!sent[i].entries.empty() && sent[i].entries[0].address == address) return &sent[i];
  return nullptr;
}

constexpr uint8_t R32 = ZAN_TRA_R | ZAN_TRA_WIDTH_32, W32 = ZAN_TRA_W | ZAN_TRA_WIDTH_32;

// Each test gets its own fake, which SetUp publishes through a global pointer before any core is
// opened. Cores are locals of the test body, so they are destroyed while that pointer is still
// set; TearDown clears it afterwards.
class ZdbZr : public ::testing::Test {
 protected:
  zdbfake::Fake fake;
  zan_api_table table = zdbfake::ZdbFakeTable();
  zan_error_word error = 0;

  void SetUp() override {
    zdbfake::fake = &fake;
    zdb_set_client_table(&table);
    fake.state = 4;
  }
  void TearDown() override { zdbfake::fake = nullptr; }

  // Stores the value lowest byte first: 0x12345678 puts 0x78 at the address and 0x12 three bytes
  // above it.
  void Word(uint32_t address, uint32_t value) {
    for (int i = 0; i < 4; ++i) fake.Byte(0, address + i) = static_cast<uint8_t>(value >> (8 * i));
  }
  uint32_t Word(uint32_t address) {
    uint32_t v = 0;
    // The cast comes before the shift because a byte of 0x80 or more, promoted to a signed int,
    // would not fit when shifted left by 24.
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(fake.Byte(0, address + i)) << (8 * i);
    return v;
  }
  // The shift binds tighter than the OR, so cause 16 gives the status word 0x1002. The whole word
  // is replaced, including the pair count that second generation cores keep from bit 13 up; a test
  // that still needs the count must write it again.
  void Halted(uint32_t base, uint32_t pc, uint32_t cause = 0) {
    Word(base + 0xFD00, 2 | cause << 8);
    Word(base + 0xFE08, pc);
  }
  template <class Core>
  void OpenCore(Core& core, uint32_t idcode) {
    // The idcode has to be in place before Open, which picks the version from it.
    fake.device.id0 = idcode;
    error = 0;
    ASSERT_NE(core.Open(&fake.port, 0, 0, &error), nullptr);
    ASSERT_EQ(error, 0u);
    // Forgets the transfers of the open, so that the indexes into fake.sent used by the tests
    // count from their own first command.
    fake.sent.clear();
  }
  // An end equal to the address describes a single address, a larger one a range that includes its
  // end. The value fields keep their defaults; tests of ZDB_BP_RWV fill them in afterwards.
  static ZdbBreakpointDescriptor Bp(uint16_t kind, uint64_t address, uint64_t end, uint32_t resource,
                                    uint16_t action = ZDB_BP_ACTION_HALT, uint32_t after = 0) {
    ZdbBreakpointDescriptor d;
    d.kind = kind;
    d.action = action;
    d.after = after;
    d.address = address;
    d.end_address = end;
    d.resource = resource;
    return d;
  }
  // Returns the key, which for hardware breakpoints is the comparator entry plus one: entry 0 has
  // key 1, and with two pairs the first data comparator, entry 4, has key 5.
  template <class Core>
  uint32_t Set(Core& core, ZdbBreakpointDescriptor d) {
    uint32_t key = 0, result = 0;
    ZdbBreakpointStatus* status = nullptr;
    core.SetBreakpoint(&d, &key, &status, &result);
    EXPECT_EQ(result, ZDB_BP_STATUS_OK);
    return key;
  }
  template <class Core>
  uint8_t Hit(Core& core, uint32_t key) {
    ZdbBreakpointDescriptor* d = nullptr;
    ZdbBreakpointStatus* s = nullptr;
    core.GetBreakpoint(key, &d, &s);
    // 0xFF stands for a key without a status, so a missing breakpoint fails a comparison with 0 as
    // well as one with 1.
    return s ? s->hit : 0xFF;
  }
};

TEST_F(ZdbZr, OpenIdentifiesTheCoreByItsIdcodeAndIdentificationWord) {
  // The last row is an idcode that still opens without an error, but as "UNKNOWN" with version
  // code 0, base 0 and no breakpoints of either sort.
  struct Case {
    uint32_t idcode, idWord;
    const char* name;
    uint32_t version, base, counts;
  } cases[] = {
      {kZrTestV12, 0x00000212, "Zircel 1.2", 1, 0xFFFF0000u, 4},
      {kZrTestV13, 0x00000213, "Zircel 1.3", 2, kZrTestBase, 4},
      {kZrTestByIdWord, 0x00008100, "Zircel 1.2", 1, 0xFFFF0000u, 4},  // 0x81 in bits 8-15
      {kZrTestByIdWord, 0x00008200, "Zircel 1.3", 2, kZrTestBase, 4},
      {kZrTestV131, 0x00000131, "Zircel 1.3.1", 8, kZrTestBase, 4},
      {0x0145C083u, 0, "UNKNOWN", 0, 0, 0},  // in no version list
  };
  for (const Case& c : cases) {
    // Starts each case from blank memory, so that no word planted for the previous version can
    // identify the next one.
    fake.memory.clear();
    Word(0xF0000074u, c.idWord);
    // The same word is planted at both addresses, so the table needs no column for the place a
    // version reads it from.
    Word(kZrTestBase + 0xFE18, c.idWord);
    Word(0xF0000480u, 1);  // debug already enabled
    ZdbCoreInstanceQndJtagZr1 core;
    OpenCore(core, c.idcode);
    ZdbCoreDescription* d = nullptr;
    core.GetCoreInfo(&d);
    EXPECT_STREQ(d->name, c.name) << std::hex << c.idcode;
    EXPECT_EQ(d->version_code, c.version) << c.name;
    EXPECT_EQ(d->debug_base, c.base) << c.name;
    EXPECT_EQ(d->hw_code_breakpoints, c.counts);
    EXPECT_EQ(d->hw_data_breakpoints, c.counts);
    EXPECT_EQ(d->sw_breakpoints, c.counts ? 24u : 0u);
    EXPECT_EQ(d->id_word, c.version ? c.idWord : 0u);
    EXPECT_EQ(d->access_width, 32);
  }
  // A failing identification read leaves the word 0 and opens.
  fake.memory.clear();
  fake.failing.insert(0xF0000074u);
  ZdbCoreInstanceQndJtagZr1 core;
  // OpenCore asserts a non-null result and a zero error, so this call itself shows that the failed
  // read is not passed on to the caller.
  OpenCore(core, kZrTestV13);
  ZdbCoreDescription* d = nullptr;
  core.GetCoreInfo(&d);
  EXPECT_EQ(d->id_word, 0u);
}

TEST_F(ZdbZr, SecondGenerationCountsFromItsStatusWord) {
  // The field from bit 13 up holds the number of pairs less one: 3 means four pairs, and with two
  // code and two data comparators in each pair that gives the 8 and 8 expected below.
  Word(kZrTestBase + 0xFD00, 3u << 13);  // four pairs
  {
    ZdbCoreInstanceQndJtagZr2 core;
    OpenCore(core, kZrTestV20);
    ZdbCoreDescription* d = nullptr;
    core.GetCoreInfo(&d);
    EXPECT_STREQ(d->name, "Zircel 2.0");
    EXPECT_EQ(d->version_code, 3u);
    EXPECT_EQ(d->hw_code_breakpoints, 8u);
    EXPECT_EQ(d->hw_data_breakpoints, 8u);
    EXPECT_EQ(d->sw_breakpoints, 16u);
    EXPECT_EQ(d->id_word, 3u << 13);
  }
  {
    // The first read fails: 4 / 4 / 24, error cleared; the second read is the identification.
    fake.waitErrors = {ZAN_ERR_DEVICE_DATA};
    ZdbCoreInstanceQndJtagZr2 core;
    OpenCore(core, kZrTestV20);
    ZdbCoreDescription* d = nullptr;
    core.GetCoreInfo(&d);
    EXPECT_EQ(d->hw_code_breakpoints, 4u);
    EXPECT_EQ(d->sw_breakpoints, 24u);
  }
  // Both reads fail: no core.
  fake.failing.insert(kZrTestBase + 0xFD00);
  ZdbCoreInstanceQndJtagZr2 core;
  // The core is opened by hand because OpenCore would assert success. The failing address refuses
  // every read of the status word, whereas the wait error above was used up by the first one.
  fake.device.id0 = kZrTestV20;
  error = 0;
  EXPECT_EQ(core.Open(&fake.port, 0, 0, &error), nullptr);
  EXPECT_NE(error, 0u);
}

TEST_F(ZdbZr, QueryStateReadsIoStatusThenStatusAndPc) {
  ZrProbe<ZdbCoreInstanceQndJtagZr1> core;
  OpenCore(core, kZrTestV13);
  Halted(kZrTestBase, 0x80000010);
  ZdbCoreState state;
  core.Stop(&error);
  // Stop leaves its bit pending; the query below clears it when it sees the halted state, which is
  // why Issued is 0 afterwards.
  EXPECT_EQ(core.Issued(), 2u);
  fake.sent.clear();
  EXPECT_EQ(core.QueryState(&state, &error), 0u);
  EXPECT_EQ(state.state, ZDB_STATE_HALTED);
  EXPECT_EQ(state.pc, 0x80000010u);
  EXPECT_EQ(core.Issued(), 0u);
  // Three separate lists: the PC is only asked for after the status word has shown a halt.
  ASSERT_EQ(fake.sent.size(), 3u);
  EXPECT_EQ(fake.sent[0].entries[0].map, 132);
  EXPECT_EQ(fake.sent[0].entries[0].address, 0xC8200u);
  ExpectZrList(fake.sent[1], {{R32, kZrTestBase + 0xFD00, {}, 4}});
  ExpectZrList(fake.sent[2], {{R32, kZrTestBase + 0xFE08, {}, 4}});
  // Running: no PC.
  Word(kZrTestBase + 0xFD00, 0);
  core.QueryState(&state, &error);
  EXPECT_EQ(state.state, ZDB_STATE_RUNNING);
  EXPECT_EQ(state.pc, ZDB_NO_PC);
  // Power-down and idle from the access hardware, without touching the core.
  for (auto [io, expected] : {std::pair{2u, ZDB_STATE_POWER_DOWN}, std::pair{1u, ZDB_STATE_IDLE}}) {
    // IO status 2 is reported as power-down and 1 as idle. The single list expected below proves
    // that the query ends there and sends nothing to the debug registers.
    fake.options[0xC8200] = io;
    fake.sent.clear();
    core.QueryState(&state, &error);
    EXPECT_EQ(state.state, expected);
    EXPECT_EQ(fake.sent.size(), 1u);
  }
  // A failing status read: ERROR.
  fake.options.clear();
  // With the options cleared the IO status no longer ends the query early, so it gets as far as
  // the status word, whose read now fails.
  fake.failing.insert(kZrTestBase + 0xFD00);
  error = 0;
  core.QueryState(&state, &error);
  EXPECT_EQ(state.state, ZDB_STATE_ERROR);
  EXPECT_EQ(error, ZAN_ERR_DEVICE_DATA);
}

// The IO status is set to 2, which would be reported as power-down if it were read. A HALTED
// result therefore proves that it was skipped.
TEST_F(ZdbZr, VersionOneAndTheUsbClassSkipTheIoStatus) {
  fake.options[0xC8200] = 2;
  {
    ZdbCoreInstanceQndJtagZr1 core;
    OpenCore(core, kZrTestV12);
    Halted(0xFFFF0000u, 0xD0000020);
    ZdbCoreState state;
    core.QueryState(&state, &error);
    EXPECT_EQ(state.state, ZDB_STATE_HALTED);
  }
  // Set before the core is opened, so that the port already counts as USB when the instance
  // attaches to it.
  fake.type = ZAN_PORT_USB;
  ZdbCoreInstanceQndUsbZr1 core;
  OpenCore(core, kZrTestV13);
  Halted(kZrTestBase, 0x80000044);
  ZdbCoreState state;
  core.QueryState(&state, &error);
  EXPECT_EQ(state.state, ZDB_STATE_HALTED);
  EXPECT_EQ(state.pc, 0x80000044u);
  // This class fetches the status word and the PC in one list of two entries, where the JTAG class
  // sends them as two lists.
  ASSERT_EQ(fake.sent.size(), 1u);
  ExpectZrList(fake.sent[0], {{R32, kZrTestBase + 0xFD00, {}, 4}, {R32, kZrTestBase + 0xFE08, {}, 4}});
}

TEST_F(ZdbZr, FirstGenerationApplyListInItsOrder) {
  ZdbCoreInstanceQndJtagZr1 core;
  OpenCore(core, kZrTestV13);
  // Code: a single address (entry 0) and a range (entries 2-3); data: a read of one address
  // (entry 4) and a write range (entries 6-7) that fires after the access with the trap; a
  // software breakpoint with the break-out action after the instruction.
  Set(core, Bp(ZDB_BP_IP, 0x80000100, 0x80000100, ZDB_BP_RESOURCE_HW));
  // Takes entry 1 under key 2, and its removal below leaves a hole. The apply list must write that
  // hole as 0, hence {0x80000100, 0, 0x80000200, 0x80000300}.
  Set(core, Bp(ZDB_BP_IP, 0x80000010, 0x80000010, ZDB_BP_RESOURCE_HW));
  ZdbBreakpointDescriptor range = Bp(ZDB_BP_IP, 0x80000200, 0x80000300, ZDB_BP_RESOURCE_HW);
  Set(core, range);
  core.RemoveBreakpoint(2);
  Set(core, Bp(ZDB_BP_RW, 0xD0000010, 0xD0000010, 1));
  // The same device on the data side: this takes entry 5 with key 6, the range after it gets
  // entries 6-7, and removing key 6 leaves a 0 between the two data breakpoints that stay.
  Set(core, Bp(ZDB_BP_RW, 0xD0000020, 0xD0000020, 1));
  Set(core, Bp(ZDB_BP_RW, 0xD0000100, 0xD00001FF, 2, ZDB_BP_ACTION_DBG_TRAP, 1));
  core.RemoveBreakpoint(6);
  Set(core, Bp(ZDB_BP_IP, 0x80000400, 0x80000400, ZDB_BP_RESOURCE_SW, ZDB_BP_ACTION_EXT_PIN, 1));
  Word(0x80000400, 0x12345678);
  fake.sent.clear();
  EXPECT_EQ(core.ApplyBreakpoints(&error), 0u);
  // Makes the indexes 0 to 2 used below valid.
  ASSERT_GE(fake.sent.size(), 3u);
  const uint32_t b = kZrTestBase;
  // The code addresses go to both 0xD000 and 0xD400, while the bounds of the write range appear
  // under 0xC400 alone. The two writes to 0xFD08 are both expected, first 0 and then the final
  // value, so they must not be merged into one.
  ExpectZrList(fake.sent[0], {
                                 {W32, b + 0xFD20, {0x23, 0x23}},
                                 {W32, b + 0xE200, {0x2008}},
                                 {W32, b + 0xD000, {0x80000100, 0, 0x80000200, 0x80000300}},
                                 {W32, b + 0xE280, {0x2008}},
                                 {W32, b + 0xD400, {0x80000100, 0, 0x80000200, 0x80000300}},
                                 {W32, b + 0xE000, {0xA044}},
                                 {W32, b + 0xC000, {0xD0000010, 0}},
                                 {W32, b + 0xE080, {0xA044}},
                                 {W32, b + 0xC400, {0xD0000010, 0, 0xD0000100, 0xD00001FF}},
                                 {W32, b + 0xFD0C, {0}},
                                 {W32, b + 0xFD10, {0x21}},
                                 {W32, b + 0xFD08, {0}},
                                 {W32, b + 0xFD08, {0x2A}},
                             });
  // Then the plant: read, write with read-back, on the 32-bit word.
  EXPECT_EQ(fake.sent[1].entries[0].operation, R32);
  EXPECT_EQ(fake.sent[2].entries[0].operation, ZAN_TRA_WR | ZAN_TRA_WIDTH_32);
  // Only the low half becomes the 16-bit break instruction 0xA000. The upper half 0x1234 belongs
  // to what follows and survives because the word is read first and merged.
  EXPECT_EQ(Word(0x80000400), 0x1234A000u);
}

TEST_F(ZdbZr, SecondGenerationApplyListOfPairBlocks) {
  Word(kZrTestBase + 0xFD00, 1u << 13);  // two pairs
  ZdbCoreInstanceQndJtagZr2 core;
  OpenCore(core, kZrTestV20);
  Set(core, Bp(ZDB_BP_IP, 0x80000100, 0x80000100, ZDB_BP_RESOURCE_HW));
  // A range needs only one entry here, since each comparator has a start and an end of its own:
  // code 1 gets 0x80000200 in word 1 and 0x80000280 in word 17 of the block.
  Set(core, Bp(ZDB_BP_IP, 0x80000200, 0x80000280, ZDB_BP_RESOURCE_HW, ZDB_BP_ACTION_DBG_INT));  // one entry
  ZdbBreakpointDescriptor value = Bp(ZDB_BP_RWV, 0xD0000040, 0xD0000040, 2, ZDB_BP_ACTION_HALT, 1);
  // Both ends of the value must be the same, as this core refuses a range of values.
  value.value = value.end_value = 0x55;
  EXPECT_EQ(Set(core, value), 5u);  // the first data comparator
  Set(core, Bp(ZDB_BP_IP, 0x80000400, 0x80000400, ZDB_BP_RESOURCE_SW, ZDB_BP_ACTION_STOP_DTRACE, 1));
  fake.sent.clear();
  core.ApplyBreakpoints(&error);
  ASSERT_EQ(error, 0u);
  const uint32_t b = kZrTestBase;
  // A block is 20 words, so index i lies at byte offset 4 * i: index 12 is 0x30, 15 is 0x3C and 16
  // is 0x40. Starts sit in words 0-3 and ends from word 16 on; a single address repeats its start
  // as its end.
  std::vector<uint32_t> block0(20, 0), block1(20, 0);
  block0[0] = 0x80000100;
  block0[1] = 0x80000200;
  block0[2] = 0xD0000040;
  block0[4] = 0x55;                              // value
  block0[8] = block0[9] = 0xFFFFFFFF;            // mask 0: all ones
  block0[12] = 0x00070000 | 0x2 | 0x40 | 0x200;  // code 0, 1 and data 0 enabled, events 2, 4, 2
  // The low half belongs to code comparator 0 and the high half to comparator 1, as the step test
  // shows by changing one half at a time.
  block0[13] = 0xCCCCAAAA;
  block0[14] = 0xF0F0;
  block0[15] = 0x4 | 0x20;  // code 1 a range, data 0 on writes; after: no bit 0
  block0[16] = 0x80000100;
  block0[17] = 0x80000280;
  block0[18] = 0xD0000040;
  // The unused pair has bit 0 set. In block 0 it is clear because the data breakpoint there fires
  // after the access.
  block1[15] = 1;
  ExpectZrList(fake.sent[0], {{W32, b + 0xF000, block0}, {W32, b + 0xF100, block1}, {W32, b + 0xFD38, {0xF0702}}});
}

TEST_F(ZdbZr, FirstGenerationStepProgramsTwoRangesAroundThePc) {
  ZrProbe<ZdbCoreInstanceQndJtagZr1> core;
  OpenCore(core, kZrTestV131);
  Halted(kZrTestBase, 0x80000010);
  // Zero steps: the step bit and nothing sent.
  EXPECT_EQ(core.Step(0, &error), 0u);
  // Asking for no steps counts as success and only marks the step bit.
  EXPECT_TRUE(fake.sent.empty());
  EXPECT_EQ(core.Issued() & 4, 4u);
  // The count is checked before anything is sent: 256 is already too many.
  EXPECT_EQ(core.Step(256, &error), ZAN_ERR_PARAMETER);
  EXPECT_TRUE(fake.sent.empty());
  error = 0;
  EXPECT_EQ(core.Step(1, &error), 0u);
  const Sent* step = FindZrList(fake.sent, kZrTestBase + 0xE200);
  ASSERT_NE(step, nullptr);
  // The two ranges, 0 to 0x80000010 and 0x80000012 to 0xFFFFFFFF, together leave out only the odd
  // address 0x80000011.
  ExpectZrList(*step, {
                          {W32, kZrTestBase + 0xE200, {0x2020}},
                          {W32, kZrTestBase + 0xE280, {0x2020}},
                          {W32, kZrTestBase + 0xD000, {0, 0x80000010, 0x80000012, 0xFFFFFFFF}},
                          {W32, kZrTestBase + 0xD400, {0, 0x80000010, 0x80000012, 0xFFFFFFFF}},
                          {W32, kZrTestBase + 0xFD20, {0x2A, 0x2A}},
                      });
  // The resume has to be the last list, after the comparators have been set up.
  ExpectZrList(fake.sent.back(), {{W32, kZrTestBase + 0xFD00, {4}}});
  EXPECT_EQ(core.Issued(), 4u);
  // A core that never halts: COMMAND_FAILED after 16 queries.
  Word(kZrTestBase + 0xFD00, 0);
  fake.sent.clear();
  error = 0;
  EXPECT_EQ(core.Step(1, &error), ZAN_ERR_COMMAND_FAILED);
  // 16 queries of two lists make 32. The PC is not read, since no query finds a halt, and no step
  // list goes out either.
  EXPECT_EQ(fake.sent.size(), 16u * 2);  // each query: the IO status and the status word
}

TEST_F(ZdbZr, SecondGenerationStepTakesTwoFreeCodeComparators) {
  Word(kZrTestBase + 0xFD00, 1u << 13);  // two pairs: entries 0-3
  ZdbCoreInstanceQndJtagZr2 core;
  OpenCore(core, kZrTestV20);
  const uint32_t b = kZrTestBase;
  // Fills the control words of both pairs with recognisable values, so that the writes below show
  // which bits a step replaces and which it keeps.
  auto preset = [&] {
    for (uint32_t block : {b + 0xF000, b + 0xF100}) {
      Word(block + 0x30, 0xFF);
      Word(block + 0x34, 0x55555555);
      Word(block + 0x38, 0x12345678);
      Word(block + 0x3C, 0x10);
    }
  };
  preset();
  Halted(b, 0x80000010);
  // Halted has just replaced the whole status word with 2, so the pair count is put back beside
  // it.
  Word(b + 0xFD00, 2 | 1u << 13);
  // One pair: comparators 0 and 1.
  core.Step(1, &error);
  ASSERT_EQ(error, 0u);
  const Sent* read = FindZrList(fake.sent, b + 0xF030);
  ASSERT_NE(read, nullptr);
  ExpectZrList(*read, {{R32, b + 0xF030, {}, 16}});
  const Sent* write = FindZrList(fake.sent, b + 0xF000);
  ASSERT_NE(write, nullptr);
  // Traced from the preset: 0xFF becomes 0x22 with enable bits 16 and 17, both halves of
  // 0x55555555 are replaced, 0x12345678 belongs to the data side and stays, and 0x10 gains bits 0,
  // 1 and 2 to give 0x17. The ranges are 0 to the PC and the PC to 0xFFFFFFFE.
  ExpectZrList(*write, {{W32, b + 0xF000, {0, 0x80000010}},
                        {W32, b + 0xF040, {0x80000010, 0xFFFFFFFE}},
                        {W32, b + 0xF030, {0x00030022, 0xCCCCAAAA, 0x12345678, 0x17}}});
  // Two pairs: entries 1 and 2 taken leave comparators 0 (pair 0) and 3 (pair 1, comparator 1).
  Word(b + 0xFD00, 2 | 1u << 13);
  ZdbCoreInstanceQndJtagZr2 two;
  OpenCore(two, kZrTestV20);
  // These fill entries 0, 1 and 2; removing key 1 frees entry 0, so that one comparator is free in
  // each pair.
  for (uint32_t address : {0x80000100u, 0x80000200u, 0x80000300u})
    Set(two, Bp(ZDB_BP_IP, address, address, ZDB_BP_RESOURCE_HW));
  two.RemoveBreakpoint(1);  // entries 1 and 2 used
  ZdbBreakpointDescriptor* d = nullptr;
  ZdbBreakpointStatus* s = nullptr;
  two.GetBreakpoint(2, &d, &s);
  ASSERT_NE(s, nullptr);
  two.GetBreakpoint(3, &d, &s);
  ASSERT_NE(s, nullptr);
  fake.sent.clear();
  preset();  // over what the open's apply wrote
  error = 0;
  two.Step(1, &error);
  ASSERT_EQ(error, 0u);
  read = FindZrList(fake.sent, b + 0xF030);
  ASSERT_NE(read, nullptr);
  ExpectZrList(*read, {{R32, b + 0xF030, {}, 16}, {R32, b + 0xF130, {}, 16}});
  write = FindZrList(fake.sent, b + 0xF000);
  ASSERT_NE(write, nullptr);
  // Only the free comparator's share of each word may change, or the breakpoints in entries 1 and
  // 2 would be lost. In pair 0, 0xFF becomes 0xF2 with enable bit 16, and 0x10 becomes 0x13; in
  // pair 1, 0xFF becomes 0x2F with enable bit 17, and 0x10 becomes 0x15.
  ExpectZrList(*write, {{W32, b + 0xF000, {0}},
                        {W32, b + 0xF040, {0x80000010}},
                        {W32, b + 0xF030, {0x000100F2, 0x5555AAAA, 0x12345678, 0x13}},
                        {W32, b + 0xF104, {0x80000010}},
                        {W32, b + 0xF144, {0xFFFFFFFE}},
                        {W32, b + 0xF130, {0x0002002F, 0xCCCC5555, 0x12345678, 0x15}}});
  // All but one code comparator taken: COMMAND_FAILED.
  Set(two, Bp(ZDB_BP_IP, 0x80000500, 0x80000500, ZDB_BP_RESOURCE_HW));
  two.ApplyBreakpoints(&error);
  error = 0;
  // The new breakpoint took entry 0, which leaves entry 3 alone, and a step needs two comparators
  // for its two ranges.
  EXPECT_EQ(two.Step(1, &error), ZAN_ERR_COMMAND_FAILED);
}

TEST_F(ZdbZr, RunRefillsTheCacheLineAroundThePc) {
  ZdbCoreInstanceQndJtagZr1 core;
  OpenCore(core, kZrTestV13);
  const uint32_t b = kZrTestBase;
  // The word used lies 0x40 above the PC: 0x10 gives 0x50, and 0x12 gives 0x52, which goes up to
  // the word at 0x54. For 0x800000F0 a word 0x20 below the PC is taken instead.
  struct Case {
    uint32_t pc, word;
  } cases[] = {{0x80000010, 0x80000050}, {0x80000012, 0x80000054}, {0x800000F0, 0x800000D0}};
  for (const Case& c : cases) {
    // Each case needs a newly opened core, because the first run clears the flag that asks for the
    // refill.
    ZdbCoreInstanceQndJtagZr1 fresh;
    OpenCore(fresh, kZrTestV13);
    Halted(b, c.pc);
    // Holds the four bytes of the status word, so that the resume written to the same address does
    // not wipe out the halted state.
    for (uint32_t a = b + 0xFD00; a < b + 0xFD04; ++a) fake.stuck.insert(a);  // halts at once
    Word(c.word, 0x11223344);
    Word(b + 0xFE2C, 0x8000);
    fake.sent.clear();
    error = 0;
    fresh.Run(&error);
    ASSERT_EQ(error, 0u);
    ASSERT_EQ(fake.sent.size(), 8u) << std::hex << c.pc;
    ExpectZrList(fake.sent[0], {{R32, b + 0xFE08, {}, 4}});
    ExpectZrList(fake.sent[1], {{R32, c.word, {}, 4}});
    ExpectZrList(fake.sent[2], {{W32, b + 0xFE08, {0xA000A000}}});
    // Saves the registers that the short run borrows; the values read here are the ones written
    // back after it.
    ExpectZrList(fake.sent[3], {{R32, b + 0xFD20, {}, 8},
                                {R32, b + 0xD000, {}, 16},
                                {R32, b + 0xD400, {}, 16},
                                {R32, b + 0xE200, {}, 4},
                                {R32, b + 0xE280, {}, 4},
                                {R32, b + 0xFE2C, {}, 4}});
    // The comparators cover exactly the four bytes of the chosen word. This resume writes 0x14,
    // unlike the plain 4 of the real one at the end.
    ExpectZrList(fake.sent[4], {{W32, b + 0xFD20, {0x2A, 0x2A}},
                                {W32, b + 0xD000, {c.word, c.word + 3, 0, 0}},
                                {W32, b + 0xE200, {0x20}},
                                {W32, b + 0xFD00, {0x14}}});
    ExpectZrList(fake.sent[5], {{R32, b + 0xFD00, {}, 4}});  // halted at once
    // Everything borrowed goes back before the real resume, including the PC of the case, the
    // 0x8000 planted at 0xFE2C and the original content of the word.
    ExpectZrList(fake.sent[6], {{W32, b + 0xFD20, {0}},
                                {W32, b + 0xFD24, {0}},
                                {W32, b + 0xD000, {0, 0}},
                                {W32, b + 0xD008, {0, 0}},
                                {W32, b + 0xD400, {0, 0, 0, 0}},
                                {W32, b + 0xE200, {0}},
                                {W32, b + 0xE280, {0}},
                                {W32, b + 0xFE2C, {0x8000}},
                                {W32, b + 0xFE08, {c.pc}},
                                {W32, c.word, {0x11223344}}});
    ExpectZrList(fake.sent[7], {{W32, b + 0xFD00, {4}}});
    // The flag is cleared: the next run only resumes.
    fake.sent.clear();
    fresh.Run(&error);
    EXPECT_EQ(fake.sent.size(), 1u);
  }
}

TEST_F(ZdbZr, ProgramMemoryRequestByVersion) {
  struct Case {
    uint32_t idcode, base, reg, bits;
  } cases[] = {
      {kZrTestV12, 0xFFFF0000u, 0xC7FFFF10u, 0x60},   // planted below 0xA0000000: both flags
      {0x0102C083u, 0xFFFF0000u, 0xC7FFFF14u, 0x01},  // the part with its own register
      {0x0103C083u, 0xFFFF0000u, 0xC7FFFF10u, 0x40},  // the part that keeps the cache bit
      {kZrTestV131, kZrTestBase, 0xF87FFD14u, 0x03},  // cached region: 2, and bit 0
  };
  for (const Case& c : cases) {
    fake.memory.clear();
    ZdbCoreInstanceQndJtagZr1 core;
    OpenCore(core, c.idcode);
    Word(0xF0000480u, 1);
    Set(core, Bp(ZDB_BP_IP, 0x80000400, 0x80000400, ZDB_BP_RESOURCE_SW));
    core.ApplyBreakpoints(&error);
    // A bit outside the request flags is set beforehand to show that the register is merged and
    // not overwritten: for the first row 0x100 becomes 0x160 and later 0x100 again.
    Word(c.reg, 0x100);
    fake.sent.clear();
    core.Run(&error);
    ASSERT_EQ(error, 0u);
    // The search starts at index 1, so a list at index 0 that begins with the same register is not
    // taken for the write.
    const Sent* set = FindZrList(fake.sent, c.reg, 1);
    ASSERT_NE(set, nullptr) << std::hex << c.idcode;
    ExpectZrList(*set, {{W32, c.reg, {0x100 | c.bits}}});
    // The register is restored in the second to last list, so one more list still follows it.
    ExpectZrList(fake.sent[fake.sent.size() - 2], {{W32, c.reg, {0x100}}});  // the first value back
  }
  // The 2.0 core: its own word, bit 0.
  Word(kZrTestBase + 0xFD00, 1u << 13);
  ZdbCoreInstanceQndJtagZr2 core;
  OpenCore(core, kZrTestV20);
  Set(core, Bp(ZDB_BP_IP, 0x80000400, 0x80000400, ZDB_BP_RESOURCE_SW));
  core.ApplyBreakpoints(&error);
  fake.sent.clear();
  core.Run(&error);
  const Sent* set = FindZrList(fake.sent, kZrTestBase + 0x920C, 1);
  ASSERT_NE(set, nullptr);
  ExpectZrList(*set, {{W32, kZrTestBase + 0x920C, {1}}});
}

TEST_F(ZdbZr, WholeWordWritesOfTheFirstCoreAndTheLocalAlias) {
  {
    ZdbCoreInstanceQndJtagZr1 core;
    OpenCore(core, kZrTestV12);
    Word(0xD0000000u, 0x44332211);
    uint8_t data[3] = {0xAA, 0xBB, 0xCC};
    uint32_t done = 0;
    // The three bytes start at offset 1 of a word: 11 is kept and AA, BB, CC follow, which read as
    // a word is 0xCCBBAA11. One read and one write do the merge.
    EXPECT_EQ(core.WriteMemory(0, 0xD0000001u, 0, 3, &done, data, &error), 0u);
    EXPECT_EQ(done, 3u);
    ASSERT_EQ(fake.sent.size(), 2u);
    ExpectZrList(fake.sent[0], {{R32, 0xD0000000u, {}, 4}});
    ExpectZrList(fake.sent[1], {{W32, 0xD0000000u, {0xCCBBAA11}}});
    // Leading part, whole words, trailing part.
    fake.sent.clear();
    uint8_t more[11] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    core.WriteMemory(0, 0xC0000002u, 0, 11, &done, more, &error);
    EXPECT_EQ(done, 11u);
    // Two leading bytes, eight bytes in whole words and one trailing byte: the two partial words
    // need a read and a write each, the middle a single write, which makes five lists.
    EXPECT_EQ(fake.sent.size(), 5u);
    EXPECT_EQ(Word(0xC0000004u), 0x06050403u);
    EXPECT_EQ(Word(0xC0000008u), 0x0A090807u);
    // A long aligned write whose size is no whole number of words: its last word is merged too.
    fake.sent.clear();
    Word(0xD00003FCu, 0x44332211);
    std::vector<uint8_t> block(1023, 0x5A);
    core.WriteMemory(0, 0xD0000000u, 0, 1023, &done, block.data(), &error);
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(done, 1023u);
    // 1023 bytes are 255 whole words, written in one list, and three bytes left for the word at
    // 0xD00003FC. That word takes a read and a write, and its top byte 0x44 is kept.
    ASSERT_EQ(fake.sent.size(), 3u);
    ExpectZrList(fake.sent[1], {{R32, 0xD00003FCu, {}, 4}});
    EXPECT_EQ(Word(0xD00003FCu), 0x445A5A5Au);
  }
  ZdbCoreInstanceQndJtagZr1 core;
  OpenCore(core, kZrTestV13);
  // On version 1.3 an access to 0xD0000010 is expected to go out as 0xE8400010, while the 1.2 core
  // above used its 0xD0000000 addresses unchanged.
  Word(0xE8400010u, 0xCAFEF00D);
  uint8_t buf[4] = {};
  uint32_t done = 0;
  core.ReadMemory(0, 0xD0000010u, 0, 4, &done, buf, &error);
  EXPECT_EQ(zan_get_u32(buf), 0xCAFEF00Du);
  EXPECT_EQ(fake.sent[0].entries[0].address, 0xE8400010u);
  // The control write sets the PC.
  uint8_t pc[8] = {0x20, 0, 0, 0x80};
  core.WriteMemory(ZDB_CONTROL_MAP, ZDB_CONTROL_PC_ADDRESS, 0, 8, &done, pc, &error);
  // The control write passes eight bytes, but the register has 32 bits, so the low four decide:
  // 0x80000020.
  EXPECT_EQ(Word(kZrTestBase + 0xFE08), 0x80000020u);
}

TEST_F(ZdbZr, FirstGenerationStopCauses) {
  ZdbCoreInstanceQndJtagZr1 core;
  OpenCore(core, kZrTestV13);
  const uint32_t b = kZrTestBase;
  const uint32_t code = Set(core, Bp(ZDB_BP_IP, 0x80000100, 0x80000180, ZDB_BP_RESOURCE_HW));  // entries 0-1
  const uint32_t data = Set(core, Bp(ZDB_BP_RW, 0xD0000024, 0xD0000024, 1));                   // entry 4
  const uint32_t sw = Set(core, Bp(ZDB_BP_IP, 0x80000300, 0x80000300, ZDB_BP_RESOURCE_SW));
  core.ApplyBreakpoints(&error);
  // The load before the PC: a 32-bit word load at A2 + 0x20.
  Word(0x80000200, 0x00202019);
  // A2 is read from this address. With the offset 0x20 of the load it gives 0xD0000024, the
  // address of the data breakpoint.
  Word(b + 0xFF88, 0xD0000004);
  struct Case {
    uint32_t pc, cause;
    uint8_t code, data, sw;
  } cases[] = {
      {0x80000140, 16, 1, 0, 0},  // in the code range
      {0x80000204, 16, 0, 1, 0},  // the load covers the data address
      {0x80000300, 2, 0, 0, 1},   // the break instruction
      {0x80000140, 1, 0, 0, 0},   // a halt request
      {0x80000140, 5, 0, 0, 0},   // below 16: no entry
      {0x80000140, 17, 0, 0, 0},  // pair 1: nothing used there
  };
  // The rows build on each other: the later ones expect 0 for breakpoints that were hit before, so
  // each poll must clear the old hits. A stop that matches nothing still counts as a successful
  // poll.
  for (const Case& c : cases) {
    Halted(b, c.pc, c.cause);
    error = 0;
    EXPECT_EQ(core.PollBreakpoints(&error), 0u) << c.cause;
    EXPECT_EQ(Hit(core, code), c.code) << c.cause;
    EXPECT_EQ(Hit(core, data), c.data) << c.cause;
    EXPECT_EQ(Hit(core, sw), c.sw) << c.cause;
  }
  // A load that misses the data address, and a PC with bit 1 set (the load at PC - 4).
  Word(b + 0xFF88, 0xD0000010);
  // A2 now gives 0xD0000030, so the word loaded ends well above 0xD0000024.
  Halted(b, 0x80000204, 16);
  core.PollBreakpoints(&error);
  EXPECT_EQ(Hit(core, data), 0);
  Halted(b, 0x80000206, 16);  // reads 0x80000200 .. 0x80000207; instruction at 0x80000202 .. 0x80000205
  // The instruction straddles two words: 0x2019 is the upper half of this one and 0x0014 the lower
  // half of the next, together 0x00142019. Its offset 0x14 added to 0xD0000010 gives 0xD0000024, a
  // hit.
  Word(0x80000200, 0x20190000);
  Word(0x80000204, 0x00000014);
  core.PollBreakpoints(&error);
  EXPECT_EQ(Hit(core, data), 1);
  // A running core: COMMAND_FAILED; pending changes: COMMAND_FAILED.
  Word(b + 0xFD00, 0);
  error = 0;
  EXPECT_EQ(core.PollBreakpoints(&error), ZAN_ERR_COMMAND_FAILED);
  // Even the removal of a key that was never handed out leaves changes pending, and the poll below
  // is refused until they are applied.
  core.RemoveBreakpoint(99);
  Halted(b, 0x80000140, 16);
  error = 0;
  EXPECT_EQ(core.PollBreakpoints(&error), ZAN_ERR_COMMAND_FAILED);
}

TEST_F(ZdbZr, StepAfterAHitStopsAtTheSecondStep) {
  ZdbCoreInstanceQndJtagZr1 core;
  OpenCore(core, kZrTestV12);
  Set(core, Bp(ZDB_BP_IP, 0x80000100, 0x80000100, ZDB_BP_RESOURCE_HW));
  core.ApplyBreakpoints(&error);
  Halted(0xFFFF0000u, 0x80000100, 16);
  // The status word stays at halted with cause 16 and the PC does not move, so after the first
  // step the core again appears to stand on its breakpoint, which ends the remaining two steps.
  for (uint32_t a = 0xFFFFFD00u; a < 0xFFFFFD04u; ++a) fake.stuck.insert(a);  // stays halted
  EXPECT_EQ(core.Step(3, &error), ZAN_ERR_COMMAND_FAILED);
  // One step list went out.
  size_t steps = 0;
  // Counts the lists that begin at 0xE200 above the 1.2 base, where the step list starts. The
  // check for an empty list must come first, as the next term reads entry 0.
  for (const Sent& s : fake.sent) steps += !s.entries.empty() && s.entries[0].address == 0xFFFFE200u;
  EXPECT_EQ(steps, 1u);
}

TEST_F(ZdbZr, SecondGenerationStopCausesAndEntries) {
  Word(kZrTestBase + 0xFD00, 1u << 13);
  ZdbCoreInstanceQndJtagZr2 core;
  OpenCore(core, kZrTestV20);
  const uint32_t b = kZrTestBase;
  const uint32_t c0 = Set(core, Bp(ZDB_BP_IP, 0x80000100, 0x80000100, ZDB_BP_RESOURCE_HW));
  const uint32_t c1 = Set(core, Bp(ZDB_BP_IP, 0x80000200, 0x80000280, ZDB_BP_RESOURCE_HW));  // entry 1 alone
  const uint32_t c2 = Set(core, Bp(ZDB_BP_IP, 0x80000300, 0x80000300, ZDB_BP_RESOURCE_HW));
  const uint32_t d0 = Set(core, Bp(ZDB_BP_RW, 0xD0000000, 0xD00000FF, 2));  // entry 4 alone
  const uint32_t d1 = Set(core, Bp(ZDB_BP_RW, 0xD0000200, 0xD0000200, 1));
  EXPECT_EQ(c1, 2u);
  EXPECT_EQ(c2, 3u);
  EXPECT_EQ(d0, 5u);
  EXPECT_EQ(d1, 6u);
  core.ApplyBreakpoints(&error);
  // Cause 16 is code pair 0 and 17 is code pair 1, and the PC then decides between the entries of
  // the pair. Cause 24 marks both data breakpoints of its pair without telling them apart, and
  // leaves the code breakpoint at that same PC alone.
  struct Case {
    uint32_t pc, cause;
    std::vector<uint8_t> hits;  // c0, c1, c2, d0, d1
  } cases[] = {
      {0x80000100, 16, {1, 0, 0, 0, 0}}, {0x80000240, 16, {0, 1, 0, 0, 0}}, {0x80000300, 17, {0, 0, 1, 0, 0}},
      {0x80000300, 24, {0, 0, 0, 1, 1}}, {0x80000300, 2, {0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    // This wipes the pair count from the status word, which does no harm here because the core
    // took its counts when it was opened.
    Halted(b, c.pc, c.cause);
    error = 0;
    core.PollBreakpoints(&error);
    ASSERT_EQ(error, 0u);
    const uint32_t keys[] = {c0, c1, c2, d0, d1};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(Hit(core, keys[i]), c.hits[i]) << c.cause << " " << i;
  }
  // Removing a one-entry range frees that entry alone.
  core.RemoveBreakpoint(c1);
  EXPECT_EQ(Set(core, Bp(ZDB_BP_IP, 0x80000500, 0x80000500, ZDB_BP_RESOURCE_HW)), 2u);
}

TEST_F(ZdbZr, RefusedBreakpointsChangeNothing) {
  Word(kZrTestBase + 0xFD00, 1u << 13);
  ZdbCoreInstanceQndJtagZr1 first;
  OpenCore(first, kZrTestV13);
  ZdbCoreInstanceQndJtagZr2 second;
  OpenCore(second, kZrTestV20);
  ZdbBreakpointDescriptor valueRange = Bp(ZDB_BP_RWV, 0xD0000000, 0xD0000000, 1);
  // An end value that differs from the value makes this a range of values, which the second
  // generation refuses. The first generation refuses even the plain value breakpoint below.
  valueRange.end_value = 5;
  ZdbBreakpointDescriptor value = Bp(ZDB_BP_RWV, 0xD0000000, 0xD0000000, 1);
  // Besides the value breakpoints, the rows cover kind 4, which neither core accepts, and ranges
  // whose end lies below their start.
  struct Case {
    ZdbCoreInstanceQndJtagBase* core;
    ZdbBreakpointDescriptor d;
  } cases[] = {
      {&first, Bp(4, 0x80000000, 0x80000000, 0)},
      {&first, Bp(ZDB_BP_IP, 0x80000100, 0x80000000, ZDB_BP_RESOURCE_HW)},
      {&first, Bp(ZDB_BP_RW, 0xD0000100, 0xD0000000, 1)},
      {&first, value},
      {&second, valueRange},
      {&second, Bp(ZDB_BP_RW, 0xD0000100, 0xD0000000, 1)},
      {&second, Bp(4, 0x80000000, 0x80000000, 0)},
  };
  for (Case& c : cases) {
    uint32_t key = 0, result = 0;
    ZdbBreakpointStatus* status = nullptr;
    c.core->SetBreakpoint(&c.d, &key, &status, &result);
    EXPECT_EQ(result, ZDB_BP_STATUS_NO_RESOURCES) << c.d.kind;
    EXPECT_EQ(status, nullptr);
    // Starts at 1, so that the 0 expected afterwards must have been written by ListBreakpoints.
    uint32_t count = 1;
    uint16_t* keys = nullptr;
    c.core->ListBreakpoints(&count, &keys);
    EXPECT_EQ(count, 0u);
  }
}

}  // namespace
