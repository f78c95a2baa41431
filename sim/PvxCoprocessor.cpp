/*
 * Plays a co-processor that runs one channel at a time. A service request word reaches Request,
 * which checks the registers and the channel's context in bus memory before it sets running_,
 * channel_ and pc_. Execute then advances pc_ in batches, and Stop ends the run, whether from
 * Execute, a CS write or Reset. While a channel runs, its position is held in pc_ alone; context
 * word 0 gets it back only in Stop.
 */
#include "sim/PvxCoprocessor.h"

#include <cstdio>

namespace sim {

PvxCoprocessor::PvxCoprocessor(const Board& board, MemoryBus& bus, Trace& trace)
    : bus_(bus), trace_(trace), data_(board.pvx.data), code_(board.pvx.code), stepsPerBatch_(board.pvx.stepsPerBatch) {}

bool PvxCoprocessor::Maps(uint32_t offset) {
  switch (offset & ~3U) {
    case kModule:
    case kCs:
    case 0x08:
    case kChannel:
    case 0x18:
    case 0x1C:
    case 0x20:
      return true;
    default:
      return false;
  }
}

bool PvxCoprocessor::Read32(uint32_t offset, uint32_t* value) {
  switch (offset) {
    case kModule:
      *value = module_;
      return true;
    // The running bit is derived from running_ on each read and masked out on writes, so software
    // can't set it.
    case kCs:
      *value = (cs_ & ~kCsRunning) | (running_ ? kCsRunning : 0);
      return true;
    case kChannel:
      *value = (channelWord_ & ~0xFF00U) | (channel_ << 8);
      return true;
    default:
      if (!Maps(offset)) return false;
      *value = kept_[offset];
      return true;
  }
}

bool PvxCoprocessor::Write32(uint32_t offset, uint32_t value) {
  switch (offset) {
    case kModule:
      module_ = value;
      trace_.Log(Layer::Core32, "co-processor module word 0x%08X (%s)", value, value & kModuleOff ? "off" : "on");
      return true;
    case kCs:
      // A locked CS still acknowledges the write, so the access succeeds without effect. Only
      // Reset clears the lock.
      if (cs_ & kCsLocked) {
        trace_.Log(Layer::Core32, "co-processor CS 0x%08X while locked (bit 5): ignored", value);
        return true;
      }
      cs_ = value & ~kCsRunning;
      trace_.Log(Layer::Core32, "co-processor CS := 0x%08X", cs_);
      // Clearing the enable resets the co-processor: a running channel stops where it is.
      if (running_ && !(cs_ & kCsEnabled)) Stop("CS bit 0 cleared");
      return true;
    case kChannel:
      channelWord_ = value & ~0xFF00U;
      return true;
    default:
      if (!Maps(offset)) return false;
      kept_[offset] = value;
      return true;
  }
}

bool PvxCoprocessor::ServiceRequest::Read32(uint32_t offset, uint32_t* value) {
  if (offset != 0) return false;
  *value = value_;
  return true;
}

bool PvxCoprocessor::ServiceRequest::Write32(uint32_t offset, uint32_t value) {
  if (offset != 0) return false;
  value_ = value;
  // The upper 24 bits must match exactly: 0x9405 requests channel 5, while other values are just
  // stored.
  if ((value & ~0xFFU) == kRequest) pvx_.Request(value & 0xFFU);
  return true;
}

// The chain's order matters: the bus read fills word0, which the active test and the starting PC
// then use. With word0 0x01200040, bit 6 is set and pc_ becomes 0x0120, so fetching starts at
// code_ + 0x240.
void PvxCoprocessor::Request(unsigned channel) {
  const char* refused = nullptr;
  uint32_t word0 = 0;
  if (module_ & kModuleOff)
    refused = "the module is off";
  else if (!(cs_ & kCsEnabled))
    refused = "CS bit 0 (enabled) is clear";
  else if (running_)
    refused = "a channel runs";
  else if (!bus_.Read(data_ + 32 * channel, 4, &word0))
    refused = "its context lies off the data memory";
  else if (!(word0 & kActive))
    refused = "the channel is idle (context bit 6 clear)";
  if (refused) {
    trace_.Log(Layer::Core32, "co-processor service request for channel %u refused: %s", channel, refused);
    return;
  }
  running_ = true;
  channel_ = channel;
  pc_ = word0 >> 16;
  trace_.Log(Layer::Core32, "co-processor channel %u starts at PC 0x%04X (0x%08X)", channel, pc_, code_ + 2 * pc_);
}

void PvxCoprocessor::Stop(const char* why) {
  running_ = false;
  uint32_t word0 = 0;
  // Keeps the other low bits of the context word. With bit 6 cleared, a new request is refused
  // until that bit is set again in memory.
  if (bus_.Read(ContextAddress(), 4, &word0))
    bus_.Write(ContextAddress(), 4, (pc_ << 16) | (word0 & 0xFFFFU & ~kActive));
  trace_.Log(Layer::Core32, "co-processor channel %u stops at PC 0x%04X: %s", channel_, pc_, why);
}

void PvxCoprocessor::Execute(unsigned steps) {
  for (unsigned i = 0; i < steps && running_; ++i) {
    uint16_t op;
    if (pc_ > 0xFFFF || !bus_.Fetch(code_ + 2 * pc_, &op, true)) return Stop("its code lies off the code memory");
    if ((op & kDebugMask) == kDebugInstruction) return Stop("debug instruction");
    // Advances only after the debug test, so a stop leaves pc_ on the debug instruction. Other
    // opcodes are stepped over without effect.
    ++pc_;
  }
}

void PvxCoprocessor::Reset() {
  // Must come before channel_ is cleared, since Stop finds the context through it.
  if (running_) Stop("reset");
  module_ = cs_ = channelWord_ = 0;
  channel_ = 0;
  kept_.clear();
}

std::string PvxCoprocessor::StateText() const {
  char buf[64];
  snprintf(buf, sizeof buf, "pvx=%s channel=%u pvx_pc=0x%04X", running_ ? "running" : "stopped", channel_, pc_);
  return buf;
}

}  // namespace sim
