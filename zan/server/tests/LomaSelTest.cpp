// The probe slot over a device access double: detection with reset tries, the status mapping,
// connect cases, repeated reads, the channel, and the option map's edge cases; and a slot that
// talks to an HDL simulator peer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

#include "zan/include/ZanPackets.h"
#include "zan/server/LomaSel.h"
#include "zan/server/LomaSelOptions.h"
#include "zan/server/ZsExecLayer.h"
#include "zan/probe/tests/FakeDeviceAccess.h"
#include "zan/probe/tests/HdlSimPeer.h"

namespace {

// The fixture gives this ID to its device double, and the tests' family factories make a
// FakeFamily for it and return null for others. A test that sets no factory therefore connects to
// the same ID as an unknown device.
constexpr uint32_t kCortexId = 0x0601F083;

// A family interface that logs its calls and answers reads from a script.
struct FakeFamily : CSelDevIf {
  // Not owned: it points at a vector in the test, so the calls can be checked there after the slot
  // has taken the interface over.
  std::vector<std::string>* log;
  std::vector<uint8_t> statuses;  // status byte of each read, in turn (then 0)
  // Data byte of a read with status 0. A read with a nonzero status delivers zeros instead, so the
  // buffer shows which of two reads the caller received.
  uint8_t fill = 0xAB;
  explicit FakeFamily(std::vector<std::string>* l) : log(l) {}
  void SetDeviceAccess(CJouDeviceAccess*) override { log->push_back("SetDeviceAccess"); }
  uint32_t Identify(uint8_t* present, uint8_t* changed) override {
    log->push_back("Identify");
    *present = 1;
    *changed = 0;
    return 0;
  }
  // The option goes into the log text, so a test that compares the log checks the value passed as
  // well as the call.
  uint32_t Init(const uint32_t*, uint32_t option, uint8_t* status) override {
    log->push_back("Init " + std::to_string(option));
    *status = 0;
    return 0;
  }
  // Takes the next scripted status and ORs it into the caller's status byte. The return code stays
  // 0 and the full count is reported done even for a bad status, so the slot can learn of the
  // trouble from the status byte alone. With statuses {RESET|DATA}, the first read gives zeros and
  // both bits; the second finds the list empty and gives 0xAB bytes.
  uint32_t Read(uint8_t, uint32_t, uint16_t count, uint8_t* buffer, uint16_t* done, uint8_t* status) override {
    const uint8_t s = statuses.empty() ? 0 : statuses.front();
    if (!statuses.empty()) statuses.erase(statuses.begin());
    std::memset(buffer, s ? 0 : fill, count);
    *done = count;
    *status |= s;
    log->push_back("Read");
    return 0;
  }
  uint32_t Write(uint8_t, uint32_t, uint16_t count, const uint8_t*, uint16_t* done, uint8_t*) override {
    *done = count;
    return 0;
  }
  const char* GetDeviceName() override { return "Fake-Family"; }
  // One map: a connected slot accepts reads of map 0 and refuses map 1.
  uint32_t GetMapCount(uint32_t* count) override {
    *count = 1;
    return 0;
  }
  uint32_t GetId1() override { return 0x11; }
  bool GetPostResetDelay(uint32_t*) override { return false; }
  bool SetPostResetDelay(uint32_t) override { return false; }
};

// Replaces the slot's choice of family interface with a function the test supplies. Without one
// the factory returns null, which the slot must handle by naming the part "Unknown Device" and
// using its default interface.
struct TestSlot : CLomaSel {
  using CLomaSel::CLomaSel;
  std::function<std::unique_ptr<CSelDevIf>(uint32_t)> families;
  std::unique_ptr<CSelDevIf> NewFamilyInterface(uint32_t id) override { return families ? families(id) : nullptr; }
};

// A trace stream whose text the test reads back.
struct TraceFile {
  std::FILE* f = std::tmpfile();
  ~TraceFile() { std::fclose(f); }
  // Can be called while the slot still holds the stream: it reads everything from the start and
  // then puts the position back at the end, so later trace lines are appended.
  std::string Text() {
    // Pushes buffered output to the file before the stream turns from writing to reading, as C
    // streams require.
    std::fflush(f);
    std::rewind(f);
    std::string s;
    char buf[512];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    // A stream also needs repositioning before it goes from reading back to writing; the end is
    // chosen so that nothing already traced is overwritten.
    std::fseek(f, 0, SEEK_END);
    return s;
  }
};

// Counts entries equal to the whole name, so "Init" would not match a logged "Init 6".
size_t Count(const std::vector<std::string>& log, const std::string& name) {
  return static_cast<size_t>(std::count(log.begin(), log.end(), name));
}

// One slot over a device double, initialised but not connected, with helpers that return the error
// word of a call. Tests change access_ first to choose what the connect will find, and read its
// log and recorded values afterwards.
class LomaSelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    access_.jtagId = kCortexId;
    slot_.Init(0, trace_.f, &gel_);
  }
  // Both arms of the conditional are lvalues of one type, so the slot works on the caller's record
  // itself and not on a copy. Without a record a local one is filled and dropped.
  zan_error_word Connect(zan_device_info* info = nullptr) {
    zan_device_info i;
    zan_error_word e = 0;
    slot_.ConnectToDevice(0, info ? *info : i, e);
    return e;
  }
  zan_error_word Read(uint8_t map, uint32_t address, uint16_t count, uint16_t* done = nullptr) {
    // The buffer is refilled on each call and is 8 bytes longer than the request. The 0x5A filling
    // matters: a zero found in it later was written by the slot and is not left over.
    buf_.assign(count + 8u, 0x5A);
    uint16_t d = 0;
    zan_error_word e = 0;
    slot_.Read(0, map, address, count, buf_.data(), d, e);
    if (done) *done = d;
    return e;
  }
  // Writes to the hardware option map, not to a device map. The length is narrowed to 16 bits, so
  // data must stay below 65536 bytes.
  zan_error_word Write(uint32_t address, std::vector<uint8_t> data, uint16_t* done = nullptr) {
    uint16_t d = 0;
    zan_error_word e = 0;
    slot_.Write(0, ZAN_MAP_ACCESS_HW, address, static_cast<uint16_t>(data.size()), data.data(), d, e);
    if (done) *done = d;
    return e;
  }
  // Lays words out low byte first, whatever the host's byte order: 0x12345678 becomes 78 56 34 12.
  static std::vector<uint8_t> Words(std::initializer_list<uint32_t> words) {
    std::vector<uint8_t> b;
    for (uint32_t w : words)
      for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(w >> (8 * i)));
    return b;
  }

  FakeDeviceAccess access_;
  TraceFile trace_;
  CZsGel gel_;
  // Declared after the double, the trace and the gel because it holds pointers to them; members
  // are destroyed in reverse order, so the slot goes first.
  TestSlot slot_{&access_};
  std::vector<uint8_t> buf_;
};

