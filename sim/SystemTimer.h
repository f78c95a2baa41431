// The system timer of the maker's second-generation parts (sim/boards/MAKER-DEVICES.md, "System
// timer"): a counter that advances by `[stm] ticks_per_batch` before each probe batch while core 0
// runs and the clock is on, its clock control and suspend words, and TIM0-TIM3, the counter shifted
// right by 0, 4, 8 and 12.
#pragma once

#include <cstdint>

#include "sim/Board.h"
#include "sim/CoreSightBlocks.h"
#include "sim/Trace.h"

namespace sim {

class SystemTimer : public RegisterBlock {
 public:
  static constexpr uint32_t kSize = 0x100;
  static constexpr uint32_t kClc = 0x00, kSuspend = 0x04, kTim0 = 0x10;
  static constexpr uint32_t kDisabled = 1U << 1, kClcBits = kDisabled | 0x700U;

  SystemTimer(const Board& board, Trace& trace) : trace_(trace), ticksPerBatch_(board.stm.ticksPerBatch) {}

  bool Read32(uint32_t offset, uint32_t* value) override;
  bool Write32(uint32_t offset, uint32_t value) override;
  static bool Maps(uint32_t offset, bool write);

  // Before each probe batch: the counter advances while core 0 runs.
  void ProbeBatch(bool coreRunning);
  void Reset();
  uint64_t Counter() const { return counter_; }

 private:
  Trace& trace_;
  uint64_t ticksPerBatch_;
  uint64_t counter_ = 0;
  uint32_t clc_ = 0, suspend_ = 0;
};

}  // namespace sim
