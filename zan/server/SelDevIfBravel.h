// CSelDevIfBravel: the family interface of the 8-bit (Bravel) devices. It owns the monitor link
// engine (CJdaDevIfBravel) and maps the slot's operations onto it: map 0 is the target's memory,
// map 1 a small register file that controls the monitor:
//
//   register  read                               write
//   0         halted flag (polls the link)       -
//   1         last monitor status                -
//   2         run-control command register       5 reset; 7, 66, 67 reset with halt and
//                                                reconnect, then by the low 4 bits: 1 go, 2 step,
//                                                3 break (while running)
//   3, 4      breakpoint address high, low       set them
//   16        idle frames per frame              set it (at most 20)
//
// Other registers and the refused writes answer DEVICE_ACCESS; the probe stays open.
#pragma once

#include <cstdint>

#include "zan/server/JdaDevIfBravel.h"
#include "zan/server/SelDevIf.h"

constexpr uint8_t BRAVEL_REG_HALTED = 0;
constexpr uint8_t BRAVEL_REG_STATUS = 1;
constexpr uint8_t BRAVEL_REG_COMMAND = 2;
constexpr uint8_t BRAVEL_REG_BREAK_HIGH = 3;
constexpr uint8_t BRAVEL_REG_BREAK_LOW = 4;
constexpr uint8_t BRAVEL_REG_IDLE = 16;

constexpr uint8_t BRAVEL_CMD_GO = 1;
constexpr uint8_t BRAVEL_CMD_STEP = 2;
constexpr uint8_t BRAVEL_CMD_BREAK = 3;
constexpr uint8_t BRAVEL_CMD_RESET = 5;
constexpr uint8_t BRAVEL_CMD_RESET_HALT = 7;

class CSelDevIfBravel : public CSelDevIf {
 public:
  void SetDeviceAccess(CJouDeviceAccess* access) override;
  uint32_t Identify(uint8_t* present, uint8_t* changed) override;
  uint32_t Init(const uint32_t* key, uint32_t option, uint8_t* status) override;
  uint32_t Read(uint8_t map, uint32_t address, uint16_t count, uint8_t* buffer, uint16_t* done,
                uint8_t* status) override;
  uint32_t Write(uint8_t map, uint32_t address, uint16_t count, const uint8_t* buffer, uint16_t* done,
                 uint8_t* status) override;
  const char* GetDeviceName() override { return name_; }
  uint32_t GetMapCount(uint32_t* count) override {
    *count = 2;
    return 0;
  }
  uint32_t GetId1() override { return 0; }
  bool GetPostResetDelay(uint32_t*) override { return false; }
  bool SetPostResetDelay(uint32_t) override { return false; }

  const CJdaDevIfBravel& Engine() const { return link_; }

 private:
  uint32_t RunCommand(uint8_t value);
  uint32_t ReadRegister(uint32_t reg, uint8_t* value, bool* known);
  uint32_t WriteRegister(uint32_t reg, uint8_t value, bool* taken);
  // The status a result of the link leaves for the slot.
  uint32_t Finish(uint32_t result, uint8_t* status);

  CJdaDevIfBravel link_;
  bool commandReset_ = false;  // a command of the current register write reset the device
  CJouDeviceAccess* access_ = nullptr;
  uint32_t id_ = 0;
  const char* name_ = "";
};
