// The FT2232 probe chip: two channels, each listed as one device ("<description> A" / " B",
// serial "<serial>A" / "B"), each with its own bit mode, receive queue and MPSSE engine. Channel
// A's JTAG pins reach the target's chain; its GPIO lines drive nSRST and nTRST.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/Board.h"
#include "sim/JtagChain.h"
#include "sim/Mpsse.h"
#include "sim/Trace.h"

namespace sim {

class Ft2232 {
 public:
  static constexpr uint32_t kTypeH = 6, kTypeD = 4;  // the library's chip type codes
  static constexpr uint8_t kModeReset = 0x00, kModeMpsse = 0x02;

  struct Channel {
    std::string description, serial;
    uint32_t location = 0;
    bool open = false;
    uint8_t bitMode = kModeReset, bitMask = 0;
    std::deque<uint8_t> rx;  // bytes waiting for the host to read
    std::unique_ptr<Mpsse> mpsse;
  };

  Ft2232(const Board& board, JtagChain& chain, Trace& trace);

  // nSRST follows channel A's pin: asserted while the engine drives it low.
  std::function<void(bool asserted)> onSystemReset;
  // The hold line ([probe] hold) follows its pin the same way: asserted while driven low.
  std::function<void(bool asserted)> onHold;
  // The mode line ([probe] mode): low while driven low. Reported before the reset line of the
  // same pin write, so that a release that changes both sees the new level.
  std::function<void(bool low)> onModeLine;
  // TCK (ADBUS0) driven high by a pin write where it was not: the pin as a GPIO line, not the
  // engine's clocking, which leaves the pin's written level alone. Reported after the reset and
  // hold lines of the same pin write.
  std::function<void()> onTckRise;

  size_t ChannelCount() const { return channels_.size(); }
  Channel& At(size_t i) { return channels_[i]; }
  uint32_t Type() const { return chipH_ ? kTypeH : kTypeD; }
  uint32_t Id() const { return id_; }
  bool HighSpeed() const { return chipH_; }

  void Write(size_t ch, const uint8_t* data, size_t size);
  void SetBitMode(size_t ch, uint8_t mask, uint8_t mode);
  void Purge(size_t ch, bool rx, bool tx);
  void Reset(size_t ch);       // FT_ResetDevice: queues and a half-received command dropped
  void PowerOn(size_t ch);     // re-enumeration after a cycle or a lost link: reset mode, pins inputs

  bool SystemResetAsserted() const { return srst_; }
  bool TrstAsserted() const { return trst_; }

 private:
  void ApplyPins();

  bool chipH_;
  uint32_t id_;
  PinRef nsrst_, ntrst_, hold_, mode_;
  JtagChain& chain_;
  Trace& trace_;
  std::vector<Channel> channels_;
  bool srst_ = false, trst_ = false, holdLow_ = false, modeLow_ = false, tckHigh_ = false;
};

}  // namespace sim
