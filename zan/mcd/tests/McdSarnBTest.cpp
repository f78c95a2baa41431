// The Cortex-M core connection: trigger creation, slots, states and bad input over the fake
// client library's plain memory (tests/McdFakeClient.h), then end to end in-process against
// LOMA on krvsim's Cortex-M4 and Cortex-M0 boards (memory, registers, run, stop, step, reset and
// trigger hits).
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "zan/mcd/CoreConSarnB.h"
#include "zan/mcd/McdZanState.h"
#include "zan/mcd/include/mcd_api.h"
#include "zan/mcd/tests/McdFakeClient.h"
#include "zan/mcd/tests/McdLomaRig.h"

namespace {

// Tests the Cortex-M connection at two levels. McdSarnBFake calls CCoreConSarnB directly over fake
// memory, where slot numbers, comparator words and error texts can be checked exactly;
// McdSarnBLoma goes through the exported functions to a simulated core that really runs and halts.
// Both build triggers with SarnTrig and recognise them by identifier. Register access needs a
// halted core, so the end-to-end tests stop it, wait for debug state, load a program and only then
// run. Trigger slots carry over from step to step within a test, so the expected identifiers
// depend on the order of calls.
constexpr uint32_t kSarnSw0 = 0x51C00000u;
// Identifiers are a base plus a slot number, so kSarnSw0 + 1 is the second software trigger. The
// bases lie 0x400 = 1024 apart, which is the number of software slots, so the two ranges do not
// overlap.
constexpr uint32_t kSarnHw0 = 0x51C00400u;

// struct_size has to be filled in because CreateTrig tells the simple structure from the complex
// one by it. The option defaults to 0, which leaves the choice between software and hardware to
// the library.
mcd_trig_simple_core_st SarnTrig(uint32_t type, uint64_t address, uint64_t range, uint32_t option = 0) {
  mcd_trig_simple_core_st t{};
  t.struct_size = sizeof t;
  t.type = type;
  t.option = option;
  t.action = MCD_TRIG_ACTION_DBG_DEBUG;
  t.addr_start.address = address;
  t.addr_start.mem_space_id = 1;
  t.addr_range = range;
  return t;
}

uint32_t SarnTrigCount(CCoreConBc& con) {
  uint32_t n = 0;
  con.QryTrigSet(0, &n, nullptr);
  return n;
}

// A Cortex-M4 connection opened on the fake: 6 code and 4 DWT comparators, flash below
// 0x20000000 that drops writes.
class McdSarnBFake : public ::testing::Test {
 protected:
  BcFakeClient fake;
  zan_api_table table = BcTable();
  BcPort port;
  CCoreConSarnB con;

  // The order matters: Open already reads the comparator counts through the client table, so the
  // fake, the table and the memory must be in place first.
  void SetUp() override {
    bcFake = &fake;
    mcd_zan_lib().table = &table;
    // The fake is addressed by byte. The FPB's code comparator count sits in bits 4 to 7 of its
    // control register, giving 0x60 for six; the DWT's count is in the top four bits of its own,
    // hence the byte at offset 3 and 0x40 for four.
    fake.memory[0xE0002000] = 6 << 4;
    fake.memory[0xE0001003] = 4 << 4;
    // Addresses 0x100 to 0x1FF hold 0xFF like erased flash and drop writes. A breakpoint
    // instruction can't be placed there, which makes the library turn to a hardware comparator.
    for (uint32_t a = 0x100; a < 0x200; ++a) {
      fake.memory[a] = 0xFF;
      fake.refusedWrites.push_back(a);
    }
    const uint32_t key[4] = {};
    ASSERT_EQ(con.Open(&port.port, key, 0), 0u) << con.ErrorInfo().error_str;
  }
  // Both pointers are global and refer to members of this fixture, so they are cleared before
  // those members are destroyed.
  void TearDown() override {
    mcd_zan_lib().table = nullptr;
    bcFake = nullptr;
  }
  // CreateTrig writes its adjustments into the structure it is given. The trigger is taken by
  // value and then kept in lastTrig, so a test can see those changes while its own case stays as
  // written.
  uint32_t Create(mcd_trig_simple_core_st t, uint32_t* id = nullptr) {
    uint32_t got = 0;
    const uint32_t r = con.CreateTrig(&t, &got);
    if (id) *id = got;
    lastTrig = t;
    return r;
  }
  mcd_trig_simple_core_st lastTrig{};
};

}  // namespace

TEST_F(McdSarnBFake, OpenFindsTheComparatorsAndDescribesTheCore) {
  EXPECT_EQ(con.CodeComparators(), 6u);
  EXPECT_EQ(con.DwtComparators(), 4u);
  EXPECT_TRUE(con.ReadWatchSupported());
  EXPECT_TRUE(con.WriteWatchSupported());
  // The total is the 6 code comparators plus the 4 DWT comparators.
  EXPECT_EQ(con.TrigInfo().trig_number, 10u);
  EXPECT_EQ(con.TrigInfo().type, 15u);
  EXPECT_EQ(fake.memory[0xE000EDFF], 0x01);   // TRCENA
  // Bit 0 enables the unit and bit 1 is the key without which real hardware ignores the write. The
  // fake is plain memory and keeps both, hence 3.
  EXPECT_EQ(fake.memory[0xE0002000] & 3, 3);  // FPB enabled

  uint32_t n = 0;
  EXPECT_EQ(con.QryRegMap(0, 0, &n, nullptr), 0u);
  EXPECT_EQ(n, 57u);
  // The count still holds 57 and there is no array, yet the group error is the one reported: the
  // group is checked first.
  EXPECT_EQ(con.QryRegMap(1, 0, &n, nullptr), 3u);
  EXPECT_EQ(con.ErrorInfo().error_code, 0x1441u);
  EXPECT_STREQ(con.ErrorInfo().error_str, "Only group 0 exists.");
  n = 0;
  EXPECT_EQ(con.QryCoreModes(0, &n, nullptr), 0u);
  EXPECT_EQ(n, 2u);
  n = 1;
  // A start index past the only group gives success and a count of 0, even though room for one was
  // claimed without an array.
  EXPECT_EQ(con.QryRegGroups(1, &n, nullptr), 0u);
  EXPECT_EQ(n, 0u);
  mcd_rst_info_st info{};
  EXPECT_EQ(con.QryRstClassInfo(0, &info), 0u);
  EXPECT_STREQ(info.info_str, "Power-On Reset (with PORST pin)");
  EXPECT_EQ(con.QryRstClassInfo(1, &info), 3u);
  EXPECT_EQ(con.ErrorInfo().error_code, 0x102u);
}

