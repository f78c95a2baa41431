#include "sim/CoreSightBlocks.h"

namespace sim {

// ---- RegisterBlock

bool RegisterBlock::Read32(uint32_t offset, uint32_t* value) {
  if (ReadId(offset, value)) return true;
  *value = 0;
  return true;
}

bool RegisterBlock::Write32(uint32_t, uint32_t) { return true; }

bool RegisterBlock::WriteLanes(uint32_t offset, uint32_t value, uint32_t mask) {
  uint32_t word = 0;
  if (!Read32(offset, &word)) return false;
  return Write32(offset, (word & ~mask) | (value & mask));
}

bool RegisterBlock::ReadId(uint32_t offset, uint32_t* value) const {
  if (offset >= 0xFD0 && offset < 0xFE0) {  // PID4..PID7
    *value = pid_[4 + (offset - 0xFD0) / 4];
    return true;
  }
  if (offset >= 0xFE0 && offset < 0xFF0) {  // PID0..PID3
    *value = pid_[(offset - 0xFE0) / 4];
    return true;
  }
  if (offset >= 0xFF0 && offset <= 0xFFC) {  // CID0..CID3
    *value = cid_[(offset - 0xFF0) / 4];
    return true;
  }
  return false;
}

// ---- SystemControlSpace (ARMv7-M system control block and debug registers)

SystemControlSpace::SystemControlSpace(uint32_t cpuid) : cpuid_(cpuid) {
  // Generic IP component (class 0xE), ARM's JEP106 code, part 0x000.
  SetIds({0x00, 0xB0, 0x0B, 0x00, 0x04, 0, 0, 0}, {0x0D, 0xE0, 0x05, 0xB1});
}

bool SystemControlSpace::Read32(uint32_t offset, uint32_t* value) {
  if (CoreRegister(offset)) {
    if (core_) return core_->ReadDebug(offset, value);
    *value = 0;
    return true;
  }
  switch (offset) {
    case 0xD00: *value = cpuid_; return true;
    case 0xD08: *value = vtor; return true;
    case 0xD10: *value = scr; return true;
    default: return RegisterBlock::Read32(offset, value);
  }
}

bool SystemControlSpace::Write32(uint32_t offset, uint32_t value) {
  if (CoreRegister(offset)) return core_ ? core_->WriteDebug(offset, value, 0xFFFFFFFFU) : true;
  switch (offset) {
    case 0xD08: vtor = value & 0xFFFFFF80U; return true;
    case 0xD10: scr = value & 0x16U; return true;
    default: return RegisterBlock::Write32(offset, value);
  }
}

bool SystemControlSpace::WriteLanes(uint32_t offset, uint32_t value, uint32_t mask) {
  // The core's registers must not be read to merge lanes: reading DHCSR clears status bits, and
  // DFSR clears the bits written as one.
  if (CoreRegister(offset)) return core_ ? core_->WriteDebug(offset, value & mask, mask) : true;
  return RegisterBlock::WriteLanes(offset, value, mask);
}

// ---- Dwt

Dwt::Dwt(unsigned n) : comparators(n) {
  SetIds({0x02, 0xB0, 0x3B, 0x00, 0x04, 0, 0, 0}, {0x0D, 0xE0, 0x05, 0xB1});
}

bool Dwt::Read32(uint32_t offset, uint32_t* value) {
  if (offset == 0x000) {
    *value = (static_cast<uint32_t>(comparators.size()) << 28) | (ctrl & 0x0FFFFFFFU);
    return true;
  }
  if (offset == 0x004) return *value = cyccnt, true;
  if (offset == 0x01C) return *value = pcsr, true;
  if (offset >= 0x020 && offset < 0x020 + 16 * comparators.size()) {
    Comparator& c = comparators[(offset - 0x20) / 16];
    switch (offset & 0xF) {
      case 0x0: *value = c.comp; return true;
      case 0x4: *value = c.mask; return true;
      case 0x8: *value = c.function; return true;
      default: *value = 0; return true;
    }
  }
  return RegisterBlock::Read32(offset, value);
}

bool Dwt::Write32(uint32_t offset, uint32_t value) {
  if (offset == 0x000) return ctrl = value & 0x0FFFFFFFU, true;
  if (offset == 0x004) return cyccnt = value, true;
  if (offset >= 0x020 && offset < 0x020 + 16 * comparators.size()) {
    Comparator& c = comparators[(offset - 0x20) / 16];
    switch (offset & 0xF) {
      case 0x0: c.comp = value; break;
      case 0x4: c.mask = value & 0x1FU; break;
      case 0x8: c.function = value & 0x000FFFFFU & ~(1U << 24); break;  // MATCHED is read-only
      default: break;
    }
  }
  return true;
}

// ---- Fpb (flash patch and breakpoint unit, version 1)

Fpb::Fpb(unsigned code, unsigned literal) : comparators(code + literal), code_(code), literal_(literal) {
  SetIds({0x03, 0xB0, 0x2B, 0x00, 0x04, 0, 0, 0}, {0x0D, 0xE0, 0x05, 0xB1});
}

bool Fpb::Read32(uint32_t offset, uint32_t* value) {
  if (offset == 0x000) {
    *value = ((code_ & 0x70U) << 8) | ((literal_ & 0xFU) << 8) | ((code_ & 0xFU) << 4) | (enabled ? 1U : 0U);
    return true;
  }
  if (offset == 0x004) return *value = remap, true;
  if (offset >= 0x008 && offset < 0x008 + 4 * comparators.size()) {
    *value = comparators[(offset - 8) / 4];
    return true;
  }
  return RegisterBlock::Read32(offset, value);
}

bool Fpb::Write32(uint32_t offset, uint32_t value) {
  if (offset == 0x000) {
    if (value & 2U) enabled = value & 1U;  // KEY must be set for the write to take effect
    return true;
  }
  if (offset == 0x004) return remap = value & 0x1FFFFFE0U, true;
  if (offset >= 0x008 && offset < 0x008 + 4 * comparators.size()) {
    comparators[(offset - 8) / 4] = value & 0xDFFFFFFDU;
    return true;
  }
  return true;
}

// ---- RomTable

RomTable::RomTable(uint32_t base, const std::vector<uint32_t>& components) {
  // Cortex-M3 ROM table identification (class 1, part 0x4C3).
  SetIds({0xC3, 0xB4, 0x0B, 0x00, 0x04, 0, 0, 0}, {0x0D, 0x10, 0x05, 0xB1});
  for (uint32_t c : components) entries_.push_back(((c - base) & 0xFFFFF000U) | 3U);
  entries_.push_back(0);
}

bool RomTable::Read32(uint32_t offset, uint32_t* value) {
  if (offset < 4 * entries_.size()) return *value = entries_[offset / 4], true;
  if (offset == 0xFCC) return *value = 1, true;  // MEMTYPE: system memory present
  return RegisterBlock::Read32(offset, value);
}

bool RomTable::Write32(uint32_t, uint32_t) { return true; }

}  // namespace sim
