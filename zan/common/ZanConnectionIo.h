// Packet traffic of one client connection of a server that serves all its connections from
// one loop: a packet is assembled from what has arrived, and replies are kept until the peer
// takes them, so that no receive or send ever waits on one peer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

#include "zan/include/ZanProtocol.h"

enum class zan_receive_result { Partial, Whole, Failed };

// Takes what has arrived of the packet being assembled in `buf` (ZAN_MAX_PACKET_SIZE bytes,
// `have` of them received so far) without waiting: the 2-byte size first, then the rest of the
// packet it announces, never beyond it. `started_ms` takes the time the packet's first byte
// arrived. Whole when the packet is complete (a size below 3 ends it after the size field; the
// caller refuses such a packet); Failed when the peer closed, the socket failed or the size is
// above 1088.
zan_receive_result zan_receive_some(int fd, uint8_t* buf, size_t& have, uint64_t& started_ms);

// Milliseconds left of `bound_ms` since `since_ms` (0 when it has passed).
int zan_ms_left(uint64_t since_ms, uint32_t bound_ms);

// The replies of one connection that its peer has not taken yet, in order. A send never waits:
// what the socket does not take at once is kept and sent on when it can take more.
class zan_outbox {
 public:
  // Replies beyond this many bytes are not kept: the peer is not reading.
  static constexpr size_t kMaxKept = 64 * ZAN_MAX_PACKET_SIZE;

  // Sends the packet after the bytes kept before it, as far as the socket takes it now, and
  // keeps the rest. False when the socket failed or more than kMaxKept bytes would be kept.
  bool Send(int fd, const uint8_t* p, size_t n);
  // Sends of the kept bytes what the socket takes now. False when the socket failed.
  bool Flush(int fd);
  // Waits up to `ms` for the socket to take every kept byte (a last reply before a close).
  bool Drain(int fd, int ms);
  bool empty() const { return kept_.size() == head_; }
  size_t size() const { return kept_.size() - head_; }
  // When the oldest reply that has not left whole was handed over (while not empty).
  uint64_t oldest_ms() const { return marks_.empty() ? 0 : marks_.front().second; }
  void Clear();

 private:
  std::vector<uint8_t> kept_;
  size_t head_ = 0;  // bytes of kept_ sent already
  // Per reply still kept: the count of all bytes ever kept at its end, and when it came.
  std::deque<std::pair<uint64_t, uint64_t>> marks_;
  uint64_t kept_total_ = 0;
  uint64_t sent_total_ = 0;
};
