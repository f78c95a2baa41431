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
