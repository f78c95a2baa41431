// The MPSSE engine of one FT2232 channel, decoding the command bytes FTDI documents: the data
// shifting commands 0x10-0x7F by their bit fields (bit 0 write on the falling edge, bit 1 bit
// mode, bit 2 read on the falling edge, bit 3 LSB first, bit 4 write TDI, bit 5 read TDO, bit 6
// write TMS), the GPIO commands 0x80-0x83, loopback 0x84/0x85, the clock divisor 0x86, send
// immediate 0x87 and, on the FT2232H only, 0x8A-0x8F, 0x96 and 0x97. Any other opcode is answered
// 0xFA followed by the opcode. A command split across writes waits for its remaining bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "sim/JtagChain.h"
#include "sim/Trace.h"

namespace sim {

class QlkWire;
class XwpWire;

class Mpsse {
 public:
  // Low byte pins (ADBUS): TCK, TDI, TDO, TMS, GPIOL0-3.
  static constexpr uint8_t kTck = 0x01, kTdi = 0x02, kTdo = 0x04, kTms = 0x08;

  // `chain` may be null (a channel with nothing on its JTAG pins). `inputs` are the levels of
  // undriven pins: high byte << 8 | low byte.
  Mpsse(bool chipH, uint16_t inputs, JtagChain* chain, Trace& trace);

  // A board with the QLK wire: TCK clocks it (while TCK is an output) instead of the chain, and
  // TDO reads the device's data line.
  void SetQlk(QlkWire* wire) { qlk_ = wire; }
  // A board with the XWP pin: while TCK is no output (or there is no QLK wire), each engine
  // clock is one cell of the pin, TDI the probe's level and TDO the pin.
  void SetXwp(XwpWire* wire) { xwp_ = wire; }
  bool OnXwp() const { return xwp_ && !(qlk_ && (lowDir & kTck)); }

  // Called whenever a GPIO command changes pin values or directions.
  std::function<void()> onPins;

  void Reset();  // the state on entering MPSSE mode: every pin an input
  // Takes written bytes; appends what the commands answer to `out`.
  void Feed(const uint8_t* data, size_t size, std::vector<uint8_t>& out);
  size_t Pending() const { return pending_.size(); }
  void DropPending() { pending_.clear(); }

  // Pin levels as the chip reads them: outputs read their driven level, inputs the line.
  uint8_t ReadLow() const;
  uint8_t ReadHigh() const;
  // True when the pin is driven low by the engine.
  bool DrivenLow(bool high, unsigned bit) const;

  double TckHz() const;
  // TCK cycles the engine has clocked on this channel (data and clock commands), never reset.
  uint64_t Clocks() const { return clocks_; }
  uint16_t Divisor() const { return divisor_; }
  bool DivideBy5() const { return div5_; }
  uint8_t lowValue = 0, lowDir = 0, highValue = 0, highDir = 0;

 private:
  // Decodes one command at p; returns the bytes it takes, 0 when more bytes are needed.
  size_t Decode(const uint8_t* p, size_t n, std::vector<uint8_t>& out);
  size_t DataCommand(const uint8_t* p, size_t n, std::vector<uint8_t>& out);
  bool Pulse(bool tms, bool tdi);
  // The engine's clock reaches the JTAG chain (neither wire takes it, TCK, TDI and TMS driven).
  bool ChainClocked() const;
  void Bad(uint8_t op, std::vector<uint8_t>& out);

  bool chipH_;
  uint16_t inputs_;
  JtagChain* chain_;
  QlkWire* qlk_ = nullptr;
  XwpWire* xwp_ = nullptr;
  Trace& trace_;
  std::vector<uint8_t> pending_;
  uint16_t divisor_ = 0;
  bool div5_ = true;
  bool loopback_ = false;
  bool threePhase_ = false;
  bool adaptive_ = false;
  uint64_t clocks_ = 0;
};

}  // namespace sim
