// The few registers of the maker's parts that the probe sides touch through an IO client, beside
// plain memory (sim/boards/MAKER-DEVICES.md, "16-bit family" and "Older 32-bit parts"):
// - 16-bit parts (`[maker] password`): the register page 0xF000-0xFFFF with the protection command
//   register 0xF0C0, the password word 0xF0C2 (its bits 11-12 the protection level), the
//   instruction pointer's high byte at 0xFE08 and the protected registers (`[maker] protected`),
//   which take a write only after the five-word command sequence, or any write at level 0; the
//   four-word sequence closes again, the four-word level command sets the level. With `[core16]`
//   the context words get their values after a reset.
// - older 32-bit parts: the watchdog control word pair at 0xF0000020 (`[maker] watchdog`) with its
//   password rewrite. Their debug enable is the bus-master block's (BusMasterBlock.h).
#pragma once

#include <cstdint>
#include <map>

#include "sim/Board.h"
#include "sim/Trace.h"

namespace sim {

class FamilyRegisters {
 public:
  static constexpr uint32_t kCommand = 0xF0C0, kPassword = 0xF0C2, kIpHigh = 0xFE08;
  static constexpr uint32_t kWatchdog = 0xF0000020, kWatchdog1 = 0xF0000024;
  static constexpr uint16_t kLoadIp = 0x9F9D;

  FamilyRegisters(const MakerSetup& setup, Trace& trace);
  // The 16-bit core's context words and instruction pointer after a reset (boards with [core16]).
  void SetCore16(const Core16Setup* core16) {
    core16_ = core16;
    Reset();
  }

  // Whether an address of a client of that kind (16 or 32 bits) is one of these registers.
  bool Claims(uint32_t addr, unsigned kind) const;
  bool Read(uint32_t addr, uint32_t* value) const;
  // Whether a write there is taken; `value` is known only where the carrier delivers it before the
  // acknowledge (QLK). A refused write is traced.
  bool WriteAllowed(uint32_t addr, const uint32_t* value);
  void Write(uint32_t addr, uint32_t value);
  void Reset();

  // The 16-bit parts' instruction pointer (24 bits): code 12 reads its low half, 0xFE08 the rest;
  // instruction 0x9F9D loads it from the client's address.
  uint32_t Ip() const { return ip_; }
  void SetIp(uint32_t ip) { ip_ = ip & 0xFFFFFFU; }
  void Instruction(uint16_t word, uint32_t address);

  bool WriteOpen() const { return grant_; }
  // The protection level (0xF0C2 bits 11-12): at 0 the protected registers take plain writes.
  unsigned Level() const { return level_; }
  // A protected register of another model (the clock unit): whether a write is taken now (a
  // refusal is traced), and the write itself, which uses up an open write.
  bool ProtectedWriteAllowed(uint32_t reg, bool trace);
  void ProtectedWriteDone(uint32_t reg, uint16_t value);
  // A word of the register page as the core itself reads and writes it (no protection).
  uint16_t PageWord(uint32_t reg) const;
  void SetPageWord(uint32_t reg, uint16_t value) { page_[reg & ~1U] = value; }
  bool WatchdogProtected() const { return (watchdog_[0] & 1U) != 0; }
  // Bit 3 of the second word: the watchdog is disabled.
  bool WatchdogDisabled() const { return (watchdog_[1] & 8U) != 0; }

 private:
  uint16_t OpenWord(unsigned i) const;
  uint16_t PasswordWord() const;
  // Whether the command word continues the sequence (open, close or level command) at its place.
  bool Continues(uint16_t v) const;
  uint32_t WatchdogPassword() const;

  const MakerSetup& setup_;
  Trace& trace_;
  std::map<uint32_t, uint16_t> page_;  // the 16-bit register page's other registers
  unsigned progress_ = 0;              // command words of the sequence seen
  bool grant_ = false;                 // one write to a protected register is open
  uint8_t levelLow_ = 0;               // the third command word's low byte (~b of a level command)
  unsigned level_ = 0;
  const Core16Setup* core16_ = nullptr;
  uint32_t ip_ = 0;
  uint32_t watchdog_[2] = {0, 0};
  bool modify_ = false;                // the password access came: the next write modifies
};

}  // namespace sim
