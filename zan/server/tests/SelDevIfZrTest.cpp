// The newer 32-bit family interface over the device access double: what it queues for refused
// input, the option table, the QLK block forms and their counts, the clock windows and the XWP
// re-activation, where the simulator cannot show them.
#include <gtest/gtest.h>

#include <deque>
#include <map>

#include "zan/common/ZanDeviceFamily.h"
#include "zan/probe/JouPlaceholders.h"
#include "zan/probe/tests/FakeDeviceAccess.h"
#include "zan/server/SelDevIfZr.h"
#include "zan/server/ZsSel.h"

namespace {

constexpr uint32_t kPartId = 0x1153C083;

// The double with IO instructions and telegrams recorded, reads answered from a table and the
// acknowledge of one IO code failing on request.
struct ZrAccess : FakeDeviceAccess {
  struct Io {
    uint32_t code, bits, data;
  };
  std::vector<Io> writes;
  std::vector<uint32_t> reads;
  struct Telegram {
    uint32_t code, dataBits, replyBits;
    uint64_t data;
  };
  std::vector<Telegram> telegrams;
  std::map<uint32_t, uint32_t> readValue;  // IO code -> value
  uint32_t failAckCode = 0xFF;              // this code's acknowledge fails (once)
  uint32_t failAckStatus = JQX_E_NO_ANSWER;
  uint16_t blockDone = 0;
  bool simulator = false;

  ZrAccess() {
    jtagId = kPartId;
    clock = 10000000;
  }
  int scans = 0;

  bool IsSimulator() override { return simulator; }
  void BeginBatch() override {
    scans = 0;
    FakeDeviceAccess::BeginBatch();
  }
  // The JTAG ID read: the ID, then the bypassed pattern one bit late.
  uint32_t GetScanResult(uint32_t bits, uint8_t* data, uint32_t capacity) override {
    const uint32_t st = FakeDeviceAccess::GetScanResult(bits, data, capacity);
    if (!st && bits == 32) zan_put_u32(data, scans++ == 0 ? jtagId : 0x12345678u << 1);
    return st;
  }
  uint32_t QueueRegisterWrite(uint32_t reg, uint32_t bits, uint32_t data) override {
    writes.push_back({reg, bits, data});
    return Take("QueueRegisterWrite");
  }
  uint32_t QueueRegisterRead(uint32_t reg, uint32_t width) override {
    reads.push_back(reg);
    return FakeDeviceAccess::QueueRegisterRead(reg, width);
  }
  std::deque<uint32_t> readWords;  // answered in order before the table
  uint32_t GetRegisterRead(uint32_t reg, uint32_t* value) override {
    if (!readWords.empty()) {
      *value = readWords.front();
      readWords.pop_front();
      return Take("GetRegisterRead");
    }
    *value = readValue.count(reg) ? readValue[reg] : 0;
    return Take("GetRegisterRead");
  }
  uint32_t GetRegisterWriteStatus(uint32_t reg) override {
    if (reg == failAckCode) {
      failAckCode = 0xFF;
      log.push_back("GetRegisterWriteStatus");
      return failAckStatus;
    }
    return Take("GetRegisterWriteStatus");
  }
  uint32_t QueueQlkTelegram(uint32_t code, uint32_t dataBits, uint32_t replyBits, uint64_t data) override {
    telegrams.push_back({code, dataBits, replyBits, data});
    return Take("QueueQlkTelegram");
  }
  uint32_t GetXwpResult(uint16_t* bytesDone) override {
    *bytesDone = blockDone;
    return Take("GetXwpResult");
  }
  // Everything queued for the device (what a refused request must not have done).
  size_t Sent() const {
    return std::count(log.begin(), log.end(), "BeginBatch") + writes.size() + reads.size() + telegrams.size();
  }
  void Clear() {
    log.clear();
    writes.clear();
    reads.clear();
    telegrams.clear();
    clocks.clear();
  }
};

class SelDevIfZrTest : public ::testing::Test {
 protected:
  ZrAccess access;
  CSelDevIfZr zr;
  uint8_t status = 0;
  uint16_t done = 0xFFFF;

