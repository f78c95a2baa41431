// CJqxDevAccFtdi: the transport of one FT2232 probe. It turns the device access object's
// operations into MPSSE commands in one command buffer per batch, sends the batch with one write,
// reads the probe's answer back and hands out the results in the order they were queued: JTAG
// scans with TAP navigation, QLK telegrams, XWP telegrams on the single pin, SWD transfers and
// the raw bit streams of the UART mode.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/devices/Ftd2xx.h"
#include "zan/include/ZanProtocol.h"
#include "zan/probe/JqxBitCodec.h"

// TAP states as the transport tracks them.
enum JqxTapState : uint8_t {
  JQX_TAP_RESET = 0,  // Test-Logic-Reset
  JQX_TAP_IDLE = 1,   // Run-Test/Idle
  JQX_TAP_PAUSE_DR = 2,
  JQX_TAP_PAUSE_IR = 3,
  JQX_TAP_SHIFT_DR = 4,
  JQX_TAP_SHIFT_IR = 5,
  JQX_TAP_CAPTURE_DR = 6,
  JQX_TAP_CAPTURE_IR = 7,
  JQX_TAP_UNKNOWN = 8,
};

// How a JTAG scan uses the data line.
enum class JqxScan { WriteOnly, ReadOnly, ReadWrite };

// Message sink of the device (the LOMA server has none).
using JqxMessageSink = std::function<void(const std::string&)>;

class CJqxDevAccFtdi {
 public:
  static constexpr size_t kBufferSize = 65536;
  static constexpr size_t kMaxRecords = 1088;
  static constexpr uint32_t kMaxWaitClocks = 0x3FFF8;
  static constexpr uint32_t kMaxScanBits = 0x7FFF8;

  CJqxDevAccFtdi() = default;
  virtual ~CJqxDevAccFtdi();
  CJqxDevAccFtdi(const CJqxDevAccFtdi&) = delete;
  CJqxDevAccFtdi& operator=(const CJqxDevAccFtdi&) = delete;

  // Takes over an opened, configured channel A (jqx_find_probe): its handle, chip type, the
  // access-hardware record and the channel's serial number (for a reopen). Warns on `sink` when
  // the library version is not the expected one.
  uint32_t Init(FT_HANDLE handle, DWORD chipType, const zan_ecf_info& record, const std::string& serial,
                const JqxMessageSink& sink = {});

  // ---- Operations in slot order ----------------------------------------------------------
  virtual bool IsSimulator() const { return false; }                                        // 0
  virtual uint32_t Configure(const uint32_t* kind, const uint8_t* swd, const uint8_t* uart);  // 1
  virtual void Close();                                                                     // 2
  virtual uint32_t ClockDivisor(uint32_t hz, uint32_t* divisor);                           // 3
  virtual uint32_t SetClock(uint32_t hz, uint32_t* divisor);                               // 4
  virtual uint32_t ReadPins(uint32_t* word);                                               // 5
  virtual void BeginBatch();                                                               // 6
  virtual uint32_t QueueClock(uint32_t hz, uint32_t* divisor);                             // 7
  virtual uint32_t QueueWaitClocks(uint32_t count, bool lineFlag);                         // 8
  virtual uint32_t QueuePins(uint32_t pinWord, uint32_t directionWord);                    // 9
  virtual uint32_t QueueTapReset(bool tmsReset);                                           // 10
  virtual uint32_t QueueIdleBits();                                                        // 11
  virtual uint32_t QueueSwdTransfer(bool apndp, bool rnw, uint32_t data, uint32_t addressBits);  // 12
  virtual uint32_t Execute();                                                              // 13
  virtual uint32_t QueueQlkTelegram(const JqxBits& telegram, uint32_t replyBits, uint32_t waitClocks);  // 14

  // ---- JTAG --------------------------------------------------------------------------------
  // Instruction scan, write only, ending in Run-Test/Idle.
  uint32_t QueueIrScan(uint32_t bits, const uint8_t* data);
  // Data scan; ends in Run-Test/Idle, or stays in Shift-DR when `keep` is set. Scans that read
  // queue a result record; write-only scans queue none.
  uint32_t QueueDrScan(JqxScan mode, uint32_t bits, const uint8_t* data, bool keep = false);
  // TMS bits, least significant first, in commands of at most 7 bits; the tracked TAP state is
  // left as it was.
  uint32_t QueueTms(uint32_t count, uint64_t pattern);
  JqxTapState TapState() const { return tap_; }

  // ---- Telegrams -----------------------------------------------------------------------------
  // Builds a telegram and queues it on the QLK lines or the XWP pin, by the interface kind.
  uint32_t QueueTelegram(uint32_t code, uint32_t dataBits, uint64_t data, uint32_t replyBits, uint32_t waitClocks);
  uint32_t QueueXwpTelegram(const JqxBits& telegram, uint32_t replyBits, uint32_t waitClocks);
  // Register access with `turnaround` clocks: a JTAG data scan or telegram 26 / 8.
  uint32_t QueueRegisterRead(uint32_t reg, uint32_t width, uint32_t turnaround, uint32_t waitClocks);
  uint32_t QueueRegisterWrite(uint32_t reg, uint32_t width, uint32_t value, uint32_t turnaround, uint32_t waitClocks);
  void SetLimit32(bool on) { limit32_ = on; }

