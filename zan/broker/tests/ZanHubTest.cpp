// The broker as a separate process, driven by peers written from its packet table.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <thread>

#include "tests/support/ProgramRun.h"
#include "tests/support/ScopedEnv.h"
#include "zan/broker/tests/HubPeer.h"

using namespace hubpeer;

namespace {

// A device access server as far as the broker sees one: it welcomes the broker's back
// connection, answers its identification and keeps the connection until stopped.
class FakeServer {
 public:
  FakeServer(const char* name, uint32_t pid, uint32_t welcome_pid = 0) {
    listener_ = zan_listen_tcp("127.0.0.1", 0);
    port_ = zan_socket_port(listener_);
    zan_set_text(info_.name, name);
    zan_set_text(info_.port, std::to_string(port_));
    info_.pid = pid;
    welcome_pid_ = welcome_pid ? welcome_pid : pid;
    thread_ = std::thread([this] { Serve(); });
  }
  ~FakeServer() { Stop(); }
  void Stop() {
    if (listener_ >= 0) shutdown(listener_, SHUT_RDWR);  // ends a pending accept
    if (thread_.joinable()) thread_.join();
    zan_close_socket(listener_);
    zan_close_socket(conn_);
  }
  bool Register(uint16_t hub_port) {
    zanhpas_register r;
    r.info = info_;
    zan_set_text(r.name, zan_text(info_.name));
    uint8_t buf[ZAN_MAX_PACKET_SIZE];
    const size_t n = zanhpas_encode_register(r, buf, sizeof buf);
    std::vector<std::vector<uint8_t>> answer;
    return Request(hub_port, buf, n, &answer) && answer.empty();
  }
  bool identified() const { return identified_; }
  std::string broker_name;

 private:
  void Serve() {
    int fd = accept(listener_, nullptr, nullptr);
    if (fd < 0) return;
    conn_ = fd;
    zan_welcome_packet w;
    w.info = info_;
    w.info.pid = welcome_pid_;
    uint8_t buf[ZAN_MAX_PACKET_SIZE];
    const size_t n = zan_encode_welcome(w, buf, sizeof buf);
    zan_error_word e = 0;
    zan_client_id_request id;
    if (!zan_send_all(fd, buf, n) || !zan_receive_packet(fd, buf, e) ||
        !zan_decode_client_id(buf, zan_packet_size(buf), id))
      return;
    broker_name = zan_text(id.client.name);
    const size_t m = zan_encode_word_packet({ZAN_PKTSC_CLIENT_ID, 7, 0}, buf, sizeof buf);
    identified_ = zan_send_all(fd, buf, m);
  }

  int listener_ = -1;
  int conn_ = -1;
  int port_ = 0;
  uint32_t welcome_pid_ = 0;
  zan_server_info info_;
  std::atomic<bool> identified_{false};
  std::thread thread_;
};

void WriteIds(const std::string& home, const std::string& text) {
  std::ofstream f(home + "/zanhpas/zan_hub.ids");
  f << text;
}

// A program in <home>/servers/<exe>/<exe> that leaves a marker file in its folder.
void WriteStartableServer(const std::string& home, const std::string& exe) {
  const std::string dir = home + "/servers/" + exe;
  std::filesystem::create_directories(dir);
  std::ofstream f(dir + "/" + exe);
  f << "#!/bin/sh\necho started > started.txt\n";
  f.close();
  chmod((dir + "/" + exe).c_str(), 0755);
}

}  // namespace

TEST(ZanHub, EmptyListIsOneZeroEntry) {
  Hub hub;
  ASSERT_TRUE(hub.Start());
  uint8_t buf[ZAN_MAX_PACKET_SIZE];
  const size_t n = zanhpas_encode_get_servers({1, TestClient()}, buf, sizeof buf);
  std::vector<std::vector<uint8_t>> answer;
  ASSERT_TRUE(Request(hub.port, buf, n, &answer));
  ASSERT_EQ(answer.size(), 1u);
  ASSERT_EQ(answer[0].size(), 260u);
  EXPECT_EQ(answer[0][2], '2');
  EXPECT_EQ(answer[0][4], 0);
  EXPECT_EQ(answer[0][5], 1);
  for (size_t i = 8; i < 260; ++i) ASSERT_EQ(answer[0][i], 0) << i;
}