// Every case needs a slot that has not detected before, so each builds its own and leaves the
// fixture's alone. The pin words come in pairs, bit 16 clear and then set, which is one reset held
// and released.
TEST_F(LomaSelTest, DetectionTriesResetsInTheirOrderThenGivesUp) {
  struct Case {
    uint32_t kind, outputs;
    std::vector<uint32_t> pins;  // the release words each try queues
  } cases[] = {
      {JQX_IF_JTAG, 0x10010000,
       {0xD0000000, 0xD0010000, 0xC0000000, 0xC0010000, 0xD0000000, 0xD0010000, 0x70000000, 0x70010000}},
      {JQX_IF_QLK, 0x00010000, {0x07000000, 0x07010000, 0x07000000, 0x07010000, 0x04000000, 0x04010000}},
  };
  for (const Case& c : cases) {
    FakeDeviceAccess access;
    access.kind = c.kind;
    access.outputs = c.outputs;
    TraceFile trace;
    TestSlot slot(&access);
    slot.Init(0, trace.f, nullptr);
    zan_device_info info;
    zan_error_word e = 0;
    slot.ConnectToDevice(0, info, e);
    EXPECT_EQ(e, ZAN_ERR_DEVICE_ACCESS);
    // Two words per try: the 8 JTAG words are 4 tries and the 6 QLK words are 3.
    const size_t tries = c.pins.size() / 2;
    // The extra call is the first detection, made before any reset is applied: 5 calls on JTAG, 4
    // on QLK.
    EXPECT_EQ(access.detectCalls, static_cast<int>(1 + tries));
    EXPECT_EQ(access.queuedPins, c.pins);
    EXPECT_EQ(Count(access.log, "ResetTap"), c.kind == JQX_IF_JTAG ? tries : 0u);
    // The pins return to their state before the tries, except that on JTAG the TRST bit is left
    // set.
    EXPECT_EQ(access.outputs, c.kind == JQX_IF_JTAG ? c.outputs | JOU_PIN_TRST : c.outputs);  // restored
    EXPECT_EQ(trace.Text(),
              "Automatic device detection\n"
              "Device did not answer -> reset applied (can be avoided with SET_DEVICE)\n"
              "Device does not answer -> giving up\n");
    EXPECT_EQ(slot.JtagId(), 0xEEEEEE01u);
    // A failed detection stays pending and is not taken as a result, although the ID already holds
    // a filler value.
    EXPECT_TRUE(slot.DetectionPending());
  }
}

