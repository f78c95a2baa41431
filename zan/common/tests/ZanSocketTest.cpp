#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "tests/support/OutsideTool.h"
#include "zan/common/ZanConnectionIo.h"
#include "zan/common/ZanSocket.h"

TEST(ZanSocket, ResolveAddressForms) {
  sockaddr_in a{};
  ASSERT_EQ(zan_resolve_address(nullptr, "3498", &a), 0);
  EXPECT_EQ(a.sin_addr.s_addr, htonl(INADDR_ANY));
  EXPECT_EQ(ntohs(a.sin_port), 3498);
  ASSERT_EQ(zan_resolve_address("127.0.0.1", "0x10", &a), 0);
  EXPECT_EQ(a.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
  EXPECT_EQ(ntohs(a.sin_port), 16);
  ASSERT_EQ(zan_resolve_address("255.255.255.255", "010", &a), 0);
  EXPECT_EQ(a.sin_addr.s_addr, htonl(INADDR_BROADCAST));
  EXPECT_EQ(ntohs(a.sin_port), 8);
  ASSERT_EQ(zan_resolve_address("localhost", "1", &a), 0);
  EXPECT_EQ(zan_resolve_address("127.0.0.1", "no-such-service-here", &a), -1);
  EXPECT_EQ(zan_resolve_address("no-such-host.invalid", "1", &a), -1);
}

// A connected pair of sockets for the packet tests.
struct Pair {
  int a = -1, b = -1;
  Pair() {
    int sv[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    a = sv[0];
    b = sv[1];
  }
  ~Pair() {
    zan_close_socket(a);
    zan_close_socket(b);
  }
};

TEST(ZanSocket, ReceivePacketSizesAndCuts) {
  uint8_t buf[ZAN_MAX_PACKET_SIZE];
  {
    Pair p;
    uint8_t packet[ZAN_MAX_PACKET_SIZE] = {};
    zan_put_u16(packet, 1088);
    packet[2] = 0x48;
    ASSERT_TRUE(zan_send_all(p.a, packet, sizeof packet));
    zan_error_word e = 0;
    EXPECT_TRUE(zan_receive_packet(p.b, buf, e));
    EXPECT_EQ(e, 0u);
    EXPECT_EQ(zan_packet_size(buf), 1088u);
  }
  {
    Pair p;
    uint8_t head[4] = {0x41, 0x04, 0x48, 0};  // 1089
    ASSERT_TRUE(zan_send_all(p.a, head, sizeof head));
    zan_error_word e = 0;
    EXPECT_FALSE(zan_receive_packet(p.b, buf, e));
    EXPECT_EQ(e, ZAN_ERR_CONNECTION);
    EXPECT_EQ(buf[2], ZAN_PKT_NO_PKT_IN_BUF);
    EXPECT_EQ(zan_packet_size(buf), 0u);
  }
  {
    Pair p;
    uint8_t head[6] = {20, 0, 0x48, 0, 1, 2};  // closes after 6 of 20 bytes
    ASSERT_TRUE(zan_send_all(p.a, head, sizeof head));
    zan_close_socket(p.a);
    zan_error_word e = ZAN_ERR_TIMEOUT;
    EXPECT_FALSE(zan_receive_packet(p.b, buf, e));
    EXPECT_EQ(e, ZAN_ERR_TIMEOUT | ZAN_ERR_CONNECTION);
  }
}

TEST(ZanSocket, ListenConnectAndPort) {
  int l = zan_listen_tcp("127.0.0.1", 0);
  ASSERT_GE(l, 0);
  const int port = zan_socket_port(l);
  ASSERT_GT(port, 0);
  int c = zan_connect_tcp("127.0.0.1", static_cast<uint16_t>(port));
  ASSERT_GE(c, 0);
  EXPECT_TRUE(zan_tune_socket(c));
  EXPECT_TRUE(zan_wait_readable(l, 5000));
  int s = accept(l, nullptr, nullptr);
  ASSERT_GE(s, 0);
  EXPECT_FALSE(zan_wait_readable(s, 0));
  zan_close_socket(c);
  EXPECT_TRUE(zan_wait_readable(s, 5000));  // the peer's close makes it readable
  zan_close_socket(s);
  // A second listener on the same port fails and leaves nothing open.
  EXPECT_EQ(zan_listen_tcp("127.0.0.1", static_cast<uint16_t>(port)), -1);
  zan_close_socket(l);
}

// Replies the peer does not take at once are kept and leave in order as it reads; beyond the
// cap, or on a socket whose peer is gone, a send reports the loss.
TEST(ZanConnectionIo, OutboxKeepsRepliesInOrder) {
  Pair p;
  const int small = 4096;
  setsockopt(p.a, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  zan_outbox out;
  std::vector<uint8_t> sent;
  uint8_t packet[ZAN_MAX_PACKET_SIZE];
  for (int n = 0; out.size() < 4 * ZAN_MAX_PACKET_SIZE; ++n) {
    for (size_t i = 0; i < sizeof packet; ++i) packet[i] = static_cast<uint8_t>(n * 7 + i);
    ASSERT_TRUE(out.Send(p.a, packet, sizeof packet));
    sent.insert(sent.end(), packet, packet + sizeof packet);
  }
  EXPECT_NE(out.oldest_ms(), 0u);
  std::vector<uint8_t> got;
  while (got.size() < sent.size()) {
    ASSERT_TRUE(out.Flush(p.a));
    ASSERT_TRUE(zan_wait_readable(p.b, 5000));
    uint8_t buf[8192];
    const ssize_t r = recv(p.b, buf, sizeof buf, 0);
    ASSERT_GT(r, 0);
    got.insert(got.end(), buf, buf + r);
  }
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(got, sent);

  while (out.size() + sizeof packet <= zan_outbox::kMaxKept) ASSERT_TRUE(out.Send(p.a, packet, sizeof packet));
  EXPECT_FALSE(out.Send(p.a, packet, sizeof packet));
  out.Clear();
  zan_close_socket(p.b);
  EXPECT_FALSE(out.Send(p.a, packet, 8));
}

// Who holds the other end of a connection on this host: the programs serve and trust only their
// own user's peers (root's too), so the answer must come from the kernel's tables, be right from
// both ends, and never take a socket that no process holds any more for root's.
TEST(ZanSocket, PeerOwnerComesFromTheSocketTables) {
  int listener = zan_listen_tcp("127.0.0.1", 0);
  ASSERT_GE(listener, 0);
  const uint16_t port = static_cast<uint16_t>(zan_socket_port(listener));

  // Our own connection, looked at from both ends; the client's look comes before the accept.
  int client = zan_connect_tcp("127.0.0.1", port);
  ASSERT_GE(client, 0);
  uint32_t uid = 99;
  EXPECT_EQ(zan_peer_owner_of(client, &uid), zan_peer_owner::Own);
  EXPECT_EQ(uid, static_cast<uint32_t>(geteuid()));
  int served = accept(listener, nullptr, nullptr);
  ASSERT_GE(served, 0);
  uid = 99;
  EXPECT_EQ(zan_peer_owner_of(served, &uid), zan_peer_owner::Own);
  EXPECT_EQ(uid, static_cast<uint32_t>(geteuid()));
  zan_close_socket(client);
  zan_close_socket(served);

  // Visibly skipped without root; `make test` cannot provide it, so never failed for it.
  if (geteuid() != 0)
    GTEST_SKIP() << krvtest::MissingToolReport::Instance().Note("root (to make another user's sockets)");
  // Another user's: a child process as uid 54321 connects to us and listens for us. It also
  // connects to a second listener, sends and closes before that one accepts: what is left of its
  // socket (shown as user 0 once it is a remnant) must never pass for root's or ours.
  int gone_listener = zan_listen_tcp("127.0.0.1", 0);
  ASSERT_GE(gone_listener, 0);
  const uint16_t gone_port = static_cast<uint16_t>(zan_socket_port(gone_listener));
  int ready[2], done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (setresgid(54321, 54321, 54321) != 0 || setresuid(54321, 54321, 54321) != 0) _exit(2);
    int gone = zan_connect_tcp("127.0.0.1", gone_port);
    const uint8_t byte = 9;
    if (gone < 0 || !zan_send_all(gone, &byte, 1)) _exit(4);
    zan_close_socket(gone);
    const int out = zan_connect_tcp("127.0.0.1", port);
    const int own = zan_listen_tcp("127.0.0.1", 0);
    const uint16_t own_port = static_cast<uint16_t>(zan_socket_port(own));
    if (out < 0 || own < 0 || write(ready[1], &own_port, sizeof own_port) != sizeof own_port) _exit(3);
    char wait = 0;
    (void)!read(done[0], &wait, 1);  // until the parent has looked
    _exit(0);
  }
  uint16_t other_port = 0;
  ASSERT_EQ(read(ready[0], &other_port, sizeof other_port), static_cast<ssize_t>(sizeof other_port));
  served = accept(listener, nullptr, nullptr);
  ASSERT_GE(served, 0);
  EXPECT_EQ(zan_peer_owner_of(served, &uid), zan_peer_owner::Other);
  EXPECT_EQ(uid, 54321u);
  EXPECT_EQ(zan_peer_owner_text(zan_peer_owner::Other, uid), "user 54321");
  client = zan_connect_tcp("127.0.0.1", other_port);
  ASSERT_GE(client, 0);
  EXPECT_EQ(zan_peer_owner_of(client, &uid), zan_peer_owner::Other);
  EXPECT_EQ(uid, 54321u);
  EXPECT_FALSE(zan_peer_is_trusted(zan_peer_owner::Other));
  served = accept(gone_listener, nullptr, nullptr);
  ASSERT_GE(served, 0);
  const zan_peer_owner gone = zan_peer_owner_of(served);
  EXPECT_TRUE(gone == zan_peer_owner::Other || gone == zan_peer_owner::Unknown) << static_cast<int>(gone);
  EXPECT_FALSE(zan_peer_is_trusted(zan_peer_owner::Unknown));
  EXPECT_EQ(zan_peer_owner_text(zan_peer_owner::Unknown, 0), "a peer whose owner cannot be told");
  zan_close_socket(served);
  ASSERT_EQ(write(done[1], "x", 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  zan_close_socket(client);
  zan_close_socket(served);
  zan_close_socket(listener);
  zan_close_socket(gone_listener);
  for (int fd : {ready[0], ready[1], done[0], done[1]}) close(fd);
}
