#include "sim/CoreSightBlocks.h"

namespace sim {

namespace {
// PID0..PID7 of an ARM component: the part number, ARM's JEP106 code (continuation 4, identity
// 0x3B) and the revision in PID2's upper half.
std::array<uint8_t, 8> ArmPid(uint16_t part, uint8_t revision = 0) {
  return {static_cast<uint8_t>(part), static_cast<uint8_t>(0xB0 | (part >> 8)), static_cast<uint8_t>(revision << 4 | 0x0B),
          0x00, 0x04, 0, 0, 0};
}
constexpr std::array<uint8_t, 4> kGenericCid = {0x0D, 0xE0, 0x05, 0xB1};  // class 0xE, generic IP
constexpr std::array<uint8_t, 4> kRomCid = {0x0D, 0x10, 0x05, 0xB1};      // class 1, ROM table
}  // namespace

CoreIdentity CoreIdentity::Of(const std::string& type) {
  if (type == "CORTEXM0") return {0x471, 0x008, 0x00A, 0x00B};
  if (type == "CORTEXM4") return {0x4C4, 0x00C, 0x002, 0x003};
  return {0x4C3, 0x000, 0x002, 0x003};
}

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

SystemControlSpace::SystemControlSpace(uint32_t cpuid, uint16_t part) : cpuid_(cpuid) {
  SetIds(ArmPid(part), kGenericCid);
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

namespace {
// FUNCTION fields of ARMv7-M that are kept as written though not modelled: EMITRANGE, CYCMATCH,
// DATAVMATCH, DATAVSIZE, DATAVADDR0 and DATAVADDR1. LNK1ENA (bit 9) reads 0, MATCHED is read-only.
constexpr uint32_t kV7FunctionFields = 0x000FFDA0U;
constexpr uint32_t kCycMatch = 1U << 7, kDataVMatch = 1U << 8;
}  // namespace

Dwt::Dwt(const Setup& setup, Trace& trace) : comparators(setup.comparators), setup_(setup), trace_(trace) {
  // The ARMv7-M cores' units have revision 3 (part 0x002); the others revision 0.
  SetIds(ArmPid(setup.part, setup.part == 0x002 && !setup.v6m ? 3 : 0), kGenericCid);
}

bool Dwt::Stored(uint32_t offset, uint32_t* value) const {
  if (offset == 0x000) return *value = (static_cast<uint32_t>(comparators.size()) << 28) | (ctrl & 0x0FFFFFFFU), true;
  if (offset == 0x004) return *value = cyccnt, true;
  if (offset == 0x01C) return *value = pcsr, true;
  if (offset >= 0x020 && offset < 0x020 + 16 * comparators.size()) {
    const Comparator& c = comparators[(offset - 0x20) / 16];
    switch (offset & 0xF) {
      case 0x0: *value = c.comp; return true;
      case 0x4: *value = c.mask; return true;
      case 0x8: *value = c.function; return true;
      default: *value = 0; return true;
    }
  }
  return false;
}

bool Dwt::Read32(uint32_t offset, uint32_t* value) {
  if (!Stored(offset, value)) return RegisterBlock::Read32(offset, value);
  // Reading FUNCTION clears MATCHED.
  if (offset >= 0x020 && (offset & 0xF) == 0x8) comparators[(offset - 0x20) / 16].function &= ~kMatched;
  return true;
}

bool Dwt::WriteLanes(uint32_t offset, uint32_t value, uint32_t mask) {
  uint32_t word = 0;
  Stored(offset, &word);  // merge without the read's side effect
  return Write32(offset, (word & ~mask) | (value & mask));
}

bool Dwt::Write32(uint32_t offset, uint32_t value) {
  if (offset == 0x000) return ctrl = value & 0x0FFFFFFFU, true;
  if (offset == 0x004) return cyccnt = value, true;
  if (offset < 0x020 || offset >= 0x020 + 16 * comparators.size()) return true;
  const unsigned n = (offset - 0x20) / 16;
  Comparator& c = comparators[n];
  switch (offset & 0xF) {
    case 0x0: c.comp = value; break;
    case 0x4: {
      if (value & ~0x1FU) trace_.Log(Layer::Bus, "DWT_MASK%u 0x%08X: reserved bits ignored", n, value);
      uint32_t mask = value & 0x1FU;
      if (mask > setup_.maskMax) {
        trace_.Log(Layer::Bus, "DWT_MASK%u %u above this core's limit: %u", n, mask, setup_.maskMax);
        mask = setup_.maskMax;
      }
      c.mask = mask;
      break;
    }
    case 0x8: {
      const uint32_t fields = setup_.v6m ? 0 : kV7FunctionFields;
      const uint32_t ignored = value & ~(0xFU | fields | (1U << 9) | kMatched);
      if (ignored) trace_.Log(Layer::Bus, "DWT_FUNCTION%u 0x%08X: reserved bits 0x%08X ignored", n, value, ignored);
      uint32_t function = value & 0xFU;
      if (!(setup_.functions & (1U << function))) {
        trace_.Log(Layer::Bus, "DWT_FUNCTION%u: FUNCTION %u not supported here, reads 0", n, function);
        function = 0;
      }
      c.function = (c.function & kMatched) | (value & fields) | function;
      break;
    }
    default: break;
  }
  return true;
}

bool Dwt::Covers(const Comparator& c, uint32_t addr, unsigned size) const {
  // MASK ignores that many low address bits: the comparator watches an aligned range of 2^MASK
  // bytes, and an access matches when any of its bytes lies inside.
  const uint64_t ignore = (1ULL << c.mask) - 1;
  const uint64_t low = c.comp & ~ignore, high = low + ignore;
  return addr <= high && static_cast<uint64_t>(addr) + size - 1 >= low;
}

bool Dwt::MatchInstruction(uint32_t pc) {
  bool any = false;
  for (Comparator& c : comparators) {
    if ((c.function & 0xFU) != 4 || (c.function & (kCycMatch | kDataVMatch)) || !Covers(c, pc, 1)) continue;
    c.function |= kMatched;
    any = true;
  }
  return any;
}

bool Dwt::MatchData(uint32_t addr, unsigned size, bool write) {
  bool any = false;
  for (Comparator& c : comparators) {
    const uint32_t f = c.function & 0xFU;
    const bool kind = f == 7 || (f == 5 && !write) || (f == 6 && write);
    if (!kind || (c.function & (kCycMatch | kDataVMatch)) || !Covers(c, addr, size)) continue;
    c.function |= kMatched;
    any = true;
  }
  return any;
}

// ---- Fpb (flash patch and breakpoint unit, version 1)

Fpb::Fpb(unsigned code, unsigned literal, bool v6m, uint16_t part, Trace& trace)
    : comparators(code + literal), code_(code), literal_(literal), v6m_(v6m), trace_(trace) {
  SetIds(ArmPid(part, part == 0x003 && !v6m ? 2 : 0), kGenericCid);
}

bool Fpb::Read32(uint32_t offset, uint32_t* value) {
  if (offset == 0x000) {
    *value = ((code_ & 0x70U) << 8) | ((literal_ & 0xFU) << 8) | ((code_ & 0xFU) << 4) | (enabled ? 1U : 0U);
    return true;
  }
  if (offset == 0x004) return *value = v6m_ ? 0 : remap, true;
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
  if (offset == 0x004) {
    if (!v6m_) remap = value & 0x1FFFFFE0U;
    return true;
  }
  if (offset >= 0x008 && offset < 0x008 + 4 * comparators.size()) {
    const unsigned n = (offset - 8) / 4;
    if (value & ~0xDFFFFFFDU) trace_.Log(Layer::Bus, "FP_COMP%u 0x%08X: reserved bits ignored", n, value);
    comparators[n] = value & 0xDFFFFFFDU;
    return true;
  }
  return true;
}

bool Fpb::Breakpoint(uint32_t pc) const {
  if (!enabled || pc >= 0x20000000U) return false;  // the unit serves the code region only
  for (unsigned i = 0; i < code_; ++i) {
    const uint32_t c = comparators[i];
    if (!(c & 1U) || (c & 0x1FFFFFFCU) != (pc & 0x1FFFFFFCU)) continue;
    const uint32_t replace = c >> 30;  // 01 lower halfword, 10 upper halfword, 11 both; 00 remaps
    if (replace == 3 || (replace == 1 && !(pc & 2U)) || (replace == 2 && (pc & 2U))) return true;
  }
  return false;
}

// ---- RomTable

RomTable::RomTable(uint32_t base, const std::vector<uint32_t>& components, uint16_t part) {
  SetIds(ArmPid(part), kRomCid);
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
