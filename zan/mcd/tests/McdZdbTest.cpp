// The connection over the ZDB layer through the library's exports, against LOMA on krvsim's 16-bit
// core boards (pemrel.ini, fennic-2.ini) and the 8-bit board (bravel.ini); and the C client's
// session on each.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "zan/mcd/CoreConZdb.h"
#include "zan/mcd/McdZanPort.h"
#include "zan/mcd/tests/McdLomaRig.h"

namespace {

constexpr uint32_t kMcdZdbOstrelCode = 0xFF8000;  // straight-line code in the 16-bit board's RAM
// The 8-bit tests set the program counter here with two bytes, low byte 0x00 first and then 0x01.
constexpr uint32_t kMcdZdbBravelCode = 0x0100;

// Fixture that opens core 0 through the exported C functions before each test. Derived fixtures
// override the virtuals below to choose board, adapter and server; SetUp reads them, so the
// connection sequence is written once.
class McdZdbLoma : public McdLomaRig {
 protected:
  mcd_server_st* server = nullptr;
  std::vector<mcd_core_con_info_st> infos;
  // Null while no core is open. TearDown closes whatever is set here, so a test that closes the
  // core itself must put this back to null.
  mcd_core_st* core = nullptr;

  const char* Board() override { return "pemrel.ini"; }
  virtual const char* AccHw() { return "ZAN JTAG over USB SIM SIMP0001"; }
  virtual const char* ServerProgram() { return "LOMA"; }
  virtual const char* ServerName() { return "LOMA"; }
  virtual const char* ServerConfig() { return ""; }
  // The line break keeps a section header in Extra() from joining the last line of the board file.
  std::string BoardText() override { return sim::test::BoardFileText(Board()) + "\n" + Extra(); }
  std::string Extra() override { return "[core]\nsteps_per_batch=4\n"; }

