// zan_zdb.so over zan_api.so against the HDL simulator's debug model behind the test server's port
// of the simulator type: the client table handed to zan_zdb_load records every list on its way
// to the client library.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/ProcessRig.h"
#include "zan/zdb/ZdbTable.h"

namespace {

// What zan_zdb handed to the client library.
struct ZdbE2eRecord {
  // The client library's own table. The wrappers below forward to it, and the fixture calls it
  // directly for set-up and tear-down, so those calls leave no record.
  const zan_api_table* real = nullptr;
  // Copies in call order of the lists sent or exchanged, so back() is the latest one and an
  // unchanged size() proves that nothing went out.
  std::vector<std::vector<zan_transaction>> lists;
  std::vector<uint32_t> waitTimeouts;
};
// Global because the client table holds plain function pointers with no context argument. Start
// assigns a fresh record, so no test sees the lists of the one before.
ZdbE2eRecord zdbE2e;

// The entries are copied before the call is forwarded, so the record shows them as zan_zdb handed
// them over.
void ZdbE2eKeep(const zan_list* list) { zdbE2e.lists.emplace_back(list->entries, list->entries + list->count); }
void ZdbE2eSend(zan_port* port, zan_list* list, zan_error_word* error) {
  ZdbE2eKeep(list);
  zdbE2e.real->send_list(port, list, error);
}
void ZdbE2eExchange(zan_port* port, zan_list* list, zan_error_word* error) {
  ZdbE2eKeep(list);
  zdbE2e.real->exchange_list(port, list, error);
}
// A wait adds its time-out but no list, so counting lists counts hand-overs and not waits.
void ZdbE2eWait(zan_port* port, uint32_t timeout, zan_list* list, zan_error_word* error) {
  zdbE2e.waitTimeouts.push_back(timeout);
  zdbE2e.real->wait_list(port, timeout, list, error);
}

// Runs a broker, a test server with the HDL model and zan_zdb.so loaded over the recording table.
// Each test calls Start itself, because the server's arguments differ from test to test.
class ZdbSimEndToEnd : public ::testing::Test {
 protected:
  krvtest::Broker broker;
  TempDir work;
  platform::Process server;
  std::string log = work.Path() + "/out.txt";
  // Handed to the library by address, so it is a member and stays valid as long as the library is
  // loaded.
  zan_api_table recording{};
  const zan_zdb_table* t = nullptr;
  zan_port* port = nullptr;
  void* lib = nullptr;

