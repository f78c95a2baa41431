// zan_zdb.so over zan_api.so, LOMA and krvsim's boards of the first-generation 32-bit cores
// (zr12.ini, zr13.ini, zr131.ini): open, state, run control, steps, software breakpoints planted in
// krvsim's memory, code comparators and a data comparator hit through krvsim's `access`; and the
// 1.3 board's device behind the USB box server; the 2.0 class on zr20.ini.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "zan/mcd/McdZanPort.h"
#include "zan/server/tests/LomaMakerBoard.h"
#include "zan/zdb/ZdbCoreInstanceQndJtagZr.h"
#include "zan/zdb/ZdbTable.h"

namespace {

// One row for each board the parameterised tests run on. version is compared with the opened
// core's version_code and also picks the expected power-down answer. window is compared with
// debug_base and then serves as the base for a register write at window + 0xFF88.
struct ZrE2eCase {
  const char* file;
  const char* name;
  uint32_t version;
  uint32_t window;
};

constexpr uint32_t kZrE2eCode = 0xD0000100;  // straight-line code in the local data memory
// The data breakpoint test pokes its load instruction into the word just below this address,
// 0xD000FFFC, so that a core sitting here looks as if it had just run that load.
constexpr uint32_t kZrE2eEnd = 0xD0010000;   // past its end: a core there stays where it is

// Brings up the board named by the parameter, loads the library on that board's client table and
// opens core 0. The tests then work through t and core. The helpers follow the order that the
// tests rely on: halt, set the PC, set breakpoints, apply, run, wait for the halt, poll, read the
// hit.
class ZdbZrEndToEnd : public LomaMakerBoard, public ::testing::WithParamInterface<ZrE2eCase> {
 protected:
  const char* Board() override { return GetParam().file; }
  void* lib = nullptr;
  const zan_zdb_table* t = nullptr;
  ZdbCoreHandle* core = nullptr;
  // Shared by SetUp and the test bodies. A test that expects a refusal sets it back to 0 before
  // going on, so that no old error class is carried into the next call.
  zan_error_word error = 0;

