// The device access object's detection against krvsim's board of the maker's newer 32-bit family
// (sim/boards/zr-newer.ini): a JTAG chain of the maker's TAP alone, whose port opens only after
// the activation pattern.
#include <gtest/gtest.h>

#include "platform/devices/FtdiBackend.h"
#include "sim/tests/SimBoard.h"
#include "zan/probe/JouDeviceAccessImpl.h"
#include "zan/probe/JqxProbe.h"

namespace {

class JouMakerSimTest : public sim::test::SimBoard {
 protected:
  std::string BoardText() override { return sim::test::BoardFileText("zr-newer.ini"); }
  void SetUp() override {
    SimBoard::SetUp();
    previous_ = platform::SetFtdiBackend(platform::MakeFtdiBackendFromEnvironment());
    jqx_reset_enumeration();
  }
  void TearDown() override {
    jqx_reset_enumeration();
    platform::SetFtdiBackend(previous_);
    SimBoard::TearDown();
  }
  std::shared_ptr<platform::FtdiBackend> previous_;
};

TEST_F(JouMakerSimTest, DetectionOpensThePortAndReportsThePartId) {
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
