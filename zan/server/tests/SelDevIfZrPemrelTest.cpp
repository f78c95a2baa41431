// The interface of the older 32-bit and the 16-bit devices over the device access double: the
// family table by part role, the QLK block reads and their bounds, the release levels of the pin
// reset, 32-bit key words, and the options a client kind lacks, where the simulated boards cannot
// show them.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>

#include "zan/common/ZanDeviceFamily.h"
#include "zan/probe/JouPlaceholders.h"
#include "zan/probe/tests/FakeDeviceAccess.h"
#include "zan/server/SelDevIfZr.h"
#include "zan/server/SelDevIfZrPemrel.h"
#include "zan/server/ZsSel.h"

namespace {

// The double with IO writes and telegrams recorded and the status reads answered in turn.
struct PemrelAccess : FakeDeviceAccess {
  struct Io {
    uint32_t code, bits, data;
  };
  struct Telegram {
    uint32_t code, dataBits, replyBits;
    uint64_t data;
  };
  std::vector<Io> writes;
  std::vector<Telegram> telegrams;
  std::deque<uint32_t> statuses;  // answers of the status reads, then 0
  std::deque<uint32_t> lineStatus;  // results of the line replies, then 0

  uint32_t QueueRegisterWrite(uint32_t reg, uint32_t bits, uint32_t data) override {
    writes.push_back({reg, bits, data});
    return Take("QueueRegisterWrite");
  }
  uint32_t QueueQlkTelegram(uint32_t code, uint32_t dataBits, uint32_t replyBits, uint64_t data) override {
    telegrams.push_back({code, dataBits, replyBits, data});
    return Take("QueueQlkTelegram");
  }
  std::deque<uint32_t> readWords;  // answers of the other reads, then 0
  uint32_t GetRegisterRead(uint32_t reg, uint32_t* value) override {
    *value = 0;
    std::deque<uint32_t>& answers = reg == ZR_IO_STATUS ? statuses : readWords;
    if (!answers.empty()) {
      *value = answers.front();
      answers.pop_front();
    }
    return Take("GetRegisterRead");
  }
  uint32_t GetQlkLine(uint32_t code, uint32_t* words, uint32_t capacity, uint32_t* byteCount) override {
    const uint32_t st = FakeDeviceAccess::GetQlkLine(code, words, capacity, byteCount);
    if (lineStatus.empty()) return st;
    const uint32_t r = lineStatus.front();
    lineStatus.pop_front();
    return r;
  }
  std::vector<Telegram> Of(uint32_t code) const {
    std::vector<Telegram> v;
    for (const Telegram& t : telegrams)
      if (t.code == code) v.push_back(t);
    return v;
  }
  void Clear() {
    log.clear();
    writes.clear();
    telegrams.clear();
    queuedPins.clear();
  }
};

class SelDevIfZrPemrelTest : public ::testing::Test {
 protected:
  PemrelAccess access;
  CSelDevIfZrPemrel zrp;
  uint8_t status = 0;
  uint16_t done = 0xFFFF;

  void Open(uint32_t id, uint32_t kind) {
    access.jtagId = id;
    access.kind = kind;
    zrp.SetDeviceAccess(&access);
    access.Clear();
  }
};

}  // namespace

