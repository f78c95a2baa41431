// The second-generation 32-bit core of the maker's parts (sim/boards/MAKER-DEVICES.md, "32-bit
// core"): its 64 KiB debug window (DBGSR, the event words, PC, the trap vector base, D0-D15,
// A0-A15, eight trigger units and kept words), run control, straight-line execution with code and
// data triggers and the debug instruction, traps and its resets. It sits behind the IO-client
// block, which reaches its window over the bus; the bus-master block gives it the debug enable and
// the trigger switch's run control (an armed core's go waits for the start trigger). A part may
// have up to three cores: core 0 is the master, a slave waits in the boot loop after a reset until
// it is released from outside or a debugger lets it go. The flash driver model plays a go at its
// image (Core.h, DriverCore). Its generation (`[zircel] generation`) picks the comparators and
// words of the window: the 1.x cores' bound and mode words, the 1.6 core's trigger units, the 2.0
// core's comparator pair blocks; run control, registers and the debug instruction are common.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "sim/Board.h"
#include "sim/BusMasterBlock.h"
#include "sim/Core.h"
#include "sim/CoreSightBlocks.h"
#include "sim/Faults.h"
#include "sim/MemoryBus.h"
#include "sim/Trace.h"

namespace sim {

class ZircelCore : public RegisterBlock, public DriverCore {
 public:
  enum class State { Running, Halted, InReset };
  static constexpr uint32_t kWindow = 0x10000;
  static constexpr uint32_t kDbgsr = 0xFD00, kExevt = 0xFD08, kCrevt = 0xFD0C, kSwevt = 0xFD10, kPc = 0xFE08,
                            kBtv = 0xFE24, kD0 = 0xFF00, kA0 = 0xFF80, kTrigger = 0xF000;
  static constexpr uint16_t kDebugInstruction = 0xA000;
  // Stop causes (DBGSR bits 8-12).
  static constexpr unsigned kCauseNone = 0, kCauseHalt = 1, kCauseDebug = 2, kCauseTrigger = 16;
  static constexpr unsigned kTrapClasses = 8;
  // Generation words: the 2.0 software event word and cache maintenance word, the 1.3.1
  // identification word; the 2.0 causes of the debug instruction and of data pair p (24 + p).
  static constexpr uint32_t kSwevt20 = 0xFD38, kCacheWord20 = 0x920C, kIdWord131 = 0xFE18;
  static constexpr unsigned kCauseDebug20 = 3, kCauseData20 = 24;
  using Generation = ZircelSetup::Generation;

  // Core `index` (0: the master) of the board's `[zircel] cores`.
  ZircelCore(const Board& board, MemoryBus& bus, BusMasterBlock& block, Faults& faults, Trace& trace,
             unsigned index = 0);

  // The trap vector base the boot code sets for core `index` at power-on (BTV's value until the
  // application or a debugger writes it).
  static uint32_t BootTrapTable(const Board& board, unsigned index);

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
  // The start trigger of the trigger switch: a waiting go goes.
  void StartTrigger();
  // The break trigger of the trigger switch: as a halt request.
  void BreakTrigger();
  // A slave in the boot loop is released (the control channel's `release`): it runs from `boot`.
  // null when it was, else why not.
  const char* ReleaseFromBootLoop();
  void SetRunHook(RunHook* hook) { hook_ = hook; }
  // Lets the flash driver finish a command whose time is over.
  void Advance() {
    if (hook_) hook_->Advance(*this);
  }

  // DriverCore
  DriverImage::Kind DriverKind() const override { return DriverImage::Kind::Zircel; }
  uint32_t DriverPc() const override { return pc_; }
  uint32_t DriverParam(unsigned i) const override { return d_[i & 7]; }
  void SetDriverParam(unsigned i, uint32_t value) override { d_[i & 7] = value; }
  void StopAtDriverEnd(uint32_t pc) override;

  // The running program's data access (the control channel's `access`); null when it was done, else
  // why not.
  const char* DataAccess(uint32_t addr, unsigned size, bool write, uint32_t* value);
  // The running core takes trap `cls`: null when it did, else why not.
  const char* Trap(unsigned cls, uint32_t tin);

