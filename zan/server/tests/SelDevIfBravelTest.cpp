// The 8-bit family interface and its monitor link engine over the device access double, with a
// small monitor behind the 16-bit link words: the frames byte for byte, the echo and checksum
// checks, the flow control of long target operations, the XWP block size, the register file and
// the options, where the simulator cannot show them.
#include <gtest/gtest.h>

#include <deque>

#include "zan/common/ZanBravelLink.h"
#include "zan/probe/tests/FakeDeviceAccess.h"
#include "zan/server/LomaSelOptions.h"
#include "zan/server/SelDevIfBravel.h"

namespace {

constexpr uint32_t kPlainPart = 0x1306E083;  // a Bravel part reset through the pins

// The double with a monitor: every 16-bit shift is one link word; the word shifted out carries
// the link bit while the core is in the monitor and at most one byte of the monitor's answer.
struct MonitorAccess : FakeDeviceAccess {
  std::vector<uint8_t> mem = std::vector<uint8_t>(1u << 20);
  std::vector<uint16_t> in;        // every word shifted in
  std::vector<uint16_t> batch;     // the words of the current batch
  std::deque<uint16_t> results;
  std::deque<std::pair<uint8_t, uint32_t>> out;  // answer bytes and the words they wait
  bool linkUp = false, inMonitor = true;
  bool silent = false;         // the monitor does not answer (no link)
  bool badChecksum = false;    // the next answer's checksum has one bit flipped
  bool badEcho = false;        // the next answer's address echo is wrong
  uint32_t longOpWords = 20;   // a write of the long-operation cells delays its echo so long
  uint8_t reason[3] = {};      // the stop reason a break leaves
  uint16_t stoppedAt = 0;
  // The frame being taken.
  std::vector<uint8_t> req;
  uint32_t words = 0;

  MonitorAccess() { jtagId = kPlainPart; }

  void BeginBatch() override {
    batch.clear();
    results.clear();
    FakeDeviceAccess::BeginBatch();
  }
  uint32_t QueueDrShift(uint32_t bits, const uint8_t* data, bool keep) override {
    if (bits == 16) batch.push_back(static_cast<uint16_t>(data[0] | data[1] << 8));
    return FakeDeviceAccess::QueueDrShift(bits, data, keep);
  }
  uint32_t Execute() override {
    for (uint16_t w : batch) results.push_back(Word(w));
    batch.clear();
    return Take("Execute");
  }
  uint32_t GetScanResult(uint32_t bits, uint8_t* data, uint32_t capacity) override {
    if (bits != 16 || results.empty()) return FakeDeviceAccess::GetScanResult(bits, data, capacity);
    const uint16_t w = results.front();
    results.pop_front();
    data[0] = static_cast<uint8_t>(w);
    data[1] = static_cast<uint8_t>(w >> 8);
    return Take("GetScanResult");
  }

