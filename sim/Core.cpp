#include "sim/Core.h"

#include <cstdio>

namespace sim {

namespace {
constexpr uint32_t kDhcsrControl = Core::kCDebugEn | Core::kCHalt | Core::kCStep | Core::kCMaskInts | Core::kCSnapStall;
constexpr uint32_t kDemcrBits = 0x010F07F1U;  // TRCENA, the monitor bits and the vector catches
constexpr uint32_t kDfsrBits = 0x1FU;
constexpr uint32_t kXpsrBits = 0xFF00FDFFU;   // flags, IT/ICI, T and the exception number
constexpr uint32_t kFpscrBits = 0xF7C0009FU;  // NZCV, AHP, DN, FZ, RMode and the exception flags
}  // namespace

Core::Core(const Board& board, MemoryBus& bus, Trace& trace)
    : bus_(bus), trace_(trace), stepsPerBatch_(board.stepsPerBatch), fpu_(board.fpu), v6m_(board.V6m()) {
  bus_.Scs().Attach(this);
  PowerOn();
}

void Core::PowerOn() {
  dhcsr_ = dcrdr_ = demcr_ = dfsr_ = 0;
  Reset("power-on");
  Release();
}

void Core::SetResetPin(bool asserted) {
  if (asserted) {
    if (state_ != State::InReset) Reset("nSRST");
  } else if (state_ == State::InReset) {
    Release();
  }
}

void Core::Reset(const char* why) {
  if (hook_) hook_->Stopped();
  // A system reset leaves the debug registers alone (they live in the debug domain) but resets
  // the core and the system control block.
  state_ = State::InReset;
  resetSt_ = true;
  retireSt_ = false;
  lockup_ = false;
  sleeping_ = false;
  hooked_ = false;
  regRdy_ = false;
  r_.fill(0);
  lr_ = 0xFFFFFFFFU;
  pc_ = xpsr_ = msp_ = psp_ = 0;
  control_ = faultmask_ = basepri_ = primask_ = 0;
  s_.fill(0);
  fpscr_ = 0;
  prigroup_ = 0;
  bus_.Scs().vtor = 0;
  bus_.Scs().scr = 0;
  UpdatePcSample();
  trace_.Log(Layer::Core, "reset (%s)", why);
}

void Core::Release() {
  // The vector table sits at address 0 after reset (VTOR is 0): the initial main stack pointer,
  // then the reset handler's address with the Thumb bit.
  resetSt_ = true;  // the reset lasted past any read made while it was held
  uint32_t sp = 0, entry = 0;
  bool fetched = bus_.Read(0x0, 4, &sp) && bus_.Read(0x4, 4, &entry);
  msp_ = sp & ~3U;
  pc_ = entry & ~1U;
  xpsr_ = (entry & 1U) << 24;
  trace_.Log(Layer::Core, "out of reset: SP 0x%08X, PC 0x%08X%s", msp_, pc_, fetched ? "" : " (vector fetch faulted)");
  bool debug = dhcsr_ & kCDebugEn;
  uint32_t reason = 0;
  if (debug && (dhcsr_ & kCHalt)) reason |= kHalted;
  if (debug && (demcr_ & kVcCoreReset)) reason |= kVCatch;
  if (reason) {
    Halt(reason);
  } else {
    Run();
    // A core whose vectors cannot be fetched takes a fault it cannot handle and locks up.
    if (!fetched) lockup_ = true;
  }
  UpdatePcSample();
}

void Core::Halt(uint32_t reason) {
  if (state_ == State::Running && !lockup_) retireSt_ = true;  // it ran since the last read
  if (hook_ && hooked_) hook_->Stopped();
  hooked_ = false;
  state_ = State::Halted;
  lockup_ = false;  // a halt request takes the core out of lockup
  sleeping_ = false;
  dhcsr_ |= kCHalt;
  dfsr_ |= reason;
  regRdy_ = true;
  UpdatePcSample();
  trace_.Log(Layer::Core, "halted at 0x%08X (DFSR 0x%02X)", pc_, dfsr_);
}

void Core::Run() {
  state_ = State::Running;
  hooked_ = false;
  // Code runs only from memory: a PC outside flash and RAM, or without the Thumb state, faults
  // at once, and with no handler to take that fault the core locks up. Without steps per batch
  // no instruction executes, so a valid PC simply stays where it is while instructions "retire".
  uint64_t pc = pc_;
  bool inFlash = pc >= bus_.FlashBase() && pc + 2 <= bus_.FlashBase() + static_cast<uint64_t>(bus_.Flash().size());
  bool inRam = pc >= bus_.RamBase() && pc + 2 <= bus_.RamBase() + static_cast<uint64_t>(bus_.Ram().size());
  lockup_ = !(inFlash || inRam) || !(xpsr_ & (1U << 24));
  UpdatePcSample();
  trace_.Log(Layer::Core, "running from 0x%08X%s", pc_, lockup_ ? " (locked up)" : "");
}

void Core::UpdatePcSample() {
  // DWT_PCSR samples the PC of a running core; halted, in reset or locked up it reads all ones.
  bus_.DwtUnit().pcsr = state_ == State::Running && !lockup_ ? pc_ : 0xFFFFFFFFU;
}

bool Core::Executing() const { return state_ == State::Running && !lockup_ && !sleeping_ && !hooked_; }

void Core::Execute(unsigned steps) {
  if (hook_) hook_->Advance(*this);
  if (!Executing() || steps == 0) return;
  for (unsigned i = 0; i < steps && Executing(); ++i) ExecuteOne();
  UpdatePcSample();
}

void Core::ExecuteOne() {
  uint16_t first = 0;
  if (!bus_.Fetch(pc_, &first)) {
    // Execution left flash and RAM: the fetch faults, and with no handler the core locks up.
    lockup_ = true;
    trace_.Log(Layer::Core, "instruction fetch at 0x%08X faulted: locked up", pc_);
    return;
  }
  // Debug events come before the instruction executes: the PC stays on it.
  if (bus_.FpbUnit().Breakpoint(pc_)) {
    trace_.Log(Layer::Core, "FPB breakpoint at 0x%08X", pc_);
    return BreakpointEvent();
  }
  if ((demcr_ & kTrcEna) && bus_.DwtUnit().MatchInstruction(pc_) && (dhcsr_ & kCDebugEn)) {
    trace_.Log(Layer::Core, "DWT PC match at 0x%08X", pc_);
    return Halt(kDwtTrap);
  }
  if ((first & 0xFF00U) == 0xBE00U) {
    trace_.Log(Layer::Core, "BKPT #%u at 0x%08X", first & 0xFFU, pc_);
    return BreakpointEvent();
  }
  pc_ += InstructionLength(first);
}

void Core::BreakpointEvent() {
  if (dhcsr_ & kCDebugEn) return Halt(kBkpt);
  lockup_ = true;
  trace_.Log(Layer::Core, "breakpoint without halting debug: the fault locks the core up");
}

const char* Core::DataAccess(uint32_t addr, unsigned size, bool write, uint32_t* value) {
  if (hook_) hook_->Advance(*this);
  if (size != 1 && size != 2 && size != 4) return "size must be 1, 2 or 4";
  if (addr & (size - 1)) return "address not aligned to the size";
  if (state_ != State::Running || lockup_) return "the core is not running";
  if (sleeping_) return "the core sleeps";
  if (write ? !bus_.Write(addr, size, *value) : !bus_.Read(addr, size, value)) return "bus fault";
  trace_.Log(Layer::Core, "program %s of %u bytes at 0x%08X: 0x%08X", write ? "write" : "read", size, addr, *value);
  if ((demcr_ & kTrcEna) && bus_.DwtUnit().MatchData(addr, size, write)) {
    trace_.Log(Layer::Core, "DWT data match at 0x%08X", addr);
    // A watchpoint halts once the access is done; without halting debug it only sets MATCHED.
    if (dhcsr_ & kCDebugEn) Halt(kDwtTrap);
  }
  return nullptr;
}

bool Core::SetSleep(bool sleep) {
  if (!sleep) {
    if (sleeping_) trace_.Log(Layer::Core, "woken up");
    sleeping_ = false;
    return true;
  }
  if (state_ != State::Running || lockup_) return false;
  sleeping_ = true;
  trace_.Log(Layer::Core, "sleeping at 0x%08X", pc_);
  return true;
}

void Core::StopAtBreakpoint(uint32_t pc) {
  pc_ = pc & ~1U;
  Halt(kBkpt);
}

bool Core::ReadDebug(uint32_t offset, uint32_t* value) {
  if (hook_) hook_->Advance(*this);
  switch (offset) {
    case 0xD0C: *value = 0xFA050000U | (prigroup_ << 8); return true;  // VECTKEYSTAT, little endian
    case 0xD30: *value = dfsr_; return true;
    case 0xDF0: {
      bool halted = state_ == State::Halted;
      bool retiring = state_ == State::Running && !lockup_ && !sleeping_;
      uint32_t v = dhcsr_;
      if (halted) v |= kSHalt;
      if (halted && regRdy_) v |= kSRegRdy;
      if (lockup_) v |= kSLockup;
      if (state_ == State::Running && sleeping_) v |= kSSleep;
      if (resetSt_ || state_ == State::InReset) v |= kSResetSt;
      if (retireSt_ || retiring) v |= kSRetireSt;
      // S_RESET_ST and S_RETIRE_ST tell what happened since the last read.
      resetSt_ = retireSt_ = false;
      *value = v;
      return true;
    }
    case 0xDF4: *value = 0; return true;  // DCRSR is write-only
    case 0xDF8: *value = dcrdr_; return true;
    case 0xDFC: *value = demcr_; return true;
    default: *value = 0; return true;
  }
}

bool Core::WriteDebug(uint32_t offset, uint32_t value, uint32_t mask) {
  if (hook_) hook_->Advance(*this);
  // Lanes not written keep their value; DHCSR and AIRCR need their key in the same write.
  auto merge = [&](uint32_t current) { return (current & ~mask) | (value & mask); };
  bool keyLanes = (mask & 0xFFFF0000U) == 0xFFFF0000U;
  switch (offset) {
    case 0xD0C:
      if (!keyLanes || (value & 0xFFFF0000U) != kVectKey) return true;  // without VECTKEY: ignored
      value = merge(prigroup_ << 8);
      prigroup_ = (value >> 8) & 7U;
      if ((value & (kSysResetReq | kVectReset)) && state_ != State::InReset) {
        Reset(value & kSysResetReq ? "SYSRESETREQ" : "VECTRESET");
        Release();
      }
      return true;
    case 0xD30: dfsr_ &= ~(value & mask & kDfsrBits); return true;  // write one to clear
    case 0xDF0: {
      if (!keyLanes || (value & 0xFFFF0000U) != kDbgKey) return true;  // DBGKEY missing: ignored
      uint32_t c = merge(dhcsr_) & kDhcsrControl;
      if (!(c & kCDebugEn)) c = 0;  // without C_DEBUGEN the other control bits have no effect
      dhcsr_ = c;
      if (state_ == State::Halted && !(c & kCHalt)) {
        if (c & kCStep) {
          // One instruction retires (executes, on a board that executes code) and the core halts
          // again, unless the instruction was a breakpoint that halted it already.
          retireSt_ = true;
          if (stepsPerBatch_ > 0) {
            Run();
            Execute(1);
          }
          if (state_ != State::Halted) Halt(kHalted);
        } else {
          Run();
          if (hook_ && !lockup_) hooked_ = hook_->Released(*this);
        }
      } else if (state_ == State::Running && (c & kCHalt)) {
        if (hook_) hook_->Stopped();
        Halt(kHalted);
      }
      // Held in reset, the request takes effect when the core leaves reset.
      return true;
    }
    case 0xDF4:
      // A transfer completes only in Debug state; requested otherwise, S_REGRDY stays 0.
      regRdy_ = false;
      if (state_ == State::Halted) {
        Transfer(value & mask & (kRegWnR | 0x7FU));
        regRdy_ = true;
      } else {
        trace_.Log(Layer::Core, "DCRSR 0x%05X while not halted: no transfer", value & (kRegWnR | 0x7FU));
      }
      return true;
    case 0xDF8: dcrdr_ = merge(dcrdr_); return true;
    case 0xDFC: demcr_ = merge(demcr_) & kDemcrBits; return true;
    default: return true;
  }
}

void Core::Transfer(uint32_t dcrsr) {
  unsigned n = dcrsr & 0x7FU;
  if (dcrsr & kRegWnR) {
    bool ok = WriteRegister(n, dcrdr_);
    trace_.Log(Layer::Core, "register %u <- 0x%08X%s", n, dcrdr_, ok ? "" : " (no such register)");
  } else {
    uint32_t v = 0;
    bool ok = ReadRegister(n, &v);
    dcrdr_ = v;
    trace_.Log(Layer::Core, "register %u -> 0x%08X%s", n, v, ok ? "" : " (no such register)");
  }
}

bool Core::ReadRegister(unsigned n, uint32_t* value) const {
  if (n <= 12) return *value = r_[n], true;
  if (fpu_ && n >= kS0 && n < kS0 + 32) return *value = s_[n - kS0], true;
  switch (n) {
    case kSp: *value = (control_ & 2U) ? psp_ : msp_; return true;
    case kLr: *value = lr_; return true;
    case kPc: *value = pc_; return true;
    case kXpsr: *value = xpsr_; return true;
    case kMsp: *value = msp_; return true;
    case kPsp: *value = psp_; return true;
    case kSpecial:
      *value = (static_cast<uint32_t>(control_) << 24) | (static_cast<uint32_t>(faultmask_) << 16) |
               (static_cast<uint32_t>(basepri_) << 8) | primask_;
      return true;
    case kFpscr:
      if (!fpu_) break;
      *value = fpscr_;
      return true;
    default: break;
  }
  *value = 0;
  return false;
}

bool Core::WriteRegister(unsigned n, uint32_t v) {
  if (n <= 12) return r_[n] = v, true;
  if (fpu_ && n >= kS0 && n < kS0 + 32) return s_[n - kS0] = v, true;
  switch (n) {
    case kSp: ((control_ & 2U) ? psp_ : msp_) = v & ~3U; return true;
    case kLr: lr_ = v; return true;
    case kPc: pc_ = v & ~1U; return true;
    case kXpsr: xpsr_ = v & kXpsrBits; return true;
    case kMsp: msp_ = v & ~3U; return true;
    case kPsp: psp_ = v & ~3U; return true;
    case kSpecial:
      // ARMv6-M has no FAULTMASK or BASEPRI, and its CONTROL only SPSEL.
      control_ = static_cast<uint8_t>((v >> 24) & (v6m_ ? 2U : 3U));  // nPRIV, SPSEL
      faultmask_ = v6m_ ? 0 : static_cast<uint8_t>((v >> 16) & 1U);
      basepri_ = v6m_ ? 0 : static_cast<uint8_t>(v >> 8);
      primask_ = static_cast<uint8_t>(v & 1U);
      return true;
    case kFpscr:
      if (!fpu_) return false;
      fpscr_ = v & kFpscrBits;
      return true;
    default: return false;
  }
}

const char* Core::StateName() const {
  switch (state_) {
    case State::Running: return "running";
    case State::Halted: return "halted";
    default: return "reset";
  }
}

std::string Core::StateText() const {
  char buf[192];
  snprintf(buf, sizeof buf,
           "core=%s lockup=%d pc=0x%08X msp=0x%08X xpsr=0x%08X dhcsr=0x%08X demcr=0x%08X dfsr=0x%02X sleep=%d",
           StateName(), lockup_ ? 1 : 0, pc_, msp_, xpsr_, dhcsr_, demcr_, dfsr_, sleeping_ ? 1 : 0);
  return buf;
}

}  // namespace sim