TEST_F(McdSarnBFake, TriggerCreationCases) {
  // The cases share one connection and run in order, so each success takes the next slot: software
  // 0 and 1, hardware 0, 1 and 2. Moving or adding a successful case shifts the identifiers after
  // it.
  struct Case {
    const char* what;
    mcd_trig_simple_core_st trig;
    // A refused trigger gets the identifier 0xEEEEEEEE. The stored option is 1 for hardware and 2
    // for software, so a default request shows here which one the library chose.
    uint32_t result, id, storedOption;
    // Set to 1 when the library changed the request. The first case asks for range 0 and no
    // implementation and is stored with range 2 as software; the third already names both and
    // comes back with 0.
    uint32_t modified;
    const char* text;
  } cases[] = {
      {"IP, range 0, default, in RAM", SarnTrig(MCD_TRIG_TYPE_IP, 0x20000100, 0), 0, kSarnSw0, 2, 1, ""},
      {"IP, default, in flash", SarnTrig(MCD_TRIG_TYPE_IP, 0x100, 2), 0, kSarnHw0, 1, 1, ""},
      {"IP, software asked", SarnTrig(MCD_TRIG_TYPE_IP, 0x20000104, 2, 2), 0, kSarnSw0 + 1, 2, 0, ""},
      {"IP, hardware asked", SarnTrig(MCD_TRIG_TYPE_IP, 0x104, 2, 1), 0, kSarnHw0 + 1, 1, 0, ""},
      {"RW", SarnTrig(MCD_TRIG_TYPE_RW, 0x20001000, 4), 0, kSarnHw0 + 2, 1, 1, ""},
      {"both implementations", SarnTrig(MCD_TRIG_TYPE_IP, 0x20000100, 2, 3), 3, 0xEEEEEEEE, 0, 0,
       "MCD_TRIG_OPT_IMPL_HARDWARE and MCD_TRIG_OPT_IMPL_SOFTWARE must not be specified both"},
      {"software in flash", SarnTrig(MCD_TRIG_TYPE_IP, 0x108, 2, 2), 3, 0xEEEEEEEE, 0, 0,
       "Writing BKPT instruction to target memory failed"},
      {"past the address space", SarnTrig(MCD_TRIG_TYPE_RW, 0xFFFFFFFE, 4, 1), 3, 0xEEEEEEEE, 0, 0,
       "Setting trigger failed because the specified address range is out of range"},
      {"RW of 2 bytes", SarnTrig(MCD_TRIG_TYPE_RW, 0x20001000, 2), 3, 0xEEEEEEEE, 0, 0,
       "For triggers of type MCD_TRIG_TYPE_READ, MCD_TRIG_TYPE_WRITE or MCD_TRIG_TYPE_RW, addr_range must be equal to "
       "4 (bytes)"},
      {"unaligned WRITE", SarnTrig(MCD_TRIG_TYPE_WRITE, 0x20001002, 4), 3, 0xEEEEEEEE, 0, 0,
       "For triggers of type MCD_TRIG_TYPE_READ, MCD_TRIG_TYPE_WRITE or MCD_TRIG_TYPE_RW, addr_start must be a "
       "multiple of 4 (bytes)"},
      {"combined type", SarnTrig(MCD_TRIG_TYPE_READ | MCD_TRIG_TYPE_WRITE, 0x20001000, 4), 3, 0xEEEEEEEE, 0, 0,
       "Unsupported trigger type"},
      {"other option", SarnTrig(MCD_TRIG_TYPE_RW, 0x20001000, 4, MCD_TRIG_OPT_NOT), 3, 0xEEEEEEEE, 0, 0,
       "The only supported options are MCD_TRIG_OPT_DEFAULT, MCD_TRIG_OPT_IMPL_HARDWARE and "
       "MCD_TRIG_OPT_IMPL_SOFTWARE"},
      {"hardware IP at an odd address", SarnTrig(MCD_TRIG_TYPE_IP, 0x101, 2, 1), 3, 0xEEEEEEEE, 0, 0,
       "Hardware trigger cannot be added because there are no usable resources left"},
      {"hardware IP in RAM", SarnTrig(MCD_TRIG_TYPE_IP, 0x20000000, 2, 1), 3, 0xEEEEEEEE, 0, 0,
       "Hardware trigger cannot be added because there are no usable resources left"},
  };
  for (const Case& c : cases) {
    uint32_t id = 0;
    // Taken before the call, so that a refusal can be shown to leave no trigger behind.
    const uint32_t before = SarnTrigCount(con);
    EXPECT_EQ(Create(c.trig, &id), c.result) << c.what << ": " << con.ErrorInfo().error_str;
    EXPECT_EQ(id, c.id) << c.what;
    if (c.result) {
      EXPECT_EQ(con.ErrorInfo().error_code, 0x3200u) << c.what;
      EXPECT_STREQ(con.ErrorInfo().error_str, c.text) << c.what;
      EXPECT_EQ(SarnTrigCount(con), before) << c.what;
      continue;
    }
    EXPECT_EQ(lastTrig.modified, c.modified) << c.what;
    mcd_trig_simple_core_st stored{};
    ASSERT_EQ(con.QryTrig(id, sizeof stored, &stored), 0u) << c.what;
    EXPECT_EQ(stored.option, c.storedOption) << c.what;
    // Instruction triggers are stored with 2 bytes even where the case asked for 0; data triggers
    // keep their 4.
    EXPECT_EQ(stored.addr_range, c.trig.type == MCD_TRIG_TYPE_RW ? 4u : 2u) << c.what;
  }
  // The trial insertions left RAM as it was.
  EXPECT_EQ(fake.memory[0x20000101], 0);
  // The FPB words of the two flash triggers: lower and upper halfword.
  EXPECT_EQ(zan_get_u32(con.DesiredImage()), 0x40000101u);
  // The word is the address 0x104 with bit 0 as enable and bit 30 selecting the lower halfword:
  // 0x40000105.
  EXPECT_EQ(zan_get_u32(con.DesiredImage() + 4), 0x40000105u);
  // DWT comparators start at byte 64 of the image, address first and function 8 bytes on, where 7
  // means read or write. The trigger has hardware slot 2 but uses the first DWT comparator, so
  // slot and comparator numbers are separate.
  EXPECT_EQ(zan_get_u32(con.DesiredImage() + 64), 0x20001000u);
  EXPECT_EQ(zan_get_u32(con.DesiredImage() + 72), 7u);
}