  void SetUp() override {
    McdLomaRig::SetUp();
    // A fatal assertion leaves just the function it stands in, so a failure in the base set-up has
    // to be looked for here before its hub is used.
    if (HasFatalFailure()) return;
    mcd_api_version_st v{1, 1, "SPRINT Release"};
    mcd_impl_version_info_st impl{};
    ASSERT_EQ(mcd_initialize_f(&v, &impl), 0u);
    ASSERT_TRUE(loma.Start(hub.port, ServerProgram(), ServerConfig())) << loma.Output();
    std::string config = std::string("McdServerName=\"") + ServerName() + "\" ";
    // With an empty adapter name the key is left out of the configuration altogether, rather than
    // sent with an empty value.
    if (*AccHw()) config += std::string("McdAccHw=\"") + AccHw() + "\" ";
    config += "McdAccHw.Frequency=1000000 McdExitIfLastClient=false";
    mcd_return_et r = MCD_RET_ACT_HANDLE_ERROR;
    // The server may not be taking connections yet when Start returns, so opening is tried up to
    // 100 times with 50 ms pauses, about 5 seconds plus the calls themselves. r begins as an error
    // so that the loop runs at least once.
    for (int i = 0; i < 100 && r != MCD_RET_ACT_NONE; ++i) {
      r = mcd_open_server_f("", config.c_str(), &server);
      if (r != MCD_RET_ACT_NONE) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_EQ(r, 0u);
    mcd_core_con_info_st system{};
    uint32_t n = 1;
    ASSERT_EQ(mcd_qry_systems_f(0, &n, &system), 0u);
    // A count of zero with a null array asks how many cores there are; the second call then fills
    // a vector of exactly that size.
    n = 0;
    ASSERT_EQ(mcd_qry_cores_f(&system, 0, &n, nullptr), 0u);
    ASSERT_GE(n, 1u);
    infos.resize(n);
    ASSERT_EQ(mcd_qry_cores_f(&system, 0, &n, infos.data()), 0u);
    const mcd_return_et o = mcd_open_core_f(&infos[0], &core);
    // Opening can report an event instead of plain success. Both count as open, and the handle is
    // checked separately.
    ASSERT_TRUE(o == MCD_RET_ACT_NONE || o == MCD_RET_ACT_HANDLE_EVENT) << Error();
    ASSERT_NE(core, nullptr);
  }
  void TearDown() override {
    // This also runs when SetUp stopped halfway, hence the null tests. The order is the reverse of
    // opening: core, server, library, and last the rig underneath them.
    if (core) {
      EXPECT_EQ(mcd_close_core_f(core), 0u) << Error();
    }
    if (server) mcd_close_server_f(server);
    mcd_exit_f();
    McdLomaRig::TearDown();
  }
  // Gives the code and text in one string, such as "258 Parameter passed is not correct", which
  // tests compare whole or by its leading code. The core is still null here if opening it failed
  // in SetUp.
  std::string Error() const {
    mcd_error_info_st e{};
    mcd_qry_error_info_f(core, &e);
    return std::to_string(e.error_code) + " " + e.error_str;
  }
  // The entry keeps the caller's pointer and copies nothing, so the buffer must live until the
  // list has been executed. Fields not set here stay zero.
  static mcd_tx_st Tx(uint32_t address, uint32_t type, uint8_t* data, uint32_t bytes) {
    mcd_tx_st tx{};
    tx.addr.address = address;
    tx.access_type = type;
    tx.data = data;
    tx.num_bytes = bytes;
    return tx;
  }
  // Runs a list of one entry and returns its result. The list is local, so its count of finished
  // entries is lost; tests that need the count build their own list.
  mcd_return_et Transfer(uint32_t address, uint32_t type, uint8_t* data, uint32_t bytes) {
    mcd_tx_st tx = Tx(address, type, data, bytes);
    mcd_txlist_st list{&tx, 1, 0};
    return mcd_execute_txlist_f(core, &list);
  }
  // Pass 4 on the 16-bit boards and 2 on the 8-bit one, never more than the buffer's four bytes.
  // The buffer starts at zero, so a two-byte read of 0x10 0x01 gives 0x00000110.
  uint32_t Pc(uint32_t bytes) {
    uint8_t b[4] = {};
    EXPECT_EQ(Transfer(MCD_ZDB_PC_REGISTER, MCD_TX_AT_R, b, bytes), 0u) << Error();
    return zan_get_u32(b);
  }
  // All four bytes are filled, low byte first, so a two-byte write sends the low half of pc.
  void SetPc(uint32_t pc, uint32_t bytes) {
    uint8_t b[4];
    zan_put_u32(b, pc);
    EXPECT_EQ(Transfer(MCD_ZDB_PC_REGISTER, MCD_TX_AT_W, b, bytes), 0u) << Error();
  }
  mcd_core_state_st State() {
    mcd_core_state_st st{};
    EXPECT_EQ(mcd_qry_state_f(core, &st), 0u) << Error();
    return st;
  }
  // Polls until the core reports something other than running, so a sleeping core ends the wait
  // too. After 10 seconds it returns the last state without failing; callers must check what they
  // got.
  mcd_core_state_st WaitStopped() {
    mcd_core_state_st st{};
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
      st = State();
      if (st.state != MCD_CORE_STATE_RUNNING) break;
    }
    return st;
  }
  // Builds a trigger on one instruction address that puts the core into debug state. The option
  // picks hardware or software, or with 0 names neither.
  static mcd_trig_simple_core_st Ip(uint64_t address, uint32_t option) {
    mcd_trig_simple_core_st t{};
    t.struct_size = sizeof t;
    t.type = MCD_TRIG_TYPE_IP;
    t.action = MCD_TRIG_ACTION_DBG_DEBUG;
    t.option = static_cast<mcd_trig_opt_et>(option);
    t.addr_start.address = address;
    return t;
  }
  // A refusal is recorded but does not end the test, which goes on with whatever id the call left.
  uint32_t Create(uint64_t address, uint32_t option) {
    mcd_trig_simple_core_st t = Ip(address, option);
    uint32_t id = 0;
    EXPECT_EQ(mcd_create_trig_f(core, &t, &id), 0u) << Error();
    return id;
  }
};

class McdZdbFennic : public McdZdbLoma {
 protected:
  const char* Board() override { return "fennic-2.ini"; }
  const char* AccHw() override { return "ZAN JTAG over USB SIM SIMF0003"; }
};

class McdZdbBravel : public McdZdbLoma {
 protected:
  const char* Board() override { return "bravel.ini"; }
  const char* AccHw() override { return "ZAN JTAG over USB SIM SIMB0001"; }
  std::string Extra() override { return ""; }
  // A member rather than a test body, so that the fixture for the chip server can run the same
  // steps against its own board and server.
  void ProgramCounterListsAndBothTriggerKinds();
};

// The same 8-bit device behind the USB chip server.
class McdZdbChipBravel : public McdZdbBravel {
 protected:
  const char* Board() override { return "bravel-kind-c.ini"; }
  const char* AccHw() override { return ""; }
  const char* ServerProgram() override { return "zan_server_jtag_over_usb_chip"; }
  const char* ServerName() override { return "JTAG over USB Chip"; }
  const char* ServerConfig() override { return "ZAN_USB_MAX_DEVICES 1\n"; }
};

// The independent C client's session on the 16-bit board, the test itself no client.
class McdZdbClient : public McdLomaRig {
 protected:
  const char* Board() override { return "pemrel.ini"; }
  virtual const char* AccHw() { return "ZAN JTAG over USB SIM SIMP0001"; }
  std::string BoardText() override { return sim::test::BoardFileText(Board()) + "\n" + Extra(); }
  std::string Extra() override { return "[core]\nsteps_per_batch=4\n"; }

