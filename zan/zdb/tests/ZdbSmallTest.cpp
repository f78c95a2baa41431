// The co-processor, 16-bit and 8-bit core instances over the fake client library:
// identification, state decoding, run control, the comparator lists and the refusals.
#include <gtest/gtest.h>

#include <vector>

#include "zan/zdb/ZdbCoreInstanceQndJtagSmall.h"
#include "zan/zdb/ZdbTable.h"
#include "zan/zdb/tests/ZdbFakeClient.h"

namespace {

using zdbfake::Sent;

// Base of the three core fixtures. The cores run against a fake client library whose memory,
// options and port state the tests set directly and whose sent lists they inspect.
class ZdbSmall : public ::testing::Test {
 protected:
  zdbfake::Fake fake;
  zan_api_table table = zdbfake::ZdbFakeTable();
  // Shared by the calls of a test, so it has to be cleared after an expected failure before a
  // later call is checked for success.
  zan_error_word error = 0;

  void SetUp() override {
    // The global must point at this test's fake before a core makes its first client call;
    // TearDown clears it so that it does not outlive the object.
    zdbfake::fake = &fake;
    zdb_set_client_table(&table);
    // State 4 is one of the two port states, with 3, on which core instances are created.
    fake.state = 4;
  }
  void TearDown() override { zdbfake::fake = nullptr; }

