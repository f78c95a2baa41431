/*
 * Plays flash driver commands against the memory bus's flash array in three stages. Released
 * compares the bytes at the PC with the image, copies the eight parameter words into in_ and works
 * out a deadline. Advance does nothing until that deadline has passed, then lets Execute change
 * the array, writes the answer words to the core and stops it. Because the work is done at the
 * end, a command cut short by Stopped leaves the array as it was; the install that restarts the
 * part is the exception and takes effect in Released. Execute asks the injected results first,
 * then protection_, then its own switch.
 */
#include "sim/FlashDriver.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "sim/Checksum.h"
#include "sim/IniFile.h"

namespace sim {

namespace {

// The position in this table is the command code, so entries cannot be reordered or dropped:
// Protection sits at 12 and GetBmiCfg at 22, the codes FlashProtection.cpp tests for.
constexpr const char* kNames[] = {"Init",       "ChipErase",  "SectorErase", "Program",      "Verify",
                                  "QueryState", "ChipProt",   "SectorProt",  "Password",     "GetType",
                                  "CalcCrc",    "Read",       "Protection",  "PageErase",    "Cleanup",
                                  "TestEmpty",  "MarginCtrl", "ReadCfi",     "CheclBlock",   "MarkBadBlock",
                                  "GetType2",   "GetBadBlocks", "GetBmiCfg"};
// These are the codes that BoardTimeUs and Execute handle themselves. Any other code that
// protection_ does not claim ends as kUnknownCommand, even if kNames has a name for it.
enum Command : uint16_t {
  kInit = 0, kChipErase = 1, kSectorErase = 2, kProgram = 3, kVerify = 4, kChipProt = 6, kSectorProt = 7,
  kGetType = 9, kCalcCrc = 10, kCleanup = 14, kTestEmpty = 15
};

uint32_t Addr(uint16_t high, uint16_t low) { return static_cast<uint32_t>(high) << 16 | low; }
// Rounds up, so a started KiB is charged in full: 1 byte gives 1, 1025 bytes give 2, and 0 gives
// 0.
uint64_t Kib(uint64_t bytes) { return (bytes + 1023) / 1024; }

}  // namespace

// setup_ refers into the board, which therefore has to outlive the driver. sectors_ is declared
// before sectorProtected_ and so is ready when its size is taken; both, and protection_, are
// indexed by the same sector number.
FlashDriver::FlashDriver(const Board& board, MemoryBus& bus, Faults& faults, Trace& trace)
    : setup_(board.driver), sectors_(board.SectorList()), bus_(bus), faults_(faults), trace_(trace),
      sectorProtected_(sectors_.size(), false), protection_(board, bus, trace) {}

std::string FlashDriver::CommandName(uint16_t code) {
  return code < std::size(kNames) ? kNames[code] : std::to_string(code);
}

// Names are tried before numbers, and a number needs no name: 300 is accepted, so a fault can be
// set for a code the driver does not know. On failure *code is left untouched.
bool FlashDriver::CommandCode(const std::string& text, uint16_t* code) {
  auto lower = [](std::string s) {
    for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return s;
  };
  for (uint16_t i = 0; i < std::size(kNames); ++i)
    if (lower(kNames[i]) == lower(text)) return *code = i, true;
  uint64_t v;
  if (!ParseNumber(text, &v) || v > 0xFFFF) return false;
  *code = static_cast<uint16_t>(v);
  return true;
}

// The name comes from in_[0] rather than w[0], because an answer may overwrite w[0]; Init, for
// one, puts the buffer size there.
void FlashDriver::LogWords(const char* what, const Words& w) {
  trace_.Log(Layer::Driver, "%s %s: %04X,%04X,%04X,%04X,%04X,%04X,%04X,%04X", what, CommandName(in_[0]).c_str(), w[0],
             w[1], w[2], w[3], w[4], w[5], w[6], w[7]);
}

// Returns true when the driver takes over the run, which includes runs that hang, and false when
// the core is to run on by itself.
bool FlashDriver::Released(DriverCore& core) {
  const uint32_t pc = core.DriverPc();
  const std::vector<uint8_t>& image = image_.Bytes();
  const uint8_t* ram = core.DriverCode(pc, static_cast<uint32_t>(image.size()));
  if (!ram) ram = RamRange(pc, static_cast<uint32_t>(image.size()));
  // The empty test is needed because std::equal over an empty image would match whatever is in
  // RAM.
  if (image.empty() || !ram || !std::equal(image.begin(), image.end(), ram)) {
    trace_.Log(Layer::Driver, "no driver image at 0x%08X: the core runs on", pc);
    return false;
  }
  if (image_.CoreKind() != core.DriverKind()) {
    trace_.Log(Layer::Driver, "the driver image at 0x%08X is for another kind of core: the core runs on", pc);
    return false;
  }
  start_ = pc;
  host_ = &core;
  // A hung run has no deadline and Advance skips it, so it lasts until Stopped or a new start.
  if (faults_.driverHangs > 0) {
    --faults_.driverHangs;
    run_ = Run::Hung;
    trace_.Log(Layer::Driver, "driver at 0x%08X started and hangs (injected)", pc);
    return true;
  }
  // The command uses just the low halves, but the upper ones are remembered: a parameter of
  // 0x00010003 would otherwise pass for Program.
  bool upper = false;
  for (unsigned i = 0; i < 8; ++i) {
    const uint32_t r = core.DriverParam(i);
    in_[i] = static_cast<uint16_t>(r);
    upper = upper || (r >> 16) != 0;
  }
  // The time is fixed from the protection marks as they are now, while Execute looks at them again
  // when the command ends.
  durationUs_ = BoardTimeUs(in_);
  slowed_ = false;
  // The fault's time is copied before its count is lowered, since erasing the entry invalidates
  // the iterator. A count of 0 is not lowered and keeps the entry in place.
  auto slow = faults_.driverTimes.find(in_[0]);
  if (slow != faults_.driverTimes.end()) {
    durationUs_ = slow->second.us;
    slowed_ = true;
    if (slow->second.count > 0 && --slow->second.count == 0) faults_.driverTimes.erase(slow);
  }
  if (upper) {
    durationUs_ = setup_.commandUs;  // the block is not what a host writes: refused
    slowed_ = false;
  }
  // Tested only for a well-formed block, so that a block with upper halves set is refused and does
  // not restart the part. The command works on a copy, which keeps in_ as the host wrote it for
  // the trace, and the core's registers get no answer.
  if (!upper && protection_.RestartsWithoutAnswer(in_.data())) {
    // The part takes the new boot mode and restarts: the effect is there, the answer never comes.
    Words effect = in_;
    uint16_t ignored = 0;
    protection_.Execute(effect.data(), &ignored);
    run_ = Run::Hung;
    LogWords("in", in_);
    trace_.Log(Layer::Driver, "driver at 0x%08X installed the BMI and restarts: no answer", pc);
    return true;
  }
  startedAt_ = Clock::now();
  deadline_ = startedAt_ + std::chrono::microseconds(durationUs_);
  run_ = Run::Busy;
  upperSet_ = upper;
  LogWords("in", in_);
  trace_.Log(Layer::Driver, "driver at 0x%08X runs for %llu us", pc, static_cast<unsigned long long>(durationUs_));
  return true;
}

// This is also the way out of a hung run. Advance sets Idle before it stops the core, so a call
// arriving from that stop returns here without logging an abandoned command.
void FlashDriver::Stopped() {
  if (run_ == Run::Idle) return;
  trace_.Log(Layer::Driver, "%s abandoned: the core was halted or reset", CommandName(in_[0]).c_str());
  run_ = Run::Idle;
}

void FlashDriver::Advance(DriverCore& core) {
  if (run_ != Run::Busy || &core != host_ || Clock::now() < deadline_) return;
  run_ = Run::Idle;
  Words out = in_;
  // A refused block gets its own words back with just w7 replaced, and Execute is not called, so
  // neither the flash nor an injected result's count changes.
  if (upperSet_) out[7] = kInvalidArgument;
  else out = Execute(in_);
  LogWords("out", out);
  // The answer has to be in the registers before the core stops, because the halt is what tells
  // the host to read them.
  for (unsigned i = 0; i < 8; ++i) core.SetDriverParam(i, out[i]);
  ++trace_.counters.drvCmds;
  // This adds the planned duration, not the wall time that passed until Advance was called.
  trace_.counters.flashBusyUs += durationUs_;
  core.StopAtDriverEnd(start_ + image_.StopOffset());
}

// Moves the deadline only to an earlier time. With a board time of 2 s and a fault time of 10 s,
// lifting the fault 1 s after the start ends the command at 2 s; lifting it at 3 s puts the
// deadline in the past, so the next Advance finishes it.
void FlashDriver::SlowLifted(uint16_t cmd) {
  if (run_ != Run::Busy || !slowed_ || in_[0] != cmd) return;
  slowed_ = false;
  const uint64_t boardUs = BoardTimeUs(in_);
  const Clock::time_point boardEnd = startedAt_ + std::chrono::microseconds(boardUs);
  if (boardEnd >= deadline_) return;
  deadline_ = boardEnd;
  durationUs_ = boardUs;
  trace_.Log(Layer::Driver, "%s slowness lifted: it ends at its board time", CommandName(cmd).c_str());
}

int FlashDriver::MsUntilDone() const {
  if (run_ != Run::Busy) return -1;
  // Rounding up keeps a caller who sleeps this long from waking before the deadline: 1200 us left
  // gives 2 ms. A deadline already past gives 0, and the upper limit keeps the value inside an
  // int.
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - Clock::now()).count();
  return static_cast<int>(std::clamp<int64_t>(left, 0, 1000000));
}

