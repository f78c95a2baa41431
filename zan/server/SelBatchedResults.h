// The results of a packet's accesses that a family interface ran as one probe batch
// (BeginPacket), handed out in order to the Read and Write calls that follow. An access that is
// not the next one recorded drops the rest: from there on everything runs on its own.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

class CSelBatchedResults {
 public:
  void Clear() {
    results_.clear();
    next_ = 0;
  }
  // A done access: what a write wrote or what a read got.
  void Add(bool write, uint8_t map, uint32_t address, std::vector<uint8_t> bytes) {
    results_.push_back({write, map, address, std::move(bytes)});
  }
  // TRUE when this access is the next recorded one: a read's bytes go to `in`, `done` is the count.
  bool Take(bool write, uint8_t map, uint32_t address, uint16_t count, uint8_t* in, const uint8_t* out,
            uint16_t* done) {
    if (next_ >= results_.size()) return false;
    const Result& r = results_[next_];
    if (r.write != write || r.map != map || r.address != address || r.bytes.size() != count ||
        (write && !std::equal(out, out + count, r.bytes.begin()))) {
      Clear();
      return false;
    }
    ++next_;
    if (!write) std::copy(r.bytes.begin(), r.bytes.end(), in);
    *done = count;
    return true;
  }

 private:
  struct Result {
    bool write;
    uint8_t map;
    uint32_t address;
    std::vector<uint8_t> bytes;
  };
  std::vector<Result> results_;
  size_t next_ = 0;
};
