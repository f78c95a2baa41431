// The MPSSE transport against a fake FTDI back end. The expected byte streams are written from
// FTDI's MPSSE command set (opcode, length - 1 little endian, data; 0x4B/0x6B carry up to seven
// TMS bits with the TDI level in bit 7) and the transport's own rules, not from the encoder.
#include <gtest/gtest.h>

#include "zan/probe/JqxDevAccFtdi.h"
#include "zan/probe/tests/FakeFtdi.h"

namespace {

using jqx_test::Bytes;
using jqx_test::FakeFtdi;

class JqxDevAccFtdiTest : public ::testing::Test {
 protected:
  void Open(DWORD chip = FT_DEVICE_2232H, uint32_t kind = JQX_IF_JTAG, uint8_t swd = 0, const char* name = "ZAN JQX") {
    fake_.Add("JT000001A", std::string(name) + " A", chip);
    FT_HANDLE h = nullptr;
    ASSERT_EQ(FT_Open(0, &h), FT_OK);
    zan_ecf_info record{};
    zan_set_text(record.name, name);
    record.features = 0x80000001;
    ASSERT_EQ(t_.Init(h, chip, record, "JT000001A"), JQX_OK);
    kind_ = kind;
    swd_ = swd;
    ASSERT_EQ(t_.Configure(&kind_, &swd_, &uart_), JQX_OK);
    fake_.At(0).written.clear();
    fake_.log.clear();
  }
  Bytes Written() {
    Bytes w = fake_.At(0).written;
    fake_.At(0).written.clear();
    return w;
  }

