// The device access object's detection against krvsim's board of the maker's newer 32-bit family
// (sim/boards/zr-newer-locked.ini): a JTAG chain of the maker's TAP alone, whose port opens only after
// the activation pattern.
#include <gtest/gtest.h>

#include "platform/devices/FtdiBackend.h"
#include "sim/tests/SimBoard.h"
#include "zan/probe/JouDeviceAccessImpl.h"
#include "zan/probe/JqxProbe.h"

namespace {

// SetUp and TearDown mirror each other. The base starts first, so the back end is made from the
// environment as the base leaves it, and the earlier back end is restored before the base shuts
// down. Derived fixtures keep this order and change only the board text or arguments.
class JouMakerSimTest : public sim::test::SimBoard {
 protected:
  std::string BoardText() override { return sim::test::BoardFileText("zr-newer-locked.ini"); }
  void SetUp() override {
    SimBoard::SetUp();
    previous_ = platform::SetFtdiBackend(platform::MakeFtdiBackendFromEnvironment());
    // The probe search is shared by the whole process and remembers its result for a while, so it
    // is reset on both sides of a test. Otherwise probes listed through one back end could be
    // looked for through another.
    jqx_reset_enumeration();
  }
  void TearDown() override {
    jqx_reset_enumeration();
    platform::SetFtdiBackend(previous_);
    SimBoard::TearDown();
  }
  // Holds a share of the replaced back end, so it stays alive until TearDown puts it back.
  std::shared_ptr<platform::FtdiBackend> previous_;
};

TEST_F(JouMakerSimTest, DetectionOpensThePortAndReportsThePartId) {
  // Read before the device is opened: the port starts closed, so the "1" at the end can only come
  // from what the test did in between.
  EXPECT_EQ(StateField(Control("state"), "active"), "0");
  CJouDeviceAccessImpl device;
  ASSERT_EQ(device.Open(), 0u);
  uint8_t found = 0;
  ASSERT_EQ(device.DetectInterface(&found), 0u);
  EXPECT_NE(found, 0);
  EXPECT_EQ(device.GetJtagId(), 0x1153C083u);
  EXPECT_EQ(StateField(Control("state"), "active"), "1");
}

}  // namespace

namespace {

// The same part on its QLK connector (sim/boards/zr-newer-qlk.ini), with krvsim's HDL port.
class JouQlkSimTest : public JouMakerSimTest {
 protected:
  std::string BoardText() override { return sim::test::BoardFileText("zr-newer-qlk.ini"); }
  // Port 0 lets the system pick a free port; the test that needs the number reads it from the
  // start line.
  std::vector<std::string> ExtraArgs() override { return {"--hdl", "127.0.0.1:0"}; }
};

TEST_F(JouQlkSimTest, QlkDetectionFindsThePart) {
  CJouDeviceAccessImpl device;
  ASSERT_EQ(device.Open(), 0u);
  uint8_t found = 0;
  ASSERT_EQ(device.DetectInterface(&found), 0u);
  EXPECT_NE(found, 0);
  EXPECT_EQ(device.GetInterface(), JQX_IF_QLK);
  EXPECT_EQ(device.GetJtagId(), 0x1153C083u);
  const std::string state = Control("state");
  EXPECT_EQ(StateField(state, "qlk_active"), "1") << state;
  EXPECT_EQ(StateField(state, "qlk_refused"), "0") << state;
}

TEST_F(JouQlkSimTest, HdlSimulatorSlotFindsThePart) {
  // The search text is 15 characters long, so at + 15 is the first digit of the port, and stoi
  // stops at the first character that is not a digit. The assertion must come first, because an
  // offset from npos would be meaningless.
  const size_t at = startLine_.find(" hdl=127.0.0.1:");
  ASSERT_NE(at, std::string::npos) << startLine_;
  zan_sim_host host;
  std::snprintf(host.host, sizeof host.host, "127.0.0.1");
  host.port = static_cast<uint32_t>(std::stoi(startLine_.substr(at + 15)));
  CJouDeviceAccessImpl device;
  ASSERT_EQ(device.OpenSimulator(host), 0u);
  EXPECT_TRUE(device.IsSimulator());
  uint8_t found = 0;
  ASSERT_EQ(device.DetectInterface(&found), 0u);
  EXPECT_NE(found, 0);
  EXPECT_EQ(device.GetJtagId(), 0x1153C083u);
  EXPECT_EQ(StateField(Control("state"), "qlk_active"), "1");
}

}  // namespace

