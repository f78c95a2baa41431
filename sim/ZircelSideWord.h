// A word of the 32-bit parts outside the core's debug window that the core generations add
// (sim/boards/MAKER-DEVICES.md, "Generations of the 32-bit core" and "First-generation boards"):
// the identification word (read-only), a cache maintenance word, whose request bits 0-7 clear
// after one read and whose requests are counted, a plain word that keeps what is written (the
// break service request word), or the flash ready word (read-only, bit 0 clear for the first N reads
// after a reset, set from then on).
#pragma once

#include <cstdint>

#include "sim/CoreSightBlocks.h"
#include "sim/Trace.h"

namespace sim {

class ZircelSideWord : public RegisterBlock {
 public:
  enum class Kind { Identification, Cache, Plain, FlashReady };
  static constexpr uint32_t kRequestBits = 0xFF;

  // `value`: the identification word's value, or the reads a flash ready word needs.
  ZircelSideWord(Kind kind, uint32_t address, uint32_t value, Trace& trace, const char* name = nullptr)
      : kind_(kind),
        address_(address),
        value_(kind == Kind::FlashReady ? 0 : value),
        polls_(value),
        name_(name),
        trace_(trace) {}

  bool Read32(uint32_t offset, uint32_t* value) override;
  bool Write32(uint32_t offset, uint32_t value) override;
  // Resets keep the identification word, clear a cache or plain word and make the flash busy again.
  void Reset() {
    if (kind_ != Kind::Identification) value_ = 0;
    reads_ = 0;
  }
  Kind WordKind() const { return kind_; }
  // Cache maintenance requests written since start (a write with a request bit set).
  unsigned Requests() const { return requests_; }

 private:
  Kind kind_;
  uint32_t address_;
  uint32_t value_;
  uint32_t polls_;
  const char* name_;
  unsigned reads_ = 0;
  unsigned requests_ = 0;
  Trace& trace_;
};

}  // namespace sim
