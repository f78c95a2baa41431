/*
 * Implements the maker TAP's data registers and the TMS watcher that decides when the port drives
 * TDO. Fixed-length registers use CaptureDr and UpdateDr; an IO scan runs StreamCapture,
 * StreamShift for each bit, then StreamUpdate, with bits_ marking the position. StreamCapture
 * chooses between the monitor link and the IO-client block for the whole scan.
 */
#include "sim/MakerTap.h"

namespace sim {

MakerTap::MakerTap(const Board& board, IoClientBlock& io, Faults& faults, Trace& trace)
    : setup_(board.maker), io_(io), faults_(faults), trace_(trace) {
  PowerOn();
}

unsigned MakerTap::DrLength(uint32_t ir) const {
  if (ir == kIdcode) return 32;
  if (ir == kSelect) return 3;
  if (ir == kResetRequest && HasResetRequest()) return 16;
  return 1;  // BYPASS, and every instruction the port does not implement
}

uint64_t MakerTap::CaptureDr(uint32_t ir) { return ir == kIdcode ? setup_.idcode : 0; }

void MakerTap::UpdateDr(uint32_t ir, uint64_t value) {
  if (ir == kSelect) io_.Select(static_cast<unsigned>(value & 7));
  if (ir == kResetRequest && HasResetRequest()) {
    trace_.Log(Layer::Jtag, "maker port: reset request 0x%04X", static_cast<unsigned>(value & 0xFFFF));
    io_.ResetRequest(static_cast<unsigned>(value & 0xFFFF), "IR 0x10");
  }
}

// ---- The IO register. Out bit 0 is the captured 0, bits 1-4 echo the code as it comes in, then
// come `latency` ones, the 0 acknowledge and the value; ones after it.

void MakerTap::StreamCapture(uint32_t) {
  linkScan_ = link_ && io_.LinkSelected();
  if (linkScan_) {
    bits_ = 0;
    linkIn_ = 0;
    linkOut_ = link_->Capture();
    out_ = linkOut_ & 1U;
    return;
  }
  bits_ = 0;
  code_ = 0;
  tail_ = 0;
  reply_ = {};
  out_ = false;
  badEcho_ = faults_.ioBadEcho > 0;
  // One injected fault is spent per client scan; a link scan returns earlier and leaves the count
  // alone.
  if (badEcho_) --faults_.ioBadEcho;
}

// Position 0 is the first bit after the code echo. With latency 2 and an 8-bit read, positions 0-1
// are ones, 2 is the acknowledge, 3-10 the value from bit 0 up.
bool MakerTap::ReplyBit(unsigned position) const {
  if (!reply_.ack) return true;
  if (position < reply_.latency) return true;
  if (position == reply_.latency) return false;
  const unsigned bit = position - reply_.latency - 1;
  if (reply_.read && bit < reply_.width) return (reply_.value >> bit) & 1U;
  return true;
}

void MakerTap::StreamShift(bool tdi) {
  if (linkScan_) {
    if (bits_ < 16) linkIn_ = static_cast<uint16_t>(linkIn_ | (tdi ? 1U : 0U) << bits_);
    if (bits_ < 0xFFFFFFFF) ++bits_;
    out_ = bits_ < 16 && ((linkOut_ >> bits_) & 1U);
    return;
  }
  if (bits_ < 4) code_ |= (tdi ? 1U : 0U) << bits_;
  tail_ = (tail_ >> 1) | (static_cast<uint64_t>(tdi) << 63);
  // Stops at the maximum: wrapping to 0 would make a very long scan collect a second code and call
  // Begin again.
  if (bits_ < 0xFFFFFFFF) ++bits_;
  if (bits_ == 4) reply_ = io_.Begin(code_);
  if (bits_ <= 4) out_ = tdi != (badEcho_ && bits_ == 1);  // the echo of the bit just taken
  else out_ = ReplyBit(bits_ - 5);
}

void MakerTap::StreamUpdate(uint32_t) {
  if (linkScan_) {
    if (bits_ == 16) link_->Word(linkIn_);
    else link_->BadLength(bits_);
    return;
  }
  if (bits_ < 4) {
    trace_.Log(Layer::Io, "IO scan of %u bits is shorter than its code field: ignored", bits_);
    return;
  }
  if (reply_.read || !reply_.ack) return;
  const unsigned w = reply_.width;
  // Four code bits, w data bits and one last bit. For w = 8 that is 13 bits; shifting tail_ right
  // by 55 puts the last bit in bit 8, where the mask drops it.
  if (bits_ < w + 5) {
    trace_.Log(Layer::Io, "IO scan of %u bits is too short for code %u's %u data bits: ignored", bits_, code_, w);
    return;
  }
  // The value is the w bits before the scan's last bit, whatever that last bit is.
  const uint64_t value = (tail_ >> (63 - w)) & ((1ULL << w) - 1);
  io_.Finish(code_, static_cast<uint32_t>(value));
}

// ---- Activation

void MakerTap::PowerOn() {
  active_ = !setup_.activation;
  // Starting at stage 2 leaves only the 56-bit pattern to match.
  stage_ = setup_.extraActivation ? 0 : 2;
  seen_ = 0;
  tms_ = 0;
}

void MakerTap::ClockTms(bool tms) {
  tms_ = (tms_ >> 1) | (static_cast<uint64_t>(tms) << 63);
  if (active_) return;
  ++seen_;
  static constexpr unsigned kLength[3] = {12, 54, 56};
  const uint64_t pattern[3] = {setup_.tms12, setup_.tms54, setup_.tms56};
  const unsigned n = kLength[stage_];
  // Compares the newest n levels at each clock, the oldest in pattern bit 0; for n = 12 the shift
  // is 52. Because seen_ restarts with each stage, levels of one matched pattern cannot count
  // towards the next.
  if (seen_ < n || (tms_ >> (64 - n)) != pattern[stage_]) return;
  trace_.Log(Layer::Jtag, "maker port: %u-bit activation pattern seen", n);
  seen_ = 0;
  if (++stage_ == 3) {
    active_ = true;
    trace_.Log(Layer::Jtag, "maker port active: TDO driven");
  }
}

}  // namespace sim
