// The layout check over the windows of the other families krvhost shows: the 16-bit and serial
// monitor setup sheets, the co-processor's channel dialog and the peripheral suspend settings of
// the second-generation 32-bit cores.
#include "tests/mainjob/WindowLayoutShared.h"

namespace {

using layout_test::WindowLayoutTest;
using layout_test::ZircelWindowLayoutTest;
using mainjob_test::SetSuiteString;

// The setup sheets over their generated boards' configurations (no connection): the 16-bit
// target interface's and the serial monitor's.
TEST_F(WindowLayoutTest, SetupSheetsOfTheOtherFamilies) {
  for (const char* module : {"ostreltarg.so", "skiffif.so"})
    ASSERT_NE(registry_.Register(std::string(KRV_BIN_DIR) + "/" + module), nullptr) << registry_.error;
  for (const char* board : {"pemrel", "skiff-ostrelx"}) {
    const std::string share = mainjob_test::kShare + "/" + board;
    ASSERT_NO_FATAL_FAILURE(SetSuiteString(HKEY_CURRENT_USER, "ZebIni", share + "/krv.ini"));
    cfg_ = share + "/Targets/" + board + ".cfg";
    EXPECT_EQ(Check({"setup"}), "") << board;
  }
}

TEST_F(ZircelWindowLayoutTest, ChannelDialogOfTheCoprocessor) { CheckAll({{"pvx-channel"}}); }

// The three-core board with the ZRSB flash, whose cores suspend the system timer while halted.
class ZrsbWindowLayoutTest : public ZircelWindowLayoutTest {
 protected:
  std::string BoardText() override { return sim::test::BoardFileText("zr2-zrsb.ini"); }
  void SetUp() override {
    ZircelWindowLayoutTest::SetUp();
    if (HasFatalFailure()) return;
    const std::string share = mainjob_test::kShare + "/zr2-zrsb";
    ASSERT_NO_FATAL_FAILURE(SetSuiteString(HKEY_CURRENT_USER, "ZebIni", share + "/krv.ini"));
    cfg_ = work_.Path() + "/zr2-zrsb.cfg";
    ASSERT_NO_FATAL_FAILURE(mainjob_test::WriteBoardConfig(share + "/Targets/zr2-zrsb.cfg", cfg_));
  }
};

TEST_F(ZrsbWindowLayoutTest, PeripheralSuspendSettingsOfTheMasterCore) { CheckAll({{"suspend"}}); }

}  // namespace
