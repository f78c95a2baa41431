// The 16-bit core of the maker's 16-bit families as its debug unit shows it (sim/boards/
// MAKER-DEVICES.md, "The 16-bit core's debug unit"): the debug status and command word 0xF0FC with
// the debug preparation, the trigger window 0xF0EC/0xF0EE onto three equal comparators and one
// range comparator, the event words 0xF0F0 (trigger), 0xF0F2 (break input) and 0xF0F4 (software
// break), the identifiers 0xF07C/0xF07E, the RAM window 0xE00000-0xE01FFF that takes whole 16-bit
// accesses only, and straight-line execution from the instruction pointer. The core's run state is
// the IO-client block's; this class halts and resumes it there.
// As its target interface drives it (MAKER-DEVICES.md, "The 16-bit core as its target interface
// drives it"; boards with [core16]): traps onto the vectors, the trigger actions and the break
// input, the monitor-extension stub whose call plays the flash driver (FlashDriver.h) when the
// called address holds its image, and the newer parts' clock unit. The context words live in the
// register page (FamilyRegisters.h).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "sim/Board.h"
#include "sim/Core.h"
#include "sim/IoClient.h"
#include "sim/MemoryBus.h"
#include "sim/Trace.h"

namespace sim {

class OstrelCore : public PageHook, public DriverCore {
 public:
  static constexpr uint32_t kStatus = 0xF0FC, kSelect = 0xF0EC, kData = 0xF0EE, kTrigger = 0xF0F0, kBreakInput = 0xF0F2,
                            kSoftware = 0xF0F4, kChipId = 0xF07C, kMakerId = 0xF07E;
  static constexpr uint32_t kWindow = 0xE00000, kWindowSize = 0x2000;
  static constexpr uint16_t kBreakInstruction = 0x008C;
  // Commands written to 0xF0FC.
  static constexpr uint16_t kResume = 0x0001, kHalt = 0x0018, kForceBreak = 0x0019, kStep = 0x001B;
  // 0xF0FC as read: bit 0 prepared, bit 1 not yet prepared, bits 2-3 halted, and the stop cause:
  // bit 14 the break instruction, bit 15 a comparator (bit 8 + i equal comparator i, bit 7 the range).
  static constexpr uint16_t kPrepared = 0x0001, kUnprepared = 0x0002, kHaltedBits = 0x000C, kCauseRange = 0x0080,
                            kCauseEqual0 = 0x0100, kCauseSoftware = 0x4000, kCauseComparator = 0x8000;
  // The comparator registers behind the trigger window: equal comparators 0-2, the range's lower
  // and upper limits (selector words 0x000, 0x100, 0x200, 0x400, 0x500).
  static constexpr unsigned kComparators = 5, kLower = 3, kUpper = 4;
  // 0xF0FC bit 13: the break input stopped the core (halt reason pattern 001).
  static constexpr uint16_t kCauseBreakInput = 0x2000;
  // Context words of the register page and the trap flags (also the break qualifier).
  static constexpr uint32_t kCp = 0xFE10, kSp = 0xFE12, kStackPage = 0xFF0C, kVectorSegment = 0xFF12,
                            kVectorControl = 0xFE18, kTrapFlags = 0xFFAC;
  // The clock unit of the newer parts ([core16] clock_unit=on) and the clock status word.
  static constexpr uint32_t kClockStatus = 0xF0BC, kClk0 = 0xF1B4, kClkFeedback = 0xF1B8, kClkInput = 0xF1BA,
                            kClkControl = 0xF1BC, kClkOutput = 0xF1BE, kClkAe = 0xF1AE, kClk4a = 0xFF4A;
  // The monitor-extension call stub, recognised byte for byte; its break word is at +8.
  static constexpr uint8_t kStub[16] = {0xA5, 0x5A, 0xA5, 0xA5, 0xEC, 0x04, 0xBB, 0x01,
                                        0x8C, 0x00, 0xEC, 0xF0, 0xEC, 0xF1, 0xDB, 0x00};

  OstrelCore(const Board& board, MemoryBus& bus, IoClientBlock& io, Trace& trace);
  // The flash driver that a stub call may start (FlashDriver.h).
  void SetRunHook(RunHook* hook) { hook_ = hook; }

