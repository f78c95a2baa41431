// One IEEE 1149.1 test access port: the 16-state controller, the instruction register and the
// data register the current instruction selects. What the registers hold comes from a TapDevice.
#pragma once

#include <cstdint>
#include <string>

#include "sim/Trace.h"

namespace sim {

enum class TapState : uint8_t {
  TestLogicReset, RunTestIdle, SelectDr, CaptureDr, ShiftDr, Exit1Dr, PauseDr, Exit2Dr, UpdateDr,
  SelectIr, CaptureIr, ShiftIr, Exit1Ir, PauseIr, Exit2Ir, UpdateIr
};

const char* TapStateName(TapState s);
TapState NextTapState(TapState s, bool tms);

// What sits behind a TAP: its instruction register length and the data registers.
class TapDevice {
 public:
  virtual ~TapDevice() = default;
  virtual const char* Name() const = 0;
  virtual unsigned IrLength() const = 0;
  virtual uint32_t IrCapture() const { return 0x1; }  // the two low bits are 01 by the standard
  virtual uint32_t ResetInstruction() const = 0;      // IDCODE, or BYPASS without one
  virtual unsigned DrLength(uint32_t ir) const = 0;   // 1..64
  virtual uint64_t CaptureDr(uint32_t ir) = 0;
  virtual void UpdateDr(uint32_t ir, uint64_t value) = 0;

  // A data register of no fixed length, for the instructions Streams() names: it takes one bit
  // and gives one per Shift-DR clock (StreamOut is the level before the clock) and acts at
  // Update-DR.
  virtual bool Streams(uint32_t) const { return false; }
  virtual void StreamCapture(uint32_t) {}
  virtual bool StreamOut() const { return true; }
  virtual void StreamShift(bool) {}
  virtual void StreamUpdate(uint32_t) {}
};

class Tap {
 public:
  Tap(TapDevice& device, Trace& trace);

  // The level the TAP drives on TDO now (before the next rising edge of TCK). Outside the shift
  // states TDO is not driven; the line's pull-up makes it read 1.
  bool Tdo() const;
  // One TCK cycle: TMS and TDI are sampled on the rising edge.
  void Clock(bool tms, bool tdi);
  // nTRST (and power-on): Test-Logic-Reset at once.
  void Reset();

  TapState State() const { return state_; }
  // True in Shift-IR, or in Shift-DR of a register of fixed length: a clock with TMS low then
  // only moves the register by one bit (ShiftBit).
  bool PlainShift() const { return state_ == TapState::ShiftIr || (state_ == TapState::ShiftDr && !streaming_); }
  // Clock with TMS low in a plain shift state (see PlainShift): what Clock does there. Returns
  // the level TDO had before the clock.
  bool ShiftBit(bool tdi) {
    const bool out = shift_ & 1U;
    shift_ >>= 1;
    if (tdi) shift_ |= 1ULL << (length_ - 1);
    ++shifted_;
    return out;
  }
  // `count` such clocks at once (count at most 8): TDI takes the bits of `tdi` from bit 0 up, and
  // the levels TDO had come back in the same order.
  uint8_t ShiftBits(uint8_t tdi, unsigned count) {
    uint8_t out = 0;
    for (unsigned done = 0; done < count;) {
      // A piece no longer than the register: its bits leave before any of the piece comes out.
      const unsigned k = count - done < length_ ? count - done : length_ > 0 ? length_ : 1;
      const uint64_t in = (tdi >> done) & ((1ULL << k) - 1);
      out = static_cast<uint8_t>(out | ((shift_ & ((1ULL << k) - 1)) << done));
      shift_ = shift_ >> k | in << (length_ - k);
      shifted_ += k;
      done += k;
    }
    return out;
  }
  uint32_t Instruction() const { return ir_; }
  TapDevice& Device() { return device_; }

 private:
  void Enter(TapState next);

  TapDevice& device_;
  Trace& trace_;
  TapState state_ = TapState::TestLogicReset;
  uint32_t ir_;
  uint64_t shift_ = 0;     // the register in the shift path
  unsigned length_ = 1;
  uint64_t captured_ = 0;  // for the trace: what the scan took out
  unsigned shifted_ = 0;
  bool streaming_ = false;  // the current DR scan goes through the device's streaming register
};

}  // namespace sim
