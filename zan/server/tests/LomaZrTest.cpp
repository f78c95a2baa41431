// LOMA with the maker's newer 32-bit board, end to end through the device access client library
// only: krvsim plays the probe with the IO-client debug block over JTAG (zr-newer-locked.ini) or over the
// QLK wire (zr-newer-qlk.ini), and its control channel shows what reached the device.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "platform/core/Text.h"
#include "zan/server/tests/LomaMakerBoard.h"

namespace {

constexpr uint32_t kRam = 0xD0000000;
constexpr uint32_t kPartId = 0x1153C083;  // zr-newer-locked.ini
constexpr uint32_t kSecondId = 0x00A5C0DE;
constexpr uint32_t kKey[4] = {0x11223344, 0x55667788, 0x99AABBCC, 0xDDEEFF00};
constexpr uint32_t kWrongKey[4] = {0x11223344, 0x55667788, 0x99AABBCC, 0xDDEEFF01};
constexpr uint32_t kReset = 2, kResetAndHalt = 6;

class LomaZr : public LomaMakerBoard {
 protected:
  const char* Board() override { return "zr-newer-locked.ini"; }
  zan_error_word Init(uint32_t option, const uint32_t* key = kKey) { return LomaMakerBoard::Init(option, key); }
  // 64 KiB written on `map` in lists of 4 KiB entries, compared with krvsim's memory, read back.
  void RoundTrip(uint8_t map, uint8_t seed) {
    std::vector<uint8_t> data = Pattern(0x10000, seed), back(0x10000);
    std::vector<zan_transaction> writes, reads;
    for (uint32_t off = 0; off < data.size(); off += 0x1000) {
      zan_transaction w;
      w.operation = ZAN_TRA_W;
      w.map = map;
      w.count = 0x1000;
      w.address = kRam + off;
      w.data = data.data() + off;
      zan_transaction r = w;
      r.operation = ZAN_TRA_R;
      r.data = back.data() + off;
      writes.push_back(w);
      reads.push_back(r);
    }
    ASSERT_EQ(Exchange(writes), 0u);
    for (const auto& t : writes) EXPECT_EQ(t.done, 0x1000);
    EXPECT_EQ(Peek(kRam, 0x10000), data);
    ASSERT_EQ(Exchange(reads), 0u);
    EXPECT_EQ(back, data);
  }
};

class LomaZrQlk : public LomaZr {
 protected:
  const char* Board() override { return "zr-newer-qlk.ini"; }
};

}  // namespace

TEST_F(LomaZr, ConnectResetsUnlocksAndMovesRamOnBothMaps) {
  ASSERT_EQ(connectError, 0u);
  EXPECT_EQ(info.id0, kPartId);
  EXPECT_EQ(zan_text(info.name), "Zircel-Family");
  EXPECT_EQ(info.id1, 0u);
  EXPECT_NE(info.maps[0], 0);
  EXPECT_NE(info.maps[1], 0);
  EXPECT_EQ(info.maps[2], 0);

  // Option 6: reset and halt (the server keeps DEVICE_RESET for the lists that ask for it); the
  // key opens the port.
  ASSERT_EQ(Control("trace io,core").rfind("ok", 0), 0u);
  EXPECT_EQ(Init(kResetAndHalt), 0u);
  std::string state = Control("state");
  EXPECT_EQ(StateField(state, "core"), "halted");
  EXPECT_EQ(StateField(state, "locked"), "0");
  EXPECT_NE(Trace().find("0x4503"), std::string::npos);
  api->connect_to_device(port, 0, &info, &connectError);
  EXPECT_EQ(info.id1, kSecondId);

  RoundTrip(0, 3);
  RoundTrip(1, 7);

  // Option 2: reset and run.
  EXPECT_EQ(Init(kReset), 0u);
  EXPECT_EQ(StateField(Control("state"), "core"), "running");
  EXPECT_NE(Trace().find("0x4501"), std::string::npos);
}

TEST_F(LomaZr, AWrongOrEmptyKeyLeavesTheDeviceLocked) {
  ASSERT_EQ(connectError, 0u);
  for (const uint32_t* key : {kWrongKey, apipeer::kZeroKey}) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Init(kResetAndHalt, key), ZAN_ERR_DEVICE_LOCKED);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4000));
    EXPECT_EQ(StateField(Control("state"), "locked"), "1");
  }
  EXPECT_EQ(Init(0), 0u);  // the key opens it without a reset
  EXPECT_EQ(StateField(Control("state"), "locked"), "0");
}

