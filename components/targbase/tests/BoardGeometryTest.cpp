// The flash geometry the database reports for the simulated board's generated configuration
// equals the geometry of krvsim's flash array (its flash-dump answer): one board file is the
// source of both, and neither may drift from it.
#include <gtest/gtest.h>

#include <cstdio>

#include "components/targbase/tests/TargbaseFixture.h"
#include "framework/base/wrappers/ZEBTargetInfoWrappers.h"
#include "sim/tests/SimBoard.h"
#include "tests/support/SimProcess.h"

namespace {

class BoardGeometryTest : public TargbaseFixture {};

TEST_F(BoardGeometryTest, DatabaseSectorsAgreeWithTheSimulatedFlash) {
  const std::string share = KRV_BIN_DIR "/../share";
  krvtest::SimProcess sim;
  ASSERT_TRUE(sim.Start(share + "/sim/cm-sim.ini", dir_)) << sim.error;
  sim::test::TcpLink control;
  ASSERT_TRUE(control.Connect(sim.controlPort));
  // The dump goes into the test's own folder; of the whole exchange only the answer line is
  // compared.
  const std::string command = "flash-dump " + dir_ + "/flash.bin\n";
  std::string answer;
  ASSERT_TRUE(control.SendAll(command.data(), command.size()));
  ASSERT_TRUE(control.ReadLine(&answer));
  unsigned simBase = 0, simSize = 0, simCount = 0, simSector = 0;
  // The sector part holds a decimal count, an x and a hexadecimal size: "sectors=16x1000" would
  // read as 16 sectors of 0x1000 bytes. All four fields must be read, or the comparisons below
  // would run on zeros.
  ASSERT_EQ(sscanf(answer.c_str(), "ok base=%x size=%x sectors=%ux%x", &simBase, &simSize, &simCount, &simSector), 4)
      << answer;
  control.Close();

  UseTypes("");
  Start();
  ASSERT_EQ(Load(share + "/Targets/cm-sim.cfg"), S_OK) << LastError();
  CZEBMcuInfoWrapper mcu;
  ASSERT_TRUE(mcu.Create(Mcu(0).Get()));
  CZEBMemDevInfoWrapper flash;
  ASSERT_TRUE(mcu.GetMemDevInfo(0, flash));
  ULONG start = 0;
  // The simulator answers with one base and one size, so the comparison only makes sense while the
  // device has a single range.
  ASSERT_EQ(flash.GetNumOfRanges(), 1u);
  ASSERT_TRUE(flash.GetRangeStart(0, 0, start));
  std::string sector;
  ASSERT_TRUE(flash.QueryStringEntry("Sector0", sector));
  unsigned sectorStart = 0, sectorSize = 0, sectorCount = 0;
  // Here the order is start, size, count, with the size before the count, unlike in the
  // simulator's answer; only the count is decimal.
  ASSERT_EQ(sscanf(sector.c_str(), "%x,%x,%u", &sectorStart, &sectorSize, &sectorCount), 3) << sector;
  EXPECT_EQ(start, simBase);
  EXPECT_EQ(flash.GetRangeSize(0), simSize);
  EXPECT_EQ(sectorStart, simBase);
  EXPECT_EQ(sectorSize, simSector);
  EXPECT_EQ(sectorCount, simCount);
  // Widened before multiplying, so that a product of 4 GB or more cannot wrap in 32 bits and match
  // by chance.
  EXPECT_EQ(static_cast<unsigned long long>(sectorSize) * sectorCount, simSize);
}

}  // namespace