uint64_t FlashDriver::BoardTimeUs(const Words& w) const {
  switch (w[0]) {
    case kInit: return setup_.initUs;
    case kChipErase: return setup_.chipEraseUs;
    case kSectorErase: return setup_.sectorEraseUs;
    case kProgram: return setup_.programUsPerBurst * w[4];
    case kVerify: return setup_.verifyUsPerKib * Kib(w[4]);
    case kCalcCrc: return setup_.crcUsPerKib * Kib(w[3]);
    case kTestEmpty: return setup_.emptyUsPerKib * Kib(Addr(w[5], w[6]));
    // Clearing a protection that is set also erases, so it costs the erase time; with nothing to
    // clear it is an ordinary short command.
    case kChipProt: return w[2] == 2 && chipProtected_ ? setup_.chipEraseUs : setup_.commandUs;
    case kSectorProt:
      return w[5] == 2 && w[4] < sectors_.size() && sectorProtected_[w[4]] ? setup_.sectorEraseUs : setup_.commandUs;
    default: return setup_.commandUs;
  }
}

FlashDriver::Words FlashDriver::Execute(Words w) {
  // An injected result replaces the whole command: nothing is erased or written, and w0 to w6 go
  // back as they came.
  auto injected = faults_.driverResults.find(w[0]);
  if (injected != faults_.driverResults.end()) {
    w[7] = injected->second.code;
    trace_.Log(Layer::Driver, "%s answers 0x%04X (injected)", CommandName(w[0]).c_str(), w[7]);
    if (injected->second.count > 0 && --injected->second.count == 0) faults_.driverResults.erase(injected);
    return w;
  }
  const uint32_t flashBase = bus_.FlashBase(), flashSize = static_cast<uint32_t>(bus_.Flash().size());
  uint16_t result = 0;
  // protection_ claims commands according to the board's family. With OTP it takes ChipProt, so
  // the case below serves the other families; a Protection command it does not claim falls through
  // to kUnknownCommand.
  if (protection_.Execute(w.data(), &result)) {
    w[7] = result;
    return w;
  }
  switch (w[0]) {
    case kInit:
      // Both words must be 0 for a refusal, because w2 holds just the low half of the kHz value:
      // 65536 kHz has a low half of 0 but still gives 65 in w4.
      if (w[2] == 0 && w[4] == 0) {  // no clock: the driver cannot time the flash
        result = kInvalidArgument;
        break;
      }
      w[0] = static_cast<uint16_t>(setup_.trbufSize);
      w[1] = static_cast<uint16_t>(setup_.trbufStart >> 16);
      w[2] = static_cast<uint16_t>(setup_.trbufStart);
      w[3] = static_cast<uint16_t>(setup_.burstCode << 8 | setup_.fill);
      w[4] = setup_.caps;
      w[5] = setup_.caps2;
      // Bit 1: chip protection is set; bit 2: a sector's protection is installed, so that the host
      // keeps the sector marks it read and lifts them before it writes such a sector.
      w[6] = static_cast<uint16_t>(
          setup_.cfg | protection_.CfgBits() | (chipProtected_ ? 0x0002 : 0) |
          (std::find(sectorProtected_.begin(), sectorProtected_.end(), true) != sectorProtected_.end() ? 0x0004 : 0));
      break;
    case kChipErase:
      // One protected sector anywhere is enough to refuse the whole erase, and nothing is erased
      // in that case.
      if (AnyProtected(flashBase, flashSize)) result = kProtected;
      else Erase(flashBase, flashSize);
      break;
    case kSectorErase: {
      uint32_t start = Addr(w[2], w[3]), size = Addr(w[5], w[6]);
      // Index, start and size must all agree with the board's list, so an address inside a sector
      // is not enough. The bounds test comes first because the index is used right after it.
      if (w[4] >= sectors_.size() || sectors_[w[4]] != std::make_pair(start, size)) result = kInvalidSector;
      else if (sectorProtected_[w[4]] || protection_.WriteProtected(w[4])) result = kProtected;
      else Erase(start, size);
      break;
    }
    case kProgram: result = Program(w); break;
    case kVerify: result = Verify(w); break;
    case kChipProt:
      if (w[2] == 1) {
        chipProtected_ = true;
        w[0] = 1;
      } else if (w[2] == 2) {
        // Lifting the read protection erases the whole array first, as parts do.
        if (chipProtected_) Erase(flashBase, flashSize);
        chipProtected_ = false;
        w[0] = 0;
      } else {
        result = kInvalidArgument;
      }
      break;
    case kSectorProt: result = SectorProt(w); break;
    case kGetType: std::copy(setup_.typeIds, setup_.typeIds + 4, w.begin()); break;
    case kCalcCrc: {
      // The low word comes first here, unlike the other commands' address pairs. The range may
      // also lie in RAM.
      uint32_t addr = Addr(w[2], w[1]);
      const uint8_t* data = Range(addr, w[3], true);
      if (!data || w[4] == 32) {  // a CRC-32 does not fit the answer word
        result = kInvalidArgument;
        break;
      }
      Checksum sum(w[4], w[5]);
      sum.Add(data, w[3]);
      w[0] = sum.Result();
      break;
    }
    case kCleanup: break;
    case kTestEmpty: {
      uint32_t count = Addr(w[5], w[6]);
      const uint8_t* data = Range(Addr(w[2], w[3]), count, false);
      if (!data) result = kInvalidArgument;
      else if (!std::all_of(data, data + count, [](uint8_t b) { return b == 0xFF; })) result = kNotErased;
      break;
    }
    default: result = kUnknownCommand; break;
  }
  w[7] = result;
  return w;
}