  // Stores low byte first, straight into the fake's memory, so no list is recorded. For a core
  // that keeps its words high byte first the caller swaps the value: 0x3412 stands for 0x1234.
  void Put(uint8_t map, uint32_t address, uint32_t value, unsigned bytes) {
    for (unsigned i = 0; i < bytes; ++i) fake.Byte(map, address + i) = static_cast<uint8_t>(value >> (8 * i));
  }
  uint32_t Get(uint8_t map, uint32_t address, unsigned bytes) {
    uint32_t v = 0;
    for (unsigned i = 0; i < bytes; ++i) v |= static_cast<uint32_t>(fake.Byte(map, address + i)) << (8 * i);
    return v;
  }
  // For data breakpoints the tests use resource for the kind of access: 1 for reads, 2 for writes,
  // 3 for both. For code breakpoints it chooses between hardware, software or any.
  static ZdbBreakpointDescriptor Bp(uint16_t kind, uint64_t address, uint64_t end, uint32_t resource) {
    ZdbBreakpointDescriptor d;
    d.kind = kind;
    d.action = ZDB_BP_ACTION_HALT;
    d.address = address;
    d.end_address = end;
    d.resource = resource;
    return d;
  }
  // SetBreakpoint's result; the key out in `key`.
  template <class Core>
  uint32_t Set(Core& core, ZdbBreakpointDescriptor d, uint32_t* key = nullptr) {
    uint32_t k = 0, result = 0;
    ZdbBreakpointStatus* status = nullptr;
    core.SetBreakpoint(&d, &k, &status, &result);
    if (key) *key = k;
    return result;
  }
  // Gives 0xFF when the key has no status, so a lost breakpoint cannot pass for a hit (1) or a
  // miss (0).
  template <class Core>
  uint8_t Hit(Core& core, uint32_t key) {
    ZdbBreakpointStatus* s = nullptr;
    core.GetBreakpoint(key, nullptr, &s);
    return s ? s->hit : 0xFF;
  }
  // Whether any list since `from` touched `address` on `map` with a `count`-byte entry (0: any).
  bool Touched(uint8_t map, uint32_t address, size_t from = 0, uint16_t count = 0) {
    for (size_t i = from; i < fake.sent.size(); ++i)
      for (const zan_transaction& t : fake.sent[i].entries)
        if (t.map == map && t.address == address && (count == 0 || t.count == count)) return true;
    return false;
  }
};

// ---- co-processor ----

TEST_F(ZdbSmall, PvxOpensByItsListsAndRunsThroughItsStatusWord) {
  // The device id and core index decide name, version, base and map. Indexes 1 and 2 of the last
  // device share one base address and differ by map alone, so the accesses must carry the right
  // map.
  struct Case {
    uint32_t idcode;
    uint16_t index;
    const char* name;
    uint32_t version, base;
    uint8_t map;
  } cases[] = {
      {0x0120C083, 1, "PVX1", ZDB_PVX1, 0xF0003F00u, 0},
      {0x0123C083, 1, "PVX1", ZDB_PVX1, 0xF0043F00u, 0},
      {0x0105C083, 1, "PVX2", ZDB_PVX2, 0xF0043F00u, 0},
      {0x0105C083, 2, "PVX2", ZDB_PVX2, 0xF0043F00u, 1},
  };
  for (const Case& c : cases) {
    fake.device.id0 = c.idcode;
    // Placed before the open because the open reads the id word from base + 8 into the
    // description.
    Put(c.map, c.base + 8, 0x12345678, 4);
    ZdbCoreInstanceQndJtagPvx core;
    error = 0;
    ASSERT_NE(core.Open(&fake.port, c.index, 0, &error), nullptr) << c.idcode;
    ZdbCoreDescription* d = nullptr;
    core.GetCoreInfo(&d);
    EXPECT_STREQ(d->name, c.name);
    EXPECT_EQ(d->version_code, c.version);
    EXPECT_EQ(d->debug_base, c.base);
    EXPECT_EQ(d->id_word, 0x12345678u);
    EXPECT_EQ(d->reserved40, c.map);
    EXPECT_EQ(d->default_map, c.map);
    EXPECT_EQ(d->sw_breakpoints, 32u);
    // The status word: running, halted (enabled), idle; run sets and stop clears bit 0. Halted,
    // the program counter is where the current channel (2) stands: its context word 0 in the
    // data memory (PC 5 in bits 16-31, 2-byte units), counted from the code memory.
    const uint32_t cs = c.base + 0x10;
    // The value 0x0200 names channel 2, whose context starts 2 * 32 = 64 bytes into the data
    // memory. With base 0xF0043F00 that memory starts at 0xF0068000, so the context word is at
    // 0xF0068040.
    Put(c.map, c.base + 0x14, 0x0200, 4);
    Put(c.map, c.base + 0x24100 + 2 * 32, 0x00050040, 4);
    // PC 5 in 2-byte units is 10 bytes. With base 0xF0043F00 the code memory starts at 0xF0060000,
    // which makes the expected value 0xF006000A.
    const uint32_t pc = c.base + 0x1C100 + 10;
    for (auto [status, state] :
         {std::pair{0x5u, ZDB_STATE_RUNNING}, {0x1u, ZDB_STATE_HALTED}, {0x0u, ZDB_STATE_IDLE}}) {
      Put(c.map, cs, status, 4);
      ZdbCoreState st;
      error = 0;
      core.QueryState(&st, &error);
      EXPECT_EQ(st.state, state) << status;
      // Just the halted state has a program counter; running and idle report ZDB_NO_PC although
      // the context word is still in memory.
      EXPECT_EQ(st.pc, state == ZDB_STATE_HALTED ? pc : ZDB_NO_PC);
    }
    // Bit 5 is set beforehand to show that run and stop change bit 0 and keep the rest: 0x20
    // becomes 0x21 and then 0x20 again.
    Put(c.map, cs, 0x20, 4);
    EXPECT_EQ(core.Run(&error), 0u);
    EXPECT_EQ(Get(c.map, cs, 4), 0x21u);
    EXPECT_EQ(core.Issued() & 1, 1u);
    EXPECT_EQ(core.Stop(&error), 0u);
    EXPECT_EQ(Get(c.map, cs, 4), 0x20u);
  }
}

TEST_F(ZdbSmall, PvxTakesSoftwareBreakpointsOnlyAndRefusesSteps) {
  fake.device.id0 = 0x0105C083;
  ZdbCoreInstanceQndJtagPvx core;
  ASSERT_NE(core.Open(&fake.port, 1, 0, &error), nullptr);
  // Hardware and data requests lack a comparator and give NO_RESOURCES, while the range gives
  // ERROR even with any resource allowed, since a break instruction covers a single address.
  EXPECT_EQ(Set(core, Bp(ZDB_BP_IP, 0xF0060010, 0xF0060010, ZDB_BP_RESOURCE_HW)), ZDB_BP_STATUS_NO_RESOURCES);
  EXPECT_EQ(Set(core, Bp(ZDB_BP_RW, 0xF0068000, 0xF0068000, 1)), ZDB_BP_STATUS_NO_RESOURCES);
  EXPECT_EQ(Set(core, Bp(ZDB_BP_IP, 0xF0060010, 0xF0060020, ZDB_BP_RESOURCE_ANY)), ZDB_BP_STATUS_ERROR);
  // The breakpoint at ...12 lies in the upper half of this word. Apply replaces 0x1111 by 0xFC0F
  // and must leave the neighbouring 0x2222 as it was.
  Put(0, 0xF0060010, 0x11112222, 4);
  uint32_t key = 0;
  EXPECT_EQ(Set(core, Bp(ZDB_BP_IP, 0xF0060012, 0xF0060012, ZDB_BP_RESOURCE_ANY), &key), ZDB_BP_STATUS_OK);
  EXPECT_EQ(core.ApplyBreakpoints(&error), 0u);
  EXPECT_EQ(Get(0, 0xF0060010, 4), 0xFC0F2222u);
  // The removal is followed by an apply before memory is checked; after it the saved instruction
  // 0x1111 is back.
  core.RemoveBreakpoint(key);
  EXPECT_EQ(core.ApplyBreakpoints(&error), 0u);
  EXPECT_EQ(Get(0, 0xF0060010, 4), 0x11112222u);
  // A step advances nothing: it fails, and above 255 it is a bad parameter.
  Put(0, 0xF0003F10, 1, 4);
  // Emptied so that the check below proves the refused step sent nothing at all.
  fake.sent.clear();
  error = 0;
  EXPECT_EQ(core.Step(3, &error), ZAN_ERR_COMMAND_FAILED);
  EXPECT_TRUE(fake.sent.empty());
  error = 0;
  EXPECT_EQ(core.Step(256, &error), ZAN_ERR_PARAMETER);
}

// ---- 16-bit core ----

constexpr uint32_t kPemrel = 0x0201D083;

// Opens a 16-bit core in SetUp on a device that reads as prepared and running, then empties the
// record, so that a test sees just the lists it causes itself.
class ZdbSmallPemrel : public ZdbSmall {
 protected:
  ZdbCoreInstanceQndJtagPemrel core;
  void SetUp() override {
    ZdbSmall::SetUp();
    fake.device.id0 = kPemrel;
    // Both words must be in memory before the open, which takes the id word from there into the
    // description.
    Put(0, 0xF0FC, 1, 2);  // prepared, running
    Put(0, ZDB_OSTREL_ID, 0xC083, 2);
    ASSERT_NE(core.Open(&fake.port, 0, 0, &error), nullptr);
    ASSERT_EQ(error, 0u);
    fake.sent.clear();
  }
  // Makes the fake look halted at pc: control word 0x0D, with the cause bits of a breakpoint hit
  // added if given, and the program counter in the access hardware's option. No list is sent.
  void Halt(uint32_t pc, uint16_t cause = 0) {
    Put(0, 0xF0FC, 0x0D | cause, 2);
    fake.options[0xB0100] = pc;
  }
  // The 32-bit values written through DAE_ARW_IP since `from`.
  std::vector<uint32_t> PcWrites(size_t from = 0) {
    // The same address is also used to read the program counter; those entries carry no written
    // bytes and are left out.
    std::vector<uint32_t> out;
    for (size_t i = from; i < fake.sent.size(); ++i)
      for (size_t k = 0; k < fake.sent[i].entries.size(); ++k)
        if (fake.sent[i].entries[k].map == ZAN_MAP_ACCESS_HW && fake.sent[i].entries[k].address == 0xB0100 &&
            !fake.sent[i].written[k].empty())
          out.push_back(zan_get_u32(fake.sent[i].written[k].data()));
    return out;
  }
};

TEST_F(ZdbSmallPemrel, OpensCoreZeroOnlyAndReadsStateFromTheIoStatusFirst) {
  ZdbCoreDescription* d = nullptr;
  core.GetCoreInfo(&d);
  EXPECT_STREQ(d->name, "OstrelV2");
  EXPECT_EQ(d->id_word, 0xC083u);
  EXPECT_EQ(d->version_code, ZDB_OSTREL);
  // Remains set until the first run or step has gone through the scratch word.
  EXPECT_EQ(core.FirstRun(), 1);
  // A core index this class does not serve gives no handle but also no error, unlike a bad
  // parameter.
  ZdbCoreInstanceQndJtagPemrel other;
  error = 0;
  EXPECT_EQ(other.Open(&fake.port, 1, 0, &error), nullptr);
  EXPECT_EQ(error, 0u);

  // The IO status is looked at first, and the control word is read just when it is 0. In the
  // fourth row IO status 4 means halted even though the control word 0x01 would say running.
  struct Case {
    uint32_t io;
    uint16_t control;
    uint8_t state;
    bool readsControl;
  } cases[] = {
      {0x100, 0x0D, ZDB_STATE_SLEEP, false}, {0x2, 0x0D, ZDB_STATE_POWER_DOWN, false},
      {0x1, 0x0D, ZDB_STATE_IDLE, false},    {0x4, 0x01, ZDB_STATE_HALTED, false},
      {0x0, 0x0D, ZDB_STATE_HALTED, true},   {0x0, 0x01, ZDB_STATE_RUNNING, true},
  };
  fake.options[0xB0100] = 0xC00040;
  for (const Case& c : cases) {
    fake.options[0xC8200] = c.io;
    Put(0, 0xF0FC, c.control, 2);
    fake.sent.clear();
    ZdbCoreState st;
    error = 0;
    core.QueryState(&st, &error);
    EXPECT_EQ(st.state, c.state) << c.io;
    EXPECT_EQ(Touched(0, 0xF0FC), c.readsControl) << c.io;
    EXPECT_EQ(st.pc, c.state == ZDB_STATE_HALTED ? 0xC00040u : ZDB_NO_PC) << c.io;
  }
}

TEST_F(ZdbSmallPemrel, TheHaltSequenceWaitsTheBuildsFixedTimeNotTheInstances) {
  // Set to a value that differs from the fixed time, so a wait using the instance's time-out would
  // show as 1234. This build waits 4000 ms in the halt sequence where the MCD build waits 10000.
  core.SetTimeout(1234);
  fake.waitTimeouts.clear();
  EXPECT_EQ(core.Stop(&error), 0u);
  ASSERT_FALSE(fake.waitTimeouts.empty());
  for (uint32_t ms : fake.waitTimeouts) EXPECT_EQ(ms, 4000u);
}

TEST_F(ZdbSmallPemrel, FirstRunStepsFromTheScratchWordAndRestoresIt) {
  // Three things must survive the extra step: the program counter 0xC00100, the scratch word
  // 0xBEEF and the word at 0xF0F4.
  Halt(0xC00100);
  Put(0, 0xE00000, 0xBEEF, 2);
  Put(0, 0xF0F4, 0x0001, 2);
  EXPECT_EQ(core.Run(&error), 0u);
  EXPECT_EQ(Get(0, 0xE00000, 2), 0xBEEFu);
  EXPECT_EQ(Get(0, 0xF0F4, 2), 0x0001u);
  // The program counter is moved to the scratch word for the step and then put back, before the
  // run itself starts.
  EXPECT_EQ(PcWrites(), (std::vector<uint32_t>{0xE00000, 0xC00100}));
  EXPECT_EQ(Get(0, 0xF0FC, 2), 1u);  // the run itself
  EXPECT_EQ(core.FirstRun(), 0);
  // The second run goes straight on.
  fake.sent.clear();
  EXPECT_EQ(core.Run(&error), 0u);
  // A single list: no scratch word, no move of the program counter.
  ASSERT_EQ(fake.sent.size(), 1u);
}

TEST_F(ZdbSmallPemrel, FirstRunAtTheScratchAddressUsesTheNextWord) {
  // The core already stands on the usual scratch word 0xE00000, so the detour goes to 0xE00008 and
  // back. A step triggers it just as a run does.
  Halt(0xE00000);
  EXPECT_EQ(core.Step(1, &error), 0u);
  EXPECT_EQ(PcWrites(), (std::vector<uint32_t>{0xE00008, 0xE00000}));
  // The control word of the requested step, written after the detour.
  EXPECT_EQ(Get(0, 0xF0FC, 2), 0x1Bu);
  error = 0;
  EXPECT_EQ(core.Step(256, &error), ZAN_ERR_PARAMETER);
}

TEST_F(ZdbSmallPemrel, ComparatorsGoThroughTheWindowAndTheEventWords) {
  uint32_t code = 0, range = 0, write = 0;
  // With any resource allowed, a single address gets a comparator first and not a break
  // instruction; the expected list below shows it in the first one.
  EXPECT_EQ(Set(core, Bp(ZDB_BP_IP, 0xC00010, 0xC00010, ZDB_BP_RESOURCE_ANY), &code), ZDB_BP_STATUS_OK);
  EXPECT_EQ(Set(core, Bp(ZDB_BP_IP, 0xC00100, 0xC00200, ZDB_BP_RESOURCE_HW), &range), ZDB_BP_STATUS_OK);
  // The range comparator is taken: a second range has no comparator; the equal ones watch the
  // instruction pointer, so a data write goes nowhere either.
  EXPECT_EQ(Set(core, Bp(ZDB_BP_IP, 0xC00300, 0xC00400, ZDB_BP_RESOURCE_HW)), ZDB_BP_STATUS_NO_RESOURCES);
  EXPECT_EQ(Set(core, Bp(ZDB_BP_RW, 0xFF8000, 0xFF8000, 2), &write), ZDB_BP_STATUS_NO_RESOURCES);
  EXPECT_EQ(Set(core, Bp(ZDB_BP_RW, 0xFF8000, 0xFF8000, 3)), ZDB_BP_STATUS_NO_RESOURCES);
  EXPECT_EQ(Set(core, Bp(ZDB_BP_RWV, 0xFF8000, 0xFF8000, 2)), ZDB_BP_STATUS_NO_RESOURCES);
  fake.sent.clear();
  EXPECT_EQ(core.ApplyBreakpoints(&error), 0u);
  ASSERT_FALSE(fake.sent.empty());
  const Sent& list = fake.sent[0];
  ASSERT_EQ(list.entries.size(), 6u);
  // Byte 0 is address bits 16 to 23, byte 1 selects the comparator register, bytes 2 and 3 are the
  // low half, low byte first. The range 0xC00100 to 0xC00200 becomes C0 04 00 01 and C0 05 00 02.
  // The unused registers 1 and 2 are written as zero.
  const std::vector<std::vector<uint8_t>> expected = {{0xC0, 0x00, 0x10, 0x00}, {0x00, 0x01, 0x00, 0x00},
                                                      {0x00, 0x02, 0x00, 0x00}, {0xC0, 0x04, 0x00, 0x01},
                                                      {0xC0, 0x05, 0x00, 0x02}, {0x01, 0x24, 0x29, 0x00, 0x29, 0x00}};
  for (size_t i = 0; i < 6; ++i) {
    // The first five entries go one after another through the same window address 0xF0EC; the
    // sixth carries the event words to 0xF0F0.
    EXPECT_EQ(list.entries[i].address, i < 5 ? 0xF0ECu : 0xF0F0u);
    EXPECT_EQ(list.written[i], expected[i]) << i;
  }
  // Hits: equal comparator 0 (bit 15 with bit 8) and the range comparator (bit 7).
  Halt(0xC00010, 0x8100);
  EXPECT_EQ(core.PollBreakpoints(&error), 0u);
  EXPECT_EQ(Hit(core, code), 1);
  EXPECT_EQ(Hit(core, range), 0);
  // The second poll must also clear the earlier hit: with bit 7 set in place of bit 8, the code
  // breakpoint goes back to 0 and the range one becomes 1.
  Halt(0xC00150, 0x8080);
  EXPECT_EQ(core.PollBreakpoints(&error), 0u);
  EXPECT_EQ(Hit(core, code), 0);
  EXPECT_EQ(Hit(core, range), 1);
  // With the code breakpoints gone a data write takes an equal comparator on write addresses.
  core.RemoveBreakpoint(code);
  core.RemoveBreakpoint(range);
  EXPECT_EQ(Set(core, Bp(ZDB_BP_RW, 0xFF8000, 0xFF8000, 2), &write), ZDB_BP_STATUS_OK);
  EXPECT_EQ(Set(core, Bp(ZDB_BP_RW, 0xFF9000, 0xFF9000, 1)), ZDB_BP_STATUS_OK);  // the range one, on reads
  fake.sent.clear();
  EXPECT_EQ(core.ApplyBreakpoints(&error), 0u);
  // Compared with the earlier list just the first two bytes differ, 01 24 against C1 26; they
  // follow what the comparators now watch.
  const std::vector<uint8_t> events = {0xC1, 0x26, 0x29, 0x00, 0x29, 0x00};
  EXPECT_EQ(fake.sent[0].written[5], events);
}

TEST_F(ZdbSmallPemrel, WindowReadsTakeWholeWordsAndFe08WritesTheProgramCounter) {
  // In memory this is 11 22 33 44, so three bytes from 0xE00011 are 22 33 44. They need the whole
  // words at 0xE00010 and 0xE00012, and the odd start must not reach the device as an odd size.
  Put(0, 0xE00010, 0x44332211, 4);
  uint8_t buffer[3] = {};
  uint32_t done = 0;
  EXPECT_EQ(core.ReadMemory(0, 0xE00011, 0, 3, &done, buffer, &error), 0u);
  EXPECT_EQ(done, 3u);
  EXPECT_EQ(buffer[0], 0x22);
  EXPECT_EQ(buffer[2], 0x44);
  for (const Sent& s : fake.sent)
    for (const zan_transaction& t : s.entries) EXPECT_EQ(t.count % 2, 0) << std::hex << t.address;
  Halt(0xC01234);
  fake.sent.clear();
  // The two bytes are 0x00E0 and replace the upper half of the program counter while the low half
  // is kept: 0xC01234 becomes 0xE01234.
  uint8_t high[2] = {0xE0, 0x00};
  EXPECT_EQ(core.WriteMemory(0, 0xFE08, 0, 2, &done, high, &error), 0u);
  EXPECT_EQ(done, 2u);
  EXPECT_EQ(PcWrites(), (std::vector<uint32_t>{0xE01234}));
}

// ---- 8-bit core ----

constexpr uint32_t kBravel = 0x0301E083;

// Opens an 8-bit core on a COM port. The record is not emptied afterwards, because a test checks
// that the open itself sent nothing.
class ZdbSmallBravel : public ZdbSmall {
 protected:
  ZdbCoreInstanceQndJtagBravel core;
  void SetUp() override {
    ZdbSmall::SetUp();
    fake.type = ZAN_PORT_COM;
    fake.device.id0 = kBravel;
    ASSERT_NE(core.Open(&fake.port, 0, 0, &error), nullptr);
    ASSERT_EQ(error, 0u);
  }
};

TEST_F(ZdbSmallBravel, OpensSilentlyAndRunsThroughRegisterTwo) {
  EXPECT_TRUE(fake.sent.empty());
  ZdbCoreDescription* d = nullptr;
  core.GetCoreInfo(&d);
  EXPECT_STREQ(d->name, "Bravel");
  EXPECT_EQ(d->access_width, 8);
  // Another family: no handle, no error.
  ZdbCoreInstanceQndJtagBravel other;
  // The id is changed for this one open and put back below, so the fixture's core goes on with the
  // device it was opened on.
  fake.device.id0 = kPemrel;
  EXPECT_EQ(other.Open(&fake.port, 0, 0, &error), nullptr);
  EXPECT_EQ(error, 0u);
  fake.device.id0 = kBravel;

  ZdbCoreState st;
  // Bit 0 of register 0 on map 1 tells running (0) from halted (1).
  fake.Byte(1, 0) = 0;
  core.QueryState(&st, &error);
  EXPECT_EQ(st.state, ZDB_STATE_RUNNING);
  fake.Byte(1, 0) = 1;
  Put(0, 0x22333, 0x3412, 2);  // 0x1234, high byte first
  core.QueryState(&st, &error);
  EXPECT_EQ(st.state, ZDB_STATE_HALTED);
  EXPECT_EQ(st.pc, 0x1234u);
  // Pairs an operation with the value it must leave in register 2 of map 1: run 1, stop 3, step 2.
  for (auto [op, value] : {std::pair{0, 1}, {1, 3}, {2, 2}}) {
    error = 0;
    if (op == 0) core.Run(&error);
    if (op == 1) core.Stop(&error);
    if (op == 2) core.Step(1, &error);
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(fake.Byte(1, 2), value);
  }
  // The caller passes the program counter low byte first, 0x0180, and the write has to swap it
  // into the core's order, 01 80 in memory. Get reads low byte first and therefore sees 0x8001.
  uint8_t pc[2] = {0x80, 0x01};
  uint32_t done = 0;
  EXPECT_EQ(core.WriteMemory(ZDB_CONTROL_MAP, ZDB_CONTROL_PC_ADDRESS, 0, 2, &done, pc, &error), 0u);
  EXPECT_EQ(Get(0, 0x22333, 2), 0x8001u);  // 0x0180 high byte first
  error = 0;
  EXPECT_EQ(core.Step(300, &error), ZAN_ERR_PARAMETER);
}

TEST_F(ZdbSmallBravel, ComparatorsAndTheirRefusals) {
  uint32_t data = 0, code = 0;
  EXPECT_EQ(Set(core, Bp(ZDB_BP_RW, 0x0200, 0x0200, 3), &data), ZDB_BP_STATUS_OK);
  // The key of a comparator breakpoint is its entry number plus one: entry 2 gives 3 here, and
  // entry 0 gives 1 for the code breakpoint below.
  EXPECT_EQ(data, 3u);  // entry 2
  // Entries 1-3 are taken: no range, one code comparator (entry 0), then the break byte.
  EXPECT_EQ(Set(core, Bp(ZDB_BP_IP, 0x0100, 0x0110, ZDB_BP_RESOURCE_HW)), ZDB_BP_STATUS_NO_RESOURCES);
  EXPECT_EQ(Set(core, Bp(ZDB_BP_IP, 0x0100, 0x0100, ZDB_BP_RESOURCE_HW), &code), ZDB_BP_STATUS_OK);
  EXPECT_EQ(code, 1u);
  // With entry 0 used and 1 to 3 held by the data breakpoint, a second hardware code breakpoint is
  // refused. The same address is accepted below once software is allowed.
  EXPECT_EQ(Set(core, Bp(ZDB_BP_IP, 0x0104, 0x0104, ZDB_BP_RESOURCE_HW)), ZDB_BP_STATUS_NO_RESOURCES);
  EXPECT_EQ(Set(core, Bp(ZDB_BP_RW, 0x0300, 0x0300, 2)), ZDB_BP_STATUS_NO_RESOURCES);
  uint32_t soft = 0;
  // A known byte, so that its replacement by the break byte 0xA5 shows after the apply.
  fake.Byte(0, 0x0104) = 0x12;
  EXPECT_EQ(Set(core, Bp(ZDB_BP_IP, 0x0104, 0x0104, ZDB_BP_RESOURCE_ANY), &soft), ZDB_BP_STATUS_OK);
  fake.sent.clear();
  EXPECT_EQ(core.ApplyBreakpoints(&error), 0u);
  EXPECT_EQ(fake.Byte(0, 0x0104), 0xA5);
  const Sent& list = fake.sent[0];
  ASSERT_EQ(list.entries.size(), 3u);
  // Four addresses, high byte first: 0x0100 for the code breakpoint in entry 0, 0x0200 in entries
  // 1 and 2 because the data breakpoint watches both reads and writes, and 0 in entry 3.
  EXPECT_EQ(list.written[0], (std::vector<uint8_t>{0x00, 0x01, 0x00, 0x02, 0x00, 0x02, 0x00, 0x00}));
  EXPECT_EQ(list.written[1], std::vector<uint8_t>{0xA9});
  EXPECT_EQ(list.written[2], std::vector<uint8_t>{0x00});
  // Hits: C0 the code comparator, C2 the write of the data breakpoint, bit 4 the break byte.
  fake.Byte(1, 0) = 1;
  Put(0, 0x22333, 0x0401, 2);  // 0x0104
  // The value 0x15 has bits 0, 2 and 4 set, so one poll has to mark all three breakpoints.
  fake.Byte(0, 0x780F2) = 0x15;
  EXPECT_EQ(core.PollBreakpoints(&error), 0u);
  EXPECT_EQ(Hit(core, code), 1);
  EXPECT_EQ(Hit(core, data), 1);
  EXPECT_EQ(Hit(core, soft), 1);
  // With the data breakpoint gone a range fits again once entry 1 is free.
  core.RemoveBreakpoint(data);
  core.RemoveBreakpoint(code);
  // The range takes entries 0 and 1. A read breakpoint needs entry 1 and is refused, while a write
  // breakpoint needs entry 2 and still fits.
  EXPECT_EQ(Set(core, Bp(ZDB_BP_IP, 0x0100, 0x0110, ZDB_BP_RESOURCE_HW)), ZDB_BP_STATUS_OK);
  EXPECT_EQ(Set(core, Bp(ZDB_BP_RW, 0x0300, 0x0300, 1)), ZDB_BP_STATUS_NO_RESOURCES);  // needs C1
  EXPECT_EQ(Set(core, Bp(ZDB_BP_RW, 0x0300, 0x0300, 2)), ZDB_BP_STATUS_OK);
}

}  // namespace
