// Probe enumeration, open and configuration against a fake FTDI back end.
#include <gtest/gtest.h>

#include "tests/support/ScopedEnv.h"
#include "zan/probe/JqxProbe.h"
#include "zan/probe/tests/FakeFtdi.h"

namespace {

using jqx_test::FakeFtdiScope;

// Collects what one search hands back. A null handle is how the tests recognise that no probe was
// taken.
struct Found {
  FT_HANDLE handle = nullptr;
  DWORD chip = 0, id = 0;
  uint32_t kind = 0;
  zan_ecf_info record{};
  std::string serial;
};

// The enumeration state lives outside the fixture, so it is reset both before and after each test;
// otherwise one test's device list could be served to the next. Time comes from now_ and moves
// only when a test changes it.
class JqxProbeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    jqx_reset_enumeration();
    jqx_set_tick_source([this] { return now_; });
  }
  void TearDown() override {
    // The installed tick source captures this fixture, so it has to go before the fixture is
    // destroyed.
    jqx_set_tick_source(nullptr);
    jqx_reset_enumeration();
  }
  Found Find() {
    Found f;
    f.handle = jqx_find_probe(&f.chip, &f.kind, &f.id, &f.record, &f.serial);
    return f;
  }
  // Must stay declared before fake_, which binds to the object this scope holds; members are
  // initialised in declaration order.
  FakeFtdiScope scope_;
  jqx_test::FakeFtdi& fake_ = *scope_.fake;
  DWORD now_ = 50000;
};

TEST(JqxProbeKind, PrefixAndChannelDecideTheKind) {
  struct Case {
    const char* description;
    uint32_t kind;
  } cases[] = {
      {"ZAN JTAG SIM A", 1}, {"ZAN QLK Box A", 2},   {"ZAN XWP x A", 4},    {"ZAN ZS two A", 6},
      {"ZAN JQX miniDrubble V3.1 A", 7}, {"ZAN QLK Box B", 0}, {"ZAN JTAG SIM", 0}, {"FT2232H A", 0},
      {"ZAN JTAGX A", 0}, {"", 0}, {" A", 0},
  };
  // The trailing " A" is required, and the word after the prefix has to match whole: "ZAN JTAG
  // SIM" and "ZAN JTAGX A" both give 0, as does a bare " A".
  for (const Case& c : cases) EXPECT_EQ(jqx_probe_kind(c.description), c.kind) << c.description;
}

TEST_F(JqxProbeTest, SlotsTakeProbesInListOrderAndSkipOthers) {
  fake_.Add("QLK0001B", "ZAN QLK Box B");  // a second channel: never a probe
  fake_.Add("OTHER01A", "Some Cable A");
  fake_.Add("JT000001A", "ZAN JTAG One A");
  fake_.Add("JT000001B", "ZAN JTAG One B");
  fake_.Add("QX000002A", "ZAN ZS Two A", FT_DEVICE_2232C, 0x04036010);

  Found first = Find();
  ASSERT_NE(first.handle, nullptr);
  EXPECT_EQ(first.kind, 1u);
  EXPECT_EQ(first.chip, DWORD{FT_DEVICE_2232H});
  EXPECT_EQ(first.serial, "JT000001A");
  EXPECT_EQ(zan_text(first.record.name), "ZAN JTAG One");
  EXPECT_EQ(zan_text(first.record.serial), "JT000001");
  EXPECT_EQ(zan_text(first.record.provider), ZAN_VENDOR_NAME);
  EXPECT_EQ(first.record.features, 0x80000001u);
  EXPECT_EQ(first.record.release, 0u);

  Found second = Find();
  ASSERT_NE(second.handle, nullptr);
  EXPECT_EQ(second.kind, 6u);
  EXPECT_EQ(second.chip, DWORD{FT_DEVICE_2232C});
  EXPECT_EQ(zan_text(second.record.provider), "Unknown");
  // The two feature groups share bit 16, so the expected word is 0x80010606 and not an arithmetic
  // sum.
  EXPECT_EQ(second.record.features, 0x80000000u | 0x00010202u | 0x00010404u);

  EXPECT_EQ(Find().handle, nullptr);  // a third slot finds none
  EXPECT_FALSE(fake_.At(0).open);
  EXPECT_FALSE(fake_.At(1).open);
  EXPECT_FALSE(fake_.At(3).open);
  // The clock stands still during the test, so all three searches work from one enumeration.
  EXPECT_EQ(fake_.createCalls, 1);
}