  // Boards with a 16-bit client carry the unit.
  bool Present() const { return present_; }

  bool Claims(uint32_t addr) const override;
  bool Read(uint32_t addr, uint32_t* value) override;
  bool WriteAllowed(uint32_t addr, unsigned size) override;
  void Write(uint32_t addr, unsigned size, uint32_t value) override;

  // Every reset of the device: the debug unit's registers clear, the preparation is undone.
  void Reset();
  void ProbeBatch() { Execute(stepsPerBatch_); }
  void Execute(unsigned steps);
  // The running program's data access (the control channel's `access`); null when done, else why not.
  const char* DataAccess(uint32_t addr, unsigned size, bool write, uint32_t* value);
  // The control channel's `trap nmi|stkof|stkuf|classb BIT` and `break-input`: null when done, else why not.
  const char* Trap(const std::string& kind, unsigned bit);
  const char* BreakInput();
  // The clock unit's output in Hz: oscillator / P x N / K.
  uint32_t ClockHz() const;

  // DriverCore: the called function's address, R8-R15 at CP + 16, the stub's break word.
  DriverImage::Kind DriverKind() const override { return DriverImage::Kind::Ostrel; }
  uint32_t DriverPc() const override { return callee_; }
  uint32_t DriverParam(unsigned i) const override;
  void SetDriverParam(unsigned i, uint32_t value) override;
  void StopAtDriverEnd(uint32_t pc) override;
  const uint8_t* DriverCode(uint32_t addr, uint32_t size) const override;

  uint16_t Status() const;
  uint32_t Comparator(unsigned i) const { return cmp_[i % kComparators]; }
  uint16_t Cause() const { return cause_; }
  std::string StateText() const;

 private:
  bool Running() const;
  void Command(uint16_t value);
  // Executes the instruction at the instruction pointer; false when the core halted before it.
  bool StepOne(bool compare);
  bool Fetch(uint32_t addr, uint16_t* op) const;
  // The trigger unit's verdict for the instruction pointer (`ip`) or a data access: 0 or the
  // stop cause of the comparator that fires.
  uint16_t Trigger(uint32_t ip, bool isCode, uint32_t addr, unsigned size, bool write) const;
  void Stop(uint16_t cause, const char* why);
  // The trigger's action on a match: 1 halts, 2 and 3 are traced only.
  void Act(uint16_t cause, const char* why);
  // A 16-bit word as the core reads and writes it: the window, the register page or the bus.
  bool Word(uint32_t addr, uint16_t* value) const;
  bool SetWord(uint32_t addr, uint16_t value);
  bool AtStub(uint32_t ip) const;
  // The resume at the stub: calls the function at [CP]:[CP+2].
  void CallFromStub(uint32_t stub);
  bool ClockRegister(uint32_t reg) const;
  uint16_t ReadClockStatus();

  MemoryBus& bus_;
  IoClientBlock& io_;
  Trace& trace_;
  bool present_;
  unsigned stepsPerBatch_;
  uint16_t ids_[2];
  std::vector<uint8_t> window_;
  uint32_t cmp_[kComparators] = {};
  uint16_t select_ = 0;
  bool selectValid_ = true;
  uint16_t trigger_ = 0, breakInput_ = 0, software_ = 0;
  uint16_t cause_ = 0;
  bool prepared_ = false;
  bool compare_ = true;       // false for the first fetch after a resume
  bool stuckTraced_ = false;  // the instruction pointer left the memory (traced once)
  const Core16Setup& core16_;
  RunHook* hook_ = nullptr;
  bool driverRuns_ = false;  // a stub call plays the flash driver
  uint32_t callee_ = 0, stub_ = 0;
  // The clock unit: its words, and the 0xF0BC reads left until a divider step ends and until
  // the lock bit follows 0xF1B8 bit 0.
  std::map<uint32_t, uint16_t> clock_;
  unsigned stepReads_ = 0, lockReads_ = 0;
  bool stepDone_ = true, unlocked_ = true;
};

}  // namespace sim
