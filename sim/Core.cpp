#include "sim/Core.h"

#include <cstdio>

namespace sim {

namespace {
constexpr uint32_t kDhcsrControl = Core::kCDebugEn | Core::kCHalt | Core::kCStep | Core::kCMaskInts | Core::kCSnapStall;
constexpr uint32_t kDemcrBits = 0x010F07F1U;  // TRCENA, the monitor bits and the vector catches
constexpr uint32_t kDfsrBits = 0x1FU;
constexpr uint32_t kXpsrBits = 0xFF00FDFFU;   // flags, IT/ICI, T and the exception number
}  // namespace

Core::Core(MemoryBus& bus, Trace& trace) : bus_(bus), trace_(trace) {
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
  regRdy_ = false;
  r_.fill(0);
  lr_ = 0xFFFFFFFFU;
  pc_ = xpsr_ = msp_ = psp_ = 0;
  control_ = faultmask_ = basepri_ = primask_ = 0;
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
  state_ = State::Halted;
  lockup_ = false;  // a halt request takes the core out of lockup
  dhcsr_ |= kCHalt;
  dfsr_ |= reason;
  regRdy_ = true;
  UpdatePcSample();
  trace_.Log(Layer::Core, "halted at 0x%08X (DFSR 0x%02X)", pc_, dfsr_);
}

void Core::Run() {
  state_ = State::Running;
  // Code runs only from memory: a PC outside flash and RAM, or without the Thumb state, faults
  // at once, and with no handler to take that fault the core locks up. No instruction executes
  // in this model, so a valid PC simply stays where it is while instructions "retire".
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
      bool retiring = state_ == State::Running && !lockup_;
      uint32_t v = dhcsr_;
      if (halted) v |= kSHalt;
      if (halted && regRdy_) v |= kSRegRdy;
      if (lockup_) v |= kSLockup;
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
          // One instruction retires and the core halts again.
          retireSt_ = true;
          Halt(kHalted);
        } else {
          Run();
          if (hook_ && !lockup_) hook_->Released(*this);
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
    default: *value = 0; return false;
  }
}

bool Core::WriteRegister(unsigned n, uint32_t v) {
  if (n <= 12) return r_[n] = v, true;
  switch (n) {
    case kSp: ((control_ & 2U) ? psp_ : msp_) = v & ~3U; return true;
    case kLr: lr_ = v; return true;
    case kPc: pc_ = v & ~1U; return true;
    case kXpsr: xpsr_ = v & kXpsrBits; return true;
    case kMsp: msp_ = v & ~3U; return true;
    case kPsp: psp_ = v & ~3U; return true;
    case kSpecial:
      control_ = static_cast<uint8_t>((v >> 24) & 3U);  // nPRIV, SPSEL
      faultmask_ = static_cast<uint8_t>((v >> 16) & 1U);
      basepri_ = static_cast<uint8_t>(v >> 8);
      primask_ = static_cast<uint8_t>(v & 1U);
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
  snprintf(buf, sizeof buf, "core=%s lockup=%d pc=0x%08X msp=0x%08X xpsr=0x%08X dhcsr=0x%08X demcr=0x%08X dfsr=0x%02X",
           StateName(), lockup_ ? 1 : 0, pc_, msp_, xpsr_, dhcsr_, demcr_, dfsr_);
  return buf;
}

}  // namespace sim
