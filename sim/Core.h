// The Cortex-M core as a debugger sees it: its registers, whether it runs, sleeps, is halted or is
// held in reset, and the debug registers of the system control space that control it (DHCSR,
// DCRSR, DCRDR, DEMCR, DFSR) with AIRCR's reset request. On a board with `steps_per_batch` a
// running core executes straight-line code: each instruction only moves the PC past itself (16
// or 32 bits by its first halfword), except that a BKPT, an FPB breakpoint or a DWT PC match
// halts the core on it. Data accesses come from the control channel (`access`) and may hit a DWT
// watchpoint. Without `steps_per_batch` the PC stays where it is while instructions "retire".
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "sim/Board.h"
#include "sim/CoreSightBlocks.h"
#include "sim/DriverImage.h"
#include "sim/MemoryBus.h"
#include "sim/Trace.h"

namespace sim {

// A core the flash driver model can play a run on (the Cortex-M core here, the maker's 32-bit core
// in ZircelCore.h): the kind of image it runs, the PC of a start, its eight parameter registers
// (R0-R7, D0-D7) and the stop at the image's stop halfword.
class DriverCore {
 public:
  virtual DriverImage::Kind DriverKind() const = 0;
  virtual uint32_t DriverPc() const = 0;
  virtual uint32_t DriverParam(unsigned i) const = 0;
  virtual void SetDriverParam(unsigned i, uint32_t value) = 0;
  virtual void StopAtDriverEnd(uint32_t pc) = 0;
  // The bytes at `addr` where they are memory of the core itself rather than the bus's RAM (the
  // 16-bit core's program RAM window), else null.
  virtual const uint8_t* DriverCode(uint32_t /*addr*/, uint32_t /*size*/) const { return nullptr; }

 protected:
  ~DriverCore() = default;
};

// What watches the core being let go by the debugger: the flash driver model. `Released` comes
// when the debugger resumes a halted core (not a step) that can run, and answers whether the
// hook now plays the running program (the core then executes nothing itself); `Stopped` when a
// halt or a reset ends the run; `Advance` before every access to the debug registers and every
// probe batch, so work that ends in time is finished before the debugger looks.
class RunHook {
 public:
  virtual ~RunHook() = default;
  virtual bool Released(DriverCore& core) = 0;
  virtual void Stopped() = 0;
  virtual void Advance(DriverCore& core) = 0;
};

class Core : public DebugRegisterHandler, public DriverCore {
 public:
  enum class State { Running, Halted, InReset };

  // DHCSR: control bits (written with DBGKEY in the upper half) and status bits (read).
  static constexpr uint32_t kDbgKey = 0xA05F0000U;
  static constexpr uint32_t kCDebugEn = 1U << 0, kCHalt = 1U << 1, kCStep = 1U << 2, kCMaskInts = 1U << 3,
                            kCSnapStall = 1U << 5;
  static constexpr uint32_t kSRegRdy = 1U << 16, kSHalt = 1U << 17, kSSleep = 1U << 18, kSLockup = 1U << 19,
                            kSRetireSt = 1U << 24, kSResetSt = 1U << 25;
  // DCRSR
  static constexpr uint32_t kRegWnR = 1U << 16;
  // DEMCR
  static constexpr uint32_t kVcCoreReset = 1U << 0, kTrcEna = 1U << 24;
  // DFSR
  static constexpr uint32_t kHalted = 1U << 0, kBkpt = 1U << 1, kDwtTrap = 1U << 2, kVCatch = 1U << 3,
                            kExternal = 1U << 4;
  // AIRCR
  static constexpr uint32_t kVectKey = 0x05FA0000U, kVectReset = 1U << 0, kVectClrActive = 1U << 1,
                            kSysResetReq = 1U << 2;
  // Register numbers of DCRSR.REGSEL.
  static constexpr unsigned kSp = 13, kLr = 14, kPc = 15, kXpsr = 16, kMsp = 17, kPsp = 18, kSpecial = 20,
                            kFpscr = 0x21, kS0 = 0x40;

  Core(const Board& board, MemoryBus& bus, Trace& trace);

  // The length in bytes of the Thumb instruction that starts with this halfword: 4 when its top
  // five bits are 0b11101, 0b11110 or 0b11111, else 2.
  static unsigned InstructionLength(uint16_t firstHalfword) { return (firstHalfword >> 11) >= 0x1D ? 4 : 2; }

