// The second-generation 32-bit core of the maker's parts (sim/boards/MAKER-DEVICES.md, "32-bit
// core"): its 64 KiB debug window (DBGSR, the event words, PC, the trap vector base, D0-D15,
// A0-A15, eight trigger units and kept words), run control, straight-line execution with code and
// data triggers and the debug instruction, traps and its resets. It sits behind the IO-client
// block, which reaches its window over the bus; the bus-master block gives it the debug enable.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "sim/Board.h"
#include "sim/BusMasterBlock.h"
#include "sim/CoreSightBlocks.h"
#include "sim/Faults.h"
#include "sim/MemoryBus.h"
#include "sim/Trace.h"

namespace sim {

class ZircelCore : public RegisterBlock {
 public:
  enum class State { Running, Halted, InReset };
  static constexpr uint32_t kWindow = 0x10000;
  static constexpr uint32_t kDbgsr = 0xFD00, kExevt = 0xFD08, kCrevt = 0xFD0C, kSwevt = 0xFD10, kPc = 0xFE08,
                            kBtv = 0xFE24, kD0 = 0xFF00, kA0 = 0xFF80, kTrigger = 0xF000;
  static constexpr uint16_t kDebugInstruction = 0xA000;
  // Stop causes (DBGSR bits 8-12).
  static constexpr unsigned kCauseNone = 0, kCauseHalt = 1, kCauseDebug = 2, kCauseTrigger = 16;
  static constexpr unsigned kTrapClasses = 8;

  ZircelCore(const Board& board, MemoryBus& bus, BusMasterBlock& block, Faults& faults, Trace& trace);

  bool Read32(uint32_t offset, uint32_t* value) override;
  bool Write32(uint32_t offset, uint32_t value) override;
  bool Maps(uint32_t offset) const;

  // A reset: the trigger and event registers and the cause clear, PC := boot; the core is in reset
  // while `held`, else halted (`halt`) or running.
  void Reset(bool halt, bool held, const char* why);
  // The reset that held the core ends: it halts at boot (`halt`) or runs.
  void Release(bool halt, const char* why);
  // Before each probe batch: a running core retires the board's steps.
  void ProbeBatch() { Execute(stepsPerBatch_); }
  void Execute(unsigned steps);
  // The running program's data access (the control channel's `access`); null when it was done, else
  // why not.
  const char* DataAccess(uint32_t addr, unsigned size, bool write, uint32_t* value);
  // The running core takes trap `cls`: null when it did, else why not.
  const char* Trap(unsigned cls, uint32_t tin);

  State CoreState() const { return state_; }
  bool Halted() const { return state_ == State::Halted; }
  uint32_t Dbgsr() const;
  uint32_t Pc() const { return pc_; }
  unsigned Cause() const { return cause_; }
  uint32_t D(unsigned i) const { return d_[i & 15]; }
  std::string StateText() const;

 private:
  bool Halt(unsigned cause, const char* why);
  void Command(uint32_t value);
  int CodeUnit(uint32_t pc) const;
  int DataUnit(uint32_t addr, unsigned size, bool write) const;
  bool RangeOf(unsigned n, uint32_t* lo, uint32_t* hi) const;
  static bool Kept(uint32_t offset);

  MemoryBus& bus_;
  BusMasterBlock& block_;
  Faults& faults_;
  Trace& trace_;
  uint32_t boot_;
  unsigned stepsPerBatch_;
  State state_ = State::Running;
  uint32_t pc_ = 0;
  unsigned cause_ = kCauseNone;
  bool suspend_ = false, lastSuspend_ = false;
  bool compare_ = true;       // false for the first fetch after a go
  bool stuckTraced_ = false;  // the PC left flash and RAM (traced once)
  uint32_t d_[16] = {}, a_[16] = {};
  uint32_t trEvt_[8] = {}, trAdr_[8] = {};
  uint32_t exevt_ = 0, crevt_ = 0, swevt_ = 0;
  std::map<uint32_t, uint32_t> kept_;
};

const char* ZircelStateName(ZircelCore::State s);

}  // namespace sim
