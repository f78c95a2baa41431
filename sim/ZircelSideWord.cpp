/*
 * Answers reads and writes of one 32-bit word at offset 0, with behaviour chosen by its kind.
 * Reads may change state: a flash ready word counts them and a cache word drops its request bits,
 * so their number matters.
 */
#include "sim/ZircelSideWord.h"

namespace sim {

bool ZircelSideWord::Read32(uint32_t offset, uint32_t* value) {
  if (offset != 0) return false;
  if (kind_ == Kind::FlashReady) {
    // The first `polls_` reads after a reset see the flash busy.
    value_ = reads_ >= polls_ ? 1 : 0;
    if (reads_ < polls_ && ++reads_ == polls_)
      trace_.Log(Layer::Core32, "flash ready word 0x%08X: ready from the next read on", address_);
  }
  *value = value_;
  // The caller already has the old value: after a write of 0x81 the first read returns 0x81 and
  // the next 0x00, so a poller sees its request pending once.
  if (kind_ == Kind::Cache && (value_ & kRequestBits)) {
    value_ &= ~kRequestBits;
    trace_.Log(Layer::Core32, "cache maintenance word 0x%08X: request 0x%02X done", address_, *value & kRequestBits);
  }
  return true;
}

bool ZircelSideWord::Write32(uint32_t offset, uint32_t value) {
  if (offset != 0) return false;
  if (kind_ == Kind::Identification || kind_ == Kind::FlashReady) {
    trace_.Log(Layer::Core32, "write 0x%08X to the %s word 0x%08X: read-only, refused", value,
               kind_ == Kind::Identification ? "identification" : "flash ready", address_);
    return false;
  }
  value_ = value;
  if (kind_ == Kind::Plain) {
    trace_.Log(Layer::Core32, "%s 0x%08X := 0x%08X", name_ ? name_ : "word", address_, value);
  } else if (value & kRequestBits) {
    ++requests_;
    trace_.Log(Layer::Core32, "cache maintenance word 0x%08X: request 0x%02X (%u so far)", address_,
               value & kRequestBits, requests_);
  }
  return true;
}

}  // namespace sim
