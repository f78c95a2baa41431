// The simulator back end against krvsim itself: the bridge frames as the simulator reads them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/devices/FtdiBackend.h"
#include "platform/devices/FtdiSimBackend.h"
#include "sim/tests/SimBoard.h"

namespace {

// Puts a back end made from the environment in place for each test, so that the FT_ calls reach
// the simulator, and puts the former one back afterwards.
class FtdiSimBackendTest : public sim::test::SimBoard {
 protected:
  void SetUp() override {
    SimBoard::SetUp();
    // Made after the base SetUp, so the environment is read once the simulated board has been set
    // up.
    previous_ = platform::SetFtdiBackend(platform::MakeFtdiBackendFromEnvironment());
  }
  void TearDown() override {
    platform::SetFtdiBackend(previous_);
    SimBoard::TearDown();
  }
  // Asks for the queued count first and reads just that many bytes, so the read doesn't have to
  // wait for more.
  std::vector<uint8_t> Drain(FT_HANDLE h) {
    DWORD waiting = 0;
    EXPECT_EQ(FT_GetQueueStatus(h, &waiting), FT_OK);
    std::vector<uint8_t> data(waiting);
    DWORD got = 0;
    EXPECT_EQ(FT_Read(h, data.data(), waiting, &got), FT_OK);
    data.resize(got);
    return data;
  }
  std::shared_ptr<platform::FtdiBackend> previous_;
};

TEST_F(FtdiSimBackendTest, ListsBothChannelsWithTheirDetails) {
  EXPECT_STREQ(platform::CurrentFtdiBackend().Name(), "sim");
  DWORD count = 0;
  ASSERT_EQ(FT_CreateDeviceInfoList(&count), FT_OK);
  ASSERT_EQ(count, 2u);
  DWORD flags = 9, type = 0, id = 0, location = 0;
  char serial[16], description[64];
  // Preset to a value other than null, so the null expected below proves that the call wrote it.
  FT_HANDLE handle = reinterpret_cast<FT_HANDLE>(1);
  ASSERT_EQ(FT_GetDeviceInfoDetail(0, &flags, &type, &id, &location, serial, description, &handle), FT_OK);
  EXPECT_EQ(flags, DWORD{FT_FLAGS_HISPEED});
  EXPECT_EQ(type, DWORD{FT_DEVICE_2232H});
  // The vendor id is in the upper half and the product id in the lower: 0xF0AD and 0x0028.
  EXPECT_EQ(id, 0xF0AD0028u);
  EXPECT_STREQ(serial, "SIMJ0001A");
  EXPECT_STREQ(description, "ZAN JTAG SIM A");
  EXPECT_EQ(handle, nullptr);
  // Details the caller doesn't want may be passed as null.
  ASSERT_EQ(FT_GetDeviceInfoDetail(1, nullptr, nullptr, nullptr, nullptr, serial, description, nullptr), FT_OK);
  EXPECT_STREQ(description, "ZAN JTAG SIM B");
  // The two channels have the indexes 0 and 1, so 2 is the first one past the end.
  EXPECT_EQ(FT_GetDeviceInfoDetail(2, &flags, &type, &id, &location, serial, description, &handle),
            FT_DEVICE_NOT_FOUND);
}

TEST_F(FtdiSimBackendTest, OpensOneOwnerPerChannelAndSynchronisesMpsse) {
  FT_HANDLE a = nullptr, again = nullptr, b = nullptr;
  ASSERT_EQ(FT_Open(0, &a), FT_OK);
  // The channel already has an owner, and the refused open must leave the handle null.
  EXPECT_EQ(FT_Open(0, &again), FT_DEVICE_NOT_OPENED);
  EXPECT_EQ(again, nullptr);
  ASSERT_EQ(FT_OpenEx("SIMJ0001B", FT_OPEN_BY_SERIAL_NUMBER, &b), FT_OK);
  EXPECT_EQ(FT_OpenEx("SIMJ0009A", FT_OPEN_BY_SERIAL_NUMBER, &again), FT_DEVICE_NOT_FOUND);

  // The calls the bridge leaves to the library are answered here.
  EXPECT_EQ(FT_SetUSBParameters(a, 65536, 65536), FT_OK);
  EXPECT_EQ(FT_SetChars(a, 0, 0, 0, 0), FT_OK);
  EXPECT_EQ(FT_SetTimeouts(a, 0, 5000), FT_OK);
  EXPECT_EQ(FT_SetLatencyTimer(a, 2), FT_OK);
  EXPECT_EQ(FT_SetFlowControl(a, FT_FLOW_RTS_CTS, 0, 0), FT_OK);
  DWORD version = 0;
  EXPECT_EQ(FT_GetLibraryVersion(&version), FT_OK);
  EXPECT_EQ(version, 0x00030207u);

  // The reset comes before MPSSE mode, so the engine starts from a known state.
  ASSERT_EQ(FT_SetBitMode(a, 0, FT_BITMODE_RESET), FT_OK);
  ASSERT_EQ(FT_SetBitMode(a, 0, FT_BITMODE_MPSSE), FT_OK);
  // 0xAA and 0xAB are not MPSSE commands. The engine answers each with 0xFA and the byte itself,
  // which makes the four bytes expected below, and 0x87 sends them back at once.
  const uint8_t sync[] = {0xAA, 0xAB, 0x87};
  DWORD written = 0;
  ASSERT_EQ(FT_Write(a, sync, 3, &written), FT_OK);
  EXPECT_EQ(written, 3u);
  EXPECT_EQ(Drain(a), (std::vector<uint8_t>{0xFA, 0xAA, 0xFA, 0xAB}));

  // A read asks for more than waits: with read time-out 0 it hands out what there is.
  uint8_t buf[8];
  // Preset to 7 so that the 0 is seen to be written by the call.
  DWORD got = 7;
  EXPECT_EQ(FT_Read(a, buf, sizeof buf, &got), FT_OK);
  EXPECT_EQ(got, 0u);

  EXPECT_EQ(FT_Close(a), FT_OK);
  EXPECT_EQ(FT_Close(b), FT_OK);
  // A closed handle is no longer known, so closing it twice is an error and not a second success.
  EXPECT_EQ(FT_Close(a), FT_INVALID_HANDLE);
  EXPECT_EQ(FT_Write(nullptr, sync, 3, &written), FT_INVALID_HANDLE);
}

TEST_F(FtdiSimBackendTest, LostLinkAnswersFourUntilReopened) {
  FT_HANDLE a = nullptr;
  ASSERT_EQ(FT_OpenEx("SIMJ0001A", FT_OPEN_BY_SERIAL_NUMBER, &a), FT_OK);
  ASSERT_EQ(FT_SetBitMode(a, 0, FT_BITMODE_MPSSE), FT_OK);
  // Makes the simulator drop the link at the write that follows.
  ASSERT_EQ(Control("fault link-lost write 1"), "ok");
  const uint8_t bytes[] = {0x81, 0x87};
  DWORD written = 0, waiting = 0;
  EXPECT_EQ(FT_Write(a, bytes, 2, &written), FT_IO_ERROR);
  // The error stays with the handle: a call that writes nothing fails as well.
  EXPECT_EQ(FT_GetQueueStatus(a, &waiting), FT_IO_ERROR);
  // Closing succeeds even on the lost link, which frees the channel for the open below.
  EXPECT_EQ(FT_Close(a), FT_OK);
  ASSERT_EQ(FT_OpenEx("SIMJ0001A", FT_OPEN_BY_SERIAL_NUMBER, &a), FT_OK);
  ASSERT_EQ(FT_SetBitMode(a, 0, FT_BITMODE_MPSSE), FT_OK);
  EXPECT_EQ(FT_Write(a, bytes, 2, &written), FT_OK);
  // 0x81 reads the low pin byte, which gives one byte of answer; 0x87 only flushes it.
  EXPECT_EQ(Drain(a).size(), 1u);
  EXPECT_EQ(FT_Close(a), FT_OK);
}

TEST(FtdiSimBackendNoPeer, EveryCallFailsCleanly) {
  // A port nobody listens on (the peer is gone): the calls fail, nothing hangs or crashes.
  platform::FtdiSimBackend backend("127.0.0.1:1");
  // Starts at 5 to show that a failed call still sets the count to 0.
  DWORD count = 5;
  EXPECT_EQ(backend.CreateDeviceInfoList(&count), FT_IO_ERROR);
  EXPECT_EQ(count, 0u);
  FT_HANDLE h = nullptr;
  EXPECT_EQ(backend.Open(0, &h), FT_IO_ERROR);
  EXPECT_EQ(backend.Close(&count), FT_INVALID_HANDLE);
  // An address without a port must give the same error as a peer that doesn't answer.
  platform::FtdiSimBackend bad("no-port-here");
  EXPECT_EQ(bad.CreateDeviceInfoList(&count), FT_IO_ERROR);
}

}  // namespace
