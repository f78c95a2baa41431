/*
 * Models one core of the simulated 32-bit target as a debug probe sees it: a window of registers,
 * a halt and go state machine, and the comparators that stop the program, for five register
 * layouts. Probe accesses enter by Read32 and Write32, and a write of the status word becomes a
 * Command that ends in HaltRequest or Go. Execute steps the program and asks CodeCause before an
 * instruction, while DataAccess asks DataCause after the bus access; a hit ends in Halt.
 * Comparator settings sit in kept_, or in trEvt_ and trAdr_ on 1.6, and a reset clears them.
 */
#include "sim/ZircelCore.h"

#include <iterator>

namespace sim {

namespace {
// Halt and suspend use the same bits both ways: in a written word they are the request, in the
// word from Dbgsr() they report the state.
constexpr uint32_t kZrCmd = 1U << 2, kZrHaltBit = 1U << 1, kZrSuspend = 1U << 4, kZrLastSuspend = 1U << 6;
// Bits of a 1.6 trigger event word. The range bit counts on even units only, because the next odd
// unit supplies the end address.
constexpr uint32_t kZrCode = 1U << 12, kZrRange = 1U << 13, kZrWrite = 1U << 27, kZrRead = 1U << 28;
constexpr uint32_t kZrEventBits = 0x3F;
constexpr uint32_t kZrTriggerBits = kZrEventBits | kZrCode | kZrRange | kZrWrite | kZrRead;
constexpr uint32_t kZrActionHalt = 2;

// The low three bits hold the action and the other bits do not matter here: 0x100A & 7 is 2, so
// that event halts.
bool ZrHalting(uint32_t event) { return (event & 7U) == kZrActionHalt; }

// 1.x comparators: the protection register sets' bound words (four per set) and mode words, a
// byte per pair; two sets on the 1.2 core, four on 1.3 and 1.3.1.
constexpr uint32_t Zr1CodeBound(unsigned set) { return 0xD000 + 0x400 * set; }
// Pair p has its lower bound at +8·p and its upper bound at +8·p + 4, so the upper bound of pair 1
// in set 1 is at 0xC400 + 12 = 0xC40C.
constexpr uint32_t Zr1DataBound(unsigned set) { return 0xC000 + 0x400 * set; }
constexpr uint32_t Zr1CodeMode(unsigned set) { return 0xE200 + 0x80 * set; }
constexpr uint32_t Zr1DataMode(unsigned set) { return 0xE000 + 0x80 * set; }
constexpr uint32_t kZr1PairEvent = 0xFD20;  // +4 × pair
// Together these bits make 0x29, the byte that CheckReserved accepts once per pair as 0x2929.
constexpr uint32_t kZr1CodeSingle0 = 0x08, kZr1CodeSingle1 = 0x01, kZr1CodeRange = 0x20;
constexpr uint32_t kZr1DataRead = 0x40, kZr1DataWrite = 0x80;
constexpr uint32_t kZr1Bbm = 1U << 3;  // break before make: a code hit halts before the instruction
constexpr uint32_t kZr1Fct = 0xF00;    // the code and data combination of a trigger event word
// Hits of a pair's comparators: bit 0 comparator 1 (address 1), bit 1 comparator 2 (address 2); a
// range hit counts for both.
constexpr unsigned kZr1Hit1 = 1, kZr1Hit2 = 2;
// 2.0 comparator pair blocks: 80 bytes at +0xF000 + 0x100 × pair.
constexpr uint32_t kZr2Block = 0xF000, kZr2BlockStride = 0x100, kZr2BlockSize = 0x50;
constexpr uint32_t kZr2Control = 0x30, kZr2Flags = 0x3C, kZr2CodeEnd = 0x40, kZr2DataStart = 0x08,
                   kZr2DataEnd = 0x48;
constexpr uint32_t kZrCacheRequest = 0xFF;  // request bits of a cache maintenance word

// Overlap of two closed ranges, so one shared byte is enough: 0x100-0x103 matches an access to
// 0x102-0x105. A range that ends below its start matches nothing. Code compares pass the PC as
// both first and last.
bool ZrInRange(uint32_t lo, uint32_t hi, uint32_t first, uint32_t last) {
  return hi >= lo && first <= hi && last >= lo;
}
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

// Core 0 starts running at the boot address; the others start halted in the boot loop and need a
// release or a go. A core without an entry of its own in regsBases takes the common regsBase.
ZircelCore::ZircelCore(const Board& board, MemoryBus& bus, BusMasterBlock& block, Faults& faults, Trace& trace,
                       unsigned index)
    : bus_(bus),
      block_(block),
      faults_(faults),
      trace_(trace),
      index_(index),
      windowBase_(index < board.zircel.regsBases.size() ? board.zircel.regsBases[index] : board.zircel.regsBase),
      boot_(board.zircel.boot),
      bootLoopPc_(board.zircel.bootLoop),
      stepsPerBatch_(board.zircel.stepsPerBatch),
      gen_(board.zircel.generation),
      pairs_(board.zircel.pairs),
      idWord_(board.zircel.idWord),
      monitor_(board.zircel.monitor),
      monBase_(board.zircel.monitorBase),
      monSize_(board.zircel.monitorSize),
      monReturn_(board.zircel.boot),
      prsActive_(board.zircel.prsActive),
      state_(index == 0 ? State::Running : State::Halted),
      pc_(index == 0 ? board.zircel.boot : board.zircel.bootLoop),
      bootLoop_(index != 0) {
  // Trap() takes its vectors from this word, so it needs a usable value before the program or the
  // probe has written one. Reset() does not set it again.
  kept_[kBtv] = BootTrapTable(board, index);
}

// The boot code points each core's trap vectors at a table of its own in the middle of the RAM,
// below the flash driver's transfer buffer and clear of the driver image at the RAM's base: 256
// bytes per core, core 0's highest. The application moves it where it wants; a debugger can plant
// its trap breakpoints there straight after power-on.
uint32_t ZircelCore::BootTrapTable(const Board& board, unsigned index) {
  // Half the RAM is rounded down to 256 bytes before the tables are laid below it. With a RAM of
  // 0x18100 bytes, half is 0xC080, rounded to 0xC000, and core 0 gets base + 0xBF00.
  const uint32_t top = board.ramBase + (board.ramSize / 2 & ~0xFFU);
  const uint32_t below = 0x100U * (index + 1);
  // Since `below` is a multiple of 256, passing this test also means the rounded half is large
  // enough, so the difference cannot fall below the RAM's base. A smaller RAM gives every such
  // core the base itself.
  return board.ramSize / 2 >= below ? top - below : board.ramBase;
}

// Words that every generation stores without side effects. An offset added here becomes readable
// and writable on all of them.
bool ZircelCore::Kept(uint32_t offset) {
  switch (offset) {
    case 0xFE00:
    case 0xFE04:
    case 0xFE20:
    case kBtv:
    case 0xFE28:
    case 0xFE2C:
    case 0xFE38:
    case 0xFE3C:
      return true;
    default:
      return false;
  }
}

// Decides which layout-dependent offsets exist; for the rest Maps() fails and the access is
// refused. The 1.3.1 identification word counts as present so that it can be read, and Write32
// refuses it separately.
bool ZircelCore::KeptByGeneration(uint32_t offset) const {
  // The status block's other words, which the MCD library writes with the rest of the block.
  if (offset == 0xFD04 || offset == 0xFD14 || offset == 0xFD18 || offset == 0xFD1C) return true;
  switch (gen_) {
    case Generation::V16:
      return offset == 0xFD20 || offset == 0xFD24 || offset == 0xD000 || offset == 0xD004 || offset == 0xE200 ||
             (offset >= kTrigger && offset < kTrigger + 64);
    // The remainder leaves out the gap behind each 80-byte block: +0xF04C is mapped, +0xF050 is
    // not, and +0xF100 is mapped only when there is a second pair.
    case Generation::V20:
      return offset == kSwevt20 || offset == kCacheWord20 ||
             (offset >= kZr2Block && offset < kZr2Block + kZr2BlockStride * pairs_ &&
              (offset - kZr2Block) % kZr2BlockStride < kZr2BlockSize);
    default:
      for (unsigned set = 0; set < Sets(); ++set)
        if ((offset >= Zr1CodeBound(set) && offset < Zr1CodeBound(set) + 16) ||
            (offset >= Zr1DataBound(set) && offset < Zr1DataBound(set) + 16) || offset == Zr1CodeMode(set) ||
            offset == Zr1DataMode(set))
          return true;
      return offset == 0xFD20 || offset == 0xFD24 || (gen_ == Generation::V131 && offset == kIdWord131);
  }
}

// Selects what Reset() erases from kept_. The 1.6 core answers false because its trigger units are
// held in arrays that Reset() clears on its own. The ranges may be wider than the mapped words,
// since only stored entries are tested.
bool ZircelCore::ComparatorWord(uint32_t offset) const {
  if (gen_ == Generation::V20) return offset == kSwevt20 || (offset >= kZr2Block && offset < kZr2Block + 0x800);
  if (gen_ == Generation::V16) return false;
  return (offset >= 0xC000 && offset < 0xE400) || offset == 0xFD20 || offset == 0xFD24;
}

bool ZircelCore::Maps(uint32_t offset) const {
  offset &= ~3U;
  return offset == kDbgsr || offset == kExevt || offset == kCrevt || offset == kSwevt || offset == kPc ||
         Kept(offset) || (offset >= kD0 && offset < kD0 + 64) || (offset >= kA0 && offset < kA0 + 64) ||
         KeptByGeneration(offset);
}

// The first comparison keeps the subtraction from wrapping, and subtracting instead of adding base
// and size also works for a monitor that ends at the top of the address space.
bool ZircelCore::InMonitor() const { return monitor_ && pc_ >= monBase_ && pc_ - monBase_ < monSize_; }

// A word that was never written reads as 0, which leaves its comparators off. The lookup uses
// find() so that reading adds no entry to the map.
uint32_t ZircelCore::Word(uint32_t offset) const {
  auto it = kept_.find(offset);
  return it == kept_.end() ? 0 : it->second;
}

// Only writes the trace; the caller reports the failure by returning false. The names are indexed
// by the Generation value, so their order must follow that enumeration.
void ZircelCore::TraceRefused(uint32_t offset, bool write) {
  static const char* const kNames[] = {"1.2", "1.3", "1.3.1", "1.6", "2.0"};
  const char* name = kNames[static_cast<unsigned>(gen_)];
  if (write && gen_ == Generation::V131 && offset == kIdWord131) {
    trace_.Log(Layer::Core32, "core %u: write at +0x%04X, the identification word: read-only, refused", index_, offset);
    return;
  }
  // A register of another generation's layout, or nothing at all.
  const bool other = (offset >= 0xC000 && offset < 0xE400) || (offset >= kTrigger && offset < kTrigger + 0x800) ||
                     offset == kSwevt20 || offset == kIdWord131 || offset == kCacheWord20 || offset == 0xFD20 ||
                     offset == 0xFD24;
  trace_.Log(Layer::Core32, "core %u (%s): %s at +0x%04X: %s, bus fault", index_, name,
             write ? "write" : "read", offset, other ? "a register of another generation's layout" : "no register");
}

// A core in the boot loop or with a waiting go is in state Halted, so it shows the halt bit too.
// Debug enabled and halted by request gives 1 + 2 + 0x100 = 0x103; a 2.0 core with four pairs adds
// 3 << 13, which makes 0x6103.
uint32_t ZircelCore::Dbgsr() const {
  if (state_ == State::InReset) return 0;
  return (block_.DebugEnabled() ? 1U : 0U) | (state_ == State::Halted ? kZrHaltBit : 0U) |
         (suspend_ ? kZrSuspend : 0U) | (lastSuspend_ ? kZrLastSuspend : 0U) | (cause_ << 8) |
         (gen_ == Generation::V20 ? (pairs_ - 1) << 13 : 0U);
}

bool ZircelCore::Read32(uint32_t offset, uint32_t* value) {
  if (!Maps(offset)) {
    TraceRefused(offset, false);
    return false;
  }
  Advance();
  // Each 1.6 unit takes eight bytes, the event word first and the address at +4. Offset kTrigger +
  // 0x14 has bit 2 set and 0x14 / 8 = 2, so it is the address of unit 2.
  const bool units = gen_ == Generation::V16 && offset >= kTrigger && offset < kTrigger + 64;
  if (offset >= kD0 && offset < kD0 + 64)
    *value = d_[(offset - kD0) / 4];
  else if (offset >= kA0 && offset < kA0 + 64)
    *value = a_[(offset - kA0) / 4];
  else if (units && (offset & 4U))
    *value = trAdr_[(offset - kTrigger) / 8];
  else if (units)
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
  else if (gen_ == Generation::V131 && offset == kIdWord131)
    *value = idWord_;
  else
    *value = Word(offset);
  // The request bits are cleared in the store after the value was taken, so this read still
  // returns them and the next one shows them gone. A probe that polls for completion therefore
  // needs at least two reads.
  if (gen_ == Generation::V20 && offset == kCacheWord20 && (*value & kZrCacheRequest)) {
    kept_[offset] &= ~kZrCacheRequest;
    trace_.Log(Layer::Core32, "cache maintenance word +0x%04X: request 0x%02X done", offset, *value & kZrCacheRequest);
  }
  return true;
}

bool ZircelCore::Write32(uint32_t offset, uint32_t value) {
  if (!Maps(offset) || (gen_ == Generation::V131 && offset == kIdWord131)) {
    TraceRefused(offset, true);
    return false;
  }
  Advance();
  if (offset >= kD0 && offset < kD0 + 64) {
    d_[(offset - kD0) / 4] = value;
  } else if (offset >= kA0 && offset < kA0 + 64) {
    a_[(offset - kA0) / 4] = value;
  } else if (gen_ == Generation::V16 && offset >= kTrigger && offset < kTrigger + 64) {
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
    // The status word is not stored: what is written acts as a command, and a later read is built
    // afresh by Dbgsr().
    Command(value);
  } else if (offset == kPc) {
    if (value & 1U) trace_.Log(Layer::Core32, "odd PC 0x%08X: bit 0 dropped", value);
    trace_.Log(Layer::Core32, "core %u: PC := 0x%08X", index_, value & ~1U);
    pc_ = value & ~1U;
    // Lets Execute() report a missing instruction once more at the new address; the flag otherwise
    // limits that message to one.
    stuckTraced_ = false;
  } else {
    kept_[offset] = value;
    CheckReserved(offset, value);
  }
  return true;
}

// Only traces bits outside the known masks. The word has already been stored as written and reads
// back unchanged, reserved bits included.
void ZircelCore::CheckReserved(uint32_t offset, uint32_t value) {
  uint32_t defined = 0xFFFFFFFF;
  const char* what = nullptr;
  // 0x200 bytes cover four sets at a stride of 0x80.
  if (OneX() && offset >= Zr1CodeMode(0) && offset < Zr1CodeMode(0) + 0x200) {
    defined = 0x2929, what = "code mode word";
  } else if (OneX() && offset >= Zr1DataMode(0) && offset < Zr1DataMode(0) + 0x200) {
    defined = 0xFFFF, what = "data mode word";
  } else if (OneX() && (offset == 0xFD20 || offset == 0xFD24)) {
    defined = kZrEventBits | kZr1Fct, what = "trigger event word";
  } else if (gen_ == Generation::V20 && offset == kSwevt20) {
    defined = 0xFFFFF, what = "software event word";
  } else if (gen_ == Generation::V20 && offset >= kZr2Block && (offset - kZr2Block) % kZr2BlockStride == kZr2Control) {
    // The remainder finds the same word in each pair's block: 0xF130 lies 0x130 past the first
    // block, and 0x130 % 0x100 = 0x30 is the control word of pair 1.
    defined = 0xFFFFF, what = "pair control word";
  } else if (gen_ == Generation::V20 && offset >= kZr2Block && (offset - kZr2Block) % kZr2BlockStride == kZr2Flags) {
    defined = 0x7F, what = "pair flags word";
  }
  if (what && (value & ~defined))
    trace_.Log(Layer::Core32, "%s 0x%08X at +0x%04X: reserved bits 0x%08X (kept, no meaning)", what, value, offset,
               value & ~defined);
}

// Bit 2 must be set for anything to happen, then bit 1 chooses halt over go: 0x6 halts, 0x4 goes,
// 0x14 goes with suspend. A refused command is only traced, so the probe has to read the status
// word to learn the outcome.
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
    HaltRequest("halt request");
    return;
  }
  // Taken over before the state is looked at, so a go to a running core, or one that has to wait,
  // still changes the suspend bit. A halt request returns earlier and leaves it as it was.
  suspend_ = (value & kZrSuspend) != 0;
  if (state_ == State::Running) {
    trace_.Log(Layer::Core32, "go while running (suspend %d)", suspend_ ? 1 : 0);
    return;
  }
  // A held go leaves the state at Halted and only sets goWaiting_. StartTrigger() completes it; a
  // halt request or a reset withdraws it.
  if (block_.triggers.HoldsGo(index_)) {
    if (goWaiting_) trace_.Log(Layer::Core32, "core %u: go while a go waits for the start trigger", index_);
    goWaiting_ = true;
    trace_.Log(Layer::Core32, "core %u armed in the group: the go at 0x%08X waits for the start trigger", index_, pc_);
    return;
  }
  if (block_.triggers.Armed(index_))
    trace_.Log(Layer::Core32, "core %u armed outside the group: the go starts at once", index_);
  Go("go");
}

