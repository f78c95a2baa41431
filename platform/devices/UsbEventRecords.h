// The device events of a USB back end, one record per subscriber: the back end posts what it
// learns (or that it may have missed some) to every record, and each subscriber takes its own.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "platform/devices/UsbDevice.h"

namespace platform::usb {

class UsbEventRecords {
 public:
  uint64_t Add() {
    std::lock_guard<std::mutex> guard(lock_);
    records_[next_];
    return next_++;
  }
  void Remove(uint64_t id) {
    std::lock_guard<std::mutex> guard(lock_);
    records_.erase(id);
  }
  bool Empty() {
    std::lock_guard<std::mutex> guard(lock_);
    return records_.empty();
  }
  void Post(const UsbDeviceEvent& event) {
    {
      std::lock_guard<std::mutex> guard(lock_);
      for (auto& [id, record] : records_) record.events.push_back(event);
    }
    cv_.notify_all();
  }
  // Events may have been missed: every subscriber compares device lists once.
  void Lose() {
    {
      std::lock_guard<std::mutex> guard(lock_);
      for (auto& [id, record] : records_) record.lost = true;
    }
    cv_.notify_all();
  }
  // The record's events (appended to `out`) and whether some were lost; true when there was
  // either.
  bool Take(uint64_t id, std::vector<UsbDeviceEvent>* out, bool* lost) {
    std::lock_guard<std::mutex> guard(lock_);
    const auto found = records_.find(id);
    if (found == records_.end()) return false;
    Record& r = found->second;
    const bool any = !r.events.empty() || r.lost;
    out->insert(out->end(), r.events.begin(), r.events.end());
    r.events.clear();
    *lost = r.lost;
    r.lost = false;
    return any;
  }
  // Waits until the record holds something or `ms` have passed.
  void WaitFor(uint64_t id, int ms) {
    std::unique_lock<std::mutex> lock(lock_);
    cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] {
      const auto found = records_.find(id);
      return found == records_.end() || !found->second.events.empty() || found->second.lost;
    });
  }

 private:
  struct Record {
    std::vector<UsbDeviceEvent> events;
    bool lost = false;
  };
  std::mutex lock_;
  std::condition_variable cv_;
  std::map<uint64_t, Record> records_;
  uint64_t next_ = 1;
};

}  // namespace platform::usb