uint16_t FlashDriver::Program(Words& w) {
  const unsigned burst = setup_.BurstSize();
  const uint32_t addr = Addr(w[2], w[3]), buffer = Addr(w[5], w[6]);
  const uint64_t count = static_cast<uint64_t>(w[4]) * burst;
  // The burst size is tested for 0 before it is used as a divisor. With bursts of 32 bytes and w4
  // = 4, count is 128: w7 must be 32, the address a multiple of 32, and the buffer at least 128
  // bytes.
  if (burst == 0 || w[7] != burst || w[4] == 0 || addr % burst != 0 || count > setup_.trbufSize)
    return kInvalidArgument;
  const uint8_t* src = RamRange(buffer, static_cast<uint32_t>(count));
  if (!src || !Range(addr, static_cast<uint32_t>(count), false)) return kInvalidArgument;
  if (AnyProtected(addr, static_cast<uint32_t>(count))) return kProtected;
  uint8_t* flash = bus_.Flash().data() + (addr - bus_.FlashBase());
  // The whole range is checked before the copy, so a Program that fails leaves no byte changed.
  for (uint32_t i = 0; i < count; ++i) {
    // Finds bits that would have to go from 0 to 1. Over 0xF0, writing 0x30 passes, while 0x0F
    // leaves 0x0F and fails.
    if (src[i] & ~flash[i]) {  // programming only clears bits
      w[2] = static_cast<uint16_t>((addr + i) >> 16);
      w[3] = static_cast<uint16_t>(addr + i);
      w[5] = src[i];
      w[6] = flash[i];
      return kCannotProgram;
    }
  }
  std::copy(src, src + count, flash);
  // The flip comes after the copy and the result stays 0, so the host notices it only by reading
  // back, for example with Verify or CalcCrc.
  if (faults_.driverBitFlips > 0) {
    --faults_.driverBitFlips;
    flash[0] ^= 1;
    trace_.Log(Layer::Driver, "bit 0 at 0x%08X flipped after Program (injected)", addr);
  }
  return 0;
}