TEST_F(McdSarnBFake, SlotsRunOutAndAreReused) {
  // The triggers lie one halfword apart, from 0x20000000 to 0x200007FE. The next attempt, at
  // 0x20001000, is a free address, so its failure can only be due to the slots.
  for (uint32_t i = 0; i < 1024; ++i) ASSERT_EQ(Create(SarnTrig(MCD_TRIG_TYPE_IP, 0x20000000 + 2 * i, 2, 2)), 0u) << i;
  uint32_t id = 0;
  EXPECT_EQ(Create(SarnTrig(MCD_TRIG_TYPE_IP, 0x20001000, 2, 2), &id), 3u);
  EXPECT_STREQ(con.ErrorInfo().error_str, "Too many software triggers already set");
  EXPECT_EQ(id, 0xEEEEEEEEu);
  // Slot 7 is now the only free software slot, so the next trigger has to receive that identifier.
  EXPECT_EQ(con.RemoveTrig(kSarnSw0 + 7), 0u);
  EXPECT_EQ(Create(SarnTrig(MCD_TRIG_TYPE_IP, 0x20001000, 2, 2), &id), 0u);
  EXPECT_EQ(id, kSarnSw0 + 7);

  // Every comparator in use: 6 code comparators, 4 DWT comparators.
  for (uint32_t i = 0; i < 6; ++i) ASSERT_EQ(Create(SarnTrig(MCD_TRIG_TYPE_IP, 0x100 + 4 * i, 2, 1), &id), 0u);
  // Hardware slots are counted across both kinds of comparator: 6 instruction and 4 data triggers
  // end at slot 9.
  for (uint32_t i = 0; i < 4; ++i) ASSERT_EQ(Create(SarnTrig(MCD_TRIG_TYPE_RW, 0x20002000 + 4 * i, 4), &id), 0u);
  EXPECT_EQ(id, kSarnHw0 + 9);
  const uint32_t count = SarnTrigCount(con);
  EXPECT_EQ(Create(SarnTrig(MCD_TRIG_TYPE_IP, 0x180, 2, 1)), 3u);
  EXPECT_STREQ(con.ErrorInfo().error_str,
               "Hardware trigger cannot be added because there are no usable resources left");
  EXPECT_EQ(SarnTrigCount(con), count);
  // Slot 2 held an instruction trigger, so removing it frees a code comparator. Removing a data
  // trigger would free a slot but nothing that the new instruction trigger could use.
  EXPECT_EQ(con.RemoveTrig(kSarnHw0 + 2), 0u);
  EXPECT_EQ(Create(SarnTrig(MCD_TRIG_TYPE_IP, 0x180, 2, 1), &id), 0u);
  EXPECT_EQ(id, kSarnHw0 + 2);

  // Identifiers that name no trigger.
  EXPECT_EQ(con.RemoveTrig(kSarnHw0 + 31), 3u);
  EXPECT_EQ(con.ErrorInfo().error_code, 0x102u);
  EXPECT_EQ(con.RemoveTrig(kSarnSw0 - 1), 3u);
  // Clears the software and hardware triggers together, and the count falls to 0.
  EXPECT_EQ(con.RemoveTrigSet(), 0u);
  EXPECT_EQ(SarnTrigCount(con), 0u);
}

