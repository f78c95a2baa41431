// A server built on the library, as a process of its own with its broker, driven through the
// client library zan_api.so.
#include <gtest/gtest.h>

#include "tests/support/ProcessRig.h"
#include "zan/probe/JouPlaceholders.h"
#include "zan/serverlib/tests/MemoryDevicePort.h"

namespace {

// The test server process, listed by the broker.
struct TestServer {
  TempDir work;
  platform::Process process;
  std::string log = work.Path() + "/out.txt";

  bool Start(uint16_t broker_port, const std::vector<std::string>& args) {
    process.RedirectOutput(log);
    if (!process.Start(std::string(KRV_TEST_BIN_DIR) + "/zsl_test_server", args, work.Path())) return false;
    std::vector<zan_server_info> list;
    return krvtest::WaitFor([&] { return krvtest::BrokerList(broker_port, 1, &list) && list.size() == 1; });
  }
  ~TestServer() {
    if (process.IsRunning()) process.Terminate();
  }
};

struct Client {
  const zan_api_table* api = nullptr;
  zan_server_list servers;
  zan_port* port = nullptr;

  bool Load() {
    zan_error_word e = 0;
    api = krvtest::LoadClientTable(4, &e);
    if (!api) return false;
    zan_client_info me;
    zan_set_text(me.name, "serverlib e2e");
    me.pid = static_cast<uint32_t>(getpid());
    api->init(&me, &e);
    api->get_zan_servers("localhost", &servers, &e);
    return e == 0 && servers.count == 1;
  }
  zan_error_word Open(const uint32_t* key) {
    zan_error_word e = 0;
    port = api->open_port(nullptr, &servers.servers[0], key, &e);
    return e;
  }
};

}  // namespace

