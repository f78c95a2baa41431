// The JTAG base over the fake client library: the size rule, memory pieces, list exchange and its
// cancel, the breakpoint table on a small test family, and the instruction swap.
#include <gtest/gtest.h>

#include "zan/zdb/ZdbCoreInstanceQndJtagBase.h"
#include "zan/zdb/ZdbTable.h"
#include "zan/zdb/tests/ZdbFakeClient.h"

namespace {

using zdbfake::Sent;

// A family of the test: 4 code comparators, 2 data comparators, the rest software; the state word
// at 0x1000 (2 halted) and the stop cause at 0x1004 (the entry that stopped the core); the
// comparators at 0x3000 + 4 * entry; the program counter at 0x2000.
class JtagTestFamily : public ZdbCoreInstanceQndJtagBase {
 public:
  // Static, so that a test can change them before a core is opened; Identify copies them into that
  // core's description. They outlive a single test, which is why SetUp puts the defaults back.
  static inline uint8_t width = 32;
  static inline uint32_t hwCode = 4, hwData = 2;

  uint32_t QueryState(ZdbCoreState* state, zan_error_word* error) override {
    // The buffer starts at zero, so a read that fails before moving a byte reports state 0 beside
    // the error bits. Only the first of the four bytes becomes the state.
    uint8_t word[4] = {};
    SingleAccess(ZAN_TRA_R, 0x1000, word, 4, error);
    state->state = word[0];
    return *error;
  }
  uint32_t Run(zan_error_word* error) override { return *error; }
  uint32_t Stop(zan_error_word* error) override { return *error; }
  bool ChangesPending() const { return changesPending_ != 0; }

 protected:
  // Splits the table by index: with the defaults entries 0 to 3 are code comparators, 4 and 5 data
  // comparators, and the rest is left to software. The software count is derived, so the three
  // always add up to ZDB_BREAKPOINTS.
  void Identify(zan_error_word*) override {
    description_.access_width = width;
    description_.hw_code_breakpoints = hwCode;
    description_.hw_data_breakpoints = hwData;
    description_.sw_breakpoints = ZDB_BREAKPOINTS - hwCode - hwData;
  }
  void StepCore(uint32_t, zan_error_word*) override {}
  // Sends the program counter as 8 bytes, low byte first whatever the host's byte order; the
  // control-write test compares exactly these bytes.
  void WritePc(uint64_t pc, zan_error_word* error) override {
    uint8_t bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(pc >> (8 * i));
    SingleAccess(ZAN_TRA_W, 0x2000, bytes, 8, error);
  }
  // Stops at the first error, so later comparators keep their old content. Unused entries are
  // skipped rather than cleared, and just the low 32 bits of the start address are written: entry
  // 0 with address 0x100 puts 00 01 00 00 at 0x3000.
  void LoadComparators(zan_error_word* error) override {
    for (unsigned i = 0; i < HwCode() + HwData() && *error == 0; ++i) {
      if (!entries_[i].status.used) continue;
      uint8_t word[4];
      zan_put_u32(word, static_cast<uint32_t>(entries_[i].descriptor.address));
      SingleAccess(ZAN_TRA_W, 0x3000 + 4 * i, word, 4, error);
    }
  }
  // Fetches the state and the stop cause in one 8-byte access, so both come from the same moment:
  // word[0] is the byte at 0x1000 and word[4] the one at 0x1004. The cause is a table index
  // counted from 0, so cause 2 marks the breakpoint with key 3. A core that is not halted gets
  // COMMAND_FAILED and no mark.
  void MarkHits(zan_error_word* error) override {
    uint8_t word[8] = {};
    SingleAccess(ZAN_TRA_R, 0x1000, word, 8, error);
    if (word[0] != ZDB_STATE_HALTED)
      *error |= ZAN_ERR_COMMAND_FAILED;
    else
      MarkHit(word[4]);
  }
  uint16_t BreakInstruction() const override { return 0xA000; }
};

class ZdbJtagBase : public ::testing::Test {
 protected:
  zdbfake::Fake fake;
  zan_api_table table = zdbfake::ZdbFakeTable();
  JtagTestFamily core;
  zan_error_word error = 0;

