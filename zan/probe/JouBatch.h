// JouBatch: one batch on the device access with a sticky status, for the device access object
// and the family interfaces. Each step runs only while every earlier one succeeded, and the
// first failure is kept; Execute sends the batch only when everything was queued; the results
// are read after it, in the order the items were queued, through the device access as ever.
//
//   JouBatch b(access);                       // BeginBatch
//   b.IrScan(4, 0xE).DrCapture(64).Execute().ScanResult(64, id, sizeof id);
//   if (b.status()) return b.status();        // the first failure, or 0
//
// A step of the caller's own (a family's register access, a transport call) goes through Then.
#pragma once

#include <cstdint>
#include <utility>

#include "zan/probe/JouDeviceAccess.h"

class JouBatch {
 public:
  JouBatch() = default;
  explicit JouBatch(CJouDeviceAccess* access) { Begin(access); }

  // Starts a batch on `access`: the results of the previous one are dropped, the status cleared.
  void Begin(CJouDeviceAccess* access) {
    access_ = access;
    status_ = 0;
    access_->BeginBatch();
  }
  // The first failure of the batch so far, or 0.
  uint32_t status() const { return status_; }
  bool ok() const { return status_ == 0; }

  // Runs `step` (which answers a status) unless an earlier step failed, and keeps its status.
  template <class F>
  JouBatch& Then(F&& step) {
    if (status_ == 0) status_ = std::forward<F>(step)();
    return *this;
  }

  JouBatch& Clock(uint32_t hz) { return Then([&] { return access_->QueueClock(hz); }); }
  JouBatch& WaitClocks(uint32_t count) { return Then([&] { return access_->QueueWaitClocks(count); }); }
  JouBatch& Delay(uint32_t us, bool lineFlag) { return Then([&] { return access_->QueueDelay(us, lineFlag); }); }
  JouBatch& Pins(uint32_t word) { return Then([&] { return access_->QueuePins(word); }); }
  JouBatch& Trst(bool tmsReset) { return Then([&] { return access_->QueueTrst(tmsReset); }); }
  JouBatch& Tms(uint32_t count, uint64_t pattern) { return Then([&] { return access_->QueueTms(count, pattern); }); }
  JouBatch& IrScan(uint32_t bits, uint64_t data) { return Then([&] { return access_->QueueIrScan(bits, data); }); }
  JouBatch& DrCapture(uint32_t bits) { return Then([&] { return access_->QueueDrCapture(bits); }); }
  JouBatch& DrScanOut(uint32_t bits, const uint8_t* data) {
    return Then([&] { return access_->QueueDrScanOut(bits, data); });
  }
  JouBatch& DrShift(uint32_t bits, const uint8_t* data, bool keep) {
    return Then([&] { return access_->QueueDrShift(bits, data, keep); });
  }
  JouBatch& SwdRequest(bool ap, bool read, uint32_t reg, uint32_t data) {
    return Then([&] { return access_->QueueSwdRequest(ap, read, reg, data); });
  }
  JouBatch& SwdLineReset() { return Then([&] { return access_->QueueSwdLineReset(); }); }
  JouBatch& Telegram(uint32_t code, uint32_t dataBits, uint32_t replyBits, uint64_t data) {
    return Then([&] { return access_->QueueQlkTelegram(code, dataBits, replyBits, data); });
  }
  // Sends the batch and reads the answers back, unless something failed before.
  JouBatch& Execute() { return Then([&] { return access_->Execute(); }); }
  // The next scan result, unless something failed before.
  JouBatch& ScanResult(uint32_t bits, uint8_t* data, uint32_t capacity) {
    return Then([&] { return access_->GetScanResult(bits, data, capacity); });
  }

 private:
  CJouDeviceAccess* access_ = nullptr;
  uint32_t status_ = 0;
};
