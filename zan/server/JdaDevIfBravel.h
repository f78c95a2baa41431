// CJdaDevIfBravel: the link engine to the on-chip debug monitor of the 8-bit (Bravel) devices.
// It carries the monitor's byte-serial frames (zan/common/ZanBravelLink.h) in 16-bit data-register
// shifts of the device access, over JTAG or QLK/XWP, checks the monitor's echo of every command,
// and offers connect, the two resets, memory reads and writes, run control and the link wait.
//
// Results: 0, the engine's own link errors (BRAVEL_E_CHECKSUM, BRAVEL_E_ECHO, BRAVEL_E_NO_LINK),
// the QLK reply error 0xE012 for a monitor status of 1, 2 or 4, and device access statuses.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "zan/common/ZanBravelLink.h"

class CJouDeviceAccess;

constexpr uint32_t BRAVEL_E_CHECKSUM = 0xA5D0EC01;  // the answer's checksum differs
constexpr uint32_t BRAVEL_E_ECHO = 0xA5D0EC02;      // echo or length mismatch, or no answer in time
constexpr uint32_t BRAVEL_E_NO_LINK = 0xA5D0EC03;   // the monitor's link is not up

constexpr uint32_t BRAVEL_IDLE_DEFAULT = 3;
constexpr uint32_t BRAVEL_IDLE_MAX = 20;
constexpr uint32_t BRAVEL_BLOCK = 128;
constexpr uint32_t BRAVEL_BLOCK_XWP = 20;
constexpr uint32_t BRAVEL_POLL_LIMIT = 10000;

class CJdaDevIfBravel {
 public:
  // Stores the access, its interface kind and the device's JTAG ID.
  void SetAccess(CJouDeviceAccess* access, uint32_t jtagId);
  // A fresh engine: counter 0, save buffer empty, idle frames 3, first connect pending, the block
  // size of the interface.
  void ResetState();

  uint32_t Connect(bool halt);
  // Resets the device (monitor reset on the monitor-reset parts, else through the pins).
  uint32_t Reset(bool halt);
  // Memory of map 0; `done` gets the bytes done.
  uint32_t Read(uint32_t address, uint32_t count, uint8_t* buffer, uint32_t* done);
  uint32_t Write(uint32_t address, uint32_t count, const uint8_t* data, uint32_t* done);
  // Run control: go and step (step waits for the link again), break.
  uint32_t Go() { return Resume(false); }
  uint32_t Step() { return Resume(true); }
  uint32_t Break();
  // The halted flag, polled through the link when clear.
  uint32_t PollHalted(uint8_t* halted);

  bool Halted() const { return halted_; }
  uint8_t LastStatus() const { return lastStatus_; }
  uint32_t IdleFrames() const { return idle_; }
  bool SetIdleFrames(uint32_t n);
  uint8_t Counter() const { return counter_; }
  void SetCounter(uint8_t c) { counter_ = c; }
  uint32_t BlockSize() const { return block_; }
  void SetProtectedWrite(bool on) { protected_ = on; }
  bool ProtectedWrite() const { return protected_; }
  uint8_t breakHigh = 0xF0, breakLow = 0;
  uint8_t command = 0;  // the run-control command register
  uint16_t StoppedAt() const { return stoppedAt_; }
  bool SaveFilled() const { return saveFilled_; }

 private:
  using Frame = bravel::Frame;

  bool Jtag() const;
  bool HighPage() const;
  bool MonitorResetPart() const;
  uint32_t ControlCell() const;
  uint32_t Control2Cell() const;
  uint32_t WorkArea() const;

  void Begin();
  uint32_t Shift(uint16_t word);
  // A word followed by the idle frames.
  uint32_t ShiftFrame(uint16_t word);
  uint32_t ShiftByte(uint8_t b);
  uint32_t Idle(uint32_t n);
  uint32_t Select();
  // Execute and fetch the word of every shift queued since Begin.
  uint32_t Run();
  // The next fetched word, or false when all are taken.
  bool NextWord(uint16_t* w);
  uint32_t Available() const;
  uint32_t WriteDelayFrames(uint32_t address, uint32_t count) const;

  uint32_t QueueHead(Frame& f);
  uint32_t QueueTrailer(Frame& f);
  uint32_t QueueFrame(Frame& f);
  Frame WriteFrame(uint32_t address, const uint8_t* data, uint32_t count) const {
    return bravel::WriteFrame(address, data, count, protected_);
  }
  // Collects answer bytes from the fetched words until the frame's answer holds `want` bytes.
  uint32_t Collect(Frame& f, uint32_t want);
  uint32_t Verify(Frame& f);
  uint32_t Receive(Frame& f) {
    uint32_t st = Collect(f, AnswerLengthOf(f));
    return st ? st : Verify(f);
  }
  static uint32_t AnswerLengthOf(const Frame& f);
  uint32_t FlowControl(Frame& f, uint32_t sent);
  uint32_t WriteChunk(uint32_t address, const uint8_t* data, uint32_t count);
  uint32_t ReadTarget(uint32_t address, uint32_t count, uint8_t* buffer, uint32_t* done);
  uint32_t WriteTarget(uint32_t address, uint32_t count, const uint8_t* data);
  uint32_t Resume(bool step);
  uint32_t WaitLink(uint32_t n, bool checkLink);
  uint32_t MonitorReset(bool halt);
  uint32_t PinReset(bool halt);

  CJouDeviceAccess* access_ = nullptr;
  uint32_t interface_ = 0;
  uint32_t id_ = 0;
  uint32_t idle_ = BRAVEL_IDLE_DEFAULT;
  uint32_t block_ = BRAVEL_BLOCK;
  uint8_t counter_ = 0;
  bool protected_ = false;
  bool halted_ = false;
  uint8_t lastStatus_ = 0;
  bool firstConnect_ = true;
  std::array<uint8_t, 16> save_{};
  bool saveFilled_ = false;
  uint32_t saveAt_ = 0;  // the address the saved bytes were read from (the area may move since)
  uint16_t stoppedAt_ = 0;
  // The words of the current batch.
  uint32_t queued_ = 0;
  uint32_t selects_ = 0;  // QLK select telegrams of the batch, answered before the words
  std::vector<uint16_t> words_;
  size_t next_ = 0;
};
