// A device access object for tests of the device slot and the family interfaces: no probe, every
// operation answers 0 unless a test overrides it or sets `fail` (the status the next operation
// returns). It keeps the pins it was asked to drive and logs the operations by name.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "zan/probe/JouDeviceAccess.h"

// Stands in for a device access object: a test presets the answer fields, runs the code under
// test, then reads back what was recorded. Operations that answer a status normally end in Take,
// which logs the name and hands out the armed failure. Recorded state and out parameters are
// written before that, so they change even when the call reports a failure. Queue operations
// record their arguments at once and Execute runs nothing, so the log shows the order of calls,
// not effects on a device.
struct FakeDeviceAccess : CJouDeviceAccess {
  uint32_t kind = JQX_IF_JTAG;
  // 0 stands for no device: DetectInterface then finds nothing, whatever detectAfter says.
  uint32_t jtagId = 0;
  uint32_t clock = 400000;
  uint32_t outputs = 0x10010000;  // reset line and TRST released
  bool swd = false;
  std::vector<uint32_t> setPins;   // every SetPins word
  std::vector<uint32_t> queuedPins;  // every QueuePins word
  std::vector<std::string> log;
  // Calls that return before reaching Take, such as QueueTms with a kind other than JTAG, leave
  // this armed for a later operation.
  uint32_t fail = 0;  // returned once by the next operation that answers a status
  uint32_t direction = 0;  // what GetPins reports as the direction word
  // With 3, calls 1 and 2 report nothing and call 3 finds the device, provided jtagId is not 0.
  int detectAfter = 0;     // DetectInterface finds the device only from this call on (0: at once)
  int detectCalls = 0;
  std::vector<uint32_t> clocks;  // QueueClock arguments
  std::vector<uint32_t> waits;   // QueueWaitClocks arguments
  struct Shift {
    uint32_t bits;
    bool keep;
  };
  std::vector<Shift> shifts;              // QueueDrShift arguments
  std::vector<uint32_t> lineWords;        // what GetQlkLine hands out
  uint64_t replyValue = 0;                // what GetQlkReply hands out

  // Clears the status as it hands it out: with fail = 5, Open answers 5 and a following Attach
  // answers 0, and both names are in the log.
  uint32_t Take(const char* name) {
    log.push_back(name);
    const uint32_t st = fail;
    fail = 0;
    return st;
  }