  // ---- Results of the last batch, in queue order -------------------------------------------
  // The next scan result: its bits (contiguous from bit 0) into `data` (room for `capacity`
  // bytes); a telegram record hands out its decoded reply value.
  uint32_t GetScanResult(uint32_t* bits, uint8_t* data, size_t capacity);
  uint32_t GetSwdResult(uint32_t* data);
  uint32_t GetQlkReply(uint64_t* value);
  uint32_t GetXwpReply(uint64_t* value);
  // Words of a line reply (telegram codes 10 and 26; QLK only). Bytes = 4 per word.
  uint32_t GetQlkLine(uint32_t code, std::vector<uint32_t>* words);
  uint32_t GetRegisterRead(uint32_t reg, uint32_t* value);
  uint32_t GetRegisterWriteStatus(uint32_t reg);
  // The cell counts of the last decoded XWP reply (for the clock re-synchronisation).
  uint32_t LastXwpMeasuredCells() const { return xwpMeasured_; }
  uint32_t LastXwpNominalCells() const { return xwpNominal_; }

  // ---- Raw pieces for the UART and wake-up sequences of the device access object ----------
  uint32_t QueueLinesForSending();
  uint32_t QueueLinesForReceiving();
  uint32_t QueueBitsOut(const JqxBits& bits);   // 0x19 whole bytes, 0x1B the rest
  uint32_t QueueRead(uint32_t bytes, bool fallingEdge = false);  // 0x28/0x2C, recorded as raw
  uint32_t QueueRaw(const uint8_t* bytes, size_t size);
  uint32_t GetRawResult(std::vector<uint8_t>* bytes);
  uint32_t WriteLowByte();  // 0x80 with the current low value and direction, at once

  // ---- State -------------------------------------------------------------------------------
  uint8_t LowValue() const { return lowValue_; }
  uint8_t LowDirection() const { return lowDir_; }
  uint8_t HighValue() const { return highValue_; }
  uint8_t HighDirection() const { return highDir_; }
  void SetLowValue(uint8_t v) { lowValue_ = v; }
  void SetLowDirection(uint8_t v) { lowDir_ = v; }
  void SetHighValue(uint8_t v) { highValue_ = v; }
  void SetHighDirection(uint8_t v) { highDir_ = v; }
  const zan_ecf_info& EcfInfo() const { return record_; }
  DWORD ChipType() const { return chipType_; }
  FT_HANDLE Handle() const { return handle_; }
  bool Variant() const { return variant_; }
  size_t QueuedBytes() const { return buffer_.size(); }
  size_t QueuedRecords() const { return records_.size(); }
  // The read-back bound per round (5000 ms); tests shorten it.
  void SetReadTimeoutMs(uint32_t ms) { readTimeoutMs_ = ms; }

 protected:
  // SimWords: the reply words of an HDL simulator telegram, 64 bits each, little endian.
  enum class RecordKind : uint8_t { Scan, QlkTelegram, XwpTelegram, SwdQlk, SwdXwp, RegisterJtag, Raw, SimWords };
  struct Record {
    uint32_t bits = 0;        // expected answer length in bits
    uint16_t replyBits = 0;   // reply bits of the item (register width for register scans)
    uint8_t tmsRead = 0;      // the last bit of a JTAG scan was read through TMS
    RecordKind kind = RecordKind::Scan;
    uint32_t extra = 0;       // register scans: the scan length; SWD: 1 for a read
    size_t offset = 0;        // start of its answer in the results (set by Execute)
  };

  uint32_t Interface() const { return kind_ ? *kind_ : 0; }
  bool Swd() const { return swd_ && *swd_; }
  bool Uart() const { return uart_ && *uart_; }
  // Room for `bytes` more command bytes and `records` more records (plus the closing 0x87).
  bool Room(size_t bytes, size_t records = 0, size_t answerBytes = 0) const;
  void Append(std::initializer_list<uint8_t> bytes) { buffer_.insert(buffer_.end(), bytes); }
  void AppendLowByte() { Append({0x80, lowValue_, lowDir_}); }
  void AppendHighByte() { Append({0x82, highValue_, highDir_}); }
  // Queues a record of `kind` whose answer is `bytes` whole bytes.
  void Expect(RecordKind kind, size_t bytes, uint16_t replyBits = 0, uint32_t extra = 0) {
    records_.push_back({static_cast<uint32_t>(bytes * 8), replyBits, 0, kind, extra, 0});
    pendingAnswer_ += bytes;
  }
  uint32_t Navigate(JqxTapState target, bool tdi);
  uint32_t Scan(JqxTapState shift, JqxScan mode, uint32_t n, const uint8_t* data, bool keep);
  uint32_t Flush();
  uint32_t ReadBack(uint8_t* out, size_t n);
  uint32_t WritePinBytes();
  uint32_t Reopen();
  const Record* NextResult(const uint8_t** answer);
  uint32_t SwdXwpTransfer(bool apndp, bool rnw, uint32_t data, uint32_t addressBits);

  zan_ecf_info record_{};
  FT_HANDLE handle_ = nullptr;
  DWORD chipType_ = FT_DEVICE_2232C;
  std::string serial_;
  bool variant_ = false;
  bool limit32_ = false;
  const uint32_t* kind_ = nullptr;
  const uint8_t* swd_ = nullptr;
  const uint8_t* uart_ = nullptr;
  uint8_t highValue_ = 0x12, highDir_ = 0xF2, lowValue_ = 0, lowDir_ = 0;
  JqxTapState tap_ = JQX_TAP_UNKNOWN;
  uint32_t lastDivisor_ = 0xFFFFFFFF;  // the divisor last set, sent again after a reopen
  uint32_t readTimeoutMs_ = 5000;

  bool batchOpen_ = false;
  std::vector<uint8_t> buffer_;
  std::vector<Record> records_;
  size_t pendingAnswer_ = 0;  // answer bytes the queued records expect
  // Results of the last batch.
  std::vector<Record> results_;
  std::vector<uint8_t> answer_;
  size_t nextResult_ = 0;
  uint32_t xwpMeasured_ = 0, xwpNominal_ = 0;
};
