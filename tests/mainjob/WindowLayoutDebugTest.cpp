// The trigger dialog, the memory window and the debugger frame over the connected Cortex board, the
// trigger dialog's pages of a Cortex-A/R core, and the windows of the second-generation 32-bit
// board's cores.
#include "tests/mainjob/WindowLayoutShared.h"

namespace {

using layout_test::WindowLayoutTest;
using layout_test::ZircelWindowLayoutTest;

TEST_F(WindowLayoutTest, DebugWindowsOverTheConnectedBoard) {
  CheckAll({
      {"triggers"},
      {"memview", "0x20000000"},
      {"debugger"},
  });
  // The debug-system window is the second-generation 32-bit targets': on this board it is refused,
  // where it showed an empty window.
  EXPECT_EQ(Check({"debug-system"}, 4), "");
}

// The same over the ca-sim board, whose core is a Cortex-A8 (connected running), and its
// configuration.
class CortexARWindowLayoutTest : public WindowLayoutTest {
 protected:
  std::string BoardText() override { return sim::test::BoardFileText("ca-sim.ini"); }
  void SetUp() override {
    WindowLayoutTest::SetUp();
    if (HasFatalFailure()) return;
    cfg_ = work_.Path() + "/ca-sim.cfg";
    ASSERT_NO_FATAL_FAILURE(mainjob_test::SwitchToBoard(cfg_, "ca-sim"));
  }
};

TEST_F(CortexARWindowLayoutTest, TriggerPagesOfTheCortexARCore) { CheckAll({{"triggers"}}); }

TEST_F(ZircelWindowLayoutTest, WindowsOfTheSecondGenerationCores) {
  CheckAll({
      {"debug-system"},
      {"traps"},
      {"zan-settings"},
      {"setup"},
      {"triggers"},
      {"debugger"},
  });
}

}  // namespace