// Follows one trigger through the required order: the set state is queried first, then the single
// trigger's state. A core state query in between makes the set state stale again.
TEST_F(McdSarnBFake, TheTriggerStateHoldsOnlyRightAfterTheSetState) {
  uint32_t id = 0;
  ASSERT_EQ(Create(SarnTrig(MCD_TRIG_TYPE_RW, 0x20001000, 4), &id), 0u);
  mcd_trig_state_st st{};
  // The trigger exists, but the set state has not been queried yet, so this is a matter of order
  // with its own code, 0x101.
  EXPECT_EQ(con.QryTrigState(id, &st), 3u);
  EXPECT_EQ(con.ErrorInfo().error_code, 0x101u);
  mcd_trig_set_state_st set{};
  EXPECT_EQ(con.QryTrigSetState(&set), 0u);
  EXPECT_EQ(set.active, 1u);
  EXPECT_EQ(con.QryTrigState(id, &st), 0u);
  EXPECT_EQ(st.captured_valid, 1u);
  mcd_core_state_st core{};
  EXPECT_EQ(con.QryState(&core), 0u);
  EXPECT_EQ(con.QryTrigState(id, &st), 3u);
  EXPECT_STREQ(con.ErrorInfo().error_str,
               "mcd_qry_trig_set_state_f() was not called first or the trigger properties were modified since then");
  // The set state is still stale at this point, yet the unknown identifier is what gets reported,
  // so the identifier is checked first.
  EXPECT_EQ(con.QryTrigState(kSarnHw0 + 5, &st), 3u);
  EXPECT_EQ(con.ErrorInfo().error_code, 0x102u);
}

TEST_F(McdSarnBFake, BadInputGetsItsErrorAndLeavesTheTriggersAsTheyWere) {
  uint32_t id = 0;
  ASSERT_EQ(Create(SarnTrig(MCD_TRIG_TYPE_RW, 0x20001000, 4), &id), 0u);
  // None of these is the size of either trigger structure, and the size alone is enough for a
  // refusal, although type and action are valid.
  for (uint32_t size : {60u, 65u, 111u}) {
    mcd_trig_complex_core_st t{};
    t.struct_size = size;
    t.type = MCD_TRIG_TYPE_IP;
    t.action = MCD_TRIG_ACTION_DBG_DEBUG;
    EXPECT_EQ(con.CreateTrig(&t, &id), 3u);
    EXPECT_STREQ(con.ErrorInfo().error_str,
                 "Only the standard mcd_trig_simple_core_st and mcd_trig_complex_core_st are supported");
  }
  mcd_trig_complex_core_st complex{};
  complex.struct_size = sizeof complex;
  complex.type = MCD_TRIG_TYPE_IP;
  complex.option = MCD_TRIG_OPT_IMPL_SOFTWARE;
  complex.action = MCD_TRIG_ACTION_DBG_GLOBAL;
  complex.addr_start.address = 0x20000200;
  complex.addr_range = 2;
  EXPECT_EQ(con.CreateTrig(&complex, &id), 0u);
  mcd_trig_complex_core_st back{};
  // The stored trigger is a complex one and does not fit in 64 bytes. The call fails instead of
  // cutting the record short, and works with the full size.
  EXPECT_EQ(con.QryTrig(id, 64, &back), 3u);
  EXPECT_EQ(con.ErrorInfo().error_code, MCD_ERR_RESULT_TOO_LONG);
  EXPECT_EQ(con.QryTrig(id, sizeof back, &back), 0u);
  // The data trigger and the complex one; the three refused sizes added nothing.
  EXPECT_EQ(SarnTrigCount(con), 2u);

  // Register transactions: only halted, with known addresses and widths, without options.
  uint8_t data[8] = {};
  mcd_tx_st tx[2]{};
  tx[0].addr.mem_space_id = MCD_SARNB_REG_SPACE;
  tx[0].addr.address = 0x3C;
  tx[0].access_type = MCD_TX_AT_R;
  tx[0].data = data;
  tx[0].num_bytes = 4;
  // The second entry becomes a memory read with an option set. It takes part only when the list
  // count is 2, as in the last case below.
  tx[1] = tx[0];
  tx[1].addr.mem_space_id = 1;
  tx[1].addr.address = 0x20000000;
  tx[1].options = MCD_TX_OPT_ATOMIC_WITH_NEXT;
  mcd_txlist_st list{tx, 1, 0};
  // Only the register entry is in the list, and the core is still running, so the state check is
  // what refuses it.
  EXPECT_EQ(con.ExecuteTxlist(&list), 3u);
  EXPECT_STREQ(con.ErrorInfo().error_str, "Core registers can only be accessed while the core is in debug state");
  EXPECT_EQ(con.ErrorInfo().error_code, 0x2100u);
  // The cases that follow need a halted core; without this stop each would end with the debug
  // state error instead of its own.
  EXPECT_EQ(con.Stop(0), 0u);
  mcd_core_state_st core{};
  ASSERT_EQ(con.QryState(&core), 0u);
  EXPECT_EQ(core.state, 3u);
  EXPECT_EQ(core.event, 0x10u);

  // Each case spoils one thing: an address with no register, a 2-byte access to a 4-byte register,
  // and a second transaction that carries an option.
  struct Case {
    uint64_t address;
    uint32_t bytes, accessType;
    uint32_t count;
    uint32_t code;
    const char* text;
  } cases[] = {
      {0x4C, 4, MCD_TX_AT_R, 1, 0x2100,
       "Transaction implies register in core register address space, but with unrecognized address"},
      {0x3C, 2, MCD_TX_AT_W, 1, 0x2101, "Attempted to access core register with non-matching access width"},
      {0x3C, 4, MCD_TX_AT_R, 2, 0x2102,
       "All mcd_tx_st::options values must equal MCD_TX_OPT_DEFAULT when any registers are involved."},
  };
  for (const Case& c : cases) {
    tx[0].addr.address = c.address;
    tx[0].num_bytes = c.bytes;
    tx[0].access_type = c.accessType;
    // Built anew each time because the call writes the number of completed transactions into the
    // list.
    list = mcd_txlist_st{tx, c.count, 0};
    EXPECT_EQ(con.ExecuteTxlist(&list), 3u) << c.text;
    EXPECT_EQ(con.ErrorInfo().error_code, c.code) << c.text;
    EXPECT_STREQ(con.ErrorInfo().error_str, c.text);
  }
  EXPECT_EQ(list.num_tx_ok, 1u);  // the register read before the transaction with options

  // A register list that works: a write, then a memory read, then a read back.
  uint8_t value[4] = {0x78, 0x56, 0x34, 0x12}, again[4] = {};
  mcd_tx_st mixed[3]{};
  // Copies what the last case left in the entry, including its width of 4 bytes. If a case with
  // another width were added at the end, this list would be refused.
  mixed[0] = tx[0];
  mixed[0].addr.address = 0x00;
  mixed[0].access_type = MCD_TX_AT_W;
  mixed[0].data = value;
  mixed[1] = tx[1];
  // The option has to go, since a list with registers in it accepts only the default.
  mixed[1].options = 0;
  mixed[2] = mixed[0];
  mixed[2].access_type = MCD_TX_AT_R;
  mixed[2].data = again;
  list = mcd_txlist_st{mixed, 3, 0};
  EXPECT_EQ(con.ExecuteTxlist(&list), 0u) << con.ErrorInfo().error_str;
  EXPECT_EQ(list.num_tx_ok, 3u);
  // The bytes 78 56 34 12 are least significant first and so read back as 0x12345678.
  EXPECT_EQ(zan_get_u32(again), 0x12345678u);

  // Null arrays with counts.
  uint32_t n = 3;
  EXPECT_EQ(con.QryRegMap(0, 0, &n, nullptr), 3u);
  EXPECT_EQ(con.ErrorInfo().error_code, MCD_ERR_PARAM);
  // The count is not set again between these calls, so they rely on a refusal leaving it above
  // zero. At zero the same call would be a valid request for the number.
  EXPECT_EQ(con.QryMemSpaces(0, &n, nullptr), 3u);
  EXPECT_EQ(con.QryCoreModes(0, &n, nullptr), 3u);
  EXPECT_EQ(con.QryTrigSet(0, &n, nullptr), 3u);
  list = mcd_txlist_st{nullptr, 2, 0};
  EXPECT_EQ(con.ExecuteTxlist(&list), 3u);
  EXPECT_EQ(con.ErrorInfo().error_code, MCD_ERR_PARAM);
  EXPECT_EQ(con.CreateTrig(nullptr, &id), 3u);
  EXPECT_EQ(con.Step(0, MCD_CORE_STEP_TYPE_CYCLES, 1), 3u);
  EXPECT_STREQ(con.ErrorInfo().error_str,
               "Only MCD_CORE_STEP_TYPE_INSTR and MCD_CORE_STEP_TYPE_CUSTOM_LO are supported");
  // The argument is a bit vector of reset classes: 1 selects class 0, and 2 would select class 1,
  // which does not exist.
  EXPECT_EQ(con.Rst(2, 0), 3u);
  EXPECT_EQ(con.ErrorInfo().error_code, 0x102u);
  EXPECT_EQ(SarnTrigCount(con), 2u);
}

