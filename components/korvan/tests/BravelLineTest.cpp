// The 8-bit family's line from the target damaged (krvsim's serial target garbles a byte): a
// block's answer that is no loader answer fails the job; during a verify it is a
// transfer error, the block goes again and the verify of a right flash passes.
#include <gtest/gtest.h>

#include "components/korvan/tests/BravelHostRun.h"

namespace {

using namespace bravelhost;

TEST_F(BravelHostRun, AGarbledAnswerIsATransferErrorNotADifference) {
  std::string out;
  const std::string image = DemoImage();
  ASSERT_EQ(Control("flash-load " + work_.Path() + "/objcopy.bin").rfind("ok", 0), 0u);
  const std::string log = work_.Path() + "/korvan.log";

  // The answer to the first verify block: the synchronisation, the routine's download (a header,
  // seven blocks, the start, its synchronisation) and the verify header come first.
  ASSERT_EQ(Control("fault ser-garble 1 12"), "ok");
  EXPECT_EQ(Host({"--log", log, "verify", demo_}, &out), 0) << out << ReadAll(log);
  EXPECT_NE(ReadAll(log).find("Transfer error while verifying at 0x"), std::string::npos) << ReadAll(log);
  EXPECT_TRUE(Flash() == image);

  // The answer after the synchronisation's (0x55 garbled into 0x0F): a code that is no loader
  // answer refuses the block, so the erase fails.
  ASSERT_EQ(Control("fault ser-garble 1 1"), "ok");
  EXPECT_NE(Host({"--log", log, "erase"}, &out), 0) << out;
}

}  // namespace
