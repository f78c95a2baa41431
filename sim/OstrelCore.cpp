/*
 * Models the debug unit of a 16-bit core: control and comparator registers, a memory window, a
 * clock unit, traps, and a run that only moves the instruction pointer from word to word. The
 * core's state is kept by the IO client block; this class asks it to halt or resume and adds the
 * cause. Execute and DataAccess test the comparators through Trigger, and a hit with the halt
 * action ends in Stop. If a resume finds the call stub at the instruction pointer, an attached
 * hook may play the run as a driver until it ends or the core stops.
 */
#include "sim/OstrelCore.h"

#include <algorithm>
#include <cstring>

namespace sim {

namespace {
// Event words (0xF0F0, 0xF0F2, 0xF0F4): bits 0-2 the action, 1 = halt.
constexpr uint16_t kOsActionHalt = 1;
// The trigger word 0xF0F0: range source (bits 6-7), equal source (bits 8-9), range mode (bits
// 10-11: 01 inside, 11 outside), mask mode (bit 12), equal comparators in use (bits 13-14), AND (bit 15).
constexpr unsigned kOsSourceIp = 0, kOsSourceWrite = 2, kOsSourceRead = 3;
constexpr uint16_t kOsMaskMode = 1U << 12, kOsAnd = 1U << 15;
// The selector words of the trigger window (bits 8-10) and their registers.
constexpr int kOsRegisterOf[8] = {0, 1, 2, -1, OstrelCore::kLower, OstrelCore::kUpper, -1, -1};
// The preparation list's trigger word and comparator value.
constexpr uint16_t kOsPrepTrigger = 0x2200;

// Only bits 0-2 count: 0x2201 halts just as 1 does, 0x2200 does not.
bool OsHalting(uint16_t event) { return (event & 7U) == kOsActionHalt; }
// The trap kinds of the control channel: the flag in 0xFFAC and the vector number.
struct OsTrapKind {
  const char* name;
  int bit;  // -1: class B, whose bit the command names
  unsigned vector;
};
constexpr OsTrapKind kOsTraps[] = {{"nmi", 15, 2}, {"stkof", 14, 4}, {"stkuf", 13, 6}, {"classb", -1, 10}};
// R8-R15 from CP: the parameter words of a stub call.
constexpr uint32_t kOsParamOffset = 16;
}  // namespace

// The core is present if one of the first two chain clients is of kind 16, the second being looked
// at only when there is more than one. An IDCODE of 0x12345678 gives the identifiers 0x2345 and
// 0x678.
OstrelCore::OstrelCore(const Board& board, MemoryBus& bus, IoClientBlock& io, Trace& trace)
    : bus_(bus),
      io_(io),
      trace_(trace),
      present_(board.chain == Board::Chain::Maker &&
               (board.maker.kinds[0] == 16 || (board.maker.clients > 1 && board.maker.kinds[1] == 16))),
      stepsPerBatch_(board.stepsPerBatch),
      // The identifiers: the part code (IDCODE bits 12-27) and the maker's code (bits 0-11).
      ids_{static_cast<uint16_t>(board.maker.idcode >> 12), static_cast<uint16_t>(board.maker.idcode & 0xFFF)},
      window_(kWindowSize, 0),
      core16_(board.core16) {
  if (present_) io_.Registers().SetCore16(&core16_);
}

bool OstrelCore::Claims(uint32_t addr) const {
  if (!present_) return false;
  if (addr >= kWindow && addr < kWindow + kWindowSize) return true;
  // Dropping bit 0 claims both bytes of each register word.
  switch (addr & ~1U) {
    case kStatus:
    case kSelect:
    case kData:
    case kTrigger:
    case kBreakInput:
    case kSoftware:
    case kChipId:
    case kMakerId:
      return true;
    default:
      return ClockRegister(addr & ~1U);
  }
}

bool OstrelCore::ClockRegister(uint32_t reg) const {
  // Without a clock unit these addresses are neither claimed nor handled here.
  if (!core16_.clockUnit) return false;
  switch (reg) {
    case kClockStatus:
    case kClk0:
    case kClkFeedback:
    case kClkInput:
    case kClkControl:
    case kClkOutput:
    case kClkAe:
    case kClk4a:
      return true;
    default:
      return false;
  }
}

uint16_t OstrelCore::ReadClockStatus() {
  // Bit 3: the last divider step is done; bit 0 follows 0xF1B8 bit 0 inverted. Both change only
  // after `clock_step_reads` reads of this word.
  const auto v = static_cast<uint16_t>((stepDone_ ? 0x8 : 0) | (unlocked_ ? 0x1 : 0));
  // The returned value was taken before the counters move, so the read that ends the count still
  // shows the old bits. With a count of 2, two reads show the step pending and the third shows it
  // done.
  if (stepReads_ > 0 && --stepReads_ == 0) stepDone_ = true;
  if (lockReads_ > 0 && --lockReads_ == 0) {
    auto it = clock_.find(kClkFeedback);
    unlocked_ = it == clock_.end() || !(it->second & 1U);
  }
  return v;
}

uint32_t OstrelCore::ClockHz() const {
  auto word = [&](uint32_t reg) {
    auto it = clock_.find(reg);
    return it == clock_.end() ? 0U : it->second;
  };
  // Each field holds its factor less one, and an unwritten word counts as 0, so as factor 1. A 10
  // MHz oscillator with the fields 1, 31 and 1 gives 10 MHz / 2 * 32 / 2 = 80 MHz. The product is
  // taken in 64 bits because it can pass 32 before the last division.
  const uint32_t p = ((word(kClkInput) >> 8) & 0xFU) + 1, n = ((word(kClkFeedback) >> 8) & 0x3FU) + 1,
                 k = (word(kClkOutput) & 0x3FFU) + 1;
  return static_cast<uint32_t>(static_cast<uint64_t>(core16_.oscillatorHz) / p * n / k);
}

bool OstrelCore::Running() const { return io_.Core() == IoClientBlock::CoreState::Running; }

uint16_t OstrelCore::Status() const {
  uint16_t v = prepared_ ? kPrepared : kUnprepared;
  // The cause shows only while the core is halted; a running core reports just the prepared or
  // unprepared value.
  if (io_.Core() == IoClientBlock::CoreState::Halted) v |= kHaltedBits | cause_;
  return v;
}

bool OstrelCore::Read(uint32_t addr, uint32_t* value) {
  if (addr >= kWindow && addr < kWindow + kWindowSize) {
    const uint32_t at = (addr & ~1U) - kWindow;
    *value = static_cast<uint32_t>(window_[at] | window_[at + 1] << 8);
    trace_.Log(Layer::Bus, "window read16 0x%06X -> 0x%04X", addr & ~1U, *value);
    return true;
  }
  if (ClockRegister(addr & ~1U)) {
    if ((addr & ~1U) == kClockStatus) {
      *value = ReadClockStatus();
    } else {
      auto it = clock_.find(addr & ~1U);
      *value = it == clock_.end() ? 0 : it->second;
    }
    trace_.Log(Layer::Core, "clock unit read 0x%04X -> 0x%04X", addr & ~1U, *value);
    return true;
  }
  switch (addr & ~1U) {
    case kStatus:
      // Polling the status moves a running driver on. This comes before Status so that the same
      // read can already show the halt.
      if (driverRuns_ && hook_) hook_->Advance(*this);
      *value = Status();
      break;
    case kSelect:
      *value = select_;
      break;
    case kData: {
      // Only the low 16 bits of a comparator come back, and 0 after an undefined selector.
      const int r = kOsRegisterOf[(select_ >> 8) & 7];
      *value = selectValid_ && r >= 0 ? cmp_[r] & 0xFFFF : 0;
      break;
    }
    case kTrigger:
      *value = trigger_;
      break;
    case kBreakInput:
      *value = breakInput_;
      break;
    case kSoftware:
      *value = software_;
      break;
    case kChipId:
      *value = ids_[0];
      break;
    // Any address not listed above ends here too, so Claims must have accepted the address before
    // Read is called.
    default:
      *value = ids_[1];
      break;
  }
  trace_.Log(Layer::Core, "debug unit read 0x%04X -> 0x%04X", addr & ~1U, *value);
  return true;
}

bool OstrelCore::WriteAllowed(uint32_t addr, unsigned size) {
  if (size != 2) {
    trace_.Log(Layer::Io,
               "%u-byte write at 0x%06X: the debug unit and its window take whole 16-bit words only, refused", size,
               addr);
    return false;
  }
  const uint32_t reg = addr & ~1U;
  if (reg == kChipId || reg == kMakerId || reg == kClockStatus) {
    trace_.Log(Layer::Io, "0x%04X is read-only: write refused", reg);
    return false;
  }
  // The two words left out here are also left out of ProtectedWriteDone in Write; the two
  // conditions have to stay alike.
  if (ClockRegister(reg) && reg != kClkAe && reg != kClk4a) return io_.Registers().ProtectedWriteAllowed(reg, true);
  return true;
}

void OstrelCore::Write(uint32_t addr, unsigned size, uint32_t value) {
  if (!WriteAllowed(addr, size)) return;
  const auto v = static_cast<uint16_t>(value);
  if (addr >= kWindow && addr < kWindow + kWindowSize) {
    const uint32_t at = (addr & ~1U) - kWindow;
    window_[at] = static_cast<uint8_t>(v);
    window_[at + 1] = static_cast<uint8_t>(v >> 8);
    trace_.Log(Layer::Bus, "window write16 0x%06X <- 0x%04X", addr & ~1U, v);
    return;
  }
  if (ClockRegister(addr & ~1U)) {
    const uint32_t reg = addr & ~1U;
    if (reg != kClkAe && reg != kClk4a) io_.Registers().ProtectedWriteDone(reg, v);
    if (reg == kClkInput && (v & 0x4U)) {
      // A divider step: 0xF0BC bit 3 clears until the step is done.
      stepDone_ = false;
      // At least 1, because a count of 0 would not be counted down and ReadClockStatus would leave
      // the step pending for good.
      stepReads_ = std::max(1U, core16_.clockStepReads);
      // Bit 2 is a command and is not stored: writing 0x0104 keeps 0x0100, which ClockHz takes as
      // a divider of 2.
      clock_[reg] = static_cast<uint16_t>(v & ~0x4U);
      trace_.Log(Layer::Core, "clock step: clock16=%u", ClockHz());
      return;
    }
    clock_[reg] = v;
    // The lock bit is not changed here; ReadClockStatus takes it from the stored word when the
    // count runs out.
    if (reg == kClkFeedback) lockReads_ = std::max(1U, core16_.clockStepReads);
    return;
  }
  trace_.Log(Layer::Core, "debug unit write 0x%04X <- 0x%04X", addr & ~1U, v);
  switch (addr & ~1U) {
    case kStatus:
      Command(v);
      break;
    case kSelect:
      select_ = v;
      // Bits 11-14 must be 0 and bits 8-10 must name a register. The verdict is kept because the
      // data word arrives in a later write.
      selectValid_ = (v & 0x7800) == 0 && kOsRegisterOf[(v >> 8) & 7] >= 0;
      if (!selectValid_)
        trace_.Log(Layer::Core,
                   "trigger window: undefined selector word 0x%04X (0x000, 0x100, 0x200, 0x400, 0x500 with "
                   "address bits 16-23 in the low byte); its data word is dropped",
                   v);
      break;
    case kData: {
      const int r = kOsRegisterOf[(select_ >> 8) & 7];
      if (!selectValid_ || r < 0) {
        trace_.Log(Layer::Core, "trigger window: data word 0x%04X after the undefined selector 0x%04X dropped", v,
                   select_);
        break;
      }
      // The selector supplies bits 16-23 and this word the rest: selector 0x0412, then data
      // 0x3456, sets the lower limit to 0x123456.
      cmp_[r] = static_cast<uint32_t>(select_ & 0xFF) << 16 | v;
      trace_.Log(Layer::Core, "comparator register %d := 0x%06X", r, cmp_[r]);
      break;
    }
    case kTrigger:
      trigger_ = v;
      if (v & kOsMaskMode)
        trace_.Log(Layer::Core, "trigger word 0x%04X: mask mode is not modelled, the equal comparators match nothing",
                   v);
      break;
    case kBreakInput:
      breakInput_ = v;
      break;
    case kSoftware:
      software_ = v;
      break;
    default:
      break;
  }
}

// Carries out a word written to the status address. The state is taken first so that the traces
// name what the core was doing before the command.
void OstrelCore::Command(uint16_t value) {
  const IoClientBlock::CoreState s = io_.Core();
  switch (value) {
    case kResume:
      // The preparation list: comparator 0 on the write address 0xF0FC, then a resume.
      if (!prepared_ && trigger_ == kOsPrepTrigger && cmp_[0] == kStatus) {
        // The trigger word 0x2200 means one equal comparator on data writes with action 0, so
        // Trigger itself does not fire on it. The prepared mark stays until Reset.
        prepared_ = true;
        trace_.Log(Layer::Core, "debug unit prepared");
      }
      if (io_.DebugResume("resume (0xF0FC = 1)")) {
        cause_ = 0;
        // The first instruction after a resume skips the code comparators; otherwise a core halted
        // by one would stop again at the same address.
        compare_ = false;
        stuckTraced_ = false;
        // Looked for only after a successful resume, as the hook or the called code takes over a
        // running core.
        if (AtStub(io_.Registers().Ip())) CallFromStub(io_.Registers().Ip());
      } else {
        trace_.Log(Layer::Core, "resume: the core is %s, nothing to resume", CoreStateName(s));
      }
      break;
    case kHalt:
    case kForceBreak:
      if (s == IoClientBlock::CoreState::Running)
        Stop(0, value == kHalt ? "halt request" : "forced break");
      else
        trace_.Log(Layer::Core, "%s: the core is %s", value == kHalt ? "halt request" : "forced break",
                   CoreStateName(s));
      break;
    case kStep:
      if (s != IoClientBlock::CoreState::Halted) {
        trace_.Log(Layer::Core, "step while the core is %s: ignored", CoreStateName(s));
        break;
      }
      cause_ = 0;
      io_.DebugResume("step");
      // StepOne returns false when a break instruction has halted the core. A second Stop is then
      // left out, so that its cause stays in the status.
      if (StepOne(false) && Running()) Stop(0, "step done");
      break;
    default:
      trace_.Log(Layer::Core, "0xF0FC: command 0x%04X has no meaning, ignored", value);
      break;
  }
}

void OstrelCore::Stop(uint16_t cause, const char* why) {
  if (driverRuns_) {
    // Cleared before the hook is called, so a Stop from inside the hook does not report the end
    // twice.
    driverRuns_ = false;
    if (hook_) hook_->Stopped();
  }
  // The driver has been ended by now even if this halt is refused; the old cause is then kept.
  if (!io_.DebugHalt(why)) return;
  cause_ = cause;
  trace_.Log(Layer::Core, "%s: halted at 0x%06X, 0xF0FC = 0x%04X", why, io_.Registers().Ip(), Status());
}

// Only action 1 halts. After the others the core runs on, so a caller that goes on has to ask
// Running again.
void OstrelCore::Act(uint16_t cause, const char* why) {
  const unsigned action = trigger_ & 7U;
  if (action == kOsActionHalt) {
    Stop(cause, why);
    return;
  }
  trace_.Log(Layer::Core, "%s: trigger action %u (%s) at 0x%06X, traced only", why, action,
             action == 2 ? "trigger transfer" : "set bit in the debug status", io_.Registers().Ip());
}

bool OstrelCore::Fetch(uint32_t addr, uint16_t* op) const {
  if (addr & 1U) return false;
  // Code can run from the window too, so it is looked up before the bus.
  if (addr >= kWindow && addr + 1 < kWindow + kWindowSize) {
    *op = static_cast<uint16_t>(window_[addr - kWindow] | window_[addr - kWindow + 1] << 8);
    return true;
  }
  return bus_.Fetch(addr, op);
}

// Returns the cause bits of a hit, or 0 for none. Action 0 and actions above 3 switch the
// comparators off.
uint16_t OstrelCore::Trigger(uint32_t ip, bool isCode, uint32_t addr, unsigned size, bool write) const {
  const unsigned action = trigger_ & 7U;
  if (action < 1 || action > 3) return 0;
  // A data access is tested as a span: a word at 0x1000 covers 0x1001 too, so a comparator set to
  // 0x1001 matches it.
  const uint32_t first = isCode ? ip : addr, last = isCode ? ip : addr + size - 1;
  const unsigned rangeMode = (trigger_ >> 10) & 3U, rangeSource = (trigger_ >> 6) & 3U;
  const unsigned count = (trigger_ >> 13) & 3U, equalSource = (trigger_ >> 8) & 3U;
  const bool rangeOn = rangeMode == 1 || rangeMode == 3, equalOn = count > 0;
  if (!rangeOn && !equalOn) return 0;
  auto applies = [&](unsigned source) {
    // Code matches only the instruction pointer source, data only the source of its own direction.
    return isCode ? source == kOsSourceIp : write ? source == kOsSourceWrite : source == kOsSourceRead;
  };
  bool rangeHit = false;
  if (rangeOn && applies(rangeSource)) {
    const uint32_t lo = cmp_[kLower], hi = cmp_[kUpper];
    // One shared byte is enough for inside, and one byte beyond a limit is enough for outside.
    // With the limits 0x2001 and 0x20FF, a word access at 0x2000 therefore hits in either mode.
    const bool inside = first <= hi && last >= lo;
    rangeHit = rangeMode == 1 ? inside : (first < lo || last > hi);
  }
  int equalHit = -1;
  // The equal comparators serve code and writes; a read can hit only through the range.
  if (equalOn && !(trigger_ & kOsMaskMode) && applies(equalSource) && equalSource != kOsSourceRead)
    for (unsigned i = 0; i < count && equalHit < 0; ++i)
      if (cmp_[i] >= first && cmp_[i] <= last) equalHit = static_cast<int>(i);
  // AND counts only when both parts are in use; otherwise the part in use decides alone.
  const bool both = rangeOn && equalOn && (trigger_ & kOsAnd);
  const bool fires = both ? rangeHit && equalHit >= 0 : rangeHit || equalHit >= 0;
  if (!fires) return 0;
  uint16_t cause = kCauseComparator;
  if (rangeHit) cause |= kCauseRange;
  if (equalHit >= 0) cause |= static_cast<uint16_t>(kCauseEqual0 << equalHit);
  return cause;
}

// Passes one instruction without carrying it out: whatever word is fetched moves the pointer on by
// 2. Returns false once something has halted the core, with the pointer still on that instruction.
bool OstrelCore::StepOne(bool compare) {
  FamilyRegisters& regs = io_.Registers();
  const uint32_t ip = regs.Ip();
  uint16_t op;
  if (!Fetch(ip, &op)) {
    if (!stuckTraced_)
      trace_.Log(Layer::Core, "no instruction at %s0x%06X: the core stays there", (ip & 1U) ? "the odd address " : "",
                 ip);
    // Keeps the message to one per stay. Execute also reads it to give up the rest of its batch,
    // as this path returns true.
    stuckTraced_ = true;
    return true;
  }
  if (compare) {
    if (const uint16_t cause = Trigger(ip, true, 0, 0, false)) {
      Act(cause, "code comparator");
      if (!Running()) return false;
    }
  }
  // Without the halt action in the software event word, the break instruction is passed like any
  // other.
  if (op == kBreakInstruction && OsHalting(software_)) {
    Stop(kCauseSoftware, "break instruction");
    return false;
  }
  regs.SetIp(ip + 2);
  return true;
}

void OstrelCore::Execute(unsigned steps) {
  if (!present_) return;
  if (driverRuns_) {
    // The driver plays the run: it finishes in its board time or is abandoned by a halt.
    if (!Running()) {
      // The core left the running state by another way than Stop, so the hook is told here.
      driverRuns_ = false;
      if (hook_) hook_->Stopped();
    } else if (hook_) {
      hook_->Advance(*this);
    }
    return;
  }
  for (unsigned i = 0; i < steps && Running() && io_.Power() == 0; ++i) {
    const bool compare = compare_;
    // Set once the first instruction has been picked up: that one keeps the exemption of a resume,
    // the following ones are compared.
    compare_ = true;
    if (!StepOne(compare) || stuckTraced_) return;
  }
}

// Returns null when the access is done, else the reason for refusing it.
const char* OstrelCore::DataAccess(uint32_t addr, unsigned size, bool write, uint32_t* value) {
  if (size != 1 && size != 2) return "size must be 1 or 2";
  if (addr & (size - 1)) return "address not aligned to the size";
  if (!Running()) return "the core is not running";
  if (io_.Power() != 0) return "the core is in a low-power state";
  if (addr >= kWindow && addr < kWindow + kWindowSize) {
    if (size != 2) return "the window takes whole 16-bit words only";
    if (write)
      Write(addr, 2, *value);
    else
      Read(addr, value);
  } else if (write ? !bus_.Write(addr, size, *value) : !bus_.Read(addr, size, value)) {
    return "bus fault";
  }
  trace_.Log(Layer::Core, "program %s of %u bytes at 0x%06X: 0x%04X", write ? "write" : "read", size, addr, *value);
  // Tested after the access, so when a data comparator halts the core, the value has already been
  // written or read.
  if (const uint16_t cause = Trigger(io_.Registers().Ip(), false, addr, size, write))
    Act(cause, write ? "data write comparator" : "data read comparator");
  return nullptr;
}

// Puts the registers back to their start values but keeps the window's contents. The core state in
// the IO client block is not touched here.
void OstrelCore::Reset() {
  if (driverRuns_) {
    driverRuns_ = false;
    if (hook_) hook_->Stopped();
  }
  clock_.clear();
  stepReads_ = lockReads_ = 0;
  // Matches the empty clock_: no step is pending, and an unwritten feedback word has bit 0 clear.
  stepDone_ = unlocked_ = true;
  for (uint32_t& c : cmp_) c = 0;
  select_ = 0;
  // Selector 0 is a defined one and names comparator 0.
  selectValid_ = true;
  trigger_ = breakInput_ = software_ = 0;
  cause_ = 0;
  prepared_ = false;
  compare_ = false;
  stuckTraced_ = false;
}

// Reads a word for the model's own use, from the window, the register page 0xF000-0xFFFF or the
// bus. Unlike Read it does not move the driver on when it meets the status address.
bool OstrelCore::Word(uint32_t addr, uint16_t* value) const {
  if (addr & 1U) return false;
  if (addr >= kWindow && addr < kWindow + kWindowSize) return Fetch(addr, value);
  if (addr >= 0xF000 && addr <= 0xFFFF) {
    *value = io_.Registers().PageWord(addr);
    return true;
  }
  return bus_.Fetch(addr, value);
}

// Has to pick among the same three places as Word, or a stub parameter would be read from
// somewhere other than where it was set.
bool OstrelCore::SetWord(uint32_t addr, uint16_t value) {
  if (addr & 1U) return false;
  if (addr >= kWindow && addr < kWindow + kWindowSize) {
    window_[addr - kWindow] = static_cast<uint8_t>(value);
    window_[addr - kWindow + 1] = static_cast<uint8_t>(value >> 8);
    return true;
  }
  if (addr >= 0xF000 && addr <= 0xFFFF) {
    io_.Registers().SetPageWord(addr, value);
    return true;
  }
  return bus_.Write(addr, 2, value);
}

bool OstrelCore::AtStub(uint32_t ip) const {
  if (!core16_.present) return false;
  for (uint32_t i = 0; i < sizeof kStub; i += 2) {
    uint16_t w;
    // The stub bytes are compared as words, low byte first; a word that cannot be read means there
    // is no stub.
    if (!Word(ip + i, &w) || w != (kStub[i] | kStub[i + 1] << 8)) return false;
  }
  return true;
}

void OstrelCore::CallFromStub(uint32_t stub) {
  FamilyRegisters& regs = io_.Registers();
  const uint32_t cp = regs.PageWord(kCp);
  uint16_t high = 0, low = 0;
  Word(cp, &high);
  Word(cp + 2, &low);
  // CP points at the target address, high word first: 0x00C0 and 0x1234 call 0xC01234. A word that
  // cannot be read counts as 0.
  callee_ = (static_cast<uint32_t>(high) << 16 | low) & 0xFFFFFFU;
  stub_ = stub;
  trace_.Log(Layer::Core, "monitor-extension stub at 0x%06X calls 0x%06X (CP 0x%04X)", stub, callee_, cp);
  // A true answer means the hook takes the run, and Execute then advances it instead of stepping
  // instructions.
  if (hook_ && hook_->Released(*this)) {
    driverRuns_ = true;
    return;
  }
  // Anything else there runs straight-line from the called address.
  regs.SetIp(callee_);
  compare_ = false;
}

uint32_t OstrelCore::DriverParam(unsigned i) const {
  uint16_t v = 0;
  // Parameter 3 lies at CP + 16 + 6, which is R11; the mask folds higher indexes back onto the
  // eight registers.
  Word(io_.Registers().PageWord(kCp) + kOsParamOffset + 2 * (i & 7U), &v);
  return v;
}

void OstrelCore::SetDriverParam(unsigned i, uint32_t value) {
  SetWord(io_.Registers().PageWord(kCp) + kOsParamOffset + 2 * (i & 7U), static_cast<uint16_t>(value));
}

void OstrelCore::StopAtDriverEnd(uint32_t /*pc*/) {
  // The driver returns to the stub's break word.
  driverRuns_ = false;
  // The break word is at offset 8 of the stub. driverRuns_ is already false, so the Stop below
  // does not tell the hook that its finished driver was stopped.
  const uint32_t at = stub_ + 8;
  io_.Registers().SetIp(at);
  if (OsHalting(software_)) {
    Stop(kCauseSoftware, "driver returned to the stub's break word");
  } else {
    // The break word has been passed, so the core goes on behind it.
    io_.Registers().SetIp(at + 2);
    trace_.Log(Layer::Core, "driver returned to 0x%06X: the break word does not halt (DSWEVT), the core runs on", at);
  }
}

const uint8_t* OstrelCore::DriverCode(uint32_t addr, uint32_t size) const {
  // The sum is 64 bits wide so that a huge size cannot wrap round and pass. The pointer returned
  // leads into window_, which keeps ownership.
  if (addr < kWindow || addr + uint64_t{size} > kWindow + kWindowSize) return nullptr;
  return window_.data() + (addr - kWindow);
}

// Enters a trap as the core would: sets the flag, pushes the instruction pointer and jumps to the
// vector. Returns null when done, else the reason for refusing.
const char* OstrelCore::Trap(const std::string& kind, unsigned bit) {
  const OsTrapKind* t = nullptr;
  for (const OsTrapKind& k : kOsTraps)
    if (kind == k.name) t = &k;
  if (!t) return "usage: trap nmi|stkof|stkuf|classb BIT";
  // The bit matters only for classb; the other kinds bring their own flag.
  if (t->bit < 0 && bit != 7 && bit > 3) return "class B traps have the flags 7, 3, 2, 1 and 0";
  if (!present_ || !core16_.present) return "the board has no 16-bit core context ([core16])";
  if (!Running() || driverRuns_ || io_.Power() != 0) {
    trace_.Log(Layer::Core, "trap %s while the core is %s: refused", kind.c_str(),
               driverRuns_        ? "in the flash driver"
               : io_.Power() != 0 ? "in a low-power state"
                                  : CoreStateName(io_.Core()));
    return "the core is not running";
  }
  FamilyRegisters& regs = io_.Registers();
  const unsigned flag = t->bit < 0 ? bit : static_cast<unsigned>(t->bit);
  regs.SetPageWord(kTrapFlags, static_cast<uint16_t>(regs.PageWord(kTrapFlags) | 1U << flag));
  // The instruction pointer at (stack page, SP), the code segment above it.
  const uint32_t ip = regs.Ip();
  // The 16-bit cast wraps the pointer inside its stack page. From SP 0xFC00 the low word goes to
  // 0xFBFC and the segment word to 0xFBFE.
  const auto sp = static_cast<uint16_t>(regs.PageWord(kSp) - 4);
  const uint32_t at = (regs.PageWord(kStackPage) & 0xFFU) << 16 | sp;
  // A failed push is only traced, and the trap is still taken.
  if (!SetWord(at, static_cast<uint16_t>(ip)) || !SetWord(at + 2, static_cast<uint16_t>(ip >> 16)))
    trace_.Log(Layer::Core, "trap %s: the stack at 0x%06X takes no push", kind.c_str(), at);
  regs.SetPageWord(kSp, sp);
  // The two-bit field spaces the vectors 4, 8, 16 or 32 bytes apart. With spacing 4 and segment
  // 0xC0, vector 4 is at 0xC00010.
  const uint32_t spacing = 4U << ((regs.PageWord(kVectorControl) >> 5) & 3U);
  const uint32_t vector = ((regs.PageWord(kVectorSegment) & 0xFFU) << 16) + spacing * t->vector;
  regs.SetIp(vector);
  // Unlike after a resume, the first instruction is compared, so a code comparator on the vector
  // address halts there.
  compare_ = true;
  stuckTraced_ = false;
  trace_.Log(Layer::Core, "trap %s (0xFFAC bit %u): 0x%06X pushed at 0x%06X, vector %u at 0x%06X", kind.c_str(), flag,
             ip, at, t->vector, vector);
  return nullptr;
}

// Null means the input was taken, not that the core halted: only action 1 in the break input word
// stops it. A core that is halted or playing a driver refuses the input.
const char* OstrelCore::BreakInput() {
  if (!present_) return "the board has no 16-bit core";
  if (!Running() || driverRuns_) {
    trace_.Log(Layer::Core, "break input while the core is %s: no effect", CoreStateName(io_.Core()));
    return "the core is not running";
  }
  const unsigned action = breakInput_ & 7U;
  if (action == kOsActionHalt)
    Stop(kCauseBreakInput, "break input");
  else
    trace_.Log(Layer::Core, "break input: DEXEVT action %u, %s", action,
               action == 2 || action == 3 ? "traced only" : "no action");
  return nullptr;
}

std::string OstrelCore::StateText() const {
  char buf[128];
  snprintf(buf, sizeof buf, "ip=0x%06X f0fc=0x%04X power=0x%03X", io_.Registers().Ip(), Status(), io_.Power());
  std::string text = buf;
  if (core16_.clockUnit) text += " clock16=" + std::to_string(ClockHz());
  return text;
}

}  // namespace sim