TEST(SelDevIfZrPemrelTable, FamilyTableByPartRole) {
  struct Case {
    uint32_t id;
    uint32_t options0;
    bool client1;
    uint32_t flags;
    uint32_t delay, hold;
    uint32_t window;
  };
  const Case cases[] = {
      {0x0101C083, 0, false, 0, 0, 10000, 0xF7E0FF00},                       // early group 1
      {0x0104C083, 6, false, 0, 0, 10000, 0xF7E0FF00},                       // early group 2
      {0x0105C083, 7, false, 0, 0, 10000, 0xF7E0FF00},                       // early group 3
      {0x0111C083, 7, true, 0x1000000, 0, 10000, 0xF7E0FF00},                // two clients
      {0x0117C083, 0x107, true, 0x1002100, 400, 10000, 0xF7E0FF00},          // flag threshold
      {0x0130C083, 0x107, true, 0x1012100, 400, 10000, 0xF7E0FF00},          // block-read threshold
      {0x2150C083, 0x107, true, 0x1012100, 400, 10000, 0xF8800000},          // the reference part, version 2
      {0x0201D083, 2, false, 0x1, 0, 10000, 0},                               // 16-bit family
      {0x0501A083, 3, false, 0x100, 1000, 10000, 0},                          // first Fennic part
      {0x0502A083, 3, false, 0x1100, 1100, 10000, 0},                         // Fennic part 2
      {0x0503A083, 3, false, 0x1100, 1100, 10000, 0},                         // Fennic part 3
      {0x0504A083, 3, true, 0x1001100, 2200, 5000, 0},                        // a 32-bit second client
      {0x0505A083, 3, false, 0x1100, 800, 10000, 0},                          // other Fennic parts
  };
  for (const Case& c : cases) {
    ASSERT_EQ(sel_family_of_id(c.id), SelFamily::ZrPemrel) << std::hex << c.id;
    PemrelAccess access;
    access.jtagId = c.id;
    CSelDevIfZrPemrel zrp;
    zrp.SetDeviceAccess(&access);
    EXPECT_EQ(zrp.ClientRecord(0).options, c.options0) << std::hex << c.id;
    EXPECT_EQ(zrp.HasClient1(), c.client1) << std::hex << c.id;
    EXPECT_EQ(zrp.Flags(), c.flags) << std::hex << c.id;
    uint32_t delay = 0;
    EXPECT_TRUE(zrp.GetPostResetDelay(&delay));
    EXPECT_EQ(delay, c.delay) << std::hex << c.id;
    EXPECT_EQ(zrp.ResetHoldUs(), c.hold) << std::hex << c.id;
    EXPECT_EQ(zrp.WindowStart(0), c.window) << std::hex << c.id;
    const bool sixteen = zan_device_family_of_id(c.id) != ZAN_FAMILY_ZIRCEL;
    EXPECT_EQ(zrp.ClientRecord(0).kind, sixteen ? ZRP_KIND_16 : ZRP_KIND_32);
    if (zrp.HasClient1()) {
      EXPECT_EQ(zrp.ClientRecord(1).kind, ZRP_KIND_32);
    }
    // A family without the new reset keeps no post-reset delay; the others cap it at 10000 µs.
    EXPECT_TRUE(zrp.SetPostResetDelay(20000));
    zrp.GetPostResetDelay(&delay);
    EXPECT_EQ(delay, (c.flags & ZRP_FLAG_NEW_RESET) ? 10000u : 0u) << std::hex << c.id;
  }
  EXPECT_NE(dynamic_cast<CSelDevIfZrPemrel*>(sel_new_family_interface(SelFamily::ZrPemrel).get()), nullptr);
}

TEST_F(SelDevIfZrPemrelTest, TwentyByteQlkReadTakesBlocksOfFourAndSixteenBytes) {
  Open(0x0130C083, JQX_IF_QLK);
  for (uint32_t i = 0; i < 8; ++i) access.lineWords.push_back(0x03020100u + 0x04040404u * i);
  uint8_t buffer[24];
  std::fill(std::begin(buffer), std::end(buffer), 0xEE);
  ASSERT_EQ(zrp.Read(0, 0xD0000040, 20, buffer, &done, &status), 0u);
  EXPECT_EQ(done, 20);
  const auto blocks = access.Of(26);
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].dataBits, 7u);
  EXPECT_EQ(blocks[0].data, 0x53u);
  EXPECT_EQ(blocks[0].replyBits, 32u);
  EXPECT_EQ(blocks[1].dataBits, 8u);
  EXPECT_EQ(blocks[1].data, 0x73u);
  EXPECT_EQ(blocks[1].replyBits, 128u);
  EXPECT_EQ(buffer[0], 0x00);
  EXPECT_EQ(buffer[4], 0x00);  // the second part starts again at the first line word
  EXPECT_EQ(buffer[19], 0x0F);
  EXPECT_EQ(buffer[20], 0xEE);
}