// w0 is written only when bytes differ; after a match it still holds the command code. The 16-bit
// count also bounds the differences, so the sum fits w0.
uint16_t FlashDriver::Verify(Words& w) {
  const uint32_t count = w[4];
  if (count > setup_.trbufSize) return kInvalidArgument;
  const uint8_t* src = RamRange(Addr(w[5], w[6]), count);
  const uint8_t* flash = Range(Addr(w[2], w[3]), count, false);
  if (!src || !flash) return kInvalidArgument;
  uint32_t differences = 0;
  for (uint32_t i = 0; i < count; ++i) differences += src[i] != flash[i];
  if (differences == 0) return 0;
  w[0] = static_cast<uint16_t>(differences);
  return kDiffers;
}

uint16_t FlashDriver::SectorProt(Words& w) {
  const uint16_t index = w[4];
  if (index >= sectors_.size()) return kInvalidSector;
  switch (w[5]) {
    case 0: w[0] = sectorProtected_[index] || protection_.WriteProtected(index); return 0;
    case 1:
      sectorProtected_[index] = true;
      w[0] = 1;
      return 0;
    case 2:
      // The family protection is lifted only by its password.
      if (protection_.WriteProtected(index)) return kProtected;
      // Lifting a sector's protection erases it: the host unprotects instead of erasing.
      if (sectorProtected_[index]) Erase(sectors_[index].first, sectors_[index].second);
      sectorProtected_[index] = false;
      w[0] = 0;
      return 0;
    default: return kInvalidArgument;
  }
}

