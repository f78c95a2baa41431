/*
 * Models a small core under a debug monitor. Monitor cells live in local arrays and other
 * addresses go to the bus. The program counter itself is kept in two of those cells, so a host
 * that writes them changes where the core resumes. Enter is the single way into the monitor state;
 * Go or a release of the reset line sets the core running. A control write only returns an Action,
 * which the caller carries out with Go or Step after its answer is out.
 */
#include "sim/BravelTarget.h"

namespace sim {

namespace {
constexpr uint32_t kCellsBase = 0x22000, kCellsSize = 0x400;
constexpr uint32_t kPageBase = 0x78000, kHighBase = 0xF8000, kPageSize = 0x100;
// What the monitor keeps in its work area while it runs.
constexpr uint8_t kMonitorBytes[BravelTarget::kWorkSize] = {0x4D, 0x4F, 0x4E, 0x21, 0xB0, 0xB1, 0xB2, 0xB3,
                                                            0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xBB};
}  // namespace

const char* BravelStateName(BravelTarget::State s) {
  switch (s) {
    case BravelTarget::State::Running: return "running";
    case BravelTarget::State::Monitor: return "monitor";
    case BravelTarget::State::InReset: return "in-reset";
  }
  return "?";
}

BravelTarget::BravelTarget(const Board& board, MemoryBus& bus, Trace& trace)
    : setup_(board.bravel), bus_(bus), trace_(trace) {}

// Null means the address is not a monitor cell and belongs to the bus. The high page counts as
// cells only on boards that have one.
uint8_t* BravelTarget::Cell(uint32_t addr) {
  if (addr >= kCellsBase && addr < kCellsBase + kCellsSize) return &cells_[addr - kCellsBase];
  if (addr >= kPageBase && addr < kPageBase + kPageSize) return &page_[addr - kPageBase];
  if (setup_.highPage && addr >= kHighBase && addr < kHighBase + kPageSize) return &high_[addr - kHighBase];
  return nullptr;
}

bool BravelTarget::Mapped(uint32_t addr, uint32_t count, bool write) const {
  // The 64-bit counter keeps addr + count from wrapping. A count of 0 gives true, and one byte
  // above the 20-bit space refuses the whole range.
  for (uint64_t a = addr; a < static_cast<uint64_t>(addr) + count; ++a) {
    if (a > 0xFFFFF) return false;
    const uint32_t x = static_cast<uint32_t>(a);
    if (const_cast<BravelTarget*>(this)->Cell(x)) continue;
    // The reset cell has no storage behind it, so Cell does not find it and it has to be admitted
    // here.
    if (x == kResetCell && setup_.monitorReset) continue;
    if (!bus_.Mapped(x, 1, write)) return false;
  }
  return true;
}

uint16_t BravelTarget::Pc() const {
  // High byte first: 0x1234 is stored as 0x12 at kStoppedAt and 0x34 after it.
  return static_cast<uint16_t>(cells_[kStoppedAt - kCellsBase] << 8 | cells_[kStoppedAt + 1 - kCellsBase]);
}

void BravelTarget::SetPc(uint16_t pc) {
  cells_[kStoppedAt - kCellsBase] = static_cast<uint8_t>(pc >> 8);
  cells_[kStoppedAt + 1 - kCellsBase] = static_cast<uint8_t>(pc);
}

uint16_t BravelTarget::Comparator(unsigned i) const {
  // Comparators are two bytes apart with the low byte first, the reverse of the stored program
  // counter.
  const uint32_t at = kComparators + 2 * i - kCellsBase;
  return static_cast<uint16_t>(cells_[at] | cells_[at + 1] << 8);
}

uint8_t BravelTarget::Read(uint32_t addr, uint32_t start) {
  const uint32_t control = ControlCell();
  // The same address reads differently depending on where the transfer began: from the control
  // cell, the next byte is part of the stop cause; otherwise it is the hit flags. Cause 0x000100
  // reads as 0x00, 0x01, 0x00. These tests must precede Cell, since the control cells also lie
  // inside its pages.
  if (start == control && addr >= control && addr < control + 3) return static_cast<uint8_t>(cause_ >> (8 * (addr - control)));
  if (addr == control) return static_cast<uint8_t>(cause_);
  if (addr == control + 1) return hits_;
  if (addr == kResetCell && setup_.monitorReset) return 0;
  if (uint8_t* cell = Cell(addr)) return *cell;
  uint32_t v = 0;
  bus_.Read(addr, 1, &v);
  return static_cast<uint8_t>(v);
}

BravelTarget::Action BravelTarget::Write(uint32_t addr, uint32_t start, uint8_t value, bool protectedWrite) {
  const uint32_t control = ControlCell();
  // The second and third bytes of a transfer from the control cell change the cause and leave the
  // hit flags alone. They return None, so the action of such a transfer comes from its first byte.
  if (start == control && addr > control && addr < control + 3) {
    const unsigned shift = 8 * (addr - control);
    // Replaces one byte of the cause: 0x000100 with shift 8 and value 0x20 becomes 0x002000.
    cause_ = (cause_ & ~(0xFFU << shift)) | static_cast<uint32_t>(value) << shift;
    return Action::None;
  }
  if (addr == control) {
    // The written value stays readable as the low byte of the cause until the next Enter replaces
    // it.
    cause_ = (cause_ & ~0xFFU) | value;
    switch (value) {
      case kGo:
      case kRun:
        trace_.Log(Layer::Monitor, "control 0x%02X: go at 0x%04X", value, Pc());
        return Action::Go;
      case kStep:
        trace_.Log(Layer::Monitor, "control 0x%02X: step at 0x%04X", value, Pc());
        return Action::Step;
      case kHaltConnect:
        trace_.Log(Layer::Monitor, "control 0x20: halt-connect, the core stays in the monitor");
        return Action::None;
      default:
        trace_.Log(Layer::Monitor, "control 0x%02X: no such control value, the core stays in the monitor", value);
        return Action::None;
    }
  }
  // Reached when the transfer did not start at the control cell. Whatever value is written, all
  // flags are cleared.
  if (addr == control + 1) {
    trace_.Log(Layer::Monitor, "hit flags 0x%02X cleared (written 0x%02X)", hits_, value);
    hits_ = 0;
    return Action::None;
  }
  if (addr == kResetCell && setup_.monitorReset) {
    if (protectedWrite && value == kResetValue) MonitorReset();
    else trace_.Log(Layer::Monitor, "reset cell: %s write of 0x%02X does nothing", protectedWrite ? "protected" : "plain", value);
    return Action::None;
  }
  if (uint8_t* cell = Cell(addr)) {
    *cell = value;
    if (addr == kModeByte || addr == kModeByte2 || (addr >= kComparators && addr < kComparators + 8))
      trace_.Log(Layer::Monitor, "comparator cell 0x%05X := 0x%02X", addr, value);
    return Action::None;
  }
  bus_.Write(addr, 1, value);
  return Action::None;
}

void BravelTarget::FrameAnswered() {
  // Entering the monitor does not touch the work area; the first answered frame afterwards
  // overwrites it, once per entry. Until then its old contents can still be read.
  if (!workPending_) return;
  workPending_ = false;
  for (uint32_t i = 0; i < kWorkSize; ++i) bus_.Write(kWorkArea + i, 1, kMonitorBytes[i]);
  trace_.Log(Layer::Monitor, "the monitor takes its work area at 0x%05X", kWorkArea);
}

void BravelTarget::Enter(uint32_t cause, uint16_t stoppedAt, uint8_t hit, const char* why) {
  state_ = State::Monitor;
  cause_ = cause;
  // Hit flags add up over several stops until they are cleared, while the cause describes the
  // latest stop alone.
  hits_ |= hit;
  SetPc(stoppedAt);
  workPending_ = true;
  trace_.Log(Layer::Monitor, "core enters the monitor (%s): stop cause 0x%06X, stopped at 0x%04X, hit flags 0x%02X", why,
             cause_, stoppedAt, hits_);
}

// One instruction at the program counter. The comparators watch the fetch: a code comparator
// stops the core two bytes on, a data comparator (the fetch is the core's only bus access) one on.
void BravelTarget::ExecuteOne() {
  const uint16_t pc = Pc();
  const uint8_t mode = page_[kModeByte - kPageBase];
  // Bit 7 of the mode byte turns all comparators on. The first instruction after Go skips them, as
  // a comparator at the resume address would stop the core again at once.
  if (!skipCompare_ && (mode & 0x80)) {
    for (unsigned i = 0; i < 4; ++i) {
      // Comparators 0-2 have two mode bits each; comparator 3 only bit 6 (bit 7 turns them on).
      const unsigned field = i < 3 ? (mode >> (2 * i)) & 3 : (mode >> 6) & 1;
      const uint16_t c = Comparator(i);
      // Comparator 2 gives cause 0x000400 and hit flag 0x04; a hit at 0x1000 reports 0x1002.
      if (field == 1 && pc == c) return Enter(kCauseCode << i, static_cast<uint16_t>(pc + 2), 1U << i, "code comparator");
      // The range includes both ends, comparator i and the one after it. Comparator 3 cannot start
      // a range because its field is at most 1, so i + 1 stays within the four.
      if (field == 3 && pc >= c && pc <= Comparator(i + 1))
        return Enter(kCauseCode << i, static_cast<uint16_t>(pc + 2), 1U << i, "code range comparator");
      if (field == 3) ++i;  // the range took the next comparator's address
      // Comparators 0 and 1 report a data read, comparator 2 a data write.
      if (field == 2 && pc == c)
        return Enter(i < 2 ? kCauseDataRead : kCauseDataWrite, static_cast<uint16_t>(pc + 1), 1U << i, "data comparator");
    }
  }
  skipCompare_ = false;
  uint32_t byte = 0;
  bus_.Read(pc, 1, &byte);
  // Checked even on the first instruction after Go, since the skip covers the comparators alone.
  if (byte == kBreakByte) return Enter(kCauseBreakByte, static_cast<uint16_t>(pc + 1), kHitBreakByte, "break byte");
  SetPc(static_cast<uint16_t>(pc + 1));
}

void BravelTarget::Run(unsigned count) {
  if (lowPower && lowPower()) return;
  // The state is tested before each byte, so a stop in the middle of a batch ends it.
  for (unsigned i = 0; i < count && state_ == State::Running; ++i) ExecuteOne();
}

void BravelTarget::BreakRequest() {
  // In the monitor a second Enter would overwrite the stop cause, and in reset it would bring the
  // core out without a release.
  if (state_ != State::Running) return;
  Enter(0, Pc(), 0, "break request");
}

void BravelTarget::Go() {
  state_ = State::Running;
  skipCompare_ = true;
  trace_.Log(Layer::Monitor, "core leaves the monitor at 0x%04X", Pc());
}

void BravelTarget::Step() {
  Go();
  ExecuteOne();
  // A comparator or break byte may already have entered the monitor with its own cause, which must
  // not be replaced by the step's 0.
  if (state_ == State::Running) Enter(0, Pc(), 0, "step");
}

void BravelTarget::MonitorReset() {
  trace_.Log(Layer::Monitor, "monitor reset");
  cause_ = 0;
  // Has to be cleared by hand, since Enter merely adds flags to the old ones.
  hits_ = 0;
  SetPc(0);
  Enter(0, 0, 0, "monitor reset");
  if (onReset) onReset();
}

void BravelTarget::SetModeLine(bool low) { modeLow_ = low; }

void BravelTarget::SetResetPin(bool asserted) {
  // Acts on changes of the line only, so repeating a level neither resets again nor calls onReset.
  if (asserted == resetPin_) return;
  resetPin_ = asserted;
  if (asserted) {
    state_ = State::InReset;
    trace_.Log(Layer::Monitor, "core in reset");
    if (onReset) onReset();
    return;
  }
  cause_ = 0;
  hits_ = 0;
  SetPc(0);
  // The mode line counts at the moment of release; changing it later has no effect until the next
  // one.
  if (modeLow_) {
    Enter(0, 0, 0, "reset released with the mode line low");
  } else {
    state_ = State::Running;
    // Address 0 is compared like any other, so a comparator set there stops the core at once.
    // Reset does not clear the comparator cells.
    skipCompare_ = false;
    trace_.Log(Layer::Monitor, "reset released with the mode line high: the core runs from 0");
  }
  if (onReset) onReset();
}

void BravelTarget::PowerOn() {
  // Pretends the line was asserted, because SetResetPin ignores a release without a change.
  resetPin_ = true;
  SetResetPin(false);
}

std::string BravelTarget::StateText() const {
  char buf[128];
  snprintf(buf, sizeof buf, "bravel=%s pc=0x%04X cause=0x%06X hits=0x%02X", BravelStateName(state_), Pc(), cause_, hits_);
  return buf;
}

}  // namespace sim
