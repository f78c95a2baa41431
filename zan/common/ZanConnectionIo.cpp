/*
 * Moves packets over a client's socket without blocking, except in Drain. zan_receive_some keeps
 * its progress in the caller's buffer, count and start time, so the caller passes the same three
 * until Whole and sets the count back to 0 for the next packet. zan_outbox sends directly while
 * nothing is kept; otherwise it appends to kept_, and Flush sends from head_ on and drops the
 * marks of replies that have left.
 */
#include "zan/common/ZanConnectionIo.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

#include "platform/core/Time.h"
#include "zan/common/ZanSocket.h"

zan_receive_result zan_receive_some(int fd, uint8_t* buf, size_t& have, uint64_t& started_ms) {
  size_t want = 2;
  if (have >= 2) {
    const size_t size = zan_packet_size(buf);
    if (size > ZAN_MAX_PACKET_SIZE) return zan_receive_result::Failed;
    want = size > 2 ? size : 2;
  }
  if (have < want) {
    // There is one recv per call. A 12-byte packet needs at least two calls, as the first asks for
    // just the 2 size bytes.
    const ssize_t r = recv(fd, buf + have, want - have, MSG_DONTWAIT);
    if (r == 0) return zan_receive_result::Failed;  // the peer closed
    if (r < 0)
      return errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK ? zan_receive_result::Partial
                                                                       : zan_receive_result::Failed;
    if (have == 0) started_ms = GetTickCount64();
    have += static_cast<size_t>(r);
  }
  if (have < 2) return zan_receive_result::Partial;
  const size_t size = zan_packet_size(buf);
  if (size > ZAN_MAX_PACKET_SIZE) return zan_receive_result::Failed;
  return have >= size ? zan_receive_result::Whole : zan_receive_result::Partial;
}

int zan_ms_left(uint64_t since_ms, uint32_t bound_ms) {
  const uint64_t waited = GetTickCount64() - since_ms;
  return waited >= bound_ms ? 0 : static_cast<int>(bound_ms - waited);
}

// Sends p[done..n) as far as the socket takes it without waiting; false on a socket error.
static bool zan_send_without_wait(int fd, const uint8_t* p, size_t n, size_t& done) {
  while (done < n) {
    const ssize_t r = send(fd, p + done, n - done, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (r > 0) {
      done += static_cast<size_t>(r);
    } else if (r < 0 && errno == EINTR) {
      continue;
    } else if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return true;
    } else {
      return false;
    }
  }
  return true;
}

bool zan_outbox::Send(int fd, const uint8_t* p, size_t n) {
  size_t sent = 0;
  if (empty()) {
    // Nothing waits before this reply: the socket gets it at once, as far as it takes it.
    if (!zan_send_without_wait(fd, p, n, sent)) return false;
    if (sent == n) return true;
  }
  if (size() + (n - sent) > kMaxKept) return false;
  kept_.insert(kept_.end(), p + sent, p + n);
  kept_total_ += n - sent;
  // If the socket takes 30 bytes of a first 100-byte reply, 70 are kept and its mark is 70; a
  // 50-byte reply after it gets mark 120. The first mark goes once sent_total_ reaches 70.
  marks_.emplace_back(kept_total_, GetTickCount64());
  // After a partial direct send the socket has just refused more, so a flush is tried only when
  // nothing went out directly.
  return sent != 0 || Flush(fd);
}

bool zan_outbox::Flush(int fd) {
  if (!empty()) {
    size_t done = 0;
    const bool ok = zan_send_without_wait(fd, kept_.data() + head_, kept_.size() - head_, done);
    head_ += done;
    sent_total_ += done;
    if (!ok) return false;
  }
  while (!marks_.empty() && marks_.front().first <= sent_total_) marks_.pop_front();
  if (empty()) {
    kept_.clear();
    head_ = 0;
  } else if (head_ >= ZAN_MAX_PACKET_SIZE) {
    kept_.erase(kept_.begin(), kept_.begin() + static_cast<std::ptrdiff_t>(head_));
    head_ = 0;
  }
  return true;
}

bool zan_outbox::Drain(int fd, int ms) {
  const uint64_t since = GetTickCount64();
  for (;;) {
    // Flushing before the time check gives even ms = 0 one attempt.
    if (!Flush(fd)) return false;
    if (empty()) return true;
    const int left = zan_ms_left(since, static_cast<uint32_t>(ms));
    if (left == 0) return false;
    pollfd p{fd, POLLOUT, 0};
    if (poll(&p, 1, left) < 0 && errno != EINTR) return false;
  }
}

void zan_outbox::Clear() {
  kept_.clear();
  head_ = 0;
  marks_.clear();
  // kept_total_ runs on, so the totals must be made equal for later marks to compare right.
  sent_total_ = kept_total_;
}
