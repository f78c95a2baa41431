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
  });
}

}  // namespace
