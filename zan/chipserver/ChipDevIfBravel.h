// CChipDevIfBravel: the chip server's handler of the 8-bit (Bravel) devices. It talks to the
// device's debug monitor in 16-bit JTAG data shifts carrying the monitor's frames
// (zan/common/ZanBravelLink.h), checks the answer frames, keeps the 16-byte work area of the
// monitor in a cache, and offers run control through address map 1:
//
//   address  read                 write
//   0        connected flag       -
//   1        last status byte     -
//   2        run state            1 go, 2 step, 3 break (while not connected), 5 reset,
//                                 7, 0x42, 0x43 reset with halt and connect
//   3, 4     work-area high, low  set them
//   16       poll count           set it (at most 20)
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "zan/chipserver/ChipDevIf.h"
#include "zan/common/ZanBravelLink.h"

constexpr uint32_t CHIP_BRAVEL_E_CHECKSUM = 0x0322EC01;
constexpr uint32_t CHIP_BRAVEL_E_FRAME = 0x0322EC02;
constexpr uint32_t CHIP_BRAVEL_E_NO_LINK = 0x0322EC03;
constexpr uint32_t CHIP_BRAVEL_POLL_DEFAULT = 3;
constexpr uint32_t CHIP_BRAVEL_POLL_MAX = 20;
constexpr uint32_t CHIP_BRAVEL_CHUNK = 255;

class CChipDevIfBravel final : public CChipDevIf {
 public:
  uint32_t Attach(CJdaProbe* probe, uint32_t wireMode) override;
  uint32_t Detect(uint32_t* id, bool* identified, bool* changed) override;
  uint32_t InitDevice(const uint32_t* key, uint32_t option, uint8_t* error) override;
  uint32_t Read(uint8_t map, uint32_t address, uint16_t count, uint8_t* buf, uint16_t* done,
                uint8_t* error) override;
  uint32_t Write(uint8_t map, uint32_t address, uint16_t count, const uint8_t* buf, uint16_t* done,
                 uint8_t* error) override;
  const char* GetName() override { return name_; }
  uint32_t GetMapCount(uint32_t* count) override {
    *count = 2;
    return JDA_OK;
  }
  uint32_t GetId1() override { return 0; }
  bool GetResetTime(uint32_t*) override { return false; }
  bool SetResetTime(uint32_t) override { return false; }

  bool Connected() const { return connected_; }
  uint8_t Sequence() const { return sequence_; }
  uint32_t PollCount() const { return poll_; }
  uint16_t StoppedAt() const { return stoppedAt_; }

 private:
  using Frame = bravel::Frame;

  void Begin();
  uint32_t Shift(uint16_t word);
  uint32_t ShiftByte(uint8_t b);
  uint32_t Idle(uint32_t n);
  uint32_t Run();
  bool NextWord(uint16_t* w);
  uint32_t Available() const;
  Frame WriteFrame(uint32_t address, const uint8_t* data, uint32_t count) const {
    return bravel::WriteFrame(address, data, count, variant_ != 0);
  }
  uint32_t QueueHead(Frame& f);
  uint32_t QueueTrailer(Frame& f);
  uint32_t QueueFrame(Frame& f);
  uint32_t Collect(Frame& f, uint32_t want);
  uint32_t Check(Frame& f);
  uint32_t Receive(Frame& f);
  uint32_t AwaitByte(Frame& f, uint32_t want);
  uint32_t WriteChunk(uint32_t address, const uint8_t* data, uint32_t count);
  uint32_t PinReset(bool halt);
  uint32_t MonitorConnect(bool halt);
  uint32_t RunControl(uint8_t value);
  uint32_t Resume(bool step);
  uint32_t Resync(uint32_t idle, bool breakFirst);
  uint32_t ReadsAfterEntry(uint32_t skip, uint32_t idle);
  uint32_t WorkArea() const;

  CJdaProbe* probe_ = nullptr;
  uint32_t id_ = 0;
  const char* name_ = "";
  uint32_t poll_ = CHIP_BRAVEL_POLL_DEFAULT;
  uint8_t variant_ = 0;
  bool firstUse_ = true;
  uint8_t sequence_ = 0;
  std::array<uint8_t, 16> cache_{};
  bool cacheValid_ = false;
  uint32_t cacheAt_ = 0;  // the address the cached bytes were read from (the area may move since)
  bool connected_ = false;
  uint8_t lastStatus_ = 0;
  uint8_t runState_ = 0;
  bool commandReset_ = false;  // a run-control command of the current write reset the device
  uint8_t areaHigh_ = 0xF0, areaLow_ = 0;
  uint16_t stoppedAt_ = 0;
  uint32_t queued_ = 0;
  std::vector<uint16_t> words_;
  size_t next_ = 0;
};
