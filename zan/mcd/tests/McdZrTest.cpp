// The 32-bit family's core connection through the library's exports, against LOMA on krvsim's
// 32-bit boards: a 1.3 core (zr13.ini), a 1.3.1 core with its monitor window, a single 1.6 core,
// the newer part's 1.6E core and the multi-core parts; and the address translation as a table.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "zan/mcd/CoreConZr.h"
#include "zan/mcd/McdZanCores.h"
#include "zan/mcd/McdZanPort.h"
#include "zan/mcd/include/mcd_zan.h"
#include "zan/mcd/tests/McdLomaRig.h"

namespace {

// The low 16 bits of a core's base are zero, so a register's address is the base ORed with its
// offset: 0xF7E10000 | 0xFE08 gives 0xF7E1FE08 for the program counter. The tests of the newer
// parts use the same offset with the bases 0xF8810000, 0xF8830000 and 0xF8850000.
constexpr uint32_t kZrBase13 = 0xF7E10000u;
constexpr uint32_t kZrStatusWord = 0xFD00, kZrPcWord = 0xFE08;

// Replaces the first `from` in `text` by `to`.
std::string ZrReplace(std::string text, const std::string& from, const std::string& to) {
  // Text that lacks `from` comes back unchanged and without a failure, so `from` has to match the
  // board file character for character; otherwise the test runs on the unedited board.
  const size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Cores of a 32-bit board opened through the exports.
class McdZrLoma : public McdLomaRig {
 protected:
  // SetUp can end before a server is open, so TearDown tests this pointer before closing it.
  mcd_server_st* server = nullptr;
  // Filled by SetUp with the cores of the system; the index into it is the one Open takes.
  std::vector<mcd_core_con_info_st> infos;
  // Core 0, opened by SetUp. It is also in `opened`, so TearDown closes it and a test must not.
  mcd_core_st* core = nullptr;

  const char* Board() override { return "zr13.ini"; }
  // An empty name makes SetUp leave the McdAccHw key out of the server configuration, as McdZrBox
  // does.
  virtual const char* AccHw() { return "ZAN JTAG over USB SIM SIMZ0013"; }
  virtual const char* ServerProgram() { return "LOMA"; }
  virtual const char* ServerName() { return "LOMA"; }
  virtual const char* ServerConfig() { return ""; }
  std::vector<std::string> ExtraArgs() override {
    // The rig's own trace arguments stay in front and a further --trace option is added; Trace()
    // and TraceCount read the resulting text back.
    std::vector<std::string> args = TraceArgs();
    args.insert(args.end(), {"--trace", "io,core32"});
    return args;
  }

  // The order matters: the rig comes up first because the server needs the hub's port, the library
  // is initialised before any other export is called, and the systems and cores can be listed only
  // once a server is open.
  void SetUp() override {
    McdLomaRig::SetUp();
    // A fatal assertion in the rig's SetUp only returns from that function, so without this check
    // the code below would run on a rig that is not up.
    if (HasFatalFailure()) return;
    mcd_api_version_st v{1, 1, "SPRINT Release"};
    mcd_impl_version_info_st impl{};
    ASSERT_EQ(mcd_initialize_f(&v, &impl), 0u);
    ASSERT_TRUE(loma.Start(hub.port, ServerProgram(), ServerConfig())) << loma.Output();
    std::string config = std::string("McdServerName=\"") + ServerName() + "\" ";
    if (*AccHw()) config += std::string("McdAccHw=\"") + AccHw() + "\" ";
    config += "McdAccHw.Frequency=1000000 McdExitIfLastClient=false";
    // A server's access hardware may come up a little after the server.
    mcd_return_et r = MCD_RET_ACT_HANDLE_ERROR;
    // At most 100 attempts with 50 ms after each failed one, which is about five seconds plus the
    // time of the calls. `r` starts as an error so that the loop is entered, and the assertion
    // after it reports the last attempt.
    for (int i = 0; i < 100 && r != MCD_RET_ACT_NONE; ++i) {
      r = mcd_open_server_f("", config.c_str(), &server);
      if (r != MCD_RET_ACT_NONE) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_EQ(r, 0u) << LibError();
    mcd_core_con_info_st system{};
    uint32_t n = 1;
    ASSERT_EQ(mcd_qry_systems_f(0, &n, &system), 0u);
    // A count of zero with a null buffer asks only for the number of cores. The vector is sized
    // from the answer, and the second call fills it.
    n = 0;
    ASSERT_EQ(mcd_qry_cores_f(&system, 0, &n, nullptr), 0u);
    infos.resize(n);
    if (n) {
      ASSERT_EQ(mcd_qry_cores_f(&system, 0, &n, infos.data()), 0u);
    }
    ASSERT_GE(infos.size(), 1u);
    core = Open(0);
    ASSERT_NE(core, nullptr);
  }
  // googletest also calls this after a SetUp that failed part of the way, so it must cope with no
  // opened cores and a null server. Cores are closed before their server, the server before
  // mcd_exit_f, and the rig, which holds the simulated board, goes last.
  void TearDown() override {
    for (mcd_core_st* c : opened) EXPECT_EQ(mcd_close_core_f(c), 0u) << Error(c);
    if (server) mcd_close_server_f(server);
    mcd_exit_f();
    McdLomaRig::TearDown();
  }
  mcd_core_st* Open(size_t index) {
    // The device key is written into a copy, so the records in `infos` stay as the library
    // returned them.
    mcd_core_con_info_st info = infos[index];
    mcd_zan_copy_text(info.device_key, sizeof info.device_key, DeviceKey());
    mcd_core_st* c = nullptr;
    const mcd_return_et r = mcd_open_core_f(&info, &c);
    // An event result also counts as opened, because it can come with a usable core. This is a
    // non-fatal check: on a failure the caller gets null and has to test for it.
    EXPECT_TRUE(r == MCD_RET_ACT_NONE || r == MCD_RET_ACT_HANDLE_EVENT) << r << " " << LibError();
    // Registering the core here hands its closing to TearDown.
    if (c) opened.push_back(c);
    return c;
  }
  virtual const char* DeviceKey() { return ""; }

  static std::string LibError() {
    // A null core asks for the library's own error record, which is where failures end up that
    // happen before a core exists, such as those of opening a server or a core.
    mcd_error_info_st e{};
    mcd_qry_error_info_f(nullptr, &e);
    return e.error_str;
  }
  static mcd_error_info_st ErrorRecord(const mcd_core_st* c) {
    mcd_error_info_st e{};
    mcd_qry_error_info_f(c, &e);
    return e;
  }
  static std::string Error(const mcd_core_st* c) { return ErrorRecord(c).error_str; }
  std::string Error() const { return Error(core); }

  // Sends a list with a single transaction. The zero-initialised record leaves the memory space at
  // 0, the only space this family offers, and core registers are reached the same way because they
  // have addresses in it. The caller sees the result but not the per-transaction counts; tests
  // that need those build their own list.
  mcd_return_et Memory(mcd_core_st* c, uint32_t address, uint32_t accessType, uint8_t* data, uint32_t bytes) {
    mcd_tx_st tx{};
    tx.addr.address = address;
    tx.access_type = accessType;
    tx.data = data;
    tx.num_bytes = bytes;
    mcd_txlist_st list{&tx, 1, 0};
    return mcd_execute_txlist_f(c, &list);
  }
  uint32_t Word(mcd_core_st* c, uint32_t address) {
    // The buffer is zeroed and the check is not fatal, so after a failed read the function returns
    // whatever arrived, or 0, and the test continues with the failure recorded. Bytes are taken
    // lowest first: 78 56 34 12 is 0x12345678.
    uint8_t b[4] = {};
    EXPECT_EQ(Memory(c, address, MCD_TX_AT_R, b, 4), 0u) << Error(c);
    return zan_get_u32(b);
  }
  void SetWord(mcd_core_st* c, uint32_t address, uint32_t value) {
    uint8_t b[4];
    zan_put_u32(b, value);
    EXPECT_EQ(Memory(c, address, MCD_TX_AT_W, b, 4), 0u) << Error(c);
  }
  mcd_core_state_st State(mcd_core_st* c) {
    mcd_core_state_st st{};
    EXPECT_EQ(mcd_qry_state_f(c, &st), 0u) << Error(c);
    return st;
  }
  // The state once the core has left the running state (bounded).
  mcd_core_state_st WaitStopped(mcd_core_st* c) {
    // Polls without a pause for up to ten seconds. On a timeout the last state is returned, still
    // running, and the caller's comparison with the debug state fails.
    mcd_core_state_st st{};
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
      st = State(c);
      if (st.state != MCD_CORE_STATE_RUNNING) break;
    }
    return st;
  }
  // Halts the core and puts it at `pc` in a program of 16-bit instructions (zero halfwords).
  void HaltInProgram(mcd_core_st* c, uint32_t base, uint32_t pc, uint32_t bytes = 256) {
    // The core must be in debug state before the last step, since a write of the program counter
    // is refused while it runs. The assertions here only leave this function, so callers wrap the
    // call in ASSERT_NO_FATAL_FAILURE.
    ASSERT_EQ(mcd_stop_f(c, FALSE), 0u) << Error(c);
    ASSERT_EQ(State(c).state, MCD_CORE_STATE_DEBUG);
    std::vector<uint8_t> program(bytes, 0);
    // The program starts at the 256-byte boundary at or below `pc`. With 0xD0000100 and the
    // default size, zeros fill 0xD0000100 to 0xD00001FF, so the triggers placed at 0xD0000120 and
    // 0xD0000140 lie inside it.
    ASSERT_EQ(Memory(c, pc & ~0xFFu, MCD_TX_AT_W, program.data(), bytes), 0u) << Error(c);
    SetWord(c, base | kZrPcWord, pc);
  }
  static mcd_trig_simple_core_st Ip(uint64_t address, uint64_t range = 0, uint32_t option = 0) {
    // Zero initialisation gives memory space 0, and a range of 0 stands for the single address.
    // With option 0 the library chooses the kind: the tests get a software breakpoint in RAM and a
    // comparator in flash. `struct_size` tells the library which record it was handed, because the
    // create call takes an untyped pointer.
    mcd_trig_simple_core_st t{};
    t.struct_size = sizeof t;
    t.type = MCD_TRIG_TYPE_IP;
    t.action = MCD_TRIG_ACTION_DBG_DEBUG;
    t.option = static_cast<mcd_trig_opt_et>(option);
    t.addr_start.address = address;
    t.addr_range = range;
    return t;
  }
  uint32_t SimPc(const char* key = "pc") {
    // Reads the program counter from the simulator and not through the library, so it is an
    // independent check of what the library reports. Cores 1 and 2 have the keys "pc_1" and
    // "pc_2".
    return static_cast<uint32_t>(std::stoul(StateField(Control("state"), key), nullptr, 16));
  }
  size_t TraceCount(const std::string& what) const {
    const std::string trace = Trace();
    size_t n = 0;
    // The search resumes one character after each match, so overlapping matches would count
    // separately. The trace grows during a test, so a step is measured as the difference of two
    // counts.
    for (size_t at = trace.find(what); at != std::string::npos; at = trace.find(what, at + 1)) ++n;
    return n;
  }

  // Every core that Open returned, in the order of opening.
  std::vector<mcd_core_st*> opened;
};

// A part of derivative 20 (a 1.3.1 core with the monitor window, the supervisor's resets).
class McdZrLoma20 : public McdZrLoma {
 protected:
  const char* Board() override { return "zr131.ini"; }
  const char* AccHw() override { return "ZAN JTAG over USB SIM SIMZ0131"; }
  std::string BoardText() override {
    // Only the identification code changes, from 0x0126 to 0x0120 in its upper half, so the
    // library takes the same simulated board for derivative 20 and not 26.
    return ZrReplace(sim::test::BoardFileText("zr131.ini"), "idcode=0x0126C083", "idcode=0x0120C083");
  }
};

// A single 1.6 core of derivative 40 at 0xF7E10000.
class McdZrLoma40 : public McdZrLoma {
 protected:
  const char* AccHw() override { return "ZAN JTAG over USB SIM SIMZ0016"; }
  std::string BoardText() override {
    // The board text is that of zr16-first.ini, although Board() keeps the base class's name. The
    // edit of the identification code turns derivative 45 into 40.
    std::string text = sim::test::BoardFileText("zr16-first.ini");
    text = ZrReplace(text, "idcode=0x0145C083", "idcode=0x0140C083");
    return text;
  }
};

// The 1.3 core behind the USB box server (port type 4).
class McdZrBox : public McdZrLoma {
 protected:
  // The added [box] section gives the simulated board a box, which the other server program then
  // drives in place of LOMA.
  std::string BoardText() override { return sim::test::BoardFileText("zr13.ini") + "\n[box]\nuid=0x5A000001\n"; }
  const char* AccHw() override { return ""; }
  const char* ServerProgram() override { return "zan_server_usb11_jtag_over_usb_box"; }
  const char* ServerName() override { return "JTAG over USB MARBBox"; }
  const char* ServerConfig() override { return "ZAN_USB_MAX_DEVICES 1\n"; }
};

// The keyed parts: the library's device key text carries three words.
constexpr const char* kZrKeyText = "0x11223344 0x55667788 0x99AABBCC";
// The fourth key word in the board is set to zero because kZrKeyText has three words and so
// nothing that could match a fourth one.
std::string ZrKeyedBoard(const char* file, const char* idcode) {
  std::string text = ZrReplace(sim::test::BoardFileText(file), "key=0x11223344,0x55667788,0x99AABBCC,0xDDEEFF00",
                               "key=0x11223344,0x55667788,0x99AABBCC,0x00000000");
  // A null `idcode` keeps the code of the board file; the replacement has an effect only in files
  // that carry 0x0151C083.
  return idcode ? ZrReplace(text, "idcode=0x0151C083", idcode) : text;
}

// Two cores behind a device key. Open copies DeviceKey() into each core's record, so the second
// core is unlocked by the same text as the first.
class McdZrLomaMulti : public McdZrLoma {
 protected:
  const char* AccHw() override { return "ZAN JTAG over USB SIM SIMZ0002"; }
  const char* DeviceKey() override { return kZrKeyText; }
  std::string BoardText() override { return ZrKeyedBoard("zr2-multi-locked.ini", nullptr); }
};

// The same board with another identification code. The top hexadecimal digit is the version field,
// here 1, and the library then lists three cores where McdZrLomaMulti has two.
class McdZrLoma50v1 : public McdZrLomaMulti {
 protected:
  std::string BoardText() override { return ZrKeyedBoard("zr2-multi-locked.ini", "idcode=0x1150C083"); }
};

// Version 2 of the same derivative: the address translation treats it differently from version 1,
// as the table at the end shows for derivative 50.
class McdZrLoma50v2 : public McdZrLomaMulti {
 protected:
  std::string BoardText() override { return ZrKeyedBoard("zr2-multi-locked.ini", "idcode=0x2150C083"); }
};

class McdZrLomaNewer : public McdZrLoma {
 protected:
  const char* AccHw() override { return "ZAN JTAG over USB SIM SIMZ0001"; }
  const char* DeviceKey() override { return kZrKeyText; }
  // The IO status shows the core's halt bit (bit 10).
  std::string BoardText() override {
    // The vgl_base line serves as an anchor: it is replaced by itself plus a new line, which puts
    // halt_bits into the same section.
    return ZrReplace(ZrKeyedBoard("zr-newer-locked.ini", nullptr), "vgl_base=0xF0000400",
                     "vgl_base=0xF0000400\nhalt_bits=per_core");
  }
};

}  // namespace

TEST_F(McdZrLoma, DescribesTheCoreAndMovesMemory) {
  ASSERT_EQ(infos.size(), 1u);
  EXPECT_STREQ(infos[0].core, "Core 0: Zircel 1.3");
  EXPECT_EQ(infos[0].core_type, MCD_ZAN_CORE_ZR);
  uint32_t n = 0;
  // Asks for the count first, then reads that many records. The checked positions fix the layout:
  // the program counter at index 2, and D0 at 8 to A15 at 39, which leaves 32 entries for the data
  // and address registers and makes 40 in all.
  ASSERT_EQ(mcd_qry_reg_map_f(core, 0, 0, &n, nullptr), 0u);
  ASSERT_EQ(n, 40u);
  std::vector<mcd_register_info_st> regs(n);
  ASSERT_EQ(mcd_qry_reg_map_f(core, 0, 0, &n, regs.data()), 0u);
  EXPECT_STREQ(regs[2].regname, "PC");
  EXPECT_EQ(regs[2].addr.address, kZrBase13 | 0xFE08);
  EXPECT_TRUE(regs[2].has_side_effects_write);
  EXPECT_STREQ(regs[8].regname, "D0");
  EXPECT_STREQ(regs[39].regname, "A15");
  EXPECT_EQ(regs[39].addr.address, kZrBase13 | 0xFFBC);
  // An unknown register group is refused with error 258, and the count goes from 4 to 0, so a
  // caller that looped over it would touch no record.
  n = 4;
  EXPECT_EQ(mcd_qry_reg_map_f(core, 1, 0, &n, regs.data()), 3u);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(ErrorRecord(core).error_code, 258u);
  mcd_register_group_st group{};
  n = 1;
  ASSERT_EQ(mcd_qry_reg_groups_f(core, 0, &n, &group), 0u);
  EXPECT_STREQ(group.reg_group_name, "CPU Registers");
  EXPECT_EQ(group.n_registers, 40u);
  mcd_core_mode_info_st modes[2]{};
  n = 2;
  ASSERT_EQ(mcd_qry_core_modes_f(core, 0, &n, modes), 0u);
  EXPECT_STREQ(modes[0].name, "Supervisor");
  EXPECT_STREQ(modes[1].name, "User");
  mcd_memspace_st space{};
  n = 1;
  ASSERT_EQ(mcd_qry_mem_spaces_f(core, 0, &n, &space), 0u);
  EXPECT_STREQ(space.mem_space_name, "Code and Data");
  EXPECT_EQ(space.mem_space_id, 0u);
  // The answer is a bit mask and not a number of classes: 1 means that only class 0 exists. The
  // resets take the same kind of mask, so mcd_rst_f(core, 1, ...) resets with class 0 and the
  // value 4 would select class 2.
  uint32_t classes = 0;
  ASSERT_EQ(mcd_qry_rst_classes_f(core, &classes), 0u);
  EXPECT_EQ(classes, 1u);
  mcd_trig_info_st trig{};
  ASSERT_EQ(mcd_qry_trig_info_f(core, &trig), 0u);
  EXPECT_EQ(trig.trig_number, 4u);

  // The local data memory, through its system alias, is what krvsim holds.
  std::vector<uint8_t> out(1024), in(1024);
  // The factor is odd, so 256 neighbouring bytes all differ and a shifted or repeated block shows
  // up. For i = 23 the value is 253 + 5 = 258, stored as 2.
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(i * 11 + 5);
  ASSERT_EQ(Memory(core, 0xD0000400, MCD_TX_AT_W, out.data(), 1024), 0u) << Error();
  ASSERT_EQ(Memory(core, 0xD0000400, MCD_TX_AT_R, in.data(), 1024), 0u) << Error();
  EXPECT_EQ(in, out);
  // The first comparison alone would pass if the write and the read went to the same wrong place;
  // the simulator's own view rules that out.
  EXPECT_EQ(Peek(0xD0000400, 1024), out);
}

TEST_F(McdZrLoma, RunControlAndTheProgramCounterOfARunningCore) {
  EXPECT_EQ(State(core).state, MCD_CORE_STATE_RUNNING);
  // Outside debug state the program counter reads 0xFFFFFFFF without a device access.
  const std::string before = Control("state");
  uint8_t pc[4] = {};
  // The list is built by hand because the test checks num_tx_ok and num_bytes_ok, which Memory
  // does not hand back.
  mcd_tx_st tx{};
  tx.addr.address = kZrBase13 | kZrPcWord;
  tx.access_type = MCD_TX_AT_R;
  tx.data = pc;
  tx.num_bytes = 4;
  mcd_txlist_st list{&tx, 1, 0};
  ASSERT_EQ(mcd_execute_txlist_f(core, &list), 0u);
  EXPECT_EQ(zan_get_u32(pc), 0xFFFFFFFFu);
  EXPECT_EQ(list.num_tx_ok, 1u);
  EXPECT_EQ(tx.num_bytes_ok, 4u);
  const std::string after = Control("state");
  // If these counters are unchanged, the answer came from the library without any traffic to the
  // adapter or clock on the wire.
  for (const char* key : {"usb_writes", "usb_reads", "tck"}) EXPECT_EQ(StateField(after, key), StateField(before, key));
  // In a list the program counter's read does not keep the other transactions from running, in
  // the list's order; a write of it, or a read larger than it, is refused.
  uint8_t word[4] = {0x78, 0x56, 0x34, 0x12}, back[4] = {};
  // A write, the program counter read and a read of the written word. The last one can return
  // 0x12345678 only if the write ran before it, which proves the order.
  mcd_tx_st three[3] = {tx, tx, tx};
  three[0].addr.address = 0xD0000300;
  three[0].access_type = MCD_TX_AT_W;
  three[0].data = word;
  three[2].addr.address = 0xD0000300;
  three[2].data = back;
  // Clears the 0xFFFFFFFF left by the first list, so that the value checked below has to come from
  // this one.
  std::memset(pc, 0, sizeof pc);
  mcd_txlist_st mixed{three, 3, 0};
  ASSERT_EQ(mcd_execute_txlist_f(core, &mixed), 0u) << Error();
  EXPECT_EQ(mixed.num_tx_ok, 3u);
  EXPECT_EQ(zan_get_u32(pc), 0xFFFFFFFFu);
  EXPECT_EQ(zan_get_u32(back), 0x12345678u);
  EXPECT_EQ(Peek(0xD0000300, 4), std::vector<uint8_t>(word, word + 4));
  // The oversized read fails in the middle of the list: the write before it has been done, so
  // num_tx_ok is 1, and the third transaction does not count.
  three[1].num_bytes = 0xFFFFFFFFu;
  mixed.num_tx_ok = 0;
  EXPECT_EQ(mcd_execute_txlist_f(core, &mixed), 3u);
  EXPECT_EQ(mixed.num_tx_ok, 1u);
  EXPECT_EQ(ErrorRecord(core).error_code, static_cast<uint32_t>(MCD_ERR_TXLIST_READ));
  // `list` still points at `tx`, so changing the type turns the first request into a write. Its
  // num_tx_ok is still 1 from the successful read, and the refusal has to set it back to 0.
  tx.access_type = MCD_TX_AT_W;
  EXPECT_EQ(mcd_execute_txlist_f(core, &list), 3u);
  EXPECT_EQ(ErrorRecord(core).error_code, static_cast<uint32_t>(MCD_ERR_TXLIST_WRITE));
  EXPECT_EQ(list.num_tx_ok, 0u);

  ASSERT_EQ(mcd_stop_f(core, FALSE), 0u) << Error();
  mcd_core_state_st st = State(core);
  EXPECT_EQ(st.state, MCD_CORE_STATE_DEBUG);
  EXPECT_EQ(st.event, MCD_CORE_EVENT_STOPPED);
  EXPECT_EQ(Word(core, kZrBase13 | kZrPcWord), SimPc());

  // Steps over the two range comparators: one instruction each.
  ASSERT_NO_FATAL_FAILURE(HaltInProgram(core, kZrBase13, 0xD0000100));
  ASSERT_EQ(mcd_step_f(core, FALSE, MCD_CORE_STEP_TYPE_INSTR, 1), 0u) << Error();
  // A zero halfword is a 16-bit instruction, so each step adds 2: one step leads from 0xD0000100
  // to 0xD0000102, and two more to 0xD0000106.
  EXPECT_EQ(SimPc(), 0xD0000102u);
  ASSERT_EQ(mcd_step_f(core, FALSE, MCD_CORE_STEP_TYPE_INSTR, 2), 0u) << Error();
  EXPECT_EQ(SimPc(), 0xD0000106u);
  EXPECT_EQ(State(core).state, MCD_CORE_STATE_DEBUG);

  ASSERT_EQ(mcd_run_f(core, FALSE), 0u) << Error();
  EXPECT_EQ(State(core).state, MCD_CORE_STATE_RUNNING);
  EXPECT_EQ(StateField(Control("state"), "core32"), "running");
}

TEST_F(McdZrLoma, SoftwareAndComparatorTriggers) {
  ASSERT_NO_FATAL_FAILURE(HaltInProgram(core, kZrBase13, 0xD0000100));
  // In RAM: a software breakpoint, planted only by the activation.
  mcd_trig_simple_core_st t = Ip(0xD0000120);
  // Creating the trigger records it and picks its kind but leaves RAM as it was. The query of the
  // trigger shows the choice, since the request itself had no option set.
  uint32_t ram = 0;
  ASSERT_EQ(mcd_create_trig_f(core, &t, &ram), 0u) << Error();
  EXPECT_EQ(ram, 0x51C00000u);
  mcd_trig_simple_core_st back{};
  ASSERT_EQ(mcd_qry_trig_f(core, ram, sizeof back, &back), 0u);
  EXPECT_EQ(back.option, MCD_TRIG_OPT_IMPL_SOFTWARE);
  EXPECT_EQ(Peek(0xD0000120, 2), std::vector<uint8_t>({0, 0}));

  mcd_trig_state_st ts{};
  // The trigger's state goes through three answers: refused as not downloaded before the
  // activation, refused as not uploaded after it, and available once the core has run and its stop
  // has been seen.
  EXPECT_EQ(mcd_qry_trig_state_f(core, ram, &ts), 3u);
  EXPECT_STREQ(Error().c_str(), "Triggers not downloaded");
  ASSERT_EQ(mcd_activate_trig_set_f(core), 0u) << Error();
  // The planted halfword is 0xA000, stored low byte first. It is the debug instruction that the
  // test later puts into flash as well.
  EXPECT_EQ(Peek(0xD0000120, 2), std::vector<uint8_t>({0x00, 0xA0}));
  EXPECT_EQ(mcd_qry_trig_state_f(core, ram, &ts), 3u);
  EXPECT_STREQ(Error().c_str(), "Triggers not uploaded");

  // The core executes 16 zero halfwords, from 0xD0000100 to 0xD000011E, and stops on the
  // breakpoint with the program counter at its address and not behind it.
  ASSERT_EQ(mcd_run_f(core, FALSE), 0u) << Error();
  mcd_core_state_st st = WaitStopped(core);
  EXPECT_EQ(st.state, MCD_CORE_STATE_DEBUG);
  EXPECT_EQ(st.trig_id, ram);
  // Tested as a bit, because the event word can hold further events beside the trigger change.
  EXPECT_TRUE(st.event & MCD_CORE_EVENT_TRIGGER_CHANGE);
  EXPECT_EQ(SimPc(), 0xD0000120u);
  mcd_trig_set_state_st set{};
  ASSERT_EQ(mcd_qry_trig_set_state_f(core, &set), 0u);
  EXPECT_TRUE(set.active);
  ASSERT_EQ(mcd_qry_trig_state_f(core, ram, &ts), 0u) << Error();
  EXPECT_TRUE(ts.captured);

  // In flash the test write reads back different: comparators, four of them.
  std::vector<uint32_t> flash;
  // The four addresses 0x80000100 to 0x8000010C use up the comparators that mcd_qry_trig_info_f
  // announces for this core.
  for (uint32_t i = 0; i < 4; ++i) {
    t = Ip(0x80000100 + 4 * i);
    uint32_t id = 0;
    ASSERT_EQ(mcd_create_trig_f(core, &t, &id), 0u) << i << " " << Error();
    ASSERT_EQ(mcd_qry_trig_f(core, id, sizeof back, &back), 0u);
    EXPECT_EQ(back.option, MCD_TRIG_OPT_IMPL_HARDWARE);
    flash.push_back(id);
  }
  // Adding triggers makes the activated set out of date, so even the state of the older RAM
  // trigger is refused until the next download.
  EXPECT_EQ(mcd_qry_trig_state_f(core, ram, &ts), 3u);
  EXPECT_STREQ(Error().c_str(), "Triggers changed after download");
  t = Ip(0x80000200);
  uint32_t id = 0;
  // The fifth request in flash finds no free comparator. A refused creation sets the identifier to
  // 0xEEEEEEEE, so the earlier 0 does not survive as a plausible one.
  EXPECT_EQ(mcd_create_trig_f(core, &t, &id), 3u);
  EXPECT_EQ(id, 0xEEEEEEEEu);
  EXPECT_EQ(ErrorRecord(core).error_code, 12800u);
  EXPECT_STREQ(Error().c_str(), "No hardware resources to create trigger");
  // The flash's first word already holds the debug instruction: taken without a write.
  ASSERT_EQ(mcd_remove_trig_f(core, flash[0]), 0u);
  {
    // Offset 0x300 of the image becomes flash address 0x80000300. The image is 0x304 bytes long,
    // just enough to hold the halfword there.
    std::vector<char> image(0x304, static_cast<char>(0xFF));
    image[0x300] = 0x00;
    image[0x301] = static_cast<char>(0xA0);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the simulator is told to load it.
    std::ofstream(folder_ + "/flash.bin", std::ios::binary)
        .write(image.data(), static_cast<std::streamsize>(image.size()));
  }
  ASSERT_EQ(Control("flash-load " + folder_ + "/flash.bin"), "ok");
  t = Ip(0x80000300);
  ASSERT_EQ(mcd_create_trig_f(core, &t, &id), 0u) << Error();
  ASSERT_EQ(mcd_qry_trig_f(core, id, sizeof back, &back), 0u);
  EXPECT_EQ(back.option, MCD_TRIG_OPT_IMPL_SOFTWARE);
  // A record without its size is read as far as the simple record reaches.
  auto unsized = std::make_unique<mcd_trig_simple_core_st>(Ip(0xD0000140));
  // The record is a heap block of exactly its own size, so a library that read on beyond the
  // simple record would leave the block, which a memory checker can report.
  unsized->struct_size = 0;
  ASSERT_EQ(mcd_create_trig_f(core, unsized.get(), &id), 0u) << Error();
  EXPECT_EQ(mcd_qry_trig_f(core, id, sizeof back, &back), 0u) << Error();
  EXPECT_EQ(back.addr_start.address, 0xD0000140u);
  // Removing the whole set puts the original zero halfword back in RAM where the breakpoint was
  // planted.
  ASSERT_EQ(mcd_remove_trig_set_f(core), 0u);
  EXPECT_EQ(Peek(0xD0000120, 2), std::vector<uint8_t>({0, 0}));
}

TEST_F(McdZrLoma, BadInputGetsItsErrorAndChangesNothing) {
  struct Case {
    uint32_t type, action, option;
    uint64_t address, range;
    uint32_t space, code;
    const char* text;
  };
  // Each row differs from an acceptable trigger in one respect. The last address has bit 32 set:
  // cut to 32 bits it would be the valid 0xD0000000, so the library has to check the full value.
  const Case cases[] = {
      {MCD_TRIG_TYPE_RW, MCD_TRIG_ACTION_DBG_DEBUG, 0, 0xD0000000, 0, 0, 12800, "Trigger type not supported"},
      {MCD_TRIG_TYPE_IP, 2, 0, 0xD0000000, 0, 0, 12800, "Trigger action not supported"},
      {MCD_TRIG_TYPE_IP, MCD_TRIG_ACTION_DBG_DEBUG, MCD_TRIG_OPT_IMPL_SOFTWARE, 0xD0000000, 8, 0, 12800,
       "Can not create software breakpoint for address range"},
      {MCD_TRIG_TYPE_IP, MCD_TRIG_ACTION_DBG_DEBUG, 0, 0xD0000000, 0, 1, 258, "Invalid memory space ID"},
      {MCD_TRIG_TYPE_IP, MCD_TRIG_ACTION_DBG_DEBUG, 0, 0x1D0000000ull, 0, 0, 258, "Address is not a 32 bit address"},
  };
  // Creating a trigger can involve a test write to memory, so the bytes are kept to show that a
  // refused request leaves none of it behind.
  const std::vector<uint8_t> ram = Peek(0xD0000000, 16);
  for (const Case& c : cases) {
    mcd_trig_simple_core_st t = Ip(c.address, c.range, c.option);
    t.type = static_cast<mcd_trig_type_et>(c.type);
    t.action = static_cast<mcd_trig_action_et>(c.action);
    t.addr_start.mem_space_id = c.space;
    uint32_t id = 0;
    EXPECT_EQ(mcd_create_trig_f(core, &t, &id), 3u) << c.text;
    EXPECT_EQ(id, 0xEEEEEEEEu);
    EXPECT_EQ(ErrorRecord(core).error_code, c.code) << c.text;
    EXPECT_STREQ(Error().c_str(), c.text);
  }
  uint32_t n = 0;
  ASSERT_EQ(mcd_qry_trig_set_f(core, 0, &n, nullptr), 0u);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(Peek(0xD0000000, 16), ram);

  // 1024 triggers fill the slots (on debug instructions already in RAM: one read each); the
  // 1025th is refused.
  ASSERT_EQ(Control("trace off"), "ok off");
  std::vector<uint8_t> breaks(2048);
  // Fills 1024 halfwords with 0xA000, one for each trigger to come, at 0xD0000000 to 0xD00007FE.
  for (size_t i = 0; i < breaks.size(); i += 2) breaks[i + 1] = 0xA0;
  ASSERT_EQ(Memory(core, 0xD0000000, MCD_TX_AT_W, breaks.data(), 2048), 0u) << Error();
  const std::vector<uint8_t> planted = Peek(0xD0000000, 16);
  for (uint32_t i = 0; i < 1024; ++i) {
    mcd_trig_simple_core_st t = Ip(0xD0000000 + 2 * i);
    uint32_t id = 0;
    ASSERT_EQ(mcd_create_trig_f(core, &t, &id), 0u) << i << " " << Error();
  }
  // This address lies outside the filled area, and the refusal is about the number of slots: it
  // comes with a different text than the one for missing comparators.
  mcd_trig_simple_core_st t = Ip(0xD0001000);
  uint32_t id = 0;
  EXPECT_EQ(mcd_create_trig_f(core, &t, &id), 3u);
  EXPECT_STREQ(Error().c_str(), "Too many triggers already set");
  EXPECT_EQ(Peek(0xD0000000, 16), planted);
  ASSERT_EQ(mcd_remove_trig_set_f(core), 0u);

  // Class 2 is not offered below derivative 20.
  EXPECT_EQ(mcd_rst_f(core, 2, TRUE), 3u);
  EXPECT_EQ(ErrorRecord(core).error_code, 258u);

  // A core the device table does not know cannot be opened.
  zan_port* port = nullptr;
  ASSERT_EQ(mcd_zan_get_zan_port_f(core, &port), 0u);
  // A second core object on the port of the already open core, called directly and not through the
  // exports, because the exports only open cores they have listed themselves.
  CCoreConZr other;
  const uint32_t key[4] = {};
  EXPECT_EQ(other.Open(port, key, 5), 3u);
  EXPECT_STREQ(other.ErrorInfo().error_str, "General error");
}

TEST_F(McdZrLoma, ResetsOfClassZero) {
  ASSERT_EQ(mcd_rst_f(core, 1, TRUE), 0u) << Error();
  EXPECT_EQ(State(core).state, MCD_CORE_STATE_DEBUG);
  // After a reset with halt the core stands at the start of flash, before its first instruction.
  EXPECT_EQ(SimPc(), 0x80000000u);
  // The core halted by the reset runs on.
  ASSERT_EQ(mcd_run_f(core, FALSE), 0u) << Error();
  EXPECT_EQ(StateField(Control("state"), "core32"), "running");
  // Class 0 reconnects and initialises the device; the server reports no reset to the list after it.
  EXPECT_EQ(mcd_rst_f(core, 1, FALSE), MCD_RET_ACT_NONE) << Error();
  // With the halt argument FALSE the same reset must leave the core running, also when it had been
  // running before.
  EXPECT_EQ(State(core).state, MCD_CORE_STATE_RUNNING);
}

TEST_F(McdZrBox, OpensStopsStepsAndReadsMemoryThroughTheBox) {
  EXPECT_STREQ(infos[0].core, "Core 0: Zircel 1.3");
  zan_port* port = nullptr;
  ASSERT_EQ(mcd_zan_get_zan_port_f(core, &port), 0u);
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(*port->port_type, ZAN_PORT_USB);
  ASSERT_EQ(mcd_stop_f(core, FALSE), 0u) << Error();
  const mcd_core_state_st st = State(core);
  EXPECT_EQ(st.state, MCD_CORE_STATE_DEBUG);
  EXPECT_EQ(st.event, MCD_CORE_EVENT_STOPPED);
  // This stops a core that is already halted, so a repeated stop has to succeed as well.
  ASSERT_NO_FATAL_FAILURE(HaltInProgram(core, kZrBase13, 0xD0000100));
  ASSERT_EQ(mcd_step_f(core, FALSE, MCD_CORE_STEP_TYPE_INSTR, 1), 0u) << Error();
  EXPECT_EQ(SimPc(), 0xD0000102u);
  EXPECT_EQ(Word(core, kZrBase13 | kZrPcWord), 0xD0000102u);
  std::vector<uint8_t> in(64);
  ASSERT_EQ(Memory(core, 0xD0000100, MCD_TX_AT_R, in.data(), 64), 0u) << Error();
  EXPECT_EQ(in, Peek(0xD0000100, 64));
}

TEST_F(McdZrLoma20, LeavesTheMonitorAtAStopAndResetsThroughTheSupervisor) {
  EXPECT_STREQ(infos[0].core, "Core 0: Zircel 1.3.1");
  uint32_t classes = 0;
  ASSERT_EQ(mcd_qry_rst_classes_f(core, &classes), 0u);
  // 7 is binary 111: the classes 0, 1 and 2. The information query below takes a class number, so
  // its 2 is the class that mcd_rst_f selects with the mask 4.
  EXPECT_EQ(classes, 7u);
  mcd_rst_info_st info{};
  ASSERT_EQ(mcd_qry_rst_class_info_f(core, 2, &info), 0u);
  EXPECT_STREQ(info.info_str, "Application Reset");

  // The next halt leaves the core in the monitor: the stop lets it run out of the window.
  ASSERT_EQ(Control("fault in-monitor 1"), "ok");
  ASSERT_EQ(mcd_stop_f(core, FALSE), 0u) << Error();
  const mcd_core_state_st st = State(core);
  EXPECT_EQ(st.state, MCD_CORE_STATE_DEBUG);
  const uint32_t pc = SimPc();
  // 0xAFF00000 to 0xAFF80000 is the monitor window. Reading the program counter from the simulator
  // shows where the core really stopped, not only that the library reports a debug state.
  EXPECT_TRUE(pc < 0xAFF00000u || pc > 0xAFF80000u) << std::hex << pc;
  // One line of each kind means that a single extra run was enough to get out of the window.
  EXPECT_EQ(TraceCount("halted in the monitor"), 1u) << Trace();
  EXPECT_EQ(TraceCount("leaves the monitor"), 1u);

  // Classes 1 and 2 through the supervisor, with and without halt.
  // The supervisor's sequence is done when its list reports the device reset: that report is the
  // result, the reset event.
  EXPECT_EQ(mcd_rst_f(core, 2, TRUE), MCD_RET_ACT_HANDLE_EVENT) << Error();
  EXPECT_EQ(ErrorRecord(core).error_events, static_cast<uint32_t>(MCD_ERR_EVT_RESET));
  EXPECT_EQ(ErrorRecord(core).error_code, 0u);
  EXPECT_EQ(StateField(Control("state"), "core32"), "halted");
  EXPECT_EQ(SimPc(), 0x80000000u);
  EXPECT_EQ(State(core).state, MCD_CORE_STATE_DEBUG);
  ASSERT_EQ(mcd_run_f(core, FALSE), 0u) << Error();
  EXPECT_EQ(StateField(Control("state"), "core32"), "running");
  // Mask 4 is class 2, here without halt, so the core has to be running again afterwards.
  EXPECT_EQ(mcd_rst_f(core, 4, FALSE), MCD_RET_ACT_HANDLE_EVENT) << Error();
  EXPECT_EQ(ErrorRecord(core).error_events, static_cast<uint32_t>(MCD_ERR_EVT_RESET));
  EXPECT_EQ(StateField(Control("state"), "core32"), "running");
  const std::string trace = Trace();
  EXPECT_NE(trace.find("0x4503"), std::string::npos) << trace;
  EXPECT_NE(trace.find("0xC001"), std::string::npos);
}

TEST_F(McdZrLoma40, ThreeStepsOfA16CoreAndItsEightComparators) {
  EXPECT_STREQ(infos[0].core, "Core 0: Zircel 1.6");
  mcd_trig_info_st trig{};
  ASSERT_EQ(mcd_qry_trig_info_f(core, &trig), 0u);
  EXPECT_EQ(trig.trig_number, 8u);
  ASSERT_NO_FATAL_FAILURE(HaltInProgram(core, kZrBase13, 0xD0000100));
  const size_t goes = TraceCount("core 0: go at");
  ASSERT_EQ(mcd_step_f(core, FALSE, MCD_CORE_STEP_TYPE_INSTR, 3), 0u) << Error();
  // The count was taken before the step because the trace already holds earlier entries. Three
  // steps give three go entries, so the library lets the core go once for each instruction.
  EXPECT_EQ(TraceCount("core 0: go at") - goes, 3u);
  EXPECT_EQ(SimPc(), 0xD0000106u);
  // Cleared: every trigger unit holds the range bit alone (no action) and the top address.
  std::vector<uint8_t> units(64, 0);
  // Eight units of 8 bytes each, a control word followed by an address word, which makes the 64
  // bytes. Unit i starts at byte 8 * i.
  ASSERT_EQ(Memory(core, kZrBase13 + 0xF000, MCD_TX_AT_R, units.data(), 64), 0u) << Error();
  for (uint32_t i = 0; i < 8; ++i) {
    EXPECT_EQ(zan_get_u32(&units[8 * i]), 0x2000u) << i;
    EXPECT_EQ(zan_get_u32(&units[8 * i + 4]), 0xFFFFFFFFu) << i;
  }

  for (uint32_t i = 0; i < 8; ++i) {
    // The hardware option is explicit, so the eight requests must take the eight comparators and
    // the ninth cannot fall back to a software breakpoint.
    mcd_trig_simple_core_st t = Ip(0x80000100 + 4 * i, 0, MCD_TRIG_OPT_IMPL_HARDWARE);
    uint32_t id = 0;
    ASSERT_EQ(mcd_create_trig_f(core, &t, &id), 0u) << i << " " << Error();
  }
  mcd_trig_simple_core_st t = Ip(0x80000200, 0, MCD_TRIG_OPT_IMPL_HARDWARE);
  uint32_t id = 0;
  EXPECT_EQ(mcd_create_trig_f(core, &t, &id), 3u);
  EXPECT_STREQ(Error().c_str(), "No hardware resources to create trigger");
}

TEST_F(McdZrLomaNewer, TheNewerPartsCoreAtItsWindow) {
  ASSERT_EQ(infos.size(), 1u);
  EXPECT_STREQ(infos[0].core, "Core 0: CPU0 Zircel 1.6E");
  mcd_register_info_st pc{};
  uint32_t n = 1;
  // Starts at index 2 with room for one record, which is the program counter's place in the map.
  ASSERT_EQ(mcd_qry_reg_map_f(core, 0, 2, &n, &pc), 0u);
  EXPECT_EQ(pc.addr.address, 0xF8810000u | 0xFE08);
  ASSERT_EQ(mcd_stop_f(core, FALSE), 0u) << Error();
  EXPECT_EQ(State(core).state, MCD_CORE_STATE_DEBUG);
  EXPECT_EQ(Word(core, 0xF8810000u | kZrPcWord), SimPc());
}

TEST_F(McdZrLomaMulti, EachCoreAtItsWindowStoppedByItsOwnHaltBit) {
  ASSERT_EQ(infos.size(), 2u);
  mcd_core_st* second = Open(1);
  ASSERT_NE(second, nullptr);
  uint32_t n = 1;
  mcd_register_info_st pc{};
  ASSERT_EQ(mcd_qry_reg_map_f(second, 0, 2, &n, &pc), 0u);
  EXPECT_EQ(pc.addr.address, 0xF8830000u | 0xFE08);
  // Core 1 waits in the boot loop (halted); a go lets it run.
  ASSERT_EQ(mcd_run_f(second, FALSE), 0u) << Error(second);
  EXPECT_EQ(State(second).state, MCD_CORE_STATE_RUNNING);
  EXPECT_EQ(State(core).state, MCD_CORE_STATE_RUNNING);
  ASSERT_EQ(mcd_stop_f(second, FALSE), 0u) << Error(second);
  EXPECT_EQ(State(second).state, MCD_CORE_STATE_DEBUG);
  EXPECT_EQ(State(core).state, MCD_CORE_STATE_RUNNING);
  EXPECT_EQ(StateField(Control("state"), "core32_1"), "halted");
  ASSERT_EQ(mcd_stop_f(core, FALSE), 0u) << Error();
  EXPECT_EQ(State(core).state, MCD_CORE_STATE_DEBUG);
  // Reads core 1's program counter through its own window and compares it with the simulator's
  // second core.
  EXPECT_EQ(Word(second, 0xF8830000u | kZrPcWord), SimPc("pc_1"));
}

TEST_F(McdZrLoma50v1, ThreeCoresNamedByTheVersion) {
  ASSERT_EQ(infos.size(), 3u);
  EXPECT_STREQ(infos[0].core, "Core 0: CPU0 Zircel 1.6E");
  EXPECT_STREQ(infos[1].core, "Core 1: CPU1 Zircel 1.6E");
  EXPECT_STREQ(infos[2].core, "Core 2: CPU2 Zircel 1.6P");
  mcd_core_st* third = Open(2);
  ASSERT_NE(third, nullptr);
  ASSERT_EQ(mcd_stop_f(third, FALSE), 0u) << Error(third);
  EXPECT_EQ(State(third).state, MCD_CORE_STATE_DEBUG);
  // The windows are 0x20000 apart: 0xF8810000, 0xF8830000 and, for core 2, 0xF8850000.
  EXPECT_EQ(Word(third, 0xF8850000u | kZrPcWord), SimPc("pc_2"));
}

TEST_F(McdZrLoma50v2, ThreeCoresNamedByTheVersion) {
  ASSERT_EQ(infos.size(), 3u);
  EXPECT_STREQ(infos[0].core, "Core 0: CPU0 Zircel 1.6E");
  EXPECT_STREQ(infos[2].core, "Core 2: CPU2 Zircel 1.6P");
  EXPECT_EQ(infos[0].core_id, 0xB7C001u);
  EXPECT_EQ(infos[2].core_id, 0xC0C011u);
}

namespace {

// The independent C client's `zr` session on the 1.3 core, and on core 0 of the second-generation
// two-core part (whose local addresses reach the part's global view of its memories).
class McdZrCClient : public McdLomaRig {
 protected:
  // This class derives from the rig and not from McdZrLoma, because the library is loaded and
  // driven in the client's process; here only the simulated board and the server are started.
  const char* Board() override { return "zr13.ini"; }
  virtual const char* AccHw() { return "ZAN JTAG over USB SIM SIMZ0013"; }
  virtual const char* DeviceKey() { return ""; }

