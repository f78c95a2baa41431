#include "sim/JtagChain.h"

#include <cassert>

namespace sim {

// ---- ArmDpTap

unsigned ArmDpTap::DrLength(uint32_t ir) const {
  switch (ir) {
    case JtagDp::kAbort: case JtagDp::kDpacc: case JtagDp::kApacc: return 35;
    case JtagDp::kIdcode: return 32;
    default: return 1;  // BYPASS, and every instruction the port does not implement
  }
}

uint64_t ArmDpTap::CaptureDr(uint32_t ir) {
  switch (ir) {
    case JtagDp::kAbort: case JtagDp::kDpacc: case JtagDp::kApacc: return dp_.Capture(ir);
    case JtagDp::kIdcode: return idcode_;
    default: return 0;
  }
}

void ArmDpTap::UpdateDr(uint32_t ir, uint64_t value) {
  if (ir == JtagDp::kAbort || ir == JtagDp::kDpacc || ir == JtagDp::kApacc) dp_.Update(ir, value);
}

// ---- VendorTap

unsigned VendorTap::DrLength(uint32_t ir) const {
  if (ir == kIdcode) return 32;
  if (ir == kKey) return 64;
  return 1;
}

uint64_t VendorTap::CaptureDr(uint32_t ir) { return ir == kIdcode ? idcode_ : 0; }

void VendorTap::UpdateDr(uint32_t ir, uint64_t value) {
  if (ir == kKey) key = value;
}

// ---- JtagChain

JtagChain::JtagChain(const Board& board, JtagDp& dp, IoClientBlock& io, Faults& faults, Trace& trace)
    : dpTap_(dp, board.dpIdcode), vendor_(board.vendorIr, board.vendorIdcode), faults_(faults), trace_(trace) {
  if (board.chain == Board::Chain::Maker) {
    maker_ = std::make_unique<MakerTap>(board, io, faults, trace);
    taps_.push_back(std::make_unique<Tap>(*maker_, trace));
    return;
  }
  taps_.push_back(std::make_unique<Tap>(dpTap_, trace));
  taps_.push_back(std::make_unique<Tap>(vendor_, trace));
  assert(taps_.size() <= kMaxTaps);
}

bool JtagChain::Tdo() const {
  if (faults_.tdoStuck >= 0) return faults_.tdoStuck != 0;
  if (maker_ && !maker_->Active()) return true;  // not driven: the pull-up
  return taps_.front()->Tdo();
}

bool JtagChain::Clock(bool tms, bool tdi) {
  if (!tms && Shifting()) return ShiftBit(tdi);
  bool out = Tdo();
  if (maker_) maker_->ClockTms(tms);
  if (trst_) return out;
  // Every TAP sees the level its neighbour on the TDI side drove before this edge.
  bool levels[kMaxTaps];
  for (size_t i = 0; i < taps_.size(); ++i) levels[i] = taps_[i]->Tdo();
  for (size_t i = 0; i < taps_.size(); ++i) {
    bool in = i + 1 < taps_.size() ? levels[i + 1] : tdi;
    TapState before = taps_[i]->State();
    taps_[i]->Clock(tms, in);
    if (i == 0 && before != taps_[i]->State() && trace_.On(Layer::Jtag) &&
        (taps_[i]->State() == TapState::TestLogicReset || taps_[i]->State() == TapState::RunTestIdle ||
         taps_[i]->State() == TapState::ShiftDr || taps_[i]->State() == TapState::ShiftIr))
      trace_.Log(Layer::Jtag, "TAP state %s", TapStateName(taps_[i]->State()));
  }
  return out;
}

bool JtagChain::Shifting() const {
  if (maker_ || trst_ || faults_.tdoStuck >= 0) return false;
  for (const auto& tap : taps_)
    if (!tap->PlainShift()) return false;
  return true;
}

// Every TAP in a plain shift state staying there: each register moves by one bit, the bit
// before it in the chain (or TDI) coming in.
bool JtagChain::ShiftBit(bool tdi) {
  bool in = tdi;
  for (size_t i = taps_.size(); i-- > 0;) in = taps_[i]->ShiftBit(in);
  return in;
}

bool JtagChain::ShiftByte(bool tms, uint8_t tdi, uint8_t* tdo) {
  if (tms || !Shifting()) return false;
  // Each TAP's eight levels are the next one's eight inputs.
  uint8_t bits = tdi;
  for (size_t i = taps_.size(); i-- > 0;) bits = taps_[i]->ShiftBits(bits, 8);
  *tdo = bits;
  return true;
}

void JtagChain::SetTrst(bool asserted) {
  if (asserted && !trst_) trace_.Log(Layer::Jtag, "nTRST asserted: TAPs reset");
  trst_ = asserted;
  if (asserted)
    for (auto& tap : taps_) tap->Reset();
}

}  // namespace sim