// A core in the boot loop or with a waiting go already has state Halted, so Halt() is not used for
// it. That is why debug enable is tested again here, and why an injected ignored halt is not used
// up. Command and BreakTrigger turn away a core in reset before they call this.
void ZircelCore::HaltRequest(const char* why) {
  if (state_ == State::Running) {
    Halt(kCauseHalt, why);
  } else if (state_ == State::Halted && (bootLoop_ || goWaiting_)) {
    if (!block_.DebugEnabled()) {
      trace_.Log(Layer::Core32, "%s on core %u: debug is not enabled, no halt", why, index_);
      return;
    }
    trace_.Log(Layer::Core32, "%s on core %u %s: halted at 0x%08X, cause 1", why, index_,
               bootLoop_ ? "in the boot loop" : "with a waiting go (withdrawn)", pc_);
    // From here on ReleaseFromBootLoop() refuses the core, and only a go starts it again.
    bootLoop_ = goWaiting_ = false;
    cause_ = kCauseHalt;
    lastSuspend_ = suspend_;
  } else {
    trace_.Log(Layer::Core32, "%s on core %u: already halted at 0x%08X", why, index_, pc_);
  }
}

// The flag is cleared first, so a second trigger without a new go does nothing.
void ZircelCore::StartTrigger() {
  if (!goWaiting_) return;
  goWaiting_ = false;
  if (state_ == State::Halted) Go("start trigger");
}

