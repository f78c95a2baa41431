/*
 * Runs two small state machines over a register store: a command word sequence that opens one
 * write to a protected 16-bit page register, closes it or sets the protection level, and a
 * two-access unlock of the watchdog control word. WriteAllowed judges a write beforehand and,
 * apart from restarting a broken sequence, changes nothing; Write checks again and moves the
 * state. Both ask Continues whether a command word fits. Reset returns the state to the values of
 * the setup and, where present, the 16-bit core's setup.
 */
#include "sim/FamilyRegisters.h"

#include <algorithm>

namespace sim {

// Both references are kept, so setup and trace must outlive this object. core16_ is still null
// here; SetCore16 runs Reset again to fill in the context words.
FamilyRegisters::FamilyRegisters(const MakerSetup& setup, Trace& trace) : setup_(setup), trace_(trace) { Reset(); }

void FamilyRegisters::Reset() {
  page_.clear();
  progress_ = 0;
  grant_ = false;
  levelLow_ = 0;
  level_ = (setup_.password >> 11) & 3U;  // the password word shows the level after a reset
  ip_ = 0;
  if (core16_ && core16_->present) {
    page_[0xFE10] = core16_->cp;
    page_[0xFE12] = core16_->sp;
    page_[0xFF0C] = core16_->stackPage;
    page_[0xFF12] = core16_->vectorSegment;
    page_[0xFE18] = core16_->vectorControl;
    ip_ = core16_->ip;
  }
  watchdog_[0] = setup_.watchdog[0];
  watchdog_[1] = setup_.watchdog[1];
  modify_ = false;
}

bool FamilyRegisters::Claims(uint32_t addr, unsigned kind) const {
  if (kind == 16) return setup_.hasPassword && addr >= 0xF000 && addr <= 0xFFFF;
  // Clearing the low three bits covers both watchdog words, 0xF0000020 to 0xF0000027.
  return setup_.hasWatchdog && (addr & ~7U) == kWatchdog;
}

bool FamilyRegisters::Read(uint32_t addr, uint32_t* value) const {
  if (addr >= 0xF000 && addr <= 0xFFFF) {
    const uint32_t reg = addr & ~1U;
    if (reg == kPassword) *value = PasswordWord();
    else if (reg == kIpHigh) *value = (ip_ >> 16) & 0xFF;
    else if (reg == kCommand) *value = 0;
    else {
      auto it = page_.find(reg);
      *value = it == page_.end() ? 0 : it->second;
    }
    return true;
  }
  switch (addr & ~3U) {
    case kWatchdog: *value = watchdog_[0]; return true;
    case kWatchdog1: *value = watchdog_[1]; return true;
    default: return false;
  }
}

uint16_t FamilyRegisters::OpenWord(unsigned i) const {
  // The low byte alternates between the password's and its complement: with password low byte
  // 0xA5, word 2 carries 0x5A, word 3 0xA5 and word 4 0x5A.
  const uint16_t c = setup_.password & 0xFF, nc = ~setup_.password & 0xFF;
  switch (i) {
    case 0: return setup_.protectionWords[0];
    case 1: return setup_.protectionWords[1];
    case 2: return setup_.protectionHigh[0] | nc;
    case 3: return setup_.protectionHigh[1] | c;
    default: return setup_.protectionHigh[2] | nc;
  }
}

uint16_t FamilyRegisters::PasswordWord() const {
  // Bits 11-12 of the configured password give way to the current level, so level 2 puts 0x1000
  // there.
  return static_cast<uint16_t>((setup_.password & ~0x1800U) | level_ << 11);
}

// Tests a word without advancing. The third word leaves its low byte open, because only the fourth
// decides between open, close and level command.
bool FamilyRegisters::Continues(uint16_t v) const {
  const uint8_t nc = ~setup_.password & 0xFF;
  switch (progress_) {
    case 0:
    case 1:
    case 4:
      return v == OpenWord(progress_);
    case 2:  // the fixed pattern over ~b (the open and the close: b = the password's low byte)
      return (v >> 8) == (setup_.protectionHigh[0] >> 8);
    default:
      if (levelLow_ == nc && (v == setup_.password || v == PasswordWord() || v == OpenWord(3))) return true;
      // With levelLow_ 0x5A, the word 0x10A5 passes: its low byte is the complement and bits 11-12
      // give level 2.
      return (v & 0xE000U) == 0 && (v & 0xFFU) == static_cast<uint8_t>(~levelLow_);  // (L << 11) | b
  }
}

uint16_t FamilyRegisters::PageWord(uint32_t reg) const {
  auto it = page_.find(reg & ~1U);
  return it == page_.end() ? 0 : it->second;
}

bool FamilyRegisters::ProtectedWriteAllowed(uint32_t reg, bool trace) {
  if (level_ == 0 || grant_) return true;
  if (trace) trace_.Log(Layer::Io, "protected register 0x%04X refuses a plain write at level %u", reg, level_);
  return false;
}

void FamilyRegisters::ProtectedWriteDone(uint32_t reg, uint16_t value) {
  // The open write is spent by the first protected write; at level 0 none is needed, so a grant
  // stays.
  if (level_ > 0) grant_ = false;
  trace_.Log(Layer::Io, "protected register 0x%04X := 0x%04X", reg, value);
}

bool FamilyRegisters::WriteAllowed(uint32_t addr, const uint32_t* value) {
  const uint32_t reg = addr & ~1U;
  if (reg == kCommand && value) {
    const uint16_t v = static_cast<uint16_t>(*value);
    if (!Continues(v)) {
      trace_.Log(Layer::Io, "protection command word 0x%04X breaks the sequence at word %u: refused, it starts again", v,
                 progress_);
      progress_ = 0;
      return false;
    }
    return true;
  }
  if (reg == kPassword) {
    trace_.Log(Layer::Io, "the password word 0x%04X is read-only: write refused", kPassword);
    return false;
  }
  if (addr <= 0xFFFF && std::find(setup_.protectedRegs.begin(), setup_.protectedRegs.end(), reg) != setup_.protectedRegs.end() &&
      level_ > 0 && !grant_) {
    trace_.Log(Layer::Io, "protected register 0x%04X refuses a plain write", reg);
    return false;
  }
  return true;
}

uint32_t FamilyRegisters::WatchdogPassword() const {
  const uint32_t q = watchdog_[0], r = watchdog_[1];
  // For control word 0x12345601 and second word 0x8 this gives 0x123456FB; 0x123456F9 is accepted
  // too.
  return ((q & ~0xFFU) | (q & 3U) | (r & 0xCU) | 0xF0U) ^ 2U;
}

void FamilyRegisters::Write(uint32_t addr, uint32_t value) {
  if (addr >= 0xF000 && addr <= 0xFFFF) {
    const uint32_t reg = addr & ~1U;
    const uint16_t v = static_cast<uint16_t>(value);
    if (reg == kCommand) {
      const uint8_t nc = ~setup_.password & 0xFF;
      if (!Continues(v)) {
        // Only where the acknowledge went before the value (JTAG): refused here instead.
        trace_.Log(Layer::Io, "protection command word 0x%04X breaks the sequence at word %u: it starts again", v,
                   progress_);
        // The word that broke the sequence may itself be the first of a new one.
        progress_ = v == OpenWord(0) ? 1 : 0;
      } else if (progress_ == 2) {
        levelLow_ = static_cast<uint8_t>(v);
        progress_ = 3;
      } else if (progress_ == 3 && levelLow_ == nc && (v == setup_.password || v == PasswordWord())) {
        // Close and open are tested before the level command, since their words can also have the
        // form of one.
        progress_ = 0;
        grant_ = false;
        trace_.Log(Layer::Io, "protection closed");
      } else if (progress_ == 3 && levelLow_ == nc && v == OpenWord(3)) {
        progress_ = 4;
      } else if (progress_ == 3) {
        progress_ = 0;
        level_ = (v >> 11) & 3U;
        trace_.Log(Layer::Io, "protection level %u", level_);
      } else if (++progress_ == 5) {
        // Words 0, 1 and 4 reach the increment in the condition above; only the last brings it to
        // 5.
        progress_ = 0;
        grant_ = true;
        trace_.Log(Layer::Io, "protection sequence complete: one protected write open");
      }
      return;
    }
    if (reg == kPassword || reg == kIpHigh) return;
    if (std::find(setup_.protectedRegs.begin(), setup_.protectedRegs.end(), reg) != setup_.protectedRegs.end()) {
      if (!ProtectedWriteAllowed(reg, true)) return;
      ProtectedWriteDone(reg, v);
    }
    page_[reg] = v;
    return;
  }
  switch (addr & ~3U) {
    case kWatchdog:
      if (modify_) {
        // Cleared before the check, so a refused modify access also needs a new password access.
        modify_ = false;
        if ((value & ~0xFFU) != (watchdog_[0] & ~0xFFU)) {
          trace_.Log(Layer::Io, "watchdog modify access 0x%08X keeps not the password bits: refused", value);
          return;
        }
        watchdog_[0] = value;
        trace_.Log(Layer::Io, "watchdog control 0x%08X: %s", value, (value & 1U) ? "protected" : "unprotected");
      } else if (((value ^ WatchdogPassword()) & ~2U) == 0) {  // bit 1 is not compared: both probe rules
        modify_ = true;
        trace_.Log(Layer::Io, "watchdog password access 0x%08X", value);
      } else {
        trace_.Log(Layer::Io, "watchdog write 0x%08X is not the password access (0x%08X, bit 1 either): refused",
                   value, WatchdogPassword());
      }
      return;
    case kWatchdog1:
      // Taken without a password, but bits 2-3 enter the next password access to the control word.
      watchdog_[1] = value;
      return;
    default:
      trace_.Log(Layer::Io, "write 0x%08X to read-only 0x%08X ignored", value, addr);
      return;
  }
}

void FamilyRegisters::Instruction(uint16_t word, uint32_t address) {
  if (word != kLoadIp) {
    trace_.Log(Layer::Io, "instruction 0x%04X: not one the device executes, ignored", word);
    return;
  }
  // The low two address bytes are swapped: 0x123456 loads 0x125634.
  ip_ = (address & 0xFF0000U) | ((address & 0xFFU) << 8) | ((address >> 8) & 0xFFU);
  trace_.Log(Layer::Core, "instruction pointer := 0x%06X", ip_);
}

}  // namespace sim
