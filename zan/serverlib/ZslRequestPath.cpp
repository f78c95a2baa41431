/*
 * Feeds a slot's executor from two sources: a queue of fixed cells, and a single synchronous
 * request whose caller blocks on an event. Submit only prompts the executor, which then pulls
 * packets through Fetch, where the synchronous request goes ahead of the queue. Answers come back
 * through Deliver, which wakes the blocked caller if the reply matches and otherwise passes it to
 * the route. Request and Reset take request_mutex_ before mutex_, and mutex_ is released before
 * the route runs.
 */
#include "zan/serverlib/ZslRequestPath.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "zan/include/ZanPackets.h"

namespace {

// The clamp bounds the copies below: a size field larger than a whole packet copies only
// ZAN_MAX_PACKET_SIZE bytes.
size_t PacketSize(const uint8_t* p) { return std::min<size_t>(zan_get_u16(p), ZAN_MAX_PACKET_SIZE); }

void SetEmpty(uint8_t* p) {
  zan_put_u16(p, 0);
  p[2] = ZAN_PKT_NO_PKT_IN_BUF;
  p[3] = 0;
}

}  // namespace

const uint8_t* zsl_empty_packet() {
  static const uint8_t empty[ZAN_PACKET_HEADER_SIZE] = {ZAN_PACKET_HEADER_SIZE, 0, ZAN_PKT_NO_PKT_IN_BUF, 0};
  return empty;
}

// ---- Event ---------------------------------------------------------------------------------

void ZslEvent::Set() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    set_ = true;
  }
  cv_.notify_one();
}

void ZslEvent::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  set_ = false;
}

bool ZslEvent::Wait(uint32_t ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate catches a Set that came before the wait and ignores spurious wakeups.
  if (!cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return set_; })) return false;
  set_ = false;
  return true;
}

// ---- Queue ---------------------------------------------------------------------------------

ZslRequestQueue::ZslRequestQueue(uint32_t bytes) {
  const size_t cells = bytes / ZAN_MAX_PACKET_SIZE;
  if (cells < 2) return;
  cells_.assign(cells, std::vector<uint8_t>(ZAN_MAX_PACKET_SIZE, 0));
  order_.reserve(cells + 1);
}

bool ZslRequestQueue::TryEnqueue(const uint8_t* packet) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (size_t i = 0; i < cells_.size(); ++i) {
    if (zan_get_u16(cells_[i].data()) != 0) continue;  // a cell is free while its size is 0
    std::memcpy(cells_[i].data(), packet, PacketSize(packet));
    // Cells are reused by position, so arrival order is kept here: if cell 0 frees while cell 1
    // waits, the next packet lands in cell 0 but order_ reads 1, 0.
    order_.push_back(static_cast<int>(i));
    return true;
  }
  return false;
}

zan_error_word ZslRequestQueue::Enqueue(const uint8_t* packet) {
  // Size 0 marks a free cell, so such a packet would be listed in order_ while its cell could be
  // overwritten.
  if (zan_get_u16(packet) == 0) return ZAN_ERR_PARAMETER;
  for (int attempt = 0; attempt < ZSL_ENQUEUE_TRIES; ++attempt) {
    if (TryEnqueue(packet)) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(ZSL_ENQUEUE_RETRY_MS));
  }
  return ZAN_ERR_TIMEOUT;
}

const uint8_t* ZslRequestQueue::Fetch() {
  std::lock_guard<std::mutex> lock(mutex_);
  // The executor reads the cell through the returned pointer, so it is freed only at the next
  // fetch. Drop and Empty spare the cell in service, so the find always succeeds.
  if (in_service_ >= 0) {
    order_.erase(std::find(order_.begin(), order_.end(), in_service_));
    zan_put_u16(cells_[static_cast<size_t>(in_service_)].data(), 0);
    in_service_ = -1;
  }
  if (order_.empty()) return zsl_empty_packet();
  in_service_ = order_.front();
  return cells_[static_cast<size_t>(in_service_)].data();
}

void ZslRequestQueue::Drop(uint8_t connection) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::erase_if(order_, [&](int cell) {
    uint8_t* p = cells_[static_cast<size_t>(cell)].data();
    if (cell == in_service_ || p[3] != connection) return false;
    zan_put_u16(p, 0);
    return true;
  });
}

void ZslRequestQueue::Empty() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::erase_if(order_, [&](int cell) {
    if (cell == in_service_) return false;
    zan_put_u16(cells_[static_cast<size_t>(cell)].data(), 0);
    return true;
  });
}

// ---- Request layer -------------------------------------------------------------------------

