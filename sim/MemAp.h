// ADIv5 MEM-AP (an AHB access port) in front of the target's system bus: CSW, TAR, DRW, the
// banked data registers, CFG, BASE and IDR. TAR auto-increments within its 1 KiB block only, as
// the architecture guarantees no more.
#pragma once

#include <cstdint>

#include "sim/MemoryBus.h"
#include "sim/Trace.h"

namespace sim {

class MemAp {
 public:
  static constexpr uint32_t kIdr = 0x24770011;  // AHB-AP, MEM-AP class, ARM's JEP106 code

  MemAp(MemoryBus& bus, Trace& trace, uint32_t romTable) : bus_(bus), trace_(trace), romTable_(romTable) {}

  // AP register access at address (bank << 4 | A[3:2] << 2). false: the transfer faulted on the
  // bus; the debug port then sets STICKYERR.
  bool Read(uint8_t addr, uint32_t* value);
  bool Write(uint8_t addr, uint32_t value);
  void Reset();

  uint32_t Csw() const { return csw_ | (1U << 6); }  // DeviceEn: the bus is always reachable
  uint32_t Tar() const { return tar_; }

 private:
  bool Transfer(uint32_t addr, bool write, uint32_t* lanes);
  void Increment();

  MemoryBus& bus_;
  Trace& trace_;
  uint32_t romTable_;
  uint32_t csw_ = 0x03000002;
  uint32_t tar_ = 0;
};

}  // namespace sim