TEST_F(JqxProbeTest, ConfiguresInOrderAndSynchronises) {
  fake_.Add("JT000001A", "ZAN JTAG One A");
  ASSERT_NE(Find().handle, nullptr);
  // The whole log is compared, so an added, dropped or reordered call fails here. Mode 0 resets
  // the channel before mode 2 selects the MPSSE, and the writes can only follow that.
  std::vector<std::string> expected = {
      "Open 0", "ResetDevice", "SetUSBParameters 65536 65536", "SetChars", "SetTimeouts 0 5000",
      "SetLatencyTimer 2", "SetFlowControl 256", "SetBitMode 0 0", "SetBitMode 0 2",
      "Write AA AB 87", "Write 8A 97 8D"};
  EXPECT_EQ(fake_.log, expected);
  EXPECT_TRUE(fake_.At(0).rx.empty()) << "the synchronisation answer is read";
}

TEST_F(JqxProbeTest, OlderChipGetsNoHighSpeedSetup) {
  fake_.Add("JT000001A", "ZAN JTAG One A", FT_DEVICE_2232C);
  ASSERT_NE(Find().handle, nullptr);
  // With the synchronisation write as the last entry, the "Write 8A 97 8D" that a 2232H receives
  // was not sent.
  EXPECT_EQ(fake_.log.back(), "Write AA AB 87");
}

TEST_F(JqxProbeTest, EnumeratesAgainAtMostOncePerSecond) {
  fake_.Add("JT000001A", "ZAN JTAG One A");
  ASSERT_NE(Find().handle, nullptr);
  EXPECT_EQ(Find().handle, nullptr);
  EXPECT_EQ(fake_.createCalls, 1);
  // One tick short of the limit: at 50999 the list from 50000 is still in use, and at 51000 the
  // next search builds a new one.
  now_ += 999;
  EXPECT_EQ(Find().handle, nullptr);
  EXPECT_EQ(fake_.createCalls, 1) << "no new enumeration within a second";
  fake_.Add("JT000002A", "ZAN JTAG Two A");  // plugged in meanwhile
  now_ += 1;
  Found late = Find();
  EXPECT_EQ(fake_.createCalls, 2);
  ASSERT_NE(late.handle, nullptr);
  EXPECT_EQ(late.serial, "JT000002A") << "the open first probe is passed over";
  now_ -= 5000;  // a clock that went back counts as a second passed
  EXPECT_EQ(Find().handle, nullptr);
  EXPECT_EQ(fake_.createCalls, 3);
}

TEST_F(JqxProbeTest, FailedConfigurationCyclesAndClosesTheProbe) {
  fake_.Add("JT000001A", "ZAN JTAG One A");
  // Nothing is written before the synchronisation bytes, so failing a single write hits exactly
  // that step.
  fake_.failWrites = 1;  // the synchronisation write loses the link
  EXPECT_EQ(Find().handle, nullptr);
  // Guards the size() - 2 index below, which would wrap around on a shorter log.
  ASSERT_GE(fake_.log.size(), 2u);
  EXPECT_EQ(fake_.log[fake_.log.size() - 2], "CyclePort");
  EXPECT_EQ(fake_.log.back(), "Close");
  EXPECT_FALSE(fake_.At(0).open);
  // The next slot's search in the same round does not take it; the next round finds it again.
  EXPECT_EQ(Find().handle, nullptr);
  EXPECT_FALSE(fake_.At(0).open);
  now_ += 1000;
  Found again = Find();
  ASSERT_NE(again.handle, nullptr);
  EXPECT_EQ(again.serial, "JT000001A");
}

