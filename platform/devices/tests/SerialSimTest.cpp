// The host's serial line against krvsim's serial target: a COM name pinned in a private registry
// to the simulator's pseudo-terminal reaches the target's bootstrap loader.
#include <gtest/gtest.h>

#include <string>

#include "platform/devices/SerialLine.h"
#include "tests/support/ComponentRegistry.h"
#include "tests/support/SerialPortPin.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TempDir.h"

namespace {

TEST(SerialSim, APinnedComNameReachesTheSimulatedBootstrapLoader) {
  ComponentRegistry registry;
  TempDir folder;
  krvtest::SimProcess sim;
  ASSERT_TRUE(sim.Start(std::string(KRV_BIN_DIR) + "/../share/skiff-ostrelx/sim/skiff-ostrelx.ini", folder.Path()))
      << sim.error;
  ASSERT_FALSE(sim.serialPath.empty()) << sim.startLine;
  ASSERT_TRUE(PinComPort("COM7", sim.serialPath));
  ASSERT_EQ(platform::devices::ComPortPath(7), sim.serialPath);
  platform::devices::SerialLine line;
  ASSERT_EQ(line.Open(platform::devices::ComPortPath(7)), 0u);
  ASSERT_EQ(line.SetLine(9600, 0, 0), 0u);
  const BYTE zero = 0;
  DWORD n = 0;
  ASSERT_EQ(line.Write(&zero, 1, n), 0u);
  BYTE ack = 0;
  ASSERT_EQ(line.Read(&ack, 1, n, 2000), 0u);
  EXPECT_EQ(n, 1u);
  EXPECT_EQ(ack, 0xD5);
}

// A rate outside the classic table is set (the target's loader then answers at it), and a line
// closed once opens again: the exclusive mode does not outlive the close.
TEST(SerialSim, AnyRateAndAReopenOfTheSameLine) {
  ComponentRegistry registry;
  TempDir folder;
  krvtest::SimProcess sim;
  ASSERT_TRUE(sim.Start(std::string(KRV_BIN_DIR) + "/../share/skiff-ostrelx/sim/skiff-ostrelx.ini", folder.Path()))
      << sim.error;
  ASSERT_FALSE(sim.serialPath.empty()) << sim.startLine;
  platform::devices::SerialLine line;
  ASSERT_EQ(line.Open(sim.serialPath), 0u);
  for (DWORD rate : {14400u, 156000u, 200000u}) EXPECT_EQ(line.SetLine(rate, 0, 0), 0u) << rate;
  EXPECT_NE(line.SetLine(0, 0, 0), 0u);
  line.Close();
  ASSERT_EQ(line.Open(sim.serialPath), 0u);
  ASSERT_EQ(line.SetLine(28800, 0, 0), 0u);
  const BYTE zero = 0;
  DWORD n = 0;
  ASSERT_EQ(line.Write(&zero, 1, n), 0u);
  BYTE ack = 0;
  ASSERT_EQ(line.Read(&ack, 1, n, 2000), 0u);
  ASSERT_EQ(n, 1u);
  EXPECT_EQ(ack, 0xD5);
}

}  // namespace
