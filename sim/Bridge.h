// The simulator end of the FTDI bridge: the FTDI API stand-in's "sim" back end sends the probe
// calls it cannot answer itself as frames, and this class carries them out on the FT2232 model.
// The frame layout is described in sim/README.md; every field is written one by one, little
// endian.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "sim/Faults.h"
#include "sim/Ft2232.h"
#include "sim/Trace.h"

namespace sim {

class Bridge {
 public:
  enum Op : uint8_t { kList = 1, kOpen, kClose, kReset, kPurge, kCycle, kSetBitMode, kWrite, kQueue, kRead };
  // The library's status codes.
  enum Status : uint8_t {
    kOk = 0, kInvalidHandle = 1, kDeviceNotFound = 2, kDeviceNotOpened = 3, kIoError = 4,
    kInvalidParameter = 6, kNotSupported = 17
  };
  static constexpr uint32_t kMaxFrame = 1U << 20;  // longest frame accepted (len field)

  Bridge(Ft2232& chip, Faults& faults, Trace& trace) : chip_(chip), faults_(faults), trace_(trace) {}

  // Takes every complete frame from the front of `in` and appends the replies to `out`. false:
  // the stream is malformed and the connection must be closed.
  bool Process(int connection, std::vector<uint8_t>& in, std::vector<uint8_t>& out);
  // The connection went away: its open handles close.
  void Disconnected(int connection);

  size_t OpenHandles() const { return handles_.size(); }

  // Called before each WRITE reaches the chip: a probe batch arrives, and the target's time moves
  // on by one step.
  std::function<void()> onBatch;

 private:
  struct Handle {
    int connection;
    size_t channel;
    bool wrote = false;  // a WRITE since the last READ (for the round-trip counter)
  };
  class Reader;

  void Handle1(int connection, uint8_t op, Reader& in, std::vector<uint8_t>& reply);
  bool Lost(const char* op);
  void Drop(uint32_t handle);

  Ft2232& chip_;
  Faults& faults_;
  Trace& trace_;
  std::map<uint32_t, Handle> handles_;
  std::set<uint32_t> lost_;  // handles whose link was lost: every call but CLOSE fails
  uint32_t nextHandle_ = 1;
};

}  // namespace sim
