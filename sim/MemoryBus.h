// The target's system bus as the debug access port sees it: RAM (and any extra RAM), flash that
// is read-only on the bus, and the debug components on the private peripheral bus (Cortex-M boards) or the register
// windows attached to it (boards of the maker's chain: the bus-master block, a core's debug window). Every other
// address faults. Boards of the maker's 32-bit family (`[zircel]`) also have the flash's margin control words
// 0xF8002018, 0xF800201C and 0xF8004018: they read back what was written, or 0 with `[driver] margin_refuse=on`
// (before any RAM that covers them).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sim/Board.h"
#include "sim/CoreSightBlocks.h"
#include "sim/Faults.h"
#include "sim/Trace.h"

namespace sim {

class MemoryBus {
 public:
  MemoryBus(const Board& board, Faults& faults, Trace& trace);

  // One bus transfer of `size` bytes (1, 2 or 4) at an address aligned to the size. The value
  // is the datum itself, not placed on byte lanes. false: a bus fault.
  bool Read(uint32_t addr, unsigned size, uint32_t* value);
  bool Write(uint32_t addr, unsigned size, uint32_t value);

  // The control channel's access: bytes in any alignment, by byte transfers. Poke cannot change
  // flash either.
  bool Peek(uint32_t addr, uint32_t count, std::vector<uint8_t>* out);
  bool Poke(uint32_t addr, const std::vector<uint8_t>& data);

  // The flash array, for flash-dump and flash-load (and the flash driver model later).
  std::vector<uint8_t>& Flash() { return flash_; }
  std::vector<uint8_t>& Ram() { return ram_; }
  uint32_t FlashBase() const { return flashBase_; }
  uint32_t RamBase() const { return ramBase_; }

  // An instruction fetch by the core: a halfword of flash or RAM (with `extraRam`, of the extra RAM
  // too), without trace or injected faults.
  bool Fetch(uint32_t addr, uint16_t* halfword, bool extraRam = false) const;

  // Whether a transfer would reach memory or a register (no fault injected), without doing it.
  bool Mapped(uint32_t addr, unsigned size, bool write);

  // Boards of the maker's chain: a register block at [base, base + size), addressed by the offset
  // from base; `maps` tells which offsets answer (for a write: take it).
  void Attach(uint32_t base, uint32_t size, RegisterBlock* block,
              std::function<bool(uint32_t offset, bool write)> maps);
  // Asked before every write to memory or a register: false refuses it as a bus fault.
  std::function<bool(uint32_t addr)> writeGuard;

  SystemControlSpace& Scs() { return *scs_; }
  Dwt& DwtUnit() { return *dwt_; }
  Fpb& FpbUnit() { return *fpb_; }

 private:
  bool Access(uint32_t addr, unsigned size, bool write, uint32_t* value);
  RegisterBlock* Block(uint32_t addr, uint32_t* offset);

  Faults& faults_;
  Trace& trace_;
  uint32_t flashBase_, ramBase_, romBase_;
  std::vector<uint8_t> flash_, ram_;
  struct Region {
    uint32_t base;
    std::vector<uint8_t> bytes;
  };
  std::vector<Region> extraRam_;
  std::unique_ptr<SystemControlSpace> scs_;
  std::unique_ptr<Dwt> dwt_;
  std::unique_ptr<Fpb> fpb_;
  std::unique_ptr<RomTable> rom_;
  bool cortex_;
  struct Window {
    uint32_t base, size;
    RegisterBlock* block;
    std::function<bool(uint32_t, bool)> maps;
  };
  std::vector<Window> windows_;
  const Window* WindowAt(uint32_t addr) const;
  std::map<uint32_t, uint32_t> marginWords_;  // by address
  bool marginRefuse_ = false;
  // A transfer to a margin control word; false when the address is none.
  bool MarginAccess(uint32_t addr, unsigned size, bool write, uint32_t* value);
};

}  // namespace sim