  uint16_t Word(uint16_t w) {
    in.push_back(w);
    ++words;
    uint16_t o = 0;
    if (linkUp && inMonitor && !silent) {
      o = bravel::kOutLink;
      if (!out.empty() && out.front().second <= words) {
        o |= bravel::kOutByte | uint16_t{out.front().first} << 4;
        out.pop_front();
      }
    }
    if (w == bravel::kWordLinkStart || w == bravel::kWordLinkStart2) {
      linkUp = true;
      out.clear();
      req.clear();
    } else if (w == bravel::kWordBreak) {
      if (!inMonitor) {
        inMonitor = true;
        mem[bravel::kStoppedAt] = static_cast<uint8_t>(stoppedAt >> 8);
        mem[bravel::kStoppedAt + 1] = static_cast<uint8_t>(stoppedAt);
        std::copy(reason, reason + 3, mem.begin() + bravel::kControl);
      }
    } else if ((w & 0xB00F) == 0 && (w & 0x4000) && linkUp && inMonitor) {
      Byte(static_cast<uint8_t>(w >> 4));
    }
    return o;
  }
  void Answer(uint8_t b, uint32_t delay = 0) {
    const uint32_t at = std::max<uint32_t>(words + 1 + delay, out.empty() ? 0 : out.back().second);
    out.push_back({b, at});
  }
  void Byte(uint8_t b) {
    if (req.empty() && b == 0x02) return;  // the frame end
    req.push_back(b);
    const uint8_t cmd = req[0];
    const bool block = bravel::IsBlock(cmd);
    const size_t head = block ? 4 : 3;
    const uint32_t count = block ? (req.size() > 3 ? req[3] : 0) : 1;
    const uint32_t address = (uint32_t{cmd} & 0x0F) << 16 | uint32_t{req.size() > 1 ? req[1] : 0u} << 8 |
                             (req.size() > 2 ? req[2] : 0u);
    if (req.size() == 1) {
      Answer(1);
      Answer(cmd);
      return;
    }
    if (req.size() <= head) {
      Answer(req.size() == 3 && badEcho ? static_cast<uint8_t>(b ^ 1) : b);
      if (req.size() == 3) badEcho = false;
      return;
    }
    const size_t body = req.size() - head - 1;
    if (body < count) {
      const uint32_t target = address + static_cast<uint32_t>(body);
      if (bravel::IsRead(cmd)) {
        Answer(mem[target]);
      } else {
        const bool longOp = target == bravel::kLongOp1 || target == bravel::kLongOp2;
        Answer(b, longOp ? longOpWords : 0);
      }
      return;
    }
    if (body == count) {  // the sequence number
      Answer(b);
      return;
    }
    // The checksum: the status, the answer's checksum, then the writes.
    const uint8_t status = bravel::Checksum(req.data(), req.size() - 1) == b ? 0 : 1;
    std::vector<uint8_t> answer{1};
    answer.insert(answer.end(), req.begin(), req.begin() + static_cast<long>(head));
    for (uint32_t i = 0; i < count; ++i)
      answer.push_back(bravel::IsRead(cmd) ? mem[address + i] : req[head + i]);
    answer.push_back(req[head + count]);
    answer.push_back(status);
    uint8_t x = bravel::Checksum(answer.data(), answer.size());
    if (badChecksum) x ^= 0x04;
    badChecksum = false;
    Answer(status);
    Answer(x);
    if (!bravel::IsRead(cmd) && status == 0) {
      for (uint32_t i = 0; i < count; ++i) mem[address + i] = req[head + i];
      if (address == bravel::kControl && req[head + count - 1] == bravel::kRunGo) inMonitor = false;
      if (address == bravel::kControl && req[head + count - 1] == bravel::kRunStep) {
        mem[bravel::kControl] = 0x10;  // a step stops like a break byte
        mem[bravel::kControl + 1] = 0;
      }
    }
    req.clear();
  }
  // The words shifted in that carry a byte.
  std::vector<uint8_t> SentBytes() const {
    std::vector<uint8_t> b;
    for (uint16_t w : in)
      if ((w & 0xB00F) == 0 && (w & 0x4000)) b.push_back(static_cast<uint8_t>(w >> 4));
    return b;
  }
};

class SelDevIfBravelTest : public ::testing::Test {
 protected:
  MonitorAccess access;
  CSelDevIfBravel bravel;
  uint8_t status = 0;
  uint16_t done = 0;

