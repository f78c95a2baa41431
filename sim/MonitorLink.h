// The 8-bit family's monitor link (sim/boards/MAKER-DEVICES.md, "8-bit family"): 16-bit words
// through the maker's IO register while client select 0 is chosen, on JTAG and on QLK alike. Words
// in carry bytes (bit 14, the byte in bits 4-11), the link start, the break request and the
// frame's closing word; words out carry the link bit (the monitor runs) and at most one byte of
// the monitor's answer. The monitor takes request frames byte by byte and answers each byte as it
// takes it.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "sim/Board.h"
#include "sim/BravelTarget.h"
#include "sim/Faults.h"
#include "sim/Trace.h"

namespace sim {

class MonitorLink {
 public:
  static constexpr uint16_t kIdle = 0, kLinkStart = 0x8A50, kLinkStart2 = 0x0A51, kBreak = 0x2A50, kClosing = 0x0020;
  static constexpr uint16_t kOutLink = 0x0002, kOutByte = 0x0008;
  static constexpr uint8_t kFrameEnd = 0x02;  // the byte of the frame-end word 0x4020
  static constexpr uint8_t kStatusChecksum = 1, kStatusCommand = 2, kStatusAddress = 4;

  MonitorLink(const Board& board, BravelTarget& target, Faults& faults, Trace& trace);

  // A data scan through the link begins: the word the device shifts out.
  uint16_t Capture();
  // The 16-bit word the scan brought in (at Update-DR).
  void Word(uint16_t word);
  // A scan of another length: traced, nothing done.
  void BadLength(unsigned bits);

  bool LinkUp() const { return linkUp_; }
  std::string StateText() const;

 private:
  enum class Stage { Idle, AddrHigh, AddrLow, Count, Body, Sequence, Checksum, FrameEnd, Closing };
  struct OutByte {
    uint8_t value;
    unsigned delay;  // words it waits at the head of the queue
  };
  void Byte(uint8_t b);
  void Answer(uint8_t b, unsigned delay = 0);
  void HeaderDone();
  void Finish(uint8_t checksum);
  void Drop(const char* why);
  void Reset();
  void ApplyPending();
  unsigned LongOpWords() const;

  const BravelSetup& setup_;
  BravelTarget& target_;
  Faults& faults_;
  Trace& trace_;
  bool linkUp_ = false;
  std::deque<OutByte> out_;
  BravelTarget::Action pending_ = BravelTarget::Action::None;
  // The frame being taken.
  Stage stage_ = Stage::Idle;
  uint8_t command_ = 0;
  uint32_t address_ = 0;
  unsigned count_ = 0, taken_ = 0;
  uint8_t status_ = 0;
  uint8_t requestXor_ = 0;  // XOR of the request bytes so far
  uint8_t answerXor_ = 0;   // XOR of the answer bytes so far
  bool corruptEcho_ = false;
  std::vector<uint8_t> writes_;  // data bytes, written once the checksum holds
  unsigned resets_ = 0;          // resets seen, so that a frame that resets the device stops
};

}  // namespace sim