  void SetUp() override {
    LomaMakerBoard::SetUp();
    // A failed ASSERT leaves just the function it stands in, so the base SetUp can return here
    // with no usable board. Without this check the lines below would go on regardless.
    if (HasFatalFailure()) return;
    ASSERT_EQ(connectError, 0u);
    ASSERT_EQ(Init(6, apipeer::kZeroKey), 0u);
    lib = dlopen(KRV_BIN_DIR "/zan_zdb.so", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    auto load = reinterpret_cast<zan_zdb_load_fn>(dlsym(lib, ZAN_ZDB_LOAD_NAME));
    ASSERT_NE(load, nullptr);
    // The library does its device work through the client table passed here, so the board's api
    // must be loaded before this call.
    t = load(0, api, &error);
    ASSERT_NE(t, nullptr);
    EXPECT_GE(t->zdb_get_core_count(port, &error), 1u);
    // 4000 is the timeout. The returned handle belongs to the fixture until TearDown closes it.
    core = t->zdb_open_core(port, 0, 0, 4000, &error);
    ASSERT_NE(core, nullptr) << std::hex << error;
    ASSERT_EQ(error, 0u);
  }
  void TearDown() override {
    // The core is closed while the board is still up, and the library is unloaded last because t
    // and the core's code live in it. The null checks cover a SetUp that stopped early.
    if (core) t->zdb_close_core(core, &error);
    LomaMakerBoard::TearDown();
    if (lib) dlclose(lib);
  }
  // Uses its own error word, so an error left in the fixture's word cannot affect the query. pc is
  // optional; when given, it is overwritten on each call, also when the core is running.
  uint8_t State(uint64_t* pc = nullptr) {
    ZdbCoreState s;
    zan_error_word e = 0;
    t->zdb_query_state(core, &s, &e);
    EXPECT_EQ(e, 0u);
    if (pc) *pc = s.pc;
    return s.state;
  }
  void Write32(uint32_t address, uint32_t value) {
    uint8_t b[4];
    zan_put_u32(b, value);
    uint32_t done = 0;
    zan_error_word e = 0;
    // The address selects the map: ZDB_CONTROL_PC_ADDRESS goes to the control map and anything
    // else to map 0. A plain memory write to that one address is therefore not possible through
    // this helper.
    t->zdb_write_memory(core, address == ZDB_CONTROL_PC_ADDRESS ? ZDB_CONTROL_MAP : 0, address, 0, 4, &done, b, &e);
    EXPECT_EQ(e, 0u) << std::hex << address;
  }
  // Halted at `pc` with the breakpoints applied.
  void HaltAt(uint32_t pc) {
    // The stop is confirmed before the PC is written, so the address goes to a halted core.
    // Callers apply the breakpoints themselves before they run or step.
    ASSERT_EQ(t->zdb_stop(core, &error), 0u);
    ASSERT_EQ(State(), ZDB_STATE_HALTED);
    Write32(ZDB_CONTROL_PC_ADDRESS, pc);
  }
  // Equal address and end describe a single address, different ones a range. The returned key is
  // what Hit and zdb_remove_breakpoint take. The core is not run on a new breakpoint until the
  // caller has applied it.
  uint32_t Set(uint16_t kind, uint32_t address, uint32_t end, uint32_t resource) {
    ZdbBreakpointDescriptor d;
    d.kind = kind;
    d.action = ZDB_BP_ACTION_HALT;
    d.address = address;
    d.end_address = end;
    d.resource = resource;
    uint32_t key = 0, result = 0;
    ZdbBreakpointStatus* s = nullptr;
    t->zdb_set_breakpoint(core, &d, &key, &s, &result);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros cannot be used in a function that
    // returns a value. The key is returned even when this check fails.
    EXPECT_EQ(result, ZDB_BP_STATUS_OK);
    return key;
  }
  uint8_t Hit(uint32_t key) {
    ZdbBreakpointDescriptor* d = nullptr;
    ZdbBreakpointStatus* s = nullptr;
    t->zdb_get_breakpoint(core, key, &d, &s);
    // 0xFF stands for a key without a status. It differs from both 0 and 1, so a lookup that finds
    // nothing fails either expectation.
    return s ? s->hit : 0xFF;
  }
  // Runs and waits until the core halts again.
  void RunToHalt(uint64_t* pc) {
    // Applying first brings earlier sets and removals to the core. A test can therefore remove a
    // breakpoint and call this helper again without a separate apply.
    ASSERT_EQ(t->zdb_apply_breakpoints(core, &error), 0u);
    ASSERT_EQ(t->zdb_run(core, &error), 0u);
    // Each pass is a full state query, so the loop needs no body. It gives up after 200 queries;
    // the ASSERT below then queries once more and decides, and that last query also supplies the
    // pc the caller sees.
    for (int i = 0; i < 200 && State(pc) != ZDB_STATE_HALTED; ++i) {
    }
    ASSERT_EQ(State(pc), ZDB_STATE_HALTED);
    // The poll comes after the halt and before the tests read Hit, because it brings the
    // breakpoint statuses up to date.
    ASSERT_EQ(t->zdb_poll_breakpoints(core, &error), 0u);
  }
};

}  // namespace

TEST_P(ZdbZrEndToEnd, OpenStateRunControlAndTheLocalMemory) {
  const ZrE2eCase& c = GetParam();
  ZdbCoreDescription* d = nullptr;
  t->zdb_get_core_info(core, &d);
  EXPECT_STREQ(d->name, c.name);
  EXPECT_EQ(d->version_code, c.version);
  EXPECT_EQ(d->debug_base, c.window);
  EXPECT_EQ(d->hw_code_breakpoints, 4u);
  EXPECT_EQ(d->hw_data_breakpoints, 4u);
  EXPECT_EQ(d->sw_breakpoints, 24u);
  // Power-down from the access hardware's IO status of a core that runs from its reset; the 1.2
  // core does not ask it.
  ASSERT_EQ(Init(2, apipeer::kZeroKey) & ~ZAN_ERR_DEVICE_RESET, 0u);
  ASSERT_EQ(Control("power down"), "ok");
  EXPECT_EQ(State(), c.version == 1 ? ZDB_STATE_RUNNING : ZDB_STATE_POWER_DOWN);
  ASSERT_EQ(Control("power on"), "ok");
  HaltAt(kZrE2eCode);
  uint64_t pc = 0;
  EXPECT_EQ(State(&pc), ZDB_STATE_HALTED);
  EXPECT_EQ(pc, kZrE2eCode);
  ASSERT_EQ(t->zdb_apply_breakpoints(core, &error), 0u);
  ASSERT_EQ(t->zdb_run(core, &error), 0u);
  EXPECT_EQ(State(&pc), ZDB_STATE_RUNNING);
  // A running core reports the marker ZDB_NO_PC, so the 0xD0000100 read during the halt must not
  // still be there.
  EXPECT_EQ(pc, ZDB_NO_PC);
  ASSERT_EQ(t->zdb_stop(core, &error), 0u);
  EXPECT_EQ(State(), ZDB_STATE_HALTED);
  // Zero steps send nothing; 256 are refused.
  EXPECT_EQ(t->zdb_step(core, 0, &error), 0u);
  EXPECT_EQ(t->zdb_step(core, 256, &error), ZAN_ERR_PARAMETER);
  error = 0;
  // One step: the next instruction (a 16-bit one in the cleared memory).
  Write32(ZDB_CONTROL_PC_ADDRESS, kZrE2eCode);
  ASSERT_EQ(t->zdb_apply_breakpoints(core, &error), 0u);
  ASSERT_EQ(t->zdb_step(core, 1, &error), 0u);
  // No ASSERT follows this wait. If the core were still running after 50 queries, pc would hold
  // ZDB_NO_PC and the comparison below would fail.
  for (int i = 0; i < 50 && State(&pc) != ZDB_STATE_HALTED; ++i) {
  }
  EXPECT_EQ(pc, kZrE2eCode + 2);
  // The local data memory, read through the ZDB layer (on 1.3 through its system alias).
  ASSERT_EQ(Control("poke 0xD0000010 11223344"), "ok");
  uint8_t buf[4] = {};
  uint32_t done = 0;
  t->zdb_read_memory(core, 0, 0xD0000010, 0, 4, &done, buf, &error);
  EXPECT_EQ(error, 0u);
  // The poke stores the bytes 11 22 33 44 in rising address order. Read with the lowest address as
  // the least significant byte, they give 0x44332211.
  EXPECT_EQ(zan_get_u32(buf), 0x44332211u);
}

TEST_P(ZdbZrEndToEnd, BreakpointsHitPlantAndRestore) {
  const ZrE2eCase& c = GetParam();
  HaltAt(kZrE2eCode);
  // A code range (entries 0-1) and a single code address (entry 2).
  const uint32_t range = Set(ZDB_BP_IP, 0xD0000180, 0xD00001A0, ZDB_BP_RESOURCE_HW);
  // 0xD0000120 lies between the start at 0xD0000100 and the range at 0xD0000180, so straight-line
  // execution must meet this breakpoint first and leave the range without a hit.
  const uint32_t single = Set(ZDB_BP_IP, kZrE2eCode + 0x20, kZrE2eCode + 0x20, ZDB_BP_RESOURCE_HW);
  uint64_t pc = 0;
  RunToHalt(&pc);
  EXPECT_EQ(pc, kZrE2eCode + 0x20);
  EXPECT_EQ(Hit(single), 1);
  EXPECT_EQ(Hit(range), 0);
  t->zdb_remove_breakpoint(core, single);
  // Continues from 0xD0000120. The apply inside the helper takes the removed breakpoint out of the
  // core, and the next stop is the first address of the range.
  RunToHalt(&pc);
  EXPECT_EQ(pc, 0xD0000180u);
  EXPECT_EQ(Hit(range), 1);
  t->zdb_remove_breakpoint(core, range);

  // A step that lands on a code breakpoint stops at the start of the second step.
  Write32(ZDB_CONTROL_PC_ADDRESS, kZrE2eCode);
  // This range lies far beyond the three instructions stepped below and cannot stop them. It takes
  // up the first entries, so the breakpoint that matters sits in a later one.
  Set(ZDB_BP_IP, 0xD0000400, 0xD0000410, ZDB_BP_RESOURCE_HW);  // entries 0-1
  const uint32_t next = Set(ZDB_BP_IP, kZrE2eCode + 2, kZrE2eCode + 2, ZDB_BP_RESOURCE_HW);
  ASSERT_EQ(t->zdb_apply_breakpoints(core, &error), 0u);
  // The first step moves from 0xD0000100 to 0xD0000102, where the breakpoint is. The second stops
  // before its instruction runs, so the call reports a failure, the pc stays at 0xD0000102, and
  // the hit is already visible without a separate poll.
  EXPECT_EQ(t->zdb_step(core, 3, &error), ZAN_ERR_COMMAND_FAILED);
  EXPECT_EQ(Hit(next), 1);
  EXPECT_EQ(State(&pc), ZDB_STATE_HALTED);
  EXPECT_EQ(pc, kZrE2eCode + 2);
  error = 0;
  t->zdb_remove_all_breakpoints(core);

  // A software breakpoint: 0xA000 in krvsim's memory while planted, the old halfword after.
  Write32(ZDB_CONTROL_PC_ADDRESS, kZrE2eCode);
  const uint32_t sw = Set(ZDB_BP_IP, kZrE2eCode + 0x40, kZrE2eCode + 0x40, ZDB_BP_RESOURCE_SW);
  RunToHalt(&pc);
  EXPECT_EQ(pc, kZrE2eCode + 0x40);
  EXPECT_EQ(Hit(sw), 1);
  // Peek gives bytes in address order, so the halfword 0xA000 appears as 00 and then A0.
  EXPECT_EQ(Peek(kZrE2eCode + 0x40, 2), (std::vector<uint8_t>{0x00, 0xA0}));
  t->zdb_remove_breakpoint(core, sw);
  // The old halfword is checked after this apply, which carries the removal through to the memory.
  ASSERT_EQ(t->zdb_apply_breakpoints(core, &error), 0u);
  EXPECT_EQ(Peek(kZrE2eCode + 0x40, 2), (std::vector<uint8_t>{0x00, 0x00}));

  // A data breakpoint: the core sits past the memory's end behind a word load at A2 + 0x20.
  const uint32_t data = Set(ZDB_BP_RW, 0xD0000200, 0xD0000200, 1);
  ASSERT_EQ(Control("poke 0xD000FFFC 19202000"), "ok");
  // The load adds 0x20 to this base: 0xD00001E0 + 0x20 = 0xD0000200, the watched address. On the
  // 1.2 board the register is at 0xFFFF0000 + 0xFF88 = 0xFFFFFF88, on the other two at 0xF7E1FF88.
  Write32(c.window + 0xFF88, 0xD00001E0);
  // 0xD0010000 is 0xD000FFFC + 4, the address right behind the poked load.
  Write32(ZDB_CONTROL_PC_ADDRESS, kZrE2eEnd);
  ASSERT_EQ(t->zdb_apply_breakpoints(core, &error), 0u);
  ASSERT_EQ(t->zdb_run(core, &error), 0u);
  // rfind with position 0 tests for a prefix, so the reply may carry more text after "ok".
  EXPECT_EQ(Control("access 0xD0000200 4 r").rfind("ok", 0), 0u);
  for (int i = 0; i < 50 && State() != ZDB_STATE_HALTED; ++i) {
  }
  ASSERT_EQ(t->zdb_poll_breakpoints(core, &error), 0u);
  EXPECT_EQ(Hit(data), 1);
}

INSTANTIATE_TEST_SUITE_P(Boards, ZdbZrEndToEnd,
                         ::testing::Values(ZrE2eCase{"zr12.ini", "Zircel 1.2", 1, 0xFFFF0000u},
                                           ZrE2eCase{"zr13.ini", "Zircel 1.3", 2, 0xF7E10000u},
                                           ZrE2eCase{"zr131.ini", "Zircel 1.3.1", 8, 0xF7E10000u}),
                         [](const auto& info) {
                           // gtest allows letters, digits and underscores in these names, so
                           // "zr12.ini" becomes "zr12_ini".
                           std::string n = info.param.file;
                           for (char& ch : n)
                             if (ch == '.') ch = '_';
                           return n;
                         });

namespace {

// The 1.3 board's device behind krvsim's USB box and the USB box server (port type 4).
class ZdbZrBox : public sim::test::SimBoard {
 protected:
  // The hub is started first, since the box server is given its port, and is stopped after the
  // box.
  krvtest::Broker hub;
  krvtest::Server box;
  const zan_api_table* api = nullptr;
  zan_port* port = nullptr;
  void* lib = nullptr;
  const zan_zdb_table* t = nullptr;
  zan_error_word error = 0;

