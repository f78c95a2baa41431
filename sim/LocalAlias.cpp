/*
 * Turns an offset in the alias window into the local address behind it and repeats the access
 * there on the bus.
 */
#include "sim/LocalAlias.h"

namespace sim {

uint32_t LocalAlias::Target(uint32_t offset) const {
  if (core0_) return offset < 0x100000 ? 0xD0000000 + offset : 0xC0000000 + (offset - 0x100000);
  if (offset < 0x400000) return 0xC0000000 + offset;
  if (offset < 0x500000) return 0xD0000000 + (offset - 0x400000);
  return 0xD4000000 + (offset - 0x500000);
}

bool LocalAlias::WriteLanes(uint32_t offset, uint32_t value, uint32_t mask) {
  // Byte and halfword writes reach the local memory as such.
  const uint32_t target = Target(offset);
  // Splits the mask into aligned pieces: 0xFFFFFF00 becomes a byte at lane 1, then a halfword at
  // lane 2. Pieces written before a refused one stay written.
  for (unsigned lane = 0; lane < 4;) {
    if (!((mask >> 8 * lane) & 0xFFU)) {
      ++lane;
      continue;
    }
    const unsigned size = (lane % 2 == 0 && ((mask >> 8 * lane) & 0xFFFFU) == 0xFFFFU) ? 2 : 1;
    const uint32_t part = (value >> 8 * lane) & (size == 2 ? 0xFFFFU : 0xFFU);
    if (!bus_.Write(target + lane, size, part)) return false;
    lane += size;
  }
  return true;
}

}  // namespace sim