TEST_F(LomaZr, OptionsReachTheClients) {
  ASSERT_EQ(connectError, 0u);
  ASSERT_EQ(Init(kResetAndHalt), 0u);
  // The client library's lists carry no mode bits: both clients keep their list-mode configuration.
  std::vector<uint8_t> data(4);
  ASSERT_EQ(Access(ZAN_TRA_R, 1, kRam, data), 0u);
  EXPECT_EQ(StateField(Control("state"), "config"), "0x0C1,0x0C1");
  // The mode word the server hands the family before each list, written by the list itself ahead
  // of a read on each map, reaches both clients' configuration.
  const struct {
    uint32_t word;
    const char* config;
  } modes[] = {{0x8010, "0x001,0x001"}, {0, "0x0C1,0x0C1"}, {0x10, "0x081,0x081"}};
  for (const auto& m : modes) {
    std::vector<uint8_t> word(4), first(4), second(4);
    zan_put_u32(word.data(), m.word);
    std::vector<zan_transaction> list{Entry(ZAN_TRA_W, ZAN_MAP_ACCESS_HW, ZAN_OPTION_LIST_MODE, word),
                                      Entry(ZAN_TRA_R, 0, kRam, first), Entry(ZAN_TRA_R, 1, kRam, second)};
    EXPECT_EQ(Exchange(list), 0u) << std::hex << m.word;
    EXPECT_EQ(StateField(Control("state"), "config"), m.config) << std::hex << m.word;
  }
  // Register protection unlock and lock write the protection word.
  std::vector<uint8_t> any(4);
  ASSERT_EQ(Access(ZAN_TRA_W, ZAN_MAP_ACCESS_HW, 0xA0100, any), 0u);
  EXPECT_EQ(Control("peek 0xF000047C 4"), "ok c0000000");
  ASSERT_EQ(Access(ZAN_TRA_W, ZAN_MAP_ACCESS_HW, 0xA0200, any), 0u);
  EXPECT_EQ(Control("peek 0xF000047C 4"), "ok 40000000");
  // Bad input: an unknown option, a 3-byte write, a client beyond the device's.
  uint16_t done = 1;
  EXPECT_EQ(Access(ZAN_TRA_W, ZAN_MAP_ACCESS_HW, 0xC8F00, any, &done), ZAN_ERR_DEVICE_ACCESS);
  std::vector<uint8_t> three(3);
  EXPECT_NE(Access(ZAN_TRA_W, 0, kRam, three, &done), 0u);
  EXPECT_EQ(done, 0);
}

// The part's slow range answers reads above 3 MHz too late: a read there at 10 MHz runs at the
// range's clock and the clock comes back after it.
TEST_F(LomaZr, AReadInASlowWindowRunsAtTheWindowsClock) {
  constexpr uint32_t kSlowRam = 0xF8800000;  // zr-newer-locked.ini: extra RAM in the slow range
  ASSERT_EQ(connectError, 0u);
  ASSERT_EQ(Init(kResetAndHalt), 0u);
  const std::vector<uint8_t> expected = Pattern(64, 0x21);
  std::string hex;
  for (uint8_t b : expected) hex += platform::Format("%02x", b);
  ASSERT_EQ(Control("poke " + std::to_string(kSlowRam + 0x40) + " " + hex), "ok");
  std::vector<uint8_t> clock(4);
  zan_put_u32(clock.data(), 10000000);
  ASSERT_EQ(Access(ZAN_TRA_W, ZAN_MAP_ACCESS_HW, DAE_ARW_JTAG_TCK_FREQUENCY, clock), 0u);
  ASSERT_EQ(StateField(Control("state"), "tck_hz"), "10000000");

  ASSERT_EQ(Control("trace mpsse,io").rfind("ok", 0), 0u);
  for (const uint16_t count : {4, 64}) {
    SCOPED_TRACE(count);
    const size_t from = Trace().size();
    std::vector<uint8_t> data(count);
    uint16_t done = 0;
    EXPECT_EQ(Access(ZAN_TRA_R, 0, kSlowRam + 0x40, data, &done), 0u);
    EXPECT_EQ(done, count);
    EXPECT_EQ(data, std::vector<uint8_t>(expected.begin(), expected.begin() + count));
    const std::string trace = Trace().substr(from);
    const size_t slow = trace.find("TCK 3000000 Hz");
    const size_t read = trace.find(count == 4 ? "code 5 read" : "code 3 read");
    const size_t back = trace.find("TCK 10000000 Hz", slow == std::string::npos ? 0 : slow);
    ASSERT_NE(slow, std::string::npos) << trace;
    ASSERT_NE(read, std::string::npos) << trace;
    EXPECT_LT(slow, read);
    EXPECT_LT(read, back);
    EXPECT_EQ(trace.find("acknowledged too late"), std::string::npos);
  }
  EXPECT_EQ(StateField(Control("state"), "tck_hz"), "10000000");
  // Outside the window the read stays at 10 MHz.
  const size_t from = Trace().size();
  std::vector<uint8_t> data(4);
  EXPECT_EQ(Access(ZAN_TRA_R, 0, kRam, data), 0u);
  EXPECT_EQ(Trace().substr(from).find("TCK 3000000 Hz"), std::string::npos);
}