  void Start(const std::vector<std::string>& extra) {
    ASSERT_TRUE(broker.Start());
    std::vector<std::string> args = {"-hdl", "2"};
    args.insert(args.end(), extra.begin(), extra.end());
    server.RedirectOutput(log);
    ASSERT_TRUE(server.Start(std::string(KRV_TEST_BIN_DIR) + "/zsl_test_server", args, work.Path()));
    std::vector<zan_server_info> list;
    // The server registers with the broker some time after its process starts; asking for servers
    // before that would find an empty list.
    ASSERT_TRUE(krvtest::WaitFor([&] { return krvtest::BrokerList(broker.port, 1, &list) && list.size() == 1; }));
    zan_error_word e = 0;
    zdbE2e = ZdbE2eRecord{};
    zdbE2e.real = krvtest::LoadClientTable(4, &e);
    ASSERT_NE(zdbE2e.real, nullptr);
    zan_client_info me;
    zan_set_text(me.name, "zdb e2e");
    me.pid = static_cast<uint32_t>(getpid());
    zdbE2e.real->init(&me, &e);
    zan_server_list servers;
    zdbE2e.real->get_zan_servers("localhost", &servers, &e);
    ASSERT_EQ(servers.count, 1u);
    const uint32_t zero[4] = {};
    port = zdbE2e.real->open_port(nullptr, &servers.servers[0], zero, &e);
    ASSERT_NE(port, nullptr);
    zdbE2e.real->map_port(port, 0, ZAN_PORT_SIMULATOR, 0, &e);
    zan_device_info info;
    zdbE2e.real->connect_to_device(port, 0, &info, &e);
    ASSERT_EQ(e, 0u);

    // The whole table is copied and three entries replaced, so the remaining calls reach the
    // client library directly. This comes after the connect, which keeps the set-up's own traffic
    // out of the record.
    recording = *zdbE2e.real;
    recording.send_list = ZdbE2eSend;
    recording.exchange_list = ZdbE2eExchange;
    recording.wait_list = ZdbE2eWait;
    lib = dlopen(KRV_BIN_DIR "/zan_zdb.so", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    auto load = reinterpret_cast<zan_zdb_load_fn>(dlsym(lib, ZAN_ZDB_LOAD_NAME));
    ASSERT_NE(load, nullptr);
    t = load(0, &recording, &e);
    ASSERT_NE(t, nullptr);
  }
  // The server is told to end while the port is still open, then the port is closed and the
  // process gets 10 seconds before it is killed. The library is unloaded last. The null checks
  // cover a Start that stopped half way.
  void TearDown() override {
    if (port) {
      zan_error_word e = 0;
      zdbE2e.real->terminate_server(port, 0, &e);
      zdbE2e.real->close_port(port, &e);
    }
    if (server.IsRunning() && server.Wait(10000) != WAIT_OBJECT_0) server.Terminate();
    if (lib) dlclose(lib);
  }
  // Asks for 1000 ms; the wait checks in the tests compare against this number to see whether it
  // was kept or replaced.
  ZdbCoreHandle* Open(uint16_t index, zan_error_word* error) { return t->zdb_open_core(port, index, 0, 1000, error); }
  // The query itself goes through the recording table, so after this call lists.back() belongs to
  // the query and not to the step before it.
  ZdbCoreState State(ZdbCoreHandle* core) {
    ZdbCoreState s;
    zan_error_word e = 0;
    t->zdb_query_state(core, &s, &e);
    EXPECT_EQ(e, 0u);
    return s;
  }
};

// Equal start and end make a single-address code breakpoint. Tests change kind or end_address
// afterwards to get a data or a range breakpoint.
ZdbBreakpointDescriptor ZdbE2eCode(uint64_t address) {
  ZdbBreakpointDescriptor d;
  d.kind = ZDB_BP_IP;
  d.action = ZDB_BP_ACTION_HALT;
  d.address = address;
  d.end_address = address;
  return d;
}

// The steps build on each other: the keys count on through the whole test, and the run stops on
// the breakpoint set and applied before it.
TEST_F(ZdbSimEndToEnd, CoresMemoryBreakpointsAndRunControl) {
  Start({});
  zan_error_word error = 0;
  EXPECT_EQ(t->zdb_get_core_count(port, &error), 2u);
  ASSERT_EQ(error, 0u);
  ASSERT_EQ(zdbE2e.lists.back().size(), 1u);
  EXPECT_EQ(zdbE2e.lists.back()[0].map, 0x47);
  EXPECT_EQ(zdbE2e.lists.back()[0].address, 0x80000000u);

  // Behind an access hardware named "HDL Simulator": every wait takes 15000 ms.
  ZdbCoreHandle* core = Open(0, &error);
  ASSERT_NE(core, nullptr) << error;
  ASSERT_FALSE(zdbE2e.waitTimeouts.empty());
  for (uint32_t ms : zdbE2e.waitTimeouts) EXPECT_EQ(ms, 15000u);
  EXPECT_EQ(*core->core_index, 0);

  // Memory: 10 bytes at +1 go as 1, 1, 1, 4, 1, 1, 1.
  uint8_t out[10], in[10] = {};
  // Ten different values, 0xA0 to 0xA9, so a piece written to the wrong place would show in the
  // comparison.
  for (int i = 0; i < 10; ++i) out[i] = static_cast<uint8_t>(0xA0 + i);
  uint32_t done = 0;
  t->zdb_write_memory(core, 0, 0x1001, 0, 10, &done, out, &error);
  EXPECT_EQ(done, 10u);
  t->zdb_read_memory(core, 0, 0x1001, 0, 10, &done, in, &error);
  EXPECT_EQ(done, 10u);
  EXPECT_EQ(error, 0u);
  EXPECT_EQ(std::memcmp(in, out, 10), 0);
  std::vector<uint16_t> pieces;
  // The latest list is the read's. Bytes at 0x1001, 0x1002 and 0x1003 lead up to the 4-byte
  // boundary, 0x1004 goes as one word, and 0x1008 to 0x100A are single bytes again.
  for (const zan_transaction& e : zdbE2e.lists.back()) pieces.push_back(e.count);
  EXPECT_EQ(pieces, (std::vector<uint16_t>{1, 1, 1, 4, 1, 1, 1}));

  // Bad input: its error class, nothing sent.
  const size_t sent = zdbE2e.lists.size();
  for (uint32_t map : {64u, 0xFFu}) {
    zan_error_word e = 0;
    t->zdb_read_memory(core, map, 0, 0, 4, &done, in, &e);
    EXPECT_EQ(e, ZAN_ERR_PARAMETER);
  }
  zan_error_word e = 0;
  // Larger than the 1025 bytes asked for, so the refusal comes from the size alone. The contents
  // do not matter because nothing is sent.
  uint8_t big[1100];
  t->zdb_write_memory(core, 0, 0, 0, 1025, &done, big, &e);
  EXPECT_EQ(e, ZAN_ERR_PARAMETER);
  e = 0;
  EXPECT_EQ(t->zdb_step(core, 256, &e), ZAN_ERR_PARAMETER);
  // An error already in the word stops the open: it returns null, keeps the earlier error and
  // sends nothing. This is why the tests clear the word before they go on after an expected
  // failure.
  e = ZAN_ERR_DEVICE_DATA;
  EXPECT_EQ(Open(1, &e), nullptr);
  EXPECT_EQ(e, ZAN_ERR_DEVICE_DATA);
  EXPECT_EQ(zdbE2e.lists.size(), sent);

  // Keys from 1234, also after a refused breakpoint; the poll refused until apply.
  ZdbBreakpointDescriptor data = ZdbE2eCode(0x200);
  data.kind = ZDB_BP_RW;
  uint32_t key = 0, result = 0;
  ZdbBreakpointStatus* status = nullptr;
  t->zdb_set_breakpoint(core, &data, &key, &status, &result);
  EXPECT_EQ(key, 1234u);
  EXPECT_EQ(result, ZDB_BP_STATUS_NO_RESOURCES);
  EXPECT_EQ(status, nullptr);
  ZdbBreakpointDescriptor code = ZdbE2eCode(0x40);
  t->zdb_set_breakpoint(core, &code, &key, &status, &result);
  EXPECT_EQ(key, 1235u);
  EXPECT_EQ(result, ZDB_BP_STATUS_OK);
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->key, 1235);
  EXPECT_EQ(t->zdb_poll_breakpoints(core, &error), ZAN_ERR_COMMAND_FAILED);
  error = 0;
  t->zdb_apply_breakpoints(core, &error);
  ASSERT_EQ(error, 0u);
  uint32_t count = 0;
  uint16_t* keys = nullptr;
  // The refused breakpoint used up key 1234 but is not listed; the one accepted breakpoint
  // remains.
  t->zdb_list_breakpoints(core, &count, &keys);
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(keys[0], 1235);