ZslRequestLayer::ZslRequestLayer(ZslRequestQueue& queue, std::function<void(const uint8_t*)> route)
    : queue_(queue), route_(std::move(route)) {}

zan_error_word ZslRequestLayer::Submit() {
  zan_error_word error = 0;
  if (executor_) executor_->submit(executor_, 0, &error);
  return error;
}

zan_error_word ZslRequestLayer::Request(const uint8_t* packet, uint8_t* reply) {
  std::lock_guard<std::mutex> one_at_a_time(request_mutex_);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    std::memcpy(request_, packet, PacketSize(packet));
    const uint8_t type = packet[2];
    // Request types 0x40 to 0x6F expect a reply 0x80 higher, so 0x45 waits for 0xC5; other types
    // expect 0.
    expected_type_ = type >= 0x40 && type <= 0x6F ? static_cast<uint8_t>(type + 0x80) : 0;
    expected_connection_ = packet[3];
    pending_ = true;
    handed_ = false;
    fatal_ = 0;
    SetEmpty(reply_);
  }
  // Discards a Set left by a reply that came just after an earlier request gave up.
  event_.Clear();
  zan_error_word result = 0;
  bool answered = false;
  zan_error_word refused = 0;
  // Up to four waits of 500 ms, 2 s in all. A retry only prompts again: handed_ stays set, so the
  // packet is not handed out twice.
  for (int attempt = 0; attempt < ZSL_REQUEST_TRIES && !answered; ++attempt) {
    // A busy executor (TIMEOUT) takes the request when it is free again; any other error word
    // says that nothing will come (a slot without a device): the request fails with it at once.
    refused = Submit() & ~ZAN_ERR_TIMEOUT;
    if (refused != 0) break;
    answered = event_.Wait(ZSL_REQUEST_WAIT_MS);
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    pending_ = false;
    if (!answered && refused != 0) {
      result |= refused;
      SetEmpty(reply);
    } else if (!answered) {
      result |= ZAN_ERR_DEVICE_ACCESS;
      SetEmpty(reply);
    } else if (fatal_ != 0) {
      result |= fatal_;
      SetEmpty(reply);
    } else {
      // An empty reply_ has size 0, so at least the header is copied to give the caller its type.
      std::memcpy(reply, reply_, std::max<size_t>(PacketSize(reply_), ZAN_PACKET_HEADER_SIZE));
    }
  }
  // Requests queued meanwhile are worked off now.
  if (result == 0) Submit();
  return result;
}

void ZslRequestLayer::Reset() {
  // Waits for a running request to end; calling this from a callback inside Request's own submit
  // would deadlock.
  std::lock_guard<std::mutex> between_requests(request_mutex_);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    fatal_ = 0;
    pending_ = false;
    handed_ = false;
  }
  event_.Clear();
  if (executor_) executor_->reset(executor_);
}

const uint8_t* ZslRequestLayer::Fetch() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (pending_) {
      // Until the handed request is answered or given up, queued packets are held back.
      if (handed_) return zsl_empty_packet();
      handed_ = true;
      return request_;
    }
  }
  if (!queue_.Exists()) return zsl_empty_packet();
  return queue_.Fetch();
}

void ZslRequestLayer::Deliver(const uint8_t* reply) {
  const uint8_t type = reply[2];
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (pending_ && type == expected_type_ && reply[3] == expected_connection_) {
      std::memcpy(reply_, reply, PacketSize(reply));
      // A repeat of the same reply no longer matches and falls through to the checks below.
      pending_ = false;
      event_.Set();
      return;
    }
    if (type == ZAN_PKTDSC_CONNECT_TO_DEVICE || type == ZAN_PKTDSC_INIT_DEVICE) return;  // nobody waits for it
    if (type == ZAN_PKTDSC_FATAL_ERROR) {
      if (pending_) {
        pending_ = false;
        event_.Set();
      }
      if (fatal_ != 0) return;  // reported once while a word is kept
      fatal_ = zan_get_u32(reply + 4);
      // A zero word would read as no error in Request.
      if (fatal_ == 0) fatal_ = ZAN_ERR_FATAL;
    }
  }
  route_(reply);
}

void ZslRequestLayer::ErrorNotify(zan_error_word error) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (pending_) {
      fatal_ = error;
      pending_ = false;
      event_.Set();
    }
  }
  // This error only ends a waiting request; other errors are also routed as a fatal reply.
  if (error == ZAN_ERR_DEVICE_ACCESS) return;
  uint8_t fatal[ZAN_WORD_PACKET_SIZE];
  zan_encode_fatal_reply(error, fatal, sizeof fatal);
  route_(fatal);
}
