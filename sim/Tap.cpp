/*
 * Steps the TAP controller one TCK at a time and moves bits between TDI, TDO and the device. Clock
 * does the work of the current state first and then lets TMS choose the next, while updates happen
 * in Enter, on arrival. A scan thus captures, shifts and hands its value to the device, through
 * the shift register or the device's own stream.
 */
#include "sim/Tap.h"

namespace sim {

const char* TapStateName(TapState s) {
  // Indexed by the enum's value, so the order must match TapState.
  static const char* names[] = {"Test-Logic-Reset", "Run-Test/Idle", "Select-DR-Scan", "Capture-DR",
                                "Shift-DR", "Exit1-DR", "Pause-DR", "Exit2-DR", "Update-DR",
                                "Select-IR-Scan", "Capture-IR", "Shift-IR", "Exit1-IR", "Pause-IR",
                                "Exit2-IR", "Update-IR"};
  return names[static_cast<unsigned>(s)];
}

// Five clocks with TMS high reach Test-Logic-Reset from any state; from Shift-DR they pass
// Update-DR, which acts on the device.
TapState NextTapState(TapState s, bool tms) {
  using S = TapState;
  switch (s) {
    case S::TestLogicReset: return tms ? S::TestLogicReset : S::RunTestIdle;
    case S::RunTestIdle: return tms ? S::SelectDr : S::RunTestIdle;
    case S::SelectDr: return tms ? S::SelectIr : S::CaptureDr;
    case S::CaptureDr: return tms ? S::Exit1Dr : S::ShiftDr;
    case S::ShiftDr: return tms ? S::Exit1Dr : S::ShiftDr;
    case S::Exit1Dr: return tms ? S::UpdateDr : S::PauseDr;
    case S::PauseDr: return tms ? S::Exit2Dr : S::PauseDr;
    case S::Exit2Dr: return tms ? S::UpdateDr : S::ShiftDr;
    case S::UpdateDr: return tms ? S::SelectDr : S::RunTestIdle;
    case S::SelectIr: return tms ? S::TestLogicReset : S::CaptureIr;
    case S::CaptureIr: return tms ? S::Exit1Ir : S::ShiftIr;
    case S::ShiftIr: return tms ? S::Exit1Ir : S::ShiftIr;
    case S::Exit1Ir: return tms ? S::UpdateIr : S::PauseIr;
    case S::PauseIr: return tms ? S::Exit2Ir : S::PauseIr;
    case S::Exit2Ir: return tms ? S::UpdateIr : S::ShiftIr;
    case S::UpdateIr: return tms ? S::SelectDr : S::RunTestIdle;
  }
  return S::TestLogicReset;
}

Tap::Tap(TapDevice& device, Trace& trace) : device_(device), trace_(trace), ir_(device.ResetInstruction()) {}

void Tap::Reset() {
  state_ = TapState::TestLogicReset;
  streaming_ = false;
  ir_ = device_.ResetInstruction();
}

bool Tap::Tdo() const {
  if (state_ == TapState::ShiftDr && streaming_) return device_.StreamOut();
  if (state_ == TapState::ShiftDr || state_ == TapState::ShiftIr) return shift_ & 1U;
  return true;
}

void Tap::Clock(bool tms, bool tdi) {
  switch (state_) {
    case TapState::CaptureDr:
      shifted_ = 0;
      streaming_ = device_.Streams(ir_);
      if (streaming_) {
        device_.StreamCapture(ir_);
        // A streamed scan leaves `shift_` and `length_` untouched.
        break;
      }
      length_ = device_.DrLength(ir_);
      shift_ = captured_ = device_.CaptureDr(ir_);
      break;
    case TapState::CaptureIr:
      streaming_ = false;
      length_ = device_.IrLength();
      shift_ = captured_ = device_.IrCapture();
      shifted_ = 0;
      break;
    case TapState::ShiftDr:
      if (streaming_) {
        device_.StreamShift(tdi);
        ++shifted_;
        break;
      }
      [[fallthrough]];
    case TapState::ShiftIr:
      shift_ >>= 1;
      // The clock that leaves a shift state shifts too, so four bits take four clocks, the last
      // with TMS high. TDI bits 0, 1, 1, 1 into a 4-bit register give 0xE.
      if (tdi) shift_ |= 1ULL << (length_ - 1);
      ++shifted_;
      break;
    default:
      break;
  }
  Enter(NextTapState(state_, tms));
}

void Tap::Enter(TapState next) {
  state_ = next;
  // Shifting a 64-bit value by 64 is undefined, hence the separate case.
  uint64_t mask = length_ >= 64 ? ~0ULL : (1ULL << length_) - 1;
  if (next == TapState::UpdateIr) {
    ir_ = static_cast<uint32_t>(shift_ & mask);
    trace_.Log(Layer::Jtag, "%s IR <- 0x%X (captured 0x%llX, %u bits shifted)", device_.Name(), ir_,
               static_cast<unsigned long long>(captured_), shifted_);
  } else if (next == TapState::UpdateDr && streaming_) {
    trace_.Log(Layer::Jtag, "%s DR ir 0x%X streamed (%u bits shifted)", device_.Name(), ir_, shifted_);
    device_.StreamUpdate(ir_);
  } else if (next == TapState::UpdateDr) {
    trace_.Log(Layer::Jtag, "%s DR[%u] ir 0x%X <- 0x%llX (captured 0x%llX, %u bits shifted)", device_.Name(),
               length_, ir_, static_cast<unsigned long long>(shift_ & mask),
               static_cast<unsigned long long>(captured_), shifted_);
    // With no Shift-DR in between, the device gets its captured value back.
    device_.UpdateDr(ir_, shift_ & mask);
  } else if (next == TapState::TestLogicReset) {
    ir_ = device_.ResetInstruction();
  }
}

}  // namespace sim