  // The client's lines from "open core" on.
  std::vector<std::string> Session(int* status) {
    // The adapter name contains spaces, so it is quoted to reach the client as one argument. The
    // server has to be running before this is called.
    const std::string command = std::string(KRV_TEST_BIN_DIR) + "/mcd_c_client " + KRV_BIN_DIR + "/mcdxzan.so LOMA '" +
                                AccHw() + "' 1000000 zdb";
    const std::vector<std::string> lines = McdCommandLines(command, status);
    // Drops the connection lines ahead of the marker. If the marker is not there, the result is
    // empty and the caller's comparison fails.
    const auto at = std::find(lines.begin(), lines.end(), "open core");
    return std::vector<std::string>(at, lines.end());
  }
};

class McdZdbClientBravel : public McdZdbClient {
 protected:
  const char* Board() override { return "bravel.ini"; }
  const char* AccHw() override { return "ZAN JTAG over USB SIM SIMB0001"; }
  std::string Extra() override { return ""; }
};

}  // namespace

TEST_F(McdZdbLoma, RegistersProgramCounterTriggersAndTheFirstRun) {
  EXPECT_STREQ(infos[0].core, "Core 0: OstrelV2");
  EXPECT_EQ(infos[0].core_type, 0x0363u);
  uint32_t n = 0;
  ASSERT_EQ(mcd_qry_reg_map_f(core, 0, 0, &n, nullptr), 0u);
  EXPECT_EQ(n, 19u);
  mcd_register_info_st regs[5] = {};
  // Starting at index 18 of 19 with room for five leaves one entry to return, and n comes back as
  // 1.
  n = 5;
  ASSERT_EQ(mcd_qry_reg_map_f(core, 0, 18, &n, regs), 0u);
  ASSERT_EQ(n, 1u);
  EXPECT_STREQ(regs[0].regname, "CPUCON2");
  EXPECT_EQ(regs[0].addr.address, 0xFE1Au);

  ASSERT_EQ(mcd_stop_f(core, FALSE), 0u) << Error();
  mcd_core_state_st st = State();
  EXPECT_EQ(st.state, MCD_CORE_STATE_DEBUG);
  EXPECT_EQ(st.event, MCD_CORE_EVENT_STOPPED);
  SetPc(kMcdZdbOstrelCode, 4);
  EXPECT_EQ(Pc(4), kMcdZdbOstrelCode);
  // A known word, 0x1234 with its low byte first, to be compared after the run.
  uint8_t scratch[2] = {0x34, 0x12};
  ASSERT_EQ(Transfer(0xE00000, MCD_TX_AT_W, scratch, 2), 0u) << Error();

  // Refusals: a software-only trigger, a trigger state before activation, a reset class not offered.
  mcd_trig_simple_core_st soft = Ip(kMcdZdbOstrelCode + 0x20, MCD_TRIG_OPT_IMPL_SOFTWARE);
  uint32_t id = 0;
  EXPECT_NE(mcd_create_trig_f(core, &soft, &id), 0u);
  EXPECT_EQ(Error(), "12800 Trigger type not supported");
  EXPECT_EQ(id, MCD_ZAN_TRIG_ID_FAILED);
  // The refused trigger does not stand in the way of this one at 0xFF8020. It exists from here on,
  // but becomes active with the run further down.
  const uint32_t code = Create(kMcdZdbOstrelCode + 0x20, 0);
  mcd_trig_state_st ts{};
  EXPECT_NE(mcd_qry_trig_state_f(core, code, &ts), 0u);
  EXPECT_EQ(Error().substr(0, 4), "257 ");
  // The argument is a bit vector, not an index: class 0 has vector 1, so 2 asks for class 1.
  EXPECT_NE(mcd_rst_f(core, 2, FALSE), 0u);
  EXPECT_EQ(Error(), "258 Parameter passed is not correct");

  // The first run steps through the scratch word and puts it back; the trigger hits.
  ASSERT_EQ(mcd_run_f(core, FALSE), 0u) << Error();
  st = WaitStopped();
  EXPECT_EQ(st.state, MCD_CORE_STATE_DEBUG);
  // Masked, because other event bits may be set along with this one.
  EXPECT_EQ(st.event & MCD_CORE_EVENT_TRIGGER_CHANGE, MCD_CORE_EVENT_TRIGGER_CHANGE);
  EXPECT_EQ(st.trig_id, code);
  EXPECT_EQ(Pc(4), kMcdZdbOstrelCode + 0x20);
  uint8_t back[2] = {};
  ASSERT_EQ(Transfer(0xE00000, MCD_TX_AT_R, back, 2), 0u) << Error();
  EXPECT_EQ(back[0], 0x34);
  EXPECT_EQ(back[1], 0x12);
  mcd_trig_set_state_st set{};
  ASSERT_EQ(mcd_qry_trig_set_state_f(core, &set), 0u) << Error();
  // The query that was refused before the run now succeeds, since the run has activated the
  // triggers.
  ASSERT_EQ(mcd_qry_trig_state_f(core, code, &ts), 0u) << Error();
  EXPECT_TRUE(ts.captured && ts.captured_valid);

  // A run from halt steps once before it activates the triggers: a trigger on the stop address
  // does not stop the core again.
  ASSERT_EQ(mcd_run_f(core, FALSE), 0u) << Error();
  EXPECT_EQ(State().state, MCD_CORE_STATE_RUNNING);
  // While the core runs, IP is the state record's (no program counter known).
  EXPECT_EQ(Pc(4), 0xFFFFFFFFu);
  // The step is asked of a running core and leaves it in debug state, with no separate stop before
  // it.
  ASSERT_EQ(mcd_step_f(core, FALSE, MCD_CORE_STEP_TYPE_INSTR, 1), 0u) << Error();
  EXPECT_EQ(State().state, MCD_CORE_STATE_DEBUG);

  // A core put to sleep.
  ASSERT_EQ(mcd_run_f(core, FALSE), 0u) << Error();
  ASSERT_EQ(Control("power sleep"), "ok");
  st = State();
  EXPECT_EQ(st.state, MCD_CORE_STATE_HALTED);
  EXPECT_STREQ(st.info_str, "Sleep Mode");
  // Power returns before TearDown closes the core and checks the result.
  ASSERT_EQ(Control("power on"), "ok");
}

