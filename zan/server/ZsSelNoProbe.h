// A probe slot with no probe behind it. It holds a port type 3 slot's place until the probe
// slots that drive FTDI probes take it (they implement the same CZsSel interface and are made
// by zan_create_probe_slot); every device operation answers PORT_ACCESS.
#pragma once

#include <memory>

#include "zan/server/ZsSel.h"

class CZsSelNoProbe : public CZsSel {
 public:
  void SetSimHost(const zan_sim_host&) override {}
  void Init(uint8_t, std::FILE*, CZsGel*) override {}
  void Exit() override {}
  void ConnectToDevice(uint8_t, zan_device_info& info, zan_error_word& error) override {
    info = zan_device_info{};
    error |= ZAN_ERR_PORT_ACCESS;
  }
  void DisconnectDevice(uint8_t, zan_error_word& error) override { error |= ZAN_ERR_PORT_ACCESS; }
  void InitDevice(uint8_t, const uint32_t*, uint32_t, zan_error_word& error) override { error |= ZAN_ERR_PORT_ACCESS; }
  void SetAddrHigh(uint8_t, uint32_t, zan_error_word& error) override { error |= ZAN_ERR_PORT_ACCESS; }
  void Read(uint8_t, uint8_t, uint32_t, uint16_t, uint8_t*, uint16_t& done, zan_error_word& error) override {
    done = 0;
    error |= ZAN_ERR_PORT_ACCESS;
  }
  void Write(uint8_t, uint8_t, uint32_t, uint16_t, const uint8_t*, uint16_t& done, zan_error_word& error) override {
    done = 0;
    error |= ZAN_ERR_PORT_ACCESS;
  }
  int ChannelOpen(uint8_t[48]) override { return 3; }
  int ChannelClose() override { return 3; }
  int ChannelReset() override { return 3; }
  int ChannelSendMsg(uint32_t, const uint8_t*, uint32_t) override { return 3; }
  void GetErrorInfo(uint8_t[268]) override {}
};

// Makes the selection object of probe slot `index`; the one place the server's entries create
// probe slots.
std::unique_ptr<CZsSel> zan_create_probe_slot(int index);
