#include "zan/common/ZanSocket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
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

namespace {

// One row of /proc/net/tcp or tcp6: both ends (IPv4, or IPv4-mapped in tcp6), state and owner.
struct TcpRow {
  uint32_t local_addr = 0, remote_addr = 0;
  uint16_t local_port = 0, remote_port = 0;
  unsigned state = 0;
  uint32_t uid = 0;
  // What is left of a socket its process has closed (TIME_WAIT, or FIN_WAIT2 kept as such): the
  // table shows it with user 0, whoever made it.
  bool remnant = false;
};

// The timer column's value of such a remnant.
constexpr unsigned kTcpRemnantTimer = 3;

// Reads "AAAAAAAA:PPPP" (IPv4) or the 32-digit IPv6 form; false for an IPv6 address that is no
// mapped IPv4 one. The address words stand as the kernel printed them: the address in memory order.
bool ParseEnd(const char*& p, uint32_t& addr, uint16_t& port) {
  while (*p == ' ') ++p;
  const char* colon = std::strchr(p, ':');
  if (colon == nullptr) return false;
  const size_t digits = static_cast<size_t>(colon - p);
  uint32_t words[4] = {};
  if (digits != 8 && digits != 32) return false;
  for (size_t w = 0; w < digits / 8; ++w) {
    char text[9] = {};
    std::memcpy(text, p + 8 * w, 8);
    char* end = nullptr;
    words[w] = static_cast<uint32_t>(std::strtoul(text, &end, 16));
    if (*end) return false;
  }
  if (digits == 8) {
    addr = words[0];
  } else {
    if (words[0] != 0 || words[1] != 0 || words[2] != htonl(0xFFFFu)) return false;
    addr = words[3];
  }
  char* end = nullptr;
  const unsigned long value = std::strtoul(colon + 1, &end, 16);
  if (end == colon + 1 || value > 0xFFFF) return false;
  port = static_cast<uint16_t>(value);
  p = end;
  return true;
}

bool ParseRow(const char* line, TcpRow& row) {
  const char* p = std::strchr(line, ':');  // after the slot number
  if (p == nullptr) return false;
  ++p;
  if (!ParseEnd(p, row.local_addr, row.local_port) || !ParseEnd(p, row.remote_addr, row.remote_port)) return false;
  char* end = nullptr;
  row.state = static_cast<unsigned>(std::strtoul(p, &end, 16));
  if (end == p) return false;
  // tx_queue:rx_queue tr:when retrnsmt uid timeout inode
  unsigned timer = 0;
  unsigned long uid = 0;
  if (std::sscanf(end, " %*x:%*x %x:%*x %*x %lu", &timer, &uid) != 2) return false;
  row.uid = static_cast<uint32_t>(uid);
  row.remnant = timer == kTcpRemnantTimer;
  return true;
}

// The kernel's state number of a socket in TIME_WAIT: such a row no longer names its owner.
constexpr unsigned kTcpTimeWait = 6;

// Finds the row of the socket at `peer` connected to `self`; true with its state and owner.
bool FindPeerRow(const sockaddr_in& self, const sockaddr_in& peer, TcpRow& found) {
  // The two ends as the table writes them, to pass over the other rows without parsing them (a
  // busy host has thousands).
  char needle[2][128];
  const unsigned peer_addr = peer.sin_addr.s_addr, self_addr = self.sin_addr.s_addr;
  const unsigned peer_port = ntohs(peer.sin_port), self_port = ntohs(self.sin_port);
  std::snprintf(needle[0], sizeof needle[0], "%08X:%04X %08X:%04X", peer_addr, peer_port, self_addr, self_port);
  const unsigned mapped = htonl(0xFFFFu);
  std::snprintf(needle[1], sizeof needle[1], "0000000000000000%08X%08X:%04X 0000000000000000%08X%08X:%04X", mapped,
                peer_addr, peer_port, mapped, self_addr, self_port);
  int table_index = 0;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    const char* wanted = needle[table_index++];
    std::FILE* f = std::fopen(table, "re");
    if (f == nullptr) continue;
    char line[512];
    bool hit = false;
    if (std::fgets(line, sizeof line, f)) {  // the heading
      while (!hit && std::fgets(line, sizeof line, f)) {
        TcpRow row;
        if (std::strstr(line, wanted) == nullptr || !ParseRow(line, row)) continue;
        hit = row.local_addr == peer.sin_addr.s_addr && row.local_port == ntohs(peer.sin_port) &&
              row.remote_addr == self.sin_addr.s_addr && row.remote_port == ntohs(self.sin_port);
        if (hit) found = row;
      }
    }
    std::fclose(f);
    if (hit) return true;
  }
  return false;
}

}  // namespace

zan_peer_owner zan_peer_owner_of(int fd, uint32_t* uid) {
  if (uid) *uid = 0;
  sockaddr_in self{}, peer{};
  socklen_t self_len = sizeof self, peer_len = sizeof peer;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&self), &self_len) != 0 ||
      getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_len) != 0 || self.sin_family != AF_INET ||
      peer.sin_family != AF_INET)
    return zan_peer_owner::Unknown;
  TcpRow row;
  // A socket closed by its process may live on as a remnant that names no owner: never taken for
  // root's.
  const bool found = FindPeerRow(self, peer, row) && row.state != kTcpTimeWait && !row.remnant;
  if (!found) {
    // Not in this host's tables: a peer on another host, unless its address is one of ours (the
    // loopback network, or the address this end has), where its socket is gone already.
    const bool local = (ntohl(peer.sin_addr.s_addr) >> 24) == 127 || peer.sin_addr.s_addr == self.sin_addr.s_addr;
    return local ? zan_peer_owner::Unknown : zan_peer_owner::Remote;
  }
  if (uid) *uid = row.uid;
  return row.uid == 0 || row.uid == static_cast<uint32_t>(geteuid()) ? zan_peer_owner::Own : zan_peer_owner::Other;
}

std::string zan_peer_owner_text(zan_peer_owner owner, uint32_t uid) {
  switch (owner) {
    case zan_peer_owner::Own:
    case zan_peer_owner::Other:
      return "user " + std::to_string(uid);
    case zan_peer_owner::Remote:
      return "a peer on another host";
    case zan_peer_owner::Unknown:
      break;
  }
  return "a peer whose owner cannot be told";
}