  State CoreState() const { return state_; }
  bool Halted() const { return state_ == State::Halted; }
  bool Running() const { return state_ == State::Running; }
  bool InBootLoop() const { return bootLoop_; }
  bool GoWaiting() const { return goWaiting_; }
  unsigned Index() const { return index_; }
  uint32_t WindowBase() const { return windowBase_; }
  uint32_t Dbgsr() const;
  uint32_t Pc() const { return pc_; }
  Generation Gen() const { return gen_; }
  bool OneX() const { return gen_ == Generation::V12 || gen_ == Generation::V13 || gen_ == Generation::V131; }
  // The PC lies in the board's monitor window (`[zircel] monitor=on`).
  bool InMonitor() const;
  unsigned Cause() const { return cause_; }
  uint32_t D(unsigned i) const { return d_[i & 15]; }
  std::string StateText() const;

 private:
  bool Halt(unsigned cause, const char* why);
  void HaltRequest(const char* why);
  void Command(uint32_t value);
  void Go(const char* why);
  int CodeUnit(uint32_t pc) const;
  int DataUnit(uint32_t addr, unsigned size, bool write) const;
  bool RangeOf(unsigned n, uint32_t* lo, uint32_t* hi) const;
  // The stop cause of a comparator that matches (0: none), by generation.
  unsigned CodeCause(uint32_t pc) const;
  unsigned DataCause(uint32_t addr, unsigned size, bool write) const;
  // 1.x: the protection register sets (two on 1.2, four on 1.3 and 1.3.1); whether a set's ranges
  // trigger (1.2: both, else only `[zircel] prs_active`); the hits of pair p's code and data
  // comparators (bit 0 comparator 1, bit 1 comparator 2); whether its event's action halts (2; the
  // others are traced).
  unsigned Sets() const { return gen_ == Generation::V12 ? 2 : 4; }
  bool SetTriggers(unsigned set) const;
  unsigned Zr1CodeHits(unsigned p, uint32_t pc) const;
  unsigned Zr1DataHits(unsigned p, uint32_t addr, unsigned size, bool write) const;
  bool Zr1Acts(unsigned p, uint32_t event, uint32_t pc) const;
  unsigned SoftwareCause() const { return gen_ == Generation::V20 ? kCauseDebug20 : kCauseDebug; }
  bool SoftwareHalts() const;
  uint32_t Word(uint32_t offset) const;
  static bool Kept(uint32_t offset);
  bool KeptByGeneration(uint32_t offset) const;
  bool ComparatorWord(uint32_t offset) const;
  void CheckReserved(uint32_t offset, uint32_t value);
  void TraceRanges();
  void TraceRefused(uint32_t offset, bool write);

  MemoryBus& bus_;
  BusMasterBlock& block_;
  Faults& faults_;
  Trace& trace_;
  RunHook* hook_ = nullptr;
  unsigned index_;
  uint32_t windowBase_;
  uint32_t boot_, bootLoopPc_;
  unsigned stepsPerBatch_;
  Generation gen_;
  unsigned pairs_;
  uint32_t idWord_;
  bool monitor_;
  uint32_t monBase_, monSize_, monReturn_;
  unsigned prsActive_;
  State state_ = State::Running;
  uint32_t pc_ = 0;
  unsigned cause_ = kCauseNone;
  bool suspend_ = false, lastSuspend_ = false;
  bool compare_ = true;       // false for the first fetch after a go
  bool stuckTraced_ = false;  // the PC left flash and RAM (traced once)
  bool bootLoop_ = false;     // a slave waiting in the boot loop (halted, cause 0)
  bool goWaiting_ = false;    // an armed core's go waits for the start trigger
  bool driverRun_ = false;    // the flash driver plays this run
  uint32_t d_[16] = {}, a_[16] = {};
  uint32_t trEvt_[8] = {}, trAdr_[8] = {};
  uint32_t exevt_ = 0, crevt_ = 0, swevt_ = 0;
  std::map<uint32_t, uint32_t> kept_;
};

const char* ZircelStateName(ZircelCore::State s);

}  // namespace sim
