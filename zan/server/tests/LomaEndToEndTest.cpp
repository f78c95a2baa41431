// LOMA and LOMA_Console as separate processes with their broker, driven over loopback by a
// small protocol client written from the wire protocol's packet tables.
#include <optional>
#include <thread>

#include "tests/support/ProgramRun.h"
#include "tests/support/ScopedEnv.h"
#include "zan/include/ZanHubProtocol.h"
#include "zan/server/tests/BadPeer.h"
#include "zan/server/tests/LomaTestClient.h"

using namespace hubpeer;

namespace {

using namespace lomatest;

const uint32_t kZero[4] = {0, 0, 0, 0};

// A client identified and connected to the dummy device, which it unlocks.
std::unique_ptr<Client> DummyClient(uint16_t port, const char* name = "tester") {
  auto c = std::make_unique<Client>();
  if (!c->Open(port) || c->Identify(name) != 0) return nullptr;
  c->Connect(ZAN_PORT_DUMMY_DEVICE, 0);
  if (c->Init(ZAN_DIO_HOT_ATTACH, ZAN_DUMMY_DEVICE_KEY) != 0) return nullptr;
  return c;
}

}  // namespace

TEST(Loma, StartsTheBrokerRegistersAndEndsOnTerminate) {
  Loma loma;
  ASSERT_TRUE(loma.Start());
  std::vector<zan_server_info> list;
  ASSERT_TRUE(List(loma.env.port, 1, &list));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(zan_text(list[0].name), "LOMA");
  EXPECT_EQ(zan_text(list[0].host), "localhost");
  EXPECT_EQ(list[0].pid, static_cast<uint32_t>(loma.process.Pid()));

  Client c;
  ASSERT_TRUE(c.Open(loma.port));
  EXPECT_EQ(zan_text(c.welcome.name), "LOMA");
  EXPECT_EQ(zan_text(c.welcome.vendor), "Quendra");
  EXPECT_EQ(zan_text(c.welcome.port), std::to_string(loma.port));
  EXPECT_EQ(zan_text(c.welcome.date), "Aug 12 2013");
  EXPECT_EQ(c.welcome.server_version[0], 3);
  EXPECT_EQ(c.welcome.server_version[1], 4);
  EXPECT_EQ(c.welcome.library_version[0], 3);
  EXPECT_EQ(c.welcome.key_required, 0);
  EXPECT_EQ(c.welcome.port_count[1], 1);
  EXPECT_EQ(c.welcome.port_count[3], 16);

  // A second server finds the lock taken.
  platform::Process second;
  ASSERT_TRUE(second.Start(std::string(KRV_BIN_DIR) + "/LOMA", {}, loma.work.Path()));
  ASSERT_EQ(second.Wait(10000), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(second.ExitCode(), 255u);

  // With the broker and this client connected, terminate is accepted; the reply comes first.
  EXPECT_EQ(c.Terminate(), 0u);
  EXPECT_TRUE(c.Closed());
  ASSERT_EQ(loma.process.Wait(10000), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(loma.process.ExitCode(), 0u);
  EXPECT_TRUE(WaitFor([&] { return Running(loma.env.port) == 0; }));
}

// Without its broker no later client finds the server, whose lock and probes a new one needs: it
// serves the clients still connected and ends once the last has gone.
TEST(Loma, EndsOnceItsBrokerHasEndedAndNoClientIsLeft) {
  Loma loma;
  ASSERT_TRUE(loma.Start());
  auto client = DummyClient(loma.port);
  ASSERT_TRUE(client);
  ASSERT_TRUE(Terminate(loma.env.port, ZANHPAS_TERMINATE_GUARD));
  ASSERT_TRUE(WaitFor([&] { return !BrokerUp(loma.env.port); }));
  std::vector<zan_wire_result> r;
  ASSERT_TRUE(client->List({{ZAN_TRA_R, 0, 4, 0, nullptr, 0}}, &r));
  EXPECT_EQ(r[0].error, 0);
  EXPECT_TRUE(loma.process.IsRunning());
  client.reset();
  ASSERT_EQ(loma.process.Wait(10000), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(loma.process.ExitCode(), 0u);
}

TEST(Loma, DummyDeviceThroughEveryRequest) {
  Loma loma;
  ASSERT_TRUE(loma.Start("LOMA", "ZAN_USB_MAX_DEVICES 2\n"));
  Client c;
  ASSERT_TRUE(c.Open(loma.port));
  EXPECT_EQ(c.welcome.port_count[3], 2);
  // No session yet: the fatal-error reply.
  EXPECT_EQ(c.Connect(ZAN_PORT_DUMMY_DEVICE, 0), 0x100000000ull | ZAN_ERR_FATAL);
  ASSERT_EQ(c.Identify("tester"), 0u);
  zan_device_info info;
  EXPECT_EQ(c.Connect(ZAN_PORT_DUMMY_DEVICE, 0, 0, 0, &info), 0u);  // the reset is cleared from connect
  EXPECT_EQ(zan_text(info.name), "DummyDevice");
  EXPECT_EQ(info.id0, ZAN_DUMMY_DEVICE_ID0);
  EXPECT_EQ(info.maps[0], 2);
  EXPECT_EQ(c.Init(ZAN_DIO_HOT_ATTACH, kZero), ZAN_ERR_DEVICE_LOCKED);
  std::vector<zan_wire_result> r;
  ASSERT_TRUE(c.List({{ZAN_TRA_R, 0, 4, 0, nullptr, 0}}, &r));
  EXPECT_EQ(r[0].error, ZAN_ERR_DEVICE_LOCKED);
  EXPECT_EQ(c.Init(ZAN_DIO_HOT_ATTACH, ZAN_DUMMY_DEVICE_KEY), 0u);

  // Every size rule of the dummy device, written and read back in one list each.
  uint8_t pattern[1100];
  for (size_t i = 0; i < sizeof pattern; ++i) pattern[i] = static_cast<uint8_t>(i * 7 + 3);
  const struct {
    uint32_t addr;
    uint16_t count;
    uint8_t error;
    uint16_t done;
  } rules[] = {{0x001, 1, 0, 1},    {0x002, 2, 0, 2},    {0x003, 2, 0x08, 0}, {0x000, 3, 0x08, 0},
               {0x004, 4, 0, 4},    {0x006, 4, 0x08, 0}, {0x008, 8, 0, 8},    {0x000, 6, 0x08, 0},
               {0x000, 1024, 0, 1024}, {0xFFC, 8, 0x08, 4}, {0x1000, 4, 0x08, 0}};
  for (const auto& rule : rules) {
    ASSERT_TRUE(c.List({{ZAN_TRA_W, 0, rule.count, rule.addr, pattern, 0}}, &r)) << rule.addr;
    EXPECT_EQ(r[0].error, rule.error) << rule.addr << "/" << rule.count;
    EXPECT_EQ(r[0].done, rule.done);
    ASSERT_TRUE(c.List({{ZAN_TRA_R, 0, rule.count, rule.addr, nullptr, 0}}, &r));
    EXPECT_EQ(r[0].error, rule.error);
    ASSERT_EQ(r[0].done, rule.done);
    if (rule.done) {
      EXPECT_EQ(std::memcmp(r[0].data, pattern, rule.done), 0) << rule.addr;
    }
  }
  // The access-hardware record, and a read of map 132 that asks for more.
  ASSERT_TRUE(c.List({{ZAN_TRA_R, 132, 96, 0, nullptr, 0}, {ZAN_TRA_R, 132, 100, 0, nullptr, 0}}, &r));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r[0].data)), "DummyDevice");
  EXPECT_EQ(r[1].done, 96);
  EXPECT_EQ(r[1].error, 0x08);
  // A 1088-byte packet is taken; its over-long write is the device's refusal, not the server's.
  ASSERT_TRUE(c.List({{ZAN_TRA_W, 0, 1068, 0, pattern, 0}}, &r));
  EXPECT_EQ(r[0].error, 0x08);
  // The list that asks to be ignored gets no reply; the next one is answered.
  uint8_t p[ZAN_MAX_PACKET_SIZE];
  zan_list_builder ignored(p, sizeof p, {c.index, 99, 0, 0, ZAN_LIST_CONTROL_IGNORE});
  ignored.Add({ZAN_TRA_R, 0, 4, 0, nullptr, 0});
  ASSERT_TRUE(c.Send(p, ignored.Finish()));
  ASSERT_TRUE(c.List({{ZAN_TRA_R, 0, 4, 0, nullptr, 0}}, &r));
  // A list too large for its reply is refused whole with LIST_RULE.
  c.list_id = 0;
  zan_list_builder big(p, sizeof p, {c.index, 5, 0, 0, 0});
  for (int i = 0; i < 3; ++i) big.Add({ZAN_TRA_R, 0, 400, 0, nullptr, 0});
  EXPECT_EQ(c.WordReply(p, big.Finish(), ZAN_PKTDSC_LIST), 0x100000000ull | ZAN_ERR_FATAL | ZAN_ERR_LIST_RULE);
  // A reset and halt clears the memory and locks the device again.
  EXPECT_EQ(c.Init(ZAN_DIO_RESET_AND_HALT, ZAN_DUMMY_DEVICE_KEY), 0u);
  ASSERT_TRUE(c.List({{ZAN_TRA_R, 0, 4, 0x10, nullptr, 0}}, &r));
  EXPECT_EQ(r[0].data[0], 0);
  // Function execution does nothing and says so.
  const uint8_t data[3] = {1, 2, 3};
  ASSERT_TRUE(c.Send(p, zan_encode_fexec({c.index, 5, 16, 3, data}, p, sizeof p)));
  ASSERT_TRUE(c.Receive());
  zan_fexec_reply fx;
  ASSERT_TRUE(zan_decode_fexec_reply(c.buf, c.size, fx));
  EXPECT_EQ(fx.length, 0u);
  EXPECT_EQ(fx.error, 0u);
  // Map-port-only connects report nothing; a port that does not exist leaves the session unbound.
  EXPECT_EQ(c.Connect(ZAN_PORT_DUMMY_DEVICE, 0, 0, 1, &info), 0u);
  EXPECT_EQ(info.id0, 0u);
  EXPECT_EQ(c.Connect(ZAN_PORT_JTAG, 0, 0, 0, &info), ZAN_ERR_DEVICE_ACCESS);  // no probe behind the slot
  EXPECT_EQ(c.Connect(ZAN_PORT_DUMMY_DEVICE, 1), ZAN_ERR_PORT_ACCESS);
  EXPECT_EQ(c.WordReply(p, [&] {
    zan_list_builder b(p, sizeof p, {c.index, 1, 0, 0, 0});
    b.Add({ZAN_TRA_R, 0, 4, 0, nullptr, 0});
    return b.Finish();
  }(), ZAN_PKTDSC_LIST), 0x100000000ull | ZAN_ERR_FATAL | ZAN_ERR_PORT_ACCESS);
  EXPECT_EQ(c.Disconnect(), 0x100000000ull | ZAN_ERR_FATAL | ZAN_ERR_PORT_ACCESS);
  EXPECT_EQ(c.Connect(ZAN_PORT_DUMMY_DEVICE, 0), 0u);
  EXPECT_EQ(c.Disconnect(), 0u);
}

