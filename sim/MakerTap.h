// The maker's TAP (sim/boards/MAKER-DEVICES.md, "JTAG"): an 8-bit instruction register with
// IDCODE 0x04, BYPASS 0xFF, the client select 0xC0 (3 bits) and the IO register 0xC1, which has
// no fixed length and streams its scan through the IO-client block. It also watches TMS for the
// activation patterns that let it drive TDO.
#pragma once

#include <cstdint>

#include "sim/Board.h"
#include "sim/Faults.h"
#include "sim/IoClient.h"
#include "sim/MonitorLink.h"
#include "sim/Tap.h"
#include "sim/Trace.h"

namespace sim {

class MakerTap : public TapDevice {
 public:
  static constexpr uint32_t kIdcode = 0x04, kSelect = 0xC0, kIo = 0xC1, kBypass = 0xFF;
  static constexpr uint32_t kResetRequest = 0x10;  // 16 bits, on parts whose client 0 is a 16-bit client

  MakerTap(const Board& board, IoClientBlock& io, Faults& faults, Trace& trace);

  const char* Name() const override { return "maker"; }
  unsigned IrLength() const override { return 8; }
  uint32_t ResetInstruction() const override { return kIdcode; }
  unsigned DrLength(uint32_t ir) const override;
  uint64_t CaptureDr(uint32_t ir) override;
  void UpdateDr(uint32_t ir, uint64_t value) override;

  bool Streams(uint32_t ir) const override { return ir == kIo; }
  void StreamCapture(uint32_t ir) override;
  bool StreamOut() const override { return out_; }
  void StreamShift(bool tdi) override;
  void StreamUpdate(uint32_t ir) override;

  // Activation: every TCK clock's TMS level. The port drives TDO once the board's patterns have
  // passed since power-on (always, without `activation`).
  void ClockTms(bool tms);
  bool Active() const { return active_; }
  void PowerOn();
  // Boards with the 8-bit monitor: the IO register carries the link's 16-bit words while client
  // select 0 is chosen.
  void SetLink(MonitorLink* link) { link_ = link; }

 private:
  bool ReplyBit(unsigned position) const;
  bool HasResetRequest() const { return setup_.kinds[0] == 16; }

  const MakerSetup& setup_;
  IoClientBlock& io_;
  Faults& faults_;
  Trace& trace_;
  // The IO scan in progress.
  unsigned bits_ = 0;        // bits shifted in
  unsigned code_ = 0;        // the first four of them
  uint64_t tail_ = 0;        // the last 64, the newest in bit 63
  bool badEcho_ = false;
  bool out_ = false;
  IoClientBlock::Reply reply_;
  MonitorLink* link_ = nullptr;
  bool linkScan_ = false;    // the scan in progress goes to the monitor link
  uint16_t linkOut_ = 0, linkIn_ = 0;
  // Activation.
  bool active_ = true;
  unsigned stage_ = 0;       // 0: the 12-bit pattern, 1: the 54-bit one, 2: the 56-bit one
  unsigned seen_ = 0;        // TMS bits clocked in this stage
  uint64_t tms_ = 0;         // the last 64 TMS bits, the newest in bit 63
};

}  // namespace sim