TEST_F(SelDevIfZrPemrelTest, AReplyErrorKeepsTheBytesItCarriedButNoMore) {
  Open(0x0130C083, JQX_IF_QLK);
  access.lineWords.assign(8, 0xA5A5A5A5);
  access.lineStatus = {JQX_OK, JQX_E_NO_ANSWER};
  uint8_t buffer[24];
  std::fill(std::begin(buffer), std::end(buffer), 0xEE);
  EXPECT_EQ(zrp.Read(0, 0xD0000040, 20, buffer, &done, &status), 0u);
  EXPECT_EQ(done, 20);
  EXPECT_EQ(status & SEL_STATUS_DATA, SEL_STATUS_DATA);
  EXPECT_EQ(buffer[19], 0xA5);
  EXPECT_EQ(buffer[20], 0xEE);
}

TEST_F(SelDevIfZrPemrelTest, LongQlkBlockReadsGoInKibibyteChunks) {
  // A word count of 1024 has no block telegram of its own: four chunks of 256 words.
  Open(0x0130C083, JQX_IF_QLK);
  access.lineWords.assign(256, 0x11111111);
  std::vector<uint8_t> buffer(4096);
  ASSERT_EQ(zrp.Read(0, 0xD0000000, 4096, buffer.data(), &done, &status), 0u);
  EXPECT_EQ(done, 4096);
  const auto blocks = access.Of(26);
  ASSERT_EQ(blocks.size(), 4u);
  for (const auto& t : blocks) {
    EXPECT_EQ(t.data, 16u * 13 + 3);
    EXPECT_EQ(t.replyBits, 32u * 256);
  }
}

TEST_F(SelDevIfZrPemrelTest, PinResetReleaseLevelsByPartInterfaceAndHalt) {
  struct Case {
    uint32_t id, kind, option, release;
  };
  const uint32_t w = 0x10010001;  // the output word with the hold line released
  const Case cases[] = {
      {0x0503A083, JQX_IF_QLK, 6, w | 0x07000002},  {0x0503A083, JQX_IF_JTAG, 6, w},
      {0x0502A083, JQX_IF_QLK, 6, w | 0x05000002},  {0x0502A083, JQX_IF_XWP, 6, w | 0x07000002},
      {0x0502A083, JQX_IF_XWP, 2, w | 0x05000002},  {0x0502A083, JQX_IF_JTAG, 2, w | 0xC0000000},
  };
  for (const Case& c : cases) {
    access.outputs = 0x10010000;
    Open(c.id, c.kind);
    access.statuses = {c.option == 6 ? 0x04u : 0u};  // halted when the reset was to halt
    ASSERT_EQ(zrp.Init(nullptr, c.option, &status), 0u);
    ASSERT_GE(access.queuedPins.size(), 3u);
    EXPECT_EQ(access.queuedPins[0], w & ~JOU_PIN_RESET) << std::hex << c.id << " " << c.kind;
    EXPECT_EQ(access.queuedPins[1], c.release) << std::hex << c.id << " " << c.kind << " " << c.option;
    EXPECT_EQ(access.queuedPins[2], w);
  }
}

TEST_F(SelDevIfZrPemrelTest, AThirtyTwoBitClientTakesTheKeyInFourWords) {
  Open(0x0105C083, JQX_IF_JTAG);
  // Locked through the client set-up and the first three key words, then open.
  access.statuses = {0x80, 0x80, 0x80, 0x80, 0x80, 0x00};
  const uint32_t key[4] = {0x11223344, 0x55667788, 0x99AABBCC, 0xDDEEFF00};
  ASSERT_EQ(zrp.Init(key, 0, &status), 0u);
  std::vector<uint32_t> words;
  for (const auto& io : access.writes)
    if (io.code == ZR_IO_COMDATA) words.push_back(io.data);
  EXPECT_EQ(words, std::vector<uint32_t>(key, key + 4));
  EXPECT_EQ(status & SEL_STATUS_LOCKED, 0);
}

