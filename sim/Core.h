// The Cortex-M core as a debugger sees it: its registers, whether it runs, is halted or is held
// in reset, and the debug registers of the system control space that control it (DHCSR, DCRSR,
// DCRDR, DEMCR, DFSR) with AIRCR's reset request. It executes no instructions: a running core
// only retires them, which is all a debugger can observe from outside.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "sim/CoreSightBlocks.h"
#include "sim/MemoryBus.h"
#include "sim/Trace.h"

namespace sim {

class Core;

// What watches the core being let go by the debugger: the flash driver model. `Released` comes
// when a DHCSR write resumes a halted core (not a step) that can run; `Stopped` when a halt
// request or a reset ends the run; `Advance` before every access to the debug registers, so
// work that ends in time is finished before the debugger looks.
class RunHook {
 public:
  virtual ~RunHook() = default;
  virtual void Released(Core& core) = 0;
  virtual void Stopped() = 0;
  virtual void Advance(Core& core) = 0;
};

class Core : public DebugRegisterHandler {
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
  static constexpr unsigned kSp = 13, kLr = 14, kPc = 15, kXpsr = 16, kMsp = 17, kPsp = 18, kSpecial = 20;

  Core(MemoryBus& bus, Trace& trace);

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
  void Transfer(uint32_t dcrsr);
  void UpdatePcSample();
  const char* StateName() const;

  MemoryBus& bus_;
  Trace& trace_;
  RunHook* hook_ = nullptr;
  State state_ = State::Running;
  bool lockup_ = false;
  bool regRdy_ = false;     // the last DCRSR transfer completed
  bool resetSt_ = false;    // reset since DHCSR was last read
  bool retireSt_ = false;   // an instruction retired since DHCSR was last read
  uint32_t dhcsr_ = 0;      // the control bits
  uint32_t dcrdr_ = 0, demcr_ = 0, dfsr_ = 0;
  uint32_t prigroup_ = 0;
  std::array<uint32_t, 13> r_{};  // R0-R12
  uint32_t lr_ = 0, pc_ = 0, xpsr_ = 0, msp_ = 0, psp_ = 0;
  uint8_t control_ = 0, faultmask_ = 0, basepri_ = 0, primask_ = 0;
};

}  // namespace sim
