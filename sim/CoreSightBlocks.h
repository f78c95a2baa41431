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
  explicit SystemControlSpace(uint32_t cpuid);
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
