/*
 * Answers the probe firmware's command and trace channels on the simulated device. Command() is
 * the way in: it moves the simulated time on by one batch, checks the code, the block lengths and
 * the connection, then lets Dispatch or TraceChannel act, and may swap the status for an injected
 * one. Target memory and core registers are reached through the IO client, with word, byte and
 * block access built on IoWrite and IoRead. Connect must succeed before the commands that
 * CdNeedsTarget names. Go, RunState, Routine and DoReset share wasHalted_, which keeps the work
 * due at a halt from running twice.
 */
#include "sim/CommDevFirmware.h"

#include <algorithm>

#include "sim/Checksum.h"

namespace sim {

namespace {

// A field that does not fit in the block reads as 0, so callers can read fixed fields without a
// bounds check of their own.
uint16_t CdGet16(const std::vector<uint8_t>& b, size_t at) {
  return at + 2 <= b.size() ? static_cast<uint16_t>(b[at] | (b[at + 1] << 8)) : 0;
}
uint32_t CdGet32(const std::vector<uint8_t>& b, size_t at) {
  return at + 4 <= b.size() ? CdGet16(b, at) | (static_cast<uint32_t>(CdGet16(b, at + 2)) << 16) : 0;
}
void CdPut16(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void CdPut32(std::vector<uint8_t>& b, uint32_t v) {
  CdPut16(b, static_cast<uint16_t>(v));
  CdPut16(b, static_cast<uint16_t>(v >> 16));
}
// Overwrites in place and checks no bounds: the caller sizes the buffer first, as the handlers do
// with assign().
void CdSet16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void CdSet32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  CdSet16(b, at, static_cast<uint16_t>(v));
  CdSet16(b, at + 2, static_cast<uint16_t>(v >> 16));
}

// The shortest parameter block of each command (-1: not a command of that channel).
int CdMinParam(uint16_t code, bool trace) {
  if (trace) {
    switch (code) {
      case 0x900:
        return 4;
      case 0x901:
        return 0;
      case 0x902:
        return 8;
      case 0x903:
        return 2;
      default:
        return -1;
    }
  }
  // These lengths cover just the fixed fields. Entries or data that follow are checked in the
  // handler against the count the command carries, and may come in the data block instead.
  switch (code) {
    case 0x102:
    case 0x106:
    case 0x107:
      return 4;
    case 0x132:
    case 0x411:
    case 0x414:
    case 0x477:
      return 2;
    case 0x141:
    case 0x142:
    case 0x412:
    case 0x420:
    case 0x422:
    case 0x425:
    case 0x426:
    case 0x432:
    case 0x0A04:
    case 0x0A05:
      return 4;
    case 0x400:
    case 0x413:
    case 0x424:
    case 0x42B:
    case 0x441:
    case 0x0A07:
      return 0;
    case 0x410:
      return 128;
    case 0x421:
    case 0x470:
    case 0x471:
    case 0x472:
    case 0x473:
    case 0x433:
    case 0x0A02:
    case 0x0A03:
      return 8;
    case 0x423:
      return 100;
    case 0x42D:
      return 172;
    case 0x430:
      return 44;
    case 0x431:
      return 20;
    case 0x440:
      return 36;
    case 0x460:
      return 10;
    case 0x461:
      return 6;
    case 0x462:
      return 10;
    case 0x463:
      return 22;
    case 0x476:
    case 0x478:
      return 12;
    case 0x0A01:
    case 0x0A06:
      return 16;
    default:
      return -1;
  }
}

// Commands that act on the target and so need a connect first.
bool CdNeedsTarget(uint16_t code) {
  // 0x414, 0x42D and 0x433 fall inside the range but only store values in this object, so they are
  // let through without a connect.
  return (code >= 0x411 && code <= 0x478 && code != 0x414 && code != 0x42D && code != 0x433) || code == 0x141 ||
         code == 0x142;
}

}  // namespace

CommDevFirmware::CommDevFirmware(Model& model, uint32_t maxParam, uint32_t maxReply, bool beside)
    : model_(model), trace_(model.trace), maxParam_(maxParam), maxReply_(maxReply), beside_(beside) {
  coreBase_ = model.board.zircel.regsBase;
  vglBase_ = model.board.zircel.vglBase;
}

uint16_t CommDevFirmware::Command(uint16_t code, const Bytes& param, const Bytes& data, Bytes* reply, bool trace) {
  reply->clear();
  // Time moves on before any check, so a refused command also costs a batch.
  Batch();
  // The firmware's clock reaches the IO-client block's slow windows while it acts.
  auto probeClock = model_.io.tckHz;
  // The lambda looks at host_ when it is called, not now. The handlers of host block transfers set
  // host_ before their first access, and from then on the block sees the firmware's clock (10000
  // kHz gives 10000000 Hz); for other commands it sees 0.
  model_.io.tckHz = [this] { return host_ ? clockKhz_ * 1000.0 : 0.0; };
  if (model_.board.chain == Board::Chain::Maker) model_.io.Select(model_.board.maker.numbers[0]);
  uint16_t status;
  const int min = CdMinParam(code, trace);
  if (min < 0) {
    trace_.Log(Layer::CommDev, "%s channel: unknown command 0x%04X", trace ? "trace" : "command", code);
    status = kUnknownRequest;
  } else if (param.size() < static_cast<size_t>(min)) {
    trace_.Log(Layer::CommDev, "command 0x%04X: parameter block of %zu bytes, it needs %d", code, param.size(), min);
    status = kBadArgument;
  } else if (param.size() > maxParam_ || data.size() > maxParam_) {
    trace_.Log(Layer::CommDev, "command 0x%04X: %zu parameter and %zu data bytes, the channel takes %u", code,
               param.size(), data.size(), maxParam_);
    status = kBadArgument;
  } else if (!trace && CdNeedsTarget(code) && !connected_) {
    trace_.Log(Layer::CommDev, "command 0x%04X before a connect", code);
    status = kNotConnected;
  } else if (trace) {
    status = TraceChannel(code, param, reply);
  } else {
    status = Dispatch(code, param, data, reply);
  }
  // Both are undone for whoever uses the IO block next: host_ holds for one command, and the
  // lambda above captures this object and must not stay behind.
  host_ = false;
  model_.io.tckHz = probeClock;
  auto& injected = model_.faults.cdStatus;
  // An injected status replaces the answer after the command has run, so its effects and reply
  // bytes stay. A count of 2 serves two commands and then the entry goes; a count of 0 is never
  // counted down and stays.
  if (auto it = injected.find(code); it != injected.end()) {
    trace_.Log(Layer::CommDev, "command 0x%04X answers 0x%04X instead of 0x%04X (injected)", code, it->second.status,
               status);
    status = it->second.status;
    if (it->second.count > 0 && --it->second.count == 0) injected.erase(it);
  }
  // Kept for command 0x400. A running core is an answer, not an error.
  if (status != kOk && status != kRunning) lastError_ = status;
  trace_.Log(Layer::CommDev, "command 0x%04X: %zu parameter bytes, %zu data bytes -> status 0x%04X, %zu reply bytes",
             code, param.size(), data.size(), status, reply->size());
  return status;
}

// The samples are taken last, so they show the program counter after the target has moved on.
void CommDevFirmware::Batch() {
  model_.Tick();
  if (model_.bridge.onBatch) model_.bridge.onBatch();
  TakeSamples();
}

void CommDevFirmware::TakeSamples() {
  ZircelCore* core = model_.Zircel(0);
  if (!core || !core->Running()) return;
  const uint32_t pc = core->Pc();
  if (traceOn_) {
    // A record: u32 PC, u32 the timer's low word (0 without one), u16 the core's number.
    Bytes r;
    CdPut32(r, pc);
    CdPut32(r, static_cast<uint32_t>(model_.stm.Counter()));
    CdPut16(r, 0);
    traceRecords_.push_back(std::move(r));
    // When the oldest record goes, traceFirst_ goes up with it, so an index that 0x902 uses keeps
    // meaning the same record: after one loss the front of the queue is index 1.
    if (traceRecords_.size() > kMaxTraceRecords) {
      traceRecords_.pop_front();
      ++traceFirst_;
      ++traceLost_;
    }
  }
  for (auto& [handle, reg] : samplers_) {
    reg.samples.push_back({reg.params[0], ++reg.seq, pc});  // flags: the registration's kind
    if (reg.samples.size() > kMaxSamples) reg.samples.pop_front();
  }
}

// ---- device access ----

bool CommDevFirmware::IoWrite(unsigned code, uint32_t value) {
  IoClientBlock::Reply r = model_.io.Begin(code, &value);
  if (!r.ack) return false;
  model_.io.Finish(code, value);
  return true;
}

bool CommDevFirmware::IoRead(unsigned code, uint32_t* value) {
  IoClientBlock::Reply r = model_.io.Begin(code);
  *value = r.value;
  return r.ack && r.latency < IoClientBlock::kTooLate;
}

bool CommDevFirmware::ReadWord(uint32_t addr, uint32_t* value) {
  *value = 0;
  // Code 1 sets the address, code 3 fetches the word. On failure the value is 0, which callers
  // such as Context and Dbgsr use without looking at the result, and the address as asked is kept
  // for command 0x400.
  if (IoWrite(1, addr & ~3U) && IoRead(3, value)) return true;
  *value = 0;
  lastFailAddr_ = addr;
  return false;
}

bool CommDevFirmware::WriteWord(uint32_t addr, uint32_t value) {
  if (IoWrite(1, addr & ~3U) && IoWrite(2, value)) return true;
  lastFailAddr_ = addr;
  return false;
}

bool CommDevFirmware::Read(uint32_t addr, unsigned width, uint32_t* value) {
  uint32_t word;
  const bool ok = ReadWord(addr, &word);
  // The lane is the bit position inside the word: a halfword at an address ending in 2 starts at
  // bit 16. Address bits below the width are dropped, so a halfword at 3 reads the same half as at
  // 2.
  const unsigned lane = 8 * (addr & 3U & ~(width - 1));
  *value = width == 4 ? word : (word >> lane) & (width == 2 ? 0xFFFFU : 0xFFU);
  return ok;
}

bool CommDevFirmware::Write(uint32_t addr, unsigned width, uint32_t value) {
  if (width == 4) return WriteWord(addr, value);
  const unsigned lane = 8 * (addr & 3U & ~(width - 1));
  const uint32_t datum = (value & (width == 2 ? 0xFFFFU : 0xFFU)) << lane;
  // Narrow writes send the full address and use code 6 for a halfword, 8 for a byte, with the
  // value already in its lane: 0xAB to an address ending in 1 goes out as 0xAB00.
  if (IoWrite(1, addr) && IoWrite(width == 2 ? 6 : 8, datum)) return true;
  lastFailAddr_ = addr;
  return false;
}

// Reads whole words and takes the bytes it needs: 5 bytes from an address ending in 2 take two
// from the first word and three from the next. A word that fails leaves zeros, marks its bytes in
// `failed` and does not stop the rest.
bool CommDevFirmware::ReadBytes(uint32_t addr, size_t count, Bytes* out, std::vector<bool>* failed) {
  out->assign(count, 0);
  if (failed) failed->assign(count, false);
  bool ok = true;
  for (size_t i = 0; i < count;) {
    const uint32_t a = addr + static_cast<uint32_t>(i);
    uint32_t word;
    const bool read = ReadWord(a, &word);
    ok = ok && read;
    for (unsigned lane = a & 3U; lane < 4 && i < count; ++lane, ++i) {
      (*out)[i] = static_cast<uint8_t>(word >> (8 * lane));
      if (!read && failed) (*failed)[i] = true;
    }
  }
  return ok;
}

bool CommDevFirmware::WriteBytes(uint32_t addr, const uint8_t* data, size_t count) {
  for (size_t i = 0; i < count;) {
    const uint32_t a = addr + static_cast<uint32_t>(i);
    // Bytes go singly up to a word boundary and after the last full word: 6 bytes at an address
    // ending in 3 make a byte, a word and a byte. The first failure ends the write; what went
    // before stays written.
    if ((a & 3U) == 0 && count - i >= 4) {
      if (!WriteWord(a,
                     data[i] | (data[i + 1] << 8) | (data[i + 2] << 16) | (static_cast<uint32_t>(data[i + 3]) << 24)))
        return false;
      i += 4;
    } else {
      if (!Write(a, 1, data[i])) return false;
      ++i;
    }
  }
  return true;
}

uint16_t CommDevFirmware::IoStatus() {
  uint32_t v = 0;
  return IoRead(11, &v) ? static_cast<uint16_t>(v) : 0;
}

void CommDevFirmware::Prepare() {
  const MakerSetup& maker = model_.board.maker;
  if (model_.io.Locked() && maker.keyed) {
    for (uint32_t w : maker.key) IoWrite(4, w);
    trace_.Log(Layer::CommDev, "key sent: the device is %s", model_.io.Locked() ? "still locked" : "unlocked");
  }
  uint32_t status = 0;
  // The four writes alternate the pair's two bytes (0, 1, 0, 1), the order BusMasterBlock::Write32
  // counts through. They are left out when the enable is already on.
  if (maker.hasDebugEnable && ReadWord(vglBase_ + BusMasterBlock::kStatus, &status) &&
      !(status & BusMasterBlock::kStatusEnabled))
    for (unsigned i = 0; i < 4; ++i) WriteWord(vglBase_ + BusMasterBlock::kEnable, maker.debugEnable[i & 1]);
}

bool CommDevFirmware::DoReset(bool halt, uint16_t* stateFlags) {
  bool ok = true;
  if (!resetWords_.empty()) {
    // The reset request words go into the upper half of the bus-master block's control word.
    // A core held in reset reads DBGSR 0: the firmware sees its reset there.
    for (uint16_t w : resetWords_) {
      // The write stands left of `&& ok` so that the remaining words still go out after a failure;
      // a list may set a request with one word (0x0300 for bits 24 and 25) and clear it with the
      // next (0x0100).
      ok = WriteWord(vglBase_ + BusMasterBlock::kControl, static_cast<uint32_t>(w) << 16) && ok;
      if (Dbgsr() == 0) *stateFlags |= 0x100;
    }
  } else {
    // A halting reset is the reset request 3 (a halting attempt, which a part may refuse), a running one
    // the supervisor's reset and run.
    ok = IoWrite(14, halt ? IoClientBlock::kRequestHalt : IoClientBlock::kSupervisorRun);
  }
  trace_.Log(Layer::CommDev, "reset by %s (%s)", resetWords_.empty() ? "the supervisor" : "the reset request words",
             halt ? "halt" : "run");
  // A device reset clears the debug enable (BusMasterBlock::Reset), so it has to be given again
  // before the core is looked at.
  Prepare();
  if (IoStatus() & IoClientBlock::kStatusReset) *stateFlags |= 0x100;
  if (Halted()) *stateFlags |= 0x04;
  // A halt left by the reset is no new halt: without this, RunState could run the OnHalt list for
  // it.
  wasHalted_ = true;
  return ok;
}

uint32_t CommDevFirmware::Dbgsr() {
  uint32_t v = 0;
  ReadWord(CoreReg(ZircelCore::kDbgsr), &v);
  return v;
}

bool CommDevFirmware::HaltCore() {
  // Halting writes ones to bits 1 and 2; running (GoCore) clears bit 1 and sets bit 2. Bit 1 is
  // the one RunState reads as halted.
  WriteWord(CoreReg(ZircelCore::kDbgsr), Dbgsr() | 6U);
  return Halted();
}

bool CommDevFirmware::GoCore() {
  // Cleared before the start, so that even a halt on the first instruction counts as new in
  // RunState.
  wasHalted_ = false;
  return WriteWord(CoreReg(ZircelCore::kDbgsr), (Dbgsr() & ~0x12U) | 4U);
}

bool CommDevFirmware::GoWaits() {
  const std::vector<uint32_t>& bases = model_.board.zircel.regsBases;
  for (unsigned n = 0; n < bases.size(); ++n)
    if (bases[n] == coreBase_) {
      const ZircelCore* core = model_.Zircel(n);
      return core && core->GoWaiting();
    }
  return false;
}

void CommDevFirmware::Context(Bytes* out, size_t at) {
  std::vector<uint32_t> words;
  for (uint32_t base : {ZircelCore::kA0, ZircelCore::kD0})
    for (uint32_t i = 0; i < 16; ++i) words.push_back(CoreReg(base + 4 * i));
  // The reply holds A0-A15, D0-D15 and then these seven in just this order, 39 words or 156 bytes;
  // the caller's buffer must reach that far past `at`. A register that cannot be read shows as 0.
  for (uint32_t off : {0xFE00U, 0xFE04U, 0xFE08U, 0xFE28U, 0xFE2CU, 0xFE3CU, 0xFE38U}) words.push_back(CoreReg(off));
  for (size_t i = 0; i < words.size(); ++i) {
    uint32_t v;
    ReadWord(words[i], &v);
    CdSet32(*out, at + 4 * i, v);
  }
}

void CommDevFirmware::Snapshot(uint32_t out[3]) {
  for (unsigned i = 0; i < 3; ++i) out[i] = 0;
  if (stmBase_ == 0) return;
  ReadWord(stmBase_ + SystemTimer::kClc, &out[0]);
  ReadWord(stmBase_ + SystemTimer::kSuspend, &out[1]);
  ReadWord(stmBase_ + SystemTimer::kTim0, &out[2]);
}

void CommDevFirmware::RunState(Bytes* reply) {
  reply->assign(kRunStateBytes, 0);
  uint32_t dbgsr = Dbgsr();
  const bool halted = (dbgsr & 2U) != 0;
  // Only the change from running to halted gets in here, so repeated polls of a halted core do the
  // work once. The OnHalt list runs before the stop snapshot, and dbgsr was read earlier, so the
  // reply shows the state from before the list.
  if (halted && !wasHalted_) {
    if (onHaltPending_) {
      trace_.Log(Layer::CommDev, "the core halted: the OnHalt list runs (%zu commands)", haltList_.size());
      ExecuteList(haltList_);
      onHaltPending_ = false;
    }
    if (timing_ && !stopValid_) {
      Snapshot(stopSnap_);
      stopValid_ = true;
    }
  }
  wasHalted_ = halted;
  uint32_t events = 0;
  const uint16_t ioinfo = IoStatus();
  if (ioinfo & IoClientBlock::kStatusReset) {
    trace_.Log(Layer::CommDev, "a reset the firmware did not make");
    events |= 0x02;
  }
  if (startValid_) events |= 0x10;
  if (stopValid_) events |= 0x20;
  CdSet32(*reply, 0, dbgsr);
  for (unsigned i = 0; i < 3; ++i) {
    CdSet32(*reply, 4 + 4 * i, startSnap_[i]);
    CdSet32(*reply, 16 + 4 * i, stopSnap_[i]);
  }
  CdSet32(*reply, 28, ioinfo);
  CdSet32(*reply, 48, events);
  if (halted) Context(reply, 52);
}

// ---- init command lists ----

bool CommDevFirmware::StoreList(const Bytes& p, std::vector<InitCmd>* list, uint16_t* status) {
  const uint16_t count = CdGet16(p, 0);
  if (p.size() != 4 + 16U * count) {
    trace_.Log(Layer::CommDev, "command list of %u records in %zu bytes", count, p.size());
    return *status = kBadArgument, false;
  }
  // Records are gathered here and replace the stored list only when all of them pass, so a refused
  // list leaves the old one in force.
  std::vector<InitCmd> out;
  for (uint16_t i = 0; i < count; ++i) {
    const size_t at = 4 + 16U * i;
    InitCmd c{CdGet16(p, at), CdGet16(p, at + 2), {CdGet32(p, at + 4), CdGet32(p, at + 8), CdGet32(p, at + 12)}};
    if (c.id < 1 || c.id > 7) {
      trace_.Log(Layer::CommDev, "command list record %u: command %u is not SET, COPY or WAIT", i, c.id);
      return *status = kBadInitCommand, false;
    }
    out.push_back(c);
  }
  *list = std::move(out);
  return true;
}

bool CommDevFirmware::ExecuteList(const std::vector<InitCmd>& list) {
  for (const InitCmd& c : list) {
    if (c.id == 7) {
      trace_.Log(Layer::CommDev, "WAIT %u", c.arg[0]);
      Batch();
      continue;
    }
    // Ids run in pairs, SET odd and COPY even: 1 and 2 are words, 3 and 4 halfwords, 5 and 6
    // bytes.
    const unsigned width = c.id <= 2 ? 4 : c.id <= 4 ? 2 : 1;
    const bool copy = (c.id & 1U) == 0;
    // A mask of 0 or all ones means a plain write, without a read first. Otherwise the old bits
    // outside the mask stay: value 0x12 with mask 0x0F over 0xA0 writes 0xA2.
    const uint32_t mask = c.args >= 3 && c.arg[2] != 0 && c.arg[2] != 0xFFFFFFFF ? c.arg[2] : 0;
    // COPY has its source in arg[0] and its target in arg[1]; SET has its target in arg[0] and the
    // value in arg[1].
    const uint32_t dest = copy ? c.arg[1] : c.arg[0];
    uint32_t value = c.arg[1], old = 0;
    if (copy && !Read(c.arg[0], width, &value)) return false;
    if (mask && !Read(dest, width, &old)) return false;
    if (mask) value = (value & mask) | (old & ~mask);
    trace_.Log(Layer::CommDev, "%s%s 0x%08X := 0x%08X", copy ? "COPY" : "SET",
               width == 4   ? ""
               : width == 2 ? "16"
                            : "8",
               dest, value);
    if (!Write(dest, width, value)) return false;
  }
  return true;
}

// ---- the command channel ----

uint16_t CommDevFirmware::Dispatch(uint16_t code, const Bytes& p, const Bytes& data, Bytes* reply) {
  // Entries, addresses and data may follow the fixed fields in the parameter block or come as data.
  auto body = [&](size_t fixed) {
    Bytes b(p.begin() + static_cast<std::ptrdiff_t>(std::min(fixed, p.size())), p.end());
    b.insert(b.end(), data.begin(), data.end());
    return b;
  };
  uint16_t status = kOk;
  switch (code) {
    case 0x102:
    case 0x106:
    case 0x107: {
      std::vector<InitCmd>& list = code == 0x102 ? initList_ : code == 0x106 ? haltList_ : startList_;
      StoreList(body(0), &list, &status);
      return status;
    }
    case 0x132: {
      const uint16_t count = CdGet16(p, 0);
      if (count != errorMap_.size())
        trace_.Log(Layer::CommDev, "error map of %u elements asked, the last partial read had %zu", count,
                   errorMap_.size());
      // A count of 100 gives (12 + 1) & ~3 = 12, plus 8: 20 bytes. The map starts at byte 2, low
      // bit first, so element 10 is bit 2 of byte 3.
      const size_t size = ((count / 8U + 1) & ~3U) + 8;
      if (size > maxReply_) return kBadArgument;
      reply->assign(size, 0);
      CdSet16(*reply, 0, static_cast<uint16_t>(errorMap_.size()));
      for (size_t i = 0; i < errorMap_.size() && 2 + i / 8 < reply->size(); ++i)
        if (errorMap_[i]) (*reply)[2 + i / 8] |= static_cast<uint8_t>(1U << (i % 8));
      return kOk;
    }
    case 0x141:
    case 0x142:
      return Stream(code == 0x141, p, body(4), reply);
    case 0x400: {
      // LastAddr, IOINFO, LastQvyError, LastSupervisorQvyError, QvyErrorLine, ProtErrorLine, AddInfo4, AddInfo5.
      for (uint32_t w :
           {lastFailAddr_, static_cast<uint32_t>(IoStatus()), static_cast<uint32_t>(lastError_), 0U, 0U, 0U, 0U, 0U})
        CdPut32(*reply, w);
      return kOk;
    }
    case 0x410:
      return Connect(p, reply);
    case 0x411:
      if (CdGet16(p, 0) & 2U) IoWrite(14, IoClientBlock::kSupervisorRun);
      trace_.Log(Layer::CommDev, "disconnect%s", (CdGet16(p, 0) & 2U) ? " with a reset" : "");
      connected_ = false;
      return kOk;
    case 0x412:
      return Reset(p, reply);
    case 0x413:
      CdPut16(*reply, Halted() ? 0 : 1);
      return kOk;
    case 0x414:
      setupFlags_ = CdGet16(p, 0);
      return kOk;
    case 0x420: {
      const uint32_t addr = CdGet32(p, 0);
      uint32_t saved = 0, swevt = 0;
      // The whole word is read and answered, though just a halfword is replaced; command 0x421
      // expects it in that form.
      if ((addr & 1U) || !ReadWord(addr, &saved)) return kSetBreakpointFailed;
      if (!Write(addr, 2, ZircelCore::kDebugInstruction)) return kSetBreakpointFailed;
      // The debug instruction must halt the core.
      if (ReadWord(CoreReg(ZircelCore::kSwevt), &swevt) && (swevt & 7U) != 2U)
        WriteWord(CoreReg(ZircelCore::kSwevt), (swevt & ~7U) | 2U);
      CdPut32(*reply, saved);
      return kOk;
    }
    case 0x421: {
      const uint32_t addr = CdGet32(p, 0), saved = CdGet32(p, 4);
      // The word saved by 0x420 still holds both halves: for an address ending in 2 the shift is
      // 16 and picks the upper one.
      return Write(addr & ~1U, 2, saved >> (8 * (addr & 2U))) ? kOk : kFailed;
    }
    case 0x422:
      trace_.Log(Layer::CommDev, "invalidate cache %u: nothing to do", CdGet32(p, 0));
      return kOk;
    case 0x423:
    case 0x424:
      return Triggers(code == 0x423, p, reply);
    case 0x42B:
      for (uint32_t n = 0; n < 8; ++n) {
        WriteWord(CoreReg(ZircelCore::kTrigger + 8 * n), 0);
        WriteWord(CoreReg(ZircelCore::kTrigger + 8 * n + 4), 0);
      }
      return kOk;
    case 0x425:
    case 0x426: {
      const uint16_t count = CdGet16(p, 0);
      const Bytes entries = body(4);
      if (entries.size() < 12U * count) return kBadArgument;
      if (code == 0x426) {
        for (uint16_t i = 0; i < count; ++i)
          if (!WriteWord(CdGet32(entries, 12U * i), CdGet32(entries, 12U * i + 4))) return kFailed;
        return kOk;
      }
      return WriteEntries(entries, count, 4, true);
    }
    case 0x42D:
      records_.assign(p.begin(), p.begin() + 172);
      *reply = records_;
      return kOk;
    case 0x430:
      return Go(p, reply);
    case 0x431:
      if (CdGet32(p, 0) & 2U)
        for (unsigned i = 0; i < kStreams; ++i) streamAddr_[i] = CdGet32(p, 4 + 4 * i);
      RunState(reply);
      return (CdGet32(*reply, 0) & 2U) ? kOk : kRunning;
    case 0x432:
      if (!Halted() && !HaltCore()) {
        trace_.Log(Layer::CommDev, "break: the core does not halt");
        RunState(reply);
        return kCantBreak;
      }
      RunState(reply);
      return kOk;
    case 0x433: {
      const uint16_t count = CdGet16(p, 6);
      const Bytes pairs = body(8);
      if (pairs.size() < 8U * count) return kBadArgument;
      for (uint16_t i = 0; i < count; ++i) dcache_.push_back({CdGet32(pairs, 8U * i), CdGet32(pairs, 8U * i + 4)});
      trace_.Log(Layer::CommDev, "data cache ranges: %u more kept (%zu in all)", count, dcache_.size());
      CdPut32(*reply, static_cast<uint32_t>(dcache_.size()));
      return kOk;
    }
    case 0x440:
    case 0x441:
      return Routine(code == 0x440, p, reply);
    case 0x460:
    case 0x461:
    case 0x462:
    case 0x463:
      return Pvx(code, p, reply);
    case 0x470: {
      const unsigned width = CdGet16(p, 2) & 0xFU;
      if (width != 1 && width != 2 && width != 4) return kBadAccessMode;
      const Bytes entries = body(8);
      if (entries.size() < 12U * CdGet16(p, 4)) return kBadArgument;
      host_ = true;
      return WriteEntries(entries, CdGet16(p, 4), width, false);
    }
    case 0x471:
      return ReadList(p, body(8), reply);
    case 0x472: {
      const Bytes bytes = body(8);
      const uint16_t size = CdGet16(p, 4);
      if (bytes.size() < size) return kBadArgument;
      host_ = true;
      return WriteBytes(CdGet32(p, 0), bytes.data(), size) ? kOk : kFailed;
    }
    case 0x473:
      return ReadBlock(p, reply);
    case 0x476: {
      if (CdGet32(p, 0) != Checksum::kSignatureMode) return kBadArgument;
      Bytes bytes;
      host_ = true;
      // A byte that cannot be read fails the command: its zero would otherwise go into the
      // checksum unnoticed.
      if (!ReadBytes(CdGet32(p, 4), CdGet16(p, 8), &bytes, nullptr)) return kFailed;
      Checksum crc(Checksum::kSignatureMode);
      crc.Add(bytes.data(), bytes.size());
      CdPut32(*reply, crc.Result());
      return kOk;
    }
    case 0x477: {
      const uint16_t v = CdGet16(p, 0);
      // Bit 1 enables the write of bit 0: 3 switches arbitration on, 2 switches it off, 0 or 1
      // just ask.
      if (v & 2U) arbitration_ = (v & 1U) != 0;
      CdPut16(*reply, !model_.faults.cdEtk || arbitration_ ? 1 : 0);
      return kOk;
    }
    case 0x478:
      return Emem(p, reply);
    default:
      if (code >= 0x0A01 && code <= 0x0A07) return ExpressionTrace(code, p, body(16), reply);
      return kUnknownRequest;
  }
}

uint16_t CommDevFirmware::Connect(const Bytes& p, Bytes* reply) {
  // Stays false until the end, so each early return leaves the target commands refused.
  connected_ = false;
  const uint32_t base = CdGet32(p, 4);
  // A zero field keeps the base in use; the timer's base just below is taken as it comes, since 0
  // there means no timer.
  if (base) coreBase_ = base;
  stmBase_ = CdGet32(p, 12);
  if (CdGet32(p, 24)) vglBase_ = CdGet32(p, 24);
  connectFlags_ = CdGet32(p, 36);
  clockKhz_ = CdGet32(p, 76) ? CdGet32(p, 76) : 10000;
  resetWords_.clear();
  // Up to four words are taken, and the first 0 ends the list. With none, DoReset uses the
  // supervisor's reset.
  if (connectFlags_ & 0x20000)
    for (size_t at = 88; at < 96 && CdGet16(p, at); at += 2) resetWords_.push_back(CdGet16(p, at));
  const unsigned option = CdGet16(p, 98) & 0xFU;
  trace_.Log(Layer::CommDev, "connect: core at 0x%08X, flags 0x%08X, option %u, %u kHz", coreBase_, connectFlags_,
             option, clockKhz_);
  Prepare();
  uint16_t state = 0, count1 = 0;
  IoStatus();  // a reset before the connect is no news
  if (option == 1 && beside_) {
    trace_.Log(Layer::CommDev, "connect: no reset from a further command channel");
  } else if (option == 1) {
    // A halting reset is tried up to the try count times (offset 106) until the core halts.
    const bool halt = (connectFlags_ & 0x400U) != 0;
    const unsigned tries = std::max<unsigned>(1, std::min<unsigned>(CdGet16(p, 106), 100));
    do {
      // Clears the halted bit of the last try, so the loop judges this one alone. Three allowed
      // tries with a halt on the second end with count1 = 2; a running reset is made once.
      state &= ~0x04;
      DoReset(halt, &state);
    } while (++count1 < tries && halt && !(state & 0x04));
  }
  if (CdGet16(p, 112) != 0) state |= 0x08;  // the PRAV configuration word: PRAV enabled
  // The init list runs after the reset, so that the reset cannot undo its writes, and before the
  // halt that option 2 asks for.
  if ((connectFlags_ & 0x10U) && !ExecuteList(initList_)) return kInitCommandFailed;
  if (option == 2 && !Halted()) state |= HaltCore() ? 0x10 : 0x40;
  if (model_.faults.cdEtk) state |= 0x01;
  if (model_.faults.cdTestMode) state |= 0x02;
  uint32_t dbgsr = 0;
  const bool dbgsrRead = ReadWord(CoreReg(ZircelCore::kDbgsr), &dbgsr);
  // Starts the record from the real state, so a core found halted does not count as a new halt.
  wasHalted_ = (dbgsr & 2U) != 0;
  reply->assign(kConnectReplyBytes, 0);
  CdSet32(*reply, 0, model_.board.maker.idcode);
  CdSet32(*reply, 4, dbgsr);
  CdSet32(*reply, 24, clockKhz_);
  CdSet16(*reply, 28, (dbgsr & 2U) ? 0 : 1);
  CdSet16(*reply, 30, 33);  // 3.3 V from the target
  CdSet16(*reply, 36, state);
  CdSet16(*reply, 40, kStreams);
  CdSet16(*reply, 42, IoStatus());
  CdSet16(*reply, 46, count1);
  if (connectFlags_ & 1U) {
    for (unsigned i = 0; i < model_.board.maker.clients && i < 2; ++i) {
      uint32_t kind = 0;
      model_.io.Select(model_.board.maker.numbers[i]);
      IoRead(15, &kind);
      CdSet16(*reply, 52 + 2 * i, static_cast<uint16_t>(kind));
    }
    // Later accesses go to the selected client, so the first one is chosen again.
    model_.io.Select(model_.board.maker.numbers[0]);
  }
  Context(reply, 60);
  // The reply is complete by now, also for the two failures below, but connected_ stays false for
  // them.
  if (model_.faults.cdColdStart) {
    trace_.Log(Layer::CommDev, "connect: cold start mode (injected)");
    return kColdStart;
  }
  if (!dbgsrRead) return kDbgsrReadFailed;
  connected_ = true;
  return kOk;
}

uint16_t CommDevFirmware::Reset(const Bytes& p, Bytes* reply) {
  uint16_t state = 0;
  const bool halt = (connectFlags_ & 0x400U) || CdGet16(p, 0);
  const bool ok = DoReset(halt, &state);
  const uint32_t dbgsr = Dbgsr();
  reply->assign(kResetReplyBytes, 0);
  CdSet32(*reply, 0, dbgsr);
  CdSet16(*reply, 20, (dbgsr & 2U) ? 0 : 1);
  CdSet16(*reply, 22, state);
  CdSet16(*reply, 24, IoStatus());
  CdSet16(*reply, 26, 1);
  Context(reply, 32);
  return ok ? kOk : kFailed;
}

uint16_t CommDevFirmware::Go(const Bytes& p, Bytes* reply) {
  const uint32_t start = CdGet32(p, 0), flags = CdGet32(p, 4);
  lastStart_ = start;
  for (unsigned i = 0; i < kStreams; ++i) streamAddr_[i] = CdGet32(p, 8 + 4 * i);
  // A step uses the pair at this index and the next one, so 7 or more, which would reach past the
  // eighth pair, falls back to 0.
  const uint16_t stepIndex = CdGet16(p, 36) < 7 ? CdGet16(p, 36) : 0, wait = CdGet16(p, 40);
  // Runs before the program counter is set, so that what it writes is in place when the program
  // starts; if it fails, nothing is started.
  if ((flags & 0x800U) && !ExecuteList(startList_)) return 0xC01F;
  onHaltPending_ = (flags & 0x1000U) != 0;
  timing_ = (flags & 0x100U) != 0;
  startValid_ = stopValid_ = false;
  if (timing_) {
    Snapshot(startSnap_);
    startValid_ = true;
  }
  uint32_t pc = 0;
  if (ReadWord(CoreReg(ZircelCore::kPc), &pc) && pc != start) WriteWord(CoreReg(ZircelCore::kPc), start);
  const bool step = (flags & 0x40U) != 0;
  const uint32_t evt = CoreReg(ZircelCore::kTrigger + 8U * stepIndex);
  uint32_t saved[4] = {};
  if (step) {
    // A step is a code range over every address: the first instruction is not compared, the second halts.
    for (unsigned i = 0; i < 4; ++i) ReadWord(evt + 4 * i, &saved[i]);
    WriteWord(evt, 0x3022);
    WriteWord(evt + 4, 0);
    WriteWord(evt + 8, 0);
    WriteWord(evt + 12, 0xFFFFFFFE);
  }
  trace_.Log(Layer::CommDev, "go at 0x%08X, flags 0x%08X%s, initial wait %u ms", start, flags, step ? " (step)" : "",
             wait);
  if (!GoCore()) return kFailed;
  // One batch passes for each unit of wait, 1000 at most, and the loop ends early at a halt. A
  // step gets at least 8, so that it can finish before the trigger words are put back.
  for (unsigned i = 0; i < std::min<unsigned>(step ? std::max<unsigned>(wait, 8) : wait, 1000) && !Halted(); ++i)
    Batch();
  if (step)
    for (unsigned i = 0; i < 4; ++i) WriteWord(evt + 4 * i, saved[i]);
  if (GoWaits()) {
    // Armed on the trigger switch: the go is taken and the core runs at the start trigger.
    trace_.Log(Layer::CommDev, "the go waits for the start trigger");
    // RunState is left out here, so the reply has zeros but for the IO status.
    reply->assign(kRunStateBytes, 0);
    CdSet32(*reply, 28, IoStatus());
    return kRunning;
  }
  RunState(reply);
  return (CdGet32(*reply, 0) & 2U) ? kOk : kRunning;
}

uint16_t CommDevFirmware::WriteEntries(const Bytes& entries, uint16_t count, unsigned width, bool isProtected) {
  const uint32_t control = vglBase_ + BusMasterBlock::kControl;
  if (isProtected) WriteWord(control, 0xC0);  // protection open
  uint16_t status = kOk;
  // The loop ends through status or break, not return, so the protection opened above is closed
  // again on each path.
  for (uint16_t i = 0; i < count && status == kOk; ++i) {
    const uint32_t addr = CdGet32(entries, 12U * i), mask = CdGet32(entries, 12U * i + 8);
    uint32_t value = CdGet32(entries, 12U * i + 4), old = 0;
    const uint32_t full = width == 4 ? 0xFFFFFFFFU : width == 2 ? 0xFFFFU : 0xFFU;
    if ((addr & (width - 1)) != 0) {
      status = kBadAccessMode;
      break;
    }
    // Only mask bits within the width count. A part mask means read, merge, write: value 0x55 with
    // mask 0x0F over 0xA0 gives 0xA5. Unlike in ExecuteList, a mask of 0 keeps every old bit.
    if ((mask & full) != full) {
      if (!Read(addr, width, &old)) status = kFailed;
      value = (value & mask) | (old & ~mask);
    }
    if (status == kOk && !Write(addr, width, value)) status = kFailed;
  }
  if (isProtected) WriteWord(control, 0x40);  // protection closed
  return status;
}

uint16_t CommDevFirmware::ReadList(const Bytes& p, const Bytes& addrs, Bytes* reply) {
  const unsigned width = CdGet16(p, 2) & 0xFU;
  const uint16_t count = CdGet16(p, 4);
  if (width != 1 && width != 2 && width != 4) return kBadAccessMode;
  if (addrs.size() < 4U * count || 4U * count > maxReply_) return kBadArgument;
  host_ = true;
  std::vector<bool> failed(count, false);
  bool partly = false;
  for (uint16_t i = 0; i < count; ++i) {
    const uint32_t addr = CdGet32(addrs, 4U * i);
    uint32_t v = 0;
    // A misaligned or failing entry answers 0 and is marked, and the list goes on.
    if ((addr & (width - 1)) != 0 || !Read(addr, width, &v)) {
      failed[i] = partly = true;
      v = 0;
    }
    CdPut32(*reply, v);
  }
  if (!partly) return kOk;
  // Command 0x132 hands this map out; here an element is an entry of the list, in ReadBlock it is
  // a byte. A read without failures leaves the map of an earlier one.
  errorMap_ = std::move(failed);
  return kPartly;
}

uint16_t CommDevFirmware::ReadBlock(const Bytes& p, Bytes* reply) {
  const uint16_t size = CdGet16(p, 4);
  if (size > maxReply_) return kBadArgument;
  host_ = true;
  std::vector<bool> failed;
  if (ReadBytes(CdGet32(p, 0), size, reply, &failed)) return kOk;
  errorMap_ = std::move(failed);
  return kPartly;
}

uint16_t CommDevFirmware::Stream(bool write, const Bytes& p, const Bytes& bytes, Bytes* reply) {
  // A stream channel's ring at its address: u32 size S, u32 head (written up to), u32 tail (read
  // up to), then S bytes. The writer moves the head, the reader the tail.
  const uint16_t channel = CdGet16(p, 0), n = CdGet16(p, 2);
  if (channel >= kStreams || streamAddr_[channel] == 0xFFFFFFFF) {
    trace_.Log(Layer::CommDev, "stream channel %u has no address", channel);
    return kBadChannel;
  }
  if (write && bytes.size() < n) return kBadArgument;
  const uint32_t ring = streamAddr_[channel];
  uint32_t size = 0, head = 0, tail = 0;
  if (!ReadWord(ring, &size) || !ReadWord(ring + 4, &head) || !ReadWord(ring + 8, &tail)) return kFailed;
  if (size == 0 || head >= size || tail >= size) {
    trace_.Log(Layer::CommDev, "stream channel %u: ring at 0x%08X is not valid (size %u, head %u, tail %u)", channel,
               ring, size, head, tail);
    return kFailed;
  }
  // With size 16, head 2 and tail 14 this is (2 + 16 - 14) % 16 = 4 bytes waiting. The 64-bit sum
  // keeps a large size from wrapping.
  const uint32_t used = static_cast<uint32_t>((static_cast<uint64_t>(head) + size - tail) % size);
  if (write) {
    // One byte stays free so that head == tail can only mean empty: size 16 with 4 used takes 11
    // at most.
    const uint32_t take = std::min<uint32_t>(n, size - 1 - used);
    for (uint32_t i = 0; i < take; ++i, head = (head + 1) % size)
      if (!Write(ring + 12 + head, 1, bytes[i])) return kFailed;
    // The head moves after the bytes are in place, so the reader does not find it ahead of them.
    if (!WriteWord(ring + 4, head)) return kFailed;
    CdPut16(*reply, static_cast<uint16_t>(take));
    return kOk;
  }
  const uint32_t give = std::min<uint32_t>({n, used, maxReply_});
  for (uint32_t i = 0; i < give; ++i, tail = (tail + 1) % size) {
    uint32_t v;
    if (!Read(ring + 12 + tail, 1, &v)) return kFailed;
    reply->push_back(static_cast<uint8_t>(v));
  }
  // The tail moves last: if a read fails, the bytes stay in the ring for the next call.
  return WriteWord(ring + 8, tail) ? kOk : kFailed;
}

uint16_t CommDevFirmware::Triggers(bool set, const Bytes& p, Bytes* reply) {
  // The trigger record: words 0-7 TRnEVT, 8-15 TRnADR, 16 SWEVT, 17 EXEVT, 18 CREVT, 20 the mask.
  auto reg = [this](unsigned word) {
    if (word < 8) return CoreReg(ZircelCore::kTrigger + 8 * word);
    if (word < 16) return CoreReg(ZircelCore::kTrigger + 8 * (word - 8) + 4);
    return CoreReg(word == 16 ? ZircelCore::kSwevt : word == 17 ? ZircelCore::kExevt : ZircelCore::kCrevt);
  };
  if (set) {
    const uint32_t mask = CdGet32(p, 80);
    for (unsigned w = 0; w < 19; ++w) {
      const unsigned bit = w < 8 ? w : w - 8;  // pairs 0-7, then SWEVT, EXEVT, CREVT
      // One mask bit covers an event and its address: 0x101 writes words 0 and 8 (pair 0) and word
      // 16 (SWEVT).
      if ((mask >> bit) & 1U)
        if (!WriteWord(reg(w), CdGet32(p, 4 * w))) return 0xC017;
    }
    return kOk;
  }
  reply->assign(100, 0);
  for (unsigned w = 0; w < 19; ++w) {
    uint32_t v = 0;
    ReadWord(reg(w), &v);
    CdSet32(*reply, 4 * w, v);
  }
  // All eleven bits are set, so this 100-byte answer can go straight back in a 0x423 to restore
  // everything read here.
  CdSet32(*reply, 80, 0x7FF);
  return kOk;
}

uint16_t CommDevFirmware::Routine(bool start, const Bytes& p, Bytes* reply) {
  auto dreg = [this](unsigned i) { return CoreReg(ZircelCore::kD0 + 4 * i); };
  auto areg = [this](unsigned i) { return CoreReg(ZircelCore::kA0 + 4 * i); };
  if (start) {
    if (!Halted()) return 0x8008;
    // Saved before the arguments overwrite D0-D7: words 0-15 are the D registers, 16-31 the A
    // registers, 32 the program counter. The second command (0x441) puts them back.
    for (unsigned i = 0; i < 16; ++i) {
      ReadWord(dreg(i), &routineSave_[i]);
      ReadWord(areg(i), &routineSave_[16 + i]);
    }
    ReadWord(CoreReg(ZircelCore::kPc), &routineSave_[32]);
    for (unsigned i = 0; i < 8; ++i) WriteWord(dreg(i), CdGet32(p, 4 + 4 * i));
    WriteWord(CoreReg(ZircelCore::kPc), CdGet32(p, 0));
    uint32_t swevt = 0;
    // The same setting as for 0x420, so that a debug instruction at the routine's end halts the
    // core and 0x441 finds it done.
    if (ReadWord(CoreReg(ZircelCore::kSwevt), &swevt)) WriteWord(CoreReg(ZircelCore::kSwevt), (swevt & ~7U) | 2U);
    trace_.Log(Layer::CommDev, "routine at 0x%08X", CdGet32(p, 0));
    if (!GoCore()) return kFailed;
    routine_ = true;
    return kOk;
  }
  if (!routine_) return 0x8008;
  if (!Halted()) return kRunning;
  for (unsigned i = 0; i < 8; ++i) {
    uint32_t v = 0;
    ReadWord(dreg(i), &v);
    CdPut32(*reply, v);
  }
  for (unsigned i = 0; i < 16; ++i) {
    WriteWord(dreg(i), routineSave_[i]);
    WriteWord(areg(i), routineSave_[16 + i]);
  }
  WriteWord(CoreReg(ZircelCore::kPc), routineSave_[32]);
  routine_ = false;
  // The halt was the routine's own; RunState must not take it for the program's.
  wasHalted_ = true;
  return kOk;
}

uint16_t CommDevFirmware::Pvx(uint16_t code, const Bytes& p, Bytes* reply) {
  const PvxSetup& pvx = model_.board.pvx;
  switch (code) {
    case 0x460: {
      // Record words 0-7: the channel's context; 8-12: the module word, CS and the words at 0x14-0x1C.
      const uint32_t regs = CdGet32(p, 0), save = CdGet32(p, 4);
      uint32_t word = 0;
      if (!ReadWord(regs + PvxCoprocessor::kChannel, &word)) return kFailed;
      // A context is 32 bytes: channel 3 has its own at save + 96.
      const uint32_t channel = (word >> 8) & 0xFFU, context = save + 32 * channel;
      CdPut32(*reply, channel);
      CdPut32(*reply, context);
      for (unsigned i = 0; i < 8; ++i) {
        ReadWord(context + 4 * i, &word);
        CdPut32(*reply, word);
      }
      for (uint32_t off : {PvxCoprocessor::kModule, PvxCoprocessor::kCs, PvxCoprocessor::kChannel, 0x18U, 0x1CU}) {
        word = 0;
        ReadWord(regs + off, &word);
        CdPut32(*reply, word);
      }
      return kOk;
    }
    case 0x461: {
      uint32_t saved = 0;
      const uint32_t addr = CdGet32(p, 0);
      // Unlike 0x420 this answers the halfword alone, so 0x462 can write it back unshifted.
      if ((addr & 1U) || !Read(addr, 2, &saved) || !Write(addr, 2, PvxCoprocessor::kDebugInstruction | 1U))
        return kSetBreakpointFailed;
      CdPut32(*reply, saved);
      return kOk;
    }
    case 0x462:
      return Write(CdGet32(p, 0) & ~1U, 2, CdGet32(p, 4)) ? kOk : kFailed;
    default: {
      // R0-R3 go into context words 4-7 of channel R4, the service request starts it, and the
      // channel has R5 batches to stop at its debug instruction (bit 2 of the answer).
      if (!pvx.present) return kFailed;
      const uint32_t channel = CdGet16(p, 16) & 0xFFU, context = pvx.data + 32 * channel;
      // The words go in backwards: the one at offset 12 into context word 4, the one at offset 0
      // into word 7.
      for (unsigned i = 0; i < 4; ++i) WriteWord(context + 16 + 4 * i, CdGet32(p, 12 - 4 * i));
      if (!WriteWord(pvx.srn, PvxCoprocessor::kRequest | channel)) return kFailed;
      uint32_t cs = 0;
      // The state is looked at before each batch, so a wait of 0 still looks once; more than 1000
      // is cut to 1000.
      for (unsigned i = 0; i <= std::min<unsigned>(CdGet16(p, 18), 1000); ++i) {
        if (ReadWord(pvx.regsBase + PvxCoprocessor::kCs, &cs) && !(cs & PvxCoprocessor::kCsRunning)) break;
        Batch();
      }
      CdPut32(*reply, (cs & PvxCoprocessor::kCsRunning) ? 0 : 4);
      return kOk;
    }
  }
}

uint16_t CommDevFirmware::Emem(const Bytes& p, Bytes* reply) {
  const uint32_t flags = CdGet32(p, 0), offset = CdGet32(p, 4), size = CdGet32(p, 8);
  const bool view1 = flags & 1U;
  // Each step asked for sets its flag in one of these two masks; the status is kOk even when a
  // step failed.
  uint32_t ok = 0, failed = 0;
  if (flags & 0x1000U) {
    const uint32_t base = view1 ? 0xF90E6000 : 0xF00E6000;
    uint32_t v;
    bool good = WriteWord(base, 0) && ReadWord(base, &v);
    for (uint32_t w : {2U, 6U, 14U}) good = good && WriteWord(base + 0x34, w);
    good = good && WriteWord(base + 0x20, 0);
    (good ? ok : failed) |= 0x1000;
  }
  if (flags & 0x2000U) {
    const uint32_t base = (view1 ? 0xBF000000 : 0xAF000000) + offset;
    bool good = true;
    // Clears whole words only: a size of 10 clears 8 bytes.
    for (uint32_t i = 0; i + 4 <= size && good; i += 4) good = WriteWord(base + i, 0);
    (good ? ok : failed) |= 0x2000;
  }
  CdPut32(*reply, ok);
  CdPut32(*reply, failed);
  return kOk;
}

// ---- the expression trace: program-counter samplers ----

uint16_t CommDevFirmware::ExpressionTrace(uint16_t code, const Bytes& p, const Bytes& descriptors, Bytes* reply) {
  if (code == 0x0A07) {
    for (uint8_t b : {1, 0, 1, 0}) reply->push_back(b);
    return kOk;
  }
  if (code == 0x0A01) {
    const uint32_t kind = CdGet32(p, 0), n = CdGet32(p, 12);
    // The product is taken in 64 bits so that a huge n cannot wrap past the check. Two descriptors
    // need 104 bytes; their size is checked, their content is not read.
    if (kind != 8 || static_cast<uint64_t>(n) * 52 > maxParam_ || descriptors.size() < 52ULL * n) {
      trace_.Log(Layer::CommDev, "expression trace: registration of kind %u with %u descriptors refused", kind, n);
      return kBadArgument;
    }
    const uint32_t handle = nextHandle_++;
    Registration& r = samplers_[handle];
    // params[0] becomes the flags of each sample, so a mask must contain 8 to fetch the samples of
    // a fresh registration.
    for (unsigned i = 0; i < 3; ++i) r.params[i] = CdGet32(p, 4 * i);
    // The channel record: an entry is its word count and the PC (8 bytes), the samples kept, no
    // second count; then the descriptor count.
    for (uint32_t w : {handle, 8U, static_cast<uint32_t>(kMaxSamples), 0U, n, 0U}) CdPut32(*reply, w);
    trace_.Log(Layer::CommDev, "expression trace: sampler %u registered", handle);
    return kOk;
  }
  auto it = samplers_.find(CdGet32(p, 0));
  if (it == samplers_.end()) {
    trace_.Log(Layer::CommDev, "expression trace: no registration %u", CdGet32(p, 0));
    return kBadChannel;
  }
  Registration& r = it->second;
  const uint32_t mask = CdGet32(p, 4);
  auto record = [](Bytes* out, const Sample& s) {
    for (uint32_t w : {s.flags, s.seq, 1U, 1U, s.pc}) CdPut32(*out, w);
  };
  switch (code) {
    case 0x0A02: {
      Bytes records;
      uint32_t n = 0;
      for (auto s = r.samples.begin(); s != r.samples.end();) {
        // 12 bytes of head and 20 a record: with maxReply_ at 100, four records fit. Samples that
        // do not match or do not fit stay for a later call, and those sent are removed.
        if (!(s->flags & mask) || 12 + records.size() + 20 > maxReply_) {
          ++s;
          continue;
        }
        record(&records, *s);
        ++n;
        s = r.samples.erase(s);
      }
      uint32_t waiting = 0;
      for (const Sample& s : r.samples) waiting += (s.flags & mask) ? 1 : 0;
      for (uint32_t w : {n, waiting, 0U}) CdPut32(*reply, w);
      reply->insert(reply->end(), records.begin(), records.end());
      return kOk;
    }
    case 0x0A03: {
      const size_t before = r.samples.size();
      std::erase_if(r.samples, [mask](const Sample& s) { return (s.flags & mask) != 0; });
      for (uint32_t w : {static_cast<uint32_t>(before - r.samples.size()), 0U, 0U}) CdPut32(*reply, w);
      return kOk;
    }
    case 0x0A04:
      // Shows the newest sample without taking it out; with none, the record is 20 zero bytes, so
      // the reply is 32 bytes either way.
      for (uint32_t w : {r.samples.empty() ? 0U : 1U, static_cast<uint32_t>(r.samples.size()), 0U}) CdPut32(*reply, w);
      if (r.samples.empty())
        reply->resize(32, 0);
      else
        record(reply, r.samples.back());
      return kOk;
    case 0x0A05:
      samplers_.erase(it);
      trace_.Log(Layer::CommDev, "expression trace: sampler %u unregistered", CdGet32(p, 0));
      return kOk;
    default:  // 0x0A06
      for (unsigned i = 0; i < 3; ++i) r.params[i] = CdGet32(p, 4 + 4 * i);
      CdPut32(*reply, static_cast<uint32_t>(r.samples.size()));
      CdPut32(*reply, 0);
      return kOk;
  }
}

// ---- the trace channel ----

uint16_t CommDevFirmware::TraceChannel(uint16_t code, const Bytes& p, Bytes* reply) {
  switch (code) {
    case 0x900:
      traceConfig_ = CdGet32(p, 0);
      traceOpen_ = traceOn_ = true;
      traceRecords_.clear();
      traceFirst_ = traceLost_ = 0;
      return kOk;
    case 0x901:
      // u32 enabled, u32 first index held, u32 records held, u32 records lost, u32 configuration.
      for (uint32_t w :
           {traceOn_ ? 1U : 0U, traceFirst_, static_cast<uint32_t>(traceRecords_.size()), traceLost_, traceConfig_})
        CdPut32(*reply, w);
      return kOk;
    case 0x902: {
      const uint32_t first = CdGet32(p, 0);
      const uint32_t count = std::min<uint32_t>(CdGet32(p, 4), maxReply_ / kTraceRecordBytes);
      for (uint32_t i = 0; i < count; ++i) {
        // Stops at the first index that is not held: with traceFirst_ at 5, a request from 3 gets
        // no records, since it does not skip ahead to 5.
        if (first + i < traceFirst_ || first + i - traceFirst_ >= traceRecords_.size()) break;
        const Bytes& r = traceRecords_[first + i - traceFirst_];
        reply->insert(reply->end(), r.begin(), r.end());
      }
      return kOk;
    }
    default:
      if (!traceOpen_) return 0x8008;
      traceOn_ = CdGet16(p, 0) != 0;
      return kOk;
  }
}

}  // namespace sim