TEST(LomaSel, AProbeLostDuringTheResetTriesEndsThemAsFatal) {
  // No device answers, and the probe goes away at the first reset try's detection.
  struct LosingAccess : FakeDeviceAccess {
    // Counts the call here because the base version does not run. The first call reports nothing
    // found, so the reset tries start; from the second call on, the probe itself is reported lost.
    uint32_t DetectInterface(uint8_t* found) override {
      *found = 0;
      return ++detectCalls > 1 ? JQX_E_PROBE : Take("DetectInterface");
    }
  } access;
  TraceFile trace;
  TestSlot slot(&access);
  slot.Init(0, trace.f, nullptr);
  zan_device_info info;
  zan_error_word e = 0;
  slot.ConnectToDevice(0, info, e);
  // Both bits are expected: a lost probe is fatal, whereas a device that merely stays silent gives
  // ZAN_ERR_DEVICE_ACCESS alone.
  EXPECT_EQ(e, ZAN_ERR_FATAL | ZAN_ERR_DEVICE_ACCESS);
  EXPECT_EQ(access.detectCalls, 2);  // no further tries on a lost probe
  EXPECT_FALSE(slot.AccessOpen());
}

TEST_F(LomaSelTest, DeviceAnsweringAfterAResetIsInitialisedWithHaltBeforeIdentify) {
  std::vector<std::string> family;
  slot_.families = [&](uint32_t id) -> std::unique_ptr<CSelDevIf> {
    if (id == kCortexId) return std::make_unique<FakeFamily>(&family);
    return nullptr;
  };
  // Detection call 1 is the plain one and call 2 follows the first reset, so an answer at call 3
  // belongs to the second reset.
  access_.detectAfter = 3;  // the second reset try finds it
  zan_device_info info;
  EXPECT_EQ(Connect(&info), 0u);
  // The whole log is compared, so an extra call fails as well as a changed order: the interface
  // needs its device access before Init, and Init must precede Identify.
  EXPECT_EQ(family, (std::vector<std::string>{"SetDeviceAccess", "Init 6", "Identify"}));
  EXPECT_EQ(info.id0, kCortexId);
  EXPECT_EQ(info.id1, 0x11u);
  EXPECT_EQ(zan_text(info.name), "Fake-Family");
  // The fake family reports one map, so just the first entry of the map list is filled.
  EXPECT_EQ(info.maps[0], 2);
  EXPECT_EQ(info.maps[1], 0);
  EXPECT_TRUE(slot_.DevicePresent());
}

TEST_F(LomaSelTest, LostProbeClosesTheAccessAndTheNextConnectReopensAndDetects) {
  ASSERT_EQ(Connect(), 0u);
  EXPECT_EQ(access_.detectCalls, 1);
  // The liveness check of a connect meets a lost probe.
  access_.fail = JQX_E_PROBE;
  // The double's failure is used up by this connect: the next one succeeds without the test
  // clearing it.
  EXPECT_EQ(Connect(), ZAN_ERR_FATAL | ZAN_ERR_DEVICE_ACCESS);
  EXPECT_FALSE(slot_.AccessOpen());
  EXPECT_EQ(Count(access_.log, "Close"), 1u);
  // Still the first opening. The connect that meets the loss closes the access and reports it;
  // reopening is left to the connect after it.
  EXPECT_EQ(Count(access_.log, "Open"), 1u);
  EXPECT_EQ(Connect(), 0u);
  EXPECT_EQ(Count(access_.log, "Open"), 2u);
  // The second detection shows that a loss also discards the earlier result, since another device
  // may be attached by then.
  EXPECT_EQ(access_.detectCalls, 2);
  // A connect with nothing pending touches the probe only for the liveness check.
  access_.log.clear();
  EXPECT_EQ(Connect(), 0u);
  EXPECT_EQ(access_.log, (std::vector<std::string>{"GetPins"}));
}

