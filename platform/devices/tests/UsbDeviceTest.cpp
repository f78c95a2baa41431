// The USB layer over krvsim's USB bridge: the devices of a mapped class, shared handles,
// descriptors, configuration, queued bulk transfers, and a box that leaves and comes back.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "platform/devices/UsbDevice.h"
#include "platform/devices/UsbSimBackend.h"
#include "sim/tests/SimBoard.h"

namespace {

using namespace platform::usb;

constexpr GUID kBoxClass = {0x0B0C5111, 0x0001, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 1}};
constexpr GUID kOtherClass = {0x0B0C5111, 0x0002, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 2}};

class UsbDeviceTest : public sim::test::SimBoard {
 protected:
  std::string Extra() override { return "[box]\nuid=0x5A000001\ntarget=memory\n"; }
  void SetUp() override {
    SimBoard::SetUp();
    SetUsbBackend(std::make_shared<UsbSimBackend>("127.0.0.1:" + std::to_string(usbPort_)));
    MapUsbInterfaceClass(kBoxClass, 0xF0AD, 0x0030);
    MapUsbInterfaceClass(kOtherClass, 0xF0AD, 0x0031);
  }
  void TearDown() override {
    SetUsbBackend(nullptr);
    SimBoard::TearDown();
  }
};

TEST_F(UsbDeviceTest, DevicesDescriptorsAndBulkTransfers) {
  EXPECT_TRUE(ListUsbDevices(kOtherClass).empty());
  const std::vector<UsbDeviceEntry> list = ListUsbDevices(kBoxClass);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].path, "usb/box/5A000001");

  // Two devices of the process on one path share the handle (the bridge allows one owner).
  UsbDevice a, b;
  ASSERT_EQ(a.Open(list[0].path), USB_OK);
  ASSERT_EQ(b.Open(list[0].path), USB_OK);
  std::vector<uint8_t> record;
  ASSERT_EQ(b.GetStringDescriptor(5, &record), USB_OK);
  ASSERT_GE(record.size(), 12u);
  EXPECT_EQ(record[0] | record[1] << 8 | record[2] << 16 | static_cast<uint32_t>(record[3]) << 24, 0x5A000001u);
  b.Close();
  std::vector<uint8_t> configuration;
  ASSERT_EQ(a.GetConfigurationDescriptor(&configuration), USB_OK);
  uint8_t interface = 9, alternate = 9;
  ASSERT_TRUE(FindInterface(configuration, 2, &interface, &alternate));
  EXPECT_EQ(interface, 0);
  EXPECT_FALSE(FindInterface(configuration, 3, &interface, &alternate));
  EXPECT_FALSE(FindInterface({9, 4, 0}, 2, &interface, &alternate));  // a descriptor past the end

  // Not configured yet: the transfer fails and halts the pipe until it is reset.
  UsbPipe in, out;
  ASSERT_EQ(out.Bind(a, 0x02), USB_OK);
  uint8_t ping[8] = {8, 0, 0x4E, 1, 0xA5, 0x5A, 0x11, 0x22};
  ASSERT_EQ(out.Submit(ping, sizeof ping, ping), USB_OK);
  UsbTransfer t;
  ASSERT_TRUE(out.TakeOldest(5000, &t));
  EXPECT_EQ(t.status, USB_ERR_ENDPOINT);
  ASSERT_EQ(a.SetConfiguration(1, interface, alternate), USB_OK);
  ASSERT_EQ(out.Reset(), USB_OK);
  ASSERT_EQ(in.Bind(a, 0x81), USB_OK);
  uint8_t reply[64] = {};
  ASSERT_EQ(in.Submit(reply, sizeof reply, reply), USB_OK);
  EXPECT_FALSE(in.TakeOldest(30, &t));  // nothing waits on IN yet
  ASSERT_EQ(out.Submit(ping, sizeof ping, ping), USB_OK);
  ASSERT_TRUE(out.TakeOldest(5000, &t));
  EXPECT_EQ(t.status, USB_OK);
  EXPECT_EQ(t.done, sizeof ping);
  ASSERT_TRUE(in.TakeOldest(5000, &t));
  EXPECT_EQ(t.status, USB_OK);
  ASSERT_EQ(t.done, 8u);
  EXPECT_EQ(reply[2], 0xCE);
  EXPECT_EQ(std::memcmp(reply + 4, ping + 4, 4), 0);

  // A read under way is aborted and handed back.
  ASSERT_EQ(in.Submit(reply, sizeof reply, reply), USB_OK);
  const std::vector<UsbTransfer> aborted = in.AbortAll();
  ASSERT_EQ(aborted.size(), 1u);
  EXPECT_EQ(aborted[0].status, USB_ERR_ABORTED);

  // The box leaves: a pending read says so; the handle is not shared again once it came back.
  ASSERT_EQ(in.Submit(reply, sizeof reply, reply), USB_OK);
  ASSERT_EQ(Control("box-unplug 0x5A000001"), "ok");
  ASSERT_TRUE(in.TakeOldest(5000, &t));
  EXPECT_TRUE(UsbDeviceGone(t.status));
  EXPECT_TRUE(ListUsbDevices(kBoxClass).empty());
  ASSERT_EQ(Control("box-plug 0x5A000001"), "ok");
  UsbDevice again;
  ASSERT_EQ(again.Open(list[0].path), USB_OK);
  EXPECT_EQ(again.GetStringDescriptor(5, &record), USB_OK);
  in.Unbind();
  out.Unbind();
}

}  // namespace