  // The fake's callbacks reach their state through the global pointer, and the core reaches the
  // callbacks through the client table, so both must be in place before a core is opened.
  void SetUp() override {
    zdbfake::fake = &fake;
    zdb_set_client_table(&table);
    JtagTestFamily::width = 32;
    JtagTestFamily::hwCode = 4;
    JtagTestFamily::hwData = 2;
  }
  void TearDown() override { zdbfake::fake = nullptr; }
  // Drops the lists that opening sent, so a test counts just the traffic of its own calls.
  void Open() {
    ASSERT_NE(core.Open(&fake.port, 0, 0, &error), nullptr);
    ASSERT_EQ(error, 0u);
    fake.sent.clear();
  }
  // Looks straight into the fake's memory, low byte first, and so adds no list to the record.
  uint16_t Memory16(uint32_t address) {
    return static_cast<uint16_t>(fake.Byte(0, address) | fake.Byte(0, address + 1) << 8);
  }
  void SetMemory16(uint32_t address, uint16_t v) {
    fake.Byte(0, address) = static_cast<uint8_t>(v);
    fake.Byte(0, address + 1) = static_cast<uint8_t>(v >> 8);
  }
  // Takes the descriptor by value, so the resource that SetBreakpoint writes back does not reach
  // the caller; a test that checks it must call the core itself. The result starts at 99, which no
  // test expects, so a call that leaves it unwritten shows up.
  uint32_t Set(ZdbBreakpointDescriptor d, uint32_t* key = nullptr, ZdbBreakpointStatus** status = nullptr) {
    uint32_t result = 99, k = 0;
    ZdbBreakpointStatus* s = nullptr;
    core.SetBreakpoint(&d, &k, &s, &result);
    if (key) *key = k;
    if (status) *status = s;
    return result;
  }
  std::vector<uint16_t> Keys() {
    uint32_t count = 0;
    uint16_t* keys = nullptr;
    core.ListBreakpoints(&count, &keys);
    return std::vector<uint16_t>(keys, keys + count);
  }
};

// An end of all ones stands for "no range": the end then equals the start, which describes a
// single address.
ZdbBreakpointDescriptor Code(uint64_t address, uint32_t resource = ZDB_BP_RESOURCE_ANY, uint64_t end = ~0ull) {
  ZdbBreakpointDescriptor d;
  d.kind = ZDB_BP_IP;
  d.address = address;
  d.end_address = end == ~0ull ? address : end;
  d.resource = resource;
  return d;
}

TEST(ZdbListSize, RuleTable) {
  struct Case {
    const char* what;
    std::vector<zan_transaction> entries;
    uint32_t flags;
    bool tooBig;
    // Expected excess in each direction. One byte too many counts as 4: a read of 1037 gives reply
    // 4, a write of 1033 gives request 4. Lists refused for their entry count, their mix of maps
    // or an unknown operation are too big with both at 0, so zeros alone do not mean that a list
    // fits.
    uint32_t reply, request;
  };
  auto e = [](uint8_t op, uint8_t map, uint16_t count) {
    zan_transaction t;
    t.operation = op;
    t.map = map;
    t.count = count;
    return t;
  };
  // 33 and 32 one-byte reads stand on either side of the entry limit, with far too little data to
  // trip the byte limits.
  const std::vector<zan_transaction> many33(33, e(ZAN_TRA_R, 0, 1));
  const std::vector<zan_transaction> many32(32, e(ZAN_TRA_R, 0, 1));
  const Case cases[] = {
      {"33 entries", many33, 0, true, 0, 0},
      {"32 entries", many32, 0, false, 0, 0},
      {"read of 1036 bytes", {e(ZAN_TRA_R, 0, 1036)}, 0, false, 0, 0},
      {"read of 1037 bytes", {e(ZAN_TRA_R, 0, 1037)}, 0, true, 4, 0},
      {"write of 1032 bytes", {e(ZAN_TRA_W, 0, 1032)}, 0, false, 0, 0},
      {"write of 1033 bytes", {e(ZAN_TRA_W, 0, 1033)}, 0, true, 0, 4},
      {"write-read of 1036 counts both ways", {e(ZAN_TRA_WR, 0, 1036)}, 0, true, 0, 4},
      {"data not counted", {e(ZAN_TRA_R, 0, 2000)}, 0x100, false, 0, 0},
      {"maps up to 140 mix", {e(ZAN_TRA_R, 0, 4), e(ZAN_TRA_R, 140, 4)}, 0, false, 0, 0},
      {"a map above 140 with another", {e(ZAN_TRA_R, 0, 4), e(ZAN_TRA_R, 141, 4)}, 0, true, 0, 0},
      {"a map above 140 alone", {e(ZAN_TRA_R, 141, 4), e(ZAN_TRA_W, 141, 4)}, 0, false, 0, 0},
      {"upper address entries have no map", {e(ZAN_TRA_64BIT_BASE_ADDR, 0, 0), e(ZAN_TRA_R, 200, 4)}, 0, false, 0, 0},
      {"a fill of 8 and of 2100",
       {e(ZAN_TRA_FILL, 0, 8), e(ZAN_TRA_FILL, 0, 2100)},
       0,
       true,
       0,
       12 + 16 + 4 + 1050 - 1052},
      {"an unknown operation", {e(0x30, 0, 4)}, 0, true, 0, 0},
  };
  for (const Case& c : cases) {
    std::vector<zan_transaction> entries = c.entries;
    zan_list list;
    list.flags = c.flags;
    list.count = static_cast<uint8_t>(entries.size());
    list.entries = entries.data();
    // Preset to 77 so that the expected zeros prove the check writes both outputs, also for a list
    // that fits.
    uint32_t reply = 77, request = 77;
    EXPECT_EQ(zdb_check_list_size(&list, &reply, &request), c.tooBig) << c.what;
    EXPECT_EQ(reply, c.reply) << c.what;
    EXPECT_EQ(request, c.request) << c.what;
  }
}

TEST_F(ZdbJtagBase, MemoryPieces) {
  struct Case {
    uint8_t width;
    uint32_t address, size;
    std::vector<uint16_t> pieces;
  } cases[] = {
      {32, 0x102, 3, {2, 1}},
      {32, 0x100, 10, {8, 2}},
      {32, 0x101, 10, {1, 2, 4, 2, 1}},
      {8, 0x101, 5, {5}},
      {64, 0x101, 30, {1, 2, 2, 2, 16, 2, 2}},  // 7 pieces; the last 3 bytes are not moved
  };
  for (const Case& c : cases) {
    // The width has to be set before the family is opened, because Identify takes it over into the
    // description; hence a new family for each case.
    JtagTestFamily::width = c.width;
    JtagTestFamily family;
    ASSERT_NE(family.Open(&fake.port, 0, 0, &error), nullptr);
    // Each byte holds its offset from 0x100, so the data shows where it was read from. A read at
    // 0x101 must return 1, 2, 3 and so on.
    for (uint32_t i = 0; i < 64; ++i) fake.Byte(0, 0x100 + i) = static_cast<uint8_t>(i);
    fake.sent.clear();
    uint8_t buffer[64] = {};
    uint32_t done = 0;
    family.ReadMemory(0, c.address, 0, c.size, &done, buffer, &error);
    EXPECT_EQ(error, 0u);
    ASSERT_EQ(fake.sent.size(), 1u);
    EXPECT_EQ(fake.sent[0].how, Sent::kQueued);
    std::vector<uint16_t> pieces;
    // The pieces must follow each other without gap or overlap. For width 32, address 0x101 and
    // size 10 they start at 0x101, 0x102, 0x104, 0x108 and 0x10A: small ones up to an aligned
    // address, then small ones again for the tail. In the last case they add up to 27 of the 30
    // bytes, and done must say 27.
    uint32_t expectedDone = 0, at = c.address;
    for (const zan_transaction& t : fake.sent[0].entries) {
      pieces.push_back(t.count);
      EXPECT_EQ(t.address, at);
      EXPECT_EQ(t.data, buffer + (at - c.address));  // each piece lands at its own buffer position
      at += t.count;
      expectedDone += t.count;
    }
    EXPECT_EQ(pieces, c.pieces) << c.address << " " << c.size;
    EXPECT_EQ(done, expectedDone);
    for (uint32_t i = 0; i < expectedDone; ++i) EXPECT_EQ(buffer[i], c.address - 0x100 + i);
  }
}

TEST_F(ZdbJtagBase, MemoryRefusalsControlWriteAndBytesDone) {
  Open();
  uint8_t buffer[1100] = {};
  struct Refused {
    bool write;
    uint8_t map;
    uint32_t address, size;
  } refused[] = {{false, 64, 0, 4},      {false, ZDB_CONTROL_MAP, ZDB_CONTROL_PC_ADDRESS, 8},
                 {false, 0, 0, 1025},    {true, 0, 0, 1025},
                 {false, 0, 0x101, 897}, {true, 0xFF, 0, 4}};
  for (const Refused& r : refused) {
    zan_error_word e = 0;
    // Starts at 5 to show that a refusal sets the count to 0 and does not merely leave it alone.
    uint32_t done = 5;
    if (r.write)
      core.WriteMemory(r.map, r.address, 0, r.size, &done, buffer, &e);
    else
      core.ReadMemory(r.map, r.address, 0, r.size, &done, buffer, &e);
    EXPECT_EQ(e, ZAN_ERR_PARAMETER) << r.size;
    EXPECT_EQ(done, 0u);
  }
  // The refusals are decided before the client library is called, so nothing may have been
  // recorded.
  EXPECT_TRUE(fake.sent.empty());
  uint32_t done = 0;
  core.ReadMemory(0, 0x100, 0, 896, &done, buffer, &error);
  EXPECT_EQ(done, 896u);

  // The control write: the new program counter from the first 8 bytes.
  fake.sent.clear();
  // The value 0x12345678 with its low byte first, followed by two bytes that must not be sent. The
  // call still reports all 10 bytes as done, although the list carries 8.
  const uint8_t pc[10] = {0x78, 0x56, 0x34, 0x12, 0, 0, 0, 0, 0xEE, 0xEE};
  std::memcpy(buffer, pc, sizeof pc);
  core.WriteMemory(ZDB_CONTROL_MAP, ZDB_CONTROL_PC_ADDRESS, 0, 10, &done, buffer, &error);
  EXPECT_EQ(done, 10u);
  ASSERT_EQ(fake.sent.size(), 1u);
  EXPECT_EQ(fake.sent[0].entries[0].address, 0x2000u);
  EXPECT_EQ(fake.sent[0].written[0], std::vector<uint8_t>(pc, pc + 8));
  // A control write that does not start at the program counter's address moves nothing: done is 0
  // and the record still holds the one earlier list.
  core.WriteMemory(ZDB_CONTROL_MAP, ZDB_CONTROL_PC_ADDRESS + 4, 0, 8, &done, buffer, &error);
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(fake.sent.size(), 1u);

  // A failing byte: what the client library did, with DEVICE_DATA in the word.
  fake.failing.insert(0x105);
  // The aligned 8 bytes travel as one piece, and the fake stops at offset 5 of it, so 5 is the
  // count that must come through.
  core.ReadMemory(0, 0x100, 0, 8, &done, buffer, &error);
  EXPECT_EQ(error, ZAN_ERR_DEVICE_DATA);
  EXPECT_EQ(done, 5u);
}

TEST_F(ZdbJtagBase, PlainTimeoutCancelsTheOutstandingLists) {
  Open();
  core.SetTimeout(1234);
  uint8_t buffer[4];
  uint32_t done = 0;
  // Each wait takes one of these and returns without running its list. The first is a timeout
  // alone and leads to one cancel; the second carries DEVICE_DATA as well, and the cancel count
  // must stay at 1.
  fake.waitErrors = {ZAN_ERR_TIMEOUT, ZAN_ERR_TIMEOUT | ZAN_ERR_DEVICE_DATA};
  core.ReadMemory(0, 0, 0, 4, &done, buffer, &error);
  EXPECT_EQ(error, ZAN_ERR_TIMEOUT);
  EXPECT_EQ(fake.cancels, 1);
  EXPECT_EQ(fake.waitTimeouts.back(), 1234u);
  error = 0;
  core.ReadMemory(0, 0, 0, 4, &done, buffer, &error);
  EXPECT_EQ(error, ZAN_ERR_TIMEOUT | ZAN_ERR_DEVICE_DATA);
  EXPECT_EQ(fake.cancels, 1);
}

TEST_F(ZdbJtagBase, OpenDefaultsAndRefusals) {
  fake.state = 2;
  EXPECT_EQ(core.Open(&fake.port, 0, 0, &error), nullptr);
  EXPECT_EQ(error, ZAN_ERR_PORT_ACCESS);
  fake.state = 3;
  // An error word that is already set makes Open return null, keep the word as it is and send
  // nothing.
  error = 1;
  EXPECT_EQ(core.Open(&fake.port, 0, 0, &error), nullptr);
  EXPECT_EQ(error, 1u);
  EXPECT_TRUE(fake.sent.empty());
  error = 0;
  ZdbCoreHandle* handle = core.Open(&fake.port, 1, 0, &error);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(handle->instance, &core);
  EXPECT_EQ(*handle->core_index, 1);
  EXPECT_EQ(handle->device, &fake.device);
  ZdbCoreDescription* d = nullptr;
  core.GetCoreInfo(&d);
  EXPECT_EQ(d, handle->description);
  EXPECT_STREQ(d->name, "Unknown");
  EXPECT_EQ(d->memory_access, 1);
  // Read by byte offset instead of by field name, so the check also holds the layout of the
  // description in place.
  EXPECT_EQ(zan_get_u32(reinterpret_cast<const uint8_t*>(d) + 40), 0xFFFF0000u);
  EXPECT_TRUE(Keys().empty());
  EXPECT_FALSE(core.ChangesPending());
  EXPECT_EQ(core.Step(256, &error), ZAN_ERR_PARAMETER);
}

TEST_F(ZdbJtagBase, BreakpointTable) {
  Open();
  SetMemory16(0x500, 0x1111);
  SetMemory16(0x502, 0x2222);
  // Hardware code entries, a range pair at an even index, the partner keeping the free key.
  uint32_t key = 0;
  ZdbBreakpointStatus* status = nullptr;
  ZdbBreakpointDescriptor d = Code(0x100);
  uint32_t result = 0;
  // Called directly instead of through Set, because the check on the written-back resource needs
  // the caller's own descriptor.
  core.SetBreakpoint(&d, &key, &status, &result);
  EXPECT_EQ(result, ZDB_BP_STATUS_OK);
  EXPECT_EQ(key, 1u);
  EXPECT_EQ(d.resource, ZDB_BP_RESOURCE_HW);  // written back
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->key, 1);
  EXPECT_EQ(status->used, 1);
  // Keys are the table index plus 1. Entry 0 is taken and a pair starts at an even index, so the
  // range gets entries 2 and 3 and answers with key 3. Entry 1 stays free and goes to the next
  // single address as key 2.
  EXPECT_EQ(Set(Code(0x200, ZDB_BP_RESOURCE_HW, 0x20F), &key), ZDB_BP_STATUS_OK);
  EXPECT_EQ(key, 3u);
  EXPECT_EQ(Set(Code(0x300), &key), ZDB_BP_STATUS_OK);
  EXPECT_EQ(key, 2u);
  // The fourth code comparator belongs to the range, so hardware is full even though key 4 does
  // not appear in the list of keys.
  EXPECT_EQ(Set(Code(0x400, ZDB_BP_RESOURCE_HW)), ZDB_BP_STATUS_NO_RESOURCES);
  EXPECT_EQ(Set(Code(0x400, ZDB_BP_RESOURCE_ANY, 0x40F)), ZDB_BP_STATUS_ERROR);  // a range cannot go to software
  EXPECT_EQ(Keys(), (std::vector<uint16_t>{1, 2, 3}));
  // Data comparators: entries 4 and 5; a data range needs both.
  ZdbBreakpointDescriptor data;
  data.kind = ZDB_BP_RW;
  data.address = 0x8000;
  data.end_address = 0x80FF;
  data.resource = 3;
  // The range occupies entries 4 and 5 under key 5, which is why the single data address tried
  // next finds no comparator.
  EXPECT_EQ(Set(data, &key), ZDB_BP_STATUS_OK);
  EXPECT_EQ(key, 5u);
  data.end_address = data.address;
  EXPECT_EQ(Set(data), ZDB_BP_STATUS_NO_RESOURCES);

