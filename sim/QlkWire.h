// The two-pin QLK wire on the FT2232's JTAG pins (sim/boards/MAKER-DEVICES.md, "QLK"): per TCK
// clock the device samples TDI while the probe drives the data line and drives TDO while it does
// not. The receiver takes telegrams (zeros, start bit, 5-bit code, 6-bit length, data, CRC-6) and,
// after telegram 9, block words (zeros, start bit, 32 bits); the reply goes out once the probe
// has turned the line.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/Board.h"
#include "sim/QlkDevice.h"
#include "sim/Trace.h"

namespace sim {

class Mpsse;

class QlkWire {
 public:
  QlkWire(const Board& board, QlkDevice& device, Trace& trace);

  // Whether the probe drives the data line now, by the board's direction line.
  bool ProbeDrives(const Mpsse& pins) const;
  // One TCK clock: `drives` from ProbeDrives, `tdi` the probe's data level. Returns the TDO
  // level before the edge.
  bool Clock(bool drives, bool tdi);
  // TDO as a pin read sees it, without a clock.
  bool Tdo() const { return !probeDriving_ && at_ < reply_.size() && reply_[at_]; }

 private:
  void Receive(bool bit);
  void Complete();
  void Abandon(const char* why);

  QlkSetup::Dir dir_;
  QlkDevice& device_;
  Trace& trace_;
  bool probeDriving_ = true;
  // Receiver: bits after the start bit (code, length, data, CRC; or a block word's 32 bits).
  bool receiving_ = false;
  std::vector<bool> bits_;
  unsigned need_ = 0;
  // Reply: waiting for the line turn, then clocked out.
  bool pending_ = false;
  QlkReply next_;
  std::vector<bool> reply_;
  size_t at_ = 0;
};

}  // namespace sim