  // The session's lines with the PC register's address and the answer to a class 1 reset.
  void WalkTheSession(const char* pcAddress, const char* resetClass1) {
    ASSERT_NO_FATAL_FAILURE(StartLoma());
    // The library path and the access hardware name become arguments of a shell command. The name
    // contains spaces, so it needs the single quotes to arrive as one argument.
    std::string command = std::string(KRV_TEST_BIN_DIR) + "/mcd_c_client " + KRV_BIN_DIR + "/mcdxzan.so LOMA '" +
                          AccHw() + "' 1000000 zr";
    // The key goes in quotes for the same reason. Without a key the argument is left out, and the
    // client then uses an empty text.
    if (*DeviceKey()) command += std::string(" '") + DeviceKey() + "'";
    int status = -1;
    const std::vector<std::string> lines = McdCommandLines(command, &status);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "exports 55 of 55");
    // The lines before "open core" include the library's version and build date, so they are not
    // compared; from here on the output must match line for line.
    const auto at = std::find(lines.begin(), lines.end(), "open core");
    ASSERT_NE(at, lines.end());
    const std::vector<std::string> session(at, lines.end());
    // The values follow from the client's program: the trigger at 0xD0000120 stops the core there,
    // and the step goes 2 further to 0xD0000122. Changing a printed line in zr_session means
    // changing it here too.
    const std::vector<std::string> expected = {
        "open core",
        "registers 40 in \"CPU Registers\"",
        std::string("register PC at ") + pcAddress,
        "register group 1 3 error 258 Parameter passed is not correct",
        "core modes 2 Supervisor User",
        "memory 1024 equal",
        "stopped state 3 event 0x10",
        "trigger 0x51C00000 hit: state 3 event 0x8 trigger 0x51C00000 pc 0xD0000120",
        "step pc 0xD0000122",
        "reset and halt state 3",
        std::string("reset class 1 ") + resetClass1,
        "close core",
        "close server",
        "exit",
    };
    EXPECT_EQ(session, expected);
    EXPECT_EQ(status, 0);
    // What the client wrote is what the simulated RAM holds.
    const std::vector<uint8_t> ram = Peek(0xD0000400, 1024);
    ASSERT_EQ(ram.size(), 1024u);
    // The same formula as in the client's zr_session. The bytes are read after the client has
    // exited, so they also have to survive its resets.
    for (size_t i = 0; i < ram.size(); ++i) EXPECT_EQ(ram[i], static_cast<uint8_t>(i * 5 + 1)) << i;
  }
};

class McdZrCClientSecondGeneration : public McdZrCClient {
 protected:
  const char* Board() override { return "zr2-dual.ini"; }
  // The board's name is taken from Board(), so the keyed text and the name always belong to the
  // same file.
  std::string BoardText() override { return ZrKeyedBoard(Board(), nullptr); }
  const char* AccHw() override { return "ZAN JTAG over USB SIM SIMZ0022"; }
  const char* DeviceKey() override { return kZrKeyText; }
};

}  // namespace