TEST_F(LomaSelTest, ConnectCases) {
  // Another device selection: refused, the record untouched.
  zan_device_info info;
  // A marker value: if the refused call wrote to the record, it would be gone.
  info.id0 = 0x1234;
  zan_error_word e = 0;
  slot_.ConnectToDevice(1, info, e);
  EXPECT_EQ(e, ZAN_ERR_DEVICE_ACCESS);
  EXPECT_EQ(info.id0, 0x1234u);

  // Device maps before a connect: no maps yet.
  EXPECT_EQ(Read(0, 0, 4), ZAN_ERR_DEVICE_ACCESS);

  ASSERT_EQ(Connect(&info), 0u);
  EXPECT_EQ(zan_text(info.name), "Unknown Device");  // no family interface for it here
  // Native scan mode: connect answers without touching the probe.
  ASSERT_EQ(Write(LOMA_OPT_SCAN_MODE_ENABLE, Words({0})), 0u);
  // Drops what the first connect and the mode change logged, so the emptiness check below covers
  // this connect alone.
  access_.log.clear();
  EXPECT_EQ(Connect(&info), 0u);
  EXPECT_EQ(zan_text(info.name), "Native JTAG Mode");
  EXPECT_EQ(info.id0, 0u);
  EXPECT_EQ(info.maps[0], 0);
  EXPECT_TRUE(access_.log.empty());
  zan_error_word d = 0;
  // A disconnect also ends native scan mode, which the preset steps below depend on: in that mode
  // a connect would answer with the scan mode's name.
  slot_.DisconnectDevice(0, d);
  EXPECT_FALSE(slot_.NativeScanMode());

  // A preset of a part no family knows: DEVICE_DATA with all 40 bytes taken; the next connect
  // uses its ID and name with the default interface and no detection.
  std::vector<uint8_t> preset = Words({0x12345678, 0});
  const char name[32] = "My Part";
  // Two words and a 32-byte name field make the 40 bytes of a complete preset.
  preset.insert(preset.end(), name, name + 32);
  uint16_t done = 0;
  // The error word does not tell whether the preset was taken, as the refused one below returns
  // the same value. The count does: 40 here, 0 there.
  EXPECT_EQ(Write(LOMA_OPT_SET_DEVICE, preset, &done), ZAN_ERR_DEVICE_DATA);
  EXPECT_EQ(done, 40);
  const int detects = access_.detectCalls;
  EXPECT_EQ(Connect(&info), 0u);
  EXPECT_EQ(info.id0, 0x12345678u);
  EXPECT_EQ(zan_text(info.name), "My Part");
  EXPECT_EQ(access_.detectCalls, detects);
  EXPECT_EQ(Count(access_.log, "Attach"), 1u);
  // A preset whose second word has a nonzero low byte is refused.
  preset[4] = 1;
  EXPECT_EQ(Write(LOMA_OPT_SET_DEVICE, preset, &done), ZAN_ERR_DEVICE_DATA);
  EXPECT_EQ(done, 0);
}

TEST_F(LomaSelTest, ReadThatResetTheDeviceIsRepeatedOnce) {
  std::vector<std::string> family;
  FakeFamily* fam = nullptr;
  slot_.families = [&](uint32_t id) -> std::unique_ptr<CSelDevIf> {
    if (id != kCortexId) return nullptr;
    auto f = std::make_unique<FakeFamily>(&family);
    // The slot owns the interface; this plain pointer lets the test script it after the connect
    // and is valid only while the slot keeps it.
    fam = f.get();
    return f;
  };
  ASSERT_EQ(Connect(), 0u);
  ASSERT_NE(fam, nullptr);
  fam->statuses = {SEL_STATUS_RESET | SEL_STATUS_DATA};
  uint16_t done = 0;
  // The repeat succeeds, yet the reset is still reported, so the client learns that the device
  // lost its state. The 0xAB data comes from the second read; the first one delivered zeros.
  EXPECT_EQ(Read(0, 0x20000000, 8, &done), ZAN_ERR_DEVICE_RESET);
  EXPECT_EQ(done, 8);
  EXPECT_EQ(buf_[0], 0xAB);
  EXPECT_EQ(Count(family, "Read"), 2u);
  // Another status is reported as it is; maps beyond the count are refused.
  fam->statuses = {SEL_STATUS_DATA};
  EXPECT_EQ(Read(0, 0x20000000, 8), ZAN_ERR_DEVICE_DATA);
  EXPECT_EQ(Read(1, 0, 8), ZAN_ERR_DEVICE_ACCESS);
}