  void Open(uint32_t kind, bool secondClient = true) {
    access.kind = kind;
    if (secondClient) access.readValue[ZR_IO_PROBE] = 0x32;
    zr.SetDeviceAccess(&access);
    uint8_t present = 0, changed = 0;
    ASSERT_EQ(zr.Identify(&present, &changed), 0u);
    ASSERT_EQ(present, 1);
    access.Clear();
  }
  uint32_t OptWrite(uint32_t address, uint32_t value, uint16_t count = 4) {
    uint8_t b[4];
    zan_put_u32(b, value);
    status = 0;
    return zr.Write(SEL_OPTION_MAP, address, count, b, &done, &status);
  }
  uint32_t OptRead(uint32_t address, uint32_t* value) {
    uint8_t b[4] = {};
    status = 0;
    const uint32_t st = zr.Read(SEL_OPTION_MAP, address, 4, b, &done, &status);
    *value = zan_get_u32(b);
    return st;
  }
};

}  // namespace

TEST_F(SelDevIfZrTest, RefusedAccessesSendNothing) {
  Open(JQX_IF_JTAG, false);
  uint32_t maps = 0;
  zr.GetMapCount(&maps);
  EXPECT_EQ(maps, 1u);
  struct Case {
    uint8_t map;
    uint32_t address;
    uint16_t count;
    uint8_t status;
  } cases[] = {
      {0, 0xD0000000, 3, 0},   {0, 0xD0000001, 4, 0}, {0, 0xD0000002, 4, 0}, {0, 0xD0000001, 2, 0},
      {0, 0xD0000000, 6, 0},   {0, 0xD0000000, 0, 0}, {1, 0xD0000000, 4, SEL_STATUS_ACCESS},
      {2, 0xD0000000, 4, SEL_STATUS_ACCESS},
  };
  uint8_t buf[8] = {};
  for (const Case& c : cases) {
    for (bool write : {false, true}) {
      status = 0;
      done = 0xFFFF;
      const uint32_t st = write ? zr.Write(c.map, c.address, c.count, buf, &done, &status)
                                : zr.Read(c.map, c.address, c.count, buf, &done, &status);
      EXPECT_EQ(st, 0u);
      EXPECT_EQ(done, 0) << c.count << " at " << std::hex << c.address;
      EXPECT_EQ(status, c.status);
      EXPECT_EQ(access.Sent(), 0u) << c.count << " at " << std::hex << c.address;
    }
  }
  // Options: an unknown address, and a client index beyond the device's.
  uint32_t v = 0;
  EXPECT_EQ(OptWrite(0xC8F00, 1), 0u);
  EXPECT_EQ(status, SEL_STATUS_ACCESS);
  EXPECT_EQ(OptRead(ZR_OPT_IOINFO + 4, &v), 0u);
  EXPECT_EQ(done, 0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(access.Sent(), 0u);
}

TEST_F(SelDevIfZrTest, TheSingleClientPartIsNeverProbed) {
  const std::vector<uint32_t> single = zan_device_ids_with_role(ZAN_ROLE_SINGLE_CLIENT);
  ASSERT_FALSE(single.empty());
  access.jtagId = single[0];
  access.readValue[ZR_IO_PROBE] = 0x32;
  access.readValue[ZR_IO_STATUS] = 0x40;
  zr.SetDeviceAccess(&access);
  uint8_t present = 0, changed = 0;
  ASSERT_EQ(zr.Identify(&present, &changed), 0u);
  ASSERT_EQ(present, 1);
  ASSERT_EQ(zr.Init(nullptr, SEL_INIT_RESET, &status), 0u);
  uint32_t maps = 0;
  zr.GetMapCount(&maps);
  EXPECT_EQ(maps, 1u);
  EXPECT_EQ(std::count(access.reads.begin(), access.reads.end(), ZR_IO_PROBE), 0);
}

TEST_F(SelDevIfZrTest, ListModeWaitCyclesAndProtectionOptions) {
  Open(JQX_IF_QLK);
  struct Mode {
    uint32_t word;
    uint16_t config;
  } modes[] = {{0x8010, 0x01}, {0, 0xC1}, {0x10, 0x81}, {0x8000, 0x41}};
  for (const Mode& m : modes) {
    ASSERT_EQ(OptWrite(ZR_OPT_LIST_MODE, m.word), 0u);
    EXPECT_EQ(done, 4);
    EXPECT_EQ(zr.ClientConfig(0), m.config) << std::hex << m.word;
    EXPECT_EQ(zr.ClientConfig(1), m.config) << std::hex << m.word;
  }
  // A 2-byte option write takes its two bytes, zero-extended.
  ASSERT_EQ(OptWrite(ZR_OPT_LIST_MODE, 0xFFFF8010, 2), 0u);
  EXPECT_EQ(done, 2);
  EXPECT_EQ(zr.ClientConfig(0), 0x01);

  struct Wait {
    uint32_t value, stored;
    uint64_t waitByte;
  } waits[] = {{5, 12, 1}, {1000, 248, 31}, {34, 34, 4}};
  for (const Wait& w : waits) {
    access.Clear();
    ASSERT_EQ(OptWrite(ZR_OPT_MAX_WAIT_CYCLES, w.value), 0u);
    EXPECT_EQ(zr.MaxWaitCycles(), w.stored);
    uint32_t v = 0;
    ASSERT_EQ(OptRead(ZR_OPT_MAX_WAIT_CYCLES, &v), 0u);
    EXPECT_EQ(v, w.stored);
    // The resync: telegram 16 and the activation key with the new wait byte.
    ASSERT_EQ(access.telegrams.size(), 3u);
    EXPECT_EQ(access.telegrams[0].code, 16u);
    EXPECT_EQ((access.telegrams[2].data >> 8) & 0xFF, w.waitByte);
    EXPECT_EQ(access.telegrams[2].data & ~uint64_t{0xFF00}, JOU_QLK_ACTIVATION & ~uint64_t{0xFF00});
  }

  for (uint32_t option : {ZR_OPT_PROTECTION_UNLOCK, ZR_OPT_PROTECTION_LOCK}) {
    access.Clear();
    ASSERT_EQ(OptWrite(option, 0), 0u);
    EXPECT_EQ(done, 4);
    std::vector<std::pair<uint32_t, uint32_t>> io;
    for (const auto& w : access.writes) io.push_back({w.code, w.data});
    const uint32_t word = option == ZR_OPT_PROTECTION_UNLOCK ? 0xC0 : 0x40;
    EXPECT_NE(std::find(io.begin(), io.end(), std::make_pair(ZR_IO_ADDRESS, 0xF000047Cu)), io.end());
    EXPECT_NE(std::find(io.begin(), io.end(), std::make_pair(ZR_IO_WRITE_WORD, word)), io.end());
  }
  // Reads that are not served, and the write that is refused.
  uint32_t v = 0;
  EXPECT_EQ(OptRead(ZR_OPT_PROTECTION_UNLOCK, &v), 0u);
  EXPECT_EQ(status, SEL_STATUS_ACCESS);
  EXPECT_EQ(OptWrite(ZR_OPT_SHIFT_PROTECTION, 1), 0u);
  EXPECT_EQ(status, SEL_STATUS_DATA);
  EXPECT_EQ(done, 0);
  // The status option reports a reset seen.
  access.readValue[ZR_IO_STATUS] = 0x40;
  EXPECT_EQ(OptRead(ZR_OPT_SUPERVISOR, &v), 0u);
  EXPECT_EQ(v, 0x40u);
  EXPECT_EQ(status, SEL_STATUS_RESET);
}

TEST_F(SelDevIfZrTest, QlkBlocksCarryTheirCountAndCountWhatTheDeviceTook) {
  Open(JQX_IF_QLK);
  // A block read: telegram 10 with the address and count; more words than asked are not copied.
  access.lineWords = {0x11111111, 0x22222222, 0x33333333};
  uint8_t buf[16];
  std::fill(std::begin(buf), std::end(buf), 0xEE);
  ASSERT_EQ(zr.Read(1, 0xD0000010, 8, buf, &done, &status), 0u);
  EXPECT_EQ(done, 8);
  EXPECT_EQ(zan_get_u32(buf + 4), 0x22222222u);
  EXPECT_EQ(buf[8], 0xEE);
  ASSERT_FALSE(access.telegrams.empty());
  const auto& t10 = access.telegrams.back();
  EXPECT_EQ(t10.code, 10u);
  EXPECT_EQ(t10.replyBits, 64u);
  EXPECT_EQ(t10.data, (uint64_t{0xD0000010} << 8) | 8);

  // A block write: 12 bytes taken, then the closing address acknowledge fails: 4 less.
  access.Clear();
  access.blockDone = 12;
  access.failAckCode = ZR_IO_ADDRESS;
  access.failAckStatus = JQX_E_NO_ANSWER;
  status = 0;
  ASSERT_EQ(zr.Write(0, 0xD0000000, 16, buf, &done, &status), 0u);
  EXPECT_EQ(done, 8);
  EXPECT_EQ(status, SEL_STATUS_DATA);  // the reply error re-initialised the client
  EXPECT_EQ(access.telegrams[1].code, 9u);
  // With nothing taken the failed acknowledge leaves 0.
  access.Clear();
  access.blockDone = 0;
  access.failAckCode = ZR_IO_ADDRESS;
  ASSERT_EQ(zr.Write(0, 0xD0000000, 16, buf, &done, &status), 0u);
  EXPECT_EQ(done, 0);

  // More than a block holds goes out in blocks of 1024 bytes.
  access.Clear();
  access.blockDone = 1024;
  std::vector<uint8_t> big(2048, 0x5A);
  ASSERT_EQ(zr.Write(0, 0xD0000000, 2048, big.data(), &done, &status), 0u);
  EXPECT_EQ(done, 2048);
  std::vector<uint64_t> payloads;
  for (const auto& t : access.telegrams)
    if (t.code == 9) payloads.push_back(t.data);
  EXPECT_EQ(payloads, (std::vector<uint64_t>{uint64_t{0xD0000000} << 8, uint64_t{0xD0000400} << 8}));

  // The HDL simulator carries no block words: the word path, address, words, address.
  access.Clear();
  access.simulator = true;
  ASSERT_EQ(zr.Write(0, 0xD0000000, 16, buf, &done, &status), 0u);
  EXPECT_EQ(done, 16);
  std::vector<uint32_t> codes;
  for (const auto& w : access.writes) codes.push_back(w.code);
  EXPECT_EQ(codes, (std::vector<uint32_t>{0, 1, 2, 2, 2, 2, 1}));
}

TEST_F(SelDevIfZrTest, SmallWritesUseTheirLanesAndReadsTheirCodes) {
  Open(JQX_IF_JTAG);
  const uint8_t b[2] = {0xAB, 0xCD};
  ASSERT_EQ(zr.Write(0, 0xD0000003, 1, b, &done, &status), 0u);
  EXPECT_EQ(done, 1);
  EXPECT_EQ(access.writes[2].code, ZR_IO_WRITE_BYTE);
  EXPECT_EQ(access.writes[2].data, 0xABFFFFFFu);
  access.Clear();
  ASSERT_EQ(zr.Write(0, 0xD0000002, 2, b, &done, &status), 0u);
  EXPECT_EQ(done, 2);
  EXPECT_EQ(access.writes[2].code, ZR_IO_WRITE_HALF);
  EXPECT_EQ(access.writes[2].data, 0xCDAB0000u);
  EXPECT_EQ(access.writes[1].data, 0xD0000002u);

  struct Case {
    uint16_t count;
    uint32_t address, code;
  } cases[] = {{1, 0xD0000001, ZR_IO_READ_WORD}, {2, 0xD0000002, ZR_IO_READ_HALF},
               {4, 0xD0000004, ZR_IO_READ_WORD}, {12, 0xD0000004, ZR_IO_READ_BLOCK}};
  access.readValue[ZR_IO_READ_WORD] = 0x44332211;
  access.readValue[ZR_IO_READ_HALF] = 0x44332211;
  for (const Case& c : cases) {
    access.Clear();
    uint8_t buf[12] = {};
    ASSERT_EQ(zr.Read(0, c.address, c.count, buf, &done, &status), 0u);
    EXPECT_EQ(done, c.count);
    EXPECT_EQ(std::count(access.reads.begin(), access.reads.end(), c.code), c.count <= 4 ? 1 : c.count / 4);
    if (c.count == 1) {
      EXPECT_EQ(buf[0], 0x22);
    }
    if (c.count == 2) {
      EXPECT_EQ(zan_get_u16(buf), 0x4433);
    }
  }
}

TEST_F(SelDevIfZrTest, SlowWindowsLowerTheClockForClientZeroReads) {
  Open(JQX_IF_JTAG);
  uint8_t buf[4];
  ASSERT_EQ(zr.Read(0, 0xA3000000, 4, buf, &done, &status), 0u);
  EXPECT_EQ(access.clocks, (std::vector<uint32_t>{}));  // 10 MHz already
  ASSERT_EQ(zr.Read(0, 0xF8800010, 4, buf, &done, &status), 0u);
  EXPECT_EQ(access.clocks, (std::vector<uint32_t>{3000000, 10000000}));
  access.Clear();
  ASSERT_EQ(zr.Read(1, 0xF8800010, 4, buf, &done, &status), 0u);
  EXPECT_TRUE(access.clocks.empty());
  access.clock = 20000000;
  ASSERT_EQ(zr.Read(0, 0xA3000000, 4, buf, &done, &status), 0u);
  EXPECT_EQ(access.clocks, (std::vector<uint32_t>{10000000, 20000000}));
}

TEST_F(SelDevIfZrTest, ResetSendsTheSupervisorCommandAndInitUnlocks) {
  struct Case {
    uint32_t option, command;
  } cases[] = {{6, ZR_SUPERVISOR_RESET_HALT}, {2, ZR_SUPERVISOR_RESET}};
  for (const Case& c : cases) {
    Open(JQX_IF_JTAG);
    access.readValue[ZR_IO_READ_WORD] = 0x00A5C0DE;
    status = 0;
    ASSERT_EQ(zr.Init(nullptr, c.option, &status), 0u);
    EXPECT_TRUE(status & SEL_STATUS_RESET);
    std::vector<uint32_t> commands;
    for (const auto& w : access.writes)
      if (w.code == ZR_IO_SUPERVISOR) commands.push_back(w.data);
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.front(), c.command);
    // Every supervisor command keeps the requested kind of reset.
    EXPECT_EQ(std::count(commands.begin(), commands.end(), c.command), static_cast<long>(commands.size()));
    EXPECT_EQ(zr.GetId1(), 0x00A5C0DEu);
    EXPECT_EQ(access.clock, 10000000u);  // restored
  }
  // Locked: a zero key is no key; a key is sent word by word.
  access.readValue[ZR_IO_STATUS] = ZR_STATUS_LOCKED;
  const uint32_t zero[4] = {}, key[4] = {1, 2, 3, 4};
  access.Clear();
  status = 0;
  ASSERT_EQ(zr.Init(zero, 0, &status), 0u);
  EXPECT_EQ(status, SEL_STATUS_LOCKED);
  EXPECT_EQ(std::count_if(access.writes.begin(), access.writes.end(),
                          [](const ZrAccess::Io& w) { return w.code == ZR_IO_COMDATA; }),
            0);
  access.Clear();
  status = 0;
  ASSERT_EQ(zr.Init(key, 0, &status), 0u);
  EXPECT_EQ(status, SEL_STATUS_LOCKED);  // this device never opens
  std::vector<uint32_t> sent;
  for (const auto& w : access.writes)
    if (w.code == ZR_IO_COMDATA) sent.push_back(w.data);
  EXPECT_EQ(sent, (std::vector<uint32_t>{1, 2, 3, 4}));
}