TEST(Loma, ClientsShareTheDummyWithReservationsLocksAndLimits) {
  Loma loma;
  ASSERT_TRUE(loma.Start());
  auto a = DummyClient(loma.port, "A");
  auto b = DummyClient(loma.port, "B");
  ASSERT_TRUE(a && b);
  std::vector<zan_wire_result> r;
  // A reserves 256 bytes at 0x200 for writing; B's write across it is clipped.
  ASSERT_TRUE(a->List({{ZAN_TRA_W, 0, 0x0100, 0x200, nullptr, 0}}, &r, ZAN_LC_RESERVE_ADDR_RANGE));
  EXPECT_EQ(r[0].done, 0x0100);
  uint8_t data[16] = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
  uint8_t list_error = 0;
  ASSERT_TRUE(b->List({{ZAN_TRA_W, 0, 16, 0x1F8, data, 0}, {ZAN_TRA_R, 0, 16, 0x1F8, nullptr, 0}}, &r, 0, 0,
                      &list_error));
  EXPECT_EQ(r[0].done, 8);
  EXPECT_EQ(r[0].error, 0x80);
  EXPECT_EQ(r[1].done, 16);
  EXPECT_EQ(list_error, 0x80);
  ASSERT_TRUE(a->List({{ZAN_TRA_W, 0, 16, 0x200, data, 0}}, &r));
  EXPECT_EQ(r[0].error, 0);
  // Every way around a range fails: the reserved bytes never change.
  ExpectReservationsHold(*a, *b, 0);
  // B's terminate is refused while three connections are open (A, B and the broker).
  EXPECT_EQ(b->Terminate(), ZAN_ERR_COMMAND_FAILED);
  // A leaves; its ranges go with it.
  a.reset();
  ASSERT_TRUE(WaitFor([&] {
    return b->List({{ZAN_TRA_W, 0, 16, 0x1F8, data, 0}}, &r) && r[0].error == 0;
  }));

  // A client that locks the server with key word 3 keeps others out until it leaves.
  Client locker, other;
  ASSERT_TRUE(locker.Open(loma.port) && other.Open(loma.port));
  EXPECT_EQ(locker.Identify("locker", 5), 0u);
  EXPECT_EQ(other.Identify("other"), ZAN_ERR_SERVER_LOCKED);
  EXPECT_EQ(other.Identify("other", 5), 0u);
  zan_close_socket(locker.fd);
  Client late;
  ASSERT_TRUE(late.Open(loma.port));
  EXPECT_TRUE(WaitFor([&] { return late.Identify("late") == 0; }));

  // A client that claims to be the broker is an ordinary client.
  Client impostor;
  ASSERT_TRUE(impostor.Open(loma.port));
  EXPECT_EQ(impostor.Identify("ZANHPAS"), 0u);
  EXPECT_EQ(impostor.Connect(ZAN_PORT_DUMMY_DEVICE, 0), 0u);

  // Garbage, an unknown type, a packet over 1088 bytes and a cut packet close their own
  // connection only.
  const std::vector<std::vector<uint8_t>> bad = {
      {8, 0, 0x4E, 0, 0, 0, 0, 0}, {0x41, 0x04, 0x48, 0}, {2, 0}, {30, 0, 0x48, 0, 1}};
  for (const auto& packet : bad) {
    Client c;
    ASSERT_TRUE(c.Open(loma.port));
    ASSERT_TRUE(c.Send(packet.data(), packet.size()));
    if (packet.size() == 5) shutdown(c.fd, SHUT_WR);
    EXPECT_TRUE(c.Closed());
  }
  ASSERT_TRUE(b->List({{ZAN_TRA_R, 0, 4, 0, nullptr, 0}}, &r));
  EXPECT_EQ(r[0].error, 0);
}

