// A device slot for tests: memory of 64 KiB on map 0, errors to inject, calls counted. Its
// addresses are 32 bits wide: it refuses upper address bits other than 0, as the server's
// slots do, unless `wide_addresses` is set.
#pragma once

#include <cstring>
#include <vector>

#include "zan/server/ZsSel.h"

struct FakeSel : CZsSel {
  std::vector<uint8_t> memory = std::vector<uint8_t>(0x10000, 0);
  zan_error_word next_error = 0;  // ORed into the next read, write, connect or init, then cleared
  int reads = 0, writes = 0, connects = 0, disconnects = 0, inits = 0;
  uint32_t high = 0;
  bool wide_addresses = false;
  uint32_t last_address = 0;  // of the last read or write, with the count it was asked for
  uint16_t last_count = 0;

  zan_error_word Take() {
    const zan_error_word e = next_error;
    next_error = 0;
    return e;
  }
  void SetSimHost(const zan_sim_host&) override {}
  void Init(uint8_t, std::FILE*, CZsGel*) override {}
  void Exit() override {}
  void ConnectToDevice(uint8_t, zan_device_info& info, zan_error_word& error) override {
    ++connects;
    info = zan_device_info{};
    error = Take();
  }
  void DisconnectDevice(uint8_t, zan_error_word& error) override {
    ++disconnects;
    error |= Take();
  }
  void InitDevice(uint8_t, const uint32_t*, uint32_t, zan_error_word& error) override {
    ++inits;
    error |= Take();
  }
  void SetAddrHigh(uint8_t, uint32_t h, zan_error_word& error) override {
    if (h != 0 && !wide_addresses) {
      error |= ZAN_ERR_DEVICE_DATA;
      return;
    }
    high = h;
  }
  bool Inside(uint32_t address, uint16_t count) {
    last_address = address;
    last_count = count;
    return count && uint64_t{address} + count <= memory.size();
  }
  void Read(uint8_t, uint8_t map, uint32_t address, uint16_t count, uint8_t* buf, uint16_t& done,
            zan_error_word& error) override {
    if (map == 132) return;
    ++reads;
    done = 0;
    error |= Take();
    if (Inside(address, count)) {
      std::memcpy(buf, memory.data() + address, count);
      done = count;
    }
  }
  void Write(uint8_t, uint8_t map, uint32_t address, uint16_t count, const uint8_t* buf, uint16_t& done,
             zan_error_word& error) override {
    if (map == 132) return;
    ++writes;
    done = 0;
    error |= Take();
    if (Inside(address, count)) {
      std::memcpy(memory.data() + address, buf, count);
      done = count;
    }
  }
  int ChannelOpen(uint8_t[48]) override { return 3; }
  int ChannelClose() override { return 3; }
  int ChannelReset() override { return 3; }
  int ChannelSendMsg(uint32_t, const uint8_t*, uint32_t) override { return 3; }
  void GetErrorInfo(uint8_t[268]) override {}
};