// The counter is atomic because the heartbeat raises it from its own thread while the test polls
// it.
struct CountingGel : CZsGel {
  std::atomic<int> messages{0};
  void OnChannelMsg(uint32_t, const uint8_t*, uint32_t) override { ++messages; }
};

TEST_F(LomaSelTest, ChannelHeartbeatRunsUntilTheSlotExits) {
  // Declared before the slot so that it outlives the slot, whose heartbeat thread calls into it.
  CountingGel gel;
  FakeDeviceAccess access;
  TestSlot slot(&access);
  slot.Init(0, nullptr, &gel);
  uint8_t record[48] = {};
  zan_put_u32(record + 8, 1);  // with the heartbeat
  EXPECT_EQ(slot.ChannelOpen(record), 0);
  EXPECT_EQ(zan_get_u32(record + 12), 1024u);
  // A second open of a channel that is already open is turned down with code 3.
  EXPECT_EQ(slot.ChannelOpen(record), 3);
  // The 10 seconds are an upper limit for a slow machine; the loop ends at the first message.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (gel.messages == 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_GT(gel.messages, 0);
  EXPECT_EQ(slot.ChannelClose(), 0);
  // Closing the channel does not stop the heartbeat; Exit does.
  EXPECT_TRUE(slot.HeartbeatRunning());
  slot.Exit();
  EXPECT_FALSE(slot.HeartbeatRunning());
  // Taken after Exit, so the count must hold still from here. The pause that follows gives a
  // thread that was still running time to be noticed.
  const int after = gel.messages;
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(gel.messages, after);
}

// The option map's edge cases, as rows run in order on one connected slot.
TEST_F(LomaSelTest, OptionMapEdgeCases) {
  // The rows share the slot's state and cannot be reordered. The capture of 100 bits is used up by
  // the shifts after it: 64 by the first 8 bytes, then 36, which is 5 bytes and so short, then
  // none. The telegram and pin rows need native mode to be off again.
  ASSERT_EQ(Connect(), 0u);
  struct Row {
    const char* what;
    bool write;
    uint32_t address;
    std::vector<uint8_t> data;  // a write's bytes; a read's count is data.size()
    zan_error_word error;
    uint16_t done;
  };
  const std::vector<uint8_t> none;
  // Zero bytes for a write; for a read just their number is used, as the length to ask for.
  auto count = [](size_t n) { return std::vector<uint8_t>(n, 0); };
  const Row rows[] = {
      {"name record, one byte short", false, LOMA_OPT_ECF_INFO, count(95), ZAN_ERR_DEVICE_DATA, 0},
      {"name record", false, LOMA_OPT_ECF_INFO, count(96), 0, 96},
      {"update address, long read", false, LOMA_OPT_SOFTWARE_UPDATE_ADDRESS, count(200), ZAN_ERR_DEVICE_DATA, 128},
      {"clock of 3 bytes", true, LOMA_OPT_JTAG_TCK_FREQUENCY, count(3), ZAN_ERR_DEVICE_DATA, 0},
      {"scan data outside native mode", true, LOMA_OPT_SCAN_MODE_DATA_SHIFT, count(8), ZAN_ERR_DEVICE_DATA, 0},
      {"native mode on", true, LOMA_OPT_SCAN_MODE_ENABLE, Words({0}), 0, 4},
      {"capture 100 bits", true, LOMA_OPT_SCAN_MODE_CAPTURE, Words({100}), 0, 4},
      {"shift 64 of them", true, LOMA_OPT_SCAN_MODE_DATA_SHIFT, count(8), 0, 8},
      {"shift the last 36", true, LOMA_OPT_SCAN_MODE_DATA_SHIFT, count(8), ZAN_ERR_DEVICE_DATA, 5},
      {"nothing left to shift", true, LOMA_OPT_SCAN_MODE_DATA_SHIFT, count(8), ZAN_ERR_DEVICE_DATA, 0},
      {"last result, longer read", false, LOMA_OPT_SCAN_MODE_DATA_SHIFT, count(16), 0, 16},
      {"instruction of 33 bits", true, LOMA_OPT_SCAN_MODE_SET_IR, Words({33, 1}), ZAN_ERR_DEVICE_DATA, 0},
      {"instruction of 12 bits", true, LOMA_OPT_SCAN_MODE_SET_IR, Words({12, 0x04E}), 0, 8},
      {"10001 clocks", true, LOMA_OPT_SCAN_MODE_CLOCK_CYCLES, Words({10001}), ZAN_ERR_DEVICE_DATA, 0},
      {"10000 clocks", true, LOMA_OPT_SCAN_MODE_CLOCK_CYCLES, Words({10000}), 0, 4},
      {"native mode off", true, LOMA_OPT_SCAN_MODE_DISABLE, Words({0}), 0, 4},
      {"telegram on JTAG", true, LOMA_OPT_QLK_TELEGRAM, Words({0x00011819, 1, 0, 0}), ZAN_ERR_DEVICE_DATA, 16},
      {"pin steps on JTAG", true, LOMA_OPT_PIN_CNTRL, Words({0}), ZAN_ERR_DEVICE_DATA, 4},
      {"pin steps of 3 bytes", true, LOMA_OPT_PIN_CNTRL, count(3), ZAN_ERR_DEVICE_DATA, 0},
      {"unknown option", false, 0x12340000, count(4), ZAN_ERR_DEVICE_ACCESS, 0},
  };
  for (const Row& r : rows) {
    uint16_t done = 0;
    const zan_error_word e = r.write ? Write(r.address, r.data, &done)
                                     : Read(ZAN_MAP_ACCESS_HW, r.address, static_cast<uint16_t>(r.data.size()), &done);
    EXPECT_EQ(e, r.error) << r.what;
    EXPECT_EQ(done, r.done) << r.what;
  }
  // Five data shift writes would not pass here: the one outside native mode and the one with no
  // bits left must not have reached the probe.
  ASSERT_EQ(access_.shifts.size(), 2u);
  EXPECT_EQ(access_.shifts[0].bits, 64u);
  EXPECT_TRUE(access_.shifts[0].keep);  // more follows
  EXPECT_EQ(access_.shifts[1].bits, 36u);
  EXPECT_FALSE(access_.shifts[1].keep);
  // The refused request for 10001 clocks left no entry, so the limit of 10000 is checked before
  // the probe is driven.
  EXPECT_EQ(access_.waits, (std::vector<uint32_t>{10000}));
  // Repeats a row from the table because the rows do not look at the data. Only 128 of the 200
  // bytes are the option's; the last byte must be 0 and not the 0x5A filling, so the rest is
  // cleared.
  EXPECT_EQ(Read(ZAN_MAP_ACCESS_HW, LOMA_OPT_SOFTWARE_UPDATE_ADDRESS, 200), ZAN_ERR_DEVICE_DATA);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buf_.data())).rfind("https://", 0), 0u);
  EXPECT_EQ(buf_[199], 0);
}

