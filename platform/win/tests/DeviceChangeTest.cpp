// Device-change notification: a window registered for a class gets WM_DEVICECHANGE with the
// device's path on its own thread, from the class's source; bad registrations are refused.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/HResult.h"
#include "platform/win/DeviceChange.h"
#include "platform/win/Window.h"

namespace {

// The same GUID keys the source, fills the registration filter and is compared with the class in
// the message.
constexpr GUID kTestClass = {0x1D2C3B4A, 0x5E6F, 0x4A1B, {0x9C, 0x8D, 0x7E, 0x6F, 0x50, 0x41, 0x32, 0x23}};

// The changes the test hands to the source of the class.
std::mutex g_changeLock;
// Filled by the test and drained by QueueSource::Wait, both under g_changeLock.
std::deque<platform::DeviceInterfaceChange> g_changes;

class QueueSource : public platform::DeviceInterfaceSource {
 public:
  // Polls about every 2 ms until the queue has something or timeoutMs has passed. On a timeout
  // *out is left as it was; with a timeout of zero or less the queue is not even looked at.
  void Wait(std::vector<platform::DeviceInterfaceChange>* out, int timeoutMs) override {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
      {
        // The guard ends with the inner block, before the sleep, so the test can push between two
        // polls.
        std::lock_guard<std::mutex> guard(g_changeLock);
        if (!g_changes.empty()) {
          // The whole batch goes out in push order and replaces what *out held; clearing the queue
          // under the same lock hands over each change once.
          out->assign(g_changes.begin(), g_changes.end());
          g_changes.clear();
          return;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
};

struct Heard {
  WPARAM event;
  std::string name;
  GUID cls;
  DWORD thread;
};
// Has no lock: the test reads it on the thread that dispatches, and the thread field checks that
// ChangeProc ran there too.
std::vector<Heard> g_heard;

LRESULT ChangeProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DEVICECHANGE) {
    const auto* b = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_A*>(lParam);
    // The name goes into a std::string, because the entry is read after the message is over.
    g_heard.push_back({wParam, b->dbcc_name, b->dbcc_classguid, GetCurrentThreadId()});
    return TRUE;
  }
  return DefWindowProc(hwnd, message, wParam, lParam);
}

TEST(DeviceChange, ArrivalsAndRemovalsReachTheWindowOnItsThread) {
  platform::SetDeviceInterfaceSource(kTestClass, [] { return std::make_unique<QueueSource>(); });
  WNDCLASSA wc{};
  wc.lpfnWndProc = &ChangeProc;
  wc.lpszClassName = "DeviceChangeTestWnd";
  ASSERT_NE(RegisterClass(&wc), 0);
  HWND w = CreateWindowEx(0, "DeviceChangeTestWnd", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(w, nullptr);

  DEV_BROADCAST_DEVICEINTERFACE_A filter{};
  filter.dbcc_size = sizeof filter;
  filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  filter.dbcc_classguid = kTestClass;
  // Refused: a wrong type, wrong flags, a class without a source, no window.
  DEV_BROADCAST_DEVICEINTERFACE_A other = filter;
  other.dbcc_devicetype = 3;
  EXPECT_EQ(RegisterDeviceNotification(w, &other, DEVICE_NOTIFY_WINDOW_HANDLE), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegisterDeviceNotification(w, &filter, 1), nullptr);
  other = filter;
  // Flips one bit, 0x1D2C3B4A to 0x1D2C3B4B, which is enough to make it a class that no source was
  // set for.
  other.dbcc_classguid.Data1 ^= 1;
  EXPECT_EQ(RegisterDeviceNotification(w, &other, DEVICE_NOTIFY_WINDOW_HANDLE), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
  EXPECT_EQ(RegisterDeviceNotification(nullptr, &filter, DEVICE_NOTIFY_WINDOW_HANDLE), nullptr);

  HDEVNOTIFY n = RegisterDeviceNotification(w, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
  ASSERT_NE(n, nullptr);
  {
    // Both changes go in under one lock, so Wait takes them as one batch with the arrival first;
    // the checks on g_heard[0] and g_heard[1] rely on that order.
    std::lock_guard<std::mutex> guard(g_changeLock);
    g_changes.push_back({true, "usb/box/5A000001"});
    g_changes.push_back({false, "usb/box/5A000001"});
  }
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  MSG msg;
  // ChangeProc gets its messages from this pump. The ten seconds only keep a lost notification
  // from hanging the test; the size check afterwards reports it.
  while (g_heard.size() < 2 && std::chrono::steady_clock::now() < end) {
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_EQ(g_heard.size(), 2u);
  EXPECT_EQ(g_heard[0].event, DBT_DEVICEARRIVAL);
  EXPECT_EQ(g_heard[1].event, DBT_DEVICEREMOVECOMPLETE);
  EXPECT_EQ(g_heard[0].name, "usb/box/5A000001");
  EXPECT_TRUE(g_heard[0].cls == kTestClass);
  EXPECT_EQ(g_heard[0].thread, GetCurrentThreadId());

  EXPECT_TRUE(UnregisterDeviceNotification(n));
  // The handle is used up by the first call, so a second one has to fail.
  EXPECT_FALSE(UnregisterDeviceNotification(n));
  DestroyWindow(w);
  platform::SetDeviceInterfaceSource(kTestClass, nullptr);
}

}  // namespace