  // Run: the core stops on the breakpoint and the poll marks the hit.
  t->zdb_run(core, &error);
  ASSERT_EQ(error, 0u);
  ZdbCoreState s;
  // The lambda assigns s before comparing, so s still holds the halted state for the program
  // counter check below.
  ASSERT_TRUE(krvtest::WaitFor([&] { return (s = State(core)).state == ZDB_STATE_HALTED; }));
  EXPECT_EQ(s.pc, 0x40u);
  EXPECT_EQ(t->zdb_poll_breakpoints(core, &error), 0u);
  ZdbBreakpointDescriptor* got = nullptr;
  t->zdb_get_breakpoint(core, 1235, &got, &status);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got->address, 0x40u);
  EXPECT_EQ(status->hit, 1);
  EXPECT_EQ(status->hit_kept, 1);

  // The control write sends command 10: the new program counter.
  uint8_t pc[8] = {0x00, 0x08};
  t->zdb_write_memory(core, ZDB_CONTROL_MAP, ZDB_CONTROL_PC_ADDRESS, 0, 8, &done, pc, &error);
  EXPECT_EQ(done, 8u);
  ASSERT_EQ(zdbE2e.lists.back().size(), 1u);
  EXPECT_EQ(zdbE2e.lists.back()[0].count, 16);
  EXPECT_EQ(State(core).pc, 0x800u);

