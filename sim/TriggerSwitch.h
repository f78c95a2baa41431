// The trigger switch's register file of the maker's second-generation parts
// (sim/boards/MAKER-DEVICES.md, "Trigger switch"): its words lie in the page of the bus-master
// block, which hands them over. Run control of several cores: TRC0-TRC2 bit 8 arms core n, the group
// word names the cores that take part in the group's start and break (an armed core of the group
// waits with its go for the start trigger; the break trigger halts the group), and the start and
// break triggers act on the cores through the two callbacks. Its status side: the pulse
// word drives and releases the trigger lines 1-7, TLS shows the active lines, TCTL latches their
// rising edges, and the two line counters count the rising edges of their lines. The other words
// keep what is written. On a first-generation controller the word at 0x70 is the co-processor
// suspend word instead of TLS (a plain word).
#pragma once

#include <cstdint>
#include <functional>
#include <map>

#include "sim/Trace.h"

namespace sim {

class TriggerSwitch {
 public:
  // Offsets in the bus-master block's page.
  static constexpr uint32_t kTrc0 = 0x20, kHsmControl = 0x38, kBreakRouting = 0x90, kGroup = 0x94, kBreak = 0x98,
                            kStart = 0x9C;
  static constexpr uint32_t kArm = 1U << 8, kTrigger = 1U << 1, kGroupBits = 0x7, kGroupKept = 1U << 31;
  // The status side: line counter controls and values, line status and captured flags, the pulse
  // word (one 4-bit field per line n at bits 4n-4n+3: 3 drives the line, 2 and 0 release it).
  static constexpr uint32_t kTlcc0 = 0x40, kTlcv0 = 0x50, kTls = 0x70, kTctl = 0x74, kPulse = 0x90;
  static constexpr uint32_t kLines = 7, kDrive = 3, kRelease = 2;
  static constexpr uint32_t kClearThis = 1U << 8, kClearAll = 1U << 9, kStopThis = 1U << 12, kStopAll = 1U << 13;
  static constexpr uint32_t kCountMask = 0x7FFFFFFF, kOverflow = 1U << 31;

  explicit TriggerSwitch(Trace& trace, bool firstGeneration = false)
      : trace_(trace), firstGeneration_(firstGeneration) {}

  // Whether a word of the switch lies at that offset of the page.
  static bool Maps(uint32_t offset);
  uint32_t Read(uint32_t offset) const;
  void Write(uint32_t offset, uint32_t value);
  // A reset of the device clears every word.
  void Reset();

  // Bit n: trigger line n is active.
  uint32_t Lines() const { return lines_; }

  bool Armed(unsigned core) const { return core < 3 && (Read(kTrc0 + 4 * core) & kArm) != 0; }
  unsigned Group() const { return Read(kGroup) & kGroupBits; }
  // A go of the core waits for the start trigger: the core is armed and belongs to the group.
  bool HoldsGo(unsigned core) const { return Armed(core) && ((Group() >> core) & 1U) != 0; }

  // The start trigger (0x9C bit 1 written 1): every armed core with a waiting go starts.
  std::function<void()> onStart;
  // The break trigger (0x98 bit 1 written 1): every core of `group` (bit n: core n) halts.
  std::function<void(unsigned group)> onBreak;

 private:
  void Pulse(uint32_t value);
  void Rise(unsigned line);
  bool Stopped(unsigned counter) const;

  Trace& trace_;
  bool firstGeneration_;
  std::map<uint32_t, uint32_t> words_;
  uint32_t lines_ = 0;     // bit n: line n active
  uint32_t captured_ = 0;  // TCTL: bit n latched by a rising edge of line n
  uint32_t counts_[2] = {0, 0};
};

}  // namespace sim