// Takes the same path as the probe's halt request, so it reports the same cause and also withdraws
// a waiting go.
void ZircelCore::BreakTrigger() {
  if (state_ == State::InReset) {
    trace_.Log(Layer::Core32, "break trigger on core %u in reset: nothing to halt", index_);
    return;
  }
  HaltRequest("break trigger");
}

// Returns null on success, otherwise the reason. Unlike Go(), it starts at the boot address
// whatever the PC holds, and it neither checks the ranges nor asks the driver hook.
const char* ZircelCore::ReleaseFromBootLoop() {
  if (!bootLoop_ || state_ != State::Halted) return "the core is not in the boot loop";
  bootLoop_ = goWaiting_ = false;
  pc_ = boot_;
  state_ = State::Running;
  cause_ = kCauseNone;
  compare_ = false;
  stuckTraced_ = false;
  trace_.Log(Layer::Core32, "core %u released from the boot loop: runs at 0x%08X", index_, pc_);
  return nullptr;
}

// Sets the halted state directly, past Halt(): debug enable and injected faults are not consulted
// and the hook's Stopped() is not called. The cause is the one of a debug instruction.
void ZircelCore::StopAtDriverEnd(uint32_t pc) {
  driverRun_ = false;
  pc_ = pc & ~1U;
  state_ = State::Halted;
  cause_ = SoftwareCause();
  lastSuspend_ = suspend_;
  trace_.Log(Layer::Core32, "core %u: the flash driver stops at 0x%08X, cause %u", index_, pc_, cause_);
}

