// The peripheral co-processor of the maker's second-generation parts (sim/boards/MAKER-DEVICES.md,
// "Co-processor"): its register block (the module word, the control/status word CS, the current
// channel and three kept words), one context of eight words per channel in its data memory, and a
// service request register that starts a channel. A started channel runs its 16-bit code
// straight-line from its PC (2-byte units from the code base) until a debug instruction 0xFC0x,
// where it stops with the PC on it. Data and code memories are the bus's RAM.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "sim/Board.h"
#include "sim/CoreSightBlocks.h"
#include "sim/MemoryBus.h"
#include "sim/Trace.h"

namespace sim {

class PvxCoprocessor : public RegisterBlock {
 public:
  static constexpr uint32_t kSize = 0x100;
  static constexpr uint32_t kModule = 0x00, kCs = 0x10, kChannel = 0x14;
  static constexpr uint32_t kModuleOff = 1U << 1;
  static constexpr uint32_t kCsEnabled = 1U << 0, kCsRunning = 1U << 2, kCsLocked = 1U << 5;
  static constexpr uint32_t kActive = 1U << 6;  // context word 0
  static constexpr uint32_t kRequest = 0x9400;  // service request: channel | 0x9400
  static constexpr uint16_t kDebugInstruction = 0xFC00, kDebugMask = 0xFFF0;

  PvxCoprocessor(const Board& board, MemoryBus& bus, Trace& trace);

  bool Read32(uint32_t offset, uint32_t* value) override;
  bool Write32(uint32_t offset, uint32_t value) override;
  static bool Maps(uint32_t offset);

  // The service request register (`[pvx] srn`), a block of its own on the bus.
  class ServiceRequest : public RegisterBlock {
   public:
    explicit ServiceRequest(PvxCoprocessor& pvx) : pvx_(pvx) {}
    bool Read32(uint32_t offset, uint32_t* value) override;
    bool Write32(uint32_t offset, uint32_t value) override;

   private:
    PvxCoprocessor& pvx_;
    uint32_t value_ = 0;
  };
  ServiceRequest srn{*this};

  // Before each probe batch: a running channel executes the board's steps.
  void ProbeBatch() { Execute(stepsPerBatch_); }
  void Execute(unsigned steps);
  // A reset of the device: the registers clear and a running channel stops where it is.
  void Reset();

  bool Running() const { return running_; }
  unsigned Channel() const { return channel_; }
  uint32_t Pc() const { return pc_; }
  std::string StateText() const;

 private:
  // The service request for `channel`: starts it when the co-processor may.
  void Request(unsigned channel);
  // The channel stops at its PC: its context word 0 gets the PC, bit 6 clears.
  void Stop(const char* why);
  uint32_t ContextAddress() const { return data_ + 32 * channel_; }

  MemoryBus& bus_;
  Trace& trace_;
  uint32_t data_, code_;
  unsigned stepsPerBatch_;
  uint32_t module_ = 0, cs_ = 0, channelWord_ = 0;
  std::map<uint32_t, uint32_t> kept_;
  bool running_ = false;
  unsigned channel_ = 0;
  uint32_t pc_ = 0;  // 2-byte units from the code base
};

}  // namespace sim