  void Open(uint32_t kind = JQX_IF_JTAG) {
    access.kind = kind;
    bravel.SetDeviceAccess(&access);
    status = 0;
    ASSERT_EQ(bravel.Init(nullptr, 0, &status), 0u);  // hot attach: the link comes up
    ASSERT_EQ(status, 0);
    access.in.clear();
  }
  uint32_t ReadMem(uint8_t map, uint32_t address, uint16_t count, uint8_t* buffer) {
    status = 0;
    return bravel.Read(map, address, count, buffer, &done, &status);
  }
  uint32_t WriteMem(uint8_t map, uint32_t address, std::vector<uint8_t> data) {
    status = 0;
    return bravel.Write(map, address, static_cast<uint16_t>(data.size()), data.data(), &done, &status);
  }
};

TEST_F(SelDevIfBravelTest, OneByteReadIsTheseFramesWithThreeIdleFramesEach) {
  Open();
  access.mem[0x00123] = 0x5A;
  uint8_t b = 0;
  ASSERT_EQ(ReadMem(0, 0x00123, 1, &b), 0u);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(b, 0x5A);
  EXPECT_EQ(done, 1);
  // The counter was 0 after the connect.
  const uint8_t check = 0x10 ^ 0x01 ^ 0x23 ^ 0x01 ^ 0x00;
  std::vector<uint16_t> want;
  for (uint16_t w : {bravel::Word(0x10), bravel::Word(0x01), bravel::Word(0x23), bravel::Word(1), bravel::Word(0),
                     bravel::Word(check), bravel::kWordFrameEnd, bravel::kWordClosing})
    want.insert(want.end(), {w, 0, 0, 0});
  EXPECT_EQ(access.in, want);
}

TEST_F(SelDevIfBravelTest, AnswerFaultsAreDeviceDataAndTheNextAccessWorks) {
  Open();
  access.mem[0x200] = 0x77;
  uint8_t b[4] = {};
  CJdaDevIfBravel& link = const_cast<CJdaDevIfBravel&>(bravel.Engine());
  uint32_t n = 0;
  access.badChecksum = true;
  EXPECT_EQ(link.Read(0x200, 1, b, &n), BRAVEL_E_CHECKSUM);
  access.badEcho = true;
  EXPECT_EQ(link.Read(0x200, 1, b, &n), BRAVEL_E_ECHO);
  access.badChecksum = true;
  EXPECT_EQ(ReadMem(0, 0x200, 1, b), 0u);
  EXPECT_EQ(status, SEL_STATUS_DATA);
  EXPECT_EQ(done, 0);
  ASSERT_EQ(ReadMem(0, 0x200, 1, b), 0u);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(b[0], 0x77);
}

TEST_F(SelDevIfBravelTest, SequenceCounterWrapsFrom255To0) {
  Open();
  CJdaDevIfBravel& link = const_cast<CJdaDevIfBravel&>(bravel.Engine());
  link.SetCounter(255);
  uint8_t b[2] = {};
  ASSERT_EQ(ReadMem(0, 0x10, 1, b), 0u);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(access.SentBytes()[4], 255);
  EXPECT_EQ(link.Counter(), 0);
  ASSERT_EQ(ReadMem(0, 0x10, 1, b), 0u);
  EXPECT_EQ(access.SentBytes()[7 + 4], 0);  // 6 frame bytes and the frame end before it
}

TEST_F(SelDevIfBravelTest, BlockReadsAndWritesRoundTrip) {
  Open();
  std::vector<uint8_t> data(300);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
  ASSERT_EQ(WriteMem(0, 0x1000, data), 0u);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(done, 300);
  std::vector<uint8_t> back(300);
  ASSERT_EQ(ReadMem(0, 0x1000, 300, back.data()), 0u);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(back, data);
}

TEST_F(SelDevIfBravelTest, LongOperationEchoIsPolledFor) {
  Open();
  access.longOpWords = 60;
  ASSERT_EQ(WriteMem(0, bravel::kLongOp1, {0x11, 0x22}), 0u);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(done, 2);
  EXPECT_EQ(access.mem[bravel::kLongOp2], 0x22);
  // Silence: the link errors, and the next connect takes the link up again.
  access.silent = true;
  ASSERT_EQ(WriteMem(0, 0x100, {1, 2, 3}), 0u);
  EXPECT_EQ(status, SEL_STATUS_DATA);
  access.silent = false;
  status = 0;
  ASSERT_EQ(bravel.Init(nullptr, 0, &status), 0u);
  ASSERT_EQ(WriteMem(0, 0x100, {1, 2, 3}), 0u);
  EXPECT_EQ(status, 0);
}

TEST_F(SelDevIfBravelTest, XwpBlocksAreTwentyBytesAtTheWorkAreaAndAbove) {
  Open(JQX_IF_XWP);
  EXPECT_EQ(bravel.Engine().BlockSize(), BRAVEL_BLOCK_XWP);
  std::vector<uint8_t> data(40, 0xA5);
  ASSERT_EQ(WriteMem(0, 0x1F100, data), 0u);
  ASSERT_EQ(status, 0);
  // Two write commands of 20 bytes each (bank 1), and reads of 20.
  const auto sent = access.SentBytes();
  EXPECT_EQ(sent[0], 0x41);
  EXPECT_EQ(sent[3], 20);
  EXPECT_EQ(sent[27], 0x41);  // after head, data, sequence, checksum and frame end
  std::vector<uint8_t> back(40);
  ASSERT_EQ(ReadMem(0, 0x1F100, 40, back.data()), 0u);
  EXPECT_EQ(back, data);
  // Below the work area a chunk is 128 bytes, sent in parts of 20 (each part's echo awaited).
  access.in.clear();
  ASSERT_EQ(WriteMem(0, 0x100, std::vector<uint8_t>(40, 3)), 0u);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(access.SentBytes()[3], 40);
}

TEST_F(SelDevIfBravelTest, RegisterFileAndRefusedInput) {
  Open();
  uint8_t v[2] = {};
  // An unknown register: DEVICE_ACCESS, and the next read works.
  EXPECT_EQ(ReadMem(1, 5, 1, v), 0u);
  EXPECT_EQ(status, SEL_STATUS_ACCESS);
  ASSERT_EQ(ReadMem(1, BRAVEL_REG_IDLE, 1, v), 0u);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(v[0], 3);
  // 21 idle frames are too many: ignored, nothing done; 20 is taken.
  EXPECT_EQ(WriteMem(1, BRAVEL_REG_IDLE, {21}), 0u);
  EXPECT_EQ(done, 0);
  EXPECT_EQ(bravel.Engine().IdleFrames(), 3u);
  EXPECT_EQ(WriteMem(1, BRAVEL_REG_IDLE, {20}), 0u);
  EXPECT_EQ(bravel.Engine().IdleFrames(), 20u);
  // The status registers are read-only; the breakpoint address registers span a transfer.
  EXPECT_EQ(WriteMem(1, BRAVEL_REG_STATUS, {1}), 0u);
  EXPECT_EQ(status, SEL_STATUS_ACCESS);
  ASSERT_EQ(WriteMem(1, BRAVEL_REG_BREAK_HIGH, {0xF1, 0x20}), 0u);
  EXPECT_EQ(done, 2);
  ASSERT_EQ(ReadMem(1, BRAVEL_REG_BREAK_HIGH, 2, v), 0u);
  EXPECT_EQ(v[0], 0xF1);
  EXPECT_EQ(v[1], 0x20);
}

TEST_F(SelDevIfBravelTest, ProtectionOptionsOfClientZeroOnly) {
  Open();
  uint8_t value[4] = {};
  struct Case {
    uint32_t address;
    uint8_t status;
    uint16_t done;
    bool protectedAfter;
  } cases[] = {
      {LOMA_OPT_REGISTER_PROTECTION_UNLOCK, 0, 4, true},
      {LOMA_OPT_REGISTER_PROTECTION_LOCK | 4, SEL_STATUS_ACCESS, 0, true},
      {LOMA_OPT_REGISTER_PROTECTION_LOCK, 0, 4, false},
      {LOMA_OPT_REGISTER_PROTECTION_UNLOCK | 8, SEL_STATUS_ACCESS, 0, false},
      {0xC8100, SEL_STATUS_ACCESS, 0, false},
  };
  for (const Case& c : cases) {
    status = 0;
    EXPECT_EQ(bravel.Write(SEL_OPTION_MAP, c.address, 4, value, &done, &status), 0u) << std::hex << c.address;
    EXPECT_EQ(status, c.status) << std::hex << c.address;
    EXPECT_EQ(done, c.done) << std::hex << c.address;
    EXPECT_EQ(bravel.Engine().ProtectedWrite(), c.protectedAfter) << std::hex << c.address;
  }
  EXPECT_EQ(ReadMem(SEL_OPTION_MAP, LOMA_OPT_REGISTER_PROTECTION_UNLOCK, 4, value), 0u);
  EXPECT_EQ(status, SEL_STATUS_ACCESS);
  // Unlocked, a single byte is written with the protected command.
  ASSERT_EQ(bravel.Write(SEL_OPTION_MAP, LOMA_OPT_REGISTER_PROTECTION_UNLOCK, 4, value, &done, &status), 0u);
  access.in.clear();
  ASSERT_EQ(WriteMem(0, 0x20010, {9}), 0u);
  EXPECT_EQ(access.SentBytes()[0], 0x52);
}

TEST_F(SelDevIfBravelTest, RunControlAndTheStoppedAtAddress) {
  access.kind = JQX_IF_JTAG;
  bravel.SetDeviceAccess(&access);
  // Reset with halt and connect: the work area is saved, the program's bytes are shown.
  for (int i = 0; i < 16; ++i) access.mem[0x1F000 + i] = static_cast<uint8_t>(0xA0 + i);
  status = 0;
  ASSERT_EQ(bravel.Init(nullptr, 6, &status), 0u);
  EXPECT_EQ(status, SEL_STATUS_RESET);
  EXPECT_TRUE(bravel.Engine().Halted());
  for (int i = 0; i < 16; ++i) access.mem[0x1F000 + i] = 0xEE;  // the monitor's own use
  uint8_t area[16] = {};
  ASSERT_EQ(ReadMem(0, 0x1F008, 8, area), 0u);
  EXPECT_EQ(area[0], 0xA8);
  // Go: the work area goes back, the core runs.
  ASSERT_EQ(WriteMem(1, BRAVEL_REG_COMMAND, {BRAVEL_CMD_GO}), 0u);
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(access.inMonitor);
  EXPECT_EQ(access.mem[0x1F000], 0xA0);
  uint8_t v = 0xFF;
  ASSERT_EQ(ReadMem(1, BRAVEL_REG_HALTED, 1, &v), 0u);
  EXPECT_EQ(v, 0);
  // Break after a comparator stop at 0x1200: back by 2, both bytes written (the borrow).
  access.stoppedAt = 0x1200;
  access.reason[0] = 0;
  access.reason[1] = 0x01;
  ASSERT_EQ(WriteMem(1, BRAVEL_REG_COMMAND, {BRAVEL_CMD_BREAK}), 0u);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(bravel.Engine().Halted());
  EXPECT_EQ(bravel.Engine().StoppedAt(), 0x11FE);
  EXPECT_EQ(access.mem[bravel::kStoppedAt], 0x11);
  EXPECT_EQ(access.mem[bravel::kStoppedAt + 1], 0xFE);
  ASSERT_EQ(ReadMem(1, BRAVEL_REG_COMMAND, 1, &v), 0u);
  EXPECT_EQ(v, 0);
  // Step on the halted device: it waits for the link again and stays halted.
  access.mem[bravel::kStoppedAt] = 0x30;
  access.mem[bravel::kStoppedAt + 1] = 0x00;
  ASSERT_EQ(WriteMem(1, BRAVEL_REG_COMMAND, {BRAVEL_CMD_STEP}), 0u);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(bravel.Engine().Halted());
  EXPECT_EQ(bravel.Engine().StoppedAt(), 0x2FFF);
}

TEST_F(SelDevIfBravelTest, ResetWithoutHaltDrivesThePinsAndConnects) {
  access.kind = JQX_IF_JTAG;
  bravel.SetDeviceAccess(&access);
  status = 0;
  ASSERT_EQ(bravel.Init(nullptr, 2, &status), 0u);
  EXPECT_EQ(status, SEL_STATUS_RESET);
  ASSERT_EQ(access.setPins.size(), 5u);
  EXPECT_EQ(access.setPins[0] & ((1u << 30) | (1u << 12) | 2u | JOU_PIN_RESET), (1u << 30) | (1u << 12) | 2u);
  EXPECT_NE(access.setPins[1] & JOU_PIN_RESET, 0u);
  EXPECT_EQ(access.setPins[4], access.outputs);
}

}  // namespace
