// ADIv5 JTAG debug port: the DPACC, APACC and ABORT scan registers and the DP registers
// CTRL/STAT, SELECT and RDBUFF, with access port 0 a MEM-AP.
//
// A DPACC/APACC scan is 35 bits. Shifted in: RnW (bit 0), A[3:2] (bits 1-2), data (bits 3-34).
// Captured: the acknowledge (bits 0-2; OK/FAULT 0b010, WAIT 0b001) and the result of the previous
// transaction (bits 3-34): reads are posted, each scan returning what the one before it asked.
#pragma once

#include <cstdint>

#include "sim/Faults.h"
#include "sim/MemAp.h"
#include "sim/Trace.h"

namespace sim {

class JtagDp {
 public:
  static constexpr unsigned kAbort = 0x8, kDpacc = 0xA, kApacc = 0xB, kIdcode = 0xE, kBypass = 0xF;
  static constexpr uint32_t kAckOk = 0x2, kAckWait = 0x1, kAckNone = 0x7;
  // CTRL/STAT bits
  static constexpr uint32_t kOrunDetect = 1U << 0, kStickyOrun = 1U << 1, kStickyCmp = 1U << 4,
                            kStickyErr = 1U << 5, kReadOk = 1U << 6, kDbgRstReq = 1U << 26,
                            kDbgRstAck = 1U << 27, kDbgPwrUpReq = 1U << 28, kDbgPwrUpAck = 1U << 29,
                            kSysPwrUpReq = 1U << 30, kSysPwrUpAck = 1U << 31;

  JtagDp(MemAp& ap, Faults& faults, Trace& trace) : ap_(ap), faults_(faults), trace_(trace) {}

  uint64_t Capture(unsigned ir);
  void Update(unsigned ir, uint64_t value);
  void Reset();  // power-on state
  // The system reset line: with the "no DAP in reset" fault the port stops answering.
  void SetSystemReset(bool asserted) { inReset_ = asserted; }

  uint32_t CtrlStat() const;
  uint32_t Select() const { return select_; }

 private:
  uint32_t ReadDp(unsigned a);
  void WriteDp(unsigned a, uint32_t value);
  void AccessAp(bool read, unsigned a, uint32_t value);

  MemAp& ap_;
  Faults& faults_;
  Trace& trace_;
  uint32_t ctrl_ = 0;       // the writable part of CTRL/STAT and the sticky flags
  uint32_t select_ = 0;
  uint32_t result_ = 0;     // what the next capture returns
  bool readOk_ = false;
  bool ignoreUpdate_ = false;
  uint32_t lastAck_ = kAckOk;
  bool inReset_ = false;
};

}  // namespace sim