namespace {

// An opened Cortex-M core through the library's exports, against LOMA on krvsim.
class McdSarnBLoma : public McdLomaRig {
 protected:
  // Both handles start as null so that TearDown can tell how far SetUp got and close only what was
  // opened.
  mcd_server_st* server = nullptr;
  mcd_core_st* core = nullptr;

  void SetUp() override {
    McdLomaRig::SetUp();
    if (HasFatalFailure()) return;
    mcd_api_version_st v{1, 1, "SPRINT Release"};
    mcd_impl_version_info_st impl{};
    ASSERT_EQ(mcd_initialize_f(&v, &impl), 0u);
    ASSERT_NO_FATAL_FAILURE(StartLoma());
    const std::string config =
        "McdServerName=\"LOMA\" McdAccHw=\"ZAN JTAG SIM SIMJ0001\" McdAccHw.Frequency=1000000 "
        "McdExitIfLastClient=false";
    ASSERT_EQ(mcd_open_server_f("", config.c_str(), &server), 0u) << LibError();
    mcd_core_con_info_st system{}, info{};
    uint32_t n = 1;
    ASSERT_EQ(mcd_qry_systems_f(0, &n, &system), 0u);
    // Set again because the previous query wrote its result into the count, which is the room
    // offered to the next one.
    n = 1;
    ASSERT_EQ(mcd_qry_cores_f(&system, 0, &n, &info), 0u);
    ASSERT_EQ(mcd_open_core_f(&info, &core), 0u) << LibError();
  }
  // The core goes first, since a server with connected cores refuses to close. The library is shut
  // down before the rig ends LOMA.
  void TearDown() override {
    if (core) {
      EXPECT_EQ(mcd_close_core_f(core), 0u) << Error();
    }
    if (server) mcd_close_server_f(server);
    mcd_exit_f();
    McdLomaRig::TearDown();
  }
  static std::string LibError() {
    mcd_error_info_st e{};
    mcd_qry_error_info_f(nullptr, &e);
    return e.error_str;
  }
  // Reads the error kept for the open core, whereas LibError passes null and gets the library's
  // own. SetUp uses that one because it has no core yet.
  mcd_error_info_st ErrorRecord() const {
    mcd_error_info_st e{};
    mcd_qry_error_info_f(core, &e);
    return e;
  }
  std::string Error() const { return ErrorRecord().error_str; }

