// Faults injected into the model, from the board file's [faults] section or the control channel.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

struct Faults {
  // Bridge: the next `linkLostAfter`-th matching call answers status 4 (I/O error) and drops its
  // handle, as an unplugged probe does. `linkLostOp` is "write", "read", "queue" or "any".
  unsigned linkLostAfter = 0;
  std::string linkLostOp = "write";
  // Bridge: READ answers at most `shortReadMax` bytes, for the next `shortReadCount` reads.
  uint32_t shortReadMax = 0;
  unsigned shortReadCount = 0;
  // JTAG: TDO held at a level (no target, or a broken cable): -1 = not stuck.
  int tdoStuck = -1;
  // DAP: the next `dapWait` DPACC/APACC scans answer WAIT.
  unsigned dapWait = 0;
  // DAP: while nSRST is low the debug port does not answer (acknowledge 0b111).
  bool noDapInReset = false;
  // Bus: accesses that touch a range fault as unmapped memory does.
  struct Range {
    uint32_t base;
    uint32_t size;
  };
  std::vector<Range> busFaults;

  bool BusFault(uint32_t addr, unsigned size) const {
    for (const Range& r : busFaults)
      if (static_cast<uint64_t>(addr) + size > r.base && addr < static_cast<uint64_t>(r.base) + r.size) return true;
    return false;
  }
};

}  // namespace sim
