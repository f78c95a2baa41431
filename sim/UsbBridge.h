// The USB bridge (`--usb HOST:PORT`, sim/README.md "The USB bridge"): the boxes of the board's
// `[box]`, `[box.2]`, ... sections as USB devices, with their arrivals and removals. Frames as on
// the FTDI bridge, little endian and field by field:
//
//   request: u32 len, u8 op,     payload      (len = 1 + payload bytes)
//   reply:   u32 len, u8 status, fields       (len = 1 + field bytes)
//
// A frame of length 0 or above 1 MiB closes the connection. Handles belong to the connection that
// opened them; its handles close with it.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sim/UsbBox.h"

namespace sim {

class Model;

class UsbBridge {
 public:
  enum Op : uint8_t {
    kList = 1,
    kOpen,
    kClose,
    kGetDescriptor,
    kSetConfiguration,
    kBulkWrite,
    kBulkRead,
    kResetPipe,
    kEvents
  };
  enum Status : uint8_t {
    kOk = 0,
    kInvalidHandle = 1,
    kNoDevice = 2,
    kWrongEndpoint = 3,
    kIoError = 4,
    kParameter = 6
  };
  enum Event : uint8_t { kArrival = 1, kRemoval = 2 };
  static constexpr uint32_t kMaxFrame = 1U << 20;
  static constexpr size_t kPathSize = 64;
  static constexpr size_t kMaxBoxes = 16;

  explicit UsbBridge(Model& model) : model_(model) {}

  // Reads the board's box sections; false with `error` for a bad one.
  bool Configure(std::string* error);
  size_t Count() const { return boxes_.size(); }
  UsbBox* Box(size_t i) { return i < boxes_.size() ? boxes_[i].box.get() : nullptr; }

  // Takes every complete frame from the front of `in` and appends the replies to `out`. false:
  // the connection is to close.
  bool Process(int connection, std::vector<uint8_t>& in, std::vector<uint8_t>& out);
  void Disconnected(int connection);

  // The control channel: a box (by its uid) arrives, leaves, or leaves and arrives again. An
  // empty answer is success, else the reason.
  std::string Plug(uint32_t uid);
  std::string Unplug(uint32_t uid);
  std::string Replug(uint32_t uid);
  // " box_UID=plugged|unplugged,handle=N|-,in=N,led=on|off" per box.
  std::string StateText() const;
  // The box of a uid, or null.
  UsbBox* BoxByUid(uint32_t uid);
  // Lets time pass: a probe whose restart time is over arrives again.
  void Tick();
  // Milliseconds until the next such arrival, -1 when none waits.
  int MsUntilDue() const;

  static std::string Path(uint32_t uid);

 private:
  struct Slot {
    std::unique_ptr<UsbBox> box;
    bool plugged = false;
    uint32_t deviceId = 0;   // changes with every arrival
    uint32_t owner = 0;      // the handle that has the box open (0: none)
    bool returning = false;  // a probe that restarted comes back at `returnAt`
    std::chrono::steady_clock::time_point returnAt;
  };
  struct Handle {
    int connection;
    size_t slot;
    uint32_t deviceId;  // the arrival it was opened in: after a removal the box is gone
    bool configured = false;
  };
  class Reader;

  void Handle1(int connection, uint8_t op, Reader& in, std::vector<uint8_t>& reply);
  // A handle's box, or the status that refuses the call.
  Status Lookup(int connection, uint32_t handle, Slot** slot, Handle** h);
  void Arrive(Slot& s);
  void Leave(Slot& s);
  // The probe's firmware restarts: a removal now, an arrival after its restart time.
  void Restart(Slot& s);
  void Post(uint8_t event, uint32_t uid);
  Slot* Find(uint32_t uid);

  Model& model_;
  std::vector<Slot> boxes_;
  std::map<uint32_t, Handle> handles_;
  std::map<int, std::deque<std::pair<uint8_t, uint32_t>>> events_;  // per connection: (event, uid)
  uint32_t nextHandle_ = 1, nextDeviceId_ = 1;
};

}  // namespace sim