TEST_F(McdZdbLoma, TheGeneralRegistersAreTheWordsWhereCpPoints) {
  ASSERT_EQ(mcd_stop_f(core, FALSE), 0u) << Error();
  uint8_t cpBytes[2] = {};
  ASSERT_EQ(Transfer(0xFE10, MCD_TX_AT_R, cpBytes, 2), 0u) << Error();
  // The shift binds tighter than the or: bytes 0x00 and 0xFC would give 0xFC00.
  const uint32_t cp = cpBytes[0] | cpBytes[1] << 8;
  // R0-R15 in one write, then each register of the map read back alone.
  std::vector<uint8_t> words(32);
  // Since 0x11 is odd, the 32 bytes all differ even after the cut to eight bits (i = 15 gives
  // 0x102, stored as 0x02), so a shifted or swapped register shows.
  for (size_t i = 0; i < words.size(); ++i) words[i] = static_cast<uint8_t>(0x11 * i + 3);
  ASSERT_EQ(Transfer(0x81002000, MCD_TX_AT_W, words.data(), 32), 0u) << Error();
  std::vector<uint8_t> page(32);
  // Read as plain memory at CP, the bytes must equal what went in through the register addresses.
  ASSERT_EQ(Transfer(cp, MCD_TX_AT_R, page.data(), 32), 0u) << Error();
  EXPECT_EQ(page, words) << std::hex << cp;
  mcd_register_info_st regs[19] = {};
  uint32_t n = 19;
  ASSERT_EQ(mcd_qry_reg_map_f(core, 0, 0, &n, regs), 0u);
  // Entries 1 to 16 of the map are R0 to R15, so entry r holds bytes 2(r-1) and 2(r-1)+1: entry 8
  // is R7, bytes 14 and 15.
  for (uint32_t r = 1; r <= 16; ++r) {
    uint8_t b[2] = {};
    ASSERT_EQ(Transfer(static_cast<uint32_t>(regs[r].addr.address), MCD_TX_AT_R, b, 2), 0u) << regs[r].regname;
    EXPECT_EQ(b[0], words[2 * (r - 1)]) << regs[r].regname;
    EXPECT_EQ(b[1], words[2 * (r - 1) + 1]) << regs[r].regname;
  }
  // The program counter and a register in one list.
  uint8_t pc[4] = {}, r7[2] = {};
  // Registers lie two bytes apart from 0x81002000, so R7 is at offset 14, or 0x0E.
  mcd_tx_st tx[2] = {Tx(MCD_ZDB_PC_REGISTER, MCD_TX_AT_R, pc, 4), Tx(0x8100200E, MCD_TX_AT_R, r7, 2)};
  mcd_txlist_st list{tx, 2, 0};
  ASSERT_EQ(mcd_execute_txlist_f(core, &list), 0u) << Error();
  EXPECT_EQ(list.num_tx_ok, 2u);
  EXPECT_EQ(r7[0], words[14]);
  // Past R15, or more than the program counter holds: refused, nothing done.
  uint8_t big[8] = {};
  // Offset 0x1E is R15, the last word of the 32 bytes, so a four-byte read would run two bytes
  // past it.
  EXPECT_EQ(Transfer(0x8100201E, MCD_TX_AT_R, big, 4), 3u);
  EXPECT_EQ(Error(), "8448 Attempted to access core register with non-matching access width");
  EXPECT_EQ(Transfer(MCD_ZDB_PC_REGISTER, MCD_TX_AT_R, big, 8), 3u);
  EXPECT_EQ(Error(), "8448 Attempted to access core register with non-matching access width");
  EXPECT_EQ(Transfer(MCD_ZDB_PC_REGISTER, MCD_TX_AT_W, big, 8), 3u);
  EXPECT_EQ(Error(), "8449 Attempted to access core register with non-matching access width");
  // The refused write carried zeros; the counter still has the value read in the list above.
  EXPECT_EQ(Pc(4), zan_get_u32(pc));
}

