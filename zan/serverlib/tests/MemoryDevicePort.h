// A device port over memory for the server library's tests: one device (selection 0) with
// 4 KiB on map 0, a device key that unlocks it, and counters of what the library asked of it.
// A stalling executor wraps a real one and, while stalled, takes no requests: a port that
// never answers.
#pragma once

#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include "zan/serverlib/ZslDevicePort.h"

namespace zsltest {

// Stands in for a lockable device and for a port that stops taking work. Connecting reports the
// ids and a pending reset, initializing with the right key unlocks the device, and only then do
// reads and writes pass the common check and reach the memory. The mutex guards the lock state,
// the reset flag, the counters and the memory during these calls. The executor wrapper forwards
// its calls to the wrapped executor, except for submits while it is stalled.
constexpr uint32_t kDeviceKey[4] = {0x5EC0DE01, 0x5EC0DE02, 0x5EC0DE03, 0x5EC0DE04};

struct MemoryDevice {
  zan_device_port port;
  std::mutex mutex;
  uint32_t id0 = 0x0A5A0001;
  uint32_t id1 = 0x0A5A0002;
  bool unlocked = false;
  bool reset_pending = false;
  int hard_resets = 0;
  int inits = 0;
  // Atomic because the close callback sets it without taking the mutex.
  std::atomic<bool> closed{false};
  // Written with parentheses because braces around 4096 and 0 would be read as a list of two
  // elements, not as a size and a fill value.
  std::vector<uint8_t> memory = std::vector<uint8_t>(4096, 0);
  zan_port_fatal_fn fatal = nullptr;
  void* fatal_context = nullptr;

  explicit MemoryDevice(uint32_t type = ZAN_PORT_JTAG) {
    port.name = "Memory Device";
    port.vendor = ZAN_VENDOR_NAME;
    port.date = "Jan 31 2011";
    port.port_type = type;
    port.instance = this;
    port.port_install_callbacks = [](zan_device_port* p, zan_port_fatal_fn f, zan_port_message_fn, void* ctx,
                                     zan_error_word*) {
      Of(p).fatal = f;
      Of(p).fatal_context = ctx;
    };
    port.port_close = [](zan_device_port* p, uint32_t) { Of(p).closed = true; };
    port.port_connect_device = [](zan_device_port* p, uint8_t sel, zan_device_info* info, uint8_t* error) {
      MemoryDevice& d = Of(p);
      std::lock_guard<std::mutex> lock(d.mutex);
      *info = zan_device_info{};
      if (sel != 0) {
        *error |= ZAN_ERR_DEVICE_ACCESS;
        return;
      }
      info->id0 = d.id0;
      info->id1 = d.id1;
      zan_set_text(info->name, "Memory Device");
      info->maps[0] = 1;
      // A pending reset is reported once: this connect still fills in the device information, adds
      // the reset bit and clears the flag, so the next connect succeeds without it. A refused
      // selection returns earlier and leaves the flag set.
      if (d.reset_pending) *error |= ZAN_ERR_DEVICE_RESET;
      d.reset_pending = false;
    };
    port.port_init_device = [](zan_device_port* p, uint8_t sel, const uint32_t* key, uint32_t option, uint8_t* error) {
      MemoryDevice& d = Of(p);
      std::lock_guard<std::mutex> lock(d.mutex);
      if (sel != 0) {
        *error |= ZAN_ERR_DEVICE_ACCESS;
        return;
      }
      // Counts failed attempts too, as long as they name selection 0.
      ++d.inits;
      // The hard reset locks the device before the key is compared, so a reset with the right key
      // ends unlocked and one with a wrong key ends locked.
      if (option & ZAN_DIO_HARD_RESET) {
        ++d.hard_resets;
        d.unlocked = false;
      }
      // A wrong key does not lock the device again: without a hard reset, a device that is already
      // unlocked stays so and reports no error. The comparison reads all 16 bytes, so the key must
      // point to four words.
      if (std::memcmp(key, kDeviceKey, sizeof kDeviceKey) == 0) d.unlocked = true;
      if (!d.unlocked) *error |= ZAN_ERR_DEVICE_LOCKED;
    };
    port.port_read = [](zan_device_port* p, uint8_t sel, uint8_t map, uint32_t address, uint16_t count, uint8_t* buf,
                        uint16_t* done, uint8_t* error) {
      MemoryDevice& d = Of(p);
      std::lock_guard<std::mutex> lock(d.mutex);
      *done = 0;
      if (!d.Check(sel, map, address, count, error)) return;
      std::memcpy(buf, d.memory.data() + address, count);
      *done = count;
    };
    port.port_write = [](zan_device_port* p, uint8_t sel, uint8_t map, uint32_t address, uint16_t count,
                         const uint8_t* buf, uint16_t* done, uint8_t* error) {
      MemoryDevice& d = Of(p);
      std::lock_guard<std::mutex> lock(d.mutex);
      *done = 0;
      if (!d.Check(sel, map, address, count, error)) return;
      std::memcpy(d.memory.data() + address, buf, count);
      *done = count;
    };
    // The memory lies wholly below 4 GiB, so only an upper word of 0 is accepted and nothing is
    // stored.
    port.port_set_base_address = [](zan_device_port*, uint8_t, uint32_t upper, uint8_t* error) {
      if (upper != 0) *error |= ZAN_ERR_DEVICE_DATA;
    };
    port.port_channel_notify = [](zan_device_port*, uint8_t) {};
    port.port_channel_poll = [](zan_device_port*, uint8_t, int32_t* counter) -> int32_t {
      *counter = -1;
      return 0;
    };
  }