namespace {

// The XWP part on an XWP-only probe (sim/boards/zr-newer-xwp.ini) and behind a probe with both
// wires (zr-newer-zs.ini); `Extra()` adds board lines.
class JouXwpSimTest : public JouMakerSimTest {
 protected:
  // BoardText() joins the two, so a derived fixture overrides just one. Extra() starts on a new
  // line and may therefore open its own section.
  virtual const char* Board() { return "zr-newer-xwp.ini"; }
  virtual std::string Extra() { return {}; }
  std::string BoardText() override { return sim::test::BoardFileText(Board()) + "\n" + Extra(); }
  // Detection with the device access object's messages collected.
  bool Detect(CJouDeviceAccessImpl& device, std::string* notes) {
    // Set before Open(), so messages from opening are collected too.
    device.SetMessageSink([notes](const std::string& text) { *notes += text; });
    uint8_t found = 0;
    // Detection runs only after a successful open, and a call that succeeds but leaves found at 0
    // still counts as a failure.
    return device.Open() == 0 && device.DetectInterface(&found) == 0 && found != 0;
  }
};

TEST_F(JouXwpSimTest, XwpTryFindsThePartAtSixMegahertz) {
  CJouDeviceAccessImpl device;
  std::string notes;
  ASSERT_TRUE(Detect(device, &notes)) << notes;
  EXPECT_NE(notes.find("Device is connected with XWP_QLK\n"), std::string::npos) << notes;
  EXPECT_EQ(device.GetInterface(), JQX_IF_XWP);
  EXPECT_EQ(device.GetJtagId(), 0x0165C083u);
  // Integer arithmetic: 60000000 / 45 gives 1333333. The board's tck_hz below shows the undivided
  // sampling clock.
  EXPECT_EQ(device.GetClock(), 6000000u * 10 / 45);
  EXPECT_EQ(StateField(Control("state"), "tck_hz"), "6000000");
}

// A device time base 20 % slow or fast: the ratio rule picks 5 or 7.5 MHz and the part is found.
class JouXwpSkewSimTest : public JouXwpSimTest, public ::testing::WithParamInterface<std::pair<int, uint32_t>> {
 protected:
  std::string Extra() override { return "[xwp]\nxwp_skew_ppm=" + std::to_string(GetParam().first); }
};

TEST_P(JouXwpSkewSimTest, TheRatioRulePicksTheSamplingClock) {
  CJouDeviceAccessImpl device;
  std::string notes;
  ASSERT_TRUE(Detect(device, &notes)) << notes;
  EXPECT_EQ(device.GetJtagId(), 0x0165C083u);
  EXPECT_EQ(StateField(Control("state"), "tck_hz"), std::to_string(GetParam().second));
}

// The skew is in parts per million. The expected clocks match 6 MHz divided by the skewed rate: 6
// / 1.2 = 5 MHz and 6 / 0.8 = 7.5 MHz.
INSTANTIATE_TEST_SUITE_P(Skew, JouXwpSkewSimTest,
                         ::testing::Values(std::pair<int, uint32_t>{200000, 5000000}, std::pair<int, uint32_t>{-200000, 7500000}));

class JouZsSimTest : public JouXwpSimTest {
 protected:
  const char* Board() override { return "zr-newer-zs.ini"; }
};

TEST_F(JouZsSimTest, FoundOnQlkThenSwitchedToXwp) {
  CJouDeviceAccessImpl device;
  std::string notes;
  ASSERT_TRUE(Detect(device, &notes)) << notes;
  // The text includes "with ", so the "XWP_QLK" message cannot satisfy it. Together with the next
  // check this proves the part was found over QLK, although the interface ends as XWP.
  EXPECT_NE(notes.find("Device is connected with QLK\n"), std::string::npos) << notes;
  EXPECT_EQ(notes.find("XWP_QLK"), std::string::npos) << notes;
  EXPECT_EQ(device.GetInterface(), JQX_IF_XWP);
  EXPECT_EQ(device.GetJtagId(), 0x0165C083u);
  EXPECT_EQ(StateField(Control("state"), "xwp_awake"), "1");
  EXPECT_EQ(StateField(Control("state"), "tck_hz"), "5000000");
}

}  // namespace