TEST_F(LomaSelTest, TelegramBatchesAndPinSequencesOnTheQlkInterface) {
  // Set before the connect, since detection is what tells the slot which interface it is on.
  access_.kind = JQX_IF_QLK;
  ASSERT_EQ(Connect(), 0u);
  // Builds the 16-byte request: code, payload bits and reply bits packed into the first word, the
  // repeat count in the second, then 64 bits of payload. request(25, 36, 8, 2) starts with
  // 0x00082419 and 2.
  auto request = [](uint8_t code, uint8_t payload, uint16_t reply, uint16_t repeat) {
    return Words({static_cast<uint32_t>(code | payload << 8 | reply << 16), repeat, 0x12345678, 0x9});
  };
  uint16_t done = 0;
  EXPECT_EQ(Write(LOMA_OPT_QLK_TELEGRAM, request(24, 33, 8, 1)), ZAN_ERR_DEVICE_DATA);
  EXPECT_EQ(Write(LOMA_OPT_QLK_TELEGRAM, request(32, 8, 8, 1)), ZAN_ERR_DEVICE_DATA);
  EXPECT_EQ(Write(LOMA_OPT_QLK_TELEGRAM, request(25, 36, 32, 2049)), ZAN_ERR_DEVICE_DATA);  // over 8192 bytes
  EXPECT_EQ(Read(ZAN_MAP_ACCESS_HW, LOMA_OPT_QLK_REPLY, 4), ZAN_ERR_DEVICE_DATA);        // nothing collected
  access_.replyValue = 0xCAFE;
  EXPECT_EQ(Write(LOMA_OPT_QLK_TELEGRAM, request(25, 36, 8, 2), &done), 0u);
  // Counts the request bytes taken, not the reply bytes collected.
  EXPECT_EQ(done, 16);
  EXPECT_EQ(Read(ZAN_MAP_ACCESS_HW, LOMA_OPT_QLK_REPLY, 8, &done), 0u);
  // Each 8-bit reply fills a word of its own, so offset 4 is the second repetition's.
  EXPECT_EQ(zan_get_u32(buf_.data() + 4), 0xCAFEu);
  // Long replies: three repetitions of two words each; a longer read zero-fills and is short.
  access_.lineWords = {0x11111111, 0x22222222};
  EXPECT_EQ(Write(LOMA_OPT_QLK_TELEGRAM, request(26, 7, 40, 3)), 0u);
  // Read twice because reading must not use the collected replies up. A 40-bit reply needs two
  // words, so three repetitions give 3 x 2 x 4 = 24 bytes; offset 20 is the last word and offset
  // 24 is already padding.
  for (int again = 0; again < 2; ++again) {
    EXPECT_EQ(Read(ZAN_MAP_ACCESS_HW, LOMA_OPT_QLK_REPLY, 32, &done), ZAN_ERR_DEVICE_DATA);
    EXPECT_EQ(done, 24);
    EXPECT_EQ(zan_get_u32(buf_.data() + 20), 0x22222222u);
    EXPECT_EQ(zan_get_u32(buf_.data() + 24), 0u);
  }

  // Pin sequences: 17 steps or a reserved bit drive nothing; a hold below 100 µs runs at 1 MHz,
  // one of 100 µs at 100 kHz, and the clock comes back.
  access_.queuedPins.clear();
  std::vector<uint8_t> seventeen(17 * 4, 0);
  EXPECT_EQ(Write(LOMA_OPT_PIN_CNTRL, seventeen), ZAN_ERR_DEVICE_DATA);
  EXPECT_EQ(Write(LOMA_OPT_PIN_CNTRL, Words({0x8000})), ZAN_ERR_DEVICE_DATA);
  EXPECT_TRUE(access_.queuedPins.empty());
  // Forgets the clocks set so far, so the list below holds those of this sequence alone.
  access_.clocks.clear();
  access_.outputs = 0x00010ABC;
  // Step 1 clears bit 16 (reset held) for 99 µs, step 2 sets it again together with bit 26 for 100
  // µs, and step 3 drops bit 26 with no hold. The low pins 0xABC are kept throughout.
  EXPECT_EQ(Write(LOMA_OPT_PIN_CNTRL, Words({0x80000000 | 99, 0x04000000 | 100, 0}), &done), 0u);
  EXPECT_EQ(done, 12);
  EXPECT_EQ(access_.queuedPins, (std::vector<uint32_t>{0x00000ABC, 0x04010ABC, 0x00010ABC}));
  // The step without a hold sets no clock, so the third entry is the earlier clock being put back.
  EXPECT_EQ(access_.clocks, (std::vector<uint32_t>{1000000, 100000, 400000}));
}