TEST_F(McdZdbFennic, TheNewerCoreStopsOnItsTrigger) {
  EXPECT_EQ(infos[0].core_type, 0x0363u);
  ASSERT_EQ(mcd_stop_f(core, FALSE), 0u) << Error();
  SetPc(kMcdZdbOstrelCode, 4);
  const uint32_t code = Create(kMcdZdbOstrelCode + 0x40, MCD_TRIG_OPT_IMPL_HARDWARE);
  ASSERT_EQ(mcd_run_f(core, FALSE), 0u) << Error();
  const mcd_core_state_st st = WaitStopped();
  EXPECT_EQ(st.trig_id, code);
  EXPECT_EQ(Pc(4), kMcdZdbOstrelCode + 0x40);
}

TEST_F(McdZdbBravel, ProgramCounterListsAndBothTriggerKinds) { ProgramCounterListsAndBothTriggerKinds(); }
TEST_F(McdZdbChipBravel, ProgramCounterListsAndBothTriggerKinds) { ProgramCounterListsAndBothTriggerKinds(); }

void McdZdbBravel::ProgramCounterListsAndBothTriggerKinds() {
  EXPECT_STREQ(infos[0].core, "Core 0: Bravel");
  EXPECT_EQ(infos[0].core_type, 0x0364u);
  mcd_register_info_st reg{};
  uint32_t n = 4;
  ASSERT_EQ(mcd_qry_reg_map_f(core, 0, 0, &n, &reg), 0u);
  EXPECT_EQ(n, 1u);
  EXPECT_STREQ(reg.regname, "PC");
  ASSERT_EQ(mcd_stop_f(core, FALSE), 0u) << Error();
  EXPECT_EQ(State().state, MCD_CORE_STATE_DEBUG);

  // A program-counter write and a memory read in one list: both done.
  uint8_t pc[2] = {static_cast<uint8_t>(kMcdZdbBravelCode), static_cast<uint8_t>(kMcdZdbBravelCode >> 8)};
  // Filled with a pattern so that a read that transferred nothing does not pass for real memory
  // contents.
  uint8_t memory[4] = {0xAA, 0xAA, 0xAA, 0xAA};
  mcd_tx_st tx[2] = {Tx(MCD_ZDB_PC_REGISTER, MCD_TX_AT_W, pc, 2), Tx(kMcdZdbBravelCode, MCD_TX_AT_R, memory, 4)};
  mcd_txlist_st list{tx, 2, 0};
  ASSERT_EQ(mcd_execute_txlist_f(core, &list), 0u) << Error();
  EXPECT_EQ(list.num_tx_ok, 2u);
  EXPECT_EQ(tx[1].num_bytes_ok, 4u);
  EXPECT_EQ(std::vector<uint8_t>(memory, memory + 4), Peek(kMcdZdbBravelCode, 4));
  EXPECT_EQ(Pc(2), kMcdZdbBravelCode);

  // From 0x0100 the core meets the hardware trigger at 0x0110 before the software one at 0x0120,
  // so the first stop must carry the first id.
  const uint32_t code = Create(kMcdZdbBravelCode + 0x10, MCD_TRIG_OPT_IMPL_HARDWARE);
  const uint32_t soft = Create(kMcdZdbBravelCode + 0x20, MCD_TRIG_OPT_IMPL_SOFTWARE);
  ASSERT_EQ(mcd_run_f(core, FALSE), 0u) << Error();
  mcd_core_state_st st = WaitStopped();
  EXPECT_EQ(st.trig_id, code);
  EXPECT_EQ(Pc(2), kMcdZdbBravelCode + 0x10);
  ASSERT_EQ(mcd_step_f(core, FALSE, MCD_CORE_STEP_TYPE_INSTR, 1), 0u) << Error();
  EXPECT_EQ(Pc(2), kMcdZdbBravelCode + 0x11);
  // With the hardware trigger gone, the next stop can come from the software trigger alone.
  ASSERT_EQ(mcd_remove_trig_f(core, code), 0u);
  ASSERT_EQ(mcd_run_f(core, FALSE), 0u) << Error();
  st = WaitStopped();
  EXPECT_EQ(st.trig_id, soft);
  // The counter reads as the address of the break byte itself, not the one after it.
  EXPECT_EQ(Pc(2), kMcdZdbBravelCode + 0x20);
  EXPECT_EQ(Peek(kMcdZdbBravelCode + 0x20, 1), (std::vector<uint8_t>{0xA5}));
  // Past the break byte it stands on: a step moves on by one, the byte planted again; a run from
  // it runs on.
  ASSERT_EQ(mcd_step_f(core, FALSE, MCD_CORE_STEP_TYPE_INSTR, 1), 0u) << Error();
  EXPECT_EQ(Pc(2), kMcdZdbBravelCode + 0x21);
  EXPECT_EQ(Peek(kMcdZdbBravelCode + 0x20, 1), (std::vector<uint8_t>{0xA5}));
  // Puts the core back on the break byte, where a run that did not first step over it would stop
  // again at once.
  SetPc(kMcdZdbBravelCode + 0x20, 2);
  ASSERT_EQ(mcd_run_f(core, FALSE), 0u) << Error();
  EXPECT_EQ(State().state, MCD_CORE_STATE_RUNNING);
  ASSERT_EQ(mcd_stop_f(core, FALSE), 0u) << Error();
  // How far the core got depends on timing, so only a lower bound is checked.
  EXPECT_GT(Pc(2), kMcdZdbBravelCode + 0x20);
  EXPECT_EQ(Peek(kMcdZdbBravelCode + 0x20, 1), (std::vector<uint8_t>{0xA5}));
  // Closing the core takes the break byte out of the program again.
  ASSERT_EQ(mcd_close_core_f(core), 0u) << Error();
  // Keeps TearDown from closing the core a second time.
  core = nullptr;
  EXPECT_EQ(Peek(kMcdZdbBravelCode + 0x20, 1), (std::vector<uint8_t>{0x00}));
}

