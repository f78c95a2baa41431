// The trigger dialog, the memory window and the debugger frame over the connected Cortex board, and
// the windows of the second-generation 32-bit board's cores.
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
