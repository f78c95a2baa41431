// zan_zdb.so loaded as its users load it, and the table operations over the fake client library:
// the entry and its kept client table, the header, the one export, the open rules, the address
// map rule, null handles, and the simulator's core count.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "tests/support/OutsideTool.h"
#include "zan/zdb/ZdbTable.h"
#include "zan/zdb/tests/ZdbFakeClient.h"

namespace {

int zdbTableOtherCalls = 0;
void ZdbTableOtherExchange(zan_port*, zan_list*, zan_error_word*) { ++zdbTableOtherCalls; }

TEST(ZdbModule, EntryHeaderAndTheKeptClientTable) {
  void* lib = dlopen(KRV_BIN_DIR "/zan_zdb.so", RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  auto load = reinterpret_cast<zan_zdb_load_fn>(dlsym(lib, ZAN_ZDB_LOAD_NAME));
  ASSERT_NE(load, nullptr);

  zan_api_table other{};
  other.exchange_list = ZdbTableOtherExchange;
  zan_error_word error = 0;
  EXPECT_EQ(load(1, &other, &error), nullptr);
  EXPECT_EQ(error, 0x01000000u);

  zdbfake::Fake fake;
  fake.type = ZAN_PORT_SIMULATOR;
  fake.model = std::make_unique<sim::HdlDebugModel>(sim::HdlDebugModel::Options{3});
  zdbfake::fake = &fake;
  const zan_api_table mine = zdbfake::ZdbFakeTable();
  error = 0;
  const zan_zdb_table* table = load(0, &mine, &error);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(error, 0u);
  EXPECT_STREQ(table->description, "Automatic DLL Search");
  EXPECT_STREQ(table->vendor, "Quendra");
  uint32_t version = 0;
  std::memcpy(&version, table->version, 4);
  EXPECT_EQ(version, 0x0E000F01u);
  EXPECT_STREQ(table->build_date, "Feb 16 2011");
  // Every operation now runs on the table given last.
  EXPECT_EQ(table->zdb_get_core_count(&fake.port, &error), 3u);
  EXPECT_EQ(zdbTableOtherCalls, 0);
  EXPECT_EQ(fake.sent.size(), 1u);
  zdbfake::fake = nullptr;
  dlclose(lib);
}

TEST(ZdbModule, ExportsOnlyItsEntry) {
  KRV_NEED_TOOL(access("/usr/bin/nm", X_OK) == 0, "nm (binutils)");
  FILE* nm = popen("nm -D --defined-only " KRV_BIN_DIR "/zan_zdb.so 2>/dev/null", "r");
  ASSERT_NE(nm, nullptr);
  std::string out;
  char line[512];
  while (std::fgets(line, sizeof line, nm)) out += line;
  ASSERT_EQ(pclose(nm), 0) << out;
  std::vector<std::string> names;
  for (size_t at = 0; at < out.size();) {
    const size_t end = out.find('\n', at);
    const std::string row = out.substr(at, end - at);
    names.push_back(row.substr(row.rfind(' ') + 1));
    at = end == std::string::npos ? out.size() : end + 1;
  }
  EXPECT_EQ(names, std::vector<std::string>{"zan_zdb_load"}) << out;
}

class ZdbTableOps : public ::testing::Test {
 protected:
  zdbfake::Fake fake;
  zan_api_table api = zdbfake::ZdbFakeTable();
  const zan_zdb_table* t = zdb_function_table();
  zan_error_word error = 0;

  void SetUp() override {
    zdbfake::fake = &fake;
    zdb_set_client_table(&api);
    fake.device.id0 = 0x0105C083;  // two cores
  }
  void TearDown() override { zdbfake::fake = nullptr; }
  void UseSimulator(unsigned cores) {
    fake.type = ZAN_PORT_SIMULATOR;
    fake.model = std::make_unique<sim::HdlDebugModel>(sim::HdlDebugModel::Options{cores});
  }
};

TEST_F(ZdbTableOps, OpenRules) {
  // An error word that is not clear on entry: nothing happens.
  error = 1;
  EXPECT_EQ(t->zdb_open_core(&fake.port, 0, 0, 1000, &error), nullptr);
  EXPECT_EQ(error, 1u);
  EXPECT_TRUE(fake.sent.empty());
  // A port that is not connected.
  fake.state = 2;
  error = 0;
  EXPECT_EQ(t->zdb_open_core(&fake.port, 0, 0, 1000, &error), nullptr);
  EXPECT_EQ(error, ZAN_ERR_PORT_ACCESS);
  fake.state = 4;
  // JTAG: an index at the core count, and a co-processor whose identification read fails.
  error = 0;
  EXPECT_EQ(t->zdb_open_core(&fake.port, 2, 0, 1000, &error), nullptr);
  EXPECT_EQ(error, 0x00080000u);
  fake.failing = {0xF0003F08u, 0xF0043F08u};
  error = 0;
  EXPECT_EQ(t->zdb_open_core(&fake.port, 1, 0, 1000, &error), nullptr);
  EXPECT_EQ(error, ZAN_ERR_DEVICE_DATA);
  fake.failing.clear();
  // A port type the table does not serve: no count, no core.
  fake.type = ZAN_PORT_DUMMY_DEVICE;
  error = 0;
  fake.sent.clear();
  EXPECT_EQ(t->zdb_get_core_count(&fake.port, &error), 0u);
  EXPECT_EQ(error, ZAN_ERR_PARAMETER);
  EXPECT_TRUE(fake.sent.empty());
  error = 0;
  EXPECT_EQ(t->zdb_open_core(&fake.port, 0, 0, 1000, &error), nullptr);
  EXPECT_EQ(error, ZAN_ERR_COMMAND_FAILED);
  // The simulator refuses an index at its count itself.
  UseSimulator(2);
  error = 0;
  EXPECT_EQ(t->zdb_open_core(&fake.port, 2, 0, 1000, &error), nullptr);
  EXPECT_EQ(error, ZAN_ERR_PARAMETER);
}

TEST_F(ZdbTableOps, MapRuleNullHandlesAndClose) {
  UseSimulator(1);
  ZdbCoreHandle* core = t->zdb_open_core(&fake.port, 0, 0, 1000, &error);
  ASSERT_NE(core, nullptr);
  EXPECT_EQ(fake.waitTimeouts.back(), 1000u);  // the fake's hardware is no HDL simulator
  fake.sent.clear();
  uint8_t buffer[1100] = {};
  for (uint32_t map : {0x40u, 0xFFu}) {
    uint32_t done = 7;
    zan_error_word e = 0;
    t->zdb_read_memory(core, map, 0, 0, 4, &done, buffer, &e);
    EXPECT_EQ(e, ZAN_ERR_PARAMETER);
    EXPECT_EQ(done, 0u);
    done = 7;
    e = 0;
    t->zdb_write_memory(core, map, ZDB_CONTROL_PC_ADDRESS, 0, 8, &done, buffer, &e);
    EXPECT_EQ(e, ZAN_ERR_PARAMETER);
    EXPECT_EQ(done, 0u);
  }
  uint32_t done = 0;
  zan_error_word e = 0;
  t->zdb_read_memory(core, 0, 0, 0, 1025, &done, buffer, &e);
  EXPECT_EQ(e, ZAN_ERR_PARAMETER);
  EXPECT_TRUE(fake.sent.empty());
  // Map 0xDF reaches the instance: the control write.
  buffer[0] = 0x40;
  e = 0;
  t->zdb_write_memory(core, ZDB_CONTROL_MAP, ZDB_CONTROL_PC_ADDRESS, 0, 8, &done, buffer, &e);
  EXPECT_EQ(e, 0u);
  EXPECT_EQ(done, 8u);
  EXPECT_EQ(fake.model->Pc(0), 0x40u);

  // Null handles answer PARAMETER and touch nothing.
  fake.sent.clear();
  e = 0;
  EXPECT_EQ(t->zdb_run(nullptr, &e), ZAN_ERR_PARAMETER);
  EXPECT_EQ(e, ZAN_ERR_PARAMETER);
  EXPECT_EQ(t->zdb_remove_breakpoint(nullptr, 1), ZAN_ERR_PARAMETER);
  ZdbCoreDescription* description = reinterpret_cast<ZdbCoreDescription*>(buffer);
  EXPECT_EQ(t->zdb_get_core_info(nullptr, &description), &description);
  EXPECT_EQ(description, nullptr);
  EXPECT_TRUE(fake.sent.empty());

  EXPECT_EQ(t->zdb_get_core_info(core, &description), &description);
  EXPECT_STREQ(description->name, "HDL core 0");
  e = 0;
  t->zdb_close_core(core, &e);
  EXPECT_EQ(e, 0u);
  EXPECT_TRUE(fake.sent.empty());  // closing sends nothing
}

TEST_F(ZdbTableOps, SimulatorCoreCountFromTheBlock) {
  fake.type = ZAN_PORT_SIMULATOR;
  fake.Byte(0x47, 0x80000000u) = 40;  // more than the block's 32 entries
  EXPECT_EQ(t->zdb_get_core_count(&fake.port, &error), 32u);
  ASSERT_EQ(fake.sent.size(), 1u);
  EXPECT_EQ(fake.sent[0].how, zdbfake::Sent::kExchange);
  EXPECT_EQ(fake.sent[0].entries[0].count, 296);
  // A failing exchange: 0 and its classes.
  zan_api_table failing = api;
  failing.exchange_list = [](zan_port*, zan_list*, zan_error_word* e) { *e |= ZAN_ERR_DEVICE_ACCESS; };
  zdb_set_client_table(&failing);
  error = 0;
  EXPECT_EQ(t->zdb_get_core_count(&fake.port, &error), 0u);
  EXPECT_EQ(error, ZAN_ERR_DEVICE_ACCESS);
}

}  // namespace