// Reports settings that cannot match, at each go, when the probe has finished writing them. It
// changes nothing and does not hold the go back.
void ZircelCore::TraceRanges() {
  const auto check = [this](const char* what, unsigned n, uint32_t lo, uint32_t hi) {
    if (hi < lo)
      trace_.Log(Layer::Core32, "%s %u ends at 0x%08X below its start 0x%08X: it matches nothing", what, n, hi, lo);
  };
  if (gen_ == Generation::V16) {
    for (unsigned n = 0; n < 8; n += 2)
      if (trEvt_[n] & kZrRange) check("trigger range", n, trAdr_[n], trAdr_[n + 1]);
  } else if (gen_ == Generation::V20) {
    for (unsigned p = 0; p < pairs_; ++p) {
      const uint32_t b = kZr2Block + kZr2BlockStride * p, flags = Word(b + kZr2Flags);
      for (unsigned v = 0; v < 2; ++v) {
        // Flag bits 1 and 2 make code comparators 0 and 1 ranges, bits 3 and 4 do so for the data
        // comparators. Each has its start and end in separate words.
        if (flags & (2U << v))
          check("code comparator range of pair", p, Word(b + 4 * v), Word(b + kZr2CodeEnd + 4 * v));
        if (flags & (8U << v))
          check("data comparator range of pair", p, Word(b + kZr2DataStart + 4 * v), Word(b + kZr2DataEnd + 4 * v));
      }
    }
  } else {
    for (unsigned set = 0; set < Sets(); ++set)
      for (unsigned p = 0; p < 2; ++p) {
        // Pair 1 uses the second byte of the mode word: 0x2000 >> 8 is 0x20, a range on pair 1 and
        // nothing on pair 0.
        if ((Word(Zr1CodeMode(set)) >> 8 * p) & kZr1CodeRange)
          check("code range of pair", p, Word(Zr1CodeBound(set) + 8 * p), Word(Zr1CodeBound(set) + 8 * p + 4));
        if ((Word(Zr1DataMode(set)) >> 8 * p) & 0x30)
          check("data range of pair", p, Word(Zr1DataBound(set) + 8 * p), Word(Zr1DataBound(set) + 8 * p + 4));
      }
    for (unsigned p = 0; p < 2; ++p) {
      const uint32_t event = Word(kZr1PairEvent + 4 * p);
      // A combination needs a code and a data comparator of the same pair, both in a set that
      // triggers; one in an inactive set does not count.
      if (!(event & kZr1Fct)) continue;
      bool code = false, data = false;
      for (unsigned set = 0; set < Sets(); ++set)
        if (SetTriggers(set)) {
          code = code || ((Word(Zr1CodeMode(set)) >> 8 * p) & 0x29U) != 0;
          data = data || ((Word(Zr1DataMode(set)) >> 8 * p) & 0x3FU) != 0;
        }
      if (!code || !data)
        trace_.Log(Layer::Core32, "TR%uEVT 0x%08X: a combination (Fct 0x%X) without %s comparators: it never triggers",
                   p, event, (event & kZr1Fct) >> 8, code ? "data" : "code");
    }
  }
}

