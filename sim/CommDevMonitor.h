// The monitor firmware of the communication-device probe (channel kind 22; sim/boards/
// MAKER-DEVICES.md, "Communication-device probe", monitor channel): it keeps the loader and
// monitor sections and the init commands the host hands it, boots the Skiff monitor of the
// board's serial target ([serial] carrier=commdev) through its serial (boot mode with password)
// or CAN bootstrap loader from the 80-byte boot parameter block, and then turns the host's value,
// block, start and monitor-extension commands into the 32-bit monitor's commands. It keeps the
// 20-byte diagnostic block of its last error for command 0x400.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/Model.h"

namespace sim {

class CommDevMonitor {
 public:
  using Bytes = std::vector<uint8_t>;
  static constexpr uint16_t kOk = 0, kNoData = 1, kBadInitCommand = 0x8002, kInitCommandFailed = 0x8003,
                            kBadMonitor = 0x8006, kBadArgument = 0x800D, kUnknownRequest = 0x800F,
                            kNotConnected = 0x8011, kBadChannel = 0xC001, kBadTarget = 0xC002, kNoBslAck = 0xC003,
                            kBadBslAck = 0xC004, kNoMonitor = 0xC005, kBadMonitorAck = 0xC006,
                            kSendMonitorFailed = 0xC009;

  CommDevMonitor(Model& model, uint32_t maxParam, uint32_t maxReply);

  // One command of the monitor channel: the probe status; `reply` gets the reply bytes.
  uint16_t Command(uint16_t code, const Bytes& param, const Bytes& data, Bytes* reply);

 private:
  struct Section {
    uint32_t addr = 0;
    bool boot = false;
    Bytes bytes;
  };
  struct InitCmd {
    uint16_t id, args;
    uint32_t arg[3];
  };

  uint16_t Boot(const Bytes& p, Bytes* reply);
  // ack: the loader's answer to its ping once it runs.
  uint16_t BootAsc(const Bytes& p, const Section& loader, const Section& monitor, uint16_t* ack);
  uint16_t BootCan(const Bytes& p, const Section& loader, const Section& monitor);
  bool RunInitList();
  // The bytes to the target at the host rate and what it answers meanwhile.
  Bytes Exchange(const Bytes& out, unsigned rate);
  // One monitor command: its code (acknowledged), the argument bytes, then `expect` answer bytes
  // before the command end. false (diagnostics kept): no acknowledge or end.
  bool Monitor(uint8_t code, const Bytes& args, size_t expect, Bytes* answer);
  bool ReadWord(uint32_t addr, uint32_t* value);
  bool WriteWord(uint32_t addr, uint32_t value);
  bool ReadValue(uint32_t addr, unsigned width, uint32_t* value);
  bool WriteValue(uint32_t addr, unsigned width, uint32_t value, uint32_t mask);
  uint16_t Fail(uint16_t status, uint16_t line, uint32_t addr, uint16_t got = 0, uint16_t expected = 0);

  Model& model_;
  Trace& trace_;
  uint32_t maxParam_, maxReply_;
  std::vector<Section> sections_;
  std::vector<InitCmd> initList_;
  uint32_t clockKhz_ = 16000;  // [commdev] clock_khz: the clock of the probe's CAN controller
  bool booted_ = false;
  unsigned rate_ = 0;
  // The diagnostic block: LastAddr, ProtError, LastInitCmd, ErrorLine, DiagValue1-3, the last
  // monitor command's code, acknowledge and end byte.
  uint32_t lastAddr_ = 0;
  uint16_t protError_ = 0, lastInitCmd_ = 0, errorLine_ = 0, diag_[3] = {};
  uint8_t lastCode_ = 0, lastAck_ = 0, lastEnd_ = 0;
};

}  // namespace sim