TEST_F(SelDevIfZrPemrelTest, OptionsAClientKindLacksAreNotSupported) {
  // The instruction pointer and the second instruction word belong to 16-bit clients; a 32-bit
  // client answers "not supported" without touching the device (the slot keeps its probe).
  Open(0x0105C083, JQX_IF_JTAG);
  uint8_t value[4] = {1, 2, 3, 4};
  EXPECT_EQ(zrp.Read(SEL_OPTION_MAP, ZRP_OPT_IP, 4, value, &done, &status), JQX_E_NOT_AVAILABLE);
  EXPECT_EQ(zrp.Write(SEL_OPTION_MAP, ZRP_OPT_IP, 4, value, &done, &status), JQX_E_NOT_AVAILABLE);
  EXPECT_EQ(zrp.Write(SEL_OPTION_MAP, ZRP_OPT_IOCONF2, 4, value, &done, &status), JQX_E_NOT_AVAILABLE);
  EXPECT_EQ(done, 0);
  EXPECT_TRUE(access.log.empty());
  // Unknown options answer DEVICE_ACCESS; the list engine's mode word is one of them here.
  status = 0;
  EXPECT_EQ(zrp.Write(SEL_OPTION_MAP, 0x3AF18300, 4, value, &done, &status), 0u);
  EXPECT_EQ(status, SEL_STATUS_ACCESS);
}

// Over JTAG the 32-bit clients' accesses a packet starts with run in one batch, each read with
// the words of its own place in it; a 16-bit client's accesses run on their own.
TEST_F(SelDevIfZrPemrelTest, PacketAccessesOfThirtyTwoBitClientsRunAsOneBatch) {
  const auto executes = [&] { return std::count(access.log.begin(), access.log.end(), "Execute"); };
  uint8_t value[4];
  zan_put_u32(value, 0xCAFEF00D);
  const zan_packet_access packet[] = {
      {false, 0, 0xD0000000, 4, nullptr}, {true, 0, 0xD0000100, 4, value}, {false, 0, 0xD0000200, 8, nullptr}};
  Open(0x0111C083, JQX_IF_JTAG);
  access.readWords = {0x11111111, 0x22222222, 0x33333333};
  zrp.BeginPacket(packet, 3);
  EXPECT_EQ(executes(), 1);
  uint8_t buf[8] = {};
  ASSERT_EQ(zrp.Read(0, 0xD0000000, 4, buf, &done, &status), 0u);
  EXPECT_EQ(zan_get_u32(buf), 0x11111111u);
  ASSERT_EQ(zrp.Write(0, 0xD0000100, 4, value, &done, &status), 0u);
  EXPECT_EQ(done, 4);
  ASSERT_EQ(zrp.Read(0, 0xD0000200, 8, buf, &done, &status), 0u);
  EXPECT_EQ(zan_get_u32(buf), 0x22222222u);
  EXPECT_EQ(zan_get_u32(buf + 4), 0x33333333u);
  EXPECT_EQ(executes(), 1);
  zrp.EndPacket();
  // Past the packet everything runs on its own again.
  access.readWords = {0x44444444};
  ASSERT_EQ(zrp.Read(0, 0xD0000000, 4, buf, &done, &status), 0u);
  EXPECT_EQ(zan_get_u32(buf), 0x44444444u);
  EXPECT_EQ(executes(), 2);

  Open(0x0201D083, JQX_IF_JTAG);
  const zan_packet_access sixteen[] = {{false, 0, 0xD0000000, 4, nullptr}, {false, 0, 0xD0000010, 4, nullptr}};
  zrp.BeginPacket(sixteen, 2);
  EXPECT_EQ(executes(), 0);
}