void ZircelCore::Go(const char* why) {
  TraceRanges();
  if (bootLoop_) trace_.Log(Layer::Core32, "core %u leaves the boot loop by a go", index_);
  bootLoop_ = false;
  state_ = State::Running;
  cause_ = kCauseNone;
  // The first instruction after a go is not compared. Otherwise a core halted before an
  // instruction by a code comparator would hit it again and never get away.
  compare_ = false;
  stuckTraced_ = false;
  trace_.Log(Layer::Core32, "core %u: %s at 0x%08X (suspend %d)", index_, why, pc_, suspend_ ? 1 : 0);
  // Asked last, when the core already counts as running. If the hook takes the run, Execute() does
  // no steps until driverRun_ is cleared.
  if (hook_) driverRun_ = hook_->Released(*this);
}

// Returns false when the core keeps running, and callers must then carry on with the instruction.
// Debug enable is tested before the injected fault, so a halt that could not happen anyway does
// not use up the count.
bool ZircelCore::Halt(unsigned cause, const char* why) {
  if (!block_.DebugEnabled()) {
    trace_.Log(Layer::Core32, "%s at 0x%08X: debug is not enabled, no halt", why, pc_);
    return false;
  }
  // With a count of 2, the first two halts are ignored and the third takes effect.
  if (faults_.noHalt > 0) {
    --faults_.noHalt;
    trace_.Log(Layer::Core32, "%s at 0x%08X: halt ignored (injected; %u more)", why, pc_, faults_.noHalt);
    return false;
  }
  state_ = State::Halted;
  cause_ = cause;
  lastSuspend_ = suspend_;
  // The PC is moved into the monitor only if it is not there yet; otherwise monReturn_ would be
  // overwritten with a monitor address and the place to return to would be lost.
  if (monitor_ && index_ == 0 && faults_.inMonitor > 0 && !InMonitor()) {
    --faults_.inMonitor;
    monReturn_ = pc_;
    pc_ = monBase_;
    trace_.Log(Layer::Core32, "%s: core %u halted in the monitor at 0x%08X (returns to 0x%08X; injected)", why, index_,
               pc_, monReturn_);
  }
  trace_.Log(Layer::Core32, "%s: core %u halted at 0x%08X, cause %u", why, index_, pc_, cause);
  if (driverRun_) {
    driverRun_ = false;
    if (hook_) hook_->Stopped();
  }
  return true;
}