TEST_F(McdZrCClient, WalksASessionOnThe13Core) {
  // The 1.3 core offers only class 0, so the request for class 1 is refused with result 3 and
  // error 258.
  WalkTheSession("0xF7E1FE08", "3 error 258 Parameter passed is not correct");
}

// Class 1 is offered there: the supervisor's reset, reported as the reset event.
TEST_F(McdZrCClientSecondGeneration, WalksASessionOnTheSecondGenerationCore) {
  // Result 2 is an event. The client prints any nonzero result together with the error record,
  // which is why a successful reset shows as "error 0".
  WalkTheSession("0xF881FE08", "2 error 0 No error occurred");
}

TEST(McdZrTranslate, TheThreeDerivativeRangesAndVersionOne) {
  struct Case {
    int derivative;
    uint32_t version, core;
    uint64_t in, out;
  };
  // The rows pin the edges of the ranges. For derivative 17, 0xD00FFFFC is the last word of the
  // first MiB and moves to 0xE84FFFFC, while 0xD0100000 just behind it stays. For derivative 51
  // the core number matters: 0xD0000040 becomes 0x70000040 on core 0 and 0x60000040 on core 1. An
  // address outside the ranges, such as 0xF8810000, is returned as it is.
  const Case cases[] = {
      {17, 0, 0, 0xC0000010, 0xE8000010}, {17, 0, 0, 0xD00FFFFC, 0xE84FFFFC}, {17, 0, 0, 0xD4000000, 0xE8500000},
      {17, 0, 0, 0xD0100000, 0xD0100000}, {17, 0, 0, 0x80000000, 0x80000000}, {26, 0, 0, 0xC7FFFC00, 0xC7000000},
      {26, 0, 0, 0xDF000000, 0xC7000000}, {26, 0, 0, 0xBE000000, 0xC7000000}, {26, 0, 0, 0xD0000000, 0xD0000000},
      {51, 0, 0, 0xD0000040, 0x70000040}, {51, 0, 1, 0xD0000040, 0x60000040}, {51, 0, 1, 0xC0100000, 0x60100000},
      {50, 1, 0, 0xC0000008, 0xC8000008}, {50, 1, 2, 0xD0000008, 0xDA000008}, {50, 2, 2, 0xD0000008, 0x50000008},
      {53, 0, 0, 0xF8810000, 0xF8810000},
  };
  for (const Case& c : cases)
    EXPECT_EQ(mcd_zan_zr_translate(c.derivative, c.version, c.core, c.in), c.out)
        << c.derivative << " " << c.core << " " << std::hex << c.in;
}
