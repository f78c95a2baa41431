// The framework's 16-bit checksums as flash drivers compute them, written again for the
// simulator: mode 0 is a byte sum; any other mode (except 32) is a signature register that
// shifts by one bit per 16-bit little-endian word with the mode as its feedback mask:
//   register = (register << 1) ^ word ^ (mode if bit 15 of the old register was set)
// An odd byte count finishes the last word with a high byte of 0. Both results are 16 bits.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sim {

class Checksum {
 public:
  static constexpr uint32_t kSignatureMode = 0x6003;

  explicit Checksum(uint32_t mode = kSignatureMode, uint16_t start = 0) : mode_(mode), register_(start) {}
  void Add(const uint8_t* data, size_t count);
  uint16_t Result() const;

 private:
  uint32_t mode_;
  uint32_t register_;
  bool pending_ = false;  // the low byte of a word is in, its high byte not yet
  bool carry_ = false;    // bit 15 of the register before the pending word
};

}  // namespace sim
