// The windows krvhost shows over the Cortex board's configuration without connecting it, and the
// windows of krvhost's own.
#include "tests/mainjob/WindowLayoutShared.h"

namespace {

using layout_test::WindowLayoutTest;
using mainjob_test::kShare;

TEST_F(WindowLayoutTest, WindowsWithoutAConnection) {
  CheckAll({
      {"about"},
      {"msgbox", "The flash was programmed."},
      {"pll", "ZRKF", "PLL_CLC=0x00072300"},
      {"file-dialog", kShare + "/Targets"},
      {"choose-target"},
      {"new-target", work_.Path() + "/new.cfg"},
  });
}

}  // namespace
