// The socket side of krvsim's device bridges, shared by the FTDI and USB simulator backends: the
// connection to "host:port" and whole-buffer sends and reads.
#pragma once

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/LittleEndian.h"

namespace platform::sim_bridge {

// A stream socket connected to "host:port" (numeric port), or -1.
inline int ConnectTo(const std::string& address) {
  const size_t colon = address.rfind(':');
  if (colon == std::string::npos || colon == 0) return -1;
  const std::string host = address.substr(0, colon), port = address.substr(colon + 1);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) return -1;
  int connected = -1;
  for (addrinfo* a = found; a && connected < 0; a = a->ai_next) {
    const int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    if (connect(fd, a->ai_addr, a->ai_addrlen) == 0)
      connected = fd;
    else
      close(fd);
  }
  freeaddrinfo(found);
  return connected;
}

// Appends the four bytes through resize: byte-wise push_back or insert on a new vector trips a
// false out-of-bounds warning of the optimiser.
inline void PutU32(std::vector<uint8_t>& b, uint32_t v) {
  const size_t at = b.size();
  b.resize(at + 4);
  PutLE(b.data() + at, v);
}

inline bool SendAll(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    const ssize_t k = send(fd, p, n, MSG_NOSIGNAL);
    if (k <= 0) return false;
    p += k;
    n -= static_cast<size_t>(k);
  }
  return true;
}

inline bool ReadAll(int fd, uint8_t* p, size_t n, std::chrono::steady_clock::time_point deadline) {
  while (n > 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    pollfd pfd{fd, POLLIN, 0};
    if (left <= 0 || poll(&pfd, 1, static_cast<int>(left)) <= 0) return false;
    const ssize_t k = recv(fd, p, n, 0);
    if (k <= 0) return false;
    p += k;
    n -= static_cast<size_t>(k);
  }
  return true;
}

// ReadAll for bytes that have mostly arrived already (the rest of a reply whose head came):
// what is there is taken without a poll; only for the rest does the read wait.
inline bool ReadArrived(int fd, uint8_t* p, size_t n, std::chrono::steady_clock::time_point deadline) {
  if (n == 0) return true;
  const ssize_t k = recv(fd, p, n, MSG_DONTWAIT);
  if (k == 0) return false;
  if (k < 0) return (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) && ReadAll(fd, p, n, deadline);
  return ReadAll(fd, p + k, n - static_cast<size_t>(k), deadline);
}

}  // namespace platform::sim_bridge
