/*
 * Keeps the state behind three register words, the debug enable, the control word and the status,
 * and passes other offsets to the trigger switch when that maps them. Writes to the enable word
 * step through a byte sequence; writes to the control word change one-bit states through their
 * write-enable bits and report changed reset requests through onRequest. Status() derives the
 * status word from that state, and WriteAllowed() uses it to guard the protected addresses.
 */
#include "sim/BusMasterBlock.h"

#include <algorithm>

namespace sim {

BusMasterBlock::BusMasterBlock(const Board& board, Trace& trace)
    : triggers(trace, board.zircel.firstGeneration),
      trace_(trace),
      base_(board.zircel.vglBase),
      pair_{board.maker.debugEnable[0], board.maker.debugEnable[1]},
      hasPair_(board.maker.hasDebugEnable),
      protected_(board.zircel.protectedRegs) {}

bool BusMasterBlock::Maps(uint32_t offset, bool write) const {
  switch (offset & ~3U) {
    case kEnable:
    case kControl:
      return true;
    case kStatus:
      return !write;
    default:
      return TriggerSwitch::Maps(offset);
  }
}

// The watch bit shows only while the watch is armed and no reset has come since it was armed.
uint32_t BusMasterBlock::Status() const {
  return (debugEnabled_ ? kStatusEnabled : 0) | (open_ ? kStatusOpen : 0) |
         (watchArmed_ && !resetSince_ ? kStatusWatch : 0);
}

bool BusMasterBlock::WriteAllowed(uint32_t addr) const {
  // Rounding down to the word means that a byte or halfword write to any part of a protected word
  // is caught too.
  if (std::find(protected_.begin(), protected_.end(), addr & ~3U) == protected_.end()) return true;
  if (guardOpen ? guardOpen() : open_) return true;
  trace_.Log(Layer::Core32, "write to the protected register 0x%08X while the protection is closed: refused", addr);
  return false;
}

bool BusMasterBlock::Read32(uint32_t offset, uint32_t* value) {
  switch (offset) {
    case kEnable:
      *value = 0;
      return true;
    case kControl:
      *value = control_;
      return true;
    case kStatus:
      *value = Status();
      return true;
    default:
      if (!TriggerSwitch::Maps(offset)) return false;
      *value = triggers.Read(offset);
      return true;
  }
}

bool BusMasterBlock::Write32(uint32_t offset, uint32_t value) {
  switch (offset) {
    case kEnable: {
      const auto b = static_cast<uint8_t>(value);
      if (!hasPair_) {
        trace_.Log(Layer::Core32, "debug enable word 0x%08X: the board has no debug enable pair", value);
      } else if (b == pair_[progress_ & 1U]) {
        // Progress 0 to 3 expects pair bytes 0, 1, 0, 1; the fourth match enables.
        if (++progress_ == 4) {
          progress_ = 0;
          debugEnabled_ = true;
          trace_.Log(Layer::Core32, "debug enable sequence complete: debug enabled");
        }
      } else {
        trace_.Log(Layer::Core32, "debug enable byte 0x%02X out of sequence at %u: it starts again", b, progress_);
        // The wrong byte may itself open a new sequence, so it counts as step one if it is the
        // first pair byte.
        progress_ = b == pair_[0] ? 1 : 0;
      }
      return true;
    }
    case kControl: {
      control_ = value;
      // Pair k: bit 2k enables the write of bit 2k + 1.
      auto pair = [&](unsigned k, bool* state, const char* what) {
        // 0xC0 has bits 6 and 7 set and so sets pair 3; 0x40 clears it; 0 leaves every pair as it
        // was.
        if (!((value >> (2 * k)) & 1U)) return false;
        const bool now = (value >> (2 * k + 1)) & 1U;
        const bool changed = now != *state;
        *state = now;
        trace_.Log(Layer::Core32, "control 0x%08X: %s %s", value, what, now ? "set" : "clear");
        return changed;
      };
      pair(3, &open_, "protection open");
      pair(6, &watchdog_, "watchdog");
      if (pair(7, &watchArmed_, "reset watch") || ((value >> 14) & 1U)) resetSince_ = false;  // armed anew
      pair(8, &haltAfterReset_, "halt after reset");
      if (pair(12, &systemRequest_, "system reset request") && onRequest) onRequest(true, systemRequest_);
      if (pair(15, &appRequest_, "application reset request") && onRequest) onRequest(false, appRequest_);
      return true;
    }
    case kStatus:
      trace_.Log(Layer::Core32, "write 0x%08X to the read-only status: refused", value);
      return false;
    default:
      if (!TriggerSwitch::Maps(offset)) return false;
      triggers.Write(offset, value);
      return true;
  }
}

void BusMasterBlock::Reset() {
  debugEnabled_ = false;
  progress_ = 0;
  resetSince_ = true;
  triggers.Reset();
}

}  // namespace sim
