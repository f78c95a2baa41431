// The maker's QLK telegram interface (sim/boards/MAKER-DEVICES.md, "QLK"): what the device does
// with a telegram that arrived whole, whichever carrier brought it (the two-pin wire, QlkWire, or
// the HDL text port, HdlPort), and the reply it gives. The JTAG telegrams reach the maker's TAP
// through its own state machine; the client telegrams reach the IO-client block.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/Board.h"
#include "sim/Faults.h"
#include "sim/IoClient.h"
#include "sim/Tap.h"
#include "sim/Trace.h"

namespace sim {

// A telegram as the receiver took it: the 5-bit code and the data (bits 0 for a length of 63).
struct QlkTelegram {
  unsigned code = 0;
  unsigned bits = 0;
  uint64_t data = 0;
};

// What the device clocks back: `wait` zeros, then each word after its own start bit (and `gap`
// zeros between words): `bits` value bits, least significant first, and six CRC bits when `crc`.
// A word of 0 bits without CRC is the start bit alone. No words: the device stays silent.
struct QlkReply {
  struct Word {
    uint64_t value = 0;
    unsigned bits = 0;
    bool crc = true;
  };
  unsigned wait = 2;
  unsigned gap = 2;
  std::vector<Word> words;
  bool badCrc = false;  // injected: the first word's last CRC bit (or a bit after a bare start bit) flipped
  bool Silent() const { return words.empty(); }
};

namespace qlk {
// A telegram's header after the start bit: the 5-bit code and the 6-bit length.
inline constexpr unsigned kHeaderBits = 11;
// The length that stands for no data bits.
inline constexpr unsigned kNoData = 63;
// One step of the CRC-6 register (start value 0x3F): f = bit ^ R0 ^ R1, R = R >> 1 | f << 5.
uint8_t Crc6Step(uint8_t r, bool bit);
// The six bits that bring the register to 0, the first in bit 0: R0^R1, R1^R2, ... R4^R5, R5.
uint8_t Crc6Closing(uint8_t r);
// The CRC-6 register after `count` bits of `bits` (least significant first).
uint8_t Crc6(uint64_t bits, unsigned count, uint8_t r = 0x3F);
// The reply as line bits, in the order they are clocked out.
std::vector<bool> ReplyBits(const QlkReply& reply);
}  // namespace qlk

class QlkDevice {
 public:
  static constexpr unsigned kCodeSwapDr = 2, kCodeMoreDr = 4, kCodeMaxWait = 7, kCodeClientWrite = 8,
                            kCodeBlockWrite = 9, kCodeBlockRead = 10, kCodeSync = 16, kCodeActivate = 17,
                            kCodeSetIr = 19, kCodeReset = 21, kCodeSetDr = 22, kCodeClientRead = 26,
                            kCodeClientSet = 28;

  QlkDevice(const Board& board, Tap& tap, IoClientBlock& io, Faults& faults, Trace& trace);

  // Acts on a telegram whose frame and CRC were checked; the reply may be silent.
  QlkReply Telegram(const QlkTelegram& t);
  // A frame the receiver could not take (bad CRC, a length of 0, cut off): counted and traced.
  void Refuse(const char* carrier, const std::string& why);

  // After telegram 9: the block words still expected. Each is written through the IO client and
  // accepted with a single 1 bit (BlockWord's reply); a refused word ends the block.
  unsigned BlockWordsLeft() const { return blockLeft_; }
  QlkReply BlockWord(uint32_t value);
  // The HDL port has no block words: an open block is dropped.
  void EndBlock();

  void PowerOn();
  void SetResetLine(bool asserted);
  bool Active() const { return active_; }
  unsigned MaxWait() const { return maxWait_; }
  std::string StateText() const;

 private:
  QlkReply Reply(uint64_t value, unsigned bits, unsigned wait = 2);
  unsigned IoWait(unsigned latency) const;
  QlkReply Finish(QlkReply r);
  // The maker's TAP, driven through its state machine from Run-Test/Idle (or Pause-DR while a
  // data shift goes on over several telegrams).
  void Tms(bool tms);
  uint64_t ShiftDr(unsigned bits, uint64_t data, bool more);
  void Idle();
  void CloseShift();
  void ResetTap();
  void SetIr(unsigned bits, uint64_t value);
  QlkReply ClientRead(unsigned code, unsigned width);
  QlkReply BlockRead(bool withCrc, uint32_t address, unsigned words);
  bool SetAddress(uint32_t address);

  const MakerSetup& setup_;
  Tap& tap_;
  IoClientBlock& io_;
  Faults& faults_;
  Trace& trace_;
  bool active_ = false;     // the key arrived since power-on or the reset line
  unsigned maxWait_ = 32;   // clocks: the key's wait byte × 8, or telegram 7
  bool inShift_ = false;    // a data shift continues (Pause-DR)
  unsigned blockLeft_ = 0;
  unsigned blockTotal_ = 0;
  bool resetLine_ = false;
};

}  // namespace sim
