// The broker process under local peers that drip, stall, idle or register a port that never
// answers, while good clients ask it for the server list.
#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include "zan/broker/tests/HubPeer.h"

using namespace hubpeer;

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// A connection to the broker whose welcome has been read; -1 when that failed.
int ConnectAndTakeWelcome(uint16_t port) {
  int fd = zan_connect_tcp("127.0.0.1", port);
  if (fd < 0) return -1;
  zan_set_receive_timeout(fd, 10000);
  uint8_t buf[ZAN_MAX_PACKET_SIZE];
  zan_error_word e = 0;
  if (!zan_receive_packet(fd, buf, e) || buf[2] != ZANHPAS_PKT_WELCOME) zan_close_socket(fd);
  return fd;
}

// True when the broker has closed the connection; what it sent before (a welcome) is passed over.
bool ClosedByBroker(int fd, int wait_ms) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, wait_ms) <= 0) return false;
  for (;;) {
    uint8_t buf[512];
    const ssize_t r = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (r == 0) return true;
    if (r < 0) return errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
  }
}

// A list request ('1', 100 bytes).
std::vector<uint8_t> ListRequest() {
  std::vector<uint8_t> packet(ZAN_MAX_PACKET_SIZE);
  const size_t n = zanhpas_encode_get_servers({ZANHPAS_SELECT_RUNNING, TestClient()}, packet.data(), packet.size());
  packet.resize(n);
  return packet;
}

}  // namespace

TEST(ZanHubSlowPeers, GoodClientsAreAnsweredWhilePeersDripStallIdleAndRegisterDeadPorts) {
  Hub hub;
  ASSERT_TRUE(hub.Start());
  const std::vector<uint8_t> request = ListRequest();

  // Four connections that never send a byte.
  std::vector<int> idle;
  for (int i = 0; i < 4; ++i) {
    idle.push_back(zan_connect_tcp("127.0.0.1", hub.port));
    ASSERT_GE(idle.back(), 0);
  }
  // A peer that sends the first bytes of its request and then nothing.
  int stall = zan_connect_tcp("127.0.0.1", hub.port);
  ASSERT_GE(stall, 0);
  ASSERT_TRUE(zan_send_all(stall, request.data(), 5));
  // A registration naming a port whose listener never takes the broker's connection, so that no
  // welcome ever comes.
  int dead = zan_listen_tcp("127.0.0.1", 0);
  ASSERT_GE(dead, 0);
  zanhpas_register reg;
  zan_set_text(reg.info.name, "Mute");
  zan_set_text(reg.info.port, std::to_string(zan_socket_port(dead)));
  uint8_t buf[ZAN_MAX_PACKET_SIZE];
  const size_t reg_len = zanhpas_encode_register(reg, buf, sizeof buf);
  EXPECT_TRUE(Request(hub.port, buf, reg_len, nullptr));

  // A peer that drips its request a byte a second for 15 s; the broker must close it about 10 s
  // after its first byte.
  std::atomic<double> drip_closed_after{-1};
  std::thread drip([&] {
    const int fd = ConnectAndTakeWelcome(hub.port);
    if (fd < 0) return;
    const Clock::time_point first = Clock::now();
    for (size_t i = 0; i < 15 && i < request.size(); ++i) {
      if (send(fd, &request[i], 1, MSG_NOSIGNAL) != 1 || ClosedByBroker(fd, 1000)) {
        drip_closed_after = SecondsSince(first);
        break;
      }
    }
    close(fd);
  });

  // Good clients ask for the list over the same 15 s.
  std::vector<double> waits;
  int failed = 0;
  const Clock::time_point begin = Clock::now();
  while (SecondsSince(begin) < 15) {
    const Clock::time_point asked = Clock::now();
    std::vector<zan_server_info> list;
    if (!List(hub.port, ZANHPAS_SELECT_RUNNING, &list)) ++failed;
    waits.push_back(SecondsSince(asked));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  drip.join();

  EXPECT_EQ(failed, 0);
  ASSERT_GE(waits.size(), 20u);
  std::sort(waits.begin(), waits.end());
  EXPECT_LT(waits[waits.size() * 99 / 100], 1.0) << "p99 of " << waits.size() << " answers";

  // Each slow peer lost its connection, none before its bound.
  EXPECT_GE(drip_closed_after, 9.0);
  EXPECT_LE(drip_closed_after, 13.0);
  EXPECT_TRUE(ClosedByBroker(stall, 0));
  for (int fd : idle) EXPECT_TRUE(ClosedByBroker(fd, 0));
  EXPECT_EQ(Running(hub.port), 0u);  // the mute server was not registered
  EXPECT_TRUE(hub.process.IsRunning());

  zan_close_socket(stall);
  zan_close_socket(dead);
  for (int& fd : idle) zan_close_socket(fd);
}
