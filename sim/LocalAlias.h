// The system aliases of the 1.x cores' local memories (sim/boards/MAKER-DEVICES.md, "Generations
// of the 32-bit core"): 0xE8000000-0xE83FFFFF reaches 0xC0000000, 0xE8400000-0xE84FFFFF reaches
// 0xD0000000 and 0xE8500000-0xE85FFFFF reaches 0xD4000000, whatever the bus has there.
#pragma once

#include <cstdint>

#include "sim/CoreSightBlocks.h"
#include "sim/MemoryBus.h"

namespace sim {

class LocalAlias : public RegisterBlock {
 public:
  static constexpr uint32_t kBase = 0xE8000000, kSize = 0x600000;

  explicit LocalAlias(MemoryBus& bus) : bus_(bus) {}

  // The local address an offset from kBase stands for.
  static uint32_t Target(uint32_t offset);
  bool Maps(uint32_t offset, bool write) { return bus_.Mapped(Target(offset), 4, write); }

  bool Read32(uint32_t offset, uint32_t* value) override { return bus_.Read(Target(offset), 4, value); }
  bool Write32(uint32_t offset, uint32_t value) override { return bus_.Write(Target(offset), 4, value); }
  bool WriteLanes(uint32_t offset, uint32_t value, uint32_t mask) override;

 private:
  MemoryBus& bus_;
};

}  // namespace sim
