// The server library over loopback: start rules, registration, the main loop's handling of
// client connections, and the client requests (identification, devices, terminate).
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "tests/support/OutsideTool.h"
#include "tests/support/ScopedEnv.h"
#include "zan/server/tests/BadPeer.h"
#include "zan/serverlib/tests/ZslTestRig.h"

using namespace zsltest;

namespace {

std::vector<zan_wire_result> listResults;

}  // namespace

TEST(ZslStart, PortTableRulesKeyFlagAndInfo) {
  struct Case {
    const char* name;
    int jtag;
    bool no_dummy;
    uint32_t key1;
    zan_error_word error;
  } cases[] = {
      {"16 probe slots and the DummyDevice are 17", 16, false, 0, ZAN_ERR_PARAMETER},
      {"16 probe slots without the DummyDevice", 16, true, 0, 0},
      {"no port at all", 0, true, 0, ZAN_ERR_PARAMETER},
      {"one key word set", 1, false, 7, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r;
    if (c.error == 0) {
      ASSERT_TRUE(r.broker.Start());
    }
    ServerOptions o;
    o.jtag = c.jtag;
    o.no_dummy = c.no_dummy;
    o.key[1] = c.key1;
    r.Start(o);
    EXPECT_EQ(r.start_error, c.error);
    const zan_server_info& info = zan_server_get_info(r.state);
    EXPECT_EQ(info.library_version[0], 2);
    EXPECT_EQ(info.library_version[1], 10);
    if (c.error) continue;
    EXPECT_EQ(info.key_required, c.key1 ? 1 : 0);
    EXPECT_EQ(info.port_count[ZAN_PORT_JTAG], c.jtag);
    EXPECT_EQ(info.port_count[ZAN_PORT_DUMMY_DEVICE], c.no_dummy ? 0 : 1);
    EXPECT_EQ(info.pid, static_cast<uint32_t>(getpid()));
    Client client;
    ASSERT_TRUE(client.Open(r.port));
    EXPECT_EQ(client.welcome.key_required, c.key1 ? 1 : 0);
  }
  // A port table entry without instances but with a port type is refused.
  zan_server_buffer buffer;
  buffer.ports[5].port_type = 5;
  zan_error_word error = 0;
  zan_server_state* s = zan_server_new(buffer, "x", nullptr, 0, nullptr, &error);
  EXPECT_EQ(error, ZAN_ERR_PARAMETER);
  zan_server_delete(s, &error);
  // Other interfaces than the local host only with a key.
  buffer = zan_server_buffer{};
  buffer.listen_address = "any";
  error = 0;
  s = zan_server_new(buffer, "x", nullptr, 0, nullptr, &error);
  EXPECT_EQ(error, ZAN_ERR_PARAMETER);
  zan_server_delete(s, &error);
}

TEST(ZslRegistration, NameRules) {
  const std::string home = "/opt/zan\\";
  const struct {
    const char* command_line;
    const char* folder;
    bool anonymous;
    const char* name;
  } cases[] = {
      {"foo", "/opt/zan/servers/foo", false, "foo"},
      {"/opt/zan/servers/foo/foo -x", "/opt/zan/servers/foo", false, "foo"},
      {"\"C:\\zan\\servers\\foo\\foo.exe\" -batch", "/opt/zan/servers/foo", false, "foo"},
      {"foo.exe", "\\opt\\zan\\servers\\foo", false, "foo"},
      {"foo", "/opt/zan/servers/foo", true, ""},
      {"foo", "/tmp", false, ""},
      {"foo", "/opt/zan/servers/Foo", false, ""},
      {"\"/a b/foo\"", "/opt/zan/servers/foo", false, "foo"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(zsl_registration_name(c.command_line, c.folder, home, c.anonymous), c.name) << c.command_line;
  const std::string long_name(65, 'n');
  EXPECT_EQ(zsl_registration_name(long_name.c_str(), "/opt/zan/servers/" + long_name, home, false), "");
  EXPECT_EQ(zsl_registration_name("foo", "/opt/zan/servers/foo", "", false), "");
}

TEST(ZslRegistration, WithoutBrokerOrHomeTheStartFails) {
  Rig rig;  // no broker runs on the rig's port
  ScopedEnv noHome("ZAN_HOME", nullptr);
  EXPECT_FALSE(rig.Start());
  EXPECT_EQ(rig.start_error, ZAN_ERR_ZANHPAS);
  EXPECT_NE(rig.Log().find("Fatal error: ZAN_HOME environment variable undefined\n"), std::string::npos);
}

TEST(ZslRegistration, StartsTheBrokerFromHomeAndEndsWithIt) {
  Rig rig;
  rig.broker.ProvideForServers();  // the broker is installed, not running
  ASSERT_TRUE(rig.Start());
  std::vector<zan_server_info> list;
  ASSERT_TRUE(krvtest::WaitFor([&] { return krvtest::BrokerList(rig.broker.port, 1, &list) && list.size() == 1; }));
  EXPECT_EQ(zan_text(list[0].name), "ZSL Rig");
  EXPECT_EQ(zan_text(list[0].port), std::to_string(rig.port));
  EXPECT_EQ(rig.Log().find("NOTE: Will not record"), std::string::npos);
  EXPECT_NE(rig.Log().find("ZAN Server has host port " + std::to_string(rig.port) + "\n"), std::string::npos);
  // The broker ends: its connection to the server closes, and the server ends.
  ASSERT_TRUE(krvtest::WaitFor([&] { return rig.Log().find("New ZAN Client \"ZANHPAS\"") != std::string::npos; }));
  ASSERT_TRUE(krvtest::TerminateBroker(rig.broker.port));
  EXPECT_TRUE(rig.Ended());
}

class ZslServer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(rig.broker.Start());
    ASSERT_TRUE(rig.Start(options));
    // The broker's back-connection is identified before the tests count connections.
    ASSERT_TRUE(krvtest::WaitFor([&] { return rig.Log().find("New ZAN Client \"ZANHPAS\"") != std::string::npos; }));
  }
  bool Alive() {
    Client c;
    return c.Open(rig.port) && c.Identify("alive") == 0;
  }
  ServerOptions options;
  Rig rig;
};

TEST_F(ZslServer, ThirtyThirdConnectionIsClosedAtOnce) {
  std::vector<std::unique_ptr<Client>> clients;
  for (int i = 1; i < ZSL_MAX_CLIENT_CONNECTIONS; ++i) {  // the broker holds one
    clients.push_back(std::make_unique<Client>());
    ASSERT_TRUE(clients.back()->Open(rig.port)) << i;
  }
  Client extra;
  EXPECT_FALSE(extra.Open(rig.port));
  for (auto& c : clients) EXPECT_EQ(c->Identify("one of 32"), 0u);
  clients.pop_back();
  EXPECT_TRUE(krvtest::WaitFor([&] { return Alive(); }));
}

TEST_F(ZslServer, BadInputClosesOnlyItsOwnConnection) {
  auto keeper = Connected(rig.port);
  ASSERT_TRUE(keeper);
  const auto packet = [](std::vector<uint8_t> bytes) {
    zan_put_u16(bytes.data(), static_cast<uint16_t>(bytes.size()));
    return bytes;
  };
  std::vector<uint8_t> id(ZAN_CLIENT_ID_REQUEST_SIZE, 0);
  id[2] = ZAN_PKTCS_CLIENT_ID;
  std::vector<uint8_t> oversized = {0x41, 0x04, ZAN_PKTCSD_LIST, 0};  // 1089 announced
  const struct {
    const char* name;
    bool identify;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"function execution is not known here", true, packet({0, 0, ZAN_PKTCSD_KEP_FEXEC, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12})},
      {"unknown type", true, packet({0, 0, 0x77, 0})},
      {"connect one byte long", true, packet({0, 0, ZAN_PKTCSD_CONNECT_TO_DEVICE, 0, 3, 0, 0, 0, 0})},
      {"client id one byte short", false, packet(std::vector<uint8_t>(id.begin(), id.end() - 1))},
      {"size above 1088", true, oversized},
      {"size below the header", true, {2, 0}},
      {"connect before identification", false, packet({0, 0, ZAN_PKTCSD_CONNECT_TO_DEVICE, 0, 3, 0, 0, 0})},
      {"terminate of 12 bytes", true, packet({0, 0, ZAN_PKTCS_TERMINATE_SERVER, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
      {"cut short by the peer", true, {100, 0, ZAN_PKTCSD_LIST, 0, 1, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Client bad;
    ASSERT_TRUE(bad.Open(rig.port));
    if (c.identify) {
      ASSERT_EQ(bad.Identify("bad"), 0u);
    }
    ASSERT_TRUE(bad.Send(c.bytes.data(), c.bytes.size()));
    if (std::string(c.name) == "cut short by the peer") shutdown(bad.fd, SHUT_WR);
    EXPECT_TRUE(bad.Closed());
    ASSERT_TRUE(keeper->List({{ZAN_TRA_R, 0, 4, 0, nullptr, 0}}, &listResults));
    EXPECT_EQ(listResults[0].error, 0);
  }
  EXPECT_NE(rig.Log().find("Session \"Ping by ZAN Client\" closed\n"), std::string::npos);
  EXPECT_NE(rig.Log().find("Session closed ("), std::string::npos);
}

TEST_F(ZslServer, OnlyTheRegisteredBrokerEndsTheServerWithItsConnection) {
  Client impostor;
  ASSERT_TRUE(impostor.Open(rig.port));
  ASSERT_EQ(impostor.Identify("ZANHPAS", 0, 4242), 0u);
  // Another packet of a broker's connection would end the server; this one is an ordinary client.
  EXPECT_EQ(impostor.Identify("ZANHPAS", 0, 4242), 0u);
  EXPECT_TRUE(Alive());
}

TEST(ZslUnregistered, ConnectionZeroCannotEndIt) {
  // A server whose registration failed (no broker, no ZAN_HOME) is run anyway.
  Rig rig;
  ScopedEnv noHome("ZAN_HOME", nullptr);
  rig.Start({}, false);
  ASSERT_EQ(rig.start_error, ZAN_ERR_ZANHPAS);
  std::thread loop([&] { zan_server_run(rig.state, &rig.run_error); });
  Client first;
  ASSERT_TRUE(first.Open(rig.port));
  EXPECT_EQ(first.Identify("ZANHPAS", 0, static_cast<uint32_t>(getpid())), 0u);
  EXPECT_EQ(first.Identify("ZANHPAS", 0, static_cast<uint32_t>(getpid())), 0u);
  Client second;
  EXPECT_TRUE(second.Open(rig.port));
  zan_error_word e = 0;
  zan_server_stop(rig.state, &e);
  EXPECT_EQ(e, 0u);
  loop.join();
}

TEST_F(ZslServer, ServerKeyAndLockWord) {
  rig.Stop();
  Rig keyed;
  ASSERT_TRUE(keyed.broker.Start());
  ServerOptions o;
  const uint32_t key[3] = {11, 22, 33};
  std::copy(key, key + 3, o.key);
  ASSERT_TRUE(keyed.Start(o));
  Client wrong, holder, plain, four;
  ASSERT_TRUE(wrong.Open(keyed.port) && holder.Open(keyed.port) && plain.Open(keyed.port) && four.Open(keyed.port));
  EXPECT_EQ(wrong.Identify("wrong", 0, 1), ZAN_ERR_SERVER_LOCKED);
  EXPECT_EQ(holder.Identify("holder", 99, 1, key), 0u);
  EXPECT_EQ(plain.Identify("plain", 0, 1, key), ZAN_ERR_SERVER_LOCKED);
  EXPECT_EQ(four.Identify("four", 99, 1, key), 0u);
  zan_close_socket(holder.fd);  // the lock goes with its holder
  EXPECT_TRUE(krvtest::WaitFor([&] { return plain.Identify("plain", 0, 1, key) == 0u; }));
}

TEST_F(ZslServer, TheFirstOfTwoUsersResetsTheDevice) {
  auto first = Connected(rig.port, "first", ZAN_DIO_RESET);
  auto second = Connected(rig.port, "second", ZAN_DIO_RESET);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(rig.devices[0]->hard_resets, 1);
  // Both work on the device; when both have left, the next user resets it again.
  ASSERT_TRUE(second->List({{ZAN_TRA_R, 0, 4, 0, nullptr, 0}}, &listResults));
  EXPECT_EQ(listResults[0].error, 0);
  EXPECT_EQ(first->Disconnect(), 0u);
  EXPECT_EQ(second->Disconnect(), 0u);
  auto third = Connected(rig.port, "third", ZAN_DIO_RESET);
  ASSERT_TRUE(third);
  EXPECT_EQ(rig.devices[0]->hard_resets, 2);
}

TEST_F(ZslServer, TerminateCountsTheClients) {
  Client a, b;
  ASSERT_TRUE(a.Open(rig.port) && b.Open(rig.port));
  ASSERT_EQ(a.Identify("a"), 0u);
  EXPECT_EQ(a.Terminate(), ZAN_ERR_COMMAND_FAILED);  // broker, a and b
  EXPECT_TRUE(Alive());
  zan_close_socket(b.fd);
  EXPECT_TRUE(krvtest::WaitFor([&] { return a.Terminate() == 0u; }));
  EXPECT_TRUE(rig.Ended());
  EXPECT_NE(rig.Log().find("Termination request accepted"), std::string::npos);
}

TEST_F(ZslServer, NewDeviceInvalidatesTheKey) {
  auto c = Connected(rig.port);
  ASSERT_TRUE(c);
  EXPECT_EQ(rig.devices[0]->inits, 1);
  {
    std::lock_guard<std::mutex> lock(rig.devices[0]->mutex);
    rig.devices[0]->id0 = 0x0A5A0BBB;
  }
  zan_device_info info;
  EXPECT_EQ(c->Connect(ZAN_PORT_JTAG, 0, 0, 0, &info), 0u);
  EXPECT_EQ(info.id0, 0x0A5A0BBBu);
  EXPECT_NE(rig.Log().find("SP 03.00: New device \"Memory Device\" detected"), rig.Log().rfind("SP 03.00: New device"));
  // With the key invalid, the next init goes straight to the device with the client's key.
  EXPECT_EQ(Init(*c, ZAN_DIO_HOT_ATTACH, kDeviceKey), 0u);
  EXPECT_EQ(rig.devices[0]->inits, 2);
  // With a valid key the server tries zero words first: one init more on the device.
  EXPECT_EQ(Init(*c, ZAN_DIO_HOT_ATTACH, kDeviceKey), 0u);
  EXPECT_EQ(rig.devices[0]->inits, 3);
}

TEST_F(ZslServer, RequestsWithoutADevicePortAreRefused) {
  Client c;
  ASSERT_TRUE(c.Open(rig.port));
  ASSERT_EQ(c.Identify("portless"), 0u);
  EXPECT_EQ(Init(c, ZAN_DIO_HOT_ATTACH, kDeviceKey), ZAN_ERR_PORT_ACCESS);
  EXPECT_EQ(c.Connect(ZAN_PORT_JTAG, 7), ZAN_ERR_PORT_ACCESS);  // no such instance
  EXPECT_EQ(c.buf[3], ZAN_NO_CONNECTION_INDEX);
  uint8_t p[ZAN_MAX_PACKET_SIZE];
  zan_list_builder b(p, sizeof p, {c.index, 1, 0, 0, 0});
  const uint8_t data[4] = {1, 2, 3, 4};
  b.Add({ZAN_TRA_W, 0, 4, 0, data, 0});
  ASSERT_TRUE(c.Send(p, b.Finish()));
  EXPECT_EQ(NextFatal(c), ZAN_ERR_FATAL | ZAN_ERR_PORT_ACCESS);
  EXPECT_EQ(rig.devices[0]->inits, 0);
  // The 44-byte init closes the connection.
  auto keyed = Connected(rig.port);
  ASSERT_TRUE(keyed);
  zan_init_request r;
  r.connection = keyed->index;
  r.long_key = true;
  ASSERT_TRUE(keyed->Send(p, zan_encode_init(r, p, sizeof p)));
  EXPECT_TRUE(keyed->Closed());
}

// A peer that stops partway through a packet, drips it byte by byte, or sends lists without
// reading the replies is closed once the packet bound has passed (a drip does not restart it);
// meanwhile another client on the same device is answered without waiting for it.
class ZslBadPeer : public ZslServer {
 protected:
  static constexpr uint32_t kBound = 1000;  // ms; the library's default is 10 s
  ZslBadPeer() { options.packet_timeout_ms = kBound; }
};

TEST_F(ZslBadPeer, IsClosedWhileTheOthersAreServed) {
  using badpeer::Kind;
  auto good = Connected(rig.port, "good");
  ASSERT_TRUE(good);
  for (Kind kind : {Kind::Stalls, Kind::Drips, Kind::NeverReads}) {
    SCOPED_TRACE(badpeer::Name(kind));
    auto bad = Connected(rig.port, "bad");
    ASSERT_TRUE(bad);
    const auto serve = [&] {
      return good->List({{ZAN_TRA_R, 0, 4, 0, nullptr, 0}}, &listResults) && listResults[0].error == 0;
    };
    badpeer::ExpectClosedWhileOthersServed(kind, bad->fd, bad->index, kBound, serve);
  }
  EXPECT_NE(rig.Log().find("Packet incomplete after 1000 ms"), std::string::npos);
  EXPECT_NE(rig.Log().find("Replies not taken after 1000 ms"), std::string::npos);
}

// A connection that reserved ranges without ever initializing the device gives them up when it
// closes or connects to another port, also while other connections use the device.
TEST_F(ZslServer, AConnectionThatGoesGivesUpItsRangesWithoutInit) {
  for (const bool closes : {true, false}) {
    SCOPED_TRACE(closes ? "closes" : "connects to the DummyDevice");
    Client holder;
    ASSERT_TRUE(holder.Open(rig.port));
    ASSERT_EQ(holder.Identify("holder"), 0u);
    ASSERT_EQ(holder.Connect(ZAN_PORT_JTAG, 0), 0u);
    holder.index = holder.buf[3];
    ASSERT_TRUE(holder.List({{ZAN_TRA_W, 0, 0x100, 0x200, nullptr, 0}}, &listResults, ZAN_LC_RESERVE_ADDR_RANGE));
    ASSERT_EQ(listResults[0].error, 0);
    auto user = Connected(rig.port, "user");
    ASSERT_TRUE(user);
    const uint8_t data[4] = {1, 2, 3, 4};
    ASSERT_TRUE(user->List({{ZAN_TRA_W, 0, 4, 0x200, data, 0}}, &listResults));
    EXPECT_EQ(listResults[0].error, ZAN_ERR_ADDR_RANGE_RESERVED);
    if (closes) {
      zan_close_socket(holder.fd);
      holder.fd = -1;
      ASSERT_TRUE(krvtest::WaitFor([&] { return rig.Log().find("CC 01: Session closed") != std::string::npos; }));
    } else {
      ASSERT_EQ(holder.Connect(ZAN_PORT_DUMMY_DEVICE, 0), 0u);
    }
    ASSERT_TRUE(user->List({{ZAN_TRA_W, 0, 4, 0x200, data, 0}}, &listResults));
    EXPECT_EQ(listResults[0].error, 0);
    EXPECT_EQ(listResults[0].done, 4);
  }
}

// A peer of another user of the host (a child process as uid 54321) gets no session, the refusal
// a line in the log; without one it cannot end the server, which serves its own user on.
TEST_F(ZslServer, AnotherUsersSessionAndTerminateAreRefused) {
  // Visibly skipped without root; `make test` cannot provide it, so never failed for it.
  if (geteuid() != 0)
    GTEST_SKIP() << krvtest::MissingToolReport::Instance().Note("root (to act as another user)");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (setresgid(54321, 54321, 54321) != 0 || setresuid(54321, 54321, 54321) != 0) _exit(10);
    Client c;
    if (!c.Open(rig.port)) _exit(11);
    if (c.Identify("intruder") != ZAN_ERR_SERVER_LOCKED) _exit(12);
    if (c.Terminate() == 0) _exit(13);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  EXPECT_TRUE(Alive());
  const std::string log = rig.Log();
  EXPECT_NE(log.find("Warning: session of user 54321 refused"), std::string::npos) << log;
}