TEST(Loma, ThirtyTwoClientsAtOnce) {
  Loma loma;
  ASSERT_TRUE(loma.Start());
  // The broker's connection counts among the 32; once it has initialised the slots it may go. A
  // server without its broker serves on while a client is connected (it ends once none is left).
  std::vector<std::unique_ptr<Client>> clients;
  clients.push_back(std::make_unique<Client>());
  ASSERT_TRUE(clients[0]->Open(loma.port));
  ASSERT_EQ(clients[0]->Identify("client 0"), 0u);
  clients[0]->Connect(ZAN_PORT_DUMMY_DEVICE, 0);
  ASSERT_TRUE(Terminate(loma.env.port, ZANHPAS_TERMINATE_GUARD));
  ASSERT_TRUE(WaitFor([&] { return !BrokerUp(loma.env.port); }));

  for (int i = 1; i < 32; ++i) {
    auto c = std::make_unique<Client>();
    // The broker's connection closes on the server's side when the server next looks at it.
    ASSERT_TRUE(WaitFor([&] { return c->Open(loma.port) || (zan_close_socket(c->fd), false); })) << i;
    ASSERT_EQ(c->Identify(("client " + std::to_string(i)).c_str()), 0u);
    c->Connect(ZAN_PORT_DUMMY_DEVICE, 0);
    clients.push_back(std::move(c));
  }
  ASSERT_EQ(clients[0]->Init(ZAN_DIO_HOT_ATTACH, ZAN_DUMMY_DEVICE_KEY), 0u);
  Client extra;
  EXPECT_FALSE(extra.Open(loma.port));  // no welcome: closed at once

  std::vector<zan_wire_result> r;
  for (int i = 0; i < 32; ++i) {
    uint8_t mine[128];
    for (int k = 0; k < 128; ++k) mine[k] = static_cast<uint8_t>(i * 31 + k);
    ASSERT_TRUE(clients[i]->List({{ZAN_TRA_W, 0, 128, 128u * i, mine, 0}}, &r));
    EXPECT_EQ(r[0].error, 0);
  }
  for (int i = 0; i < 32; ++i) {
    ASSERT_TRUE(clients[i]->List({{ZAN_TRA_R, 0, 128, 128u * i, nullptr, 0}}, &r));
    for (int k = 0; k < 128; ++k) ASSERT_EQ(r[0].data[k], static_cast<uint8_t>(i * 31 + k)) << i;
  }
  // Clients that leave in the middle of a list leave the server serving.
  for (int i = 0; i < 4; ++i) {
    uint8_t half[12] = {200, 0, ZAN_PKTCSD_LIST, clients[i]->index, 1, 10};
    ASSERT_TRUE(clients[i]->Send(half, sizeof half));
    clients[i].reset();
  }
  Client back;
  ASSERT_TRUE(WaitFor([&] { return back.Open(loma.port) || (zan_close_socket(back.fd), false); }));
  ASSERT_TRUE(clients[31]->List({{ZAN_TRA_R, 0, 4, 128u * 31, nullptr, 0}}, &r));
  EXPECT_EQ(r[0].data[0], static_cast<uint8_t>(31 * 31));
}