  uint32_t GetVersion() override { return 0x300; }
  // Does not delete the object; its owner still has to, and the log shows a plain "Close".
  void Destroy() override { Close(); }
  bool IsSimulator() override { return false; }
  bool IsSwdOnQlkPins() override { return swd; }
  uint32_t Open() override { return Take("Open"); }
  uint32_t DetectInterface(uint8_t* found) override {
    ++detectCalls;
    *found = jtagId != 0 && detectCalls >= detectAfter;
    return Take("DetectInterface");
  }
  // An id of 0 keeps the present jtagId. Another id is stored even if the call answers a failure,
  // so a later DetectInterface can find the device.
  uint32_t Attach(uint32_t id) override {
    if (id) jtagId = id;
    return Take("Attach");
  }
  // Returns no status, so an armed failure passes over it to the next operation; BeginBatch does
  // the same.
  void Close() override { log.push_back("Close"); }
  uint32_t GetEcfInfo(zan_ecf_info* info) override {
    *info = zan_ecf_info{};
    return Take("GetEcfInfo");
  }
  uint32_t GetInterface() override { return kind; }
  void GetVersions(uint8_t major[3], uint8_t minor[3]) override {
    const uint8_t ma[3] = {5, 1, 2}, mi[3] = {0, 3, 4};
    std::memcpy(major, ma, 3);
    std::memcpy(minor, mi, 3);
  }
  uint32_t GetJtagId() override { return jtagId; }
  uint32_t GetClock() override { return clock; }
  // Changes what GetClock reports, unlike QueueClock, which just records its argument.
  uint32_t SetClock(uint32_t hz) override {
    clock = hz;
    return Take("SetClock");
  }
  uint32_t ResetTap(bool, uint8_t* noAnswer) override {
    *noAnswer = 0;
    return Take("ResetTap");
  }
  // Bits 8 to 11 are readable but not drivable (0xF0FF against 0xFFFF in the low half). SetPins
  // does not apply these masks.
  void GetPinMasks(uint32_t* drivable, uint32_t* readable) override {
    *drivable = 0x0020F0FF;
    *readable = 0x0020FFFF;
  }
  // The parameter hides the member of the same name, hence this->direction in the body.
  uint32_t GetPins(uint32_t* value, uint32_t* direction) override {
    *value = outputs;
    *direction = this->direction;
    return Take("GetPins");
  }
  uint32_t GetPinOutputs() override { return outputs; }
  // Takes the word whole as the new outputs, so GetPins and GetPinOutputs report it from then on.
  // The other two arguments are ignored and nothing is written through the pointer.
  uint32_t SetPins(uint32_t word, int32_t, uint32_t*) override {
    setPins.push_back(word);
    outputs = word;
    return Take("SetPins");
  }
  // Does not empty the recorded vectors: they grow over all batches until the test clears them.
  void BeginBatch() override { log.push_back("BeginBatch"); }
  uint32_t QueueClock(uint32_t hz) override {
    clocks.push_back(hz);
    return Take("QueueClock");
  }
  uint32_t QueueWaitClocks(uint32_t count) override {
    waits.push_back(count);
    return Take("QueueWaitClocks");
  }
  uint32_t QueueDelay(uint32_t, bool) override { return Take("QueueDelay"); }
  // Leaves outputs alone, even after Execute; a test looks in queuedPins for these words.
  uint32_t QueuePins(uint32_t word) override {
    queuedPins.push_back(word);
    return Take("QueuePins");
  }
  // For a kind other than JTAG this refuses without a log entry, so a test can tell a refused call
  // from one that was taken.
  uint32_t QueueTrst(bool) override { return kind == JQX_IF_JTAG ? Take("QueueTrst") : JQX_E_NOT_AVAILABLE; }
  uint32_t QueueTms(uint32_t, uint64_t) override { return kind == JQX_IF_JTAG ? Take("QueueTms") : JQX_E_NOT_AVAILABLE; }
  uint32_t QueueIrScan(uint32_t, uint64_t) override { return Take("QueueIrScan"); }
  uint32_t QueueDrCapture(uint32_t) override { return Take("QueueDrCapture"); }
  uint32_t QueueDrScanOut(uint32_t, const uint8_t*) override { return Take("QueueDrScanOut"); }
  // Keeps the length and the flag but not the data bits.
  uint32_t QueueDrShift(uint32_t bits, const uint8_t*, bool keep) override {
    shifts.push_back({bits, keep});
    return Take("QueueDrShift");
  }
  uint32_t Execute() override { return Take("Execute"); }
  // Rounds up to whole bytes: 9 bits need 2, so a capacity of 1 is refused before data is touched,
  // with no log entry and fail still armed. Otherwise the scan reads as zeros.
  uint32_t GetScanResult(uint32_t bits, uint8_t* data, uint32_t capacity) override {
    const uint32_t n = (bits + 7) / 8;
    if (n > capacity) return JQX_E_PROBE;
    std::memset(data, 0, n);
    return Take("GetScanResult");
  }
  uint32_t QueueSwdRequest(bool, bool, uint32_t, uint32_t) override { return Take("QueueSwdRequest"); }
  uint32_t QueueSwdLineReset() override { return Take("QueueSwdLineReset"); }
  uint32_t GetSwdResult(uint32_t* data) override {
    *data = 0;
    return Take("GetSwdResult");
  }
  uint32_t QueueQlkTelegram(uint32_t, uint32_t, uint32_t, uint64_t) override { return Take("QueueQlkTelegram"); }
  uint32_t QueueVglWords(const uint32_t*, uint32_t) override { return Take("QueueVglWords"); }
  // Copies as many words as fit and reports their size in bytes: 3 words in lineWords and a
  // capacity of 2 give 2 words and a count of 8. lineWords is not used up, so the next call hands
  // out the same words.
  uint32_t GetQlkLine(uint32_t, uint32_t* words, uint32_t capacity, uint32_t* byteCount) override {
    const uint32_t n = std::min<uint32_t>(capacity, static_cast<uint32_t>(lineWords.size()));
    std::copy(lineWords.begin(), lineWords.begin() + n, words);
    *byteCount = 4 * n;
    return Take("GetQlkLine");
  }
  uint32_t GetQlkReply(uint64_t* value) override {
    *value = replyValue;
    return Take("GetQlkReply");
  }
  uint32_t GetXwpResult(uint16_t* bytesDone) override {
    *bytesDone = 0;
    return Take("GetXwpResult");
  }
  uint32_t QueueRegisterRead(uint32_t, uint32_t) override { return Take("QueueRegisterRead"); }
  uint32_t QueueRegisterWrite(uint32_t, uint32_t, uint32_t) override { return Take("QueueRegisterWrite"); }
  uint32_t GetRegisterRead(uint32_t, uint32_t* value) override {
    *value = 0;
    return Take("GetRegisterRead");
  }
  uint32_t GetRegisterWriteStatus(uint32_t) override { return Take("GetRegisterWriteStatus"); }
  void SetTurnaroundClocks(uint32_t) override {}
  uint32_t SendXwpWakeUp(uint32_t) override { return Take("SendXwpWakeUp"); }
  bool IsUartCapable() override { return false; }
  bool UartEnter() override { return false; }
  uint32_t UartLeave() override { return Take("UartLeave"); }
  // Stays 0 whatever UartSetConfig was given.
  uint32_t UartGetConfig() override { return 0; }
  uint32_t UartSetConfig(uint32_t) override { return Take("UartSetConfig"); }
  uint32_t UartSyncBreak(uint32_t) override { return Take("UartSyncBreak"); }
  uint32_t UartReceive(uint8_t*, uint32_t, uint32_t* count) override {
    *count = 0;
    return Take("UartReceive");
  }
  // Reports the whole length as sent even when the status is a failure.
  uint32_t UartTransmit(const uint8_t*, uint32_t length, uint32_t* count) override {
    *count = length;
    return Take("UartTransmit");
  }
};
