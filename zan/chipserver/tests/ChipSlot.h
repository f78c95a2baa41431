// A probe slot of the chip server driven through its nine operations, as the library drives it.
#pragma once

#include <cstdint>
#include <vector>

#include "zan/chipserver/ChipPort.h"
#include "zan/include/ZanPackets.h"

// Owns one chip server port for the length of a test: construction creates it and installs null
// callbacks, destruction closes it. The wrappers pass the port an error byte that starts at zero
// on each call and return it, so an error from one call does not show up in the next. Option words
// travel through Read and Write on the access-hardware map.
struct ChipSlot {
  using Bytes = std::vector<uint8_t>;

  zan_device_port* port = zan_chip_port_new(nullptr, false);
  // Bound from port, so it must stay declared after it: members are initialised in declaration
  // order.
  zan_chip_slot& s = *static_cast<zan_chip_slot*>(port->instance);
  ChipSlot() {
    zan_error_word e = 0;
    port->port_install_callbacks(port, nullptr, nullptr, nullptr, &e);
  }
  // A copy would close the same port a second time.
  ChipSlot(const ChipSlot&) = delete;
  ChipSlot& operator=(const ChipSlot&) = delete;
  ~ChipSlot() { port->port_close(port, 0); }

  uint8_t Connect(zan_device_info* info, uint8_t sel = 0) {
    uint8_t e = 0;
    port->port_connect_device(port, sel, info, &e);
    return e;
  }
  uint8_t Init(uint32_t option, const uint32_t* key) {
    uint8_t e = 0;
    port->port_init_device(port, 0, key, option, &e);
    return e;
  }
  // Reads into `out`, which keeps the bytes done.
  uint8_t Read(uint8_t map, uint32_t address, uint16_t count, Bytes* out, uint16_t* done = nullptr) {
    out->assign(count, 0xCC);
    uint8_t e = 0;
    uint16_t d = 0;
    port->port_read(port, 0, map, address, count, out->data(), &d, &e);
    if (done) *done = d;
    out->resize(d);
    return e;
  }
  uint8_t Write(uint8_t map, uint32_t address, const Bytes& data, uint16_t* done = nullptr) {
    uint8_t e = 0;
    uint16_t d = 0;
    port->port_write(port, 0, map, address, static_cast<uint16_t>(data.size()), data.data(), &d, &e);
    if (done) *done = d;
    return e;
  }
  // A 4-byte option of map 132; 0xBAD0BAD0 when fewer bytes came back.
  uint32_t OptionWord(uint32_t address, uint8_t* error = nullptr, uint16_t* done = nullptr) {
    Bytes b;
    const uint8_t e = Read(ZAN_MAP_ACCESS_HW, address, 4, &b, done);
    if (error) *error = e;
    // A real value of 0xBAD0BAD0 looks like a short read here; check done where that matters.
    return b.size() == 4 ? zan_get_u32(b.data()) : 0xBAD0BAD0u;
  }
  uint8_t SetOption(uint32_t address, uint32_t value, uint16_t* done = nullptr) {
    Bytes b(4);
    zan_put_u32(b.data(), value);
    return Write(ZAN_MAP_ACCESS_HW, address, b, done);
  }
};
