/*
 * Decodes the bytes written to one FT2232 channel into pin changes and clock cycles, and sends
 * each clock to the wire that the board and the pin directions select. Feed buffers the bytes and
 * calls Decode until a command is incomplete; shifts go on to DataCommand, which clocks bits
 * through Pulse or offers whole bytes to the JTAG chain. lowValue and lowDir tie this together:
 * GPIO commands set them, they decide where a clock goes, and shifts write the last output levels
 * back.
 */
#include "sim/Mpsse.h"

#include <string>

#include "sim/QlkWire.h"
#include "sim/XwpWire.h"

namespace sim {

Mpsse::Mpsse(bool chipH, uint16_t inputs, JtagChain* chain, Trace& trace)
    : chipH_(chipH), inputs_(inputs), chain_(chain), trace_(trace) {
  Reset();
}

void Mpsse::Reset() {
  pending_.clear();
  lowValue = lowDir = highValue = highDir = 0;
  divisor_ = 0;
  div5_ = true;  // the FT2232H starts with its 60 MHz clock divided by 5
  loopback_ = threePhase_ = adaptive_ = false;
}

double Mpsse::TckHz() const {
  // With divisor 5 the 12 MHz base gives 12e6 / (6 * 2) = 1 MHz. With divisor 0 an FT2232H gives 6
  // MHz, or 30 MHz once the divide by 5 is off.
  double base = (chipH_ && !div5_) ? 60e6 : 12e6;
  return base / ((1.0 + divisor_) * 2.0);
}

uint8_t Mpsse::ReadLow() const {
  uint8_t line = static_cast<uint8_t>(inputs_);
  // The wires are asked in the order Pulse uses, XWP, QLK, chain, so a GPIO read and a shift see
  // TDO from the same source.
  if (OnXwp()) line = static_cast<uint8_t>((line & ~kTdo) | (xwp_->Pin() ? kTdo : 0));
  else if (qlk_) line = static_cast<uint8_t>((line & ~kTdo) | (qlk_->Tdo() ? kTdo : 0));
  else if (chain_) line = static_cast<uint8_t>((line & ~kTdo) | (chain_->Tdo() ? kTdo : 0));
  return static_cast<uint8_t>((lowValue & lowDir) | (line & ~lowDir));
}

uint8_t Mpsse::ReadHigh() const {
  uint8_t line = static_cast<uint8_t>(inputs_ >> 8);
  return static_cast<uint8_t>((highValue & highDir) | (line & ~highDir));
}

// A pin that is an input counts as not driven, even when its value bit is 0.
bool Mpsse::DrivenLow(bool high, unsigned bit) const {
  uint8_t value = high ? highValue : lowValue, dir = high ? highDir : lowDir;
  return ((dir >> bit) & 1U) && !((value >> bit) & 1U);
}

void Mpsse::Feed(const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
  pending_.insert(pending_.end(), data, data + size);
  size_t pos = 0;
  while (pos < pending_.size()) {
    // An incomplete command is decoded again from its opcode on the next Feed, so each command
    // must check its length before it clocks, answers or changes anything.
    size_t used = Decode(pending_.data() + pos, pending_.size() - pos, out);
    if (used == 0) break;
    pos += used;
  }
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(pos));
}

// One TCK cycle. The clock reaches the chain only while TCK, TDI and TMS are outputs; TDO is
// sampled before the edge, which is where both read edges find the bit the TAP presents.
bool Mpsse::Pulse(bool tms, bool tdi) {
  ++trace_.counters.tckCycles;
  ++clocks_;
  bool tdo;
  if (OnXwp()) {
    const bool uart = (lowDir & lowValue & 0x40) != 0;  // ADBUS6 driven high: the probe's UART select
    tdo = xwp_->Cell(xwp_->ProbeDrives(*this), tdi, uart, 1.0 / TckHz());
  } else if (qlk_ && (lowDir & kTck)) {
    // An output TCK gives the clock to the QLK wire even if the board has an XWP pin, which is
    // told of it.
    if (xwp_) xwp_->WakeByTwoPin();
    tdo = qlk_->Clock(qlk_->ProbeDrives(*this), tdi);
  } else if (qlk_) {
    // With TCK an input no edge reaches the device; the bit is just the present level of TDO.
    tdo = (ReadLow() & kTdo) != 0;
  } else if (ChainClocked()) {
    tdo = chain_->Clock(tms, tdi);
  } else {
    tdo = (ReadLow() & kTdo) != 0;
  }
  // Loopback changes only the returned bit; the wire has been clocked all the same.
  return loopback_ ? tdi : tdo;
}

bool Mpsse::ChainClocked() const {
  return !OnXwp() && !qlk_ && chain_ && (lowDir & (kTck | kTdi | kTms)) == (kTck | kTdi | kTms);
}

