// The maker's single XWP pin (sim/boards/MAKER-DEVICES.md, "XWP"), beside the two-pin QLK wire:
// the probe's engine hands over the pin cell by cell (its level and how long the cell lasts), the
// device measures pulses in its own time (a 0 bit 0.5 µs, a 1 bit 1 µs, levels alternating from a
// first high pulse) and answers in its own time once the probe has turned the line. Telegrams
// and block words go to the same QlkDevice as on the two-pin wire. With the probe's UART select
// high the pin belongs to the target's UART instead (11-bit bytes at `[xwp] uart_baud`).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "sim/Board.h"
#include "sim/Faults.h"
#include "sim/QlkDevice.h"
#include "sim/Trace.h"

namespace sim {

class Mpsse;

class XwpWire {
 public:
  // A frame of this many 0 bits in a row wakes a port that needs the wake-up.
  static constexpr unsigned kWakeBits = 1000;

  XwpWire(const Board& board, QlkDevice& device, Faults& faults, Trace& trace);

  // Whether the probe drives the pin now: the board's direction line, and TDI an output.
  bool ProbeDrives(const Mpsse& pins) const;
  // One cell of the probe's engine lasting `seconds`: `drives` from ProbeDrives, `level` the
  // probe's level, `uart` the probe's UART select. Returns the pin in the middle of the cell.
  bool Cell(bool drives, bool level, bool uart, double seconds);
  // The probe changed its pins (a GPIO write): the line turn, the UART select and the level act
  // at once, between cells.
  void Lines(bool drives, bool level, bool uart);
  // The pin as a pin read sees it, without a cell.
  bool Pin() const;
  // The two-pin wire was clocked: the device is in use there, and its single pin wakes up.
  void WakeByTwoPin();
  bool Awake() const { return awake_; }
  // The device's bit rate on the pin (one bit per 0.75 µs on average), the clock its slow windows see.
  double BitHz() const { return 1e6 / (0.75 * skew_); }

  // The target's UART script: bytes it sends once after the next bytes it receives, and whether
  // it echoes what it receives.
  void QueueUartReply(const std::vector<uint8_t>& bytes);
  void SetUartEcho(bool on) { uartEcho_ = on; }
  // A serial target on the pin ([serial] carrier=pin) answers in place of the script: it gets the
  // bytes received since the last line turn and gives its answer.
  std::function<std::vector<uint8_t>(const std::vector<uint8_t>&)> uartTarget;
  std::string StateText() const;

 private:
  double Us(double seconds) const;  // real seconds as device microseconds
  double Real(double us) const;     // device microseconds as real seconds
  void StartDriving(double t);
  void Turn(double t);
  void Edge(double t, bool level);
  void Pulse(double seconds, bool high);
  void EndFrame(bool atTurn);
  void Refuse(const std::string& why);
  void BlockWord(double t);
  void Schedule(const QlkReply& reply, double t);
  bool ReplyLevel(double t) const;
  void ResetReceiver();
  // UART
  bool UartCell(bool drives, bool level, double t, double seconds);
  void UartSample(bool level);
  void UartTurn(double t);
  bool UartLevel(double t) const;

  QlkSetup::Dir dir_;
  QlkDevice& device_;
  Faults& faults_;
  Trace& trace_;
  const double skew_;     // the device's time base: 1 + ppm / 10^6
  const double uartBit_;  // seconds per UART bit
  double now_ = 0;        // real time of the pin, advanced by the cells
  bool driving_ = false;
  bool uartMode_ = false;
  bool awake_ = true;
  // Receiver (probe drives): the level and where it last changed.
  bool level_ = false;
  double edgeAt_ = 0;
  bool inFrame_ = false;
  std::vector<bool> bits_;  // the frame's bits (at most kMaxBits kept)
  size_t count_ = 0;        // bits in the frame
  bool onlyZeros_ = true;
  std::string bad_;     // why the frame is no telegram
  double frameUs_ = 0;  // device time of the frame's pulses, and their nominal cells
  unsigned frameCells_ = 0;
  double cellUs_ = 0;                               // the probe's cell in device time, from telegram 9
  bool wordMode_ = false;                           // the probe sends a block word (after telegram 9)
  std::vector<std::pair<double, bool>> wordEdges_;  // a block word's level changes
  double drivenAt_ = 0;
  // Reply: waiting for the line turn, then level changes in real time from low.
  bool pending_ = false;
  QlkReply next_;
  std::vector<double> edges_;
  // UART
  bool uartEcho_ = false;
  std::deque<uint8_t> uartReply_;
  enum class Rx { Idle, Byte, Break, WaitHigh } rx_ = Rx::Idle;
  double rxStart_ = 0, rxNext_ = 0;
  int rxIndex_ = 0;
  unsigned rxByte_ = 0;
  std::vector<uint8_t> rxTurn_;  // bytes received since the last line turn
  std::deque<uint8_t> rxLog_;    // the last bytes received, for `state`
  unsigned breaks_ = 0, rxErrors_ = 0;
  std::vector<bool> tx_;
  double txStart_ = 0;
};

}  // namespace sim
