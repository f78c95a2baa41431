/*
 * Carries sized reads and writes to the target's memory arrays and register blocks. Read, Write,
 * Peek and Poke all end in Access, which checks the request, then tries the margin words, the
 * arrays and finally the blocks, and traces the outcome. Fetch and Mapped go round Access: one
 * reads code halfwords straight from the arrays, the other tells whether an address is mapped
 * without performing the access. Windows added by Attach are looked up only on boards whose chain
 * is not Arm.
 */
#include "sim/MemoryBus.h"

namespace sim {

namespace {
constexpr uint32_t kScsBase = 0xE000E000;
constexpr uint32_t kDwtBase = 0xE0001000;
constexpr uint32_t kFpbBase = 0xE0002000;

// Works on the distance from base in 64 bits, so nothing wraps near the top of the address space.
// A word at distance 0xFFE in a 0x1000-byte region needs 0x1002 bytes and is refused; an empty
// region holds nothing.
bool Inside(uint32_t addr, unsigned size, uint32_t base, size_t length) {
  return addr >= base && static_cast<uint64_t>(addr) - base + size <= length;
}
}  // namespace

MemoryBus::MemoryBus(const Board& board, Faults& faults, Trace& trace)
    : faults_(faults),
      trace_(trace),
      flashBase_(board.flashBase),
      ramBase_(board.ramBase),
      romBase_(board.romTable),
      flash_(board.flashSize, 0xFF),
      ram_(board.ramSize, 0),
      scs_(std::make_unique<SystemControlSpace>(board.cpuid, CoreIdentity::Of(board.coreType).scs)),
      dwt_(std::make_unique<Dwt>(Dwt::Setup{board.dwtComparators, board.dwtFunctions, board.dwtMaskMax, board.V6m(),
                                            CoreIdentity::Of(board.coreType).dwt},
                                 trace)),
      fpb_(std::make_unique<Fpb>(board.fpbCode, board.fpbLit, board.V6m(), CoreIdentity::Of(board.coreType).fpb, trace)),
      rom_(std::make_unique<RomTable>(board.romTable, std::vector<uint32_t>{kScsBase, kDwtBase, kFpbBase},
                                      CoreIdentity::Of(board.coreType).rom)),
      cortex_(board.chain == Board::Chain::Arm) {
  for (const auto& [base, size] : board.extraRam) extraRam_.push_back({base, std::vector<uint8_t>(size, 0)});
  for (const auto& [addr, value] : board.words)  // [memory] word: inside the extra RAM (checked by the board)
    for (Region& r : extraRam_)
      if (Inside(addr, 4, r.base, r.bytes.size()))
        for (unsigned i = 0; i < 4; ++i) r.bytes[addr - r.base + i] = static_cast<uint8_t>(value >> (8 * i));
  // MarginAccess claims an address only if its word is a key of this map, so these entries switch
  // the feature on.
  if (board.zircel.present)
    for (uint32_t addr : {0xF8002018u, 0xF800201Cu, 0xF8004018u}) marginWords_[addr] = 0;
  marginRefuse_ = board.driver.marginRefuse;
}

// Returns whether the address was claimed, not whether a transfer succeeded. It relies on Access
// having checked size and alignment. A byte written at offset 1 has shift 8 and lanes 0xFF00, so
// the other three bytes keep their value.
bool MemoryBus::MarginAccess(uint32_t addr, unsigned size, bool write, uint32_t* value) {
  auto word = marginWords_.find(addr & ~3U);
  if (word == marginWords_.end()) return false;
  const uint32_t shift = 8 * (addr & 3U), lanes = size == 4 ? 0xFFFFFFFFU : ((1U << (8 * size)) - 1) << shift;
  if (write) {
    word->second = (word->second & ~lanes) | ((*value << shift) & lanes);
    trace_.Log(Layer::Driver, "margin control 0x%08X <- 0x%08X", word->first, word->second);
  } else {
    *value = marginRefuse_ ? 0 : (word->second & lanes) >> shift;
  }
  return true;
}

bool MemoryBus::Fetch(uint32_t addr, uint16_t* halfword, bool extraRam) const {
  const uint8_t* p = nullptr;
  if (Inside(addr, 2, flashBase_, flash_.size())) p = flash_.data() + (addr - flashBase_);
  else if (Inside(addr, 2, ramBase_, ram_.size())) p = ram_.data() + (addr - ramBase_);
  // Extra RAM is searched only when the caller asks for it and neither flash nor RAM matched.
  for (const Region& r : extraRam_)
    if (extraRam && !p && Inside(addr, 2, r.base, r.bytes.size())) p = r.bytes.data() + (addr - r.base);
  if (!p || (addr & 1U)) return false;
  *halfword = static_cast<uint16_t>(p[0] | p[1] << 8);
  return true;
}

void MemoryBus::Attach(uint32_t base, uint32_t size, RegisterBlock* block,
                       std::function<bool(uint32_t offset, bool write)> maps) {
  // The window holds a plain pointer, so the block must outlive its use by the bus. Mapped calls
  // `maps` without checking it, so it must be callable.
  windows_.push_back({base, size, block, std::move(maps)});
}

const MemoryBus::Window* MemoryBus::WindowAt(uint32_t addr) const {
  // Where windows overlap, the one attached first wins. Subtracting the base avoids computing an
  // end address that could wrap.
  for (const Window& w : windows_)
    if (addr >= w.base && addr - w.base < w.size) return &w;
  return nullptr;
}

RegisterBlock* MemoryBus::Block(uint32_t addr, uint32_t* offset) {
  *offset = addr & 0xFFFU;
  if (!cortex_) {
    const Window* w = WindowAt(addr);
    // A window can be larger than 4 KiB, so the offset counts from its base instead of being the
    // low 12 bits.
    if (w) *offset = addr - w->base;
    return w ? w->block : nullptr;
  }
  switch (addr & ~0xFFFU) {
    case kScsBase: return scs_.get();
    case kDwtBase: return dwt_.get();
    case kFpbBase: return fpb_.get();
    default: break;
  }
  if ((addr & ~0xFFFU) == romBase_) return rom_.get();
  return nullptr;
}

bool MemoryBus::Access(uint32_t addr, unsigned size, bool write, uint32_t* value) {
  // The size test comes first because the alignment mask size - 1 needs a power of two. The write
  // guard is asked last, and only for writes.
  bool ok = (size == 1 || size == 2 || size == 4) && (addr & (size - 1)) == 0 && !faults_.BusFault(addr, size) &&
            (!write || !writeGuard || writeGuard(addr));
  if (ok && MarginAccess(addr, size, write, value)) {
    // a margin control word
  } else if (ok) {
    std::vector<uint8_t>* array = nullptr;
    uint32_t base = 0;
    // RAM comes before flash and flash before extra RAM if their ranges overlap.
    if (Inside(addr, size, ramBase_, ram_.size())) array = &ram_, base = ramBase_;
    else if (Inside(addr, size, flashBase_, flash_.size())) array = &flash_, base = flashBase_;
    for (Region& r : extraRam_)
      if (!array && Inside(addr, size, r.base, r.bytes.size())) array = &r.bytes, base = r.base;
    if (array) {
      if (write && array == &flash_) {
        ok = false;  // flash changes only through its controller, never by a bus write
      } else {
        uint8_t* p = array->data() + (addr - base);
        if (write) {
          for (unsigned i = 0; i < size; ++i) p[i] = static_cast<uint8_t>(*value >> (8 * i));
        } else {
          *value = 0;
          for (unsigned i = 0; i < size; ++i) *value |= static_cast<uint32_t>(p[i]) << (8 * i);
        }
      }
    } else {
      uint32_t offset;
      RegisterBlock* block = Block(addr, &offset);
      if (!block) {
        ok = false;
      } else {
        // Blocks work in whole words. A byte 0x5A written at offset 0x0D goes to offset 0x0C as
        // 0x5A00 with mask 0xFF00; a narrow read fetches the whole register and picks out its
        // lanes.
        uint32_t word = 0;
        uint32_t shift = 8 * (offset & 3U);
        offset &= ~3U;
        if (write && size == 4) {
          ok = block->Write32(offset, *value);
        } else if (write) {
          uint32_t mask = (size == 1 ? 0xFFU : 0xFFFFU) << shift;
          ok = block->WriteLanes(offset, (*value << shift) & mask, mask);
        } else {
          ok = block->Read32(offset, &word);
          if (ok) *value = size == 4 ? word : (word >> shift) & (size == 1 ? 0xFFU : 0xFFFFU);
        }
      }
    }
  }
  // A failed read gives zero, so the trace line below has a defined value to print.
  if (!ok && !write) *value = 0;
  trace_.Log(Layer::Bus, "%s%u 0x%08X %s 0x%0*X%s", write ? "write" : "read", 8 * size, addr,
             write ? "<-" : "->", static_cast<int>(2 * size), *value, ok ? "" : " BUS FAULT");
  return ok;
}

// Injected bus faults are not considered, so an access to a mapped address can still fail.
bool MemoryBus::Mapped(uint32_t addr, unsigned size, bool write) {
  if ((size != 1 && size != 2 && size != 4) || (addr & (size - 1)) != 0) return false;
  if (write && writeGuard && !writeGuard(addr)) return false;
  if (marginWords_.count(addr & ~3U)) return true;
  if (Inside(addr, size, ramBase_, ram_.size())) return true;
  if (Inside(addr, size, flashBase_, flash_.size())) return !write;
  for (const Region& r : extraRam_)
    if (Inside(addr, size, r.base, r.bytes.size())) return true;
  if (!cortex_) {
    const Window* w = WindowAt(addr);
    // The offset is rounded down to its word, as Access does before calling the block.
    return w && w->maps((addr - w->base) & ~3U, write);
  }
  uint32_t offset;
  // On Arm chain boards the whole 4 KiB page of a block counts as mapped, for writes too.
  return Block(addr, &offset) != nullptr;
}

bool MemoryBus::Read(uint32_t addr, unsigned size, uint32_t* value) { return Access(addr, size, false, value); }

bool MemoryBus::Write(uint32_t addr, unsigned size, uint32_t value) { return Access(addr, size, true, &value); }

// Reads byte by byte through Access, so each byte is traced and register blocks are really read.
// On failure `out` keeps the bytes before the failing address.
bool MemoryBus::Peek(uint32_t addr, uint32_t count, std::vector<uint8_t>* out) {
  out->clear();
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t v;
    if (!Read(addr + i, 1, &v)) return false;
    out->push_back(static_cast<uint8_t>(v));
  }
  return true;
}

// Stops at the first refused byte, such as one in flash; the bytes before it stay written.
bool MemoryBus::Poke(uint32_t addr, const std::vector<uint8_t>& data) {
  for (size_t i = 0; i < data.size(); ++i)
    if (!Write(addr + static_cast<uint32_t>(i), 1, data[i])) return false;
  return true;
}

}  // namespace sim
