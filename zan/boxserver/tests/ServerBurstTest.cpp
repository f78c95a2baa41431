// Thirty clients that connect to a device access server at once, while its loop is busy (held
// here by stopping the process), are all taken by the system and all welcomed once the loop
// runs again: LOMA, the USB chip server and the USB box server with krvsim's box.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "sim/tests/SimBoard.h"
#include "tests/support/ProcessRig.h"
#include "zan/include/ZanPackets.h"

namespace {

constexpr int kBurstClients = 30;

// A connection started without waiting for its end.
int ConnectStarted(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 && errno != EINPROGRESS) {
    close(fd);
    return -1;
  }
  return fd;
}

// Whether every connection is established within `ms`.
bool AllEstablished(const std::vector<int>& fds, int ms) {
  return krvtest::WaitFor(
      [&] {
        for (int fd : fds) {
          pollfd p{fd, POLLOUT, 0};
          if (poll(&p, 1, 0) != 1) return false;
          int error = 0;
          socklen_t len = sizeof error;
          if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0) return false;
        }
        return true;
      },
      ms);
}

// How many of the connections got the server's welcome within `ms`.
int Welcomed(const std::vector<int>& fds, int ms) {
  std::vector<std::vector<uint8_t>> got(fds.size());
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  int done = 0;
  while (done < static_cast<int>(fds.size()) && std::chrono::steady_clock::now() < end) {
    std::vector<pollfd> p;
    for (int fd : fds) p.push_back({fd, POLLIN, 0});
    poll(p.data(), p.size(), 100);
    done = 0;
    for (size_t i = 0; i < fds.size(); ++i) {
      if (got[i].size() < ZAN_WELCOME_SIZE && (p[i].revents & POLLIN)) {
        uint8_t buf[ZAN_WELCOME_SIZE];
        const ssize_t n = recv(fds[i], buf, ZAN_WELCOME_SIZE - got[i].size(), 0);
        if (n > 0) got[i].insert(got[i].end(), buf, buf + n);
      }
      zan_welcome_packet welcome;
      if (got[i].size() == ZAN_WELCOME_SIZE && zan_decode_welcome(got[i].data(), got[i].size(), welcome)) ++done;
    }
  }
  return done;
}

class ServerBurst : public sim::test::SimBoard, public ::testing::WithParamInterface<const char*> {
 protected:
  std::string Extra() override { return "[box]\nuid=0x5A000001\n"; }
};

TEST_P(ServerBurst, ThirtyClientsAtOnceAreAllWelcomed) {
  krvtest::ProcessRig rig;
  ASSERT_NE(rig.LoadClient("burst test"), nullptr) << rig.error;
  ASSERT_TRUE(rig.StartServer(GetParam())) << rig.error;
  const pid_t pid = rig.server->process.Pid();
  // The loop busy elsewhere: nobody accepts while the clients arrive.
  ASSERT_EQ(kill(pid, SIGSTOP), 0);
  std::vector<int> fds;
  for (int i = 0; i < kBurstClients; ++i) {
    const int fd = ConnectStarted(rig.server->port);
    ASSERT_GE(fd, 0);
    fds.push_back(fd);
  }
  const bool established = AllEstablished(fds, 10000);
  ASSERT_EQ(kill(pid, SIGCONT), 0);
  EXPECT_TRUE(established) << "the listen queue refused some of the clients";
  EXPECT_EQ(Welcomed(fds, 20000), kBurstClients);
  for (int fd : fds) close(fd);
}

INSTANTIATE_TEST_SUITE_P(Servers, ServerBurst,
                         ::testing::Values("LOMA", "zan_server_jtag_over_usb_chip",
                                           "zan_server_usb11_jtag_over_usb_box"),
                         [](const auto& info) {
                           const std::string name = info.param;
                           return name == "LOMA"                           ? "Loma"
                                  : name.find("chip") != std::string::npos ? "ChipServer"
                                                                           : "BoxServer";
                         });

}  // namespace
