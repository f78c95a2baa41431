/*
 * Simulates the target's end of a single-wire link where the length of a pulse gives the bit and
 * both sides take turns on the pin. Cell receives the probe's drive and level for one stretch of
 * time and moves now_ on. Lines turns that into edges, Pulse into bits, and EndFrame into a
 * checked telegram for the device. Once the probe lets go, Turn lays the answer out as edge times,
 * from which ReplyLevel reads the pin. Block words take a separate path that samples recorded
 * edges, and the pin can also be switched to a UART with its own receive and answer state.
 */
#include "sim/XwpWire.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "sim/IoClient.h"
#include "sim/Mpsse.h"

namespace sim {

namespace {

// Pulse lengths in device microseconds: a 0 bit 0.5 µs, a 1 bit 1 µs, each ±30 %.
constexpr double kXwpZeroMin = 0.35, kXwpZeroMax = 0.65, kXwpOneMin = 0.7, kXwpOneMax = 1.3;
// Bits of a frame the receiver keeps (the longest telegram has 81).
constexpr size_t kXwpMaxBits = 128;
// The reply starts this long after the line turn; a reply too late for any window much later.
constexpr double kXwpReplyDelayUs = 0.5, kXwpLateUs = 1000, kXwpGlitchUs = 0.2;
// Bytes of the UART kept for `state`, and at most echoed after one transmission.
constexpr size_t kUartLogBytes = 64, kUartTurnBytes = 4096;

// Both values are doubles, so counts are cast and printed with %.0f. Text beyond 95 characters is
// cut.
std::string XwpFormat(const char* fmt, double a, double b = 0) {
  char text[96];
  snprintf(text, sizeof text, fmt, a, b);
  return text;
}

}  // namespace

// skew_ is the length of a device microsecond in real ones: 10000 ppm gives 1.01. uartBit_ is one
// bit time in seconds and is not skewed.
XwpWire::XwpWire(const Board& board, QlkDevice& device, Faults& faults, Trace& trace)
    : dir_(board.xwp.dir),
      device_(device),
      faults_(faults),
      trace_(trace),
      skew_(1.0 + board.xwp.skewPpm * 1e-6),
      uartBit_(1.0 / board.xwp.uartBaud),
      awake_(!board.xwp.wakeRequired) {}

// Times such as now_ and edges_ are real seconds, while pulse limits are device microseconds. With
// a skew of 1.01, a real pulse of 1.01 µs measures as 1 µs.
double XwpWire::Us(double seconds) const { return seconds * 1e6 / skew_; }
double XwpWire::Real(double us) const { return us * 1e-6 * skew_; }

// TDI must be an output, and the direction line of the board must also point to the target: bit 3
// of the low port high, or on the high port bit 5 high with bit 4 low.
bool XwpWire::ProbeDrives(const Mpsse& m) const {
  if (!(m.lowDir & Mpsse::kTdi)) return false;
  switch (dir_) {
    case QlkSetup::Dir::L3:
      return (m.ReadLow() & 0x08) != 0;
    case QlkSetup::Dir::H5:
      return (m.ReadHigh() & 0x30) == 0x20;
    case QlkSetup::Dir::Tdi:
      return true;
    case QlkSetup::Dir::None:
      break;
  }
  return false;
}

void XwpWire::WakeByTwoPin() {
  if (awake_) return;
  awake_ = true;
  trace_.Log(Layer::Xwp, "woken: the two-pin wire is clocked");
}

// The bytes wait until a line turn that follows received bytes while no uartTarget is set.
void XwpWire::QueueUartReply(const std::vector<uint8_t>& bytes) {
  uartReply_.insert(uartReply_.end(), bytes.begin(), bytes.end());
}

bool XwpWire::Pin() const {
  if (driving_) return level_;
  return uartMode_ ? UartLevel(now_) : ReplyLevel(now_);
}

// Leaves awake_ and the UART log and counters alone, so the wake-up survives a switch to the UART
// and back.
void XwpWire::ResetReceiver() {
  driving_ = false;
  level_ = false;
  inFrame_ = false;
  bits_.clear();
  count_ = 0;
  wordEdges_.clear();
  pending_ = false;
  edges_.clear();
  rx_ = Rx::Idle;
  rxTurn_.clear();
  tx_.clear();
}

void XwpWire::Lines(bool drives, bool level, bool uart) {
  // Handled before the levels, so that half a frame or byte of one mode does not reach the other.
  if (uart != uartMode_) {
    trace_.Log(Layer::Xwp, uart ? "the pin goes to the target's UART" : "the pin goes back to the device");
    ResetReceiver();
    uartMode_ = uart;
  }
  if (uartMode_) {
    if (!drives && driving_) UartTurn(now_);
    return;
  }
  if (!drives) {
    if (driving_) Turn(now_);
    return;
  }
  // StartDriving sets the level low, so a probe that begins with a high level gives a rising edge
  // at the same moment.
  if (!driving_) StartDriving(now_);
  if (level != level_) Edge(now_, level);
}

bool XwpWire::Cell(bool drives, bool level, bool uart, double seconds) {
  // Edges get the time at which the cell starts, as Lines runs before now_ moves on. A read
  // samples the middle of the cell, away from the changes at its borders.
  const double t = now_;
  Lines(drives, level, uart);
  now_ += seconds;
  if (uartMode_) return UartCell(drives, level, t, seconds);
  if (drives) {
    // A low level longer than a 1 bit ends the frame.
    if (inFrame_ && !level_ && Us(now_ - edgeAt_) > kXwpOneMax) EndFrame(false);
    return level;
  }
  return ReplyLevel(t + seconds / 2);
}

void XwpWire::StartDriving(double t) {
  driving_ = true;
  if (!edges_.empty() && t < edges_.back())
    trace_.Log(Layer::Xwp, "reply cut off by the line turn %.2f us before its end", (edges_.back() - t) * 1e6);
  edges_.clear();
  level_ = false;
  edgeAt_ = t;
  // Asked once, as the probe takes the line: a whole transmission is either pulses or a block
  // word.
  wordMode_ = device_.BlockWordsLeft() > 0;
  wordEdges_.clear();
}

// The pulse that ends here had the level from before the edge. A low outside a frame is idle line
// and is skipped, so a frame begins with a high pulse.
void XwpWire::Edge(double t, bool level) {
  if (wordMode_) {
    if (wordEdges_.size() < 4 * kXwpMaxBits) wordEdges_.emplace_back(t, level);
  } else if (level_ || inFrame_) {
    Pulse(t - edgeAt_, level_);
  }
  level_ = level;
  edgeAt_ = t;
}

void XwpWire::Pulse(double seconds, bool high) {
  const double us = Us(seconds);
  if (!high && us > kXwpOneMax) {
    EndFrame(false);
    return;
  }
  if (!inFrame_) {
    inFrame_ = true;
    bits_.clear();
    count_ = 0;
    onlyZeros_ = true;
    bad_.clear();
    frameUs_ = 0;
    frameCells_ = 0;
    // An earlier telegram was ended by a long low while the probe kept driving. Its reply could
    // only go out at the turn, so a new frame loses it.
    if (pending_) {
      trace_.Log(Layer::Xwp, "reply dropped: the probe sends again without reading it");
      pending_ = false;
    }
  }
  bool one;
  if (us >= kXwpZeroMin && us <= kXwpZeroMax) {
    one = false;
  } else if (us >= kXwpOneMin && us <= kXwpOneMax) {
    one = true;
  } else {
    // Only the first fault is kept. Counting goes on, so the frame is refused once, at its end.
    if (bad_.empty())
      bad_ = XwpFormat(high ? "a high pulse of %.2f us is no bit (after %.0f bits)"
                            : "a low pulse of %.2f us is no bit (after %.0f bits)",
                       us, static_cast<double>(count_));
    onlyZeros_ = false;
    ++count_;
    return;
  }
  ++count_;
  if (one) onlyZeros_ = false;
  // Storage is capped while count_ runs on, because a wake-up run of 0 bits may be longer than any
  // telegram.
  if (bits_.size() < kXwpMaxBits)
    bits_.push_back(one);
  else if (!onlyZeros_ && bad_.empty())
    bad_ = "a frame longer than any telegram";
  frameUs_ += us;
  // A 0 bit of 0.5 µs counts 3 cells and a 1 bit of 1 µs counts 6, so a nominal frame averages 1/6
  // µs per cell.
  frameCells_ += one ? 6 : 3;
}

void XwpWire::Refuse(const std::string& why) {
  trace_.Log(Layer::Xwp, "refused: %s", why.c_str());
  device_.Refuse("xwp", why);
}

void XwpWire::EndFrame(bool atTurn) {
  if (!inFrame_) return;
  inFrame_ = false;
  if (!bad_.empty()) return Refuse(bad_);
  if (onlyZeros_) {
    if (count_ >= kWakeBits && !awake_)
      trace_.Log(Layer::Xwp, "woken by a run of %zu 0 bits", count_);
    else
      trace_.Log(Layer::Xwp, "a run of %zu 0 bits%s", count_, count_ >= kWakeBits ? "" : " (no wake-up)");
    if (count_ >= kWakeBits) awake_ = true;
    return;
  }
  // bits_ cannot be empty here: a frame opens with a pulse, and an unreadable one would have set
  // bad_.
  if (!bits_[0]) return Refuse("a frame without its start bit");
  const char* how = atTurn ? " at the line turn" : "";
  // Start bit, 5 code bits and 6 length bits have to be there before the length can be read.
  if (count_ < 12) return Refuse("a telegram cut off after " + std::to_string(count_) + " bits" + how);
  unsigned n = 0;
  for (unsigned i = 0; i < 6; ++i) n |= (bits_[6 + i] ? 1U : 0U) << i;
  if (n == 0) return Refuse("a telegram with a length of 0");
  // Eight data bits make 12 + 8 + 6 = 26.
  const size_t total = 12 + (n == qlk::kNoData ? 0 : n) + 6;
  // Pulses alternate from a high one, so an even total ends in a low pulse, which needs another
  // edge to close it. One extra 0 bit is accepted for that: 27 where 26 are due.
  const bool padded = count_ == total + 1 && total % 2 == 0 && !bits_.back();
  if (count_ != total && !padded)
    return Refuse("a telegram of " + std::to_string(count_) + " bits where its length asks for " +
                  std::to_string(total) + (count_ < total ? how : ""));
  // Running the CRC over the received checksum as well leaves 0 for an intact telegram. The start
  // bit is not covered.
  uint8_t r = 0x3F;
  for (size_t i = 1; i < total; ++i) r = qlk::Crc6Step(r, bits_[i]);
  if (r != 0) return Refuse("a telegram with a wrong CRC");
  QlkTelegram tg;
  for (unsigned i = 0; i < 5; ++i) tg.code |= (bits_[1 + i] ? 1U : 0U) << i;
  tg.bits = static_cast<unsigned>(total - 18);
  for (unsigned i = 0; i < tg.bits; ++i) tg.data |= static_cast<uint64_t>(bits_[12 + i]) << i;
  // Tested last, so the message can name the telegram, which is kept from the device.
  if (!awake_) return Refuse("telegram " + std::to_string(tg.code) + " before the wake-up");
  trace_.Log(Layer::Xwp, "telegram %u with %u data bits 0x%llX (%.2f us per cell)", tg.code, tg.bits,
             static_cast<unsigned long long>(tg.data), frameUs_ / frameCells_);
  // Block words carry no pulse lengths to measure, so they are sampled with the cell time of the
  // telegram that announced them.
  if (tg.code == QlkDevice::kCodeBlockWrite) cellUs_ = frameUs_ / frameCells_;
  next_ = device_.Telegram(tg);
  pending_ = !next_.Silent();
}

void XwpWire::Turn(double t) {
  driving_ = false;
  if (wordMode_) {
    wordMode_ = false;
    BlockWord(t);
  } else {
    // Letting go ends a high pulse without an edge, so it is counted here; a low tail is no pulse.
    if (level_) Pulse(t - edgeAt_, true);
    EndFrame(true);
  }
  level_ = false;
  edgeAt_ = t;
  if (pending_) {
    pending_ = false;
    Schedule(next_, t);
  }
}

void XwpWire::BlockWord(double t) {
  const double c = Real(cellUs_);
  // The level at x is that of the last edge up to x, and low before the first edge.
  auto at = [&](double x) {
    bool v = false;
    for (const auto& e : wordEdges_) {
      if (e.first > x) break;
      v = e.second;
    }
    return v;
  };
  auto start = std::find_if(wordEdges_.begin(), wordEdges_.end(), [](const auto& e) { return e.second; });
  // The start cell and 32 data cells must have passed before the turn.
  if (c <= 0 || start == wordEdges_.end() || t < start->first + 33 * c) {
    Refuse(start == wordEdges_.end() ? "a block word without its start bit" : "a block word cut off by the line turn");
    device_.EndBlock();
    return;
  }
  uint32_t value = 0;
  // Low bit first, each read in the middle of its cell. With cells of 1/6 µs, bit 0 is read 0.25
  // µs after the start edge.
  for (unsigned i = 0; i < 32; ++i)
    if (at(start->first + (1.5 + i) * c)) value |= 1U << i;
  trace_.Log(Layer::Xwp, "block word 0x%08X", value);
  const QlkReply reply = device_.BlockWord(value);
  if (reply.Silent()) return;
  // The device has already taken the word; only its answer is lost.
  if (faults_.xwpSilent > 0) {
    --faults_.xwpSilent;
    trace_.Log(Layer::Xwp, "block word's answer lost (injected)");
    return;
  }
  // One high cell two cells after the turn: one bit of the probe's answer byte.
  edges_ = {t + 2 * c, t + 3 * c};
}

void XwpWire::Schedule(const QlkReply& reply, double t) {
  if (faults_.xwpSilent > 0) {
    --faults_.xwpSilent;
    trace_.Log(Layer::Xwp, "reply lost (injected)");
    return;
  }
  std::vector<bool> bits;
  for (size_t w = 0; w < reply.words.size(); ++w) {
    const QlkReply::Word& word = reply.words[w];
    bits.push_back(false);
    bits.push_back(true);
    // A word with neither data nor CRC goes out as six 0 bits. There is no checksum to spoil, so
    // badCrc sets the first of the six.
    if (word.bits == 0 && !word.crc) {
      bits.insert(bits.end(), 6, false);
      if (w == 0 && reply.badCrc) bits[bits.size() - 6] = true;
      continue;
    }
    for (unsigned i = 0; i < word.bits; ++i) bits.push_back((word.value >> i) & 1U);
    if (word.crc) {
      const uint8_t closing = qlk::Crc6Closing(qlk::Crc6(word.value, word.bits));
      for (unsigned i = 0; i < 6; ++i) bits.push_back((closing >> i) & 1U);
    }
    if (w == 0 && reply.badCrc) bits.back() = !bits.back();
  }
  if (bits.size() % 2 == 0) bits.push_back(false);  // odd: the last pulse is high, the line falls back
  const bool late = reply.wait >= IoClientBlock::kTooLate;
  double at = t + Real(late ? kXwpLateUs : kXwpReplyDelayUs);
  edges_.clear();
  // One time per pulse start and one for the end. The bits 0, 1, 0 without skew put edges at 0.5,
  // 1, 2 and 2.5 µs after the turn.
  for (bool b : bits) {
    edges_.push_back(at);
    at += Real(b ? 1.0 : 0.5);
  }
  edges_.push_back(at);
  // Two extra edges 0.2 µs apart flip the level briefly in the middle of one pulse. They have to
  // be sorted in, as ReplyLevel searches by time.
  if (faults_.xwpGlitch > 0) {
    --faults_.xwpGlitch;
    const size_t k = bits.size() / 2;
    const double mid = (edges_[k] + edges_[k + 1]) / 2;
    edges_.push_back(mid - Real(kXwpGlitchUs) / 2);
    edges_.push_back(mid + Real(kXwpGlitchUs) / 2);
    std::sort(edges_.begin(), edges_.end());
    trace_.Log(Layer::Xwp, "reply with a glitch in pulse %zu (injected)", k);
  }
  trace_.Log(Layer::Xwp, "reply of %zu bits%s", bits.size(), late ? " after 1 ms (too late)" : "");
}

// An odd number of edges passed means high. The lists hold an even number of edges, so the line is
// low before and after a reply.
bool XwpWire::ReplyLevel(double t) const {
  return (std::upper_bound(edges_.begin(), edges_.end(), t) - edges_.begin()) % 2 == 1;
}

// ---- The target's UART ---------------------------------------------------------------------------

bool XwpWire::UartCell(bool drives, bool level, double t, double seconds) {
  if (!drives) return UartLevel(t + seconds / 2);
  if (!driving_) {
    driving_ = true;
    // Taking the pin back drops the rest of the answer; it is not resumed later.
    if (!tx_.empty()) {
      const double sent = std::floor((t - txStart_) / uartBit_);
      if (sent < static_cast<double>(tx_.size()))
        trace_.Log(Layer::Xwp, "UART: %.0f bits of the answer dropped: the probe drives the pin",
                   tx_.size() - std::max(sent, 0.0));
      tx_.clear();
    }
  }
  level_ = level;
  switch (rx_) {
    case Rx::Idle:
      if (!level) {
        rx_ = Rx::Byte;
        rxStart_ = t;
        // The first sample falls half a bit after the falling edge and the next ones a full bit
        // apart, so each hits a bit's middle: at 115200 baud 4.34 µs, then every 8.68 µs.
        rxNext_ = t + uartBit_ / 2;
        rxIndex_ = -1;
        rxByte_ = 0;
      }
      break;
    case Rx::Break:
      if (level) {
        ++breaks_;
        trace_.Log(Layer::Xwp, "UART: a break of %.0f bit times", std::round((t - rxStart_) / uartBit_));
        rx_ = Rx::Idle;
      }
      break;
    case Rx::WaitHigh:
      if (level) rx_ = Rx::Idle;
      break;
    case Rx::Byte:
      break;
  }
  // One cell may hold several samples or none; the level is constant within it.
  while (rx_ == Rx::Byte && rxNext_ < t + seconds) {
    UartSample(level);
    rxNext_ += uartBit_;
  }
  return level;
}

// rxIndex_ is -1 for the start bit, 0 to 7 for the data bits, low bit first, and 8 for the stop
// bit.
void XwpWire::UartSample(bool level) {
  if (rxIndex_ < 0) {
    if (level)
      rx_ = Rx::Idle;  // a start bit shorter than half a bit: a disturbance
    else
      rxIndex_ = 0;
    return;
  }
  if (rxIndex_ < 8) {
    if (level) rxByte_ |= 1U << rxIndex_;
    ++rxIndex_;
    return;
  }
  if (level) {
    if (rxTurn_.size() < kUartTurnBytes) rxTurn_.push_back(static_cast<uint8_t>(rxByte_));
    rxLog_.push_back(static_cast<uint8_t>(rxByte_));
    if (rxLog_.size() > kUartLogBytes) rxLog_.pop_front();
    trace_.Log(Layer::Xwp, "UART: byte 0x%02X received", rxByte_);
    rx_ = Rx::Idle;
  } else if (rxByte_ == 0) {
    rx_ = Rx::Break;  // low through the stop bit: a break, measured when the line rises
  } else {
    ++rxErrors_;
    trace_.Log(Layer::Xwp, "UART: byte 0x%02X without its stop bit, not taken", rxByte_);
    // Waiting for a high level keeps the remaining low from being taken for a new start bit.
    rx_ = Rx::WaitHigh;
  }
}

void XwpWire::UartTurn(double t) {
  driving_ = false;
  if (rx_ == Rx::Byte) {
    ++rxErrors_;
    trace_.Log(Layer::Xwp, "UART: a byte cut off by the line turn");
  } else if (rx_ == Rx::Break) {
    ++breaks_;
    trace_.Log(Layer::Xwp, "UART: a break of %.0f bit times (ended by the line turn)",
               std::round((t - rxStart_) / uartBit_));
  }
  rx_ = Rx::Idle;
  // After a break alone nothing is answered, and bytes queued by QueueUartReply stay queued.
  if (rxTurn_.empty()) return;
  std::vector<uint8_t> out;
  // The echo goes ahead of the target's own answer in the same transmission.
  if (uartEcho_) out = rxTurn_;
  if (uartTarget) {
    const std::vector<uint8_t> answer = uartTarget(rxTurn_);
    out.insert(out.end(), answer.begin(), answer.end());
  } else {
    out.insert(out.end(), uartReply_.begin(), uartReply_.end());
    uartReply_.clear();
  }
  rxTurn_.clear();
  if (out.empty()) return;
  tx_.clear();
  // Each byte takes 11 bit times: one idle high, the low start bit, 8 data bits and the stop bit.
  for (uint8_t b : out) {
    tx_.push_back(true);
    tx_.push_back(false);
    for (unsigned i = 0; i < 8; ++i) tx_.push_back((b >> i) & 1U);
    tx_.push_back(true);
  }
  txStart_ = t + uartBit_;
  trace_.Log(Layer::Xwp, "UART: the target answers %zu bytes", out.size());
}

// The line idles high before the answer starts and after its last bit.
bool XwpWire::UartLevel(double t) const {
  if (tx_.empty() || t < txStart_) return true;
  const double i = std::floor((t - txStart_) / uartBit_);
  return i >= static_cast<double>(tx_.size()) || tx_[static_cast<size_t>(i)];
}

// The received bytes are joined as hex digits without spaces, and a dash stands for none, so each
// key has a value.
std::string XwpWire::StateText() const {
  std::string rx;
  char hex[4];
  for (uint8_t b : rxLog_) {
    snprintf(hex, sizeof hex, "%02X", b);
    rx += hex;
  }
  return "xwp_awake=" + std::to_string(awake_ ? 1 : 0) + " xwp_uart=" + std::to_string(uartMode_ ? 1 : 0) +
         " uart_rx=" + (rx.empty() ? "-" : rx) + " uart_breaks=" + std::to_string(breaks_) +
         " uart_errors=" + std::to_string(rxErrors_);
}

}  // namespace sim
