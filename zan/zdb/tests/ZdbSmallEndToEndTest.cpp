// zan_zdb.so over zan_api.so, LOMA and krvsim's 16-bit core board (pemrel.ini): open, the state
// from the IO status, the first run through the scratch word, a code comparator and the break
// instruction 0x8C hit in RAM; the same on fennic-2.ini; the co-processor on zr2-multi.ini and the
// 8-bit core on bravel.ini.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "zan/server/tests/LomaMakerBoard.h"
#include "zan/zdb/ZdbCoreInstanceQndJtagSmall.h"
#include "zan/zdb/ZdbTable.h"

namespace {

constexpr uint32_t kPemrelE2eCode = 0xFF8000;  // straight-line code in the RAM

class ZdbPemrelEndToEnd : public LomaMakerBoard {
 protected:
  const char* Board() override { return "pemrel.ini"; }
  std::string Extra() override { return "[core]\nsteps_per_batch=4\n"; }
  void* lib = nullptr;
  const zan_zdb_table* t = nullptr;
  ZdbCoreHandle* core = nullptr;
  zan_error_word error = 0;

  void SetUp() override {
    LomaMakerBoard::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(connectError, 0u);
    ASSERT_EQ(Init(6, apipeer::kZeroKey) & ~ZAN_ERR_DEVICE_RESET, 0u);
    lib = dlopen(KRV_BIN_DIR "/zan_zdb.so", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    auto load = reinterpret_cast<zan_zdb_load_fn>(dlsym(lib, ZAN_ZDB_LOAD_NAME));
    ASSERT_NE(load, nullptr);
    t = load(0, api, &error);
    ASSERT_NE(t, nullptr);
    core = t->zdb_open_core(port, 0, 0, 4000, &error);
    ASSERT_NE(core, nullptr) << std::hex << error;
    ASSERT_EQ(error, 0u);
  }
  void TearDown() override {
    if (core) t->zdb_close_core(core, &error);
    LomaMakerBoard::TearDown();
    if (lib) dlclose(lib);
  }
  uint8_t State(uint64_t* pc = nullptr) {
    ZdbCoreState s;
    zan_error_word e = 0;
    t->zdb_query_state(core, &s, &e);
    EXPECT_EQ(e, 0u);
    if (pc) *pc = s.pc;
    return s.state;
  }
  void SetPc(uint32_t pc) {
    uint8_t b[4];
    zan_put_u32(b, pc);
    uint32_t done = 0;
    zan_error_word e = 0;
    t->zdb_write_memory(core, ZDB_CONTROL_MAP, ZDB_CONTROL_PC_ADDRESS, 0, 4, &done, b, &e);
    EXPECT_EQ(e, 0u);
  }
  uint32_t Set(uint32_t address, uint32_t resource) {
    ZdbBreakpointDescriptor d;
    d.kind = ZDB_BP_IP;
    d.action = ZDB_BP_ACTION_HALT;
    d.address = address;
    d.end_address = address;
    d.resource = resource;
    uint32_t key = 0, result = 0;
    ZdbBreakpointStatus* s = nullptr;
    t->zdb_set_breakpoint(core, &d, &key, &s, &result);
    EXPECT_EQ(result, ZDB_BP_STATUS_OK);
    return key;
  }
  uint8_t Hit(uint32_t key) {
    ZdbBreakpointStatus* s = nullptr;
    t->zdb_get_breakpoint(core, key, nullptr, &s);
    return s ? s->hit : 0xFF;
  }
  void OpenSleepFirstRunAndBreakpoints();
  void RunToHalt(uint64_t* pc) {
    ASSERT_EQ(t->zdb_apply_breakpoints(core, &error), 0u);
    ASSERT_EQ(t->zdb_run(core, &error), 0u);
    for (int i = 0; i < 200 && State(pc) != ZDB_STATE_HALTED; ++i) {
    }
    ASSERT_EQ(State(pc), ZDB_STATE_HALTED);
    ASSERT_EQ(t->zdb_poll_breakpoints(core, &error), 0u);
  }
};

// The 8-bit core on bravel.ini: the same table over LOMA's monitor link.
class ZdbBravelEndToEnd : public ZdbPemrelEndToEnd {
 protected:
  const char* Board() override { return "bravel.ini"; }
  std::string Extra() override { return ""; }
};

// The same on the newer 16-bit family's board.
class ZdbFennicEndToEnd : public ZdbPemrelEndToEnd {
 protected:
  const char* Board() override { return "fennic-2.ini"; }
};

// The co-processor of zr2-multi.ini, opened as core index 1 beside the 32-bit main core.
class ZdbPvxEndToEnd : public LomaMakerBoard {
 protected:
  const char* Board() override { return "zr2-multi-locked.ini"; }
  void* lib = nullptr;
  const zan_zdb_table* t = nullptr;
  ZdbCoreHandle* core = nullptr;
  zan_error_word error = 0;

