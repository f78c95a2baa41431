// The libusb back end of the USB layer: real devices. A device's path is "usb/BUS-PORT.PORT..."
// (its place on the bus), its instance the bus and device address (new with every arrival).
// Without USB access (no libusb context) the list is empty.
#pragma once

#include <map>
#include <mutex>

#include "platform/devices/UsbDevice.h"
#include "platform/devices/UsbEventRecords.h"

struct libusb_context;
struct libusb_device_handle;
struct libusb_device;

namespace platform::usb {

class UsbLibBackend : public UsbBackend {
 public:
  UsbLibBackend();
  ~UsbLibBackend() override;

  const char* Name() const override { return "libusb"; }
  UsbStatus List(std::vector<UsbDeviceEntry>* out) override;
  UsbStatus Open(const std::string& path, uint64_t* handle) override;
  void Close(uint64_t handle) override;
  UsbStatus GetDescriptor(uint64_t handle, uint8_t type, uint8_t index, uint16_t max,
                          std::vector<uint8_t>* out) override;
  UsbStatus SetConfiguration(uint64_t handle, uint8_t configuration, uint8_t interface, uint8_t alternate) override;
  UsbStatus Bulk(uint64_t handle, uint8_t endpoint, uint8_t* data, size_t size, size_t* done, int waitMs) override;
  UsbStatus ResetPipe(uint64_t handle, uint8_t endpoint) override;
  // From the library's hot-plug callbacks, where the library has them.
  uint64_t SubscribeEvents() override;
  void UnsubscribeEvents(uint64_t id) override;
  bool WaitEvents(uint64_t id, std::vector<UsbDeviceEvent>* out, int timeoutMs) override;

 private:
  struct Open_ {
    libusb_device_handle* device = nullptr;
    int claimed = -1;  // the claimed interface
  };
  Open_* Find(uint64_t handle);

  static int Hotplug(libusb_context* context, libusb_device* device, int event, void* self);

  libusb_context* context_ = nullptr;
  std::mutex hotplugLock_;
  bool hotplugRegistered_ = false;
  int hotplug_ = 0;  // the callback's handle (libusb_hotplug_callback_handle)
  UsbEventRecords records_;
  std::mutex lock_;
  std::map<uint64_t, Open_> handles_;
  uint64_t next_ = 1;
};

}  // namespace platform::usb