// Reads unit n + 1, so n must be at most 6; the callers pass even units only. False means the end
// is below the start.
bool ZircelCore::RangeOf(unsigned n, uint32_t* lo, uint32_t* hi) const {
  *lo = trAdr_[n];
  *hi = trAdr_[n + 1];
  return *hi >= *lo;
}

// The lowest unit that hits wins, and -1 means none. Bit 0 of a start or single address is
// dropped, and the end is inclusive: 0x1000-0x1004 hits at 0x1004. An odd unit is compared as a
// single address even if its range bit is set.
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

// One touched byte is enough: a 4-byte access at 0x100 covers 0x100-0x103 and hits a unit set to
// 0x102.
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

// The 2.0 word has this action in bits 8-11, so 0x200 halts; the older layouts have it in the low
// three bits.
bool ZircelCore::SoftwareHalts() const {
  if (gen_ == Generation::V20) return ((Word(kSwevt20) >> 8) & 0xFU) == kZrActionHalt;
  return ZrHalting(swevt_);
}

// 0 means no halt, otherwise the result is the cause number for the status word. Execute()
// subtracts kCauseTrigger from it to find the pair again, so both must keep the same numbering.
unsigned ZircelCore::CodeCause(uint32_t pc) const {
  if (gen_ == Generation::V16) {
    const int unit = CodeUnit(pc);
    return unit < 0 ? 0 : kCauseTrigger + static_cast<unsigned>(unit);
  }
  if (gen_ == Generation::V20) {
    for (unsigned p = 0; p < pairs_; ++p) {
      const uint32_t b = kZr2Block + kZr2BlockStride * p, control = Word(b + kZr2Control), flags = Word(b + kZr2Flags);
      for (unsigned v = 0; v < 2; ++v) {
        // Comparator v needs its enable bit 16 + v and the halt action in its own nibble:
        // 0x00010002 arms comparator 0, 0x00020020 comparator 1.
        if (!(control & (1U << (16 + v))) || ((control >> 4 * v) & 0xFU) != kZrActionHalt) continue;
        const uint32_t start = Word(b + 4 * v), end = Word(b + kZr2CodeEnd + 4 * v);
        if ((flags & (2U << v)) ? ZrInRange(start & ~1U, end, pc, pc) : pc == (start & ~1U)) return kCauseTrigger + p;
      }
    }
    return 0;
  }
  for (unsigned p = 0; p < 2; ++p) {
    const uint32_t event = Word(kZr1PairEvent + 4 * p);
    // A combination with the data comparators triggers on the data access only.
    if ((event & 7U) == 0 || (event & kZr1Fct) || !Zr1CodeHits(p, pc)) continue;
    if (Zr1Acts(p, event, pc)) return kCauseTrigger + p;
  }
  return 0;
}

// The 1.2 core compares with both of its sets at once. The later 1.x cores use only the active
// one, and the others keep their words without effect.
bool ZircelCore::SetTriggers(unsigned set) const { return gen_ == Generation::V12 ? set < 2 : set == prsActive_; }

// Hits of all triggering sets are merged, so the result tells which comparator matched but not in
// which set. One mode byte may switch on the range and both single compares together.
unsigned ZircelCore::Zr1CodeHits(unsigned p, uint32_t pc) const {
  unsigned hits = 0;
  for (unsigned set = 0; set < Sets(); ++set) {
    if (!SetTriggers(set)) continue;
    const uint32_t mode = (Word(Zr1CodeMode(set)) >> 8 * p) & 0xFFU;
    const uint32_t lo = Word(Zr1CodeBound(set) + 8 * p), hi = Word(Zr1CodeBound(set) + 8 * p + 4);
    if ((mode & kZr1CodeRange) && ZrInRange(lo & ~1U, hi, pc, pc)) hits |= kZr1Hit1 | kZr1Hit2;
    if ((mode & kZr1CodeSingle0) && pc == (lo & ~1U)) hits |= kZr1Hit1;
    if ((mode & kZr1CodeSingle1) && pc == (hi & ~1U)) hits |= kZr1Hit2;
  }
  return hits;
}