TEST_F(SelDevIfZrTest, XwpReactivatesAndReplyErrorsReinitialise) {
  Open(JQX_IF_XWP);
  access.Clear();
  status = 0;
  ASSERT_EQ(zr.Init(nullptr, 0, &status), 0u);
  EXPECT_EQ(std::count(access.log.begin(), access.log.end(), "Attach"), 1);
  // XWP writes go word by word; a missing acknowledge gives DEVICE_DATA, a re-activation and a
  // new client initialisation.
  access.Clear();
  access.failAckCode = ZR_IO_WRITE_WORD;
  uint8_t buf[8] = {};
  status = 0;
  ASSERT_EQ(zr.Write(0, 0xD0000000, 8, buf, &done, &status), 0u);
  EXPECT_EQ(status, SEL_STATUS_DATA);
  EXPECT_EQ(std::count(access.log.begin(), access.log.end(), "Attach"), 1);
  EXPECT_TRUE(access.telegrams.empty() || access.telegrams[0].code == 28);
  // A lost probe goes back as it is.
  access.Clear();
  access.failAckCode = ZR_IO_WRITE_WORD;
  access.failAckStatus = JQX_E_PROBE;
  status = 0;
  EXPECT_EQ(zr.Write(0, 0xD0000000, 8, buf, &done, &status), JQX_E_PROBE);
  EXPECT_EQ(status, 0);
}