// The caller then skips just the opcode, so the byte after it is taken as the next command.
void Mpsse::Bad(uint8_t op, std::vector<uint8_t>& out) {
  trace_.Log(Layer::Mpsse, "0x%02X bad command -> FA %02X", op, op);
  out.push_back(0xFA);
  out.push_back(op);
}

size_t Mpsse::DataCommand(const uint8_t* p, size_t n, std::vector<uint8_t>& out) {
  uint8_t op = p[0];
  bool writeTms = op & 0x40, read = op & 0x20, writeTdi = op & 0x10, lsb = op & 0x08, bits = op & 0x02;
  if (n < 2) return 0;
  if (bits) {
    // The length byte holds the count less one: 6 means 7 bits.
    unsigned count = (p[1] & 7U) + 1;
    bool hasData = writeTms || writeTdi;
    if (hasData && n < 3) return 0;
    uint8_t data = hasData ? p[2] : 0;
    uint8_t in = 0;
    // A line the command does not write keeps its present level during the shift.
    bool tms = lowValue & kTms, tdi = lowValue & kTdi;
    if (writeTms) tdi = data & 0x80;  // TMS commands hold TDI at bit 7 of their data byte
    for (unsigned i = 0; i < count; ++i) {
      if (writeTms) tms = (data >> i) & 1U;
      else if (writeTdi) tdi = lsb ? (data >> i) & 1U : (data >> (7 - i)) & 1U;
      // LSB first shifts the input in from the top, so a short read ends in the high bits: three
      // ones give 0xE0, against 0x07 with MSB first.
      bool tdo = Pulse(tms, tdi);
      in = lsb ? static_cast<uint8_t>((in >> 1) | (tdo ? 0x80 : 0)) : static_cast<uint8_t>((in << 1) | (tdo ? 1 : 0));
    }
    // The outputs keep the level of their last bit.
    lowValue = static_cast<uint8_t>((lowValue & ~(kTms | kTdi)) | (tms ? kTms : 0) | (tdi ? kTdi : 0));
    if (read) out.push_back(in);
    if (trace_.On(Layer::Mpsse)) {
      char result[16] = "";
      if (read) snprintf(result, sizeof result, " -> 0x%02X", in);
      trace_.Log(Layer::Mpsse, "0x%02X %u bit%s %s%s%s data 0x%02X%s", op, count, count == 1 ? "" : "s",
                 writeTms ? "TMS out" : writeTdi ? "TDI out" : "", read ? (hasData ? "/TDO in" : "TDO in") : "",
                 lsb ? " LSB" : " MSB", data, result);
    }
    return hasData ? 3 : 2;
  }
  if (n < 3) return 0;
  // Low byte first, count less one: FF 01 means 0x1FF + 1 = 512 bytes.
  size_t count = static_cast<size_t>(p[1] | (p[2] << 8)) + 1;
  if (writeTdi && n < 3 + count) return 0;
  std::string tdiText, tdoText;
  char hex[4];
  bool tms = lowValue & kTms, tdi = lowValue & kTdi;
  // The bits of a byte in the order they leave (LSB first or MSB first).
  const auto inTimeOrder = [lsb](uint8_t v) {
    if (lsb) return v;
    uint8_t r = 0;
    for (unsigned i = 0; i < 8; ++i) r = static_cast<uint8_t>(r | (((v >> i) & 1U) << (7 - i)));
    return r;
  };
  // The byte path goes around Pulse, where loopback and the other wires are handled, so it is open
  // only when neither applies.
  const bool chainOnly = ChainClocked() && !loopback_;
  for (size_t b = 0; b < count; ++b) {
    uint8_t data = writeTdi ? p[3 + b] : 0;
    uint8_t in = 0;
    // ShiftByte works in time order, bit 0 first. When it returns false the same byte goes out bit
    // by bit below.
    if (chainOnly && chain_->ShiftByte(tms, writeTdi ? inTimeOrder(data) : (tdi ? 0xFF : 0x00), &in)) {
      // Pulse counts its own cycles; this path has to add its eight itself.
      trace_.counters.tckCycles += 8;
      clocks_ += 8;
      in = inTimeOrder(in);
      // The last bit out is bit 7 with LSB first and bit 0 with MSB first; it is the level TDI
      // keeps.
      if (writeTdi) tdi = ((lsb ? data >> 7 : data) & 1U) != 0;
    } else {
      for (unsigned i = 0; i < 8; ++i) {
        unsigned bit = lsb ? i : 7 - i;
        if (writeTdi) tdi = (data >> bit) & 1U;
        if (Pulse(tms, tdi)) in = static_cast<uint8_t>(in | (1U << bit));
      }
    }
    if (read) out.push_back(in);
    // Only the trace text stops at 64 bytes, the transfer goes on.
    if (trace_.On(Layer::Mpsse) && b < 64) {
      snprintf(hex, sizeof hex, " %02X", data);
      tdiText += hex;
      snprintf(hex, sizeof hex, " %02X", in);
      tdoText += hex;
    }
  }
  // Byte shifts leave TMS alone, so only TDI is written back.
  lowValue = static_cast<uint8_t>((lowValue & ~kTdi) | (tdi ? kTdi : 0));
  trace_.Log(Layer::Mpsse, "0x%02X %zu bytes%s%s%s%s%s%s", op, count, lsb ? " LSB" : " MSB",
             writeTdi ? " out:" : "", writeTdi ? tdiText.c_str() : "", read ? " in:" : "", read ? tdoText.c_str() : "",
             count > 64 ? " ..." : "");
  return writeTdi ? 3 + count : 3;
}

