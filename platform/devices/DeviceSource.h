// The devices of the host as the device manager (libudev) reports them, by device class, and a
// monitor of their arrivals and removals. Classes are the setup and interface class GUIDs the
// components know: each maps to what it matches here (one table, MapDeviceClass).
//
//   for (const platform::devices::DeviceInfo& d : platform::devices::ListDevices(&GUID_DEVCLASS_PORTS, ""))
//     printf("%s %s\n", d.portName.c_str(), d.description.c_str());
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/core/Guid.h"
#include "platform/core/Types.h"

struct udev;
struct udev_monitor;

// The setup class of serial and parallel ports ("Ports").
inline constexpr GUID GUID_DEVCLASS_PORTS = {0x4D36E978, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};
// The interface class of COM ports.
inline constexpr GUID GUID_DEVINTERFACE_COMPORT = {0x86E0D1E0, 0x8089, 0x11D0, {0x9C, 0xE4, 0x08, 0x00, 0x3E, 0x30, 0x1F, 0x73}};
// The interface class of USB devices.
inline constexpr GUID GUID_DEVINTERFACE_USB_DEVICE = {0xA5DCBF10, 0x6530, 0x11D2, {0x90, 0x1F, 0x00, 0xC0, 0x4F, 0xB9, 0x51, 0xED}};

namespace platform::devices {

// What a device class stands for here: the devices of a subsystem (and device type), those with
// a parent device only (the serial ttys: virtual terminals have none), of one USB vendor and
// product id only.
struct DeviceMatch {
  std::string subsystem;
  std::string devtype;  // empty: any
  bool needsParent = false;
  WORD vendorId = 0;  // with productId: that USB device only; both 0: any
  WORD productId = 0;
};

// Built in: "Ports" and the COM port interface class are the serial ttys (tty devices with a
// parent device), the USB device interface class every USB device. A component maps its probe's
// interface class to the USB device with its vendor and product id. A class mapped again takes
// the new match.
void MapDeviceClass(const GUID& cls, const DeviceMatch& match);
std::optional<DeviceMatch> FindDeviceClass(const GUID& cls);
// The class GUIDs of a setup class name (case-blind): "Ports" has one.
std::vector<GUID> ClassGuidsFromName(const std::string& className);

// One device.
struct DeviceInfo {
  DWORD node = 0;             // its device node handle, the same for the process's life
  std::string path;           // the interface path: the device node (/dev/...), else the sysfs path
  std::string hardwareId;     // USB\VID_xxxx&PID_yyyy for USB devices, else BUS\NAME of the parent
  std::string description;    // the model or product text
  std::string location;       // the persistent path (ID_PATH); empty when unknown
  std::string instanceId;     // the hardware id, a backslash and the device's name
  std::string portName;       // serial ttys: the name pinned in the registry, else COMn
  bool started = false;       // a driver serves the device
  bool disabled = false;      // the device is switched off (not authorised)
};

// Whether the device manager answers at all; without it every list is empty.
bool DeviceSourceAvailable();
// The present devices of a class (null: every device), sorted by path. enumerator, when not
// empty, keeps those whose hardware id starts with it and a backslash (case-blind). An unknown
// class lists nothing.
std::vector<DeviceInfo> ListDevices(const GUID* cls, const std::string& enumerator);
// A device by its node handle, read afresh; false when it is gone.
bool DeviceByNode(DWORD node, DeviceInfo& info);
// The device nodes of the serial ttys, sorted.
std::vector<std::string> SerialTtyNodes();

struct DeviceEvent {
  bool arrival = false;  // else a removal
  std::string path;      // as DeviceInfo::path
};

// Arrivals and removals of the devices of one class. Nothing runs behind the caller's back: the
// owner asks for the events (Receive), typically when Descriptor() turns readable.
class DeviceMonitor {
 public:
  DeviceMonitor() = default;
  DeviceMonitor(const DeviceMonitor&) = delete;
  DeviceMonitor& operator=(const DeviceMonitor&) = delete;
  ~DeviceMonitor() { Close(); }

  // false for a class that is not mapped or without a device manager.
  bool Open(const GUID& cls);
  void Close();
  bool IsOpen() const { return monitor_ != nullptr; }
  int Descriptor() const;
  // The events of the class that arrived, in order; waits at most timeoutMs for the first.
  std::vector<DeviceEvent> Receive(DWORD timeoutMs);

 private:
  ::udev* context_ = nullptr;
  ::udev_monitor* monitor_ = nullptr;
  DeviceMatch match_;
};

}  // namespace platform::devices
