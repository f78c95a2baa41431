// The USB chip server's own probe: channel A of an FT2232 chip driven through the MPSSE engine.
// It opens a probe by its USB description, knows the probe kinds and their pin maps (the
// probe-independent control word), sets the clock, reads the JTAG ID and runs the batches of
// the device handlers. The QLK wire mode's telegrams come with their own code; until then every
// QLK-only operation answers JDA_NOT_AVAILABLE.
#pragma once

#include <cstdint>
#include <vector>

#include "zan/chipserver/JdaProbe.h"
#include "zan/chipserver/MpsseEngine.h"

// Probe kinds by USB id (the maker's vendor id and the product ids of the probe models).
enum class JdaProbeKind { A, B, C, D, Other };

JdaProbeKind jda_probe_kind(uint32_t usbId);
// The raw GPIO word of a control word (bits 0-3 ADBUS4-7, 4-7 ACBUS0-3, 24-27 ADBUS0-3) and the
// control view of a raw word (the GPIO pins only).
uint32_t jda_raw_of_control(uint32_t control, JdaProbeKind kind, uint32_t wireMode);
uint32_t jda_control_of_raw(uint32_t raw, JdaProbeKind kind, uint32_t wireMode);

// The USB description prefixes a probe must carry, unless names are ignored.
constexpr const char* JDA_JTAG_PREFIX = "ZAN JTAG over USB ";
constexpr const char* JDA_QLK_PREFIX = "ZAN QLK over USB ";
constexpr uint32_t JDA_DEFAULT_REPLY_WAIT = 34;

// QLK telegram codes this probe sends.
enum : uint32_t {
  JDA_QLK_SWAP_DR = 2,
  JDA_QLK_MORE_DR = 4,
  JDA_QLK_CLIENT_WRITE = 8,
  JDA_QLK_SET_IR = 19,
  JDA_QLK_JTAG_RESET = 21,
  JDA_QLK_SET_DR = 22,
  JDA_QLK_CLIENT_READ = 26,
  JDA_QLK_CLIENT_SET = 28,
};
// Decodes the `bytes` bytes of a QLK reply with `n` data bits: 0, JDA_NO_QLK_REPLY (no start
// bit) or JDA_QLK_CRC (CRC or trailing bits wrong); `data` gets the data (at most 32 bits).
uint32_t jda_qlk_decode(const uint8_t* s, uint32_t bytes, uint32_t n, uint32_t* data);
constexpr uint32_t JDA_MAX_REPLY_WAIT = 1023;
// The longest IR shift the probe carries in a batch of its own: on JTAG a shift-out that fits the
// MPSSE command buffer with its walks, on the QLK wire the data of one "jtag_setIR" telegram.
constexpr uint32_t JDA_JTAG_MAX_IR_BITS = 8 * (MPSSE_BUFFER_SIZE - 1 - 18);
constexpr uint32_t JDA_QLK_MAX_IR_BITS = 62;

class CJdaFt2232 final : public CJdaProbe {
 public:
  CJdaFt2232() = default;
  ~CJdaFt2232() { Close(); }
  CJdaFt2232(const CJdaFt2232&) = delete;
  CJdaFt2232& operator=(const CJdaFt2232&) = delete;