  // Software: a trial swap leaves memory as it was; apply plants the break instruction.
  fake.sent.clear();
  // With the code comparators full, a request for any resource falls through to software, whose
  // first entry is index 6, key 7. The recorded lists prove that the location was really tried,
  // though its content is back to 0x1111.
  EXPECT_EQ(Set(Code(0x500), &key, &status), ZDB_BP_STATUS_OK);
  EXPECT_EQ(key, 7u);
  EXPECT_EQ(Memory16(0x500), 0x1111);
  EXPECT_FALSE(fake.sent.empty());
  ZdbBreakpointDescriptor* got = nullptr;
  core.GetBreakpoint(7, &got, &status);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got->resource, ZDB_BP_RESOURCE_SW);
  EXPECT_EQ(status->installed, 0);
  // A location that does not take the instruction: ERROR, no entry taken.
  fake.stuck.insert(0x503);
  EXPECT_EQ(Set(Code(0x502, ZDB_BP_RESOURCE_SW)), ZDB_BP_STATUS_ERROR);
  EXPECT_EQ(Keys(), (std::vector<uint16_t>{1, 2, 3, 5, 7}));
  fake.stuck.clear();

  // The poll is refused while changes are pending.
  EXPECT_EQ(core.PollBreakpoints(&error), ZAN_ERR_COMMAND_FAILED);
  // The error word gathers bits across calls and stops further work when set, so it is zeroed
  // after each expected failure.
  error = 0;
  fake.sent.clear();
  core.ApplyBreakpoints(&error);
  ASSERT_EQ(error, 0u);
  EXPECT_EQ(Memory16(0x500), 0xA000);
  EXPECT_EQ(fake.Byte(0, 0x3000), 0x00);  // comparator 0: 0x100
  EXPECT_EQ(fake.Byte(0, 0x3001), 0x01);
  core.GetBreakpoint(7, &got, &status);
  EXPECT_EQ(status->installed, 1);

  // A hit: the stop cause names entry 2 (key 3); the next poll clears byte 4, a disarm both.
  fake.Byte(0, 0x1000) = ZDB_STATE_HALTED;
  fake.Byte(0, 0x1004) = 2;
  EXPECT_EQ(core.PollBreakpoints(&error), 0u);
  core.GetBreakpoint(3, &got, &status);
  EXPECT_EQ(status->hit, 1);
  EXPECT_EQ(status->hit_kept, 1);
  // Cause 0 now names entry 0, so key 3 loses its current hit while the kept one survives until
  // the disarm.
  fake.Byte(0, 0x1004) = 0;
  core.PollBreakpoints(&error);
  core.GetBreakpoint(3, &got, &status);
  EXPECT_EQ(status->hit, 0);
  EXPECT_EQ(status->hit_kept, 1);
  core.DisarmBreakpoint(3);
  core.GetBreakpoint(3, &got, &status);
  EXPECT_EQ(status->hit_kept, 0);
  fake.Byte(0, 0x1000) = ZDB_STATE_RUNNING;
  EXPECT_EQ(core.PollBreakpoints(&error), ZAN_ERR_COMMAND_FAILED);
  error = 0;

  // Removing a planted breakpoint queues its instruction until the next apply; removing the range
  // frees its partner. An unknown key changes nothing but leaves changes pending.
  core.RemoveBreakpoint(7);
  core.RemoveBreakpoint(3);
  EXPECT_EQ(Memory16(0x500), 0xA000);
  core.ApplyBreakpoints(&error);
  EXPECT_EQ(Memory16(0x500), 0x1111);
  // A range needs both entries of a pair, so getting key 3 again shows that removing the old range
  // released entry 3 too.
  EXPECT_EQ(Set(Code(0x600, ZDB_BP_RESOURCE_HW, 0x60F), &key), ZDB_BP_STATUS_OK);
  EXPECT_EQ(key, 3u);
  core.ApplyBreakpoints(&error);
  core.RemoveBreakpoint(99);
  // Key 3 is the new range here, and key 7 went with the software breakpoint.
  EXPECT_EQ(Keys(), (std::vector<uint16_t>{1, 2, 3, 5}));
  EXPECT_EQ(core.PollBreakpoints(&error), ZAN_ERR_COMMAND_FAILED);
  // Both pointers still hold the results of an earlier call, so the nulls show that a lookup of an
  // unknown key overwrites them.
  core.GetBreakpoint(99, &got, &status);
  EXPECT_EQ(got, nullptr);
  EXPECT_EQ(status, nullptr);
  core.RemoveAllBreakpoints();
  EXPECT_TRUE(Keys().empty());
}

