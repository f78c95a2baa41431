// The target's JTAG chain. `[jtag] chain=arm`, in order from TDO: the ARM JTAG-DP (4-bit IR) and
// the vendor TAP (8-bit IR by default); `chain=maker`: the maker's TAP alone. Each TAP runs its
// own state machine; nTRST resets them all at once.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "sim/Board.h"
#include "sim/Faults.h"
#include "sim/JtagDp.h"
#include "sim/MakerTap.h"
#include "sim/Tap.h"
#include "sim/Trace.h"

namespace sim {

// The data registers of the ARM debug port's TAP.
class ArmDpTap : public TapDevice {
 public:
  ArmDpTap(JtagDp& dp, uint32_t idcode) : dp_(dp), idcode_(idcode) {}
  const char* Name() const override { return "JTAG-DP"; }
  unsigned IrLength() const override { return 4; }
  uint32_t ResetInstruction() const override { return JtagDp::kIdcode; }
  unsigned DrLength(uint32_t ir) const override;
  uint64_t CaptureDr(uint32_t ir) override;
  void UpdateDr(uint32_t ir, uint64_t value) override;

 private:
  JtagDp& dp_;
  uint32_t idcode_;
};

// The vendor TAP: IDCODE (instruction 0x04), a 64-bit key register (0x62), BYPASS otherwise.
class VendorTap : public TapDevice {
 public:
  static constexpr uint32_t kIdcode = 0x04, kKey = 0x62;
  VendorTap(unsigned irLength, uint32_t idcode) : irLength_(irLength), idcode_(idcode) {}
  const char* Name() const override { return "vendor"; }
  unsigned IrLength() const override { return irLength_; }
  uint32_t ResetInstruction() const override { return kIdcode; }
  unsigned DrLength(uint32_t ir) const override;
  uint64_t CaptureDr(uint32_t ir) override;
  void UpdateDr(uint32_t ir, uint64_t value) override;

  uint64_t key = 0;

 private:
  unsigned irLength_;
  uint32_t idcode_;
};

class JtagChain {
 public:
  static constexpr size_t kMaxTaps = 8;

  JtagChain(const Board& board, JtagDp& dp, IoClientBlock& io, Faults& faults, Trace& trace);

  // One TCK cycle on the chain; returns the TDO level sampled before the edge.
  bool Clock(bool tms, bool tdi);
  // Eight TCK cycles with TMS at `tms`, TDI taking the bits of `tdi` from bit 0 up, TDO's
  // samples into `tdo` in the same order: what eight Clock calls do, taken at once while every
  // TAP only shifts (false, and no clock, otherwise).
  bool ShiftByte(bool tms, uint8_t tdi, uint8_t* tdo);
  // TDO as it reads now (a pin read, or a clock that does not reach the chain).
  bool Tdo() const;
  void SetTrst(bool asserted);

  size_t Size() const { return taps_.size(); }
  Tap& At(size_t i) { return *taps_[i]; }  // 0 = nearest TDO
  VendorTap& Vendor() { return vendor_; }
  MakerTap* Maker() { return maker_.get(); }  // null on an arm chain

 private:
  ArmDpTap dpTap_;
  VendorTap vendor_;
  std::unique_ptr<MakerTap> maker_;
  std::vector<std::unique_ptr<Tap>> taps_;
  Faults& faults_;
  // No fault, reset or maker TAP in the way, and every TAP in a plain shift state.
  bool Shifting() const;
  bool ShiftBit(bool tdi);
  Trace& trace_;
  bool trst_ = false;
};

}  // namespace sim
