// The dummy device every server offers on port type 1: a locked device with 4096 bytes of
// memory on address map 0 and the access-hardware name record on map 132, for testing device
// access code without hardware.
#pragma once

#include "zan/server/ZsSel.h"

class CZsSelDummyDevice : public CZsSel {
 public:
  static constexpr uint32_t kMemorySize = 4096;

  void SetSimHost(const zan_sim_host&) override {}
  void Init(uint8_t slot_index, std::FILE* trace, CZsGel* record) override;
  void Exit() override {}
  void ConnectToDevice(uint8_t sel, zan_device_info& info, zan_error_word& error) override;
  void DisconnectDevice(uint8_t, zan_error_word&) override {}
  void InitDevice(uint8_t sel, const uint32_t* key, uint32_t option, zan_error_word& error) override;
  void SetAddrHigh(uint8_t sel, uint32_t high, zan_error_word& error) override;
  void Read(uint8_t sel, uint8_t map, uint32_t address, uint16_t count, uint8_t* buf, uint16_t& done,
            zan_error_word& error) override;
  void Write(uint8_t sel, uint8_t map, uint32_t address, uint16_t count, const uint8_t* buf, uint16_t& done,
             zan_error_word& error) override;
  int ChannelOpen(uint8_t[48]) override { return 3; }
  int ChannelClose() override { return 3; }
  int ChannelReset() override { return 3; }
  int ChannelSendMsg(uint32_t, const uint8_t*, uint32_t) override { return 3; }
  void GetErrorInfo(uint8_t[268]) override {}

  bool unlocked() const { return unlocked_; }

 private:
  // The size and alignment rules and the lock, shared by reads and writes; false stops the access.
  bool Admit(uint32_t address, uint16_t count, zan_error_word& error);

  uint8_t memory_[kMemorySize] = {};
  bool unlocked_ = false;
  bool reset_pending_ = false;
};