unsigned ZircelCore::Zr1DataHits(unsigned p, uint32_t addr, unsigned size, bool write) const {
  const uint32_t last = addr + size - 1;
  const uint32_t kind = write ? kZr1DataWrite : kZr1DataRead;
  const uint32_t single1 = write ? 0x08 : 0x04, single2 = write ? 0x02 : 0x01, range = write ? 0x20 : 0x10;
  unsigned hits = 0;
  for (unsigned set = 0; set < Sets(); ++set) {
    if (!SetTriggers(set)) continue;
    // Reads and writes have separate comparator bits, and bits 6 and 7 filter on top of them. Mode
    // 0x08 matches writes at address 1, but 0x48 matches nothing: bit 6 shuts out writes, and bit
    // 3 does not count for reads.
    const uint32_t mode = (Word(Zr1DataMode(set)) >> 8 * p) & 0xFFU;
    // Bits 6 and 7 (reads, writes), where given, must name the access's kind.
    if ((mode & (kZr1DataRead | kZr1DataWrite)) && !(mode & kind)) continue;
    const uint32_t lo = Word(Zr1DataBound(set) + 8 * p), hi = Word(Zr1DataBound(set) + 8 * p + 4);
    if ((mode & range) && ZrInRange(lo, hi, addr, last)) hits |= kZr1Hit1 | kZr1Hit2;
    if ((mode & single1) && lo >= addr && lo <= last) hits |= kZr1Hit1;
    if ((mode & single2) && hi >= addr && hi <= last) hits |= kZr1Hit2;
  }
  return hits;
}

// Any other action is only traced and the answer is false, so the callers go on to the next pair.
bool ZircelCore::Zr1Acts(unsigned p, uint32_t event, uint32_t pc) const {
  const unsigned action = event & 7U;
  if (action == kZrActionHalt) return true;
  trace_.Log(Layer::Core32, "core %u: trigger event %u (action %u) at 0x%08X: traced only", index_, p, action, pc);
  return false;
}

unsigned ZircelCore::DataCause(uint32_t addr, unsigned size, bool write) const {
  const uint32_t last = addr + size - 1;
  if (gen_ == Generation::V16) {
    const int unit = DataUnit(addr, size, write);
    return unit < 0 ? 0 : kCauseTrigger + static_cast<unsigned>(unit);
  }
  if (gen_ == Generation::V20) {
    for (unsigned p = 0; p < pairs_; ++p) {
      const uint32_t b = kZr2Block + kZr2BlockStride * p, control = Word(b + kZr2Control), flags = Word(b + kZr2Flags);
      for (unsigned j = 0; j < 2; ++j) {
        // Comparator j uses enable bit 18 + j, the nibble at 8 + 4·j and flag bit 5 + j for the
        // direction. Control 0x00040200 with flags 0x20 halts on writes at comparator 0.
        if (!(control & (1U << (18 + j))) || ((control >> (8 + 4 * j)) & 0xFU) != kZrActionHalt) continue;
        if (((flags >> (5 + j)) & 1U) != (write ? 1U : 0U)) continue;
        const uint32_t start = Word(b + kZr2DataStart + 4 * j), end = Word(b + kZr2DataEnd + 4 * j);
        if ((flags & (8U << j)) ? ZrInRange(start, end, addr, last) : (start >= addr && start <= last))
          return kCauseData20 + p;
      }
    }
    return 0;
  }
  for (unsigned p = 0; p < 2; ++p) {
    const uint32_t event = Word(kZr1PairEvent + 4 * p);
    const unsigned hits = (event & 7U) ? Zr1DataHits(p, addr, size, write) : 0;
    if (!hits) continue;
    // Fct bit 2·d + c: data comparator d + 1 together with code comparator c + 1 at the PC.
    const unsigned fct = (event & kZr1Fct) >> 8;
    // Event word 0x402 has action 2 and Fct 4, which is bit 2 with d = 1 and c = 0: data
    // comparator 2 must hit while code comparator 1 matches the PC.
    if (fct) {
      const unsigned code = Zr1CodeHits(p, pc_);
      bool together = false;
      for (unsigned d = 0; d < 2; ++d)
        for (unsigned c = 0; c < 2; ++c)
          together = together || (((fct >> (2 * d + c)) & 1U) && ((hits >> d) & 1U) && ((code >> c) & 1U));
      if (!together) continue;
    }
    if (Zr1Acts(p, event, pc_)) return kCauseTrigger + p;
  }
  return 0;
}

void ZircelCore::Execute(unsigned steps) {
  Advance();
  if (driverRun_) return;  // the flash driver plays this run
  for (unsigned i = 0; i < steps && state_ == State::Running; ++i) {
    if (InMonitor()) {
      // The monitor's code is not modelled: it returns to where the core was halted.
      trace_.Log(Layer::Core32, "core %u leaves the monitor at 0x%08X: returns to 0x%08X", index_, pc_, monReturn_);
      // Leaving the monitor uses up one step. Comparing is switched on, so a code comparator at
      // the return address can halt the core on the very next step.
      pc_ = monReturn_;
      compare_ = true;
      continue;
    }
    uint16_t op;
    // The PC stays put, so every later call tries the same address again and goes on once the
    // fetch succeeds.
    if (!bus_.Fetch(pc_, &op)) {
      if (!stuckTraced_) trace_.Log(Layer::Core32, "no instruction at 0x%08X: the core stays there", pc_);
      stuckTraced_ = true;
      return;
    }
    unsigned after = 0;  // a 1.x code hit without break before make halts after the instruction
    if (compare_) {
      const unsigned cause = CodeCause(pc_);
      // Without the break-before-make bit of the pair, a 1.x hit is only remembered here and the
      // halt follows the instruction. The 1.6 and 2.0 cores halt before it.
      if (cause != 0 && OneX() && !(Word(kZr1PairEvent + 4 * (cause - kCauseTrigger)) & kZr1Bbm))
        after = cause;
      else if (cause != 0 && Halt(cause, "code trigger"))
        return;
    }
    compare_ = true;
    // The PC stays on the debug instruction. compare_ does not cover this test, so a go from here
    // halts again unless the instruction or the PC was changed first. If the halt is refused, the
    // core steps over it. A halt here also replaces a remembered comparator hit.
    if (op == kDebugInstruction && SoftwareHalts() && Halt(SoftwareCause(), "debug instruction")) return;
    // Bit 0 of the first halfword tells the length: set for a 4-byte instruction, clear for a
    // 2-byte one.
    pc_ += (op & 1U) ? 4 : 2;
    if (after != 0 && Halt(after, "code trigger (after the instruction)")) return;
  }
}

