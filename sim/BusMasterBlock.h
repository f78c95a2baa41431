// The bus-master block of the maker's 32-bit parts (sim/boards/MAKER-DEVICES.md, "Bus-master
// block"): the debug enable with its placeholder byte pair, the control word of write-enable pairs
// (protection, watchdog, reset watch, halt after reset, the system and application reset
// requests) and its status word; the trigger switch's words in the same page belong to its register
// file (TriggerSwitch.h). It also guards the board's protected registers.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "sim/Board.h"
#include "sim/CoreSightBlocks.h"
#include "sim/Trace.h"
#include "sim/TriggerSwitch.h"

namespace sim {

class BusMasterBlock : public RegisterBlock {
 public:
  static constexpr uint32_t kSize = 0x100;
  static constexpr uint32_t kEnable = 0x78, kControl = 0x7C, kStatus = 0x80;
  static constexpr uint32_t kStatusEnabled = 1U << 0, kStatusOpen = 1U << 4, kStatusWatch = 1U << 18;

  BusMasterBlock(const Board& board, Trace& trace);

  bool Read32(uint32_t offset, uint32_t* value) override;
  bool Write32(uint32_t offset, uint32_t value) override;
  // Whether a register answers at that offset (for a write: takes it).
  bool Maps(uint32_t offset, bool write) const;
  // Whether a write to `addr` may go through: not to a protected register while the protection is
  // closed (traced). `guardOpen`, when set, is the guard instead of the control word's protection
  // pair (the older cores' watchdog word pair).
  bool WriteAllowed(uint32_t addr) const;
  std::function<bool()> guardOpen;
  // A reset of the device: the debug enable, the reset watch's "no reset since" and the trigger
  // switch's words go; the control word and its pairs stay.
  void Reset();

  uint32_t Base() const { return base_; }
  bool DebugEnabled() const { return debugEnabled_; }
  bool HaltAfterReset() const { return haltAfterReset_; }
  bool ProtectionOpen() const { return open_; }
  uint32_t Status() const;
  uint32_t Control() const { return control_; }

  // A reset request changed: `system` (pair 24/25) or the application's (30/31), set or clear.
  std::function<void(bool system, bool asserted)> onRequest;
  // The trigger switch's words in this page.
  TriggerSwitch triggers;

 private:
  Trace& trace_;
  uint32_t base_;
  uint8_t pair_[2];
  bool hasPair_;
  std::vector<uint32_t> protected_;
  unsigned progress_ = 0;
  bool debugEnabled_ = false;
  uint32_t control_ = 0;  // the last word written
  bool open_ = false, watchdog_ = false, watchArmed_ = false, resetSince_ = false, haltAfterReset_ = false;
  bool systemRequest_ = false, appRequest_ = false;
};

}  // namespace sim