  jqx_test::FakeFtdiScope scope_;
  FakeFtdi& fake_ = *scope_.fake;
  CJqxDevAccFtdi t_;
  uint32_t kind_ = JQX_IF_JTAG;
  uint8_t swd_ = 0, uart_ = 0;
};

TEST_F(JqxDevAccFtdiTest, ConfigureSetsThePinDirectionsPerInterface) {
  struct Case {
    uint32_t kind;
    uint8_t swd, uart;
    const char* name;
    Bytes written;
  } cases[] = {
      {JQX_IF_JTAG, 0, 0, "ZAN JQX", {0x80, 0x00, 0x4B, 0x82, 0x12, 0xF2}},
      {JQX_IF_QLK, 0, 0, "ZAN JQX", {0x80, 0x00, 0x4B, 0x82, 0x12, 0xF2}},
      {JQX_IF_QLK, 1, 0, "ZAN JQX", {0x80, 0x40, 0x4B, 0x82, 0x12, 0xF2}},
      {JQX_IF_XWP, 0, 0, "ZAN JQX", {0x80, 0x00, 0x4A, 0x82, 0x12, 0xF2}},
      {JQX_IF_XWP, 0, 1, "ZAN JQX", {0x80, 0x40, 0x4A, 0x82, 0x12, 0xF2}},
      {JQX_IF_XWP, 1, 0, "ZAN JQX", {0x80, 0x00, 0x4A, 0x82, 0x12, 0xF2}},
      {JQX_IF_JTAG, 0, 0, "ZAN JQX GRTV", {0x80, 0x00, 0x49, 0x82, 0x12, 0xF2}},  // variant: bit 1 stays an input
  };
  for (const Case& c : cases) {
    jqx_test::FakeFtdiScope scope;
    scope.fake->Add("JT000001A", "x A");
    FT_HANDLE h = nullptr;
    ASSERT_EQ(FT_Open(0, &h), FT_OK);
    CJqxDevAccFtdi t;
    zan_ecf_info record{};
    zan_set_text(record.name, c.name);
    t.Init(h, FT_DEVICE_2232H, record, "JT000001A");
    uint32_t kind = c.kind;
    uint8_t swd = c.swd, uart = c.uart;
    ASSERT_EQ(t.Configure(&kind, &swd, &uart), JQX_OK);
    EXPECT_EQ(FakeFtdi::Hex(scope.fake->At(0).written), FakeFtdi::Hex(c.written)) << c.kind << c.swd << c.uart << c.name;
  }
}

TEST_F(JqxDevAccFtdiTest, ClockDivisors) {
  struct Case {
    DWORD chip;
    uint32_t kind;
    uint8_t swd;
    uint32_t features, hz, divisor, clock;
  } cases[] = {
      {FT_DEVICE_2232H, JQX_IF_JTAG, 0, 0, 1000000, 29, 1000000},
      {FT_DEVICE_2232C, JQX_IF_JTAG, 0, 0, 400000, 14, 400000},
      {FT_DEVICE_2232H, JQX_IF_JTAG, 0, 0, 20000000, 2, 10000000},  // JTAG at most 10 MHz
      {FT_DEVICE_2232H, JQX_IF_QLK, 1, 0, 20000000, 1, 15000000},   // SWD on QLK pins at most 15 MHz
      {FT_DEVICE_2232H, JQX_IF_QLK, 0, 0, 40000000, 0, 30000000},   // at or above the base: divisor 0
      {FT_DEVICE_2232H, JQX_IF_XWP, 0, 0x01000000, 40000000, 2, 10000000},
      {FT_DEVICE_2232H, JQX_IF_JTAG, 0, 0, 100, 0xFFFF, 457},       // the divisor is 16 bits
      {FT_DEVICE_2232C, JQX_IF_QLK, 0, 0, 6000000, 0, 6000000},
  };
  for (const Case& c : cases) {
    CJqxDevAccFtdi t;
    zan_ecf_info record{};
    record.features = c.features;
    t.Init(nullptr, c.chip, record, "");
    uint32_t kind = c.kind;
    uint8_t swd = c.swd, uart = 0;
    t.Configure(&kind, &swd, &uart);  // no handle: only the pointers count here
    uint32_t divisor = 1234;
    EXPECT_EQ(t.ClockDivisor(c.hz, &divisor), c.clock) << c.hz;
    EXPECT_EQ(divisor, c.divisor) << c.hz;
  }
}

TEST_F(JqxDevAccFtdiTest, SetClockWritesTheDivisorAtOnce) {
  Open();
  uint32_t divisor = 0;
  ASSERT_EQ(t_.SetClock(1000000, &divisor), JQX_OK);
  EXPECT_EQ(FakeFtdi::Hex(Written()), "86 1D 00");
  t_.BeginBatch();
  ASSERT_EQ(t_.QueueClock(400000, &divisor), JQX_OK);  // 30 MHz / 75
  ASSERT_EQ(t_.Execute(), JQX_OK);
  EXPECT_EQ(FakeFtdi::Hex(Written()), "86 4A 00 87");
}

TEST_F(JqxDevAccFtdiTest, TapResetFromTheUnknownStateIsSevenOnesThenZero) {
  Open();
  EXPECT_EQ(t_.TapState(), JQX_TAP_UNKNOWN);
  t_.BeginBatch();
  ASSERT_EQ(t_.QueueTapReset(true), JQX_OK);
  ASSERT_EQ(t_.Execute(), JQX_OK);
  EXPECT_EQ(FakeFtdi::Hex(Written()), "4B 06 7F 4B 00 00 87");
  EXPECT_EQ(t_.TapState(), JQX_TAP_IDLE);
  // Without the flag the TAP only counts as reset: nothing is sent.
  t_.BeginBatch();
  ASSERT_EQ(t_.QueueTapReset(false), JQX_OK);
  EXPECT_EQ(t_.TapState(), JQX_TAP_RESET);
  EXPECT_EQ(t_.QueuedBytes(), 0u);
}

TEST_F(JqxDevAccFtdiTest, ScansEndWithTheLastBitOnTms) {
  Open();
  const uint8_t pattern[] = {0x83, 0xAA, 0xAA, 0xAA};
  t_.BeginBatch();
  ASSERT_EQ(t_.QueueDrScan(JqxScan::ReadWrite, 32, pattern), JQX_OK);
  ASSERT_EQ(t_.QueueDrScan(JqxScan::ReadWrite, 32, pattern), JQX_OK);
  // Two answers of 3 whole bytes, 7 bits in the top of a byte, the TMS-read bit in bit 7.
  fake_.answers.push_back({0x77, 0x04, 0xA0, 0x4B << 1, 0x00, 0x01, 0x00, 0x00, 0x40 << 1, 0x80});
  ASSERT_EQ(t_.Execute(), JQX_OK);
  std::string once =
      "39 02 00 83 AA AA "  // 24 bits out and in
      "3B 06 2A "           // 7 more bits
      "6B 00 81 "           // the last bit (1) with TMS 1, read: Shift-DR -> Exit1-DR
      "4B 01 81";           // Exit1-DR -> Update-DR -> Run-Test/Idle
  EXPECT_EQ(FakeFtdi::Hex(Written()),
            "4B 06 7F 4B 03 02 " + once + " 4B 02 01 " + once + " 87");  // 7 ones, then 0,1,0,0 to Shift-DR
  uint32_t bits = 0;
  uint8_t data[4];
  ASSERT_EQ(t_.GetScanResult(&bits, data, sizeof data), JQX_OK);
  EXPECT_EQ(bits, 32u);
  EXPECT_EQ(data[0] | data[1] << 8 | data[2] << 16 | static_cast<uint32_t>(data[3]) << 24, 0x4BA00477u);
  ASSERT_EQ(t_.GetScanResult(&bits, data, sizeof data), JQX_OK);
  EXPECT_EQ(data[0] | data[1] << 8 | data[2] << 16 | static_cast<uint32_t>(data[3]) << 24, 0xC0000001u);
  EXPECT_EQ(t_.GetScanResult(&bits, data, sizeof data), JQX_E_PROBE) << "no third result";

  // A write-only instruction scan from Run-Test/Idle: 1,1,0,0 to Shift-IR, 3 bits, the last
  // bit with 1,1,0 back to Run-Test/Idle.
  const uint8_t ir = 0x0E;
  t_.BeginBatch();
  ASSERT_EQ(t_.QueueIrScan(4, &ir), JQX_OK);
  EXPECT_EQ(t_.QueuedRecords(), 0u);
  ASSERT_EQ(t_.Execute(), JQX_OK);
  EXPECT_EQ(FakeFtdi::Hex(Written()), "4B 03 03 1B 02 06 4B 02 83 87");

  // A read-only scan that stays in Shift-DR, then one that goes on from there.
  t_.BeginBatch();
  ASSERT_EQ(t_.QueueDrScan(JqxScan::ReadOnly, 8, nullptr, true), JQX_OK);
  ASSERT_EQ(t_.QueueDrScan(JqxScan::ReadOnly, 2, nullptr), JQX_OK);
  fake_.answers.push_back({0x5A, 0x80, 0x80});
  ASSERT_EQ(t_.Execute(), JQX_OK);
  EXPECT_EQ(FakeFtdi::Hex(Written()), "4B 02 01 2C 00 00 2E 00 6B 00 01 4B 01 01 87");
  ASSERT_EQ(t_.GetScanResult(&bits, data, sizeof data), JQX_OK);
  EXPECT_EQ(data[0], 0x5A);
  ASSERT_EQ(t_.GetScanResult(&bits, data, sizeof data), JQX_OK);
  EXPECT_EQ(bits, 2u);
  EXPECT_EQ(data[0], 0x03);
}

TEST_F(JqxDevAccFtdiTest, TmsSequencesAndScansOnOtherInterfaces) {
  Open();
  t_.BeginBatch();
  ASSERT_EQ(t_.QueueTms(9, 0x1FF), JQX_OK);
  EXPECT_EQ(t_.TapState(), JQX_TAP_UNKNOWN) << "the caller says where the TAP is";
  ASSERT_EQ(t_.Execute(), JQX_OK);
  EXPECT_EQ(FakeFtdi::Hex(Written()), "4B 06 7F 4B 01 03 87");
  kind_ = JQX_IF_QLK;
  const uint8_t ir = 4;
  EXPECT_EQ(t_.QueueIrScan(8, &ir), JQX_E_NOT_AVAILABLE);
}

TEST_F(JqxDevAccFtdiTest, WaitClocksAndIdleBits) {
  Open();
  t_.BeginBatch();
  ASSERT_EQ(t_.QueueWaitClocks(20, false), JQX_OK);
  ASSERT_EQ(t_.QueueWaitClocks(8, true), JQX_OK);  // the clock pin is an input meanwhile
  ASSERT_EQ(t_.QueueIdleBits(), JQX_OK);
  ASSERT_EQ(t_.Execute(), JQX_OK);
  EXPECT_EQ(FakeFtdi::Hex(Written()), "19 01 00 00 00 1B 03 00 80 00 4A 19 00 00 00 80 00 4B 1B 02 00 87");
  EXPECT_EQ(t_.QueueWaitClocks(CJqxDevAccFtdi::kMaxWaitClocks + 1, false), JQX_E_PROBE);
}

TEST_F(JqxDevAccFtdiTest, PinsFollowTheWordsAndKeepTheClockAndTmsDirections) {
  Open();
  t_.BeginBatch();
  ASSERT_EQ(t_.QueuePins(0x9807, 0x2408), JQX_OK);
  ASSERT_EQ(t_.QueuePins(0x1234, 0xFFFF), JQX_OK);
  ASSERT_EQ(t_.Execute(), JQX_OK);
  // 0x2408 -> (0x2408 & 0x200C) | 0x400 = 0x2408: high direction ~0x08 = F7; low ~0x24 & F6 = D2 | 09
  EXPECT_EQ(FakeFtdi::Hex(Written()), "82 07 F7 80 98 DB 82 34 00 80 12 09 87");
}

TEST_F(JqxDevAccFtdiTest, QlkTelegramGoesOutPaddedAndItsReplyIsChecked) {
  Open(FT_DEVICE_2232H, JQX_IF_QLK);
  t_.BeginBatch();
  ASSERT_EQ(t_.QueueTelegram(16, 0, 0, 32, 10), JQX_OK);
  // The reply: zero bytes, the start bit, 32 value bits and six CRC bits.
  JqxBits reply;
  for (int i = 0; i < 11; ++i) reply.Push(false);
  reply.Push(true);
  JqxBits v;
  v.PushValue(0x12345678, 32);
  reply.PushValue(0x12345678, 32);
  reply.PushValue(JqxBitCodec::Crc6Closing(JqxBitCodec::Crc6(v, 0, 32)), 6);
  while (reply.size() < 56) reply.Push(false);
  fake_.answers.push_back(reply.bytes());
  ASSERT_EQ(t_.Execute(), JQX_OK);
  // Lines out (high bit 5), 18 telegram bits after 6 padding zeros, lines in (high bit 4),
  // (32 + 10 + 15) / 8 = 7 bytes read.
  EXPECT_EQ(FakeFtdi::Hex(Written()), "82 22 F2 19 02 00 40 F8 27 82 12 F2 28 06 00 87");
  uint64_t value = 0;
  EXPECT_EQ(t_.GetQlkReply(&value), JQX_OK);
  EXPECT_EQ(value, 0x12345678u);

  // A telegram whose last bit is 1 gets one more bit; the older chip switches with low bit 3.
  t_.BeginBatch();
  ASSERT_EQ(t_.QueueTelegram(21, 0, 0, 0, 10), JQX_OK);
  fake_.answers.push_back(Bytes(3, 0));
  ASSERT_EQ(t_.Execute(), JQX_OK);
  EXPECT_EQ(FakeFtdi::Hex(Written()), "82 22 F2 19 02 00 60 FD 63 82 12 F2 28 02 00 87");
  EXPECT_EQ(t_.GetQlkReply(&value), JQX_E_NO_ANSWER);
}

TEST_F(JqxDevAccFtdiTest, SwdReadOnQlkPins) {
  Open(FT_DEVICE_2232H, JQX_IF_QLK, 1);
  struct Case {
    Bytes answer;
    uint32_t result, data;
  } cases[] = {
      {{0x20, 0x77, 0x04, 0xA0, 0x4B, 0x01}, JQX_OK, 0x4BA00477},       // OK, odd parity
      {{0x30, 0x77, 0x04, 0xA0, 0x4B, 0x00}, JQX_E_INVALID, 0},         // parity wrong
      {{0xE0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, JQX_E_NO_ANSWER, 0},       // nobody drives the line
      {{0x80, 0x00, 0x00, 0x00, 0x00, 0x00}, JQX_E_PROBE, 0},           // FAULT
      {{0x40, 0x00, 0x00, 0x00, 0x00, 0x00}, JQX_E_INVALID, 0},         // WAIT
  };
  bool first = true;
  for (const Case& c : cases) {
    t_.BeginBatch();
    ASSERT_EQ(t_.QueueSwdTransfer(false, true, 0, 0), JQX_OK);
    fake_.answers.push_back(c.answer);
    ASSERT_EQ(t_.Execute(), JQX_OK);
    std::string sent = FakeFtdi::Hex(Written());
    if (first) {
      // Request 0xA5 (DP IDCODE read) out; turnaround and ACK as four bits in; 33 bits in five
      // bytes; the data line released.
      EXPECT_EQ(sent, "82 22 F2 19 00 00 A5 82 12 F2 2A 03 28 04 00 80 42 4B 87");
      first = false;
    }
    uint32_t data = 1;
    EXPECT_EQ(t_.GetSwdResult(&data), c.result) << FakeFtdi::Hex(c.answer);
    EXPECT_EQ(data, c.data);
  }
  // A write: request 0x81 (DP ABORT), then turnaround, data and parity after the ACK.
  t_.BeginBatch();
  ASSERT_EQ(t_.QueueSwdTransfer(false, false, 0x1E, 0), JQX_OK);
  fake_.answers.push_back({0x20});
  ASSERT_EQ(t_.Execute(), JQX_OK);
  EXPECT_EQ(FakeFtdi::Hex(Written()),
            "82 22 F2 19 00 00 81 82 12 F2 2A 03 82 22 F2 19 04 00 3C 00 00 00 00 80 42 4B 87");
  uint32_t data = 0;
  EXPECT_EQ(t_.GetSwdResult(&data), JQX_OK);
}

TEST_F(JqxDevAccFtdiTest, JtagRegisterAccess) {
  Open();
  // Register 5, 8 bits, 2 turnaround clocks: a 16-bit scan of 0b1111111111110101.
  t_.BeginBatch();
  ASSERT_EQ(t_.QueueRegisterRead(5, 8, 2, 0), JQX_OK);
  ASSERT_EQ(t_.QueueRegisterRead(5, 8, 2, 0), JQX_OK);
  ASSERT_EQ(t_.QueueRegisterRead(5, 8, 2, 0), JQX_OK);
  // Answers: bit 0 any, bits 1..4 = 5, ones, ack 0 at bit 6, value 0xA7 at bits 7..14.
  JqxBits good;
  good.Push(false);
  good.PushValue(5, 4);
  good.Push(true);
  good.Push(false);
  good.PushValue(0xA7, 8);
  good.Push(true);
  auto raw = [](const JqxBits& b) {  // as the probe hands it back: 8 bits, 7 in the top, 1 in bit 7
    Bytes a = {b.bytes()[0], static_cast<uint8_t>((b.bytes()[1] & 0x7F) << 1), static_cast<uint8_t>(b.bytes()[1] & 0x80)};
    return a;
  };
  JqxBits wrongReg;
  wrongReg.Push(false);
  wrongReg.PushValue(6, 4);
  while (wrongReg.size() < 16) wrongReg.Push(false);
  JqxBits noAck;
  noAck.Push(false);
  noAck.PushValue(5, 4);
  while (noAck.size() < 16) noAck.Push(true);
  Bytes answer;
  for (const JqxBits* b : {&good, &wrongReg, &noAck}) {
    Bytes a = raw(*b);
    answer.insert(answer.end(), a.begin(), a.end());
  }
  fake_.answers.push_back(answer);
  ASSERT_EQ(t_.Execute(), JQX_OK);
  EXPECT_EQ(FakeFtdi::Hex(Written()).substr(0, 44), "4B 06 7F 4B 03 02 39 00 00 F5 3B 06 7F 6B 00");
  uint32_t value = 0;
  EXPECT_EQ(t_.GetRegisterRead(5, &value), JQX_OK);
  EXPECT_EQ(value, 0xA7u);
  EXPECT_EQ(t_.GetRegisterRead(5, &value), JQX_E_INVALID);
  EXPECT_EQ(value, 0xEEEEEEEEu);
  EXPECT_EQ(t_.GetRegisterRead(5, &value), JQX_E_NO_ANSWER);
  EXPECT_EQ(value, 0xEEEEEEEEu);

  // With the 32-bit limit a write wider than 27 bits does not fit beside the register number.
  t_.SetLimit32(true);
  t_.BeginBatch();
  EXPECT_EQ(t_.QueueRegisterWrite(1, 27, 0x7FFFFFF, 10, 0), JQX_OK);
  EXPECT_EQ(t_.QueueRegisterWrite(1, 28, 0xFFFFFFF, 10, 0), JQX_E_PROBE);
}

TEST_F(JqxDevAccFtdiTest, LostLinkOnPinReadReopensBySerialAndConfiguresAgain) {
  Open();
  fake_.At(0).lowPins = 0x20;
  fake_.At(0).highPins = 0x13;
  uint32_t divisor = 0;
  ASSERT_EQ(t_.SetClock(1000000, &divisor), JQX_OK);
  fake_.log.clear();
  fake_.failWrites = 1;
  uint32_t word = 0;
  ASSERT_EQ(t_.ReadPins(&word), JQX_OK);
  EXPECT_EQ(word, 0x2013u);
  std::vector<std::string> expected = {
      "Write lost", "Close", "OpenEx JT000001A", "ResetDevice", "SetUSBParameters 65536 65536", "SetChars",
      "SetTimeouts 0 5000", "SetLatencyTimer 2", "SetFlowControl 256", "SetBitMode 0 0", "SetBitMode 0 2",
      "Write AA AB 87", "Write 8A 97 8D", "Write 80 00 4B 82 12 F2", "Write 86 1D 00", "Write 81 83 87"};
  EXPECT_EQ(fake_.log, expected);
  EXPECT_EQ(t_.TapState(), JQX_TAP_UNKNOWN);

  // A reopen that fails too gives 0xE001.
  fake_.failWrites = 2;
  EXPECT_EQ(t_.ReadPins(&word), JQX_E_PROBE);
}

TEST_F(JqxDevAccFtdiTest, FullBatchOrRecordTableIsRefusedWithoutWritingPastIt) {
  Open();
  t_.BeginBatch();
  ASSERT_EQ(t_.QueueWaitClocks(CJqxDevAccFtdi::kMaxWaitClocks, false), JQX_OK);
  size_t before = t_.QueuedBytes();
  EXPECT_EQ(t_.QueueWaitClocks(CJqxDevAccFtdi::kMaxWaitClocks, false), JQX_E_PROBE);
  EXPECT_EQ(t_.QueuedBytes(), before) << "nothing appended";
  std::vector<uint8_t> big(40000);
  EXPECT_EQ(t_.QueueDrScan(JqxScan::ReadWrite, 320000, big.data()), JQX_E_PROBE);
  EXPECT_EQ(t_.QueuedBytes(), before);
  EXPECT_EQ(t_.QueueDrScan(JqxScan::ReadOnly, CJqxDevAccFtdi::kMaxScanBits + 8, nullptr), JQX_E_PROBE);

  t_.BeginBatch();
  for (size_t i = 0; i < CJqxDevAccFtdi::kMaxRecords; ++i) ASSERT_EQ(t_.QueueDrScan(JqxScan::ReadOnly, 1, nullptr), JQX_OK);
  before = t_.QueuedBytes();
  EXPECT_EQ(t_.QueueDrScan(JqxScan::ReadOnly, 1, nullptr), JQX_E_PROBE);
  EXPECT_EQ(t_.QueuedRecords(), CJqxDevAccFtdi::kMaxRecords);
  EXPECT_EQ(t_.QueuedBytes(), before);
}

TEST_F(JqxDevAccFtdiTest, MissingAnswerTimesOut) {
  Open();
  t_.SetReadTimeoutMs(20);
  t_.BeginBatch();
  ASSERT_EQ(t_.QueueDrScan(JqxScan::ReadOnly, 32, nullptr), JQX_OK);
  EXPECT_EQ(t_.Execute(), JQX_E_PROBE);
  // More than the answer waiting: the last bytes count.
  t_.BeginBatch();
  ASSERT_EQ(t_.QueueRead(2), JQX_OK);
  fake_.answers.push_back({0xEE, 0xEE, 0x12, 0x34});
  ASSERT_EQ(t_.Execute(), JQX_OK);
  Bytes raw;
  ASSERT_EQ(t_.GetRawResult(&raw), JQX_OK);
  EXPECT_EQ(raw, (Bytes{0x12, 0x34}));
  // A failed write.
  t_.BeginBatch();
  fake_.failWrites = 1;
  EXPECT_EQ(t_.Execute(), JQX_E_PROBE);
}

}  // namespace
