// The USB box (and the USB probe, the same model with another board section): a device with its
// own firmware that executes device access packets and talks to the host over two bulk pipes,
// OUT 0x02 and IN 0x81 (sim/boards/MAKER-DEVICES.md, "USB box").
//
// The firmware takes the OUT stream as request packets, each padded to a multiple of 4, zero words
// as filler, a packet possibly split across transfers; it answers on IN with reply packets, each
// starting at a multiple of 4. It reaches the board's device directly (the wire between box and
// device is not modelled): the IO-client block on boards of the maker's chain (so the key lock and
// the IO status hold), the bus on Cortex-M boards, or a plain RAM of its own (`target=memory`).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "sim/UsbProbeFirmware.h"

namespace sim {

class Model;

// One `[box]` / `[box.N]` section of the board file.
struct UsbBoxSetup {
  std::string section;                  // "box", "box.2", ...
  uint32_t uid = 0;                     // uid: the box's unique identifier
  uint8_t kind = 0x20;                  // kind: 0x20 box with firmware, 0x19 boot mode, 0x61 pre-release
  uint16_t fwVersion = 0x0100;          // fw_version=MAJOR.MINOR: major in the high byte
  uint32_t flags = 2;                   // flags: the record's flags word
  std::string fwFile = "box-sim.fw";    // fw_file: the firmware file the box names (at most 64 characters)
  bool plugged = true;                  // plugged: attached at start
  bool memory = false;                  // target=memory: a plain RAM at 0 instead of the board's device
  uint16_t vid = 0xF0AD, pid = 0x0030;  // placeholders.ini [box]
  UsbProbeSetup probe;                  // the probe firmware's keys (map 133)
};

class UsbBox {
 public:
  using Bytes = std::vector<uint8_t>;
  static constexpr uint8_t kInEndpoint = 0x81, kOutEndpoint = 0x02;
  static constexpr size_t kMaxPacket = 1088;
  static constexpr uint32_t kMemorySize = 0x10000;  // target=memory: RAM at 0
  static constexpr uint32_t kClockBase = 24000000;  // the box's JTAG clock is this divided by 1..1024
  static constexpr size_t kMaxReservations = 16;
  // Error bits of the device access protocol.
  static constexpr uint32_t kDeviceReset = 0x01, kDeviceLocked = 0x02, kDeviceAccess = 0x04, kDeviceData = 0x08,
                            kRangeReserved = 0x80, kParameter = 1U << 24, kConnection = 1U << 25, kFatal = 1U << 31;

  UsbBox(Model& model, const UsbBoxSetup& setup);

  const UsbBoxSetup& Setup() const { return setup_; }
  // The kind and firmware version descriptor 5 names now.
  uint8_t Kind() const { return firmware_.Derived() ? firmware_.Kind() : setup_.kind; }
  uint16_t Version() const { return firmware_.Derived() ? firmware_.Version() : setup_.fwVersion; }
  UsbProbeFirmware& Firmware() { return firmware_; }
  // The probe restarts: it leaves the bus now and comes back after its restart time.
  bool TakeRestart() { return firmware_.TakeRestart(); }
  // Descriptor `type` (1 device, 2 configuration, 3 string) number `index`, with its 2-byte head;
  // false when the box has no such descriptor.
  bool Descriptor(uint8_t type, uint8_t index, Bytes* out) const;
  // String descriptor 5 without its head: uid, kind, reserved, version, flags, file name.
  Bytes Record() const;

  // One OUT transfer: a probe batch, then the request packets it completes.
  void Out(const uint8_t* data, size_t size);
  // One IN transfer: at most `max` bytes of what waits (possibly none).
  Bytes In(size_t max);
  size_t Pending() const { return in_.size(); }
  // RESET_PIPE on OUT: a partly received packet is dropped.
  void ResetOut();
  // The box loses power (unplugged) or gets it (plugged): the firmware starts afresh.
  void PowerOff();
  void PowerOn();
  bool Led() const { return led_; }
  // A hung firmware: requests are taken and none is answered, until the box is powered again.
  void SetStuck(bool stuck) { stuck_ = stuck; }
  uint32_t ClockHz() const { return kClockBase / divisor_; }

 private:
  struct Reservation {
    uint8_t map, kind, owner;
    uint64_t start, length;
  };
  void Execute(const Bytes& packet);
  void Emit(Bytes reply);
  void Fatal(uint32_t error);
  void Connect(const Bytes& p);
  void Init(const Bytes& p);
  void List(const Bytes& p);
  void Reserve(const Bytes& p, Bytes* reply);
  // One access of a list: `count` bytes at map/upper:addr in units of `width` (0 any, 2, 4).
  uint16_t Access(uint8_t owner, uint8_t map, uint64_t addr, uint16_t count, unsigned width, bool write,
                  const uint8_t* data, uint8_t* out, uint32_t* error);
  uint16_t Allowed(uint8_t owner, uint8_t map, uint64_t start, uint16_t count, bool write, uint32_t* error) const;
  uint16_t Records(uint32_t addr, uint16_t count, bool write, const uint8_t* data, uint8_t* out, uint32_t* error);
  bool Unit(uint32_t addr, unsigned size, bool write, uint32_t* value);
  bool IoWrite(unsigned code, uint32_t value);
  bool IoRead(unsigned code, uint32_t* value);
  bool Maker() const;
  void ResetDevice(bool halt);
  Bytes NameRecord() const;
  Bytes HardwareRecord() const;

  Model& model_;
  UsbBoxSetup setup_;
  Bytes rx_;  // OUT bytes not yet taken as a packet
  std::deque<uint8_t> in_;
  size_t splitAt_ = 0;  // fault box-split: the next IN transfer stops here (0: no cut)
  bool led_ = false;
  bool stuck_ = false;
  uint32_t divisor_ = 24;
  Bytes ram_;  // target=memory
  std::vector<Reservation> reservations_;
  UsbProbeFirmware firmware_;  // map 133
};

}  // namespace sim