// Two test programs that choose the same free port at once: the port is claimed by the first,
// and a broker started on a port another broker holds is not taken for this one's (its own
// ends at once, finding the port used): it starts again on a port of its own.
TEST(ZanHub, TheTestBenchBrokerIsItsOwnWhenAnotherHoldsItsPort) {
  Hub other;
  ASSERT_TRUE(other.Start());
  krvtest::PortClaim claim;
  EXPECT_FALSE(claim.Take(other.port));
  Hub hub;
  hub.port = other.port;
  ScopedEnv port("ZAN_HUB_PORT", std::to_string(hub.port));
  ASSERT_TRUE(hub.Start());
  EXPECT_NE(hub.port, other.port);
  EXPECT_EQ(krvtest::BrokerPid(hub.port), static_cast<uint32_t>(hub.process.Pid()));
  EXPECT_EQ(krvtest::BrokerPid(other.port), static_cast<uint32_t>(other.process.Pid()));
}

TEST(ZanHub, RegistersListsAndForgetsServers) {
  Hub hub;
  ASSERT_TRUE(hub.Start());
  std::vector<std::unique_ptr<FakeServer>> servers;
  for (int i = 0; i < 3; ++i) {
    servers.push_back(std::make_unique<FakeServer>(("S" + std::to_string(i)).c_str(), 1000u + i));
    ASSERT_TRUE(servers.back()->Register(hub.port));
    ASSERT_TRUE(WaitFor([&] { return Running(hub.port) == static_cast<size_t>(i + 1); }));
  }
  EXPECT_EQ(servers[0]->broker_name, "ZANHPAS");
  std::vector<zan_server_info> list;
  ASSERT_TRUE(List(hub.port, 1, &list));
  ASSERT_EQ(list.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(zan_text(list[i].name), "S" + std::to_string(i));
    EXPECT_EQ(zan_text(list[i].host), "localhost");
    EXPECT_EQ(list[i].pid, 1000u + i);
  }
  // A server that ends drops out of the list; its slot is the next one used.
  servers[1]->Stop();
  ASSERT_TRUE(WaitFor([&] { return Running(hub.port) == 2; }));
  FakeServer again("S3", 1003);
  ASSERT_TRUE(again.Register(hub.port));
  ASSERT_TRUE(WaitFor([&] { return Running(hub.port) == 3; }));
  ASSERT_TRUE(List(hub.port, 1, &list));
  EXPECT_EQ(zan_text(list[1].name), "S3");
}

TEST(ZanHub, RefusedRegistrationsLeaveTheBrokerServing) {
  Hub hub;
  ASSERT_TRUE(hub.Start());
  // The welcome names another process than the registration.
  FakeServer impostor("X", 2000, 2001);
  ASSERT_TRUE(impostor.Register(hub.port));
  // Nothing listens on the registered port.
  zanhpas_register r;
  zan_set_text(r.info.name, "Gone");
  zan_set_text(r.info.port, std::to_string(FreePort()));
  uint8_t buf[ZAN_MAX_PACKET_SIZE];
  size_t n = zanhpas_encode_register(r, buf, sizeof buf);
  ASSERT_TRUE(Request(hub.port, buf, n, nullptr));
  FakeServer good("G", 2002);
  ASSERT_TRUE(good.Register(hub.port));
  ASSERT_TRUE(WaitFor([&] { return Running(hub.port) == 1; }));
  std::vector<zan_server_info> list;
  ASSERT_TRUE(List(hub.port, 1, &list));
  EXPECT_EQ(zan_text(list[0].name), "G");
  EXPECT_TRUE(hub.process.IsRunning());
}

TEST(ZanHub, StartableServersAndStartRequests) {
  Hub hub;
  WriteIds(hub.home.Path(),
           "# servers this host can start\n\n"
           "\"LOMA\" \"LOMA\" \"Quendra\" V3.4 PT1 1 PT3 16\n"
           "\"Nowhere\" \"nowhere\" \"Quendra\" V1.0\n"
           "\"Escape\" \"../../bin/sh\" \"Quendra\" V1.0\n");
  WriteStartableServer(hub.home.Path(), "LOMA");
  ASSERT_TRUE(hub.Start());
  for (uint32_t selector : {0u, 2u, 0xFFFFFFFFu}) {
    std::vector<zan_server_info> list;
    ASSERT_TRUE(List(hub.port, selector, &list));
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(zan_text(list[0].name), "LOMA");
    EXPECT_EQ(list[0].port_count[3], 16);
    EXPECT_EQ(list[0].server_version[1], 4);
    EXPECT_EQ(zan_text(list[0].host), "");
  }
  EXPECT_EQ(StartByName(hub.port, "LOMA"), 0u);
  const std::string marker = hub.home.Path() + "/servers/LOMA/started.txt";
  EXPECT_TRUE(WaitFor([&] { return std::filesystem::exists(marker); }));
  EXPECT_EQ(StartByName(hub.port, "loma"), ZAN_ERR_COMMAND_FAILED);     // names are case-sensitive
  EXPECT_EQ(StartByName(hub.port, "Unlisted"), ZAN_ERR_COMMAND_FAILED);
  EXPECT_EQ(StartByName(hub.port, "Nowhere"), ZAN_ERR_COMMAND_FAILED);  // no such folder
  EXPECT_EQ(StartByName(hub.port, "Escape"), ZAN_ERR_COMMAND_FAILED);   // not a base name
  EXPECT_TRUE(hub.process.IsRunning());
}

