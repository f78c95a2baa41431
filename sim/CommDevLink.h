// The communication device's link (`--commdev HOST:PORT`, sim/README.md "The communication-device
// link"): one session per connection, the probe behind one communication device. Frames as on the
// FTDI bridge, little endian and field by field:
//
//   request: u32 len, u8 op,     payload      (len = 1 + payload bytes)
//   reply:   u32 len, u8 status, fields       (len = 1 + field bytes)
//
//   1 OPEN     u16 kind (0x27 command, 0x41 trace,              u32 handle, u32 description[3]
//              22 monitor), u32 flags
//   2 CLOSE    u32 handle                                         none
//   3 COMMAND  u32 handle, u16 code, u32 n, u8 param[n],          u16 probe status, u32 m, u8 reply[m]
//              u32 k, u8 data[k]
//   4 TEXTS    none                                               u8 type[64], u32 serial, u8 firmware[64]
//
// Frame statuses: 0 OK, 1 no such channel (closed), 3 the trace channel is open already,
// 6 bad payload, 17 unknown op. A frame of length 0 or above 1 MiB closes the connection, and so
// does the fault `cd-drop`: the host then meets a lost device.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "sim/CommDevFirmware.h"
#include "sim/CommDevMonitor.h"
#include "sim/Model.h"

namespace sim {

class CommDevLink {
 public:
  static constexpr uint8_t kOpen = 1, kClose = 2, kCommand = 3, kTexts = 4;
  static constexpr uint8_t kStatusOk = 0, kStatusHandle = 1, kStatusOpen = 3, kStatusParam = 6, kStatusOp = 17;
  static constexpr uint16_t kCommandKind = 0x27, kTraceKind = 0x41, kMonitorKind = 22;
  static constexpr uint32_t kMaxFrame = 1U << 20;

  explicit CommDevLink(Model& model);

  // Takes the complete frames of `in` (leaving a partial one) and appends their replies to `out`.
  // false: the connection is to close.
  bool Process(std::vector<uint8_t>& in, std::vector<uint8_t>& out);

 private:
  using Bytes = std::vector<uint8_t>;
  uint8_t Handle(uint8_t op, const Bytes& payload, Bytes* fields);

  Model& model_;
  const CommDevSetup& setup_;
  CommDevFirmware firmware_;
  CommDevMonitor monitor_;  // the monitor firmware of the monitor channel
  // Open channels: the first command channel (firmware_), the trace channel, the monitor channel,
  // and command channels opened beside the first (the other cores' ports), each with a firmware of
  // its own.
  uint32_t commandHandle_ = 0, traceHandle_ = 0, monitorHandle_ = 0, nextHandle_ = 1;
  std::map<uint32_t, std::unique_ptr<CommDevFirmware>> beside_;
};

}  // namespace sim