TEST_F(LomaZr, AMissingAcknowledgeGivesDeviceDataAndTheNextReadWorks) {
  ASSERT_EQ(connectError, 0u);
  ASSERT_EQ(Init(kResetAndHalt), 0u);
  ASSERT_EQ(Control("poke 0xD0000100 a1b2c3d4"), "ok");
  std::vector<uint8_t> data(4);
  ASSERT_EQ(Control("fault io-no-ack 1"), "ok");
  EXPECT_EQ(Access(ZAN_TRA_R, 0, kRam + 0x100, data) & ZAN_ERR_DEVICE_DATA, ZAN_ERR_DEVICE_DATA);
  EXPECT_EQ(Access(ZAN_TRA_R, 0, kRam + 0x100, data), 0u);
  EXPECT_EQ(data, (std::vector<uint8_t>{0xa1, 0xb2, 0xc3, 0xd4}));
  // A lost link ends in FATAL | DEVICE_ACCESS.
  ASSERT_EQ(Control("fault link-lost write"), "ok");
  EXPECT_EQ(Access(ZAN_TRA_R, 0, kRam + 0x100, data), ZAN_ERR_FATAL | ZAN_ERR_DEVICE_ACCESS);
  // The next connect opens the probe again (at once, though the other slots found no probe less
  // than a second ago) and detects the device anew.
  api->connect_to_device(port, 0, &info, &connectError);
  ASSERT_EQ(connectError, 0u);
  EXPECT_EQ(info.id0, kPartId);
  ASSERT_EQ(Init(kResetAndHalt), 0u);
  data.assign(4, 0);
  EXPECT_EQ(Access(ZAN_TRA_R, 0, kRam + 0x100, data), 0u);
  EXPECT_EQ(data, (std::vector<uint8_t>{0xa1, 0xb2, 0xc3, 0xd4}));
}

TEST_F(LomaZrQlk, QlkBlocksMoveRamOnBothMaps) {
  ASSERT_EQ(connectError, 0u);
  EXPECT_EQ(info.id0, kPartId);
  EXPECT_NE(info.maps[1], 0);
  EXPECT_EQ(Init(kResetAndHalt), 0u);
  EXPECT_EQ(StateField(Control("state"), "core"), "halted");
  RoundTrip(0, 5);
  RoundTrip(1, 9);
  EXPECT_EQ(StateField(Control("state"), "qlk_refused"), "0");
}

namespace {

constexpr uint32_t kZrWindow = 0xF8810000;  // zr-newer-locked.ini [zircel] regs_base: in the slow range
constexpr uint32_t kZrDbgsr = kZrWindow + 0xFD00;
constexpr uint32_t kZrEnable = 0xF0000478, kZrVglStatus = 0xF0000480;

// The 32-bit core of either board through LOMA: DBGSR on both maps at the window's clock, the four
// enable words, halt and go as memory writes, and the 156-byte context against krvsim's own view.
template <class Board>
class LomaZircelOn : public Board {
 protected:
  uint32_t Read32(uint8_t map, uint32_t address) {
    std::vector<uint8_t> data(4);
    EXPECT_EQ(this->Access(ZAN_TRA_R, map, address, data), 0u) << std::hex << address;
    return zan_get_u32(data.data());
  }
  void Write32(uint32_t address, uint32_t value) {
    std::vector<uint8_t> data(4);
    zan_put_u32(data.data(), value);
    EXPECT_EQ(this->Access(ZAN_TRA_W, 0, address, data), 0u) << std::hex << address;
  }
  std::string Core(const char* key) { return this->StateField(this->Control("state"), key); }