  // Wraps one memory access in a list of one transaction. It does not halt the core, as memory can
  // be accessed while the core runs.
  mcd_return_et Memory(uint32_t address, uint32_t accessType, uint8_t* data, uint32_t bytes) {
    mcd_tx_st tx{};
    tx.addr.address = address;
    tx.addr.mem_space_id = 1;
    tx.access_type = accessType;
    tx.data = data;
    tx.num_bytes = bytes;
    mcd_txlist_st list{&tx, 1, 0};
    return mcd_execute_txlist_f(core, &list);
  }
  // The value goes both ways: it is packed into the buffer before the call and unpacked
  // afterwards, whether the access reads or writes. Callers clear it before a read so that an old
  // value can't pass for the result.
  mcd_return_et Register(uint32_t address, uint32_t accessType, uint32_t* value) {
    uint8_t buf[4];
    zan_put_u32(buf, *value);
    mcd_tx_st tx{};
    tx.addr.address = address;
    tx.addr.mem_space_id = MCD_SARNB_REG_SPACE;
    tx.access_type = accessType;
    tx.data = buf;
    tx.num_bytes = 4;
    mcd_txlist_st list{&tx, 1, 0};
    const mcd_return_et r = mcd_execute_txlist_f(core, &list);
    *value = zan_get_u32(buf);
    return r;
  }
  // EXPECT is used because a googletest ASSERT can't appear in a function that returns a value. A
  // failed read is recorded as a failure of the test.
  uint32_t Pc() {
    uint32_t pc = 0;
    EXPECT_EQ(Register(0x3C, MCD_TX_AT_R, &pc), 0u) << Error();
    return pc;
  }
  // The state once the core has left the running state (bounded).
  mcd_core_state_st WaitStopped() {
    mcd_core_state_st st{};
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // There is no sleep: the queries are themselves probe traffic, which moves the simulated core
    // on. After ten seconds the last state is returned as it is, so callers have to check it.
    while (std::chrono::steady_clock::now() < end) {
      EXPECT_EQ(mcd_qry_state_f(core, &st), 0u) << Error();
      if (st.state != MCD_CORE_STATE_RUNNING) break;
    }
    return st;
  }
  // Halts the core and starts a program of NOPs at `pc` in RAM.
  void HaltInProgram(uint32_t pc, uint32_t halfwords = 256) {
    ASSERT_EQ(mcd_stop_f(core, FALSE), 0u) << Error();
    // The halt is confirmed before going on, because the register writes below are refused outside
    // debug state.
    ASSERT_EQ(WaitStopped().state, MCD_CORE_STATE_DEBUG);
    // The default of 256 halfwords fills 512 bytes, so a program at 0x20000100 runs up to
    // 0x200002FF.
    std::vector<uint8_t> nops(2 * halfwords);
    for (uint32_t i = 0; i < halfwords; ++i) {
      // The Thumb NOP is 0xBF00, stored low byte first.
      nops[2 * i] = 0x00;
      nops[2 * i + 1] = 0xBF;
    }
    ASSERT_EQ(Memory(pc, MCD_TX_AT_W, nops.data(), static_cast<uint32_t>(nops.size())), 0u) << Error();
    // Bit 24 is the Thumb state bit. A Cortex-M core executes only Thumb code and would fault on
    // the first instruction without it.
    uint32_t xpsr = 0x01000000;  // Thumb
    ASSERT_EQ(Register(0x40, MCD_TX_AT_W, &xpsr), 0u) << Error();
    ASSERT_EQ(Register(0x3C, MCD_TX_AT_W, &pc), 0u) << Error();
  }
  uint32_t CreateTrig(mcd_trig_simple_core_st t) {
    uint32_t id = 0;
    EXPECT_EQ(mcd_create_trig_f(core, &t, &id), 0u) << Error();
    return id;
  }
};

// The fixture's whole setup is reused; the rig asks for the board through a virtual function, so
// the override is enough.
class McdSarnBLomaM0 : public McdSarnBLoma {
 protected:
  const char* Board() override { return "cortex-m0.ini"; }
};

// A Cortex-M4 board whose DWT comparators keep only the functions 4 and 7.
class McdSarnBLomaRwOnly : public McdSarnBLoma {
 protected:
  // Both texts are 17 characters long. If the board file no longer contains the first one, the
  // board stays unchanged and the refusal expected by the test would not occur.
  std::string BoardText() override {
    std::string text = sim::test::BoardFileText("cortex-m4.ini");
    const size_t at = text.find("dwt_functions=4-7");
    if (at != std::string::npos) text.replace(at, 17, "dwt_functions=4,7");
    return text;
  }
};

}  // namespace

TEST_F(McdSarnBLoma, DescribesTheM4CoreAndMovesMemoryAndRegisters) {
  uint32_t n = 0;
  EXPECT_EQ(mcd_qry_reg_map_f(core, 0, 0, &n, nullptr), 0u);
  EXPECT_EQ(n, 57u);
  mcd_register_group_st group{};
  n = 1;
  ASSERT_EQ(mcd_qry_reg_groups_f(core, 0, &n, &group), 0u);
  EXPECT_STREQ(group.reg_group_name, "SarnB registers");
  EXPECT_EQ(group.n_registers, 57u);
  EXPECT_EQ(mcd_qry_reg_map_f(core, 1, 0, &n, nullptr), 3u);
  EXPECT_EQ(ErrorRecord().error_code, 0x1441u);
  mcd_trig_info_st trig{};
  ASSERT_EQ(mcd_qry_trig_info_f(core, &trig), 0u);
  EXPECT_EQ(trig.trig_number, 10u);

  // 4 KiB of RAM, written and read back, as the simulated memory holds it.
  std::vector<uint8_t> out(4096), in(4096);
  // Neighbouring bytes differ by 7 (3, 10, 17 and so on), so bytes that are swapped or shifted by
  // a few places show up.
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(i * 7 + 3);
  ASSERT_EQ(Memory(0x20000000, MCD_TX_AT_W, out.data(), 4096), 0u) << Error();
  ASSERT_EQ(Memory(0x20000000, MCD_TX_AT_R, in.data(), 4096), 0u) << Error();
  EXPECT_EQ(in, out);
  // Looks at the simulator's memory directly, so a write and a read that are wrong in the same way
  // can't cancel out.
  EXPECT_EQ(Peek(0x20000000, 4096), out);

  // Registers only in debug state; a stop reports the stop event.
  uint32_t value = 0;
  // The core has been running since it was opened: the memory access above worked, but a register
  // access is refused until the stop.
  EXPECT_EQ(Register(0x00, MCD_TX_AT_R, &value), 3u);
  EXPECT_EQ(ErrorRecord().error_code, 0x2100u);
  EXPECT_EQ(mcd_stop_f(core, FALSE), 0u) << Error();
  mcd_core_state_st st = WaitStopped();
  EXPECT_EQ(st.state, MCD_CORE_STATE_DEBUG);
  EXPECT_EQ(st.event, 0x10u);
  value = 0xCAFE0001;
  EXPECT_EQ(Register(0x00, MCD_TX_AT_W, &value), 0u) << Error();
  value = 0;
  EXPECT_EQ(Register(0x00, MCD_TX_AT_R, &value), 0u) << Error();
  EXPECT_EQ(value, 0xCAFE0001u);
  value = 0x3F800000;
  EXPECT_EQ(Register(0x100, MCD_TX_AT_W, &value), 0u) << Error();  // S0
}