size_t Mpsse::Decode(const uint8_t* p, size_t n, std::vector<uint8_t>& out) {
  uint8_t op = p[0];
  if (op >= 0x10 && op < 0x80) {
    bool writeTms = op & 0x40, writeTdi = op & 0x10, read = op & 0x20;
    // A TMS command must use bit mode, LSB first and no TDI write: 0x4B passes, 0x5B is refused.
    // Other shifts must write or read something.
    bool valid = writeTms ? ((op & 0x02) && (op & 0x08) && !writeTdi) : (writeTdi || read);
    if (!valid) {
      Bad(op, out);
      return 1;
    }
    return DataCommand(p, n, out);
  }
  auto needs = [&](size_t k) { return n >= k; };
  switch (op) {
    case 0x80:
    case 0x82:
      if (!needs(3)) return 0;
      if (op == 0x80) lowValue = p[1], lowDir = p[2];
      else highValue = p[1], highDir = p[2];
      trace_.Log(Layer::Mpsse, "0x%02X set %s byte value 0x%02X direction 0x%02X", op, op == 0x80 ? "low" : "high",
                 p[1], p[2]);
      // Called after the new value and direction are stored, so that the callback reads the new
      // levels.
      if (onPins) onPins();
      // The XWP pin can change here without a clock, so the wire gets the new levels directly.
      if (OnXwp()) xwp_->Lines(xwp_->ProbeDrives(*this), lowValue & kTdi, (lowDir & lowValue & 0x40) != 0);
      return 3;
    case 0x81:
    case 0x83: {
      uint8_t v = op == 0x81 ? ReadLow() : ReadHigh();
      out.push_back(v);
      trace_.Log(Layer::Mpsse, "0x%02X read %s byte -> 0x%02X", op, op == 0x81 ? "low" : "high", v);
      return 1;
    }
    case 0x84:
    case 0x85:
      loopback_ = op == 0x84;
      trace_.Log(Layer::Mpsse, "0x%02X loopback %s", op, loopback_ ? "on" : "off");
      return 1;
    case 0x86:
      if (!needs(3)) return 0;
      divisor_ = static_cast<uint16_t>(p[1] | (p[2] << 8));
      trace_.Log(Layer::Mpsse, "0x86 divisor %u: TCK %.0f Hz", divisor_, TckHz());
      return 3;
    case 0x87:
      trace_.Log(Layer::Mpsse, "0x87 send immediate");
      return 1;
    default:
      break;
  }
  if (chipH_) {
    switch (op) {
      case 0x8A: case 0x8B:
        div5_ = op == 0x8B;
        trace_.Log(Layer::Mpsse, "0x%02X divide by 5 %s: TCK %.0f Hz", op, div5_ ? "on" : "off", TckHz());
        return 1;
      case 0x8C: case 0x8D:
        threePhase_ = op == 0x8C;
        trace_.Log(Layer::Mpsse, "0x%02X three-phase clocking %s", op, threePhase_ ? "on" : "off");
        return 1;
      case 0x96: case 0x97:
        adaptive_ = op == 0x96;
        trace_.Log(Layer::Mpsse, "0x%02X adaptive clocking %s", op, adaptive_ ? "on" : "off");
        return 1;
      case 0x8E:
      case 0x8F: {
        if (!needs(op == 0x8E ? 2 : 3)) return 0;
        // 0x8E counts single clocks, 0x8F groups of eight: 8E 02 gives 3 clocks, 8F 01 00 gives
        // 16.
        size_t clocks = op == 0x8E ? (p[1] & 7U) + 1U : (static_cast<size_t>(p[1] | (p[2] << 8)) + 1) * 8;
        for (size_t i = 0; i < clocks; ++i) Pulse(lowValue & kTms, lowValue & kTdi);
        trace_.Log(Layer::Mpsse, "0x%02X %zu clocks without data", op, clocks);
        return op == 0x8E ? 2 : 3;
      }
      default:
        break;
    }
  }
  Bad(op, out);
  return 1;
}

}  // namespace sim
