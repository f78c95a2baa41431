// Test helper: drives a JtagChain bit by bit the way a probe would, starting and ending every
// scan in Run-Test/Idle, and builds ADIv5 DPACC/APACC requests for the two-TAP chain.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "sim/JtagChain.h"

namespace sim::test {

class ChainDriver {
 public:
  explicit ChainDriver(JtagChain& chain) : chain_(chain) {}

  void Tms(std::initializer_list<int> bits) {
    for (int b : bits) chain_.Clock(b != 0, true);
  }
  void ResetToIdle() { Tms({1, 1, 1, 1, 1, 0}); }

  // From Run-Test/Idle: shifts `bits` bits of `value` (LSB first) through IR or DR and returns
  // the bits that came out; ends in Run-Test/Idle.
  uint64_t Scan(bool ir, uint64_t value, unsigned bits) {
    Tms({1});
    if (ir) Tms({1});
    Tms({0, 0});  // Capture, then Shift
    uint64_t out = 0;
    for (unsigned i = 0; i < bits; ++i) {
      bool last = i + 1 == bits;
      if (chain_.Clock(last, (value >> i) & 1U)) out |= 1ULL << i;
    }
    Tms({1, 0});  // Update, Run-Test/Idle
    return out;
  }
  uint64_t Ir(uint32_t value, unsigned bits = 12) { return Scan(true, value, bits); }
  uint64_t Dr(uint64_t value, unsigned bits) { return Scan(false, value, bits); }

  // One DPACC (dp = true) or APACC scan with the vendor TAP in bypass; selects the instruction
  // first when it changes. Returns the DP's 35 captured bits: ack in 0-2, data in 3-34.
  uint64_t Acc(bool dp, bool read, unsigned addr, uint32_t data = 0) {
    uint32_t ir = 0xFF0U | (dp ? 0xAU : 0xBU);
    if (ir != ir_) Ir(ir), ir_ = ir;
    uint64_t request = (read ? 1U : 0U) | (((addr >> 2) & 3U) << 1) | (static_cast<uint64_t>(data) << 3);
    return Dr(request, 36) & 0x7FFFFFFFFULL;
  }
  void Abort(uint32_t data) {
    Ir(0xFF8), ir_ = 0xFF8;
    Dr(static_cast<uint64_t>(data) << 3, 36);
  }
  // DP register write, and a read that returns the value (a second scan collects the posted
  // result; its acknowledge is checked by the caller through LastAck()).
  uint64_t DpWrite(unsigned addr, uint32_t v) { return last_ = Acc(true, false, addr, v); }
  uint32_t DpRead(unsigned addr) {
    Acc(true, true, addr);
    last_ = Acc(true, true, 0xC);  // RDBUFF: the scan returns the previous read's value
    return static_cast<uint32_t>(last_ >> 3);
  }
  // AP register access at (bank | A[3:2]); SELECT is written when the bank changes.
  void ApWrite(unsigned addr, uint32_t v) {
    Bank(addr);
    last_ = Acc(false, false, addr & 0xC, v);
  }
  uint32_t ApRead(unsigned addr) {
    Bank(addr);
    Acc(false, true, addr & 0xC);
    last_ = Acc(true, true, 0xC);
    return static_cast<uint32_t>(last_ >> 3);
  }
  uint32_t LastAck() const { return static_cast<uint32_t>(last_ & 7U); }
  void PowerUp() { DpWrite(0x4, 0x50000032); }
  uint32_t MemRead(uint32_t addr, uint32_t csw = 0xA3000002) {
    ApWrite(0x00, csw);
    ApWrite(0x04, addr);
    return ApRead(0x0C);
  }
  void MemWrite(uint32_t addr, uint32_t v, uint32_t csw = 0xA3000002) {
    ApWrite(0x00, csw);
    ApWrite(0x04, addr);
    ApWrite(0x0C, v);
  }

 private:
  void Bank(unsigned addr) {
    uint32_t select = addr & 0xF0U;
    if (select != select_) DpWrite(0x8, select), select_ = select;
  }
  JtagChain& chain_;
  uint32_t ir_ = 0;
  uint32_t select_ = 0xFFFFFFFF;
  uint64_t last_ = 0;
};

}  // namespace sim::test
