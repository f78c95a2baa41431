// The layout check over the windows of the other families krvhost shows: the 16-bit and serial
// monitor setup sheets, the co-processor's channel dialog and the peripheral suspend settings of
// a 32-bit core.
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

// The first-generation 32-bit board, whose controller names the modules its core suspends while
// halted (the system timer and the co-processor).
class FirstGenWindowLayoutTest : public WindowLayoutTest {
 protected:
  std::string BoardText() override { return sim::test::BoardFileText("zr13.ini"); }
  void SetUp() override {
    WindowLayoutTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NE(registry_.Register(std::string(KRV_BIN_DIR) + "/zirctarg.so"), nullptr) << registry_.error;
    const std::string share = mainjob_test::kShare + "/zr13";
    ASSERT_NO_FATAL_FAILURE(SetSuiteString(HKEY_CURRENT_USER, "ZebIni", share + "/krv.ini"));
    cfg_ = work_.Path() + "/zr13.cfg";
    ASSERT_NO_FATAL_FAILURE(mainjob_test::WriteBoardConfig(share + "/Targets/zr13.cfg", cfg_));
  }
};

TEST_F(FirstGenWindowLayoutTest, PeripheralSuspendSettingsOfTheCore) { CheckAll({{"suspend"}}); }

}  // namespace