// The same queries as on the M4 give 24 registers and 6 triggers instead of 57 and 10, so the
// connection has to derive both from the connected core.
TEST_F(McdSarnBLomaM0, DescribesTheM0Core) {
  uint32_t n = 0;
  EXPECT_EQ(mcd_qry_reg_map_f(core, 0, 0, &n, nullptr), 0u);
  EXPECT_EQ(n, 24u);
  mcd_register_group_st group{};
  n = 1;
  ASSERT_EQ(mcd_qry_reg_groups_f(core, 0, &n, &group), 0u);
  EXPECT_STREQ(group.reg_group_name, "SarnA registers");
  mcd_trig_info_st trig{};
  ASSERT_EQ(mcd_qry_trig_info_f(core, &trig), 0u);
  EXPECT_EQ(trig.trig_number, 6u);
}

TEST_F(McdSarnBLoma, ASoftwareTriggerInRamIsHitAndSteppedOver) {
  ASSERT_NO_FATAL_FAILURE(HaltInProgram(0x20000100));
  // No implementation is asked for. The address is in RAM, where a breakpoint instruction can be
  // written, so the identifier comes from the software range.
  const uint32_t first = CreateTrig(SarnTrig(MCD_TRIG_TYPE_IP, 0x20000120, 2));
  const uint32_t second = CreateTrig(SarnTrig(MCD_TRIG_TYPE_IP, 0x20000160, 2));
  EXPECT_EQ(first, kSarnSw0);
  EXPECT_EQ(second, kSarnSw0 + 1);

  ASSERT_EQ(mcd_run_f(core, FALSE), 0u) << Error();
  mcd_core_state_st st = WaitStopped();
  ASSERT_EQ(st.state, MCD_CORE_STATE_DEBUG);
  EXPECT_EQ(st.event, MCD_CORE_EVENT_TRIGGER_CHANGE);
  EXPECT_EQ(st.trig_id, first);
  EXPECT_EQ(Pc(), 0x20000120u);
  // While halted the program's own instructions are in memory.
  EXPECT_EQ(Peek(0x20000120, 2), (std::vector<uint8_t>{0x00, 0xBF}));
  // The second trigger has not been hit, yet its breakpoint instruction is gone too: a halt
  // restores the memory of both.
  EXPECT_EQ(Peek(0x20000160, 2), (std::vector<uint8_t>{0x00, 0xBF}));
  // The set state has to be queried before the state of a single trigger.
  mcd_trig_set_state_st set{};
  ASSERT_EQ(mcd_qry_trig_set_state_f(core, &set), 0u);
  mcd_trig_state_st ts{};
  ASSERT_EQ(mcd_qry_trig_state_f(core, first, &ts), 0u) << Error();
  EXPECT_EQ(ts.captured, 1u);

  // Running on from the trigger executes its instruction once and stops at the next one.
  ASSERT_EQ(mcd_run_f(core, FALSE), 0u) << Error();
  st = WaitStopped();
  ASSERT_EQ(st.state, MCD_CORE_STATE_DEBUG);
  // Had the breakpoint at 0x20000120 been met again, the core would have stopped there and
  // reported the first trigger.
  EXPECT_EQ(st.trig_id, second);
  EXPECT_EQ(Pc(), 0x20000160u);
}

TEST_F(McdSarnBLoma, ARunOnACoreLastSeenRunningLeavesItWhereItHalted) {
  ASSERT_NO_FATAL_FAILURE(HaltInProgram(0x20000100));
  const uint32_t first = CreateTrig(SarnTrig(MCD_TRIG_TYPE_IP, 0x20000120, 2));
  // This trigger tells the outcomes apart: if the second run did resume the core, it would stop
  // here and report this identifier.
  CreateTrig(SarnTrig(MCD_TRIG_TYPE_IP, 0x20000160, 2));
  ASSERT_EQ(mcd_run_f(core, FALSE), 0u) << Error();
  // The core halts at the first trigger (the simulated core moves with the probe's traffic: RAM
  // reads); the library is not asked about its state before the next run.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The halt is watched through the simulator's own control channel, so the library still believes
  // that the core is running. The memory reads keep the core moving, at an address beyond the
  // program's end at 0x200002FF.
  while (StateField(Control("state"), "core") != "halted" && std::chrono::steady_clock::now() < end) {
    uint8_t word[4];
    ASSERT_EQ(Memory(0x20000400, MCD_TX_AT_R, word, 4), 0u) << Error();
  }
  // Separates a real halt from a loop that merely ran out of time.
  ASSERT_EQ(StateField(Control("state"), "core"), "halted");
  // The run answers at once and the core stays put: the next state query reports the halt.
  ASSERT_EQ(mcd_run_f(core, FALSE), 0u) << Error();
  EXPECT_EQ(StateField(Control("state"), "core"), "halted");
  const mcd_core_state_st st = WaitStopped();
  ASSERT_EQ(st.state, MCD_CORE_STATE_DEBUG);
  EXPECT_EQ(st.event, MCD_CORE_EVENT_TRIGGER_CHANGE);
  EXPECT_EQ(st.trig_id, first);
  EXPECT_EQ(Pc(), 0x20000120u);
}