TEST_F(ZdbJtagBase, AFullTableGivesNoResources) {
  Open();
  // The first 4 go to the code comparators and 26 to software. The two data comparators cannot
  // take a code address, so the table is full for code at 30 entries.
  for (int i = 0; i < 4 + 26; ++i) ASSERT_EQ(Set(Code(0x100 + 2 * i)), ZDB_BP_STATUS_OK) << i;
  EXPECT_EQ(Set(Code(0x800)), ZDB_BP_STATUS_NO_RESOURCES);
  EXPECT_EQ(Set(Code(0x800, ZDB_BP_RESOURCE_SW)), ZDB_BP_STATUS_NO_RESOURCES);
  EXPECT_EQ(Keys().size(), 30u);
  ZdbBreakpointDescriptor bad = Code(0x800);
  bad.kind = 4;
  EXPECT_EQ(Set(bad), ZDB_BP_STATUS_NO_RESOURCES);
}

TEST_F(ZdbJtagBase, ASwapThatDoesNotReadBackWritesTheFirstWordBack) {
  Open();
  const uint8_t word[4] = {0x11, 0x22, 0x33, 0x44};
  for (int i = 0; i < 4; ++i) fake.Byte(0, 0x100 + i) = word[i];
  uint16_t instruction = 0xA000;
  // The swap works on the aligned 4-byte word around the address: 0x102 is the upper half of the
  // word at 0x100, whose bytes 33 44 come back as 0x4433. Passing that value in again undoes the
  // swap and returns 0xA000.
  core.SwapInstruction(0x102, &instruction, &error);
  EXPECT_EQ(instruction, 0x4433);
  EXPECT_EQ(Memory16(0x102), 0xA000);
  core.SwapInstruction(0x102, &instruction, &error);
  EXPECT_EQ(error, 0u);
  EXPECT_EQ(Memory16(0x102), 0x4433);

  // With 0x103 stuck the upper half reads back as 00 44 instead of 00 A0. The second list is the
  // write with read-back, and the third must carry the original four bytes, so that the
  // half-written word does not stay in memory.
  fake.stuck.insert(0x103);
  fake.sent.clear();
  core.SwapInstruction(0x102, &instruction, &error);
  EXPECT_EQ(error, ZAN_ERR_COMMAND_FAILED);
  EXPECT_EQ(instruction, 0xA000);  // unchanged
  ASSERT_EQ(fake.sent.size(), 3u);
  EXPECT_EQ(fake.sent[1].entries[0].operation, ZAN_TRA_WR);
  EXPECT_EQ(fake.sent[2].entries[0].operation, ZAN_TRA_W);
  EXPECT_EQ(fake.sent[2].written[0], std::vector<uint8_t>(word, word + 4));
  EXPECT_EQ(Memory16(0x102), 0x4433);
  error = 0;
  // An odd address cannot hold a 16-bit instruction and is refused with PARAMETER.
  core.SwapInstruction(0x101, &instruction, &error);
  EXPECT_EQ(error, ZAN_ERR_PARAMETER);
}

}  // namespace
