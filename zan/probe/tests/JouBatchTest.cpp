#include <gtest/gtest.h>

#include "zan/probe/JouBatch.h"
#include "zan/probe/tests/FakeDeviceAccess.h"

TEST(JouBatch, KeepsTheFirstFailureAndSkipsTheRest) {
  FakeDeviceAccess access;
  JouBatch b(&access);
  access.fail = JQX_E_PROBE;  // the first queued item is refused
  int steps = 0;
  b.IrScan(4, 0xE).DrCapture(64).Then([&] {
    ++steps;
    return 0u;
  });
  EXPECT_EQ(b.Execute().status(), JQX_E_PROBE);
  EXPECT_FALSE(b.ok());
  EXPECT_EQ(steps, 0);
  EXPECT_EQ(access.log, (std::vector<std::string>{"BeginBatch", "QueueIrScan"}));  // nothing executed

  // A new batch starts clean and runs everything in order.
  access.log.clear();
  b.Begin(&access);
  b.Pins(0x10010000).Delay(100, false).IrScan(4, 0xE).Execute();
  EXPECT_TRUE(b.ok());
  EXPECT_EQ(access.log, (std::vector<std::string>{"BeginBatch", "QueuePins", "QueueDelay", "QueueIrScan", "Execute"}));
  // A failed Execute is kept as well.
  b.Begin(&access);
  access.fail = JQX_E_NO_ANSWER;
  EXPECT_EQ(b.Execute().Then([] { return 0u; }).status(), JQX_E_NO_ANSWER);
}