TEST(ZanHub, BadPeersDoNotDisturbOthers) {
  Hub hub;
  ASSERT_TRUE(hub.Start());
  FakeServer server("Keep", 3000);
  ASSERT_TRUE(server.Register(hub.port));
  ASSERT_TRUE(WaitFor([&] { return Running(hub.port) == 1; }));

  // Garbage, an oversized size field, a packet cut short, an unknown type, a wrong guard word.
  const uint8_t garbage[] = {0x08, 0x00, 0xEE, 0xEE, 1, 2, 3, 4};
  EXPECT_TRUE(Request(hub.port, garbage, sizeof garbage, nullptr));
  const uint8_t oversized[] = {0x41, 0x04, '1', 0};
  EXPECT_TRUE(Request(hub.port, oversized, sizeof oversized, nullptr));
  const uint8_t cut[] = {100, 0, '1', 0, 0, 0};
  EXPECT_TRUE(Request(hub.port, cut, sizeof cut, nullptr));
  uint8_t four[100] = {100, 0, '4', 0};
  EXPECT_TRUE(Request(hub.port, four, sizeof four, nullptr));
  uint8_t buf[8];
  const size_t n = zan_encode_word_packet({ZANHPAS_PKT_TERMINATE, 0, ZANHPAS_TERMINATE_GUARD ^ 1}, buf, sizeof buf);
  EXPECT_TRUE(Request(hub.port, buf, n, nullptr));
  // A peer that closes right after the welcome.
  int fd = zan_connect_tcp("127.0.0.1", hub.port);
  ASSERT_GE(fd, 0);
  zan_close_socket(fd);

  EXPECT_EQ(Running(hub.port), 1u);
  EXPECT_TRUE(hub.process.IsRunning());
  EXPECT_TRUE(Terminate(hub.port, ZANHPAS_TERMINATE_GUARD));
  EXPECT_EQ(hub.process.Wait(10000), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(hub.process.ExitCode(), 0u);
}

// A broker that cannot serve says why in one line on standard error and ends non-zero, leaving
// the running one alone.
TEST(ZanHub, SecondBrokerBusyPortAndBadPortSettingSayWhy) {
  Hub hub;
  ASSERT_TRUE(hub.Start());
  TempDir out;
  const std::string program = std::string(KRV_BIN_DIR) + "/zan_hub";
  const krvtest::ProgramRun second = krvtest::RunProgramIn({program}, out.Path(), 20);
  EXPECT_EQ(second.code, 255);  // -1
  EXPECT_EQ(second.err, "zan_hub: another broker is already running on this host (lock ZAN_ZANHPAS_Server)\n");
  EXPECT_TRUE(hub.process.IsRunning());
  EXPECT_EQ(Running(hub.port), 0u);

  // With its own lock folder, a broker finds the port taken and ends with the ZANHPAS class.
  TempDir other_runtime;
  ScopedEnv runtime("KRV_RUNTIME_DIR", other_runtime.Path());
  const krvtest::ProgramRun third = krvtest::RunProgramIn({program}, out.Path(), 20);
  EXPECT_EQ(third.code, 2);  // 512
  EXPECT_EQ(third.err,
            "zan_hub: port " + std::to_string(hub.port) + " on 127.0.0.1 is already used by another program\n");

  // A port setting that is no port number is refused, not replaced by the default port.
  for (const char* bad : {"abc", "99999"}) {
    ScopedEnv port("ZAN_HUB_PORT", bad);
    const krvtest::ProgramRun run = krvtest::RunProgramIn({program}, out.Path(), 20);
    EXPECT_EQ(run.code, 2) << bad;
    EXPECT_EQ(run.err, std::string("zan_hub: ZAN_HUB_PORT=") + bad + " is not a port number (1 to 65535)\n");
  }
  EXPECT_TRUE(hub.process.IsRunning());
}
