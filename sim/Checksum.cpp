/*
 * Folds bytes into a 16-bit sum or signature, keeping a half-finished word between Add calls so
 * that data may arrive in pieces of any length.
 */
#include "sim/Checksum.h"

namespace sim {

void Checksum::Add(const uint8_t* data, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    uint8_t b = data[i];
    if (mode_ == 0) {
      register_ += b;
    } else if (!pending_) {
      carry_ = register_ & 0x8000U;
      register_ = ((register_ << 1) ^ b) & 0xFFFFU;
      pending_ = true;
    } else {
      register_ ^= static_cast<uint32_t>(b) << 8;
      if (carry_) register_ = (register_ ^ mode_) & 0xFFFFU;
      pending_ = false;
    }
  }
}

uint16_t Checksum::Result() const {
  uint32_t r = register_;
  // An odd count still owes the pending word its feedback.
  if (mode_ != 0 && pending_ && carry_) r ^= mode_;
  return static_cast<uint16_t>(r);
}

}  // namespace sim
