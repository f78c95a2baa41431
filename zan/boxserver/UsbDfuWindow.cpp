/*
 * Turns device-change broadcasts for one interface class into attach and remove calls on a
 * callback. Create makes the window, stores the object's pointer in it and then asks for
 * notifications; the window procedure hands each WM_DEVICECHANGE to OnDeviceChange. Arrivals and
 * EnumerateAttached both read the box through ReadRecord, so the callback gets the same bytes
 * either way. Destroy clears both handles, which makes a repeated call harmless.
 */
#include "zan/boxserver/UsbDfuWindow.h"

#include <strings.h>

#include <cstring>
#include <string>

#include "platform/devices/UsbDevice.h"
#include "platform/win/Window.h"

namespace {

constexpr const char* kDfuWindowClass = "CUsb11dDfuHiddenWnd";

LRESULT DfuWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DEVICECHANGE) {
    // The pointer is zero until Create stores it after CreateWindowEx returns; an earlier
    // broadcast falls through to the default handling.
    auto* self = reinterpret_cast<CUsb11dDfuHiddenWnd*>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
    if (self) return self->OnDeviceChange(wParam, lParam);
  }
  return DefWindowProc(hwnd, message, wParam, lParam);
}

}  // namespace

bool CUsb11dDfuHiddenWnd::Create(ufuCallbackInterface* callback) {
  callback_ = callback;
  WNDCLASSA wc{};
  wc.lpfnWndProc = &DfuWindowProc;
  wc.lpszClassName = kDfuWindowClass;
  WNDCLASSA existing{};
  // RegisterClass fails on a name that is already registered, so a second window in the process
  // finds the class here and skips it.
  if (!GetClassInfo(nullptr, kDfuWindowClass, &existing) && !RegisterClass(&wc)) return false;
  // A frame window that is never shown.
  hwnd_ = CreateWindowEx(0, kDfuWindowClass, "", WS_OVERLAPPEDWINDOW, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  if (hwnd_ == nullptr) return false;
  SetWindowLongPtr(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  DEV_BROADCAST_DEVICEINTERFACE_A filter{};
  filter.dbcc_size = sizeof filter;
  filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  filter.dbcc_classguid = ZAN_BOX_NOTIFY_CLASS;
  notify_ = RegisterDeviceNotification(hwnd_, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
  // If only this registration fails, the window stays in hwnd_ until Destroy or the destructor
  // releases it.
  return notify_ != nullptr;
}

void CUsb11dDfuHiddenWnd::Destroy() {
  if (notify_) UnregisterDeviceNotification(notify_);
  notify_ = nullptr;
  if (hwnd_ && IsWindow(hwnd_)) DestroyWindow(hwnd_);
  hwnd_ = nullptr;
}

bool CUsb11dDfuHiddenWnd::ReadRecord(const char* path, std::vector<uint8_t>* record) {
  platform::usb::UsbDevice device;
  return device.Open(path) == platform::usb::USB_OK && device.GetStringDescriptor(5, record) == platform::usb::USB_OK;
}

void CUsb11dDfuHiddenWnd::EnumerateAttached() {
  const std::vector<platform::usb::UsbDeviceEntry> list = platform::usb::ListUsbDevices(ZAN_BOX_NOTIFY_CLASS);
  for (size_t i = 0; i < list.size() && i < ZAN_BOX_MAX_ENUMERATED; ++i) {
    std::vector<uint8_t> record;
    if (ReadRecord(list[i].path.c_str(), &record) && callback_) callback_->BoxAttached(record.data(), record.size());
  }
}

LRESULT CUsb11dDfuHiddenWnd::OnDeviceChange(WPARAM event, LPARAM data) {
  const auto* b = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_A*>(data);
  if (b == nullptr || b->dbcc_devicetype != DBT_DEVTYP_DEVICEINTERFACE) return TRUE;
  // strnlen stops at the array's size, so a result equal to it means no terminator was found. Such
  // a name is dropped before it is printed or compared as a C string.
  const size_t length = strnlen(b->dbcc_name, sizeof b->dbcc_name);
  if (length <= 4 || length == sizeof b->dbcc_name) return TRUE;
  if (diag)
    std::fprintf(diag, "Usb11dDfu::OnDeviceChange(0x%8.8X, 0x%8.8X)\n", static_cast<unsigned>(event),
                 static_cast<unsigned>(reinterpret_cast<uintptr_t>(b)));
  if (event == DBT_DEVICEARRIVAL) {
    const std::vector<platform::usb::UsbDeviceEntry> list = platform::usb::ListUsbDevices(ZAN_BOX_NOTIFY_CLASS);
    for (size_t i = 0; i < list.size() && i < ZAN_BOX_MAX_ENUMERATED; ++i) {
      // Letter case is ignored, so a name that differs from the listed path only in case still
      // finds its device.
      if (strcasecmp(list[i].path.c_str(), b->dbcc_name) != 0) continue;
      if (diag) std::fprintf(diag, "Usb11dDfu::handle_new_device(\"%s\")\n", b->dbcc_name);
      std::vector<uint8_t> record;
      if (ReadRecord(list[i].path.c_str(), &record)) {
        if (callback_) callback_->BoxAttached(record.data(), record.size());
      } else if (log) {
        std::fprintf(log, "\nWARNING: USB device %s arrived but its description could not be read\n\n", b->dbcc_name);
        std::fflush(log);
      }
      return TRUE;
    }
  } else if (event == DBT_DEVICEREMOVECOMPLETE) {
    // The callback is not told which box left.
    if (callback_) callback_->BoxRemoved();
  }
  return TRUE;
}
