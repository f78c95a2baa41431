#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>
#include <vector>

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
