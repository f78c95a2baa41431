// The probe interface of the USB chip server: what a probe slot asks of the FT2232 probe it owns
// (CJdaFt2232) and of a probe made by the outside plug-in (entry "createJda"). The operations
// keep their slot order, which is the plug-in's binary interface; a plug-in must answer
// GetApiVersion with JDA_API_VERSION.
//
// Operations 17-31 build and read one batch: Begin, steps, Execute, then one fetch per read step
// in the order of the steps (FetchResult, QlkReply, IoReply, IoStatus).
#pragma once

#include <cstdint>

constexpr uint32_t JDA_API_VERSION = 0x0202;

// Results of the probe operations.
enum : uint32_t {
  JDA_OK = 0,
  JDA_FAILURE = 0xE001,        // the probe failed; its slot closes it
  JDA_NOT_AVAILABLE = 0xE002,  // not found, or not possible in this wire mode
  JDA_NO_REPLY_START = 0xEC00,
  JDA_BAD_ECHO = 0xEC01,
  JDA_STATUS_REPLY = 0xEC02,   // a status byte came with the reply (0x40 reset, 0x80 locked)
  JDA_NO_QLK_REPLY = 0xED00,
  JDA_QLK_CRC = 0xED01,
};

// Wire modes.
constexpr uint32_t JDA_WIRE_JTAG = 1;
constexpr uint32_t JDA_WIRE_QLK = 2;

// The data word a failed read delivers.
constexpr uint32_t JDA_BAD_DATA = 0xEEEEEEEEu;

// Control-word bits that every caller uses.
constexpr uint32_t JDA_CTRL_RESET_0 = 1u << 0;    // a reset line
constexpr uint32_t JDA_CTRL_RESET_16 = 1u << 16;  // the system reset line
constexpr uint32_t JDA_CTRL_LED = 1u << 21;
constexpr uint32_t JDA_CTRL_TRST = 1u << 28;      // TAP reset, active low
constexpr uint32_t JDA_CTRL_TMS = 1u << 30;       // TMS level in JTAG mode

class CJdaProbe {
 public:
  virtual uint32_t GetApiVersion() = 0;
  virtual void Release() = 0;
  // `ignoreName`: null or a flag byte; when set, any FT2232 is taken whatever its description.
  virtual uint32_t Open(uint32_t wireMode, const uint8_t* ignoreName) = 0;
  virtual uint32_t CheckDevice(bool* found, bool scan, uint32_t presetId) = 0;
  virtual uint32_t Close() = 0;
  virtual uint32_t GetInfo(uint8_t* info168) = 0;
  virtual uint32_t SpecialConnect(uint32_t guard, uint32_t id) = 0;
  virtual uint32_t GetVersions(uint8_t* first3, uint8_t* second3) = 0;
  virtual uint32_t GetId(uint32_t* id) = 0;
  virtual uint32_t GetClock(uint32_t* hz) = 0;
  virtual uint32_t SetClock(uint32_t hz) = 0;
  virtual uint32_t IdleClocks(uint32_t count) = 0;
  virtual uint32_t ResetTap(bool tmsReset) = 0;
  virtual uint32_t GetPinCaps(uint32_t* inputs, uint32_t* outputs) = 0;
  virtual uint32_t ReadPins(uint32_t* levels, uint32_t* inputs) = 0;
  virtual uint32_t GetControlWord() = 0;
  virtual uint32_t SetControlWord(uint32_t word, uint32_t mask, uint32_t* inputs) = 0;
  virtual uint32_t Begin() = 0;
  virtual uint32_t SetPinsTimed(uint32_t word, uint32_t durationUs) = 0;
  virtual uint32_t GoTestLogicReset(bool clock) = 0;
  virtual uint32_t ShiftIr(uint32_t bits, uint32_t value) = 0;
  virtual uint32_t ReadDr(uint32_t bits) = 0;
  virtual uint32_t WriteDr(uint32_t bits, const uint8_t* data) = 0;
  virtual uint32_t ShiftDr(uint32_t bits, const uint8_t* data, bool more) = 0;
  virtual uint32_t Execute() = 0;
  // `data` gets a pointer to the step's (bits + 7) / 8 result bytes, valid until the next batch.
  virtual uint32_t FetchResult(uint32_t bits, const uint8_t** data) = 0;
  virtual uint32_t QlkTelegram(uint32_t command, uint32_t replyBits, uint32_t dataBits, const uint8_t* data) = 0;
  virtual uint32_t QlkReply(uint32_t command, uint32_t* data) = 0;
  virtual uint32_t IoInstruction(uint32_t code, uint32_t replyWidth) = 0;
  // `data`: (width + 7) / 8 bytes, least significant first.
  virtual uint32_t IoInstructionData(uint32_t code, uint32_t width, const uint8_t* data) = 0;
  virtual uint32_t IoReply(uint32_t code, uint32_t width, uint32_t* data) = 0;
  virtual uint32_t IoStatus(uint32_t code, uint32_t width) = 0;
  virtual uint32_t SetReplyWait(uint32_t bits) = 0;
  virtual uint32_t GetReplyWait(uint32_t* bits) = 0;

 protected:
  // Objects are given up through Release, never deleted by their users.
  ~CJdaProbe() = default;
};

// The plug-in's entry "createJda".
using JdaCreateFn = CJdaProbe* (*)();
