// The windows krvhost shows over the connected Cortex board.
#include "tests/mainjob/WindowLayoutShared.h"

namespace {

using layout_test::WindowLayoutTest;
using mainjob_test::kDemo;

TEST_F(WindowLayoutTest, WindowsOverTheConnectedBoard) {
  CheckAll({
      {"connect"},
      {"flash-info"},
      {"flash-setup"},
      {"job", "checksum", kDemo},
      {"main", kDemo},
      {"triggers"},
      {"memview", "0x20000000"},
  });
  // The debug-system window is the second-generation 32-bit targets': on this board it is refused,
  // where it showed an empty window.
  EXPECT_EQ(Check({"debug-system"}, 4), "");
}

}  // namespace
