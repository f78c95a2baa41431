/*
 * Serves the access port's registers and turns data register accesses into bus transfers. CSW
 * gives the size and TAR the address; Read and Write share Transfer, and only DRW moves TAR on.
 */
#include "sim/MemAp.h"

namespace sim {

void MemAp::Reset() {
  csw_ = 0x03000002;
  tar_ = 0;
}

void MemAp::Increment() {
  unsigned inc = (csw_ >> 4) & 3U;
  if (inc == 0) return;
  uint32_t size = 1U << (csw_ & 7U);
  // Only the low ten bits move: a word step from 0x20000FFC gives 0x20000C00.
  tar_ = (tar_ & ~0x3FFU) | ((tar_ + size) & 0x3FFU);
}

// One data transfer; the datum travels on the byte lanes its address selects.
bool MemAp::Transfer(uint32_t addr, bool write, uint32_t* lanes) {
  unsigned sizeCode = csw_ & 7U;
  if (sizeCode > 2) {
    if (!write) *lanes = 0;
    return false;
  }
  unsigned size = 1U << sizeCode;
  // A byte at an address ending in 2 has shift 16, so 0xAB is read back as 0x00AB0000.
  unsigned shift = 8 * (addr & 3U & ~(size - 1));
  uint32_t mask = size == 4 ? 0xFFFFFFFFU : ((1U << (8 * size)) - 1);
  if (write) {
    if (!bus_.Write(addr, size, (*lanes >> shift) & mask)) return false;
  } else {
    uint32_t v = 0;
    bool ok = bus_.Read(addr, size, &v);
    *lanes = ok ? v << shift : 0;
    if (!ok) return false;
  }
  trace_.counters.drwBytes += size;
  return true;
}

bool MemAp::Read(uint8_t addr, uint32_t* value) {
  switch (addr) {
    case 0x00: *value = Csw(); return true;
    case 0x04: *value = tar_; return true;
    case 0x0C: {
      bool ok = Transfer(tar_, false, value);
      // After a fault TAR still holds the failing address.
      if (ok) Increment();
      return ok;
    }
    case 0x10: case 0x14: case 0x18: case 0x1C:
      // With TAR at 0x20000018, register 0x14 reaches 0x20000014; TAR itself stays put.
      return Transfer((tar_ & ~0xFU) | (addr & 0xCU), false, value);
    case 0xF4: *value = 0; return true;               // CFG: little endian
    case 0xF8: *value = romTable_ | 3U; return true;  // BASE: ADIv5 format, entry present
    case 0xFC: *value = kIdr; return true;
    default: *value = 0; return true;
  }
}

bool MemAp::Write(uint8_t addr, uint32_t value) {
  switch (addr) {
    case 0x00: csw_ = value & 0xFF000F37U; return true;
    case 0x04: tar_ = value; return true;
    case 0x0C: {
      bool ok = Transfer(tar_, true, &value);
      if (ok) Increment();
      return ok;
    }
    case 0x10: case 0x14: case 0x18: case 0x1C:
      return Transfer((tar_ & ~0xFU) | (addr & 0xCU), true, &value);
    default: return true;
  }
}

}  // namespace sim
