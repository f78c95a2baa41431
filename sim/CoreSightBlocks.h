// The memory-mapped debug components of the Cortex-M target on the private peripheral bus: the
// system control space, the DWT, the FPB and the CoreSight ROM table that lists them. Each one
// answers 32-bit register reads and writes at an offset within its 4 KiB block and carries the
// peripheral and component identification registers at 0xFD0..0xFFC.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/Trace.h"

namespace sim {

// The part numbers in the identification registers of a core's debug components and ROM table,
// as ARM publishes them for each core (designer ARM, revision 0).
struct CoreIdentity {
  uint16_t rom, scs, dwt, fpb;
  // By the board's [core] type: CORTEXM0, CORTEXM3 or CORTEXM4 (anything else, the Cortex-A/R types
  // among them: CORTEXM3).
  static CoreIdentity Of(const std::string& type);
};

class RegisterBlock {
 public:
  virtual ~RegisterBlock() = default;
  // false: the access faults on the bus.
  virtual bool Read32(uint32_t offset, uint32_t* value);
  virtual bool Write32(uint32_t offset, uint32_t value);
  // A byte or halfword write: `mask` selects the written lanes of the word. By default the other
  // lanes keep what Read32 returns.
  virtual bool WriteLanes(uint32_t offset, uint32_t value, uint32_t mask);

 protected:
  // pid: PID0..PID7 (PID0 first); cid: CID0..CID3.
  void SetIds(std::array<uint8_t, 8> pid, std::array<uint8_t, 4> cid) { pid_ = pid, cid_ = cid; }
  bool ReadId(uint32_t offset, uint32_t* value) const;

 private:
  std::array<uint8_t, 8> pid_{};
  std::array<uint8_t, 4> cid_{};
};

// What answers the registers of the system control space that belong to the core: AIRCR
// (0xD0C), DFSR (0xD30) and the debug registers DHCSR, DCRSR, DCRDR and DEMCR (0xDF0..0xDFC).
class DebugRegisterHandler {
 public:
  virtual ~DebugRegisterHandler() = default;
  virtual bool ReadDebug(uint32_t offset, uint32_t* value) = 0;
  // `mask` selects the written byte lanes (0xFFFFFFFF for a word write).
  virtual bool WriteDebug(uint32_t offset, uint32_t value, uint32_t mask) = 0;
};

// System control space at 0xE000E000: CPUID, VTOR and SCR here, AIRCR and the debug registers
// through the core that is attached (they read as zero without one). Every other offset reads as
// zero and ignores writes.
class SystemControlSpace : public RegisterBlock {
 public:
  SystemControlSpace(uint32_t cpuid, uint16_t part);
  bool Read32(uint32_t offset, uint32_t* value) override;
  bool Write32(uint32_t offset, uint32_t value) override;
  bool WriteLanes(uint32_t offset, uint32_t value, uint32_t mask) override;
  void Attach(DebugRegisterHandler* core) { core_ = core; }

  uint32_t vtor = 0, scr = 0;

 private:
  static bool CoreRegister(uint32_t offset) {
    return offset == 0xD0C || offset == 0xD30 || (offset >= 0xDF0 && offset <= 0xDFC);
  }
  uint32_t cpuid_;
  DebugRegisterHandler* core_ = nullptr;
};

// Data watchpoint and trace unit: the cycle counter, the PC sample register and the comparators
// (COMP, MASK, FUNCTION). The comparators match addresses: FUNCTION 4 the address of an executed
// instruction, 5 a data read, 6 a data write, 7 either; a match sets MATCHED (bit 24), which
// reading FUNCTION clears. Data value and cycle count matching are not modelled.
class Dwt : public RegisterBlock {
 public:
  struct Setup {
    unsigned comparators = 4;
    uint16_t functions = 0x00F1;  // FUNCTION values the comparators keep, bit n = value n
    unsigned maskMax = 31;        // a larger MASK is taken as this
    bool v6m = false;             // ARMv6-M: FUNCTION has no fields besides FUNCTION and MATCHED
    uint16_t part = 0x002;
  };
  static constexpr uint32_t kMatched = 1U << 24;

  Dwt(const Setup& setup, Trace& trace);
  bool Read32(uint32_t offset, uint32_t* value) override;
  bool Write32(uint32_t offset, uint32_t value) override;
  bool WriteLanes(uint32_t offset, uint32_t value, uint32_t mask) override;

  // The core executes the instruction at `pc` / makes a data access: every comparator that
  // matches sets MATCHED; true when one did.
  bool MatchInstruction(uint32_t pc);
  bool MatchData(uint32_t addr, unsigned size, bool write);

  uint32_t ctrl = 0, cyccnt = 0, pcsr = 0xFFFFFFFF;
  struct Comparator {
    uint32_t comp = 0, mask = 0, function = 0;
  };
  std::vector<Comparator> comparators;

 private:
  // The register at `offset` without the side effect of a read.
  bool Stored(uint32_t offset, uint32_t* value) const;
  bool Covers(const Comparator& c, uint32_t addr, unsigned size) const;
  Setup setup_;
  Trace& trace_;
};

// Flash patch and breakpoint unit (the breakpoint unit of ARMv6-M): FP_CTRL, FP_REMAP (ARMv7-M
// only) and the comparators, code comparators first. An enabled code comparator with REPLACE
// 01, 10 or 11 puts a breakpoint on the lower, the upper or both halfwords of its word in the
// code region (below 0x20000000); remapping is not modelled.
class Fpb : public RegisterBlock {
 public:
  Fpb(unsigned codeComparators, unsigned literalComparators, bool v6m, uint16_t part, Trace& trace);
  bool Read32(uint32_t offset, uint32_t* value) override;
  bool Write32(uint32_t offset, uint32_t value) override;

  // Whether the unit breaks on the instruction at `pc`.
  bool Breakpoint(uint32_t pc) const;

  bool enabled = false;
  uint32_t remap = 0;
  std::vector<uint32_t> comparators;  // code comparators first, then literal ones

 private:
  unsigned code_, literal_;
  bool v6m_;
  Trace& trace_;
};

// A class 1 ROM table whose entries point at the given component bases, ended by a zero entry.
class RomTable : public RegisterBlock {
 public:
  RomTable(uint32_t base, const std::vector<uint32_t>& components, uint16_t part);
  bool Read32(uint32_t offset, uint32_t* value) override;
  bool Write32(uint32_t offset, uint32_t value) override;

 private:
  std::vector<uint32_t> entries_;
};

}  // namespace sim