TEST_F(McdZdbClient, WalksASessionOnThe16BitCore) {
  // A fatal failure inside StartLoma would otherwise return here and let the session go on without
  // a server.
  ASSERT_NO_FATAL_FAILURE(StartLoma());
  int status = -1;
  // The refused software trigger uses up no id, so the one that hits gets 0x51C00000. The step
  // then moves by a two-byte instruction, from 0xFF8010 to 0xFF8012.
  const std::vector<std::string> expected = {
      "open core",
      "registers 19 in \"CPU Registers\"",
      "register map 1 CPUCON2 at 0x0000FE1A",
      "stopped state 3 event 0x10",
      "software trigger 3 error 12800 Trigger type not supported",
      "trigger state 3 error 257 MCD API not used properly",
      "trigger 0x51C00000 hit: state 3 event 0x8 trigger 0x51C00000 pc 0x00FF8010",
      "step pc 0x00FF8012",
      "reset class 1 3 error 258 Parameter passed is not correct",
      "close core",
      "close server",
      "exit",
  };
  EXPECT_EQ(Session(&status), expected);
  EXPECT_EQ(status, 0);
}

TEST_F(McdZdbClientBravel, WalksASessionOnThe8BitCore) {
  ASSERT_NO_FATAL_FAILURE(StartLoma());
  int status = -1;
  // Here the software trigger is accepted and takes 0x51C00000, so the trigger that hits has the
  // next id, 0x51C00001. The step moves by one byte, from 0x0110 to 0x0111.
  const std::vector<std::string> expected = {
      "open core",
      "registers 1 in \"CPU Registers\"",
      "register map 1 PC at 0x81001000",
      "stopped state 3 event 0x10",
      "software trigger 0x51C00000",
      "trigger state 3 error 257 MCD API not used properly",
      "trigger 0x51C00001 hit: state 3 event 0x8 trigger 0x51C00001 pc 0x00000110",
      "step pc 0x00000111",
      "reset class 1 3 error 258 Parameter passed is not correct",
      "close core",
      "close server",
      "exit",
  };
  EXPECT_EQ(Session(&status), expected);
  EXPECT_EQ(status, 0);
}

