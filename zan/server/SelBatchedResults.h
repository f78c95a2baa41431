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
    const uint16_t done = static_cast<uint16_t>(bytes.size());
    AddAnswer(write, map, address, std::move(bytes), done, 0, 0);
  }
  // An access as it ran in the batch, with its bytes done, result and status (those of one that
  // failed there).
  void AddAnswer(bool write, uint8_t map, uint32_t address, std::vector<uint8_t> bytes, uint16_t done, uint32_t result,
                 uint8_t status) {
    results_.push_back({write, map, address, std::move(bytes), done, result, status});
  }
  // TRUE when this access is the next recorded one: a read's bytes go to `in`, `done` is the count.
  bool Take(bool write, uint8_t map, uint32_t address, uint16_t count, uint8_t* in, const uint8_t* out,
            uint16_t* done) {
    uint32_t result = 0;
    uint8_t status = 0;
    return TakeAnswer(write, map, address, count, in, out, done, &result, &status);
  }
  // The same with the access's result and status; a read's bytes done go to `in`.
  bool TakeAnswer(bool write, uint8_t map, uint32_t address, uint16_t count, uint8_t* in, const uint8_t* out,
                  uint16_t* done, uint32_t* result, uint8_t* status) {
    if (next_ >= results_.size()) return false;
    const Result& r = results_[next_];
    if (r.write != write || r.map != map || r.address != address || r.bytes.size() != count ||
        (write && !std::equal(out, out + count, r.bytes.begin()))) {
      Clear();
      return false;
    }
    ++next_;
    if (!write) std::copy(r.bytes.begin(), r.bytes.begin() + r.done, in);
    *done = r.done;
    *result = r.result;
    *status = r.status;
    return true;
  }

 private:
  struct Result {
    bool write;
    uint8_t map;
    uint32_t address;
    std::vector<uint8_t> bytes;
    uint16_t done;
    uint32_t result;
    uint8_t status;
  };
  std::vector<Result> results_;
  size_t next_ = 0;
};