TEST(Loma, ConsoleBuildTracesAndRefusesASecondInstance) {
  Loma loma;
  ASSERT_TRUE(loma.Start("LOMA_Console"));
  auto c = DummyClient(loma.port);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->welcome.port_count[3], 16);
  EXPECT_EQ(c->welcome.port_count[1], 1);
  std::vector<zan_wire_result> r;
  ASSERT_TRUE(c->List({{ZAN_TRA_R, 0, 4, 0, nullptr, 0}}, &r));

  platform::Process second;
  const std::string second_log = loma.work.Path() + "/second.txt";
  second.RedirectOutput(second_log);
  ASSERT_TRUE(second.Start(std::string(KRV_BIN_DIR) + "/LOMA_Console", {}, loma.work.Path()));
  ASSERT_EQ(second.Wait(30000), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(second.ExitCode(), 255u);
  std::ifstream f(second_log);
  std::stringstream text;
  text << f.rdbuf();
  EXPECT_NE(text.str().find("Another LOMA server is already running. Please terminate it and try again\n"
                            "Will quit in 10 seconds\n"),
            std::string::npos);

  EXPECT_EQ(c->Terminate(), 0u);
  ASSERT_EQ(loma.process.Wait(10000), static_cast<DWORD>(WAIT_OBJECT_0));
  const std::string out = loma.Output();
  EXPECT_EQ(out.rfind("NOTE: LOMA Console performance is significantly higher if this console window\n"
                      "      is minimized during operation.\n\n",
                      0),
            0u);
  EXPECT_NE(out.find("ZAN Server has host port " + std::to_string(loma.port)), std::string::npos);
  EXPECT_NE(out.find(": New ZAN Client \"tester\" (PID 77)"), std::string::npos);
  EXPECT_NE(out.find("execute_list(list_id 1) start"), std::string::npos);
  EXPECT_NE(out.find("read(map 0, addr 0x00000000, bytes 4)\n     bytes_ok 4, error none\n"), std::string::npos);
  EXPECT_NE(out.find("Termination request accepted"), std::string::npos);
}