TEST_F(LomaSelTest, PinOptions) {
  ASSERT_EQ(Connect(), 0u);
  access_.outputs = 0x00010000;
  access_.direction = 0x2000;  // trigger pin 1 is an input
  // Driving an input reports DEVICE_DATA, and the output word is driven all the same.
  EXPECT_EQ(Write(LOMA_OPT_TRIGGERPINS_SET_HIGH, Words({0x2})), ZAN_ERR_DEVICE_DATA);
  // Trigger pins sit at bits 12 to 15 of the pin word, so the client's 0x2 becomes 0x2000.
  EXPECT_EQ(access_.setPins.back(), 0x00012000u);
  EXPECT_EQ(Write(LOMA_OPT_TRIGGERPINS_SET_LOW, Words({0x2})), ZAN_ERR_DEVICE_DATA);
  EXPECT_EQ(access_.setPins.back(), 0x00010000u);
  EXPECT_EQ(Write(LOMA_OPT_USERPINS_SET_HIGH, Words({0x5})), 0u);
  // User pins start at bit 0 and need no shift. None of them is an input here, so the same kind of
  // write returns no error.
  EXPECT_EQ(access_.setPins.back(), 0x00010005u);
  EXPECT_EQ(Write(LOMA_OPT_RUNLED_OFF, Words({0})), 0u);
  // Switching the LED off sets bit 21, and the user pins set before stay as they were.
  EXPECT_EQ(access_.setPins.back(), 0x00210005u);
  uint16_t done = 0;
  EXPECT_EQ(Read(ZAN_MAP_ACCESS_HW, LOMA_OPT_USERPINS_VALUE, 4, &done), 0u);
  EXPECT_EQ(zan_get_u32(buf_.data()), 0x005u);
  EXPECT_EQ(Read(ZAN_MAP_ACCESS_HW, LOMA_OPT_TRIGGERPINS_DIR, 2, &done), 0u);
  // A read shorter than a word is allowed and delivers the low bytes.
  EXPECT_EQ(done, 2);
  EXPECT_EQ(buf_[0], 0x2);
  // A lost probe while the pins are read.
  access_.fail = JQX_E_PROBE;
  EXPECT_EQ(Write(LOMA_OPT_USERPINS_SET_HIGH, Words({1})), ZAN_ERR_FATAL | ZAN_ERR_DEVICE_ACCESS);
  // A loss met in a pin option closes the access just as one met in a connect does.
  EXPECT_FALSE(slot_.AccessOpen());
}

