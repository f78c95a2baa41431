/*
 * Carries out QLK telegrams on a simulated board and builds the replies, down to the single line
 * bits. Telegram first ends a block write still open, then refuses while the reset line is low or,
 * except for sync and activation, while the port is not active; after that it acts on the TAP or
 * the IO client. Replies made by Reply, BlockRead or BlockWord leave through Finish, where
 * injected faults are applied. A block write spans calls: telegram 9 sets blockLeft_, then
 * BlockWord takes one word per call. The flag inShift_ likewise keeps a data shift open between
 * telegrams.
 */
#include "sim/QlkDevice.h"

#include <algorithm>

namespace sim {

namespace qlk {

// Shifts right, so the register drains toward bit 0 and f enters at bit 5. From 0x3F a 1 bit gives
// f = 1 ^ 1 ^ 1 = 1 and the register stays 0x3F; a 0 bit gives f = 0 and 0x1F.
uint8_t Crc6Step(uint8_t r, bool bit) {
  const unsigned f = (bit ? 1U : 0U) ^ (r & 1U) ^ ((r >> 1) & 1U);
  return static_cast<uint8_t>((r >> 1) | (f << 5));
}

// Each output bit equals R0 ^ R1 as it will stand when that bit is fed in, so f is 0 at every step
// and six zeros push the register empty. For 0x3F the result is 0x20: five 0 bits lead through
// 0x1F, 0x0F, 0x07 and 0x03 to 0x01, and the final 1 brings 0.
uint8_t Crc6Closing(uint8_t r) {
  uint8_t out = 0;
  for (unsigned k = 0; k < 5; ++k) out |= static_cast<uint8_t>((((r >> k) ^ (r >> (k + 1))) & 1U) << k);
  return static_cast<uint8_t>(out | (((r >> 5) & 1U) << 5));
}

uint8_t Crc6(uint64_t bits, unsigned count, uint8_t r) {
  for (unsigned i = 0; i < count && i < 64; ++i) r = Crc6Step(r, (bits >> i) & 1U);
  return r;
}

// Lays out one row of bits that QlkWire later clocks out by index. A reply of one 16-bit word with
// its CRC and a wait of 2 takes 2 + 1 + 16 + 6 = 25 bits.
std::vector<bool> ReplyBits(const QlkReply& reply) {
  std::vector<bool> out;
  if (reply.Silent()) return out;
  out.assign(reply.wait, false);
  for (size_t w = 0; w < reply.words.size(); ++w) {
    const QlkReply::Word& word = reply.words[w];
    if (w > 0) out.insert(out.end(), reply.gap, false);
    out.push_back(true);
    for (unsigned i = 0; i < word.bits; ++i) out.push_back((word.value >> i) & 1U);
    if (word.crc) {
      const uint8_t closing = Crc6Closing(Crc6(word.value, word.bits));
      for (unsigned i = 0; i < 6; ++i) out.push_back((closing >> i) & 1U);
    }
    if (w == 0 && reply.badCrc) {
      if (word.crc) out.back() = !out.back();
      else out.push_back(true);  // a bare start bit must be followed by zeros
    }
  }
  return out;
}

}  // namespace qlk

namespace {

const char* CodeName(unsigned code) {
  switch (code) {
    case 2: return "jtag_swapDR";
    case 4: return "jtag_moreDR";
    case 7: return "set_maxwait";
    case 8: return "client_write";
    case 9: return "block_write";
    case 10: return "block_read";
    case 16: return "sync";
    case 17: return "activation";
    case 19: return "jtag_setIR";
    case 21: return "jtag_reset";
    case 22: return "jtag_setDR";
    case 26: return "client_read";
    case 28: return "client_set";
    default: return "unknown";
  }
}

uint64_t Mask(unsigned bits) { return bits >= 64 ? ~0ULL : (1ULL << bits) - 1; }

}  // namespace

QlkDevice::QlkDevice(const Board& board, Tap& tap, IoClientBlock& io, Faults& faults, Trace& trace)
    : setup_(board.maker), tap_(tap), io_(io), faults_(faults), trace_(trace) {
  PowerOn();
}

void QlkDevice::PowerOn() {
  // A board without activation has its port open from power-on, on the QLK wire as on JTAG.
  active_ = !setup_.activation;
  // The wait comes from bits 8 to 15 of the board's key: a byte of 0x04 gives 8 × 4 = 32 clocks.
  maxWait_ = 8 * static_cast<unsigned>((setup_.qlkKey >> 8) & 0xFF);
  inShift_ = false;
  blockLeft_ = blockTotal_ = 0;
}

// Works on edges only: a repeated level returns early. Low closes the port again on boards with
// activation and drops an open shift and block, while maxWait_ keeps its value. Release just
// stores the level, so such a board needs the key anew.
void QlkDevice::SetResetLine(bool asserted) {
  if (asserted == resetLine_) return;
  resetLine_ = asserted;
  if (asserted && active_) trace_.Log(Layer::Qlk, "reset line low: the QLK port waits for the key again");
  if (asserted) {
    active_ = !setup_.activation;
    inShift_ = false;
    blockLeft_ = 0;
  }
}

void QlkDevice::Refuse(const char* carrier, const std::string& why) {
  ++trace_.counters.qlkRefused;
  trace_.Log(Layer::Qlk, "%s: %s: no reply", carrier, why.c_str());
}

std::string QlkDevice::StateText() const {
  char buf[96];
  snprintf(buf, sizeof buf, "qlk_active=%d qlk_maxwait=%u qlk_telegrams=%llu qlk_refused=%llu", active_ ? 1 : 0,
           maxWait_, static_cast<unsigned long long>(trace_.counters.qlkTelegrams),
           static_cast<unsigned long long>(trace_.counters.qlkRefused));
  return buf;
}

// A width of 0 switches the CRC off, which leaves the bare start bit that serves as a plain
// acknowledge, as in Reply(0, 0).
QlkReply QlkDevice::Reply(uint64_t value, unsigned bits, unsigned wait) {
  QlkReply r;
  r.wait = wait;
  r.words.push_back({value & Mask(bits), bits, bits > 0});
  return r;
}

unsigned QlkDevice::IoWait(unsigned latency) const { return std::min(latency, maxWait_); }

// The injected reply faults act on the reply as it leaves the device.
QlkReply QlkDevice::Finish(QlkReply r) {
  // A silent reply uses up none of the injected faults. A lost one returns before the other two
  // counters are touched, while lateness and a wrong CRC can hit the same reply.
  if (r.Silent()) return r;
  if (faults_.qlkSilent > 0) {
    --faults_.qlkSilent;
    trace_.Log(Layer::Qlk, "reply lost (injected)");
    return {};
  }
  if (faults_.qlkLate > 0) {
    --faults_.qlkLate;
    r.wait += IoClientBlock::kTooLate;
    trace_.Log(Layer::Qlk, "reply after %u zeros (injected)", r.wait);
  }
  if (faults_.qlkCrc > 0) {
    --faults_.qlkCrc;
    r.badCrc = true;
    trace_.Log(Layer::Qlk, "reply with a wrong CRC (injected)");
  }
  for (const auto& w : r.words)
    trace_.Log(Layer::Qlk, "reply after %u zeros: 0x%llX (%u bits%s)", r.wait, static_cast<unsigned long long>(w.value),
               w.bits, w.crc ? " and CRC" : "");
  return r;
}

// ---- The maker's TAP. Between telegrams it rests in Run-Test/Idle, or in Pause-DR while
// jtag_moreDR telegrams build up one long shift.

void QlkDevice::Tms(bool tms) { tap_.Clock(tms, false); }

// Run-Test/Idle unless a shift goes on; nTRST may have put the TAP in Test-Logic-Reset.
void QlkDevice::Idle() {
  if (inShift_ && tap_.State() == TapState::PauseDr) return;
  inShift_ = false;
  if (tap_.State() == TapState::RunTestIdle) return;
  // Five clocks with TMS high reach Test-Logic-Reset from whatever state the TAP is in, and one
  // low clock then enters Run-Test/Idle.
  for (int i = 0; i < 5; ++i) Tms(true);
  Tms(false);
}

void QlkDevice::CloseShift() {
  Idle();
  if (!inShift_) return;
  Tms(true);   // Exit2-DR
  Tms(true);   // Update-DR
  Tms(false);  // Run-Test/Idle
  inShift_ = false;
}

void QlkDevice::ResetTap() {
  Idle();
  inShift_ = false;  // Test-Logic-Reset passes through Update-DR
  // Idle may have left the TAP in Pause-DR, from where the five clocks go through Exit2-DR,
  // Update-DR, Select-DR and Select-IR to Test-Logic-Reset.
  for (int i = 0; i < 5; ++i) Tms(true);
  Tms(false);
}

void QlkDevice::SetIr(unsigned bits, uint64_t value) {
  CloseShift();
  Tms(true), Tms(true), Tms(false), Tms(false);  // Select-DR, Select-IR, Capture-IR, Shift-IR
  // TMS goes high with the last bit, which is shifted in on the same clock that leaves Shift-IR.
  for (unsigned i = 0; i < bits; ++i) tap_.Clock(i + 1 == bits, (value >> i) & 1U);
  Tms(true);   // Update-IR
  Tms(false);  // Run-Test/Idle
}

uint64_t QlkDevice::ShiftDr(unsigned bits, uint64_t data, bool more) {
  Idle();
  if (bits == 0) {  // closes a shift that jtag_moreDR left open
    CloseShift();
    return 0;
  }
  // Going back in from Pause-DR skips Capture-DR, so the register goes on with the bits it holds.
  // A 100-bit register can thus take 62 bits by jtag_moreDR and the other 38 by jtag_swapDR.
  if (inShift_) {
    Tms(true), Tms(false);  // Exit2-DR, Shift-DR
  } else {
    Tms(true), Tms(false), Tms(false);  // Select-DR, Capture-DR, Shift-DR
  }
  uint64_t out = 0;
  for (unsigned i = 0; i < bits; ++i) {
    if (tap_.Tdo()) out |= 1ULL << i;
    tap_.Clock(i + 1 == bits, (data >> i) & 1U);
  }
  if (more) {
    Tms(false);  // Pause-DR
    inShift_ = true;
  } else {
    Tms(true), Tms(false);  // Update-DR, Run-Test/Idle
    inShift_ = false;
  }
  return out;
}

// ---- Telegrams

QlkReply QlkDevice::Telegram(const QlkTelegram& t) {
  ++trace_.counters.qlkTelegrams;
  trace_.Log(Layer::Qlk, "telegram %u %s, %u data bits 0x%llX", t.code, CodeName(t.code), t.bits,
             static_cast<unsigned long long>(t.data));
  auto refuse = [&](const std::string& why) {
    Refuse("telegram", std::to_string(t.code) + " " + CodeName(t.code) + ": " + why);
    return QlkReply{};
  };
  if (blockLeft_ > 0) {
    // A telegram where a block word was due ends the block.
    trace_.Log(Layer::Qlk, "block write ended after %u of %u words", blockTotal_ - blockLeft_, blockTotal_);
    blockLeft_ = 0;
  }
  if (resetLine_) return refuse("the reset line is low");
  if (t.code != kCodeSync && t.code != kCodeActivate && !active_) return refuse("the key has not arrived");
  const uint64_t d = t.data;
  switch (t.code) {
    case kCodeSync:
      if (t.bits != 0) break;
      return Finish(Reply(setup_.idcode, 32));
    case kCodeActivate:
      if (t.bits == 16) {
        trace_.Log(Layer::Qlk, "first activation telegram 0x%04llX%s", static_cast<unsigned long long>(d),
                   d == setup_.qlkFirst ? "" : " (not the device's)");
        return Finish(Reply(active_ ? 1 : 0, 16));
      }
      if (t.bits == 48) {
        // Bits 8 to 15 of the 48 carry the wait and are left out of the comparison. A wrong key
        // leaves active_ as it was, so a port already open stays open.
        const uint64_t keyMask = Mask(48) & ~0xFF00ULL;
        if ((d & keyMask) == (setup_.qlkKey & keyMask)) {
          active_ = true;
          maxWait_ = 8 * static_cast<unsigned>((d >> 8) & 0xFF);
          trace_.Log(Layer::Qlk, "key accepted: QLK port active, maximum wait %u clocks", maxWait_);
        } else {
          trace_.Log(Layer::Qlk, "wrong key 0x%012llX", static_cast<unsigned long long>(d));
        }
        return Finish(Reply(active_ ? 1 : 0, 16));
      }
      break;
    case kCodeMaxWait:
      if (t.bits == 0) break;
      // The data counts clocks directly, without the factor 8 of the key byte. A value of 300 is
      // stored as 255, while the reply echoes 300.
      maxWait_ = static_cast<unsigned>(std::min<uint64_t>(d, 255));
      trace_.Log(Layer::Qlk, "maximum wait %u clocks", maxWait_);
      return Finish(Reply(d, t.bits));
    case kCodeSwapDr:
    case kCodeMoreDr: {
      if (t.code == kCodeMoreDr && t.bits == 0) break;
      const uint64_t out = ShiftDr(t.bits, d, t.code == kCodeMoreDr);
      return Finish(Reply(out, t.bits));
    }
    case kCodeSetDr:
      if (t.bits == 0) break;
      ShiftDr(t.bits, d, false);
      return Finish(Reply(0, 0));
    case kCodeSetIr:
      if (t.bits == 0) break;
      SetIr(t.bits, d);
      return Finish(Reply(0, 0));
    case kCodeReset:
      if (t.bits != 0) break;
      ResetTap();
      return Finish(Reply(0, 0));
    case kCodeClientSet:
      if (t.bits == 0 || t.bits > 8) break;
      io_.Select(static_cast<unsigned>(d));
      return Finish(Reply(0, 0));
    case kCodeClientWrite: {
      if (t.bits < 5 || t.bits > 36) break;
      const unsigned code = d & 0xF;
      const unsigned width = io_.Width(code);
      if (width == 0 || IoClientBlock::IsRead(code)) return refuse("IO code " + std::to_string(code) + " is no write");
      // The telegram brings the value before the acknowledge: the device may refuse by it.
      const uint32_t value = static_cast<uint32_t>((d >> 4) & Mask(width));
      const IoClientBlock::Reply r = io_.Begin(code, &value);
      if (!r.ack) return {};
      io_.Finish(code, value);
      return Finish(Reply(0, 0, IoWait(r.latency)));
    }
    case kCodeClientRead: {
      const unsigned code = d & 0xF, size = static_cast<unsigned>(d >> 4);
      // Size codes are powers of two: 3, 4 and 5 read 8, 16 and 32 bits, and 6 to 13 read 2 to 256
      // words of 32 bits.
      if (t.bits == 7 && size >= 3 && size <= 5) return ClientRead(code, 8U << (size - 3));
      if (t.bits == 8 && size >= 6 && size <= 13 && code == 3) {
        return BlockRead(true, 0, 1U << (size - 5));
      }
      break;
    }
    case kCodeBlockRead:
      if (t.bits != 40) break;
      // Bits 8 and 9 belong to both fields: they are the top of the count and the bottom of the
      // address, where the mask clears them. A count of 64 sets bit 8 without moving the address.
      return BlockRead(false, static_cast<uint32_t>(d >> 8) & ~3U, static_cast<unsigned>((d >> 2) & 0xFF));
    case kCodeBlockWrite: {
      if (t.bits != 40) break;
      const unsigned words = static_cast<unsigned>((d >> 2) & 0xFF);
      if (!SetAddress(static_cast<uint32_t>(d >> 8) & ~3U)) return {};
      blockLeft_ = blockTotal_ = words == 0 ? 256 : words;
      trace_.Log(Layer::Qlk, "block write of %u words at 0x%08X", blockTotal_, io_.Address(io_.Selected()));
      return Finish(Reply(0, 0, IoWait(setup_.ioLatency)));
    }
    default:
      return refuse("a code the device does not have");
  }
  return refuse("a length of " + std::to_string(t.bits) + " data bits the code does not take");
}

QlkReply QlkDevice::ClientRead(unsigned code, unsigned width) {
  if (!IoClientBlock::IsRead(code)) {
    Refuse("telegram 26", "IO code " + std::to_string(code) + " is no read");
    return {};
  }
  const IoClientBlock::Reply r = io_.Begin(code);
  if (!r.ack) return {};
  if (r.latency >= IoClientBlock::kTooLate) {
    trace_.Log(Layer::Qlk, "client read answered after the maximum wait: no reply");
    return {};
  }
  return Finish(Reply(r.value, width, IoWait(r.latency)));
}

bool QlkDevice::SetAddress(uint32_t address) {
  if (!io_.Begin(1).ack) return false;
  io_.Finish(1, address);
  return true;
}

// Words read with IO code 3 from the client's address: telegram 26's block form (each word with
// its CRC, each after the IO latency) or telegram 10 (address and count in its data, the words
// without CRC, the first after the IO latency, then two zeros between words). A word the client
// does not acknowledge ends the reply.
QlkReply QlkDevice::BlockRead(bool withCrc, uint32_t address, unsigned words) {
  if (!withCrc) {
    if (words == 0) words = 256;
    if (!SetAddress(address)) return {};
  }
  trace_.Log(Layer::Qlk, "block read of %u words at 0x%08X", words,
             io_.Selected() == IoClientBlock::kNone ? 0 : io_.Address(io_.Selected()));
  QlkReply reply;
  reply.wait = IoWait(setup_.ioLatency);
  reply.gap = withCrc ? IoWait(setup_.ioLatency) : 2;
  // If the first word already fails, words stays empty and the whole reply is silent. Four words
  // of telegram 10 after a wait of 6 take 6 + 4 × 33 + 3 × 2 = 144 line bits.
  for (unsigned i = 0; i < words; ++i) {
    const IoClientBlock::Reply r = io_.Begin(3);
    if (!r.ack || r.latency >= IoClientBlock::kTooLate) {
      trace_.Log(Layer::Qlk, "block read stops after %u of %u words", i, words);
      break;
    }
    reply.words.push_back({r.value, 32, withCrc});
  }
  return Finish(reply);
}

QlkReply QlkDevice::BlockWord(uint32_t value) {
  // Needs an open block, as blockLeft_ at 0 would wrap in the decrement below. Taken before that
  // decrement, since the last word gets the longer wait; 14 zeros put the 1 bit on clock 15.
  const bool last = blockLeft_ == 1;
  const IoClientBlock::Reply r = io_.Begin(2);
  if (!r.ack) {
    trace_.Log(Layer::Qlk, "block word %u of %u refused: the block ends", blockTotal_ - blockLeft_, blockTotal_);
    blockLeft_ = 0;
    return {};
  }
  io_.Finish(2, value);
  --blockLeft_;
  QlkReply reply;
  // Accepted with a single 1 bit: within 8 clocks, or 16 after the last word.
  reply.wait = last ? std::min(IoWait(setup_.ioLatency), 14U) : 2;
  reply.words.push_back({0, 0, false});
  return Finish(reply);
}

void QlkDevice::EndBlock() {
  if (blockLeft_ == 0) return;
  trace_.Log(Layer::Qlk, "block write dropped after %u of %u words", blockTotal_ - blockLeft_, blockTotal_);
  blockLeft_ = 0;
}

}  // namespace sim
