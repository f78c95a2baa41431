// CJqxDevAccHdlSim: the transport of a device slot that talks to an HDL simulation of the device
// instead of a probe. The simulator offers a text command interface over TCP: pin levels and QLK
// telegrams become text commands ("drive ...", "qlk_telegram ..."), clock settings are answered
// with a fixed 1000 Hz. Only the QLK interface is simulated.
//
// Every command is an ASCII text sent without a NUL; every answer is one NUL-terminated text.
// A failed send, an answer that does not come within 60 s or that is not exactly one text
// closes the socket and marks the connection broken; the next Execute reports 0xE001 once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zan/probe/JqxDevAccFtdi.h"
#include "zan/probe/ZanSimHost.h"

class CJqxDevAccHdlSim : public CJqxDevAccFtdi {
 public:
  static constexpr size_t kAnswerSize = 4000;
  static constexpr uint32_t kClock = 1000;

  CJqxDevAccHdlSim() = default;
  ~CJqxDevAccHdlSim() override;

  // Connects to the simulator at `host`: waits up to 2000 ms for the connection, expects a
  // greeting containing "Welcome!", then sends "release". 0 on success, else the error class:
  // ZAN_ERR_TIMEOUT when the connection did not come in time, ZAN_ERR_FATAL otherwise.
  zan_error_word Connect(const zan_sim_host& host);
  bool Connected() const { return fd_ >= 0; }

  // ---- Operations in slot order (see CJqxDevAccFtdi) -------------------------------------
  bool IsSimulator() const override { return true; }
  void Close() override;
  uint32_t ClockDivisor(uint32_t hz, uint32_t* divisor) override;
  uint32_t SetClock(uint32_t hz, uint32_t* divisor) override;
  uint32_t ReadPins(uint32_t* word) override;
  void BeginBatch() override;
  uint32_t QueueClock(uint32_t hz, uint32_t* divisor) override;
  uint32_t QueueWaitClocks(uint32_t count, bool lineFlag) override;
  uint32_t QueuePins(uint32_t pinWord, uint32_t directionWord) override;
  uint32_t QueueTapReset(bool tmsReset) override;
  uint32_t QueueIdleBits() override;
  uint32_t Execute() override;
  // The simulator form of a QLK telegram: the telegram's bits (low and high word) and length,
  // and the reply bits expected. The reply words are read back with GetQlkReply / GetQlkLine.
  uint32_t QueueSimTelegram(uint32_t low, uint32_t high, uint32_t lengthBits, uint32_t replyBits);

  // The current pin word and its second word (what QueuePins last took).
  void SetPinWords(uint32_t pins, uint32_t second) {
    pins_ = pins;
    second_ = second;
  }
  // The simulator's last answer text.
  const std::string& Answer() const { return answer_text_; }
  // The drive command for a pin word.
  static std::string DriveCommand(uint32_t pins);
  // Bounds the wait for each answer (60 s; tests shorten it).
  void SetAnswerTimeoutMs(int ms) { answerTimeoutMs_ = ms; }

 private:
  struct ConnectState;
  // Sends one command and receives its answer; false (and the connection broken) on failure.
  bool Command(const std::string& text);
  bool ReceiveAnswer(int timeoutMs);
  void Break();

  zan_sim_host host_{};
  int fd_ = -1;
  std::shared_ptr<ConnectState> connect_;
  std::string answer_text_;
  uint32_t pins_ = 0, second_ = 0;
  bool broken_ = false;
  int answerTimeoutMs_ = 60000;
};
