/*
 * Keeps the trigger switch's words in a map and works out the status words from lines_, captured_
 * and counts_. A write to the pulse word goes through Pulse, which changes the lines, and on a
 * rising edge through Rise, which latches the edge and advances the line counters. Writes to the
 * start and break words call the callbacks after the word is stored.
 */
#include "sim/TriggerSwitch.h"

namespace sim {

bool TriggerSwitch::Maps(uint32_t offset) {
  // Drops the byte offset, so 0x22 maps like 0x20. Read and Write compare the whole offset and so
  // need a word-aligned one.
  switch (offset & ~3U) {
    case 0x10:  // TIPR
    case 0x14:  // TOPR
    case kTrc0:
    case kTrc0 + 4:
    case kTrc0 + 8:
    case kHsmControl:
    case 0x40:  // TLCC0, TLCC1
    case 0x44:
    case 0x50:  // TLCV0, TLCV1
    case 0x54:
    case 0x60:  // event routing
    case 0x70:  // TLS, TCTL
    case 0x74:
    case kBreakRouting:
    case kGroup:
    case kBreak:
    case kStart:
    case 0xC0:  // output routing
    case 0xC4:
      return true;
    default:
      return false;
  }
}

uint32_t TriggerSwitch::Read(uint32_t offset) const {
  if (offset == kTls && !firstGeneration_) return lines_;
  if (offset == kTctl) return captured_;
  if (offset == kTlcv0 || offset == kTlcv0 + 4) return counts_[(offset - kTlcv0) / 4];
  auto it = words_.find(offset);
  return it == words_.end() ? 0 : it->second;
}

bool TriggerSwitch::Stopped(unsigned counter) const {
  // Each counter has its own stop bit, while the stop-all bit counts only in TLCC0.
  return (Read(kTlcc0 + 4 * counter) & kStopThis) || (Read(kTlcc0) & kStopAll);
}

void TriggerSwitch::Rise(unsigned line) {
  captured_ |= 1U << line;
  for (unsigned c = 0; c < 2; ++c) {
    const uint32_t control = Read(kTlcc0 + 4 * c);
    // Bits 0-3 of the control name the line and bits 4-6 must not be 0 for the counter to run.
    if ((control & 0xFU) != line || ((control >> 4) & 7U) == 0 || Stopped(c)) continue;
    const uint32_t next = (counts_[c] & kCountMask) + 1;
    if (next > kCountMask) trace_.Log(Layer::Core32, "line counter %u overflows", c);
    // The overflow bit sticks until a clear: 0x7FFFFFFF plus one edge gives 0x80000000, the next
    // edge 0x80000001.
    counts_[c] = (next & kCountMask) | (counts_[c] & kOverflow) | (next > kCountMask ? kOverflow : 0);
  }
}

void TriggerSwitch::Pulse(uint32_t value) {
  if (value & 0xFU) trace_.Log(Layer::Core32, "pulse word 0x%08X: field 0 (no line 0) ignored", value);
  for (unsigned n = 1; n <= kLines; ++n) {
    const uint32_t field = (value >> (4 * n)) & 0xFU;
    const bool active = (lines_ >> n) & 1U;
    // Driving a line that is already active is no edge: nothing is latched or counted.
    if (field == kDrive && !active) {
      lines_ |= 1U << n;
      trace_.Log(Layer::Core32, "trigger line %u active", n);
      Rise(n);
    } else if ((field == kRelease || field == 0) && active) {
      lines_ &= ~(1U << n);
      trace_.Log(Layer::Core32, "trigger line %u released", n);
    } else if (field != kDrive && field != kRelease && field != 0) {
      trace_.Log(Layer::Core32, "pulse word 0x%08X: line %u field %u is neither 3, 2 nor 0: the line stays %s", value,
                 n, field, active ? "active" : "inactive");
    }
  }
}

void TriggerSwitch::Write(uint32_t offset, uint32_t value) {
  if (offset == kTctl) {
    captured_ &= ~value;
    trace_.Log(Layer::Core32, "TCTL 0x%08X: captured flags now 0x%02X", value, captured_);
    return;
  }
  if ((offset == kTls && !firstGeneration_) || offset == kTlcv0 || offset == kTlcv0 + 4) {
    trace_.Log(Layer::Core32, "trigger switch +0x%02X := 0x%08X: a status word, the write changes nothing", offset,
               value);
    return;
  }
  if (offset == kTlcc0 || offset == kTlcc0 + 4) {
    const unsigned c = (offset - kTlcc0) / 4;
    if (value & kClearThis) counts_[c] = 0;
    if (c == 0 && (value & kClearAll)) counts_[0] = counts_[1] = 0;
    if (c == 1 && (value & (kClearAll | kStopAll)))
      trace_.Log(Layer::Core32, "TLCC1 0x%08X: bits 9 and 13 act in TLCC0 only", value);
    if (value & (kClearThis | kClearAll))
      trace_.Log(Layer::Core32, "TLCC%u 0x%08X: line counter%s cleared", c, value,
                 c == 0 && (value & kClearAll) ? "s" : "");
    value &= ~(kClearThis | kClearAll);  // the clear bits act once and read 0
  }
  if (offset == kPulse) Pulse(value);
  if (offset == kGroup && (value & ~(kGroupBits | kGroupKept))) {
    trace_.Log(Layer::Core32, "trigger switch group 0x%08X: reserved bits 0x%08X dropped", value,
               value & ~(kGroupBits | kGroupKept));
    value &= kGroupBits | kGroupKept;
  }
  // Stored before the callbacks run, so they see the new value. The trigger bit stays in the word,
  // and each write that has it set triggers again.
  words_[offset] = value;
  trace_.Log(Layer::Core32, "trigger switch +0x%02X := 0x%08X", offset, value);
  if (offset == kStart && (value & kTrigger)) {
    trace_.Log(Layer::Core32, "start trigger: armed cores with a waiting go start");
    if (onStart) onStart();
  } else if (offset == kBreak && (value & kTrigger)) {
    trace_.Log(Layer::Core32, "break trigger: the group 0x%X halts", Group());
    if (onBreak) onBreak(Group());
  }
}

// The callbacks stay connected; only register state goes.
void TriggerSwitch::Reset() {
  words_.clear();
  lines_ = captured_ = 0;
  counts_[0] = counts_[1] = 0;
}

}  // namespace sim