// The pins are read through channel B: 5 sets bit 25, 6 sets bit 24, and 7 sets neither although
// the channel was opened. For V3.0 the same pins value 5 has no effect because B is not opened at
// all.
TEST_F(JqxProbeTest, VariantCheckFromVersion31OnTheSecondChannel) {
  struct Case {
    const char* version;
    uint8_t pins;
    uint32_t variant;
    bool opensB;
  } cases[] = {
      {"V3.0", 5, 0, false},
      {"V3.1", 5, 0x02000000, true},
      {"V4.2", 6, 0x01000000, true},
      {"V3.1", 7, 0, true},
  };
  for (const Case& c : cases) {
    // Each case gets its own device list and log. The enumeration is reset as well, because the
    // clock does not advance and the previous case's list would still count as fresh.
    jqx_test::FakeFtdiScope scope;
    jqx_reset_enumeration();
    std::string name = std::string("ZAN JQX miniDrubble ") + c.version;
    scope.fake->Add("MD000001A", name + " A", FT_DEVICE_2232H, 0xF0AD0024);
    scope.fake->Add("MD000001B", name + " B", FT_DEVICE_2232H, 0xF0AD0024);
    scope.fake->At(1).variantPins = c.pins;
    Found f = Find();
    ASSERT_NE(f.handle, nullptr) << c.version;
    EXPECT_EQ(f.record.features & 0x03000000, c.variant) << c.version;
    bool opened = false;
    // Channel B is opened by serial number, which the log shows as "OpenEx", whereas the search
    // opens channel A by index ("Open 0").
    for (const std::string& line : scope.fake->log) opened |= line == "OpenEx MD000001B";
    EXPECT_EQ(opened, c.opensB) << c.version;
    EXPECT_FALSE(scope.fake->At(1).open) << "the second channel is closed again";
    // The first model-C identifier on an FT2232H counts as model D.
    EXPECT_EQ(f.id, 0xF0AD0028u);
  }
}

TEST_F(JqxProbeTest, ModelCOnOlderChipKeepsItsIdentifier) {
  fake_.Add("C0000001A", "ZAN QLK C A", FT_DEVICE_2232C, 0xF0AD0024);
  Found f = Find();
  ASSERT_NE(f.handle, nullptr);
  // The same identifier becomes 0xF0AD0028 on a 2232H, so the chip type and the identifier decide
  // together.
  EXPECT_EQ(f.id, 0xF0AD0024u);
}

TEST(JqxProbeNoDevice, LibftdiWithoutProbeFindsNothing) {
  // The real library back end on a machine without a probe.
  ScopedEnv noSim("KRV_FTDI_SIM", nullptr);
  auto previous = platform::SetFtdiBackend(platform::MakeFtdiBackendFromEnvironment());
  jqx_reset_enumeration();
  DWORD count = 0;
  ASSERT_EQ(FT_CreateDeviceInfoList(&count), FT_OK);
  // The assertions hold only with nothing attached. The skip comes last because GTEST_SKIP returns
  // at once and would bypass the restoring calls before it.
  if (count == 0) {
    DWORD chip = 0, id = 0;
    uint32_t kind = 0;
    zan_ecf_info record{};
    EXPECT_EQ(jqx_find_probe(&chip, &kind, &id, &record), nullptr);
    EXPECT_EQ(kind, 0u);
    EXPECT_EQ(zan_text(record.name), "");
  }
  jqx_reset_enumeration();
  platform::SetFtdiBackend(previous);
  if (count != 0) GTEST_SKIP() << "FTDI devices attached";
}

}  // namespace
