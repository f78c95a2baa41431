// A device port of the simulator type (2) over the HDL simulator's debug model (sim/HdlDebugModel.h)
// for the test server: connect answers a placeholder IDCODE of the 16-bit family with map 0 as its
// valid map; map 132 answers the access-hardware name record (address 0) and hardware record
// (address 0x8000); every other access goes to the model, with the upper address word of the
// list's 64-bit base entries. The model's refusals and command effects go to the server's log.
#pragma once

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "sim/HdlDebugModel.h"
#include "zan/serverlib/ZslDevicePort.h"

namespace zsltest {

// Presents the HDL model to the server as an ordinary device port. The constructor fills two fixed
// records and the port's callback table, and callbacks that need the object find it through the
// port's instance pointer. Reads and writes take the mutex, join the stored upper address word to
// the given address and turn the model's result into a byte count and error bits. Setting the base
// address changes that upper word under the same mutex, so it has to come before the accesses it
// is meant for.
constexpr uint32_t kHdlIdcode = 0x1201D083;  // version 1 of a 16-bit family part (placeholders.ini)
constexpr uint32_t kHdlHardwareRecord = 0x8000;

struct HdlSimulatorDevice {
  zan_device_port port;
  std::mutex mutex;
  sim::HdlDebugModel model;
  // Bits 32 to 63 of later model addresses. The value stays in force until the next
  // set-base-address call, a new connect included, and is guarded by the mutex.
  uint32_t upper = 0;
  uint8_t nameRecord[96] = {};
  uint8_t hardwareRecord[168] = {};

  HdlSimulatorDevice(const sim::HdlDebugModel::Options& options, const std::string& name) : model(options) {
    std::snprintf(reinterpret_cast<char*>(nameRecord), 32, "HDL Simulator");
    std::snprintf(reinterpret_cast<char*>(nameRecord) + 32, 32, "%s", ZAN_VENDOR_NAME);
    nameRecord[64] = 1;
    std::snprintf(reinterpret_cast<char*>(nameRecord) + 72, 16, "Jan 31 2011");
    // A name longer than 63 characters is cut and still ends in a zero, so it cannot run into the
    // vendor text at offset 64.
    std::snprintf(reinterpret_cast<char*>(hardwareRecord), 64, "%s", name.c_str());
    std::snprintf(reinterpret_cast<char*>(hardwareRecord) + 64, 32, "%s", ZAN_VENDOR_NAME);
    std::snprintf(reinterpret_cast<char*>(hardwareRecord) + 96, 16, "HDLSIM01");
    model.trace = [](const std::string& line) {
      std::printf("HDL model: %s\n", line.c_str());
      std::fflush(stdout);
    };
    port.name = "HDL Simulator";
    port.vendor = ZAN_VENDOR_NAME;
    port.date = "Jan 31 2011";
    port.port_type = ZAN_PORT_SIMULATOR;
    // The callbacks capture nothing, so this pointer is their way back to the object. It stays
    // valid because the mutex member makes the struct neither copyable nor movable.
    port.instance = this;
    port.port_install_callbacks = [](zan_device_port*, zan_port_fatal_fn, zan_port_message_fn, void*, zan_error_word*) {
    };
    port.port_close = [](zan_device_port*, uint32_t) {};
    port.port_connect_device = [](zan_device_port*, uint8_t sel, zan_device_info* info, uint8_t* error) {
      *info = zan_device_info{};
      if (sel != 0) {
        *error |= ZAN_ERR_DEVICE_ACCESS;
        return;
      }
      info->id0 = kHdlIdcode;
      zan_set_text(info->name, "HDL Simulator");
      info->maps[sim::HdlDebugModel::kMemoryMap] = 1;
    };
    // Key and option are ignored: the port keeps no lock state, so selection 0 initializes with
    // whatever key is given.
    port.port_init_device = [](zan_device_port*, uint8_t sel, const uint32_t*, uint32_t, uint8_t* error) {
      if (sel != 0) *error |= ZAN_ERR_DEVICE_ACCESS;
    };
    port.port_read = [](zan_device_port* p, uint8_t sel, uint8_t map, uint32_t address, uint16_t count, uint8_t* buf,
                        uint16_t* done, uint8_t* error) {
      HdlSimulatorDevice& d = Of(p);
      std::lock_guard<std::mutex> lock(d.mutex);
      *done = 0;
      if (sel != 0) {
        *error |= ZAN_ERR_DEVICE_ACCESS;
      } else if (map == ZAN_MAP_ACCESS_HW) {
        const uint8_t* record = address == 0                    ? d.nameRecord
                                : address == kHdlHardwareRecord ? d.hardwareRecord
                                                                : nullptr;
        const size_t size = address == 0 ? sizeof d.nameRecord : sizeof d.hardwareRecord;
        // A read has to start exactly at a record: 0x8004 matches neither address and is refused.
        // It may be shorter than the record, but 97 bytes of the 96-byte name record are refused
        // instead of running past its end.
        if (!record || count > size) {
          *error |= ZAN_ERR_DEVICE_ACCESS;
          return;
        }
        std::memcpy(buf, record, count);
        *done = count;
      } else {
        *done = d.Done(d.model.Read(map, d.Address(address), buf, count), count, error);
      }
    };
    port.port_write = [](zan_device_port* p, uint8_t sel, uint8_t map, uint32_t address, uint16_t count,
                         const uint8_t* buf, uint16_t* done, uint8_t* error) {
      HdlSimulatorDevice& d = Of(p);
      std::lock_guard<std::mutex> lock(d.mutex);
      *done = 0;
      if (sel != 0 || map == ZAN_MAP_ACCESS_HW)
        *error |= ZAN_ERR_DEVICE_ACCESS;
      else
        *done = d.Done(d.model.Write(map, d.Address(address), buf, count), count, error);
    };
    port.port_set_base_address = [](zan_device_port* p, uint8_t, uint32_t upper, uint8_t*) {
      HdlSimulatorDevice& d = Of(p);
      std::lock_guard<std::mutex> lock(d.mutex);
      d.upper = upper;
    };
    port.port_channel_notify = [](zan_device_port*, uint8_t) {};
    port.port_channel_poll = [](zan_device_port*, uint8_t, int32_t* counter) -> int32_t {
      *counter = -1;
      return 0;
    };
  }

  // The cast has to come before the shift, since shifting a 32-bit value by 32 is undefined. Upper
  // word 1 and address 0x10 give 0x100000010.
  uint64_t Address(uint32_t address) const { return static_cast<uint64_t>(upper) << 32 | address; }
  // An access counts as all or nothing: Ok yields the full count, anything else yields 0 and adds
  // one error bit, leaving bits already set in place.
  static uint16_t Done(sim::HdlDebugModel::Result r, uint16_t count, uint8_t* error) {
    if (r == sim::HdlDebugModel::Result::Ok) return count;
    *error |= r == sim::HdlDebugModel::Result::Access ? ZAN_ERR_DEVICE_ACCESS : ZAN_ERR_DEVICE_DATA;
    return 0;
  }
  static HdlSimulatorDevice& Of(zan_device_port* p) { return *static_cast<HdlSimulatorDevice*>(p->instance); }
};

}  // namespace zsltest
