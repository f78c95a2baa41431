#include "sim/ZircelCore.h"

namespace sim {

namespace {
constexpr uint32_t kZrCmd = 1U << 2, kZrHaltBit = 1U << 1, kZrSuspend = 1U << 4, kZrLastSuspend = 1U << 6;
constexpr uint32_t kZrCode = 1U << 12, kZrRange = 1U << 13, kZrWrite = 1U << 27, kZrRead = 1U << 28;
constexpr uint32_t kZrEventBits = 0x3F;
constexpr uint32_t kZrTriggerBits = kZrEventBits | kZrCode | kZrRange | kZrWrite | kZrRead;
constexpr uint32_t kZrActionHalt = 2;

bool ZrHalting(uint32_t event) { return (event & 7U) == kZrActionHalt; }
}  // namespace

const char* ZircelStateName(ZircelCore::State s) {
  switch (s) {
    case ZircelCore::State::Running:
      return "running";
    case ZircelCore::State::Halted:
      return "halted";
    case ZircelCore::State::InReset:
      return "reset";
  }
  return "?";
}

ZircelCore::ZircelCore(const Board& board, MemoryBus& bus, BusMasterBlock& block, Faults& faults, Trace& trace)
    : bus_(bus),
      block_(block),
      faults_(faults),
      trace_(trace),
      boot_(board.zircel.boot),
      stepsPerBatch_(board.zircel.stepsPerBatch),
      pc_(board.zircel.boot) {}

bool ZircelCore::Kept(uint32_t offset) {
  switch (offset) {
    case 0xFD20:
    case 0xFD24:
    case 0xFE00:
    case 0xFE04:
    case 0xFE20:
    case kBtv:
    case 0xFE28:
    case 0xFE2C:
    case 0xFE38:
    case 0xFE3C:
    case 0xD000:
    case 0xD004:
    case 0xE200:
      return true;
    default:
      return false;
  }
}

bool ZircelCore::Maps(uint32_t offset) const {
  offset &= ~3U;
  return offset == kDbgsr || offset == kExevt || offset == kCrevt || offset == kSwevt || offset == kPc ||
         Kept(offset) || (offset >= kD0 && offset < kD0 + 64) || (offset >= kA0 && offset < kA0 + 64) ||
         (offset >= kTrigger && offset < kTrigger + 64);
}

uint32_t ZircelCore::Dbgsr() const {
  if (state_ == State::InReset) return 0;
  return (block_.DebugEnabled() ? 1U : 0U) | (state_ == State::Halted ? kZrHaltBit : 0U) |
         (suspend_ ? kZrSuspend : 0U) | (lastSuspend_ ? kZrLastSuspend : 0U) | (cause_ << 8);
}

bool ZircelCore::Read32(uint32_t offset, uint32_t* value) {
  if (!Maps(offset)) return false;
  if (offset >= kD0 && offset < kD0 + 64)
    *value = d_[(offset - kD0) / 4];
  else if (offset >= kA0 && offset < kA0 + 64)
    *value = a_[(offset - kA0) / 4];
  else if (offset >= kTrigger && offset < kTrigger + 64 && (offset & 4U))
    *value = trAdr_[(offset - kTrigger) / 8];
  else if (offset >= kTrigger && offset < kTrigger + 64)
    *value = trEvt_[(offset - kTrigger) / 8];
  else if (offset == kDbgsr)
    *value = Dbgsr();
  else if (offset == kExevt)
    *value = exevt_;
  else if (offset == kCrevt)
    *value = crevt_;
  else if (offset == kSwevt)
    *value = swevt_;
  else if (offset == kPc)
    *value = pc_;
  else
    *value = kept_[offset];
  return true;
}

bool ZircelCore::Write32(uint32_t offset, uint32_t value) {
  if (!Maps(offset)) return false;
  if (offset >= kD0 && offset < kD0 + 64) {
    d_[(offset - kD0) / 4] = value;
  } else if (offset >= kA0 && offset < kA0 + 64) {
    a_[(offset - kA0) / 4] = value;
  } else if (offset >= kTrigger && offset < kTrigger + 64) {
    const unsigned n = (offset - kTrigger) / 8;
    if (offset & 4U) {
      trAdr_[n] = value;
    } else {
      trEvt_[n] = value;
      if (value & ~kZrTriggerBits)
        trace_.Log(Layer::Core32, "TR%uEVT 0x%08X: reserved bits 0x%08X (kept, no meaning)", n, value,
                   value & ~kZrTriggerBits);
    }
  } else if (offset == kExevt || offset == kCrevt || offset == kSwevt) {
    (offset == kExevt ? exevt_ : offset == kCrevt ? crevt_ : swevt_) = value;
    if (value & ~kZrEventBits)
      trace_.Log(Layer::Core32, "event word 0x%08X at +0x%04X: reserved bits 0x%08X (kept, no meaning)", value, offset,
                 value & ~kZrEventBits);
  } else if (offset == kDbgsr) {
    Command(value);
  } else if (offset == kPc) {
    if (value & 1U) trace_.Log(Layer::Core32, "odd PC 0x%08X: bit 0 dropped", value);
    pc_ = value & ~1U;
    stuckTraced_ = false;
  } else {
    kept_[offset] = value;
  }
  return true;
}

void ZircelCore::Command(uint32_t value) {
  if (!(value & kZrCmd)) {
    trace_.Log(Layer::Core32, "DBGSR write 0x%08X without bit 2: no command", value);
    return;
  }
  if (state_ == State::InReset) {
    trace_.Log(Layer::Core32, "DBGSR command 0x%08X while the core is in reset: ignored", value);
    return;
  }
  if (!block_.DebugEnabled()) {
    trace_.Log(Layer::Core32, "DBGSR command 0x%08X without debug enable: ignored", value);
    return;
  }
  if (value & kZrHaltBit) {
    if (state_ == State::Halted)
      trace_.Log(Layer::Core32, "halt request: already halted at 0x%08X", pc_);
    else
      Halt(kCauseHalt, "halt request");
    return;
  }
  suspend_ = (value & kZrSuspend) != 0;
  if (state_ == State::Running) {
    trace_.Log(Layer::Core32, "go while running (suspend %d)", suspend_ ? 1 : 0);
    return;
  }
  for (unsigned n = 0; n < 8; n += 2) {
    uint32_t lo, hi;
    if ((trEvt_[n] & kZrRange) && !RangeOf(n, &lo, &hi))
      trace_.Log(Layer::Core32, "trigger range %u..%u ends at 0x%08X below its start 0x%08X: it matches nothing", n,
                 n + 1, trAdr_[n + 1], trAdr_[n]);
  }
  state_ = State::Running;
  cause_ = kCauseNone;
  compare_ = false;
  trace_.Log(Layer::Core32, "go at 0x%08X (suspend %d)", pc_, suspend_ ? 1 : 0);
}

bool ZircelCore::Halt(unsigned cause, const char* why) {
  if (!block_.DebugEnabled()) {
    trace_.Log(Layer::Core32, "%s at 0x%08X: debug is not enabled, no halt", why, pc_);
    return false;
  }
  if (faults_.noHalt > 0) {
    --faults_.noHalt;
    trace_.Log(Layer::Core32, "%s at 0x%08X: halt ignored (injected; %u more)", why, pc_, faults_.noHalt);
    return false;
  }
  state_ = State::Halted;
  cause_ = cause;
  lastSuspend_ = suspend_;
  trace_.Log(Layer::Core32, "%s: halted at 0x%08X, cause %u", why, pc_, cause);
  return true;
}

bool ZircelCore::RangeOf(unsigned n, uint32_t* lo, uint32_t* hi) const {
  *lo = trAdr_[n];
  *hi = trAdr_[n + 1];
  return *hi >= *lo;
}

int ZircelCore::CodeUnit(uint32_t pc) const {
  for (unsigned n = 0; n < 8; ++n) {
    const uint32_t e = trEvt_[n];
    if (!(e & kZrCode) || !ZrHalting(e)) continue;
    uint32_t lo, hi;
    if (n % 2 == 0 && (e & kZrRange)) {
      if (RangeOf(n, &lo, &hi) && pc >= (lo & ~1U) && pc <= hi) return static_cast<int>(n);
    } else if (pc == (trAdr_[n] & ~1U)) {
      return static_cast<int>(n);
    }
  }
  return -1;
}

int ZircelCore::DataUnit(uint32_t addr, unsigned size, bool write) const {
  const uint32_t last = addr + size - 1;
  for (unsigned n = 0; n < 8; ++n) {
    const uint32_t e = trEvt_[n];
    if (!(e & (write ? kZrWrite : kZrRead)) || !ZrHalting(e)) continue;
    uint32_t lo, hi;
    if (n % 2 == 0 && (e & kZrRange)) {
      if (RangeOf(n, &lo, &hi) && addr <= hi && last >= lo) return static_cast<int>(n);
    } else if (trAdr_[n] >= addr && trAdr_[n] <= last) {
      return static_cast<int>(n);
    }
  }
  return -1;
}

void ZircelCore::Execute(unsigned steps) {
  for (unsigned i = 0; i < steps && state_ == State::Running; ++i) {
    uint16_t op;
    if (!bus_.Fetch(pc_, &op)) {
      if (!stuckTraced_) trace_.Log(Layer::Core32, "no instruction at 0x%08X: the core stays there", pc_);
      stuckTraced_ = true;
      return;
    }
    if (compare_) {
      const int unit = CodeUnit(pc_);
      if (unit >= 0 && Halt(kCauseTrigger + static_cast<unsigned>(unit), "code trigger")) return;
    }
    compare_ = true;
    if (op == kDebugInstruction && ZrHalting(swevt_) && Halt(kCauseDebug, "debug instruction")) return;
    pc_ += (op & 1U) ? 4 : 2;
  }
}

const char* ZircelCore::DataAccess(uint32_t addr, unsigned size, bool write, uint32_t* value) {
  if (size != 1 && size != 2 && size != 4) return "size must be 1, 2 or 4";
  if (addr & (size - 1)) return "address not aligned to the size";
  if (state_ != State::Running) return "the core is not running";
  if (write ? !bus_.Write(addr, size, *value) : !bus_.Read(addr, size, value)) return "bus fault";
  trace_.Log(Layer::Core32, "program %s of %u bytes at 0x%08X: 0x%08X", write ? "write" : "read", size, addr, *value);
  const int unit = DataUnit(addr, size, write);
  if (unit >= 0) Halt(kCauseTrigger + static_cast<unsigned>(unit), write ? "data write trigger" : "data read trigger");
  return nullptr;
}

const char* ZircelCore::Trap(unsigned cls, uint32_t tin) {
  if (cls >= kTrapClasses) return "no such trap class (0-7)";
  if (state_ != State::Running) return "the core is not running";
  d_[15] = tin;
  pc_ = (kept_[kBtv] & ~0x1FU) + 32 * cls;
  stuckTraced_ = false;
  trace_.Log(Layer::Core32, "trap class %u, TIN %u: PC := 0x%08X", cls, tin, pc_);
  return nullptr;
}

void ZircelCore::Reset(bool halt, bool held, const char* why) {
  for (unsigned n = 0; n < 8; ++n) trEvt_[n] = trAdr_[n] = 0;
  exevt_ = crevt_ = swevt_ = 0;
  cause_ = kCauseNone;
  suspend_ = lastSuspend_ = false;
  pc_ = boot_;
  compare_ = false;
  stuckTraced_ = false;
  state_ = held ? State::InReset : halt ? State::Halted : State::Running;
  trace_.Log(Layer::Core32, "%s: reset, PC 0x%08X, core %s", why, pc_, ZircelStateName(state_));
}

void ZircelCore::Release(bool halt, const char* why) {
  if (state_ != State::InReset) return;
  state_ = halt ? State::Halted : State::Running;
  compare_ = false;
  trace_.Log(Layer::Core32, "%s: core %s at 0x%08X", why, ZircelStateName(state_), pc_);
}

std::string ZircelCore::StateText() const {
  char buf[96];
  snprintf(buf, sizeof buf, "core32=%s pc=0x%08X dbgsr=0x%08X cause=%u", ZircelStateName(state_), pc_, Dbgsr(), cause_);
  return buf;
}

}  // namespace sim