// A slot whose first connect reaches an HDL simulator: the QLK detection runs as text commands.
TEST(LomaSelHdlSim, ConnectDetectsOverTheSimulatorAndDescribesIt) {
  // Listens before the slot exists, because the slot connects to it during the first
  // ConnectToDevice.
  hdlsim::SimPeer peer("Welcome! HDL model");
  peer.telegramAnswer = "OK 0x55555506";  // no ID register
  TraceFile trace;
  CLomaSel slot;
  slot.SetSimHost(peer.Host());
  slot.Init(0, trace.f, nullptr);
  EXPECT_FALSE(slot.AccessOpen());  // a simulator slot connects on first use
  zan_device_info info;
  zan_error_word e = 0;
  slot.ConnectToDevice(0, info, e);
  ASSERT_EQ(e, 0u);
  // Without an ID register the connect still succeeds, with a filler ID and a name that says so.
  EXPECT_EQ(info.id0, 0xEEEEEEEEu);
  EXPECT_EQ(zan_text(info.name), "Device has no ID register");
  const std::vector<std::string> commands = peer.Commands();
  ASSERT_FALSE(commands.empty());
  EXPECT_EQ(commands[0], "release");
  // The lines are handed over released (bit 12), so the reset line is not held.
  EXPECT_NE(std::find(commands.begin(), commands.end(), "drive qlk0=1 qlk1=1 porst_n=Z trst_n=1 testmode_n=Z"),
            commands.end());
  EXPECT_GE(std::count_if(commands.begin(), commands.end(),
                          [](const std::string& c) { return c.rfind("qlk_telegram", 0) == 0; }),
            6);

  uint8_t record[168];
  uint16_t done = 0;
  // Cleared before each call so that an earlier result cannot be taken for this one.
  e = 0;
  slot.Read(0, ZAN_MAP_ACCESS_HW, LOMA_OPT_ECF_HW_INFO, 168, record, done, e);
  ASSERT_EQ(e, 0u);
  zan_ecf_info hw;
  zan_decode_ecf_info(record, hw);
  EXPECT_EQ(zan_text(hw.name), "HDL Simulator QLK");
  // The serial is the host address cut to eight characters, which drops the final 1 of 127.0.0.1.
  EXPECT_EQ(zan_text(hw.serial), "127.0.0.");
  EXPECT_EQ(hw.features, 0x80000003u);
  EXPECT_EQ(hw.interface_word, 0u);
  // 64 bytes of host text followed by the port as a word at offset 64.
  uint8_t host[68];
  e = 0;
  slot.Read(0, ZAN_MAP_ACCESS_HW, LOMA_OPT_SERVER_ADDRESS, 68, host, done, e);
  EXPECT_EQ(e, 0u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(host)), "127.0.0.1");
  EXPECT_EQ(zan_get_u32(host + 64), peer.Host().port);
  slot.Exit();
}

TEST(LomaSelHdlSim, UnreachableSimulatorIsTracedAndConnectFails) {
  TraceFile trace;
  CLomaSel slot;
  zan_sim_host host;
  std::strcpy(host.host, "127.0.0.1");
  {
    // Lives just long enough to yield a port number. Once the block ends its listener is gone, so
    // the connect below finds nobody there.
    hdlsim::SimPeer gone("Welcome!");
    host.port = gone.Host().port;
  }
  slot.SetSimHost(host);
  slot.Init(0, trace.f, nullptr);
  zan_device_info info;
  zan_error_word e = 0;
  slot.ConnectToDevice(0, info, e);
  EXPECT_EQ(e, ZAN_ERR_DEVICE_ACCESS);
  // Comparing the whole text also shows that Init traced nothing and that no detection was tried
  // after the failed connection.
  EXPECT_EQ(trace.Text(), "ERROR: Could not connect to HDL simulator (127.0.0.1 " + std::to_string(host.port) + ")\n\n");
}

}  // namespace