  void CoreThroughLoma() {
    ASSERT_EQ(this->connectError, 0u);
    ASSERT_EQ(this->Init(kResetAndHalt), 0u);
    ASSERT_EQ(Core("core32"), "halted");
    // The window answers above 3 MHz too late. LOMA lowers the clock for client 0's reads there; on
    // map 1 the probe side runs at the window's clock itself.
    ASSERT_EQ(this->Control("trace io,mpsse").rfind("ok", 0), 0u);
    for (const auto& [map, hz] : {std::pair<uint8_t, uint32_t>{0, 10000000}, {1, 3000000}}) {
      std::vector<uint8_t> clock(4);
      zan_put_u32(clock.data(), hz);
      ASSERT_EQ(this->Access(ZAN_TRA_W, ZAN_MAP_ACCESS_HW, DAE_ARW_JTAG_TCK_FREQUENCY, clock), 0u);
      EXPECT_EQ(Read32(map, kZrDbgsr), 2u) << int{map};  // halted at boot, cause 0
    }
    EXPECT_EQ(Core("dbgsr"), "0x00000002");
    EXPECT_NE(this->Trace().find("TCK 3000000 Hz"), std::string::npos);
    EXPECT_EQ(this->Trace().find("acknowledged too late"), std::string::npos);

    for (uint32_t word : {0xC3u, 0x3Cu, 0xC3u, 0x3Cu}) Write32(kZrEnable, word);
    EXPECT_EQ(Read32(0, kZrVglStatus) & 1U, 1u);
    const uint32_t dbgsr = Read32(1, kZrDbgsr);
    EXPECT_EQ(dbgsr, 3u);
    Write32(kZrDbgsr, (dbgsr & ~0x12U) | 4);
    EXPECT_EQ(Core("core32"), "running");
    Write32(kZrDbgsr, Read32(0, kZrDbgsr) | 6);
    EXPECT_EQ(Core("core32"), "halted");
    EXPECT_EQ(Core("cause"), "1");

    // The context as the target interface reads it: A0-A15, D0-D15, three words from +0xFE00, then
    // +0xFE28, +0xFE2C, +0xFE3C, +0xFE38.
    std::string hex;
    for (uint8_t b : this->Pattern(128, 0x31)) hex += platform::Format("%02x", b);
    ASSERT_EQ(this->Control("poke " + std::to_string(kZrWindow + 0xFF00) + " " + hex.substr(0, 128)), "ok");
    ASSERT_EQ(this->Control("poke " + std::to_string(kZrWindow + 0xFF80) + " " + hex.substr(128)), "ok");
    ASSERT_EQ(this->Control("poke " + std::to_string(kZrWindow + 0xFE00) + " 0102030405060708"), "ok");
    ASSERT_EQ(this->Control("poke " + std::to_string(kZrWindow + 0xFE28) + " 1112131415161718"), "ok");
    ASSERT_EQ(this->Control("poke " + std::to_string(kZrWindow + 0xFE38) + " 2122232425262728"), "ok");
    std::vector<uint8_t> a(64), d(64), f(12), w0(4), w1(4), w2(4), w3(4);
    std::vector<zan_transaction> blocks{this->Entry(ZAN_TRA_R, 0, kZrWindow + 0xFF80, a),
                                        this->Entry(ZAN_TRA_R, 0, kZrWindow + 0xFF00, d),
                                        this->Entry(ZAN_TRA_R, 0, kZrWindow + 0xFE00, f)};
    std::vector<zan_transaction> words{this->Entry(ZAN_TRA_R, 0, kZrWindow + 0xFE28, w0),
                                       this->Entry(ZAN_TRA_R, 0, kZrWindow + 0xFE2C, w1),
                                       this->Entry(ZAN_TRA_R, 0, kZrWindow + 0xFE3C, w2),
                                       this->Entry(ZAN_TRA_R, 0, kZrWindow + 0xFE38, w3)};
    ASSERT_EQ(this->Exchange(blocks), 0u);
    ASSERT_EQ(this->Exchange(words), 0u);
    std::vector<uint8_t> context, expected;
    for (const auto* part : {&a, &d, &f, &w0, &w1, &w2, &w3}) context.insert(context.end(), part->begin(), part->end());
    for (const auto& [address, count] : std::vector<std::pair<uint32_t, uint32_t>>{
             {0xFF80, 64}, {0xFF00, 64}, {0xFE00, 12}, {0xFE28, 4}, {0xFE2C, 4}, {0xFE3C, 4}, {0xFE38, 4}}) {
      const std::vector<uint8_t> part = this->Peek(kZrWindow + address, count);
      expected.insert(expected.end(), part.begin(), part.end());
    }
    ASSERT_EQ(context.size(), 156u);
    EXPECT_EQ(context, expected);
    EXPECT_EQ(platform::Format("0x%08X", zan_get_u32(context.data() + 4 * 34)), Core("pc"));
  }
};

using LomaZircel = LomaZircelOn<LomaZr>;
using LomaZircelQlk = LomaZircelOn<LomaZrQlk>;

}  // namespace

TEST_F(LomaZircel, TheCoreThroughLomaOverJtag) { CoreThroughLoma(); }

TEST_F(LomaZircelQlk, TheCoreThroughLomaOverQlk) { CoreThroughLoma(); }
