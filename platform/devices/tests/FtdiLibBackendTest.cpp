// The libftdi1 back end on a machine without a probe: the list is empty and says so.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/devices/FtdiBackend.h"
#include "platform/devices/FtdiLibBackend.h"
#include "tests/support/ScopedEnv.h"

namespace {

TEST(FtdiLibBackendTest, WithoutProbeTheListIsEmpty) {
  platform::FtdiLibBackend backend;
  // Starts at 99 so that a 0 must have come from the call.
  DWORD count = 99;
  ASSERT_EQ(backend.CreateDeviceInfoList(&count), FT_OK);
  // With a probe attached the checks below would not hold, so the test is skipped and not failed.
  if (count != 0) GTEST_SKIP() << count << " FT2232 channel(s) attached to this machine";
  EXPECT_TRUE(backend.Devices().empty());
  FT_HANDLE h = nullptr;
  EXPECT_EQ(backend.Open(0, &h), FT_DEVICE_NOT_FOUND);
  EXPECT_EQ(backend.OpenEx("SIMJ0001A", FT_OPEN_BY_SERIAL_NUMBER, &h), FT_DEVICE_NOT_FOUND);
  EXPECT_EQ(h, nullptr);
  DWORD waiting = 0;
  // The address of count serves as a handle that no Open ever gave out.
  EXPECT_EQ(backend.GetQueueStatus(&count, &waiting), FT_INVALID_HANDLE);
}

TEST(FtdiLibBackendTest, EnvironmentChoosesTheBackEnd) {
  {
    // The inner block ends this setting before the next one for the same variable begins.
    ScopedEnv none("KRV_FTDI_SIM", nullptr);
    EXPECT_STREQ(platform::MakeFtdiBackendFromEnvironment()->Name(), "libftdi1");
  }
  ScopedEnv sim("KRV_FTDI_SIM", "127.0.0.1:1");
  // Only the name is checked, so nobody has to listen on that port.
  EXPECT_STREQ(platform::MakeFtdiBackendFromEnvironment()->Name(), "sim");
}

TEST(FtdiLibBackendTest, CallsCheckTheirArguments) {
  DWORD version = 0;
  EXPECT_EQ(FT_CreateDeviceInfoList(nullptr), FT_INVALID_PARAMETER);
  EXPECT_EQ(FT_GetLibraryVersion(&version), FT_OK);
  EXPECT_EQ(version, FT_LIBRARY_VERSION);
  FT_HANDLE h = nullptr;
  // 7 combines the serial number, description and location flags, so it selects no single way to
  // search.
  EXPECT_EQ(FT_OpenEx("x", 7, &h), FT_INVALID_PARAMETER);
  EXPECT_EQ(FT_Open(-1, &h), FT_DEVICE_NOT_FOUND);
}

}  // namespace