TEST(Loma, TraceLevels) {
  // One list that works and one that reads past the end of the dummy device's memory.
  const char* good = "read(map 0, addr 0x00000000, bytes 4)";
  const char* failed = "read(map 0, addr 0x00000FFC, bytes 8)";
  const struct {
    const char* config;
    bool requests, good_list, failed_list;
  } levels[] = {
      {"", false, false, false},
      {"ZAN_PKT_TRACE_OPTION 1\n", true, false, false},
      {"ZAN_PKT_TRACE_OPTION 2\n", true, false, true},
      {"ZAN_PKT_TRACE_OPTION 3 # everything\n", true, true, true},
  };
  for (const auto& l : levels) {
    SCOPED_TRACE(l.config);
    Loma loma;
    ASSERT_TRUE(loma.Start("LOMA", l.config[0] ? l.config : "ZAN_USB_MAX_DEVICES 16\n"));
    auto c = DummyClient(loma.port);
    ASSERT_TRUE(c);
    std::vector<zan_wire_result> r;
    ASSERT_TRUE(c->List({{ZAN_TRA_R, 0, 4, 0, nullptr, 0}}, &r));
    ASSERT_TRUE(c->List({{ZAN_TRA_R, 0, 8, 0xFFC, nullptr, 0}}, &r));
    EXPECT_EQ(c->Terminate(), 0u);
    ASSERT_EQ(loma.process.Wait(10000), static_cast<DWORD>(WAIT_OBJECT_0));
    const std::string out = loma.Output();
    EXPECT_EQ(out.find("init_device() end") != std::string::npos, l.requests);
    EXPECT_EQ(out.find("execute_list(list_id 2) start") != std::string::npos, l.requests);
    EXPECT_EQ(out.find("list error DEVICE_DATA") != std::string::npos, l.requests);
    EXPECT_EQ(out.find(good) != std::string::npos, l.good_list);
    EXPECT_EQ(out.find(failed) != std::string::npos, l.failed_list);
  }
}