// The access is done before the comparators are asked, so a write has already reached memory when
// the core halts. Null means the access took place, whether or not it halted the core.
const char* ZircelCore::DataAccess(uint32_t addr, unsigned size, bool write, uint32_t* value) {
  if (size != 1 && size != 2 && size != 4) return "size must be 1, 2 or 4";
  // The mask works because the size is a power of two: for size 4 the low two address bits must be
  // 0.
  if (addr & (size - 1)) return "address not aligned to the size";
  if (state_ != State::Running) return "the core is not running";
  if (write ? !bus_.Write(addr, size, *value) : !bus_.Read(addr, size, value)) return "bus fault";
  trace_.Log(Layer::Core32, "program %s of %u bytes at 0x%08X: 0x%08X", write ? "write" : "read", size, addr, *value);
  const unsigned cause = DataCause(addr, size, write);
  if (cause != 0) Halt(cause, write ? "data write trigger" : "data read trigger");
  return nullptr;
}

const char* ZircelCore::Trap(unsigned cls, uint32_t tin) {
  if (cls >= kTrapClasses) return "no such trap class (0-7)";
  if (state_ != State::Running) return "the core is not running";
  d_[15] = tin;
  // Each class has 32 bytes, so class 6 enters at base + 0xC0, and eight classes fill the 256
  // bytes that BootTrapTable sets aside per core.
  pc_ = (kept_[kBtv] & ~0x1FU) + 32 * cls;
  stuckTraced_ = false;
  trace_.Log(Layer::Core32, "trap class %u, TIN %u: PC := 0x%08X", cls, tin, pc_);
  return nullptr;
}

// The data and address registers keep their values, as do stored words that are no comparator
// words. A running flash driver is ended first, before the state changes under it.
void ZircelCore::Reset(bool halt, bool held, const char* why) {
  if (driverRun_) {
    driverRun_ = false;
    if (hook_) hook_->Stopped();
  }
  for (unsigned n = 0; n < 8; ++n) trEvt_[n] = trAdr_[n] = 0;
  exevt_ = crevt_ = swevt_ = 0;
  // erase() returns the next entry, which is needed because the erased iterator is no longer
  // valid.
  for (auto it = kept_.begin(); it != kept_.end();) it = ComparatorWord(it->first) ? kept_.erase(it) : std::next(it);
  monReturn_ = boot_;
  cause_ = kCauseNone;
  suspend_ = lastSuspend_ = false;
  goWaiting_ = false;
  // A slave waits in the boot loop until the master (or a debugger) lets it go.
  pc_ = index_ == 0 ? boot_ : bootLoopPc_;
  // A core held in reset does not count as in the boot loop yet; Release() sets that. This line
  // must come before state_, which depends on it.
  bootLoop_ = index_ != 0 && !held;
  compare_ = false;
  stuckTraced_ = false;
  state_ = held ? State::InReset : (halt || bootLoop_) ? State::Halted : State::Running;
  trace_.Log(Layer::Core32, "%s: core %u reset, PC 0x%08X, %s", why, index_, pc_,
             bootLoop_ ? "in the boot loop" : ZircelStateName(state_));
}

// Does nothing unless the core is held in reset. The PC is not set again, so the core starts from
// what Reset() or a later PC write left there.
void ZircelCore::Release(bool halt, const char* why) {
  if (state_ != State::InReset) return;
  bootLoop_ = index_ != 0;
  state_ = (halt || bootLoop_) ? State::Halted : State::Running;
  compare_ = false;
  trace_.Log(Layer::Core32, "%s: core %u %s at 0x%08X", why, index_,
             bootLoop_ ? "in the boot loop" : ZircelStateName(state_), pc_);
}

// Separates the boot loop and a waiting go from a plain halt, which the status word alone does
// not: all three show its halt bit. Cores other than 0 get a suffix such as _1 on each name.
std::string ZircelCore::StateText() const {
  char buf[160];
  const std::string n = index_ == 0 ? "" : "_" + std::to_string(index_);
  const char* state = bootLoop_ ? "boot-loop" : goWaiting_ ? "waiting" : ZircelStateName(state_);
  snprintf(buf, sizeof buf, "core32%s=%s pc%s=0x%08X dbgsr%s=0x%08X cause%s=%u", n.c_str(), state, n.c_str(), pc_,
           n.c_str(), Dbgsr(), n.c_str(), cause_);
  return buf;
}

}  // namespace sim
