// The configuration's editor and setup, and the command and log window, over the Cortex board's
// configuration without connecting it.
#include "tests/mainjob/WindowLayoutShared.h"

namespace {

using layout_test::WindowLayoutTest;

TEST_F(WindowLayoutTest, SetupWindowsWithoutAConnection) {
  CheckAll({
      {"edit-target"},
      {"setup"},
      {"logwin"},
  });
}

}  // namespace
