// A peer that misbehaves towards a device access server on a thread of its own, while a test
// checks that the server's other clients are served meanwhile: it stops partway through a
// packet, sends a packet a byte at a time, or sends a packet again and again without ever
// reading the replies. It notes when it sees its connection closed by the server.
#pragma once

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/core/Time.h"
#include "zan/include/ZanPackets.h"

namespace badpeer {

enum class Kind { Stalls, Drips, NeverReads };

inline const char* Name(Kind k) {
  return k == Kind::Stalls  ? "stalls partway through a packet"
         : k == Kind::Drips ? "drips a packet byte by byte"
                            : "sends lists and never reads";
}

class BadPeer {
 public:
  // Starts misbehaving on `fd` (a welcomed, identified connection) with `packet`; Drips sends one
  // byte every `step_ms`.
  BadPeer(Kind kind, int fd, std::vector<uint8_t> packet, int step_ms)
      : kind_(kind), fd_(fd), packet_(std::move(packet)), step_ms_(step_ms), started_(GetTickCount64()) {
    thread_ = std::thread([this] { Run(); });
  }
  ~BadPeer() {
    stop_ = true;
    thread_.join();
  }
  bool closed() const { return closed_at_ != 0; }
  // Milliseconds from the start until the server closed the connection.
  uint64_t closed_after() const { return closed_at_ - started_; }
  // Packets the server took whole (NeverReads) or bytes sent (Stalls, Drips).
  size_t sent() const { return sent_; }

 private:
  // True when the server has closed the connection (the end, or a reset).
  bool SeesClose(int wait_ms) {
    pollfd p{fd_, static_cast<short>(kind_ == Kind::NeverReads ? POLLOUT : POLLIN), 0};
    if (poll(&p, 1, wait_ms) <= 0) return false;
    if (p.revents & (POLLERR | POLLHUP)) return true;
    if (kind_ == Kind::NeverReads) return false;
    uint8_t b;
    const ssize_t r = recv(fd_, &b, 1, MSG_DONTWAIT | MSG_PEEK);
    return r == 0 || (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
  }
  void Closed() { closed_at_ = GetTickCount64(); }
  void Run() {
    const size_t n = packet_.size();
    switch (kind_) {
      case Kind::Stalls:
        // A part of the packet, then nothing.
        if (send(fd_, packet_.data(), n / 2, MSG_NOSIGNAL) > 0) sent_ = n / 2;
        while (!stop_)
          if (SeesClose(20)) return Closed();
        return;
      case Kind::Drips:
        for (size_t at = 0; at < n && !stop_; ++at) {
          if (send(fd_, &packet_[at], 1, MSG_NOSIGNAL) != 1) return Closed();
          ++sent_;
          if (SeesClose(step_ms_)) return Closed();
        }
        return;
      case Kind::NeverReads: {
        size_t at = 0;
        while (!stop_) {
          const ssize_t r = send(fd_, packet_.data() + at, n - at, MSG_NOSIGNAL | MSG_DONTWAIT);
          if (r > 0) {
            at += static_cast<size_t>(r);
            if (at == n) {
              at = 0;
              ++sent_;
            }
          } else if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            if (SeesClose(20)) return Closed();
          } else {
            return Closed();
          }
        }
        return;
      }
    }
  }

  Kind kind_;
  int fd_;
  std::vector<uint8_t> packet_;
  int step_ms_;
  uint64_t started_;
  std::atomic<uint64_t> closed_at_{0};
  std::atomic<size_t> sent_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Runs `serve` (one request of a well-behaved client; false when it failed) again and again
// while the bad peer misbehaves, until the server has closed the bad peer and a little after,
// or `limit_ms` has passed. Returns the longest time one request took, in milliseconds.
template <class Serve>
uint64_t LongestWhile(const BadPeer& bad, uint64_t limit_ms, Serve serve, bool& failed) {
  const uint64_t start = GetTickCount64();
  uint64_t longest = 0;
  uint64_t closed_seen = 0;
  failed = false;
  while (GetTickCount64() - start < limit_ms) {
    const uint64_t t = GetTickCount64();
    if (!serve()) {
      failed = true;
      break;
    }
    const uint64_t took = GetTickCount64() - t;
    if (took > longest) longest = took;
    if (bad.closed() && closed_seen == 0) closed_seen = GetTickCount64();
    if (closed_seen && GetTickCount64() - closed_seen > 100) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return longest;
}

// The longest of `count` requests of `serve` in a row, in milliseconds (failed: one failed).
template <class Serve>
uint64_t LongestOf(int count, Serve serve, bool& failed) {
  uint64_t longest = 0;
  failed = false;
  for (int i = 0; i < count && !failed; ++i) {
    const uint64_t t = GetTickCount64();
    failed = !serve();
    longest = std::max<uint64_t>(longest, GetTickCount64() - t);
  }
  return longest;
}

// A bad peer of `kind` on `fd` (connection `index`, welcomed and identified) with a list that
// reads 1024 bytes, while `serve` runs as in LongestWhile: the good client's requests keep their
// normal turnaround (the longest of fifty before the peer starts, with room for a loaded machine,
// and never three quarters of the packet bound `bound_ms`: a server that holds everyone for most
// of the bound is caught),
// and the bad peer is closed (one that stalls or drips, once the bound has passed).
template <class Serve>
void ExpectClosedWhileOthersServed(Kind kind, int fd, uint8_t index, uint32_t bound_ms, Serve serve) {
  bool failed = false;
  const uint64_t normal = LongestOf(50, serve, failed);
  ASSERT_FALSE(failed);
  const uint64_t allowed = std::min<uint64_t>(3 * bound_ms / 4, std::max<uint64_t>(4 * normal, 3 * bound_ms / 5));
  uint8_t p[ZAN_MAX_PACKET_SIZE];
  zan_list_builder b(p, sizeof p, {index, 1, 0, 0, 0});
  b.Add({ZAN_TRA_R, 0, 1024, 0, nullptr, 0});
  BadPeer peer(kind, fd, std::vector<uint8_t>(p, p + b.Finish()), static_cast<int>(bound_ms / 5));
  const uint64_t longest = LongestWhile(peer, 8 * bound_ms, serve, failed);
  EXPECT_FALSE(failed);
  EXPECT_LE(longest, allowed) << "the good client waited for the bad one (its normal longest: " << normal << " ms)";
  EXPECT_TRUE(peer.closed());
  if (peer.closed() && kind != Kind::NeverReads) {
    EXPECT_GE(peer.closed_after(), bound_ms - 50);
    EXPECT_LT(peer.closed_after(), 3 * bound_ms);
  }
}

}  // namespace badpeer
