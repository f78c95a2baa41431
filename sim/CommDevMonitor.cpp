/*
 * Simulates a probe firmware that loads a monitor program into a serial target and then carries
 * out host commands through it. The host first announces sections, fills them and may add init
 * commands; Boot sends the loader and the monitor to the target, and only then do the memory,
 * start and extension commands pass. Those go through Monitor, which frames one exchange and
 * checks its acknowledge and end bytes, on top of Exchange, which collects what the target
 * answers. booted_ gates the commands, rate_ holds the speed the boot settled on, and Fail keeps
 * the diagnostics that a later command reads back.
 */
#include "sim/CommDevMonitor.h"

#include <algorithm>

#include "sim/IniFile.h"

namespace sim {

namespace {

constexpr uint8_t kMonAck = 0xAA, kMonEnd = 0xEA;
constexpr uint32_t kMonMaxBlock = 4096;
constexpr size_t kBootBlockBytes = 80;

// Bytes past the end read as 0, so Command may fetch fields before it has checked the parameter
// size.
uint16_t MonGet16(const std::vector<uint8_t>& b, size_t at) {
  return at + 2 <= b.size() ? static_cast<uint16_t>(b[at] | (b[at + 1] << 8)) : 0;
}
uint32_t MonGet32(const std::vector<uint8_t>& b, size_t at) {
  return at + 4 <= b.size() ? MonGet16(b, at) | (static_cast<uint32_t>(MonGet16(b, at + 2)) << 16) : 0;
}
void MonPut16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void MonPut32(std::vector<uint8_t>& b, uint32_t v) {
  MonPut16(b, v & 0xFFFF);
  MonPut16(b, v >> 16);
}
// The serial bootstrap exchange of BootAsc takes its words high byte first, while host parameters
// and monitor arguments are low byte first.
void MonPutBe32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 3; i >= 0; --i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

CommDevMonitor::CommDevMonitor(Model& model, uint32_t maxParam, uint32_t maxReply)
    : model_(model), trace_(model.trace), maxParam_(maxParam), maxReply_(maxReply) {
  // A clock that does not parse, is 0 or lies above 1000000 kHz leaves the default of clockKhz_ in
  // place.
  uint64_t khz = 0;
  if (ParseNumber(model.board.ini.Get("commdev", "clock_khz", "16000"), &khz) && khz > 0 && khz <= 1000000)
    clockKhz_ = static_cast<uint32_t>(khz);
}

// Records the error for command 0x400 and hands the status back, so a caller can log, store and
// return in one expression. Only the low byte of the status is kept: 0xC006 becomes 0x06. line is
// a number chosen at the call site to tell the failures apart, not a source line.
uint16_t CommDevMonitor::Fail(uint16_t status, uint16_t line, uint32_t addr, uint16_t got, uint16_t expected) {
  errorLine_ = line;
  lastAddr_ = addr;
  protError_ = status & 0xFF;
  diag_[0] = got;
  diag_[1] = expected;
  trace_.Log(Layer::CommDev, "monitor firmware: status 0x%04X at line %u, address 0x%08X (got 0x%X, expected 0x%X)",
             status, line, addr, got, expected);
  return status;
}

CommDevMonitor::Bytes CommDevMonitor::Exchange(const Bytes& out, unsigned rate) {
  Bytes answer;
  SerialTarget& target = model_.serial;
  // The callback holds a reference to the local answer, so it must be taken off again before the
  // return; the target would otherwise write into a dead object at its next send. Only bytes sent
  // while Receive runs are collected.
  target.onSend = [&answer](const std::vector<uint8_t>& bytes) {
    answer.insert(answer.end(), bytes.begin(), bytes.end());
  };
  target.SetHostRate(rate);
  for (uint8_t b : out) target.Receive(b);
  target.onSend = nullptr;
  return answer;
}

// A good answer is the acknowledge, expect bytes and the end byte, so expect + 2 in all; answer
// gets only the middle part and is left untouched on failure. The code, acknowledge and end byte
// are noted for the diagnostic block either way.
bool CommDevMonitor::Monitor(uint8_t code, const Bytes& args, size_t expect, Bytes* answer) {
  lastCode_ = code;
  lastAck_ = lastEnd_ = 0;
  Bytes out{code};
  out.insert(out.end(), args.begin(), args.end());
  const Bytes in = Exchange(out, rate_);
  if (!in.empty()) lastAck_ = in[0];
  // The size test comes first and is what makes in[0] and in.back() valid, as it lets no empty
  // answer through.
  if (in.size() != expect + 2 || in[0] != kMonAck || in.back() != kMonEnd) {
    if (!in.empty()) lastEnd_ = in.back();
    trace_.Log(Layer::CommDev, "monitor command 0x%02X: %zu answer bytes, %zu expected", code, in.size(), expect + 2);
    return false;
  }
  lastEnd_ = kMonEnd;
  if (answer) answer->assign(in.begin() + 1, in.end() - 1);
  return true;
}

bool CommDevMonitor::ReadWord(uint32_t addr, uint32_t* value) {
  Bytes args, in;
  MonPut32(args, addr);
  if (!Monitor(0x83, args, 4, &in)) return false;
  *value = MonGet32(in, 0);
  return true;
}

bool CommDevMonitor::WriteWord(uint32_t addr, uint32_t value) {
  Bytes args;
  MonPut32(args, addr);
  MonPut32(args, value);
  return Monitor(0x82, args, 0, nullptr);
}

// The monitor is asked for whole aligned words, and the value is cut out of them. A 16-bit read at
// 0x1002 fetches the word at 0x1000 and shifts it right by 16.
bool CommDevMonitor::ReadValue(uint32_t addr, unsigned width, uint32_t* value) {
  uint32_t word = 0;
  if (!ReadWord(addr & ~3U, &word)) return false;
  const unsigned shift = 8 * (addr & 3U);
  *value = width == 4 ? word : (word >> shift) & (width == 2 ? 0xFFFFU : 0xFFU);
  return true;
}

// Changes only the bits chosen by the mask, which applies to the value before it is shifted into
// place. Writing 0x5A with mask 0xF0 to the byte at 0x1001 gives lanes 0xF000, so a word of
// 0x11223344 becomes 0x11225344.
bool CommDevMonitor::WriteValue(uint32_t addr, unsigned width, uint32_t value, uint32_t mask) {
  const uint32_t full = width == 4 ? 0xFFFFFFFFU : width == 2 ? 0xFFFFU : 0xFFU;
  const unsigned shift = 8 * (addr & 3U);
  const uint32_t lanes = (mask & full) << shift;
  uint32_t word = 0;
  // The read is spared when all 32 bits are replaced; otherwise the neighbouring bits must be
  // fetched first, or the word write would clear them.
  if (lanes != 0xFFFFFFFFU && !ReadWord(addr & ~3U, &word)) return false;
  word = (word & ~lanes) | ((value << shift) & lanes);
  return WriteWord(addr & ~3U, word);
}

uint16_t CommDevMonitor::Command(uint16_t code, const Bytes& p, const Bytes& data, Bytes* reply) {
  reply->clear();
  model_.Tick();
  uint16_t status = kOk;
  // Width codes: 1 8 bits, 2 16 bits, 3 32 bits; 0 for another code.
  auto width = [](uint16_t access) {
    const unsigned code = access & 0xFU;
    return code == 3 ? 4U : code <= 2 ? code : 0U;
  };
  auto goodWidth = [](unsigned w) { return w != 0; };
  // These codes need a running monitor. The ping 0x105 is let past the common refusal below
  // because its own case answers for a missing boot. Sections, init commands, diagnostics, boot
  // and stop work without one.
  const bool needsMonitor = code == 0x105 || (code >= 0x114 && code <= 0x121) || code >= 0x430;
  if (p.size() > maxParam_ || data.size() > maxParam_) {
    status = kBadArgument;
  } else if (needsMonitor && code != 0x105 && !booted_) {
    trace_.Log(Layer::CommDev, "monitor command 0x%04X before a boot", code);
    status = kNotConnected;
  } else {
    switch (code) {
      // Eight bytes a section from offset 4: the address, then the size with its top bit marking
      // the loader. A size of 0x8020 is a boot section of 32 bytes. The contents are zeros until
      // 0x101 fills them, and a new announcement drops the old sections and asks for a new boot.
      case 0x100: {
        const uint16_t count = MonGet16(p, 0);
        if (p.size() < 4 + 8U * count) {
          status = kBadArgument;
          break;
        }
        sections_.clear();
        for (uint16_t i = 0; i < count; ++i) {
          Section s;
          s.addr = MonGet32(p, 4 + 8U * i);
          const uint16_t size = MonGet16(p, 8 + 8U * i);
          s.boot = (size & 0x8000U) != 0;
          s.bytes.assign(s.boot ? size & 0x7FFFU : size, 0);
          sections_.push_back(std::move(s));
        }
        booted_ = false;
        trace_.Log(Layer::CommDev, "monitor firmware: %u sections announced", count);
        break;
      }
      case 0x101: {
        const uint32_t addr = MonGet32(p, 0);
        const uint16_t n = MonGet16(p, 4);
        if (p.size() < 6 || data.size() < n) {
          status = kBadArgument;
          break;
        }
        status = kBadMonitor;
        for (Section& s : sections_) {
          // The block must lie wholly inside one section. The sum is taken in 64 bits so that a
          // large offset plus n cannot wrap to a small number; if no section fits, kBadMonitor
          // stands.
          if (addr >= s.addr && addr - s.addr + static_cast<uint64_t>(n) <= s.bytes.size()) {
            std::copy(data.begin(), data.begin() + n, s.bytes.begin() + (addr - s.addr));
            status = kOk;
            break;
          }
        }
        break;
      }
      case 0x102: {
        const uint16_t count = MonGet16(p, 0);
        if (p.size() < 4 + 16U * count) {
          status = kBadArgument;
          break;
        }
        // A non-zero second word appends, so a long list can arrive in several commands.
        if (MonGet16(p, 2) == 0) initList_.clear();
        for (uint16_t i = 0; i < count; ++i) {
          const size_t at = 4 + 16U * i;
          initList_.push_back(
              {MonGet16(p, at), MonGet16(p, at + 2), {MonGet32(p, at + 4), MonGet32(p, at + 8), MonGet32(p, at + 12)}});
        }
        break;
      }
      case 0x105:
        // The ping: 0xAA 0xEA.
        status = booted_ && Monitor(0x93, {}, 0, nullptr) ? kOk : kNotConnected;
        break;
      case 0x400:
        // Twenty bytes: 4 + 2 + 2 + 2 + 3 * 2 + 4. The direct return leaves out the closing trace
        // line.
        MonPut32(*reply, lastAddr_);
        MonPut16(*reply, protError_);
        MonPut16(*reply, lastInitCmd_);
        MonPut16(*reply, errorLine_);
        for (uint16_t v : diag_) MonPut16(*reply, v);
        reply->push_back(lastCode_);
        reply->push_back(lastAck_);
        reply->push_back(lastEnd_);
        reply->push_back(0);
        return kOk;
      case 0x410:
        status = Boot(p, reply);
        break;
      // Nothing is sent to the target; clearing the flag is enough to make the monitor commands
      // fail until the next boot.
      case 0x411:
        booted_ = false;
        trace_.Log(Layer::CommDev, "monitor firmware: stopped");
        break;
      case 0x114: {
        const unsigned w = width(MonGet16(p, 0));
        const uint16_t count = MonGet16(p, 2);
        if (!goodWidth(w)) {
          status = 0x8018;
          break;
        }
        if (p.size() < 8 + 12U * count) {
          status = kBadArgument;
          break;
        }
        // Twelve bytes an entry: address, value, mask. The loop stops at the first failure and the
        // writes before it remain. A mask of 0 changes no bits here, whereas in the init list it
        // means all bits.
        for (uint16_t i = 0; i < count && status == kOk; ++i) {
          const size_t at = 8 + 12U * i;
          if (!WriteValue(MonGet32(p, at), w, MonGet32(p, at + 4), MonGet32(p, at + 8)))
            status = Fail(kBadMonitorAck, 114, MonGet32(p, at));
        }
        break;
      }
      case 0x115: {
        const unsigned w = width(MonGet16(p, 0));
        const uint16_t count = MonGet16(p, 2);
        if (!goodWidth(w)) {
          status = 0x8018;
          break;
        }
        // The addresses come in the data bytes, four each, and every value returns as four bytes
        // whatever its width, so the same product bounds input and reply.
        if (data.size() < 4U * count || 4U * count > maxReply_) {
          status = kBadArgument;
          break;
        }
        for (uint16_t i = 0; i < count && status == kOk; ++i) {
          uint32_t v = 0;
          if (!ReadValue(MonGet32(data, 4U * i), w, &v)) status = Fail(kBadMonitorAck, 115, MonGet32(data, 4U * i));
          MonPut32(*reply, v);
        }
        break;
      }
      case 0x120:
      case 0x121: {
        const uint32_t addr = MonGet32(p, 0);
        const uint16_t n = MonGet16(p, 8);
        if (p.size() < 14 || (code == 0x120 && data.size() < n) || (code == 0x121 && n > maxReply_)) {
          status = kBadArgument;
          break;
        }
        // Splits the block into pieces the monitor takes: 10000 bytes go as 4096, 4096 and 1808. A
        // length of 0 sends nothing and succeeds.
        for (uint32_t done = 0; done < n && status == kOk;) {
          const uint32_t piece = std::min<uint32_t>(kMonMaxBlock, n - done);
          Bytes args, in;
          MonPut32(args, addr + done);
          MonPut16(args, piece);
          uint32_t sum = 0;
          if (code == 0x120) {
            args.insert(args.end(), data.begin() + done, data.begin() + done + piece);
            for (uint32_t i = 0; i < piece; ++i) sum += data[done + i];
            if (!Monitor(0x84, args, 2, &in)) status = Fail(kBadMonitorAck, 120, addr + done);
          } else if (!Monitor(0x85, args, piece + 2, &in)) {
            status = Fail(kBadMonitorAck, 121, addr + done);
          } else {
            for (uint32_t i = 0; i < piece; ++i) sum += in[i];
            reply->insert(reply->end(), in.begin(), in.begin() + piece);
          }
          // Both directions end in a 16-bit sum over the piece's bytes, which is compared with the
          // sum formed here. The status test must come first: after a failed exchange in is empty
          // and in.size() - 2 would wrap.
          if (status == kOk && MonGet16(in, in.size() - 2) != (sum & 0xFFFF))
            status = Fail(kBadMonitorAck, code == 0x120 ? 1201 : 1211, addr + done, MonGet16(in, in.size() - 2),
                          static_cast<uint16_t>(sum));
          done += piece;
        }
        break;
      }
      case 0x430: {
        Bytes args;
        MonPut32(args, MonGet32(p, 0));
        if (!Monitor(0x9E, args, 0, nullptr)) {
          status = Fail(kBadMonitorAck, 430, MonGet32(p, 0));
          break;
        }
        booted_ = false;  // the monitor is gone
        MonPut16(*reply, 1);
        break;
      }
      case 0x440: {
        const uint16_t size = MonGet16(p, 4), count = MonGet16(p, 6);
        // Size and count must describe 16 bytes in total, such as 4 by 4 or 2 by 8, and exactly
        // the first 16 data bytes are passed on.
        if (size * count != 16 || data.size() < 16) {
          status = kBadArgument;
          break;
        }
        Bytes args;
        MonPut32(args, MonGet32(p, 0));
        args.insert(args.end(), data.begin(), data.begin() + 16);
        if (!Monitor(0x9F, args, 0, nullptr)) status = Fail(kBadMonitorAck, 440, MonGet32(p, 0));
        break;
      }
      case 0x441: {
        const uint16_t size = MonGet16(p, 0), count = MonGet16(p, 2);
        if (size * count != 16) {
          status = kBadArgument;
          break;
        }
        // Goes past Monitor so that silence can be told from a damaged answer: no bytes at all is
        // kNoData without a diagnostic entry, anything but 18 framed bytes is an error.
        const Bytes in = Exchange({0x99}, rate_);
        if (in.empty()) return kNoData;
        if (in.size() != 18 || in[0] != kMonAck || in.back() != kMonEnd) {
          status = Fail(kBadMonitorAck, 441, 0, static_cast<uint16_t>(in.size()), 18);
          break;
        }
        reply->assign(in.begin() + 1, in.end() - 1);
        break;
      }
      default:
        trace_.Log(Layer::CommDev, "monitor channel: unknown command 0x%04X", code);
        status = kUnknownRequest;
    }
  }
  // A failed command returns no partial data. Boot is the exception, since its reply reports how
  // far the bootstrap exchange came.
  if (status != kOk && code != 0x410) reply->clear();
  trace_.Log(Layer::CommDev,
             "monitor command 0x%04X: %zu parameter bytes, %zu data bytes -> status 0x%04X, %zu reply bytes", code,
             p.size(), data.size(), status, reply->size());
  return status;
}

// Checks the request against the board, then loads and starts the monitor and runs the init list
// if asked. booted_ is cleared first and set last, so a failure at any step leaves the monitor
// commands refused.
uint16_t CommDevMonitor::Boot(const Bytes& p, Bytes* reply) {
  uint16_t ack = 0, btr = 0;
  booted_ = false;
  lastInitCmd_ = 0;
  // Captures ack and btr by reference, so each return reports the values reached by then; both are
  // 0 before the target has answered.
  auto answer = [&](uint16_t status) {
    reply->clear();
    MonPut16(*reply, ack);
    MonPut16(*reply, btr);
    return status;
  };
  if (p.size() < kBootBlockBytes) return answer(kBadArgument);
  const uint16_t flags = MonGet16(p, 0), chip = MonGet16(p, 2), monType = MonGet16(p, 4), loaderSize = MonGet16(p, 8);
  const SerialSetup& target = model_.serial.Setup();
  if (!model_.serial.Present() || target.carrier != SerialSetup::Carrier::CommDev)
    return answer(Fail(kBadChannel, 1, 0));
  if (chip != 0x400) return answer(Fail(kBadTarget, 2, 0, chip, 0x400));
  if (monType != static_cast<uint16_t>(target.monType))
    return answer(Fail(kBadChannel, 3, 0, monType, static_cast<uint16_t>(target.monType)));
  const Section* loader = nullptr;
  const Section* monitor = nullptr;
  // The first section of each sort is used; further ones are ignored.
  for (const Section& s : sections_) {
    if (s.boot && !loader) loader = &s;
    if (!s.boot && !monitor) monitor = &s;
  }
  if (!loader || !monitor) return answer(Fail(kBadMonitor, 4, 0));
  if (loader->bytes.size() != loaderSize)
    return answer(Fail(kSendMonitorFailed, 5, loader->addr, static_cast<uint16_t>(loader->bytes.size()), loaderSize));
  // Flag bit 0 asks for a reset before the bootstrap, bit 2 for the init list after it.
  if (flags & 1U) model_.serial.Reset("the probe's reset line");
  trace_.Log(Layer::CommDev, "monitor firmware: boot over the %s loader (flags 0x%04X)",
             monType == 1 ? "serial" : "CAN", flags);
  uint16_t status;
  if (monType == 1) {
    status = BootAsc(p, *loader, *monitor, &ack);
  } else {
    // The CAN init frame at the rate of the block's timing: two periods of the clock a quantum.
    const uint32_t quanta = (p[59] + p[60] + 3U) * (p[58] + 1U) * 2U;
    const double kbit = static_cast<double>(clockKhz_) / quanta;
    if (!model_.serial.CanInit(kbit, &ack, &btr)) return answer(Fail(kNoBslAck, 20, 0));
    status = model_.serial.CanDownload(loader->addr, loader->bytes, monitor->addr, monitor->bytes)
                 ? kOk
                 : Fail(kNoMonitor, 21, monitor->addr);
    rate_ = static_cast<unsigned>(kbit * 1000 + 0.5);
  }
  if (status != kOk) return answer(status);
  // The init commands use Monitor directly and so run before booted_ is set. The host gets
  // kInitCommandFailed for any failure here, while the diagnostic block tells a bad id from a
  // failed access.
  if ((flags & 4U) && !RunInitList()) return answer(kInitCommandFailed);
  booted_ = true;
  trace_.Log(Layer::CommDev, "monitor firmware: the monitor runs");
  return answer(kOk);
}

// Talks to the serial bootstrap at one baud rate until the loader runs, then at the monitor's
// rate, which stays in rate_ for later commands. Each stage must be confirmed before the next is
// sent.
uint16_t CommDevMonitor::BootAsc(const Bytes& p, const Section& loader, const Section& monitor, uint16_t* ack) {
  const uint32_t baud = MonGet32(p, 48), monitorBaud = MonGet32(p, 64);
  Bytes head;
  MonPutBe32(head, MonGet32(p, 28));
  MonPutBe32(head, MonGet32(p, 32));
  // Password, loader header and loader: every byte echoed.
  auto echoed = [&](const Bytes& bytes, uint16_t line, uint32_t addr, uint16_t noAnswer) -> uint16_t {
    for (size_t i = 0; i < bytes.size(); ++i) {
      const Bytes in = Exchange({bytes[i]}, baud);
      if (in.empty()) return Fail(noAnswer, line, addr + static_cast<uint32_t>(i), 0, bytes[i]);
      if (in.size() != 1 || in[0] != bytes[i])
        return Fail(kBadBslAck, line, addr + static_cast<uint32_t>(i), in[0], bytes[i]);
    }
    return kOk;
  };
  if (const uint16_t s = echoed(head, 10, 0, kNoBslAck); s != kOk) return s;
  Bytes header;
  MonPutBe32(header, loader.addr);
  MonPutBe32(header, static_cast<uint32_t>(loader.bytes.size()));
  if (const uint16_t s = echoed(header, 11, loader.addr, kSendMonitorFailed); s != kOk) return s;
  if (const uint16_t s = echoed(loader.bytes, 12, loader.addr, kSendMonitorFailed); s != kOk) return s;
  rate_ = monitorBaud;
  lastCode_ = 0x93;
  // The ping shows that the loader has taken over at the new rate. It goes through Exchange, so
  // the diagnostic bytes are set by hand.
  const Bytes ping = Exchange({0x93}, rate_);
  lastAck_ = ping.empty() ? 0 : ping[0];
  lastEnd_ = ping.empty() ? 0 : ping.back();
  if (ping != Bytes{kMonAck, kMonEnd}) return Fail(kNoMonitor, 13, loader.addr, static_cast<uint16_t>(ping.size()), 2);
  *ack = kMonAck;
  Bytes words;
  MonPutBe32(words, monitor.addr);
  // The length is sent in words, and the byte range below is rounded down in the same way so that
  // the two agree: 1026 bytes give a count of 256 and 1024 bytes.
  MonPutBe32(words, static_cast<uint32_t>(monitor.bytes.size() / 4));
  words.insert(words.end(), monitor.bytes.begin(), monitor.bytes.begin() + (monitor.bytes.size() & ~size_t{3}));
  const Bytes in = Exchange(words, rate_);
  if (in != Bytes{kMonAck}) return Fail(kBadMonitorAck, 14, monitor.addr, in.empty() ? 0 : in[0], kMonAck);
  return kOk;
}

// Stops at the first failing command, whose index stays in lastInitCmd_ for the diagnostic block.
bool CommDevMonitor::RunInitList() {
  for (size_t i = 0; i < initList_.size(); ++i) {
    const InitCmd& c = initList_[i];
    lastInitCmd_ = static_cast<uint16_t>(i);
    // SET and COPY of 32, 16 and 8 bits (ids 1 to 6), the mask rule of the init command list.
    if (c.id < 1 || c.id > 6) {
      Fail(kBadInitCommand, 30, 0, c.id, 0);
      return false;
    }
    // Ids 1 and 2 are 32 bits wide, 3 and 4 16 bits, 5 and 6 8 bits; the even ones copy. Id 4 thus
    // copies 16 bits from arg[0] to arg[1], and id 3 writes the value arg[1] to arg[0].
    const unsigned width = c.id <= 2 ? 4 : c.id <= 4 ? 2 : 1;
    const bool copy = (c.id & 1U) == 0;
    const uint32_t dest = copy ? c.arg[1] : c.arg[0];
    uint32_t value = c.arg[1];
    const uint32_t mask = c.args >= 3 && c.arg[2] != 0 ? c.arg[2] : 0xFFFFFFFF;
    if ((copy && !ReadValue(c.arg[0], width, &value)) || !WriteValue(dest, width, value, mask)) {
      Fail(kInitCommandFailed, 31, dest);
      return false;
    }
    trace_.Log(Layer::CommDev, "monitor firmware: init command %zu: 0x%08X := 0x%08X", i, dest, value);
  }
  return true;
}

}  // namespace sim
