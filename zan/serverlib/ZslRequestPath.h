// The request path of the server library: each device port slot's request queue and request
// layer, between the client connections (main loop thread) and the slot's port executor.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "zan/include/ZanProtocol.h"
#include "zan/serverlib/ZslDevicePort.h"

// How long a synchronous request waits for its reply per try, and how many tries it makes.
constexpr uint32_t ZSL_REQUEST_WAIT_MS = 500;
constexpr int ZSL_REQUEST_TRIES = 4;
// How long and how often an enqueue retries while the queue is full (2 s in all).
constexpr uint32_t ZSL_ENQUEUE_RETRY_MS = 10;
constexpr int ZSL_ENQUEUE_TRIES = 200;

// The packet that tells an executor that nothing is waiting.
const uint8_t* zsl_empty_packet();

// An auto-reset event: Set wakes one wait (or the next one), which clears it.
class ZslEvent {
 public:
  void Set();
  void Clear();
  // True when the event was set within `ms`.
  bool Wait(uint32_t ms);

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool set_ = false;
};

// The queue of one slot: cells of one packet each, kept in arrival order.
class ZslRequestQueue {
 public:
  // `bytes` cut into cells of ZAN_MAX_PACKET_SIZE; fewer than two cells is no queue at all.
  explicit ZslRequestQueue(uint32_t bytes);
  bool Exists() const { return !cells_.empty(); }
  size_t Cells() const { return cells_.size(); }
  // Puts a packet into the first free cell; retries every 10 ms while the queue is full and
  // gives TIMEOUT after 200 tries.
  zan_error_word Enqueue(const uint8_t* packet);
  // The next packet for the executor: the cell handed out before becomes free; the empty packet
  // when nothing is queued.
  const uint8_t* Fetch();
  // Drops the queued packets of a connection index (not the one in service).
  void Drop(uint8_t connection);
  // Drops every queued packet but the one in service.
  void Empty();

 private:
  bool TryEnqueue(const uint8_t* packet);

  std::mutex mutex_;
  std::vector<std::vector<uint8_t>> cells_;
  std::vector<int> order_;
  int in_service_ = -1;
};

// The request layer of one slot: synchronous requests to the executor, the executor's fetch,
// its deliveries and its error notifications.
class ZslRequestLayer {
 public:
  // `route` takes every reply nobody waits for (the slot's reply routing).
  ZslRequestLayer(ZslRequestQueue& queue, std::function<void(const uint8_t*)> route);
  void SetExecutor(zan_port_executor* executor) { executor_ = executor; }

  // Runs one request synchronously: its reply (type ZAN_PKT_NO_PKT_IN_BUF when none came or a
  // fatal error ended it) goes to `reply` (ZAN_MAX_PACKET_SIZE bytes). The result is the fatal
  // word delivered meanwhile, DEVICE_ACCESS after four unanswered waits, or 0. One request at a
  // time: a second caller (the main loop beside the slot's worker) waits for the first.
  zan_error_word Request(const uint8_t* packet, uint8_t* reply);
  // Tells the executor to work off what is queued.
  zan_error_word Submit();
  // Clears the pending request and the fatal word, and resets the executor.
  void Reset();

  // The executor's side (any thread).
  const uint8_t* Fetch();
  void Deliver(const uint8_t* reply);
  void ErrorNotify(zan_error_word error);

 private:
  ZslRequestQueue& queue_;
  std::function<void(const uint8_t*)> route_;
  zan_port_executor* executor_ = nullptr;
  ZslEvent event_;
  std::mutex request_mutex_;  // held through a synchronous request
  std::mutex mutex_;
  bool pending_ = false;   // a synchronous request waits for its reply
  bool handed_ = false;    // the pending request went to the executor
  uint8_t expected_type_ = 0;
  uint8_t expected_connection_ = 0;
  zan_error_word fatal_ = 0;
  uint8_t request_[ZAN_MAX_PACKET_SIZE] = {};
  uint8_t reply_[ZAN_MAX_PACKET_SIZE] = {};
};