// Checks neither bounds nor protection. Callers pass the whole array or an entry of the sector
// list, and test protection beforehand where it applies.
void FlashDriver::Erase(uint32_t start, uint32_t size) {
  std::vector<uint8_t>& flash = bus_.Flash();
  std::fill_n(flash.begin() + (start - bus_.FlashBase()), size, 0xFF);
  trace_.Log(Layer::Driver, "erased 0x%08X-0x%08X", start, start + size - 1);
}

const uint8_t* FlashDriver::Range(uint32_t addr, uint32_t count, bool orRam) const {
  const std::vector<uint8_t>& flash = bus_.Flash();
  // The sum is done in 64 bits so that an address near the top plus a large count cannot wrap
  // round and pass. A range that runs from one memory into another is refused.
  if (addr >= bus_.FlashBase() && static_cast<uint64_t>(addr) - bus_.FlashBase() + count <= flash.size())
    return flash.data() + (addr - bus_.FlashBase());
  return orRam ? RamRange(addr, count) : nullptr;
}

const uint8_t* FlashDriver::RamRange(uint32_t addr, uint32_t count) const {
  const std::vector<uint8_t>& ram = bus_.Ram();
  if (addr >= bus_.RamBase() && static_cast<uint64_t>(addr) - bus_.RamBase() + count <= ram.size())
    return ram.data() + (addr - bus_.RamBase());
  return nullptr;
}

bool FlashDriver::AnyProtected(uint32_t addr, uint32_t count) const {
  for (size_t i = 0; i < sectors_.size(); ++i) {
    const auto& [start, size] = sectors_[i];
    // Both ranges exclude their end. For a sector at 0x08004000, 0x20 bytes from 0x08003FE0 stop
    // just short of it and do not count, while 0x21 bytes do.
    if ((sectorProtected_[i] || protection_.WriteProtected(i)) && addr < static_cast<uint64_t>(start) + size &&
        start < static_cast<uint64_t>(addr) + count)
      return true;
  }
  return false;
}

// The mark also affects a command already running, because Execute tests protection when the
// command ends.
bool FlashDriver::ProtectSector(uint32_t index) {
  if (index >= sectors_.size()) return false;
  sectorProtected_[index] = true;
  return true;
}

std::string FlashDriver::StateText() const {
  std::string text = "driver=";
  // A missing image is reported before the run state, so "none" hides the other values.
  text += !HasImage() ? "none" : run_ == Run::Busy ? "busy" : run_ == Run::Hung ? "hung" : "idle";
  text += " drv_running=";
  text += run_ == Run::Busy ? CommandName(in_[0]) : "-";
  text += " chip_prot=";
  text += chipProtected_ ? "1" : "0";
  text += " sector_prot=";
  std::string list;
  for (size_t i = 0; i < sectorProtected_.size(); ++i)
    if (sectorProtected_[i]) list += (list.empty() ? "" : ",") + std::to_string(i);
  return text + (list.empty() ? "-" : list) + protection_.StateText();
}

}  // namespace sim
