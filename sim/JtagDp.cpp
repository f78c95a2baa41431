#include "sim/JtagDp.h"

namespace sim {

namespace {
const char* DpName(unsigned a) {
  static const char* names[] = {"DP0", "CTRL/STAT", "SELECT", "RDBUFF"};
  return names[(a >> 2) & 3];
}
}  // namespace

void JtagDp::Reset() {
  ctrl_ = 0;
  select_ = 0;
  result_ = 0;
  readOk_ = false;
  ignoreUpdate_ = false;
  ap_.Reset();
}

uint32_t JtagDp::CtrlStat() const {
  uint32_t v = ctrl_;
  // The power domains acknowledge their requests at once.
  if (v & kDbgPwrUpReq) v |= kDbgPwrUpAck;
  if (v & kSysPwrUpReq) v |= kSysPwrUpAck;
  if (v & kDbgRstReq) v |= kDbgRstAck;
  if (readOk_) v |= kReadOk;
  return v;
}

uint64_t JtagDp::Capture(unsigned ir) {
  if (faults_.noDapInReset && inReset_) {
    ignoreUpdate_ = true;
    lastAck_ = kAckNone;
    trace_.Log(Layer::Dap, "capture: no answer while in reset");
    return 0x7FFFFFFFFULL;
  }
  if (ir != kAbort && faults_.dapWait > 0) {
    --faults_.dapWait;
    ignoreUpdate_ = true;
    lastAck_ = kAckWait;
    trace_.Log(Layer::Dap, "capture: ack WAIT (injected)");
    return kAckWait;
  }
  ignoreUpdate_ = false;
  lastAck_ = kAckOk;
  return (static_cast<uint64_t>(result_) << 3) | kAckOk;
}

void JtagDp::Update(unsigned ir, uint64_t value) {
  bool read = value & 1U;
  unsigned a = static_cast<unsigned>((value >> 1) & 3U) << 2;
  uint32_t data = static_cast<uint32_t>(value >> 3);
  if (ignoreUpdate_) {
    // A request in a scan answered WAIT (or not at all) is not acted on; an overrun is sticky
    // when overrun detection is on.
    if (lastAck_ == kAckWait && (ctrl_ & kOrunDetect)) ctrl_ |= kStickyOrun;
    return;
  }
  if (ir == kAbort) {
    if ((value & 7U) != 0) return;  // ABORT is only ever written with A = 0, RnW = 0
    trace_.Log(Layer::Dap, "ABORT <- 0x%08X", data);
    if (data & 1U) faults_.dapWait = 0;  // DAPABORT ends a stalled transaction
    if (data & (1U << 1)) ctrl_ &= ~kStickyCmp;
    if (data & (1U << 2)) ctrl_ &= ~kStickyErr;
    if (data & (1U << 4)) ctrl_ &= ~kStickyOrun;
    return;
  }
  if (ir == kDpacc) {
    if (read) {
      result_ = ReadDp(a);
      trace_.Log(Layer::Dap, "DP read %s -> 0x%08X (ack OK)", DpName(a), result_);
    } else {
      trace_.Log(Layer::Dap, "DP write %s <- 0x%08X (ack OK)", DpName(a), data);
      WriteDp(a, data);
    }
    return;
  }
  if (ir == kApacc) AccessAp(read, a, data);
}

uint32_t JtagDp::ReadDp(unsigned a) {
  switch (a) {
    case 0x4: return CtrlStat();
    case 0x8: return select_;
    default: return 0;  // address 0 is reserved and RDBUFF reads as zero on a JTAG-DP
  }
}

void JtagDp::WriteDp(unsigned a, uint32_t value) {
  switch (a) {
    case 0x4: {
      // Sticky flags clear by writing one; the rest is read/write.
      uint32_t sticky = ctrl_ & (kStickyOrun | kStickyCmp | kStickyErr);
      sticky &= ~(value & (kStickyOrun | kStickyCmp | kStickyErr));
      ctrl_ = (value & (kOrunDetect | 0xCU | 0x00FFFF00U | kDbgRstReq | kDbgPwrUpReq | kSysPwrUpReq)) | sticky;
      break;
    }
    case 0x8: select_ = value & 0xFF0000FFU; break;
    default: break;
  }
}

void JtagDp::AccessAp(bool read, unsigned a, uint32_t value) {
  uint8_t reg = static_cast<uint8_t>((select_ & 0xF0U) | a);
  unsigned apsel = select_ >> 24;
  if (ctrl_ & (kStickyErr | kStickyOrun | kStickyCmp)) {
    // With a sticky flag set the port discards access port transactions.
    result_ = 0;
    trace_.Log(Layer::Dap, "AP%u %s 0x%02X discarded (sticky flag set)", apsel, read ? "read" : "write", reg);
    return;
  }
  bool ok = true;
  uint32_t v = 0;
  if (!(CtrlStat() & kDbgPwrUpAck)) {
    ok = false;  // the debug domain is powered down
  } else if (apsel != 0) {
    v = 0;  // no access port there
  } else if (read) {
    ok = ap_.Read(reg, &v);
  } else {
    ok = ap_.Write(reg, value);
  }
  if (read) {
    result_ = v;
    readOk_ = ok;
  }
  if (!ok) ctrl_ |= kStickyErr;
  if (read)
    trace_.Log(Layer::Dap, "AP%u read 0x%02X -> 0x%08X%s", apsel, reg, v, ok ? "" : " FAULT (STICKYERR)");
  else
    trace_.Log(Layer::Dap, "AP%u write 0x%02X <- 0x%08X%s", apsel, reg, value, ok ? "" : " FAULT (STICKYERR)");
}

}  // namespace sim