TEST(Loma, PasswordGuardsOtherInterfaces) {
  Loma loma;
  ASSERT_TRUE(loma.Start("LOMA", "ZAN_SERVER_LISTEN_ADDR any\nZAN_SERVER_PASSWORD s3cret # not this\n"));
  Client c;
  ASSERT_TRUE(c.Open(loma.port));
  EXPECT_EQ(c.welcome.key_required, 1);
  EXPECT_EQ(c.Identify("no key"), ZAN_ERR_SERVER_LOCKED);
  EXPECT_EQ(c.Connect(ZAN_PORT_DUMMY_DEVICE, 0), 0x100000000ull | ZAN_ERR_FATAL);  // still no session
  uint32_t key[4];
  zan_server_key_from_password("s3cret", key);
  ASSERT_EQ(c.Identify("keyed", 0, 77, key), 0u);
  // The broker, which identifies itself without key words, still initialised the slots.
  zan_device_info info;
  EXPECT_EQ(c.Connect(ZAN_PORT_DUMMY_DEVICE, 0, 0, 0, &info), 0u);
  EXPECT_EQ(info.id0, ZAN_DUMMY_DEVICE_ID0);
  EXPECT_EQ(c.Init(ZAN_DIO_HOT_ATTACH, ZAN_DUMMY_DEVICE_KEY), 0u);
  // The password never appears in the server's output.
  EXPECT_EQ(c.Terminate(), 0u);
  ASSERT_EQ(loma.process.Wait(10000), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(loma.Output().find("s3cret"), std::string::npos);
}

// A start that fails says why in one line on standard error and ends non-zero.
TEST(Loma, AStartThatFailsSaysWhy) {
  Loma loma;
  const std::string program = std::string(KRV_BIN_DIR) + "/LOMA";
  const std::string port = std::to_string(loma.env.port);
  TempDir out;
  const struct {
    const char* config;
    bool no_home;          // without ZAN_HOME: nowhere to start a broker from
    const char* hub_port;  // ZAN_HUB_PORT (nullptr: the test's)
    int code;
    std::string err;
  } cases[] = {
      {"ZAN_SERVER_LISTEN_ADDR 192.0.2.1\nZAN_SERVER_PASSWORD s3cret\n", false, nullptr, 1,
       "LOMA: cannot listen on address 192.0.2.1: Cannot assign requested address\n"},
      // Beyond the loopback interface only with a password of the user's own: the built-in one is
      // the same in every installation.
      {"ZAN_SERVER_LISTEN_ADDR any\n", false, nullptr, 1,
       "LOMA: ZAN_SERVER_LISTEN_ADDR any opens the server beyond this host, and zan_server_config.ini sets no "
       "ZAN_SERVER_PASSWORD of its own; not started\n"},
      {"ZAN_SERVER_LISTEN_ADDR 0.0.0.0\nZAN_SERVER_PASSWORD\n", false, nullptr, 1,
       "LOMA: ZAN_SERVER_LISTEN_ADDR 0.0.0.0 opens the server beyond this host, and zan_server_config.ini sets no "
       "ZAN_SERVER_PASSWORD of its own; not started\n"},
      {"", true, nullptr, 0xA5, "LOMA: no broker answers on port " + port + ", and ZAN_HOME is not set to start one\n"},
      {"", false, "abc", 0xA5, "LOMA: ZAN_HUB_PORT=abc is not a port number (1 to 65535)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    std::ofstream(loma.work.Path() + "/zan_server_config.ini") << c.config;
    std::optional<ScopedEnv> home, hub_port;
    if (c.no_home) home.emplace("ZAN_HOME", nullptr);
    if (c.hub_port) hub_port.emplace("ZAN_HUB_PORT", c.hub_port);
    const krvtest::ProgramRun run = krvtest::RunProgramIn({program}, out.Path(), 60, loma.work.Path());
    EXPECT_EQ(run.code, c.code);
    EXPECT_EQ(run.err, c.err);
    EXPECT_FALSE(BrokerUp(loma.env.port));
  }
  // A second instance.
  std::ofstream(loma.work.Path() + "/zan_server_config.ini") << "";
  ASSERT_TRUE(loma.Start());
  const krvtest::ProgramRun second = krvtest::RunProgramIn({program}, out.Path(), 60, loma.work.Path());
  EXPECT_EQ(second.code, 255);
  EXPECT_EQ(second.err,
            "LOMA: another device access server is already running on this host (lock "
            "QND_ZAN_JTAG_over_USB_Chip_Server_Mutex)\n");
  EXPECT_TRUE(loma.process.IsRunning());
}

TEST(Loma, AStalledClientIsClosedWhileTheOthersAreServed) {
  // A short bound for the test; the server's default is 10 s.
  Loma loma;
  ASSERT_TRUE(loma.Start("LOMA", "ZAN_PKT_TRACE_OPTION 1\nZAN_SERVER_PACKET_TIMEOUT_MS 3000\n"));
  Client idle;  // quiet between packets for longer than the bound: never closed for that
  ASSERT_TRUE(idle.Open(loma.port));
  ASSERT_EQ(idle.Identify("idle"), 0u);

  Client stalled;
  ASSERT_TRUE(stalled.Open(loma.port));
  ASSERT_EQ(stalled.Identify("stalled"), 0u);
  const uint8_t part[5] = {30, 0, ZAN_PKTCSD_LIST, stalled.index, 1};
  ASSERT_TRUE(stalled.Send(part, sizeof part));
  const ULONGLONG since = GetTickCount64();

  // Meanwhile another client comes, lists and goes.
  {
    auto c = DummyClient(loma.port, "meanwhile");
    ASSERT_TRUE(c);
    std::vector<zan_wire_result> r;
    ASSERT_TRUE(c->List({{ZAN_TRA_R, 0, 4, 0, nullptr, 0}}, &r));
    EXPECT_EQ(r[0].error, 0);
    EXPECT_EQ(c->Disconnect(), 0u);
  }
  EXPECT_LT(GetTickCount64() - since, 3000u) << "the other client waited for the stalled one";

  // The stalled connection is closed once the bound has passed, with a trace line.
  EXPECT_TRUE(stalled.Closed());
  EXPECT_GE(GetTickCount64() - since, 2900u);
  EXPECT_TRUE(WaitFor([&] { return loma.Output().find("Packet incomplete") != std::string::npos; }, 5000));
  const std::string out = loma.Output();
  const size_t closed = out.find("Packet incomplete after 3000 ms (5 of 30 bytes) -> connection closed");
  EXPECT_NE(closed, std::string::npos);
  EXPECT_LT(out.find("New ZAN Client \"meanwhile\""), closed);

  std::vector<zan_wire_result> r;
  EXPECT_EQ(idle.Connect(ZAN_PORT_DUMMY_DEVICE, 0), 0u);
  EXPECT_EQ(idle.Init(ZAN_DIO_HOT_ATTACH, ZAN_DUMMY_DEVICE_KEY), 0u);
  ASSERT_TRUE(idle.List({{ZAN_TRA_R, 0, 4, 0, nullptr, 0}}, &r));
  EXPECT_EQ(r[0].error, 0);
}

// A peer that drips a packet byte by byte, or sends lists and never reads the replies, is closed
// once the packet bound has passed, without holding up another client meanwhile.
TEST(Loma, ADrippingOrNonReadingClientDoesNotHoldTheOthers) {
  using badpeer::Kind;
  constexpr uint32_t kBound = 1000;
  Loma loma;
  ASSERT_TRUE(loma.Start("LOMA", "ZAN_PKT_TRACE_OPTION 1\nZAN_SERVER_PACKET_TIMEOUT_MS 1000\n"));
  auto good = DummyClient(loma.port, "good");
  ASSERT_TRUE(good);
  for (Kind kind : {Kind::Drips, Kind::NeverReads}) {
    SCOPED_TRACE(badpeer::Name(kind));
    auto bad = DummyClient(loma.port, "bad");
    ASSERT_TRUE(bad);
    std::vector<zan_wire_result> r;
    const auto serve = [&] { return good->List({{ZAN_TRA_R, 0, 4, 0, nullptr, 0}}, &r) && r[0].error == 0; };
    badpeer::ExpectClosedWhileOthersServed(kind, bad->fd, bad->index, kBound, serve);
  }
  EXPECT_TRUE(
      WaitFor([&] { return loma.Output().find("Replies not taken after 1000 ms") != std::string::npos; }, 5000));
}

TEST(Loma, ListensOnAConfiguredAddressAndIsRegistered) {
  Loma loma;
  ASSERT_TRUE(loma.Start("LOMA", "ZAN_SERVER_LISTEN_ADDR 127.0.0.2\nZAN_PKT_TRACE_OPTION 1\n")) << loma.Output();
  std::vector<zan_server_info> list;
  ASSERT_TRUE(List(loma.env.port, 1, &list));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(zan_text(list[0].name), "LOMA");
  // On the configured address, and on the local host the broker lists it under.
  for (const char* host : {"127.0.0.2", "127.0.0.1"}) {
    SCOPED_TRACE(host);
    Client c;
    ASSERT_TRUE(c.Open(loma.port, host));
    ASSERT_EQ(c.Identify("tester"), 0u);
    EXPECT_EQ(c.Connect(ZAN_PORT_DUMMY_DEVICE, 0), 0u);
    EXPECT_EQ(c.Init(ZAN_DIO_HOT_ATTACH, ZAN_DUMMY_DEVICE_KEY), 0u);
    std::vector<zan_wire_result> r;
    ASSERT_TRUE(c.List({{ZAN_TRA_R, 0, 4, 0, nullptr, 0}}, &r));
    EXPECT_EQ(r[0].error, 0);
  }
}

TEST(Loma, EndsWhenTheBrokerNeverIdentifiesItself) {
  Loma loma;
  // A broker that takes the registration and never connects back.
  int listener = zan_listen_tcp("127.0.0.1", loma.env.port);
  ASSERT_GE(listener, 0);
  std::thread broker([&] {
    if (!zan_wait_readable(listener, 20000)) return;
    int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    uint8_t buf[ZAN_MAX_PACKET_SIZE];
    zan_welcome_packet w;
    w.type = ZANHPAS_PKT_WELCOME;
    zan_set_text(w.info.name, "ZANHPAS");
    zan_error_word e = 0;
    zan_set_receive_timeout(fd, 20000);
    if (zan_send_all(fd, buf, zan_encode_welcome(w, buf, sizeof buf))) zan_receive_packet(fd, buf, e);
    zan_close_socket(fd);
  });
  std::ofstream(loma.work.Path() + "/zan_server_config.ini") << "ZAN_SERVER_BROKER_TIMEOUT_MS 1000\n";
  loma.process.RedirectOutput(loma.log);
  ASSERT_TRUE(loma.process.Start(std::string(KRV_BIN_DIR) + "/LOMA", {}, loma.work.Path()));
  const DWORD waited = loma.process.Wait(20000);
  broker.join();
  zan_close_socket(listener);
  ASSERT_EQ(waited, static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(loma.process.ExitCode(), 0xA5u);  // 0xD5CC0DA5: not registered
  EXPECT_NE(loma.Output().find("LOMA: the broker did not identify itself within 1000 ms after the registration"),
            std::string::npos);
}
