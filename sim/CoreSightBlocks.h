// The memory-mapped debug components of the Cortex-M target on the private peripheral bus: the
// system control space, the DWT, the FPB and the CoreSight ROM table that lists them. Each one
// answers 32-bit register reads and writes at an offset within its 4 KiB block and carries the
// peripheral and component identification registers at 0xFD0..0xFFC.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace sim {

class RegisterBlock {
 public:
  virtual ~RegisterBlock() = default;
  // false: the access faults on the bus.
  virtual bool Read32(uint32_t offset, uint32_t* value);
  virtual bool Write32(uint32_t offset, uint32_t value);

 protected:
  // pid: PID0..PID7 (PID0 first); cid: CID0..CID3.
  void SetIds(std::array<uint8_t, 8> pid, std::array<uint8_t, 4> cid) { pid_ = pid, cid_ = cid; }
  bool ReadId(uint32_t offset, uint32_t* value) const;

 private:
  std::array<uint8_t, 8> pid_{};
  std::array<uint8_t, 4> cid_{};
};

// System control space at 0xE000E000: CPUID, VTOR, AIRCR, SCR and the debug registers. The
// debug registers keep what is written (DHCSR only with its key); the core model gives them
// their behaviour. Every other offset reads as zero and ignores writes.
class SystemControlSpace : public RegisterBlock {
 public:
  explicit SystemControlSpace(uint32_t cpuid);
  bool Read32(uint32_t offset, uint32_t* value) override;
  bool Write32(uint32_t offset, uint32_t value) override;

  uint32_t dhcsr = 0, dcrsr = 0, dcrdr = 0, demcr = 0, dfsr = 0;
  uint32_t vtor = 0, scr = 0, aircr = 0;

 private:
  uint32_t cpuid_;
};

class Dwt : public RegisterBlock {
 public:
  explicit Dwt(unsigned comparators);
  bool Read32(uint32_t offset, uint32_t* value) override;
  bool Write32(uint32_t offset, uint32_t value) override;

  uint32_t ctrl = 0, cyccnt = 0, pcsr = 0xFFFFFFFF;
  struct Comparator {
    uint32_t comp = 0, mask = 0, function = 0;
  };
  std::vector<Comparator> comparators;
};

class Fpb : public RegisterBlock {
 public:
  Fpb(unsigned codeComparators, unsigned literalComparators);
  bool Read32(uint32_t offset, uint32_t* value) override;
  bool Write32(uint32_t offset, uint32_t value) override;

  bool enabled = false;
  uint32_t remap = 0;
  std::vector<uint32_t> comparators;  // code comparators first, then literal ones

 private:
  unsigned code_, literal_;
};

// A class 1 ROM table whose entries point at the given component bases, ended by a zero entry.
class RomTable : public RegisterBlock {
 public:
  RomTable(uint32_t base, const std::vector<uint32_t>& components);
  bool Read32(uint32_t offset, uint32_t* value) override;
  bool Write32(uint32_t offset, uint32_t value) override;

 private:
  std::vector<uint32_t> entries_;
};

}  // namespace sim