  // The ID code put into the board file. A derived fixture overrides it to present another part
  // with the same setup.
  virtual std::string Part() { return "idcode=0x0117C083"; }
  std::string BoardText() override {
    std::string text = sim::test::BoardFileText("zr13.ini");
    const std::string from = "idcode=0x0117C083";
    // The board file must contain this exact text: find would otherwise return npos and replace
    // would throw std::out_of_range. With the default Part() the text is replaced by itself.
    text.replace(text.find(from), from.size(), Part());
    return text + "\n[box]\nuid=0x5A000001\n";
  }

  void SetUp() override {
    SimBoard::SetUp();
    if (HasFatalFailure()) return;
    zan_error_word e = 0;
    api = krvtest::LoadClientTable(4, &e);
    ASSERT_NE(api, nullptr);
    zan_client_info c;
    zan_set_text(c.name, "zdb box test");
    api->init(&c, &e);
    ASSERT_TRUE(hub.Start());
    // Set before Start, so that the hook is in place whenever the server is asked to end.
    box.askToEnd = [this](uint16_t) { EndBox(); };
    ASSERT_TRUE(box.Start(hub.port, "zan_server_usb11_jtag_over_usb_box", "ZAN_USB_MAX_DEVICES 1\n")) << box.Output();
    zan_server_list list;
    api->get_zan_servers("localhost", &list, &e);
    ASSERT_EQ(list.count, 1u);
    port = api->open_port(nullptr, &list.servers[0], apipeer::kZeroKey, &e);
    ASSERT_NE(port, nullptr);
    // The box may come up a little after its server.
    zan_device_info info;
    // Up to 100 tries with 50 ms between them, about five seconds plus the time of the calls. The
    // error word is cleared for each try, and the connect is attempted only after a successful
    // map. The ASSERT below judges the last try.
    for (int i = 0; i < 100; ++i) {
      e = 0;
      api->map_port(port, 0, ZAN_PORT_USB, 0, &e);
      if (e == 0) api->connect_to_device(port, 0, &info, &e);
      if (e == 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_EQ(e, 0u);
    api->init_device(port, apipeer::kZeroKey, ZAN_DIO_HOT_ATTACH, &e);
    // A reported device reset is accepted here; any other error bit fails the setup.
    ASSERT_EQ(e & ~ZAN_ERR_DEVICE_RESET, 0u);
    lib = dlopen(KRV_BIN_DIR "/zan_zdb.so", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    auto load = reinterpret_cast<zan_zdb_load_fn>(dlsym(lib, ZAN_ZDB_LOAD_NAME));
    ASSERT_NE(load, nullptr);
    error = 0;
    t = load(0, api, &error);
    ASSERT_NE(t, nullptr);
  }
  // Reached both from the askToEnd hook and from TearDown. Setting port to null makes a second
  // call do nothing, so the port is not closed twice.
  void EndBox() {
    zan_error_word e = 0;
    if (port) {
      api->terminate_server(port, 0, &e);
      api->close_port(port, &e);
      port = nullptr;
    }
  }
  void TearDown() override {
    // The server is stopped while the port may still be open, because its hook ends it through
    // that port. EndBox then covers the case where the hook did not run, and the hub goes down
    // after both.
    box.Stop();
    EndBox();
    hub.Stop();
    SimBoard::TearDown();
    if (lib) dlclose(lib);
  }
};

// A part of the USB second-generation list on the same board.
class ZdbZrBoxSecondGeneration : public ZdbZrBox {
 protected:
  std::string Part() override { return "idcode=0x0153C083"; }
};

}  // namespace

TEST_F(ZdbZrBox, TheFirstGenerationCoreOverTheUsbPortType) {
  ASSERT_GE(t->zdb_get_core_count(port, &error), 1u);
  ZdbCoreHandle* core = t->zdb_open_core(port, 0, 0, 4000, &error);
  ASSERT_NE(core, nullptr) << std::hex << error;
  ZdbCoreDescription* d = nullptr;
  t->zdb_get_core_info(core, &d);
  EXPECT_STREQ(d->name, "Zircel 1.3");
  ASSERT_EQ(t->zdb_stop(core, &error), 0u);
  ZdbCoreState s;
  ASSERT_EQ(t->zdb_query_state(core, &s, &error), 0u);
  EXPECT_EQ(s.state, ZDB_STATE_HALTED);
  uint8_t pc[4];
  zan_put_u32(pc, 0xD0000100);
  uint32_t done = 0;
  ASSERT_EQ(t->zdb_write_memory(core, ZDB_CONTROL_MAP, ZDB_CONTROL_PC_ADDRESS, 0, 4, &done, pc, &error), 0u);
  ASSERT_EQ(t->zdb_apply_breakpoints(core, &error), 0u);
  ASSERT_EQ(t->zdb_step(core, 1, &error), 0u);
  // Leaves the last queried state in s. If the core never halts within 50 queries, the pc
  // comparison below fails, as a running core has no pc to report.
  for (int i = 0; i < 50; ++i) {
    t->zdb_query_state(core, &s, &error);
    if (s.state == ZDB_STATE_HALTED) break;
  }
  EXPECT_EQ(s.pc, 0xD0000102u);
  // This fixture holds no core handle, so the test closes its own before TearDown ends the port
  // and unloads the library.
  t->zdb_close_core(core, &error);
}

// Same board, server and port as the fixture above with just the ID code changed, so the missing
// core follows from the part and not from the connection.
TEST_F(ZdbZrBoxSecondGeneration, CountsNoCore) {
  EXPECT_EQ(t->zdb_get_core_count(port, &error), 0u);
  EXPECT_EQ(t->zdb_open_core(port, 0, 0, 4000, &error), nullptr);
}

namespace {

// The 2.0 class on zr20.ini through LOMA. The zan_zdb build counts no core on this part over JTAG
// (its family lists do not hold it), so the test drives the class itself over the same client
// library.
class ZdbZr20 : public LomaMakerBoard {
 protected:
  const char* Board() override { return "zr20.ini"; }
  // An object linked into the test itself, not a handle from the library, so the helpers below
  // call its methods directly.
  ZdbCoreInstanceQndJtagZr2 core;
  zan_error_word error = 0;

  void SetUp() override {
    LomaMakerBoard::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(connectError, 0u);
    static const uint32_t key[4] = {0x11223344, 0x55667788, 0x99AABBCC, 0xDDEEFF00};
    ASSERT_EQ(Init(6, key), 0u);
    // Takes the place of the library's load call: the class needs the client table before it is
    // opened. SetTimeout below likewise supplies the 4000 that the other fixtures pass to
    // zdb_open_core.
    zdb_set_client_table(api);
    mcd_zan_debug_enable(port, &error);
    ASSERT_EQ(error, 0u);
    core.SetTimeout(4000);
    ASSERT_NE(core.Open(port, 0, 0, &error), nullptr) << std::hex << error;
  }
  uint8_t State(uint64_t* pc = nullptr) {
    ZdbCoreState s;
    zan_error_word e = 0;
    core.QueryState(&s, &e);
    EXPECT_EQ(e, 0u);
    if (pc) *pc = s.pc;
    return s.state;
  }
  void Pc(uint32_t pc) {
    uint8_t b[4];
    zan_put_u32(b, pc);
    uint32_t done = 0;
    core.WriteMemory(ZDB_CONTROL_MAP, ZDB_CONTROL_PC_ADDRESS, 0, 4, &done, b, &error);
    ASSERT_EQ(error, 0u);
  }
  uint32_t Set(uint16_t kind, uint32_t address, uint32_t end, uint32_t resource) {
    ZdbBreakpointDescriptor d;
    d.kind = kind;
    d.action = ZDB_BP_ACTION_HALT;
    d.address = address;
    d.end_address = end;
    d.resource = resource;
    uint32_t key = 0, result = 0;
    ZdbBreakpointStatus* s = nullptr;
    core.SetBreakpoint(&d, &key, &s, &result);
    EXPECT_EQ(result, ZDB_BP_STATUS_OK);
    return key;
  }
  uint8_t Hit(uint32_t key) {
    ZdbBreakpointDescriptor* d = nullptr;
    ZdbBreakpointStatus* s = nullptr;
    core.GetBreakpoint(key, &d, &s);
    return s ? s->hit : 0xFF;
  }
  void RunToHalt(uint64_t* pc) {
    ASSERT_EQ(core.ApplyBreakpoints(&error), 0u);
    ASSERT_EQ(core.Run(&error), 0u);
    // Same bounded wait as in the first-generation fixture: at most 200 queries, then one more
    // that decides and fills pc.
    for (int i = 0; i < 200 && State(pc) != ZDB_STATE_HALTED; ++i) {
    }
    ASSERT_EQ(State(pc), ZDB_STATE_HALTED);
    ASSERT_EQ(core.PollBreakpoints(&error), 0u);
  }
};

}  // namespace

TEST_F(ZdbZr20, PairCountComparatorsSoftwareBreakAndStep) {
  ZdbCoreDescription* d = nullptr;
  core.GetCoreInfo(&d);
  EXPECT_STREQ(d->name, "Zircel 2.0");
  EXPECT_EQ(d->version_code, 3u);
  EXPECT_EQ(d->hw_code_breakpoints, 8u);  // four pairs
  EXPECT_EQ(d->sw_breakpoints, 16u);
  ASSERT_EQ(core.Stop(&error), 0u);
  uint64_t pc = 0;
  ASSERT_EQ(State(&pc), ZDB_STATE_HALTED);
  Pc(kZrE2eCode);
  // A single code address (entry 0) and a range in one comparator (entry 1).
  const uint32_t single = Set(ZDB_BP_IP, kZrE2eCode + 0x20, kZrE2eCode + 0x20, ZDB_BP_RESOURCE_HW);
  const uint32_t range = Set(ZDB_BP_IP, 0xD0000180, 0xD00001A0, ZDB_BP_RESOURCE_HW);
  // Keys follow the order of setting here: the single address was set first, so the range gets key
  // 2.
  EXPECT_EQ(range, 2u);
  RunToHalt(&pc);
  EXPECT_EQ(pc, kZrE2eCode + 0x20);
  EXPECT_EQ(Hit(single), 1);
  core.RemoveBreakpoint(single);
  RunToHalt(&pc);
  EXPECT_EQ(pc, 0xD0000180u);
  EXPECT_EQ(Hit(range), 1);
  core.RemoveAllBreakpoints();
  // The software break: 0xA000 planted, cause 3.
  Pc(kZrE2eCode);
  const uint32_t sw = Set(ZDB_BP_IP, kZrE2eCode + 0x40, kZrE2eCode + 0x40, ZDB_BP_RESOURCE_SW);
  RunToHalt(&pc);
  EXPECT_EQ(pc, kZrE2eCode + 0x40);
  EXPECT_EQ(Hit(sw), 1);
  EXPECT_EQ(Peek(kZrE2eCode + 0x40, 2), (std::vector<uint8_t>{0x00, 0xA0}));
  core.RemoveBreakpoint(sw);
  ASSERT_EQ(core.ApplyBreakpoints(&error), 0u);
  EXPECT_EQ(Peek(kZrE2eCode + 0x40, 2), (std::vector<uint8_t>{0x00, 0x00}));
  // A step through two free code comparators.
  Pc(kZrE2eCode);
  ASSERT_EQ(core.Step(1, &error), 0u);
  for (int i = 0; i < 50 && State(&pc) != ZDB_STATE_HALTED; ++i) {
  }
  EXPECT_EQ(pc, kZrE2eCode + 2);
  // A data comparator on reads, hit through the running program's access.
  const uint32_t data = Set(ZDB_BP_RW, 0xD0000200, 0xD0000200, 1);
  // No load instruction or base register is prepared, unlike in the first-generation test; the
  // access made below is enough for the hit. The core is parked past the memory's end so that it
  // stays in one place meanwhile.
  Pc(kZrE2eEnd);
  ASSERT_EQ(core.ApplyBreakpoints(&error), 0u);
  ASSERT_EQ(core.Run(&error), 0u);
  EXPECT_EQ(Control("access 0xD0000200 4 r").rfind("ok", 0), 0u);
  for (int i = 0; i < 50 && State() != ZDB_STATE_HALTED; ++i) {
  }
  ASSERT_EQ(core.PollBreakpoints(&error), 0u);
  EXPECT_EQ(Hit(data), 1);
}

// The same device through zan_zdb.so: two cores counted (the 2.0 core and the co-processor), core 0
// served by the 2.0 class, a code comparator and a planted software break hit through the table.
TEST_F(ZdbZr20, ReachedThroughTheLibrary) {
  void* lib = dlopen(KRV_BIN_DIR "/zan_zdb.so", RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  auto load = reinterpret_cast<zan_zdb_load_fn>(dlsym(lib, ZAN_ZDB_LOAD_NAME));
  ASSERT_NE(load, nullptr);
  // SetUp gave the client table to the class linked into the test; the library receives it through
  // this call.
  const zan_zdb_table* t = load(0, api, &error);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->zdb_get_core_count(port, &error), 2u);
  ZdbCoreHandle* lcore = t->zdb_open_core(port, 0, 0, 4000, &error);
  ASSERT_NE(lcore, nullptr) << std::hex << error;
  ZdbCoreDescription* d = nullptr;
  t->zdb_get_core_info(lcore, &d);
  EXPECT_STREQ(d->name, "Zircel 2.0");
  EXPECT_EQ(d->version_code, 3u);
  EXPECT_EQ(d->hw_code_breakpoints, 8u);
  ASSERT_EQ(t->zdb_stop(lcore, &error), 0u);
  uint8_t b[4];
  zan_put_u32(b, kZrE2eCode);
  uint32_t done = 0;
  ASSERT_EQ(t->zdb_write_memory(lcore, ZDB_CONTROL_MAP, ZDB_CONTROL_PC_ADDRESS, 0, 4, &done, b, &error), 0u);
  auto set = [&](uint32_t address, uint32_t resource) {
    ZdbBreakpointDescriptor bp;
    bp.kind = ZDB_BP_IP;
    bp.action = ZDB_BP_ACTION_HALT;
    // Both ends get the same value, so this helper sets single addresses only.
    bp.address = bp.end_address = address;
    bp.resource = resource;
    uint32_t key = 0, result = 0;
    ZdbBreakpointStatus* s = nullptr;
    t->zdb_set_breakpoint(lcore, &bp, &key, &s, &result);
    EXPECT_EQ(result, ZDB_BP_STATUS_OK);
    return key;
  };
  // The ASSERTs leave just this lambda, not the test. After a failed one, *pc may be unchanged,
  // which is why callers start it at 0 and compare it afterwards.
  auto runToHalt = [&](uint64_t* pc) {
    ASSERT_EQ(t->zdb_apply_breakpoints(lcore, &error), 0u);
    ASSERT_EQ(t->zdb_run(lcore, &error), 0u);
    ZdbCoreState s;
    for (int i = 0; i < 200; ++i) {
      t->zdb_query_state(lcore, &s, &error);
      if (s.state == ZDB_STATE_HALTED) break;
    }
    ASSERT_EQ(s.state, ZDB_STATE_HALTED);
    *pc = s.pc;
    ASSERT_EQ(t->zdb_poll_breakpoints(lcore, &error), 0u);
  };
  auto hit = [&](uint32_t key) {
    ZdbBreakpointStatus* s = nullptr;
    // The descriptor is not wanted, so null is passed for it.
    t->zdb_get_breakpoint(lcore, key, nullptr, &s);
    return s ? s->hit : 0xFF;
  };
  const uint32_t code = set(kZrE2eCode + 0x20, ZDB_BP_RESOURCE_HW);
  // Both breakpoints are set before the first run, and one apply handles them together. The
  // software break is therefore already in memory when the core halts at 0xD0000120, 0x20 bytes
  // before reaching it.
  const uint32_t soft = set(kZrE2eCode + 0x40, ZDB_BP_RESOURCE_SW);
  uint64_t pc = 0;
  runToHalt(&pc);
  EXPECT_EQ(pc, kZrE2eCode + 0x20);
  EXPECT_EQ(hit(code), 1);
  EXPECT_EQ(Peek(kZrE2eCode + 0x40, 2), (std::vector<uint8_t>{0x00, 0xA0}));
  t->zdb_remove_breakpoint(lcore, code);
  runToHalt(&pc);
  EXPECT_EQ(pc, kZrE2eCode + 0x40);
  EXPECT_EQ(hit(soft), 1);
  t->zdb_remove_breakpoint(lcore, soft);
  ASSERT_EQ(t->zdb_apply_breakpoints(lcore, &error), 0u);
  EXPECT_EQ(Peek(kZrE2eCode + 0x40, 2), (std::vector<uint8_t>{0x00, 0x00}));
  // The handle is closed before dlclose, since the code that serves it is in the library.
  EXPECT_EQ(t->zdb_close_core(lcore, &error), 0u);
  dlclose(lib);
}