TEST_F(McdSarnBLoma, HardwareTriggersHitInFlashAndOnData) {
  // Erased flash executes as 32-bit instructions; the FPB stops the core there.
  ASSERT_EQ(mcd_stop_f(core, FALSE), 0u) << Error();
  ASSERT_EQ(WaitStopped().state, MCD_CORE_STATE_DEBUG);
  // The program counter starts at 0x100, 32 bytes before the trigger at 0x120, so the core has to
  // run into it.
  uint32_t xpsr = 0x01000000, pc = 0x100;
  ASSERT_EQ(Register(0x40, MCD_TX_AT_W, &xpsr), 0u) << Error();
  ASSERT_EQ(Register(0x3C, MCD_TX_AT_W, &pc), 0u) << Error();
  mcd_trig_simple_core_st flash = SarnTrig(MCD_TRIG_TYPE_IP, 0x120, 2);
  const uint32_t id = CreateTrig(flash);
  EXPECT_EQ(id, kSarnHw0);
  // Puts the trigger set in place ahead of the run. The data trigger further down is hit without
  // this call.
  ASSERT_EQ(mcd_activate_trig_set_f(core), 0u) << Error();
  ASSERT_EQ(mcd_run_f(core, FALSE), 0u) << Error();
  mcd_core_state_st st = WaitStopped();
  ASSERT_EQ(st.state, MCD_CORE_STATE_DEBUG);
  EXPECT_EQ(st.trig_id, id);
  EXPECT_EQ(Pc(), 0x120u);
  // Gives hardware slot 0 back, which is why the data trigger below receives kSarnHw0 as well.
  ASSERT_EQ(mcd_remove_trig_f(core, id), 0u) << Error();

  // A read-write data trigger: the running program's access stops the core.
  ASSERT_NO_FATAL_FAILURE(HaltInProgram(0x20000200, 2048));
  const uint32_t data = CreateTrig(SarnTrig(MCD_TRIG_TYPE_RW, 0x20008000, 4));
  EXPECT_EQ(data, kSarnHw0);
  ASSERT_EQ(mcd_run_f(core, FALSE), 0u) << Error();
  // Queried once instead of waiting for a stop: the core must be seen running before the access is
  // made. The 2048 NOPs take up 4096 bytes, which leaves it room to keep going.
  ASSERT_EQ(mcd_qry_state_f(core, &st), 0u) << Error();
  ASSERT_EQ(st.state, MCD_CORE_STATE_RUNNING);
  // NOPs touch no data, so the simulator is told to make the access to the watched address.
  EXPECT_EQ(Control("access 0x20008000 4 w 5"), "ok");
  st = WaitStopped();
  ASSERT_EQ(st.state, MCD_CORE_STATE_DEBUG);
  EXPECT_EQ(st.event, MCD_CORE_EVENT_TRIGGER_CHANGE);
  EXPECT_EQ(st.trig_id, data);
}

TEST_F(McdSarnBLomaRwOnly, AReadTriggerIsRefusedWhereTheDwtKeepsOnlyRw) {
  mcd_trig_simple_core_st t = SarnTrig(MCD_TRIG_TYPE_READ, 0x20008000, 4);
  uint32_t id = 0;
  EXPECT_EQ(mcd_create_trig_f(core, &t, &id), 3u);
  EXPECT_EQ(Error(),
            "Triggers of type MCD_TRIG_TYPE_READ are not supported by the currently connected processor (but type "
            "MCD_TRIG_TYPE_RW is)");
  // Still the first hardware slot, so the refused read trigger did not take one.
  EXPECT_EQ(CreateTrig(SarnTrig(MCD_TRIG_TYPE_RW, 0x20008000, 4)), kSarnHw0);
}

TEST_F(McdSarnBLoma, StepsAndResets) {
  ASSERT_NO_FATAL_FAILURE(HaltInProgram(0x20000300));
  ASSERT_EQ(mcd_step_f(core, FALSE, MCD_CORE_STEP_TYPE_INSTR, 1), 0u) << Error();
  // A NOP is 2 bytes long: one step leads from 0x20000300 to 0x20000302, and the three steps that
  // follow to 0x20000308.
  EXPECT_EQ(Pc(), 0x20000302u);
  ASSERT_EQ(mcd_step_f(core, FALSE, MCD_CORE_STEP_TYPE_CUSTOM_LO, 3), 0u) << Error();
  EXPECT_EQ(Pc(), 0x20000308u);

  // The first argument selects reset class 0 by its bit, and TRUE asks for the core to be halted
  // after the reset, which the state then confirms.
  ASSERT_EQ(mcd_rst_f(core, 1, TRUE), 0u) << Error();
  mcd_core_state_st st = WaitStopped();
  EXPECT_EQ(st.state, MCD_CORE_STATE_DEBUG);
  EXPECT_EQ(mcd_rst_f(core, 2, FALSE), 3u);
  EXPECT_EQ(ErrorRecord().error_code, 0x102u);
}
