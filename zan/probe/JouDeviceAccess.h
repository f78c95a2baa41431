// CJouDeviceAccess: the probe access interface of the server. The device slot and every family
// interface reach the probe (or the HDL simulator) only through these operations. They never
// throw; they answer a status:
//   0       success
//   0xE001  probe failure: the probe is gone or did not take the data (JQX_E_PROBE); the device
//           slot then closes the access and reports FATAL | DEVICE_ACCESS
//   0xE002  the operation is not available for the current interface (JQX_E_NOT_AVAILABLE)
//   0xE010  the device did not answer (JQX_E_NO_ANSWER)
//   0xE012  the answer is invalid (JQX_E_INVALID)
// The interface kinds are JQX_IF_JTAG (1), JQX_IF_QLK (2) and JQX_IF_XWP (4); with SWD on the QLK
// or XWP pins IsSwdOnQlkPins is true.
//
// Work on the target goes in batches: BeginBatch, Queue... operations, Execute, then the Get...
// result readers, which hand out the results in the order the items were queued.
//
// The abstract pin word (what SetPins, QueuePins, GetPins and GetPinOutputs carry):
//   bits 0-11   user pins              bits 12-15  trigger pins
//   bit 16      device reset line (1 = released)
//   bit 21      run LED (1 = off)
//   bits 24-26  QLK / XWP / SWD debug pin levels
//   bit 28      JTAG TRST line (1 = released)
//   bits 29-31  JTAG debug pin levels
#pragma once

#include <cstdint>

#include "zan/include/ZanProtocol.h"
#include "zan/probe/JqxBitCodec.h"

// Abstract pin word bits.
constexpr uint32_t JOU_PIN_RESET = 1u << 16;
constexpr uint32_t JOU_PIN_RUNLED = 1u << 21;
constexpr uint32_t JOU_PIN_TRST = 1u << 28;

// The JTAG ID of a device without an ID register.
constexpr uint32_t JOU_NO_ID_REGISTER = 0xEEEEEEEEu;

class CJouDeviceAccess {
 public:
  virtual ~CJouDeviceAccess() = default;

  // 0: the version of this interface (0x300).
  virtual uint32_t GetVersion() = 0;
  // 1: the same as Close.
  virtual void Destroy() = 0;
  // 2: true when the transport is an HDL simulator; false without a transport.
  virtual bool IsSimulator() = 0;
  // 3: the QLK or XWP pins carry the SWD protocol.
  virtual bool IsSwdOnQlkPins() = 0;
  // 4: finds, opens and configures the slot's probe; 0 or 0xE001.
  virtual uint32_t Open() = 0;
  // 5: finds out which debug interface the target answers on and reads its JTAG ID; `found` is
  // set to 1 when a device answered, else 0.
  virtual uint32_t DetectInterface(uint8_t* found) = 0;
  // 6: takes a known device (a nonzero JTAG ID replaces the captured one) without detection:
  // applies the pin configuration once and runs the post-detection checks.
  virtual uint32_t Attach(uint32_t jtagId) = 0;
  // 7: releases the lines and closes the transport.
  virtual void Close() = 0;
  // 8: the access-hardware record (168 bytes on the wire). Nonzero when the record is not valid
  // (the probe's lines could not be read): the caller then closes the access.
  virtual uint32_t GetEcfInfo(zan_ecf_info* info) = 0;
  // 9: the interface kind (JQX_IF_*, JqxBitCodec.h).
  virtual uint32_t GetInterface() = 0;
  // 10: the version triples {device access layer, FTDI library, FTDI driver}.
  virtual void GetVersions(uint8_t major[3], uint8_t minor[3]) = 0;
  // 11: the device's JTAG ID: 0 before detection, JOU_NO_ID_REGISTER without an ID register.
  virtual uint32_t GetJtagId() = 0;
  // 12: the interface clock in Hz as the client sees it.
  virtual uint32_t GetClock() = 0;
  // 13: sets the interface clock (Hz) at once.
  virtual uint32_t SetClock(uint32_t hz) = 0;
  // 14: resets the debug logic. JTAG: with `tmsReset` a TMS reset to Run-Test/Idle, else a TRST
  // pulse. QLK/XWP: telegram 21; a missing or invalid reply sets `noAnswer` and returns 0.
  virtual uint32_t ResetTap(bool tmsReset, uint8_t* noAnswer) = 0;
  // 15: the pins that can be driven and those that can be read (abstract pin words).
  virtual void GetPinMasks(uint32_t* drivable, uint32_t* readable) = 0;
  // 16: reads the pins: their values and the direction word; 0xEEEEEEEE in both on failure.
  virtual uint32_t GetPins(uint32_t* value, uint32_t* direction) = 0;
  // 17: the abstract pin word currently driven.
  virtual uint32_t GetPinOutputs() = 0;
  // 18: drives the pin word at once (a batch of its own). Unless `newLevels` is -1 the output
  // levels are changed first; `levels` (optional) receives the output levels in force.
  virtual uint32_t SetPins(uint32_t word, int32_t newLevels = -1, uint32_t* levels = nullptr) = 0;

