// Device-change notification of the host platform: a window registered for a device interface
// class gets WM_DEVICECHANGE with DBT_DEVICEARRIVAL or DBT_DEVICEREMOVECOMPLETE and a
// DEV_BROADCAST_DEVICEINTERFACE_A naming the device's path, sent (SendMessage) from a watcher
// thread of the registration, so the window's procedure runs on the window's own thread with its
// message loop. The broadcast is valid during the call only.
//
// Where the changes come from is the device layer's business: it installs a source for each
// class it knows (platform::SetDeviceInterfaceSource; platform/devices/UsbDevice.h does so for
// the USB interface classes it maps). A class without a source cannot be registered.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Guid.h"
#include "platform/core/Types.h"
#include "platform/core/WindowTypes.h"

using HDEVNOTIFY = void*;

inline constexpr WPARAM DBT_DEVICEARRIVAL = 0x8000;
inline constexpr WPARAM DBT_DEVICEREMOVECOMPLETE = 0x8004;
inline constexpr DWORD DBT_DEVTYP_DEVICEINTERFACE = 0x00000005;
inline constexpr DWORD DEVICE_NOTIFY_WINDOW_HANDLE = 0x00000000;
// The longest device path a broadcast carries.
inline constexpr size_t DEV_BROADCAST_NAME_MAX = 260;

struct DEV_BROADCAST_HDR {
  DWORD dbch_size;
  DWORD dbch_devicetype;
  DWORD dbch_reserved;
};

struct DEV_BROADCAST_DEVICEINTERFACE_A {
  DWORD dbcc_size;
  DWORD dbcc_devicetype;  // DBT_DEVTYP_DEVICEINTERFACE
  DWORD dbcc_reserved;
  GUID dbcc_classguid;
  char dbcc_name[DEV_BROADCAST_NAME_MAX];  // the device's path, NUL-terminated
};
using DEV_BROADCAST_DEVICEINTERFACE = DEV_BROADCAST_DEVICEINTERFACE_A;

// Registers `recipient` for the changes of the class in `filter` (a DEV_BROADCAST_DEVICEINTERFACE_A
// with DBT_DEVTYP_DEVICEINTERFACE). Changes are recorded from this call on. Null with the last
// error set for a bad window, filter or flags (ERROR_INVALID_PARAMETER) or a class without a
// source (ERROR_INVALID_DATA).
HDEVNOTIFY RegisterDeviceNotification(HWND recipient, const void* filter, DWORD flags);
// Ends the registration; a change being sent is still delivered.
BOOL UnregisterDeviceNotification(HDEVNOTIFY handle);

namespace platform {

struct DeviceInterfaceChange {
  bool arrival = false;  // else a removal
  std::string path;
};

// The changes of one class for one registration: made at registration (the record starts then),
// asked by the watcher thread until the registration ends.
class DeviceInterfaceSource {
 public:
  virtual ~DeviceInterfaceSource() = default;
  // The changes since the last call, waiting at most `timeoutMs` for the first.
  virtual void Wait(std::vector<DeviceInterfaceChange>* out, int timeoutMs) = 0;
};
using DeviceInterfaceSourceFactory = std::function<std::unique_ptr<DeviceInterfaceSource>()>;

// Installs (or, with an empty factory, removes) the source of a class.
void SetDeviceInterfaceSource(const GUID& cls, DeviceInterfaceSourceFactory factory);

}  // namespace platform