  // Reads the lock state, so the caller must hold the mutex. The order decides which error is
  // seen: a locked device answers LOCKED even for an address out of range.
  bool Check(uint8_t sel, uint8_t map, uint32_t address, uint16_t count, uint8_t* error) const {
    if (sel != 0) {
      *error |= ZAN_ERR_DEVICE_ACCESS;
      return false;
    }
    if (!unlocked) {
      *error |= ZAN_ERR_DEVICE_LOCKED;
      return false;
    }
    // Comparing the address first keeps the subtraction from wrapping, which adding address and
    // count in 32 bits could do. At address 4090 a count of 6 passes and 7 is refused; address
    // 4096 passes only with count 0.
    if (map != 0 || address > memory.size() || count > memory.size() - address) {
      *error |= ZAN_ERR_DEVICE_DATA;
      return false;
    }
    return true;
  }
  static MemoryDevice& Of(zan_device_port* p) { return *static_cast<MemoryDevice*>(p->instance); }
};

// Wraps an executor; while `stalled` its submit takes nothing, as if the port were busy for ever.
struct StallingExecutor {
  zan_port_executor entry;
  zan_port_executor* inner;
  std::atomic<bool> stalled{false};

  explicit StallingExecutor(zan_port_executor* wrapped) : inner(wrapped) {
    entry.port_type = inner->port_type;
    entry.self = this;
    // Frees the wrapped executor only; the wrapper belongs to whoever created it and has to
    // outlive the use of its entry.
    entry.free = [](zan_port_executor* e, uint32_t w) { Of(e).inner->free(Of(e).inner, w); };
    // The callbacks go straight to the wrapped executor, so stalling does not hold back what it
    // delivers for earlier submits.
    entry.bind = [](zan_port_executor* e, zan_fetch_fn f, zan_deliver_fn d, zan_error_notify_fn n, void* ctx,
                    zan_error_word* error) { Of(e).inner->bind(Of(e).inner, f, d, n, ctx, error); };
    entry.submit = [](zan_port_executor* e, uint32_t w, zan_error_word* error) {
      // A stalled submit returns without touching the error word, so the caller sees no failure.
      // Clearing the flag submits nothing by itself; work moves on with the next submit.
      if (!Of(e).stalled) Of(e).inner->submit(Of(e).inner, w, error);
    };
    entry.reset = [](zan_port_executor* e) { Of(e).inner->reset(Of(e).inner); };
  }
  static StallingExecutor& Of(zan_port_executor* e) { return *static_cast<StallingExecutor*>(e->self); }
};

}  // namespace zsltest