TEST(ZslEndToEnd, DeviceThroughTheClientLibraryAndTerminate) {
  krvtest::Broker broker;
  ASSERT_TRUE(broker.Start());
  TestServer server;
  ASSERT_TRUE(server.Start(broker.port, {"-jtag", "2"})) << ReadAll(server.log);
  Client c;
  ASSERT_TRUE(c.Load());
  EXPECT_EQ(zan_text(c.servers.servers[0].name), "ZSL Test Server");
  EXPECT_EQ(c.servers.servers[0].port_count[ZAN_PORT_JTAG], 2);
  EXPECT_EQ(c.servers.servers[0].port_count[ZAN_PORT_DUMMY_DEVICE], 1);
  const uint32_t zero[4] = {};
  ASSERT_EQ(c.Open(zero), 0u);
  zan_error_word e = 0;
  c.api->map_port(c.port, 0, ZAN_PORT_JTAG, 1, &e);
  zan_device_info info;
  c.api->connect_to_device(c.port, 0, &info, &e);
  ASSERT_EQ(e, 0u);
  EXPECT_EQ(info.id0, 0x0A5A0001u);
  EXPECT_EQ(zan_text(info.name), "Memory Device");
  c.api->init_device(c.port, zsltest::kDeviceKey, ZAN_DIO_RESET, &e);
  ASSERT_EQ(e, 0u);

  std::vector<uint8_t> out(1500), in(1500, 0);
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(i * 13 + 5);
  zan_transaction t[2];
  t[0].operation = ZAN_TRA_W;
  t[0].count = static_cast<uint16_t>(out.size());
  t[0].address = 0x100;
  t[0].data = out.data();
  t[1].operation = ZAN_TRA_R;
  t[1].count = static_cast<uint16_t>(in.size());
  t[1].address = 0x100;
  t[1].data = in.data();
  zan_list list;
  list.count = 2;
  list.entries = t;
  c.api->exchange_list(c.port, &list, &e);
  EXPECT_EQ(e, 0u);
  EXPECT_EQ(t[1].done, in.size());
  EXPECT_EQ(in, out);
  // Beyond the device's memory: the device's refusal, the server goes on.
  t[1].address = 0xF00;
  c.api->exchange_list(c.port, &list, &e);
  EXPECT_EQ(e & ZAN_ERR_DEVICE_DATA, ZAN_ERR_DEVICE_DATA);

  c.api->terminate_server(c.port, 0, &e);
  EXPECT_EQ(e & ~ZAN_ERR_DEVICE_DATA, 0u);
  c.api->close_port(c.port, &e);
  ASSERT_EQ(server.process.Wait(10000), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(server.process.ExitCode(), 0u);
  const std::string log = ReadAll(server.log);
  EXPECT_NE(log.find("CC 01: New ZAN Client \"serverlib e2e\""), std::string::npos) << log;
  EXPECT_NE(log.find("Termination request accepted"), std::string::npos);
}

TEST(ZslEndToEnd, KeyRequiredServer) {
  krvtest::Broker broker;
  ASSERT_TRUE(broker.Start());
  TestServer server;
  ASSERT_TRUE(server.Start(broker.port, {"-key", "0x11,0x22,0x33", "-no-dummy"})) << ReadAll(server.log);
  Client c;
  ASSERT_TRUE(c.Load());
  EXPECT_EQ(c.servers.servers[0].key_required, 1);
  EXPECT_EQ(c.servers.servers[0].port_count[ZAN_PORT_DUMMY_DEVICE], 0);
  const uint32_t wrong[4] = {0x11, 0x22, 0x34, 0};
  EXPECT_EQ(c.Open(wrong), ZAN_ERR_SERVER_LOCKED);
  const uint32_t right[4] = {0x11, 0x22, 0x33, 0};
  EXPECT_EQ(c.Open(right), 0u);
  zan_error_word e = 0;
  c.api->terminate_server(c.port, 0, &e);
  c.api->close_port(c.port, &e);
  ASSERT_EQ(server.process.Wait(10000), static_cast<DWORD>(WAIT_OBJECT_0));
}

TEST(ZslEndToEnd, ChannelsOnTheDummyDeviceThroughTheClientLibrary) {
  krvtest::Broker broker;
  ASSERT_TRUE(broker.Start());
  TestServer server;
  ASSERT_TRUE(server.Start(broker.port, {})) << ReadAll(server.log);
  Client c;
  ASSERT_TRUE(c.Load());
  const uint32_t zero[4] = {};
  // Each port is a connection of its own, on the DummyDevice with its key.
  auto open = [&]() -> zan_port* {
    zan_error_word e = 0;
    zan_port* p = c.api->open_port(nullptr, &c.servers.servers[0], zero, &e);
    if (p == nullptr) return nullptr;
    c.api->map_port(p, 0, ZAN_PORT_DUMMY_DEVICE, 0, &e);
    zan_device_info info;
    c.api->connect_to_device(p, 0, &info, &e);
    c.api->init_device(p, ZAN_DUMMY_DEVICE_KEY, ZAN_DIO_HOT_ATTACH, &e);
    EXPECT_EQ(e, 0u);
    return p;
  };
  auto install = [&](zan_port* p, uint32_t kind, uint32_t number) {
    zan_error_word e = 0;
    c.api->install_channel(p, kind, &number, &e);
    return e;
  };
  zan_port* to_device = open();
  zan_port* from_device = open();
  zan_port* third = open();
  ASSERT_TRUE(to_device && from_device && third);
  EXPECT_EQ(install(to_device, ZAN_CHANNEL_TO_DEVICE, 0), 0u);
  EXPECT_EQ(install(from_device, ZAN_CHANNEL_FROM_DEVICE, 1), 0u);
  // A taken number; the server leaves the first installation alone.
  EXPECT_EQ(install(third, ZAN_CHANNEL_FROM_DEVICE, 1), ZAN_ERR_CHANNEL_MTF);

  // The mailbox into the device holds an empty header and the install record.
  uint8_t mailbox[16] = {};
  zan_transaction t[1];
  t[0].operation = ZAN_TRA_R;
  t[0].map = 1;
  t[0].count = sizeof mailbox;
  t[0].address = 0;
  t[0].data = mailbox;
  zan_list list;
  list.count = 1;
  list.entries = t;
  zan_error_word e = 0;
  c.api->exchange_list(third, &list, &e);
  ASSERT_EQ(e, 0u);
  uint8_t expected[16] = {'L', 0xA1, 0, 0};
  zan_put_u32(expected + 4, JOU_CHANNEL_INSTALL_MARKER);
  expected[8] = ZAN_PORT_DUMMY_DEVICE;
  EXPECT_EQ(std::memcmp(mailbox, expected, sizeof mailbox), 0);

  // A closed connection's channel is gone: its number installs for another.
  c.api->close_port(to_device, &e);
  EXPECT_TRUE(krvtest::WaitFor([&] { return install(third, ZAN_CHANNEL_TO_DEVICE, 0) == 0; }));
  c.api->close_port(from_device, &e);
  c.api->close_port(third, &e);
}

// The HDL simulator's debug model behind a port of the simulator type, through the client library:
// the access-hardware records, the description block, a core record above 32 bits and one command
// list (a breakpoint record written and its status record read).
TEST(ZslEndToEnd, HdlSimulatorPortThroughTheClientLibrary) {
  krvtest::Broker broker;
  ASSERT_TRUE(broker.Start());
  TestServer server;
  ASSERT_TRUE(server.Start(broker.port, {"-hdl", "2", "-hdl-name", "HDL Simulator (test bench)"}))
      << ReadAll(server.log);
  Client c;
  ASSERT_TRUE(c.Load());
  EXPECT_EQ(c.servers.servers[0].port_count[ZAN_PORT_SIMULATOR], 1);
  const uint32_t zero[4] = {};
  ASSERT_EQ(c.Open(zero), 0u);
  zan_error_word e = 0;
  c.api->map_port(c.port, 0, ZAN_PORT_SIMULATOR, 0, &e);
  zan_device_info info;
  c.api->connect_to_device(c.port, 0, &info, &e);
  ASSERT_EQ(e, 0u);
  EXPECT_EQ(info.id0, 0x1201D083u);  // the port's placeholder part of the 16-bit family
  EXPECT_NE(info.maps[0], 0);

  auto list = [&](std::vector<zan_transaction>& entries) {
    zan_list l;
    l.count = static_cast<uint32_t>(entries.size());
    l.entries = entries.data();
    zan_error_word err = 0;
    c.api->exchange_list(c.port, &l, &err);
    return err;
  };
  auto entry = [](uint8_t op, uint8_t map, uint32_t address, std::vector<uint8_t>& data) {
    zan_transaction t;
    t.operation = op;
    t.map = map;
    t.address = address;
    t.count = static_cast<uint16_t>(data.size());
    t.data = data.data();
    return t;
  };
  std::vector<uint8_t> names(96), hardware(168), block(296), record(324), bp(64, 0), status(6);
  std::vector<zan_transaction> records = {entry(ZAN_TRA_R, ZAN_MAP_ACCESS_HW, 0, names),
                                          entry(ZAN_TRA_R, ZAN_MAP_ACCESS_HW, 0x8000, hardware),
                                          entry(ZAN_TRA_R, 0x47, 0x80000000, block)};
  ASSERT_EQ(list(records), 0u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(names.data())), "HDL Simulator");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(hardware.data())), "HDL Simulator (test bench)");
  ASSERT_EQ(block[0], 2);
  const uint8_t map1 = block[5];
  const uint32_t low1 = zan_get_u32(&block[48]), high1 = zan_get_u32(&block[52]);
  EXPECT_EQ(high1, 1u);  // core 1's base lies above 32 bits

  // Core 1's record through a 64-bit base entry, then one command list: breakpoint record 0 written
  // (key 1234, a code address) and its status record read.
  zan_transaction upper;
  upper.operation = ZAN_TRA_64BIT_BASE_ADDR;
  upper.address = high1;
  std::vector<zan_transaction> core = {upper, entry(ZAN_TRA_R, map1, low1, record)};
  ASSERT_EQ(list(core), 0u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.data())), "HDL core 1");
  EXPECT_EQ(record[36], 1);
  zan_put_u32(bp.data(), 1234);
  bp[8] = 1;                   // kind 1, a code address
  zan_put_u32(&bp[16], 0x40);  // address
  zan_put_u32(&bp[24], 0x40);  // end address
  std::vector<zan_transaction> set = {upper, entry(ZAN_TRA_W, map1, low1 + zan_get_u32(&record[68]), bp),
                                      entry(ZAN_TRA_R, map1, low1 + zan_get_u32(&record[196]), status)};
  ASSERT_EQ(list(set), 0u);
  EXPECT_EQ(status[0] | status[1] << 8, 1234);
  EXPECT_EQ(status[2], 1);  // accepted exactly
  EXPECT_EQ(status[3], 0);
  // The apply command through the mailbox, then the status record again: applied.
  std::vector<uint8_t> command(16, 0);
  command[0] = 8;
  std::vector<zan_transaction> apply = {upper, entry(ZAN_TRA_W, map1, low1 + zan_get_u32(&record[60]), command),
                                        entry(ZAN_TRA_R, map1, low1 + zan_get_u32(&record[196]), status)};
  ASSERT_EQ(list(apply), 0u);
  EXPECT_EQ(status[3], 1);

  c.api->terminate_server(c.port, 0, &e);
  c.api->close_port(c.port, &e);
  ASSERT_EQ(server.process.Wait(10000), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_NE(ReadAll(server.log).find("HDL model: core 1: breakpoint record 0 (key 1234, kind 1, 0x40..0x40): exact"),
            std::string::npos);
}

// An option whose value is missing ends the server at once with status 2, without reading past
// the arguments.
TEST(ZslEndToEnd, AnOptionWithoutItsValueEndsTheServer) {
  for (const char* option : {"-jtag", "-queue", "-listen", "-hdl", "-hdl-name", "-hdl-fail", "-key"}) {
    SCOPED_TRACE(option);
    TempDir work;
    platform::Process process;
    process.RedirectOutput(work.Path() + "/out.txt");
    ASSERT_TRUE(process.Start(std::string(KRV_TEST_BIN_DIR) + "/zsl_test_server", {"-no-dummy", option}, work.Path()));
    const DWORD ended = process.Wait(10000);
    if (ended != WAIT_OBJECT_0) process.Terminate();
    ASSERT_EQ(ended, WAIT_OBJECT_0);
    EXPECT_EQ(process.ExitCode(), 2u);
    EXPECT_NE(ReadAll(work.Path() + "/out.txt").find(std::string(option) + " needs"), std::string::npos);
  }
}