  // A code range: the model watches its first address only.
  ZdbBreakpointDescriptor range = ZdbE2eCode(0x900);
  range.end_address = 0x90F;
  // The result is APPROXIMATE and not an error: the breakpoint gets a key and a status, so a
  // caller testing just for OK would miss it.
  t->zdb_set_breakpoint(core, &range, &key, &status, &result);
  EXPECT_EQ(key, 1236u);
  EXPECT_EQ(result, ZDB_BP_STATUS_APPROXIMATE);
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->used, 2);

  // The zan_zdb build's answer for a key that no breakpoint has.
  EXPECT_EQ(t->zdb_remove_breakpoint(core, 4321), 0xFFFFFFFFu);
  EXPECT_EQ(t->zdb_disarm_breakpoint(core, 4321), 0xFFFFFFFFu);

  // Core 1 lies above 32 bits: its lists carry the upper address bits.
  ZdbCoreHandle* second = Open(1, &error);
  ASSERT_NE(second, nullptr) << error;
  EXPECT_EQ(State(second).state, ZDB_STATE_HALTED);
  // The first entry sets the upper 32 address bits to 1, so the entries after it address memory
  // from 0x100000000 up.
  EXPECT_EQ(zdbE2e.lists.back()[0].operation, ZAN_TRA_64BIT_BASE_ADDR);
  EXPECT_EQ(zdbE2e.lists.back()[0].address, 1u);
  e = 0;
  // Two cores mean indexes 0 and 1; an index equal to the count is a bad parameter.
  EXPECT_EQ(Open(2, &e), nullptr);
  EXPECT_EQ(e, ZAN_ERR_PARAMETER);

  // Closing sends no list, even though breakpoints 1235 and 1236 were not removed.
  const size_t before = zdbE2e.lists.size();
  t->zdb_close_core(second, &error);
  t->zdb_close_core(core, &error);
  EXPECT_EQ(error, 0u);
  EXPECT_EQ(zdbE2e.lists.size(), before);
}

TEST_F(ZdbSimEndToEnd, AFailedRemovalSurfacesOnceInTheNextRun) {
  // The third mailbox write fails: after the open's remove-all and apply, the removal's command.
  Start({"-hdl-fail", "1 after 2"});
  zan_error_word error = 0;
  ZdbCoreHandle* core = Open(0, &error);
  ASSERT_NE(core, nullptr) << error;
  ZdbBreakpointDescriptor code = ZdbE2eCode(0x40);
  uint32_t key = 0, result = 0;
  ZdbBreakpointStatus* status = nullptr;
  // Setting must cost no mailbox write, or the counted failure would hit a step other than the
  // removal.
  t->zdb_set_breakpoint(core, &code, &key, &status, &result);
  ASSERT_EQ(result, ZDB_BP_STATUS_OK);
  t->zdb_remove_breakpoint(core, key);
  // The removal's failure is held back and comes out here, both as the return value and in the
  // error word. The second run below succeeds, which shows that it is reported once.
  EXPECT_EQ(t->zdb_run(core, &error), ZAN_ERR_DEVICE_ACCESS);
  EXPECT_EQ(error, ZAN_ERR_DEVICE_ACCESS);
  EXPECT_EQ(State(core).state, ZDB_STATE_HALTED);  // nothing resumed
  error = 0;
  t->zdb_run(core, &error);
  EXPECT_EQ(error, 0u);
  EXPECT_EQ(State(core).state, ZDB_STATE_RUNNING);
  t->zdb_close_core(core, &error);
}

TEST_F(ZdbSimEndToEnd, TheSimulatorTimeoutOnlyForANameThatBeginsWithIt) {
  Start({"-hdl-name", "Test HDL Simulator"});
  zan_error_word error = 0;
  ZdbCoreHandle* core = Open(0, &error);
  ASSERT_NE(core, nullptr) << error;
  ASSERT_FALSE(zdbE2e.waitTimeouts.empty());
  // The name contains "HDL Simulator" but does not begin with it, so the 1000 ms given to the open
  // stay in force.
  for (uint32_t ms : zdbE2e.waitTimeouts) EXPECT_EQ(ms, 1000u);
  t->zdb_close_core(core, &error);
}

}  // namespace
