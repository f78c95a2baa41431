// The USB layer over libusb on a mocked device tree (umockdev; the program runs under
// umockdev-wrapper): a box that arrives and leaves reaches a window registered for its class
// through the library's hot-plug callbacks; a device of another class does not.
#include <gtest/gtest.h>
#include <umockdev.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/devices/UsbDevice.h"
#include "platform/devices/UsbLibBackend.h"
#include "platform/win/DeviceChange.h"
#include "platform/win/Window.h"
#include "tests/support/ScopedEnv.h"

namespace {

using namespace platform::usb;

constexpr GUID kBoxClass = {0x0B0C5111, 0x0001, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 3}};

struct Heard {
  WPARAM event;
  std::string path;
};
std::vector<Heard> g_heard;

LRESULT HotplugProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DEVICECHANGE) {
    g_heard.push_back({wParam, reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_A*>(lParam)->dbcc_name});
    return TRUE;
  }
  return DefWindowProc(hwnd, message, wParam, lParam);
}

class UsbHotplug : public ::testing::Test {
 protected:
  ScopedEnv noSim_{"KRV_USB_SIM", nullptr};  // the real back end, over the mocked tree
  void SetUp() override {
    // The tree comes before the library's context, which watches it from its start.
    testbed_ = umockdev_testbed_new();
    if (!umockdev_in_mock_environment()) GTEST_SKIP() << "no mocked device tree: run under umockdev-wrapper";
    SetUsbBackend(std::make_shared<UsbLibBackend>());
    MapUsbInterfaceClass(kBoxClass, 0xF0AD, 0x0030);
    WNDCLASSA wc{};
    wc.lpfnWndProc = &HotplugProc;
    wc.lpszClassName = "UsbHotplugTestWnd";
    RegisterClass(&wc);
    window_ = CreateWindowEx(0, "UsbHotplugTestWnd", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window_, nullptr);
    g_heard.clear();
  }
  void TearDown() override {
    if (notify_) UnregisterDeviceNotification(notify_);
    if (window_) DestroyWindow(window_);
    SetUsbBackend(nullptr);
    if (testbed_) g_object_unref(testbed_);
  }

  // A USB device on bus 1 at `name` ("1-2": port 2 of the root hub) with its descriptors: the
  // device descriptor and one configuration with a vendor-specific interface.
  std::string AddDevice(const std::string& name, uint16_t vendor, uint16_t product, int address) {
    char node[32];
    std::snprintf(node, sizeof node, "/dev/bus/usb/001/%03d", address);
    const std::string devnum = std::to_string(address);
    char devnum3[8];
    std::snprintf(devnum3, sizeof devnum3, "%03d", address);
    gchar* path =
        umockdev_testbed_add_device(testbed_, "usb", name.c_str(), nullptr, "busnum", "1", "devnum", devnum.c_str(),
                                    "speed", "12", "bConfigurationValue", "1", nullptr, "BUSNUM", "001", "DEVNUM",
                                    devnum3, "DEVNAME", node, "SUBSYSTEM", "usb", "DEVTYPE", "usb_device", nullptr);
    uint8_t descriptors[] = {18, 1, 0x00, 0x02, 0, 0, 0, 64,   0,  0, 0, 0, 0x00, 0x01, 0,    0, 0, 1,  // the ids at 8
                             9,  2, 18,   0,    1, 1, 0, 0x80, 50, 9, 4, 0, 0,    0,    0xFF, 0, 0, 0};
    descriptors[8] = static_cast<uint8_t>(vendor);
    descriptors[9] = static_cast<uint8_t>(vendor >> 8);
    descriptors[10] = static_cast<uint8_t>(product);
    descriptors[11] = static_cast<uint8_t>(product >> 8);
    umockdev_testbed_set_attribute_binary(testbed_, path, "descriptors", descriptors, sizeof descriptors);
    std::string result = path;
    g_free(path);
    return result;
  }
  // Dispatches the window's messages until `count` changes were heard or 10 s have passed.
  bool Hear(size_t count) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    MSG msg;
    while (g_heard.size() < count && std::chrono::steady_clock::now() < end) {
      while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return g_heard.size() >= count;
  }

  UMockdevTestbed* testbed_ = nullptr;
  HWND window_ = nullptr;
  HDEVNOTIFY notify_ = nullptr;
};

TEST_F(UsbHotplug, ABoxArrivesAndLeavesThroughTheLibrarysCallbacks) {
  // The library offers hot-plug callbacks here, so the layer subscribes to them.
  const uint64_t subscription = CurrentUsbBackend().SubscribeEvents();
  EXPECT_NE(subscription, 0u);
  CurrentUsbBackend().UnsubscribeEvents(subscription);

  DEV_BROADCAST_DEVICEINTERFACE_A filter{};
  filter.dbcc_size = sizeof filter;
  filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  filter.dbcc_classguid = kBoxClass;
  notify_ = RegisterDeviceNotification(window_, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
  ASSERT_NE(notify_, nullptr);

  // A device of another class arrives first: not reported.
  const std::string other = AddDevice("1-4", 0x1234, 0x0001, 7);
  umockdev_testbed_uevent(testbed_, other.c_str(), "add");
  // A box with its event: reported, and then in the class's device list.
  const std::string box = AddDevice("1-2", 0xF0AD, 0x0030, 5);
  umockdev_testbed_uevent(testbed_, box.c_str(), "add");
  ASSERT_TRUE(Hear(1));
  EXPECT_EQ(g_heard[0].event, DBT_DEVICEARRIVAL);
  EXPECT_EQ(g_heard[0].path, "usb/1-2");
  const std::vector<UsbDeviceEntry> list = ListUsbDevices(kBoxClass);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].path, "usb/1-2");

  // The box leaves, and a second box arrives at another port.
  umockdev_testbed_uevent(testbed_, box.c_str(), "remove");
  umockdev_testbed_remove_device(testbed_, box.c_str());
  ASSERT_TRUE(Hear(2));
  EXPECT_EQ(g_heard[1].event, DBT_DEVICEREMOVECOMPLETE);
  EXPECT_EQ(g_heard[1].path, "usb/1-2");
  const std::string second = AddDevice("1-3", 0xF0AD, 0x0030, 6);
  umockdev_testbed_uevent(testbed_, second.c_str(), "add");
  ASSERT_TRUE(Hear(3));
  EXPECT_EQ(g_heard[2].event, DBT_DEVICEARRIVAL);
  EXPECT_EQ(g_heard[2].path, "usb/1-3");
  // Nothing else was heard (the other class's device above all).
  EXPECT_EQ(g_heard.size(), 3u);
  EXPECT_EQ(ListUsbDevices(kBoxClass).size(), 1u);
}

}  // namespace