  // 19: starts a batch; the results of the previous batch are dropped.
  virtual void BeginBatch() = 0;
  // 20: changes the interface clock inside the batch (Hz).
  virtual uint32_t QueueClock(uint32_t hz) = 0;
  // 21: `count` idle clocks.
  virtual uint32_t QueueWaitClocks(uint32_t count) = 0;
  // 22: a wait of `us` microseconds, made of clocks at the interface clock.
  virtual uint32_t QueueDelay(uint32_t us, bool lineFlag) = 0;
  // 23: drives the abstract pin word.
  virtual uint32_t QueuePins(uint32_t word) = 0;
  // 24: JTAG only: with `tmsReset` a TMS reset to Run-Test/Idle; without it the TAP is taken to be
  // in Test-Logic-Reset (after a TRST pulse the caller drove on the pins). Else 0xE002.
  virtual uint32_t QueueTrst(bool tmsReset) = 0;
  // 25: JTAG only: `count` TMS bits of `pattern`, least significant first. Else 0xE002.
  virtual uint32_t QueueTms(uint32_t count, uint64_t pattern) = 0;
  // 26: an instruction scan of `bits` bits (at most 64) ending in Run-Test/Idle; QLK/XWP:
  // telegram 19 with those bits.
  virtual uint32_t QueueIrScan(uint32_t bits, uint64_t data) = 0;
  // 27: a read-only data scan of `bits` bits.
  virtual uint32_t QueueDrCapture(uint32_t bits) = 0;
  // 28: a write-only data scan (no result).
  virtual uint32_t QueueDrScanOut(uint32_t bits, const uint8_t* data) = 0;
  // 29: a data scan that writes `data` (null: zeros) and reads; it ends in Run-Test/Idle, or
  // stays in Shift-DR with `keep`.
  virtual uint32_t QueueDrShift(uint32_t bits, const uint8_t* data, bool keep) = 0;
  // 30: sends the batch and reads the answers back.
  virtual uint32_t Execute() = 0;
  // 31: the next scan or telegram result of the executed batch: `bits` bits into `data`, which
  // holds `capacity` bytes (bit i is bit i % 8 of byte i / 8). 0xE001 when it does not fit.
  virtual uint32_t GetScanResult(uint32_t bits, uint8_t* data, uint32_t capacity) = 0;

  // 32: an SWD transfer: `ap` selects the access port (else the debug port), `read` a read;
  // `reg` is the register's A[3:2] (its byte address / 4, 0..3); `data` the value of a write.
  virtual uint32_t QueueSwdRequest(bool ap, bool read, uint32_t reg, uint32_t data) = 0;
  // 33: SWD line reset with the JTAG-to-SWD switch sequence.
  virtual uint32_t QueueSwdLineReset() = 0;
  // 34: the next SWD result (a read's data; 0 for a write). 0xE010 no answer, 0xE001 FAULT,
  // 0xE012 a wrong parity or acknowledge.
  virtual uint32_t GetSwdResult(uint32_t* data) = 0;

  // 35: a QLK telegram (or the XWP form on the single pin) with `dataBits` bits of `data` and
  // `replyBits` reply bits.
  virtual uint32_t QueueQlkTelegram(uint32_t code, uint32_t dataBits, uint32_t replyBits, uint64_t data) = 0;
  // 36: XWP bus-master words: `byteCount` bytes of `words`, one 32-bit word at a time.
  virtual uint32_t QueueVglWords(const uint32_t* words, uint32_t byteCount) = 0;
  // 37: the words of the next line reply (code 10 or 26): at most `capacity` words into `words`,
  // `byteCount` gets 4 per word. XWP: 0xE002.
  virtual uint32_t GetQlkLine(uint32_t code, uint32_t* words, uint32_t capacity, uint32_t* byteCount) = 0;
  // 38: the next telegram reply, start bit and CRC checked.
  virtual uint32_t GetQlkReply(uint64_t* value) = 0;
  // 39: the result of the next QueueVglWords: `bytesDone` = 4 × the words accepted.
  virtual uint32_t GetXwpResult(uint16_t* bytesDone) = 0;
  // 40: a register read of `width` bits (8, 16, 32).
  virtual uint32_t QueueRegisterRead(uint32_t reg, uint32_t width) = 0;
  // 41: a register write of `bits` bits.
  virtual uint32_t QueueRegisterWrite(uint32_t reg, uint32_t bits, uint32_t data) = 0;
  // 42: the result of a queued register read.
  virtual uint32_t GetRegisterRead(uint32_t reg, uint32_t* value) = 0;
  // 43: the status of a queued register write.
  virtual uint32_t GetRegisterWriteStatus(uint32_t reg) = 0;
  // 44: turnaround clocks of the telegram timing.
  virtual void SetTurnaroundClocks(uint32_t clocks) = 0;
  // 45: the XWP wake-up pattern of `length` (at most 10000) zero bits; a QLK interface switches
  // to XWP first.
  virtual uint32_t SendXwpWakeUp(uint32_t length) = 0;

  // 46..53: the UART on the XWP pin (real model D probes only).
  virtual bool IsUartCapable() = 0;
  virtual bool UartEnter() = 0;
  virtual uint32_t UartLeave() = 0;
  // The configuration word: rate in kBd (bits 0..15), receive window in bit times (16..31).
  virtual uint32_t UartGetConfig() = 0;
  virtual uint32_t UartSetConfig(uint32_t config) = 0;
  virtual uint32_t UartSyncBreak(uint32_t bitTimes) = 0;
  virtual uint32_t UartReceive(uint8_t* buffer, uint32_t length, uint32_t* count) = 0;
  virtual uint32_t UartTransmit(const uint8_t* bytes, uint32_t length, uint32_t* count) = 0;
};