// Works on the connection objects directly, with no server or open core: these answers depend on
// the core type given to the constructor.
TEST(McdZdbTables, AddressesRegistersModesAndResetClasses) {
  CCoreConZdb sixteen(0x0363), eight(0x0364);
  // The program counter's address is translated on the 16-bit core alone, and only as a full
  // 64-bit match: with bit 32 set it passes through unchanged, as an ordinary address does.
  struct Case {
    CCoreConZdb* con;
    uint64_t in;
    uint64_t out;
    uint8_t map;
  } cases[] = {
      {&sixteen, MCD_ZDB_PC_REGISTER, 0xB0100, MCD_ZAN_OPTION_MAP},
      {&sixteen, 0x100000000ull | MCD_ZDB_PC_REGISTER, 0x100000000ull | MCD_ZDB_PC_REGISTER, 0},
      {&sixteen, 0xFE18, 0xFE18, 0},
      {&eight, MCD_ZDB_PC_REGISTER, MCD_ZDB_PC_REGISTER, 0},
  };
  for (const Case& c : cases) {
    mcd_tx_st tx{};
    tx.addr.address = c.in;
    // A nonzero address space, to show that it is not handed on as the map: three of the rows
    // expect 0.
    tx.addr.addr_space_id = 7;
    uint64_t address = 0;
    // Starts nonzero so that an expected 0 must have been written by the call.
    uint8_t map = 0xFF;
    c.con->TranslateAddress(&tx, &address, &map);
    EXPECT_EQ(address, c.out) << std::hex << c.in;
    EXPECT_EQ(map, c.map) << std::hex << c.in;
  }
  uint32_t n = 1;
  mcd_register_info_st reg{};
  EXPECT_NE(eight.QryRegMap(1, 0, &n, &reg), 0u);
  // A refused query also clears the count, which went in as 1. As n is both input and output, it
  // is set again before the calls that follow.
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(eight.ErrorInfo().error_code, static_cast<uint32_t>(MCD_ERR_PARAM));
  n = 1;
  ASSERT_EQ(eight.QryRegMap(0, 0, &n, &reg), 0u);
  EXPECT_EQ(reg.regsize, 16u);
  EXPECT_TRUE(reg.has_side_effects_write);
  mcd_register_group_st group{};
  n = 1;
  EXPECT_NE(sixteen.QryRegGroups(1, &n, &group), 0u);
  n = 1;
  ASSERT_EQ(sixteen.QryRegGroups(0, &n, &group), 0u);
  EXPECT_EQ(group.n_registers, 19u);
  mcd_core_mode_info_st mode{};
  n = 1;
  // A start index past the last mode succeeds with a count of zero, whereas the register groups
  // above refuse the same index.
  ASSERT_EQ(sixteen.QryCoreModes(1, &n, &mode), 0u);
  EXPECT_EQ(n, 0u);
  n = 1;
  ASSERT_EQ(sixteen.QryCoreModes(0, &n, &mode), 0u);
  EXPECT_EQ(mode.core_mode, 1);
  EXPECT_STREQ(mode.name, "User");
  mcd_rst_info_st info{};
  ASSERT_EQ(sixteen.QryRstClassInfo(0, &info), 0u);
  EXPECT_EQ(info.class_vector, 1u);
  EXPECT_STREQ(info.info_str, "Power-On Reset (with PORST pin)");
  EXPECT_NE(sixteen.QryRstClassInfo(1, &info), 0u);
  // The refused query clears the vector that the previous call had set to 1.
  EXPECT_EQ(info.class_vector, 0u);
  mcd_memspace_st space{};
  n = 1;
  ASSERT_EQ(eight.QryMemSpaces(0, &n, &space), 0u);
  EXPECT_EQ(n, 1u);
  EXPECT_EQ(space.max_addr, 0xFFFFFFu);
  EXPECT_STREQ(space.mem_space_name, "Code and Data");
}