  uint32_t GetApiVersion() override { return JDA_API_VERSION; }
  void Release() override { Close(); }
  uint32_t Open(uint32_t wireMode, const uint8_t* ignoreName) override;
  uint32_t CheckDevice(bool* found, bool scan, uint32_t presetId) override;
  uint32_t Close() override;
  uint32_t GetInfo(uint8_t* info168) override;
  uint32_t SpecialConnect(uint32_t guard, uint32_t id) override;
  uint32_t GetVersions(uint8_t* first3, uint8_t* second3) override;
  uint32_t GetId(uint32_t* id) override;
  uint32_t GetClock(uint32_t* hz) override;
  uint32_t SetClock(uint32_t hz) override;
  uint32_t IdleClocks(uint32_t count) override;
  uint32_t ResetTap(bool tmsReset) override;
  uint32_t GetPinCaps(uint32_t* inputs, uint32_t* outputs) override;
  uint32_t ReadPins(uint32_t* levels, uint32_t* inputs) override;
  uint32_t GetControlWord() override;
  uint32_t SetControlWord(uint32_t word, uint32_t mask, uint32_t* inputs) override;
  uint32_t Begin() override;
  uint32_t SetPinsTimed(uint32_t word, uint32_t durationUs) override;
  uint32_t GoTestLogicReset(bool clock) override;
  uint32_t ShiftIr(uint32_t bits, uint32_t value) override;
  uint32_t ReadDr(uint32_t bits) override;
  uint32_t WriteDr(uint32_t bits, const uint8_t* data) override;
  uint32_t ShiftDr(uint32_t bits, const uint8_t* data, bool more) override;
  uint32_t Execute() override;
  uint32_t FetchResult(uint32_t bits, const uint8_t** data) override;
  uint32_t QlkTelegram(uint32_t command, uint32_t replyBits, uint32_t dataBits, const uint8_t* data) override;
  uint32_t QlkReply(uint32_t command, uint32_t* data) override;
  uint32_t IoInstruction(uint32_t code, uint32_t replyWidth) override;
  uint32_t IoInstructionData(uint32_t code, uint32_t width, const uint8_t* data) override;
  uint32_t IoReply(uint32_t code, uint32_t width, uint32_t* data) override;
  uint32_t IoStatus(uint32_t code, uint32_t width) override;
  uint32_t SetReplyWait(uint32_t bits) override;
  uint32_t GetReplyWait(uint32_t* bits) override;

  bool IsOpen() const { return ctx_.handle != nullptr; }
  JdaProbeKind Kind() const { return kind_; }
  uint32_t WireMode() const { return wireMode_; }
  // The engine's TAP state (tests compare it with the chip's).
  uint32_t TapState() const { return ctx_.tapState; }
  const CMpsseContext& Context() const { return ctx_; }

 private:
  // Read the JTAG ID (on the QLK wire through its telegrams); false when the batch failed
  // (`found` tells whether an ID was read).
  bool IdScan(bool* found);
  bool QlkIdRead(bool* found);
  uint32_t DriveValueWord();
  // The next `bytes` bytes of the results, or null when the batch delivered fewer.
  const uint8_t* Take(uint32_t bytes);
  uint32_t IoBits(uint32_t width) const;
  // A data scan in QLK mode: swapDR up to 32 bits, else moreDR words and a closing swapDR.
  uint32_t QlkDataScan(uint32_t bits, const uint8_t* data, bool more);
  static constexpr uint16_t kQlkMark = 0x4000;
  static constexpr uint16_t kClosingMark = 0xC000;  // a closing swapDR nobody fetches
  // Checks the echo and the reply start of an IO read-back; `start` gets the start bit's index.
  uint32_t IoCheck(const uint8_t* s, uint32_t code, uint32_t firstBit, uint32_t lastBit, uint32_t* start) const;

  CMpsseContext ctx_;
  uint32_t wireMode_ = JDA_WIRE_JTAG;
  JdaProbeKind kind_ = JdaProbeKind::Other;
  bool pinSetup_ = false;
  bool pinsApplied_ = false;
  uint32_t usbId_ = 0;
  uint32_t inputWord_ = 0;
  uint32_t valueWord_ = 0;
  uint32_t deviceId_ = 0;
  uint32_t clock_ = 0;
  uint32_t replyWait_ = JDA_DEFAULT_REPLY_WAIT;
  std::vector<uint8_t> results_ = std::vector<uint8_t>(MPSSE_BUFFER_SIZE);
  uint32_t resultBytes_ = 0;
  uint32_t cursor_ = 0;
  // One entry per read step: byte count, bit 14 a QLK reply, bit 15 an IO instruction.
  std::vector<uint16_t> resultList_;
  size_t resultIndex_ = 0;
};