  void SetUp() override {
    LomaMakerBoard::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(connectError, 0u);
    static const uint32_t kPvxE2eKey[4] = {0x11223344, 0x55667788, 0x99AABBCC, 0xDDEEFF00};  // the board's key
    ASSERT_EQ(Init(6, kPvxE2eKey), 0u);
    lib = dlopen(KRV_BIN_DIR "/zan_zdb.so", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    auto load = reinterpret_cast<zan_zdb_load_fn>(dlsym(lib, ZAN_ZDB_LOAD_NAME));
    ASSERT_NE(load, nullptr);
    t = load(0, api, &error);
    ASSERT_NE(t, nullptr);
    core = t->zdb_open_core(port, 1, 0, 4000, &error);
    ASSERT_NE(core, nullptr) << std::hex << error;
    ASSERT_EQ(error, 0u);
  }
  void TearDown() override {
    if (core) t->zdb_close_core(core, &error);
    LomaMakerBoard::TearDown();
    if (lib) dlclose(lib);
  }
  uint8_t State() {
    ZdbCoreState s;
    zan_error_word e = 0;
    t->zdb_query_state(core, &s, &e);
    EXPECT_EQ(e, 0u);
    return s.state;
  }
  void Write32(uint32_t address, uint32_t value) {
    uint8_t b[4];
    zan_put_u32(b, value);
    uint32_t done = 0;
    zan_error_word e = 0;
    t->zdb_write_memory(core, 0, address, 0, 4, &done, b, &e);
    EXPECT_EQ(e, 0u) << std::hex << address;
  }
};

TEST_F(ZdbPvxEndToEnd, EnabledThroughItsStatusWordAndStoppedByItsBreakInstruction) {
  ZdbCoreDescription* d = nullptr;
  t->zdb_get_core_info(core, &d);
  EXPECT_STREQ(d->name, "PVX2");
  EXPECT_EQ(d->debug_base, 0xF0043F00u);
  EXPECT_EQ(State(), ZDB_STATE_IDLE);
  ASSERT_EQ(t->zdb_run(core, &error), 0u);
  EXPECT_EQ(State(), ZDB_STATE_HALTED);  // enabled, no channel running
  // A software breakpoint 20 instructions into channel 0's code, and a hardware-only request.
  ZdbBreakpointDescriptor bp;
  bp.kind = ZDB_BP_IP;
  bp.action = ZDB_BP_ACTION_HALT;
  bp.address = bp.end_address = 0xF0060028;
  bp.resource = ZDB_BP_RESOURCE_HW;
  uint32_t key = 0, result = 0;
  ZdbBreakpointStatus* s = nullptr;
  t->zdb_set_breakpoint(core, &bp, &key, &s, &result);
  EXPECT_EQ(result, ZDB_BP_STATUS_NO_RESOURCES);
  bp.resource = ZDB_BP_RESOURCE_ANY;
  t->zdb_set_breakpoint(core, &bp, &key, &s, &result);
  ASSERT_EQ(result, ZDB_BP_STATUS_OK);
  ASSERT_EQ(t->zdb_apply_breakpoints(core, &error), 0u);
  EXPECT_EQ(Control("peek 0xF0060028 2"), "ok 0ffc");
  // Channel 0 active from PC 0, then its service request.
  Write32(0xF0068000, 0x40);
  Write32(0xF0038400, 0x9400);
  uint8_t state = 0;
  for (int i = 0; i < 50 && (state = State()) != ZDB_STATE_HALTED; ++i) {
  }
  EXPECT_EQ(state, ZDB_STATE_HALTED);
  const std::string simState = Control("state");
  EXPECT_NE(simState.find("pvx=stopped channel=0 pvx_pc=0x0014"), std::string::npos) << simState;
  // Its program counter is where the channel stands, and the poll marks the breakpoint hit.
  ZdbCoreState cs;
  zan_error_word e = 0;
  t->zdb_query_state(core, &cs, &e);
  EXPECT_EQ(cs.pc, 0xF0060028u);
  ASSERT_EQ(t->zdb_poll_breakpoints(core, &error), 0u);
  s = nullptr;
  t->zdb_get_breakpoint(core, key, nullptr, &s);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->hit, 1);
  EXPECT_EQ(t->zdb_step(core, 1, &error), ZAN_ERR_COMMAND_FAILED);
  error = 0;
  ASSERT_EQ(t->zdb_stop(core, &error), 0u);
  EXPECT_EQ(State(), ZDB_STATE_IDLE);
}

}  // namespace

TEST_F(ZdbBravelEndToEnd, StateRunControlProgramCounterAndBreakpoints) {
  ZdbCoreDescription* d = nullptr;
  t->zdb_get_core_info(core, &d);
  EXPECT_STREQ(d->name, "Bravel");
  uint64_t pc = 0;
  ASSERT_EQ(State(&pc), ZDB_STATE_HALTED);
  SetPc(0x0100);
  EXPECT_EQ(State(&pc), ZDB_STATE_HALTED);
  EXPECT_EQ(pc, 0x0100u);
  ASSERT_EQ(t->zdb_step(core, 1, &error), 0u);
  EXPECT_EQ(State(&pc), ZDB_STATE_HALTED);
  EXPECT_EQ(pc, 0x0101u);
  const uint32_t code = Set(0x0110, ZDB_BP_RESOURCE_HW);
  const uint32_t soft = Set(0x0120, ZDB_BP_RESOURCE_SW);
  RunToHalt(&pc);
  EXPECT_EQ(Hit(code), 1) << std::hex << pc;
  EXPECT_EQ(Hit(soft), 0);
  t->zdb_remove_breakpoint(core, code);
  RunToHalt(&pc);
  EXPECT_EQ(Hit(soft), 1) << std::hex << pc;
  // Without the break byte the core runs on.
  t->zdb_remove_breakpoint(core, soft);
  ASSERT_EQ(t->zdb_apply_breakpoints(core, &error), 0u);
  ASSERT_EQ(t->zdb_run(core, &error), 0u);
  EXPECT_EQ(State(), ZDB_STATE_RUNNING);
  ASSERT_EQ(t->zdb_stop(core, &error), 0u);
  EXPECT_EQ(State(), ZDB_STATE_HALTED);
}

TEST_F(ZdbPemrelEndToEnd, OpenSleepFirstRunAndBreakpoints) { OpenSleepFirstRunAndBreakpoints(); }
TEST_F(ZdbFennicEndToEnd, OpenSleepFirstRunAndBreakpoints) { OpenSleepFirstRunAndBreakpoints(); }

void ZdbPemrelEndToEnd::OpenSleepFirstRunAndBreakpoints() {
  ZdbCoreDescription* d = nullptr;
  t->zdb_get_core_info(core, &d);
  EXPECT_STREQ(d->name, "OstrelV2");
  EXPECT_NE(d->id_word, 0u);
  ASSERT_EQ(t->zdb_stop(core, &error), 0u);
  ASSERT_EQ(State(), ZDB_STATE_HALTED);
  SetPc(kPemrelE2eCode);
  uint64_t pc = 0;
  EXPECT_EQ(State(&pc), ZDB_STATE_HALTED);
  EXPECT_EQ(pc, kPemrelE2eCode);
  // The first run steps through the scratch word and puts it and DSWEVT back.
  uint8_t scratch[2] = {0x34, 0x12};
  uint32_t done = 0;
  ASSERT_EQ(t->zdb_write_memory(core, 0, 0xE00000, 0, 2, &done, scratch, &error), 0u);
  const uint32_t soft = Set(kPemrelE2eCode + 0x20, ZDB_BP_RESOURCE_SW);
  const uint32_t code = Set(kPemrelE2eCode + 0x40, ZDB_BP_RESOURCE_HW);
  RunToHalt(&pc);
  EXPECT_EQ(pc, kPemrelE2eCode + 0x20);
  EXPECT_EQ(Hit(soft), 1);
  EXPECT_EQ(Hit(code), 0);
  // Read back through the window rule: an odd size is served from whole words.
  uint8_t back[3] = {};
  ASSERT_EQ(t->zdb_read_memory(core, 0, 0xE00000, 0, 3, &done, back, &error), 0u);
  EXPECT_EQ(done, 3u);
  EXPECT_EQ(back[0], 0x34);
  EXPECT_EQ(back[1], 0x12);
  // On to the code comparator, the break instruction swapped out for it.
  t->zdb_remove_breakpoint(core, soft);
  RunToHalt(&pc);
  EXPECT_EQ(pc, kPemrelE2eCode + 0x40);
  EXPECT_EQ(Hit(code), 1);
  EXPECT_EQ(Control("peek 0xFF8020 2"), "ok 0000");
  // A running core put to sleep: state 5.
  ASSERT_EQ(t->zdb_run(core, &error), 0u);
  ASSERT_EQ(Control("power sleep"), "ok");
  EXPECT_EQ(State(), ZDB_STATE_SLEEP);
  ASSERT_EQ(Control("power on"), "ok");
}
