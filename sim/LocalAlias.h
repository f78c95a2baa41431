// The system aliases of the 1.x cores' local memories (sim/boards/MAKER-DEVICES.md, "Generations
// of the 32-bit core"): 0xE8000000-0xE83FFFFF reaches 0xC0000000, 0xE8400000-0xE84FFFFF reaches
// 0xD0000000 and 0xE8500000-0xE85FFFFF reaches 0xD4000000, whatever the bus has there. On the
// second-generation parts with several cores core 0's local memories are seen at 0x70000000:
// 0x70000000-0x700FFFFF reaches 0xD0000000 and 0x70100000-0x703FFFFF reaches 0xC0000000.
#pragma once

#include <cstdint>

#include "sim/CoreSightBlocks.h"
#include "sim/MemoryBus.h"

namespace sim {

class LocalAlias : public RegisterBlock {
 public:
  static constexpr uint32_t kBase = 0xE8000000, kSize = 0x600000;
  static constexpr uint32_t kCore0Base = 0x70000000, kCore0Size = 0x400000;

  // `core0`: the second-generation view at kCore0Base, else the 1.x view at kBase.
  explicit LocalAlias(MemoryBus& bus, bool core0 = false) : bus_(bus), core0_(core0) {}

  uint32_t Base() const { return core0_ ? kCore0Base : kBase; }
  uint32_t Size() const { return core0_ ? kCore0Size : kSize; }
  // The local address an offset from Base() stands for.
  uint32_t Target(uint32_t offset) const;
  bool Maps(uint32_t offset, bool write) { return bus_.Mapped(Target(offset), 4, write); }

  bool Read32(uint32_t offset, uint32_t* value) override { return bus_.Read(Target(offset), 4, value); }
  bool Write32(uint32_t offset, uint32_t value) override { return bus_.Write(Target(offset), 4, value); }
  bool WriteLanes(uint32_t offset, uint32_t value, uint32_t mask) override;

 private:
  MemoryBus& bus_;
  bool core0_;
};

}  // namespace sim