  // A probe batch arrived: a running core retires the board's steps_per_batch instructions.
  void ProbeBatch() { Execute(stepsPerBatch_); }
  // Executes up to `steps` instructions while the core runs (awake, not locked up, not played by
  // the run hook).
  void Execute(unsigned steps);
  // One data access of the running program (1, 2 or 4 bytes, aligned); a DWT comparator that
  // watches it halts the core. nullptr when done, else why it was refused.
  const char* DataAccess(uint32_t addr, unsigned size, bool write, uint32_t* value);
  // The program sleeps (S_SLEEP; nothing retires) or wakes; only a running core can go to sleep.
  // A halt or a reset wakes it.
  bool SetSleep(bool sleep);

  // Power-on: the debug registers clear, then the core resets and runs from the vector table.
  void PowerOn();
  // The nSRST pin: while asserted the core is held in reset; on release it fetches SP and PC from
  // the vector table and halts if the debugger asked for it.
  void SetResetPin(bool asserted);

  // DebugRegisterHandler: AIRCR (0xD0C), DFSR (0xD30) and DHCSR..DEMCR (0xDF0..0xDFC).
  bool ReadDebug(uint32_t offset, uint32_t* value) override;
  bool WriteDebug(uint32_t offset, uint32_t value, uint32_t mask) override;

  void SetRunHook(RunHook* hook) { hook_ = hook; }
  // The running program reached a BKPT at `pc`: Debug state with DFSR.BKPT.
  void StopAtBreakpoint(uint32_t pc);

  // DriverCore
  DriverImage::Kind DriverKind() const override { return DriverImage::Kind::CortexM; }
  uint32_t DriverPc() const override { return pc_; }
  uint32_t DriverParam(unsigned i) const override { return r_[i & 7]; }
  void SetDriverParam(unsigned i, uint32_t value) override { r_[i & 7] = value; }
  void StopAtDriverEnd(uint32_t pc) override { StopAtBreakpoint(pc); }

  State GetState() const { return state_; }
  bool Lockup() const { return lockup_; }
  // Register by DCRSR number; false for numbers that select nothing on this core.
  bool ReadRegister(unsigned n, uint32_t* value) const;
  bool WriteRegister(unsigned n, uint32_t value);
  uint32_t Dhcsr() const { return dhcsr_; }
  uint32_t Demcr() const { return demcr_; }
  uint32_t Dfsr() const { return dfsr_; }
  // "core=halted pc=0x... ..." for the control channel's `state`.
  std::string StateText() const;

 private:
  void Reset(const char* why);  // the core's reset: registers and the vector fetch
  void Release();               // leaving reset: run, or halt when asked
  void Halt(uint32_t reason);
  void Run();
  bool Executing() const;
  void ExecuteOne();
  // A breakpoint debug event (BKPT or FPB): Debug state with DFSR.BKPT, or, with halting debug
  // off, a fault this model cannot take: lockup.
  void BreakpointEvent();
  void Transfer(uint32_t dcrsr);
  void UpdatePcSample();
  const char* StateName() const;

  MemoryBus& bus_;
  Trace& trace_;
  RunHook* hook_ = nullptr;
  const unsigned stepsPerBatch_;
  const bool fpu_, v6m_;
  State state_ = State::Running;
  bool lockup_ = false;
  bool sleeping_ = false;   // asleep while running (S_SLEEP)
  bool hooked_ = false;     // the run hook plays this run
  bool regRdy_ = false;     // the last DCRSR transfer completed
  bool resetSt_ = false;    // reset since DHCSR was last read
  bool retireSt_ = false;   // an instruction retired since DHCSR was last read
  uint32_t dhcsr_ = 0;      // the control bits
  uint32_t dcrdr_ = 0, demcr_ = 0, dfsr_ = 0;
  uint32_t prigroup_ = 0;
  std::array<uint32_t, 13> r_{};  // R0-R12
  uint32_t lr_ = 0, pc_ = 0, xpsr_ = 0, msp_ = 0, psp_ = 0;
  uint8_t control_ = 0, faultmask_ = 0, basepri_ = 0, primask_ = 0;
  std::array<uint32_t, 32> s_{};  // S0-S31 (boards with `fpu`)
  uint32_t fpscr_ = 0;
};

}  // namespace sim