// The accesses a packet starts with run in one batch; each read gets the words of its own place
// in the batch, a write its acknowledges, and an access out of step or after a failed
// acknowledge runs on its own.
TEST_F(SelDevIfZrTest, PacketAccessesRunAsOneBatchInTheirOrder) {
  Open(JQX_IF_JTAG);
  const auto executes = [&] { return std::count(access.log.begin(), access.log.end(), "Execute"); };
  uint8_t value[4];
  zan_put_u32(value, 0xCAFEF00D);
  const zan_packet_access packet[] = {
      {false, 0, 0xD0000000, 4, nullptr}, {true, 0, 0xD0000100, 4, value}, {false, 1, 0xD0000200, 8, nullptr}};
  access.readWords = {0x11111111, 0x22222222, 0x33333333};
  zr.BeginPacket(packet, 3);
  EXPECT_EQ(executes(), 1);
  EXPECT_EQ(access.writes[4].data, 0xCAFEF00Du);  // config, address (read); config, address, data
  uint8_t buf[8] = {};
  ASSERT_EQ(zr.Read(0, 0xD0000000, 4, buf, &done, &status), 0u);
  EXPECT_EQ(zan_get_u32(buf), 0x11111111u);
  ASSERT_EQ(zr.Write(0, 0xD0000100, 4, value, &done, &status), 0u);
  EXPECT_EQ(done, 4);
  ASSERT_EQ(zr.Read(1, 0xD0000200, 8, buf, &done, &status), 0u);
  EXPECT_EQ(done, 8);
  EXPECT_EQ(zan_get_u32(buf), 0x22222222u);
  EXPECT_EQ(zan_get_u32(buf + 4), 0x33333333u);
  EXPECT_EQ(executes(), 1);
  zr.EndPacket();

  // Out of step: the second access is not the one announced, so it and the rest run alone.
  access.Clear();
  access.readWords = {0x44444444, 0x55555555, 0x66666666};
  zr.BeginPacket(packet, 3);
  ASSERT_EQ(zr.Read(0, 0xD0000000, 4, buf, &done, &status), 0u);
  EXPECT_EQ(zan_get_u32(buf), 0x44444444u);
  access.readWords = {0x77777777};
  ASSERT_EQ(zr.Read(0, 0xD0000300, 4, buf, &done, &status), 0u);
  EXPECT_EQ(zan_get_u32(buf), 0x77777777u);
  EXPECT_EQ(executes(), 2);
  access.readWords = {0x88888888, 0x99999999};
  ASSERT_EQ(zr.Read(1, 0xD0000200, 8, buf, &done, &status), 0u);
  EXPECT_EQ(zan_get_u32(buf), 0x88888888u);
  EXPECT_EQ(executes(), 3);
  zr.EndPacket();

  // The write's acknowledge fails in the batch: the read before it is served, the write and the
  // read after it run on their own.
  access.Clear();
  access.readWords = {0x12121212, 0x34343434, 0x56565656};
  access.failAckCode = ZR_IO_WRITE_WORD;
  zr.BeginPacket(packet, 3);
  ASSERT_EQ(zr.Read(0, 0xD0000000, 4, buf, &done, &status), 0u);
  EXPECT_EQ(zan_get_u32(buf), 0x12121212u);
  ASSERT_EQ(zr.Write(0, 0xD0000100, 4, value, &done, &status), 0u);
  EXPECT_EQ(executes(), 2);
  access.readWords = {0xABABABAB, 0xCDCDCDCD};
  ASSERT_EQ(zr.Read(1, 0xD0000200, 8, buf, &done, &status), 0u);
  EXPECT_EQ(zan_get_u32(buf), 0xABABABABu);
  EXPECT_EQ(zan_get_u32(buf + 4), 0xCDCDCDCDu);
  EXPECT_EQ(executes(), 3);
}
