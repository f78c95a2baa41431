// The family protection the simulated flash driver plays ([driver] protection): what the driver
// commands Protection (12), GetBmiCfg (22) and, for the one-time-programmable memory, ChipProt
// (6) do, and which sectors it keeps from erase and program.
//
//   pemrelx, sarnb, a status word FSR and a protection word PROCON: bit 15 the global read
//   zrsa, zrsb      protection, the other bits the areas' masks (a set bit protects the area).
//                   Protection w2 0 query -> pemrelx: w1 FSR (bit 11 installed, bit 10 read
//                   protection disabled, bit 13 write protection disabled), w2 PROCON;
//                   the others: w1 FSR low, w3 FSR high (bit 16 installed, bit 19 read
//                   protection disabled, bit 25 disabled), w2 PROCON0, w4 PROCON1, w5 PROCON2
//                   (0). 1 install: w3 flags, the password staged at w5:w6. 2 remove. 3
//                   disable: the password staged at w5:w6; w0 0 disabled, 1 still protected.
//   zrsc            as zrsb with a 32-bit PROCON0 whose bit 31 is the global read protection:
//                   the query answers its halves in w2 and w4, install takes them from w3 and w4.
//   fennic          PROCON words of which a set mask bit leaves the area unprotected; every
//                   command carries w4 the number of words and w5:w6 the transfer buffer.
//                   0 query -> w1 FSR (bit 0 installed, bit 2 read protection disabled, bit 3
//                   write protection disabled) and 32 bytes in the buffer: RPA at 8 (bit 14 read
//                   protection), PROCON i at 16 + 2i. 1 install: the 128-byte block in the
//                   buffer (password, control word at 8: 0x4000 global, PROCON words at 16, BMI
//                   word and its complement at 32). 3 disable with a wrong password answers
//                   0x8011 with w0 1. GetBmiCfg -> w0 the BMI word, w1 its complement (0xFFFF
//                   twice while none is set).
//   sarna           1 install: the configuration and its complement in the buffer go to the
//                   configuration sector at 0x10000E00; with bmi_restart the command never
//                   answers (the part restarts).
//   otp             ChipProt w2 0 query -> w0 0 installed, 1 not; 1 installs it; 2 is refused
//                   (0x8011) once it is installed.
// Remove and install are refused (0x8011) while an installed protection is not disabled; a
// disable lasts until the next install or remove. Write-protected sectors refuse erase and
// program (0x8011); SectorProt reports them protected and cannot clear them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/Board.h"
#include "sim/MemoryBus.h"
#include "sim/Trace.h"

namespace sim {

class FlashProtection {
 public:
  using Protection = DriverSetup::Protection;
  // Where the SarnA configuration word lives.
  static constexpr uint32_t kSarnABmiAddress = 0x10000E00;
  static constexpr uint16_t kUnknownCommand = 0x8002, kProtected = 0x8011, kInvalidArgument = 0x8017;

  FlashProtection(const Board& board, MemoryBus& bus, Trace& trace);

  Protection Kind() const { return setup_.protection; }
  // Init's FlashCfg bits of the protection: bit 2 installed, bit 1 the OTP read protection.
  uint16_t CfgBits() const;
  // Whether the sector refuses erase and program now.
  bool WriteProtected(size_t sector) const;
  // A SarnA BMI install that, with bmi_restart, never answers.
  bool RestartsWithoutAnswer(const uint16_t* w) const;
  // The commands; each answers the result word and changes the answer words in place. false:
  // the command is not one the protection plays (the driver answers it as before).
  bool Execute(uint16_t* w, uint16_t* result);
  // " protection=KIND installed=0|1 disabled=0|1 read_prot=0|1 procon=0x..,.. bmi=0x.... otp=0|1";
  // empty without a family protection
  std::string StateText() const;

 private:
  uint16_t Protect(uint16_t* w);
  uint16_t Query(uint16_t* w);
  uint16_t Install(uint16_t* w);
  uint16_t Disable(uint16_t* w);
  uint16_t ChipProt(uint16_t* w);
  // Bytes of the transfer buffer at the address; empty when they lie outside the RAM.
  std::vector<uint8_t> Ram(uint32_t addr, uint32_t count) const;
  bool PutRam(uint32_t addr, const std::vector<uint8_t>& bytes);
  // The area of a sector; null when it has none.
  const DriverSetup::ProtArea* AreaOf(size_t sector) const;
  bool ProgFlashKind() const {
    return Kind() == Protection::Pemrelx || Kind() == Protection::SarnB || Kind() == Protection::Zrsa ||
           Kind() == Protection::Zrsb || Kind() == Protection::Zrsc;
  }
  // PROCON0 with the area bits (zrsc: both halves; the global read protection apart).
  uint32_t Procon0() const {
    return Kind() == Protection::Zrsc ? static_cast<uint32_t>(procon_[1]) << 16 | procon_[0] : procon_[0];
  }

  const DriverSetup& setup_;
  MemoryBus& bus_;
  Trace& trace_;
  std::vector<int32_t> sectorAreas_;  // per sector
  bool installed_ = false, disabled_ = false, readProt_ = false, otp_ = false;
  uint16_t procon_[8] = {};
  uint16_t bmi_ = 0xFFFF;
  std::vector<uint8_t> password_;
};

}  // namespace sim
