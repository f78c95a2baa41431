#include "zan/common/ZanSocket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

int zan_recv_all(int fd, void* buf, int n) {
  if (n <= 0) return n;
  auto* p = static_cast<uint8_t*>(buf);
  int got = 0;
  while (got < n) {
    const ssize_t r = recv(fd, p + got, static_cast<size_t>(n - got), 0);
    if (r > 0) {
      got += static_cast<int>(r);
    } else if (r == 0) {
      return got;
    } else if (errno != EINTR) {
      return 0;
    }
  }
  return got;
}

bool zan_send_all(int fd, const void* buf, size_t n) {
  const auto* p = static_cast<const uint8_t*>(buf);
  while (n > 0) {
    const ssize_t r = send(fd, p, n, MSG_NOSIGNAL);
    if (r < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

int zan_resolve_address(const char* host, const char* port, sockaddr_in* out) {
  std::memset(out, 0, sizeof *out);
  out->sin_family = AF_INET;
  if (host == nullptr || *host == 0) {
    out->sin_addr.s_addr = htonl(INADDR_ANY);
  } else if (std::strcmp(host, "255.255.255.255") == 0) {
    out->sin_addr.s_addr = htonl(INADDR_BROADCAST);
  } else if (inet_pton(AF_INET, host, &out->sin_addr) != 1) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &found) != 0 || found == nullptr) return -1;
    out->sin_addr = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
  }
  if (port == nullptr || *port == 0) return -1;
  char* end = nullptr;
  errno = 0;
  const unsigned long number = std::strtoul(port, &end, 0);
  if (*end == 0 && errno == 0 && number <= 0xFFFF) {
    out->sin_port = htons(static_cast<uint16_t>(number));
    return 0;
  }
  servent result{};
  servent* found = nullptr;
  char scratch[1024];
  if (getservbyname_r(port, "tcp", &result, scratch, sizeof scratch, &found) != 0 || found == nullptr) return -1;
  out->sin_port = static_cast<in_port_t>(found->s_port);
  return 0;
}

bool zan_receive_packet(int fd, uint8_t* buf, zan_error_word& error) {
  const auto fail = [&] {
    zan_put_u16(buf, 0);
    buf[2] = ZAN_PKT_NO_PKT_IN_BUF;
    error |= ZAN_ERR_CONNECTION;
    return false;
  };
  if (zan_recv_all(fd, buf, 2) != 2) return fail();
  const int size = zan_get_u16(buf);
  if (size > static_cast<int>(ZAN_MAX_PACKET_SIZE)) return fail();
  if (size > 2 && zan_recv_all(fd, buf + 2, size - 2) != size - 2) return fail();
  return true;
}

int zan_listen_tcp(const char* host, uint16_t port) {
  sockaddr_in addr{};
  const std::string port_text = std::to_string(port);
  if (zan_resolve_address(host, port_text.c_str(), &addr) != 0) {
    errno = EADDRNOTAVAIL;  // a name that names no address here: the caller reports errno
    return -1;
  }
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int one = 1;
  // The system's longest backlog: a burst of clients that connect at once must all be waiting
  // when the loop next accepts, none dropped by a full queue.
  if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
      bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, SOMAXCONN) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

int zan_connect_tcp(const char* host, uint16_t port) {
  sockaddr_in addr{};
  const std::string port_text = std::to_string(port);
  if (zan_resolve_address(host, port_text.c_str(), &addr) != 0) return -1;
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int r;
  do {
    r = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  } while (r != 0 && errno == EINTR);
  if (r != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

int zan_socket_port(int fd) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0 || addr.sin_family != AF_INET) return -1;
  return ntohs(addr.sin_port);
}

bool zan_tune_socket(int fd) {
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  const int size = 0x44000;
  return setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size) == 0;
}

namespace {

void SetTimeout(int fd, int option, int ms) {
  timeval tv{};
  tv.tv_sec = ms / 1000;
  tv.tv_usec = (ms % 1000) * 1000;
  setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv);
}

}  // namespace

void zan_set_receive_timeout(int fd, int ms) { SetTimeout(fd, SO_RCVTIMEO, ms); }

void zan_set_send_timeout(int fd, int ms) { SetTimeout(fd, SO_SNDTIMEO, ms); }

bool zan_wait_readable(int fd, int ms) {
  pollfd p{};
  p.fd = fd;
  p.events = POLLIN;
  for (;;) {
    const int r = poll(&p, 1, ms);
    if (r < 0 && errno == EINTR) continue;
    return r > 0;
  }
}

void zan_close_socket(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}
