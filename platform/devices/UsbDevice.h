// USB devices of an interface class and their bulk pipes: the device list of a class, string and
// configuration descriptors, configuration and interface set-up, bulk pipes with queued transfers
// (submit, wait for the oldest, abort all, reset the pipe), and the arrivals and removals of a
// class as device-change notifications (platform/win/DeviceChange.h), from the back end's events
// (a back end without them has its device list compared).
//
// An interface class stands for the USB devices of one vendor and product id (MapUsbInterfaceClass,
// kept in DeviceSource.h's table). Two back ends, chosen at the first call: KRV_USB_SIM=host:port
// gives krvsim's USB bridge (UsbSimBackend), anything else libusb (UsbLibBackend).
//
//   platform::usb::MapUsbInterfaceClass(kBoxClass, 0xF0AD, 0x0030);
//   for (const platform::usb::UsbDeviceEntry& e : platform::usb::ListUsbDevices(kBoxClass)) {
//     platform::usb::UsbDevice d;
//     std::vector<uint8_t> s;
//     if (d.Open(e.path) == USB_OK && d.GetStringDescriptor(5, &s) == USB_OK) ...
//   }
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/Guid.h"

namespace platform::usb {

enum UsbStatus : uint32_t {
  USB_OK = 0,
  USB_ERR_NO_DEVICE = 1,  // the device has gone (unplugged, or came back since it was opened)
  USB_ERR_IO = 2,         // the transfer or request failed
  USB_ERR_ABORTED = 3,    // the transfer was aborted
  USB_ERR_PARAMETER = 4,  // a bad argument, descriptor or configuration
  USB_ERR_ENDPOINT = 5,   // no such endpoint, the wrong direction, or not configured
  USB_ERR_BUSY = 6,       // another program has the device
  USB_ERR_NOT_OPEN = 7,   // the device or pipe is not open
};
// The results that say the device is gone: a pipe that sees one fails at once.
inline bool UsbDeviceGone(UsbStatus s) { return s == USB_ERR_NO_DEVICE || s == USB_ERR_NOT_OPEN; }

struct UsbDeviceEntry {
  std::string path;  // stays the same while the device is at the same place
  uint16_t vendorId = 0, productId = 0;
  uint32_t instance = 0;  // changes with every arrival
};

// An arrival or removal that a back end was told of.
struct UsbDeviceEvent {
  bool arrival = false;  // else a removal
  std::string path;
};

// The back end: one per process.
class UsbBackend {
 public:
  virtual ~UsbBackend() = default;
  virtual const char* Name() const = 0;
  // Every USB device present.
  virtual UsbStatus List(std::vector<UsbDeviceEntry>* out) = 0;
  virtual UsbStatus Open(const std::string& path, uint64_t* handle) = 0;
  virtual void Close(uint64_t handle) = 0;
  // Descriptor `type` number `index` with its 2-byte head, cut to `max` bytes.
  virtual UsbStatus GetDescriptor(uint64_t handle, uint8_t type, uint8_t index, uint16_t max,
                                  std::vector<uint8_t>* out) = 0;
  // Configuration 0 unconfigures.
  virtual UsbStatus SetConfiguration(uint64_t handle, uint8_t configuration, uint8_t interface, uint8_t alternate) = 0;
  // One bulk transfer. An IN transfer answers what comes within `waitMs`, possibly nothing.
  virtual UsbStatus Bulk(uint64_t handle, uint8_t endpoint, uint8_t* data, size_t size, size_t* done, int waitMs) = 0;
  virtual UsbStatus ResetPipe(uint64_t handle, uint8_t endpoint) = 0;

  // Arrivals and removals as the back end is told of them (krvsim's event record, the USB
  // library's hot-plug callbacks). Subscribing starts a record of the caller's own: its id, or 0
  // when the back end has no events (the caller then compares device lists).
  virtual uint64_t SubscribeEvents() { return 0; }
  virtual void UnsubscribeEvents(uint64_t) {}
  // The record's events since the last call, waiting up to `timeoutMs` for the first. false:
  // events may have been missed (the link broke), so the caller compares device lists once.
  virtual bool WaitEvents(uint64_t, std::vector<UsbDeviceEvent>*, int) { return false; }
};

UsbBackend& CurrentUsbBackend();
// Installs a back end (null: choose from the environment at the next call); returns the old one.
// Devices and pipes of the replaced back end must be closed before.
std::shared_ptr<UsbBackend> SetUsbBackend(std::shared_ptr<UsbBackend> backend);

// An interface class stands for the devices with this vendor and product id; registers the class
// as a source of device-change notifications too. A class mapped again takes the new ids.
void MapUsbInterfaceClass(const GUID& cls, uint16_t vendorId, uint16_t productId);
// The present devices of a mapped class, sorted by path; nothing for a class that is not mapped.
std::vector<UsbDeviceEntry> ListUsbDevices(const GUID& cls);

struct UsbSharedHandle;

// One open device. Every UsbDevice of the process on the same path shares one handle of the back
// end (as several handles open one device on the host platform); it closes with the last user.
// A handle that answered "device gone" is not shared again: the next Open opens the device anew.
class UsbDevice {
 public:
  UsbDevice() = default;
  UsbDevice(const UsbDevice&) = delete;
  UsbDevice& operator=(const UsbDevice&) = delete;
  ~UsbDevice() { Close(); }

  UsbStatus Open(const std::string& path);
  void Close();
  bool IsOpen() const { return shared_ != nullptr; }
  const std::string& Path() const { return path_; }

  UsbStatus GetDescriptor(uint8_t type, uint8_t index, uint16_t max, std::vector<uint8_t>* out);
  // String descriptor `index` without its 2-byte head (the head's length checked).
  UsbStatus GetStringDescriptor(uint8_t index, std::vector<uint8_t>* out);
  // The whole configuration descriptor 0 (at most `max` bytes).
  UsbStatus GetConfigurationDescriptor(std::vector<uint8_t>* out, uint16_t max = 1024);
  UsbStatus SetConfiguration(uint8_t configuration, uint8_t interface, uint8_t alternate);
  UsbStatus Unconfigure();

 private:
  friend class UsbPipe;
  std::string path_;
  std::shared_ptr<UsbSharedHandle> shared_;
};

// The first interface with `endpoints` endpoints in a configuration descriptor: its number and
// alternate setting; false when there is none (or the descriptor is malformed).
bool FindInterface(const std::vector<uint8_t>& configuration, uint8_t endpoints, uint8_t* interface,
                   uint8_t* alternate);

// A transfer of a pipe: `data` stays the caller's until it is handed back.
struct UsbTransfer {
  uint8_t* data = nullptr;
  size_t size = 0;
  size_t done = 0;
  UsbStatus status = USB_OK;
  void* tag = nullptr;
};

// A bulk pipe with queued transfers, carried out in order by a thread of the pipe. A caller takes
// the oldest once it completed (TakeOldest) or is woken by the completion callback. A transfer
// that fails halts the pipe, as an endpoint halts: the transfers after it wait until Reset or
// AbortAll.
class UsbPipe {
 public:
  UsbPipe() = default;
  UsbPipe(const UsbPipe&) = delete;
  UsbPipe& operator=(const UsbPipe&) = delete;
  ~UsbPipe() { Unbind(); }

  // Binds to `endpoint` of an open device (the device must stay open while bound).
  UsbStatus Bind(UsbDevice& device, uint8_t endpoint);
  // Aborts what is pending and unbinds.
  void Unbind();
  bool IsBound() const { return shared_ != nullptr; }
  uint8_t Endpoint() const { return endpoint_; }
  // Called on the pipe's thread after each completion; set before the first Submit.
  void SetCompletionCallback(std::function<void()> callback) { callback_ = std::move(callback); }

  // Queues a transfer of `size` bytes from (OUT) or into (IN) `data`.
  UsbStatus Submit(uint8_t* data, size_t size, void* tag);
  size_t Pending();
  // The oldest pending transfer once it has completed: true and handed back in `out`; false when
  // none is pending or it has not completed within `timeoutMs` (0: just look).
  bool TakeOldest(int timeoutMs, UsbTransfer* out);
  // Aborts every pending transfer, waits until none runs and hands them all back (aborted).
  std::vector<UsbTransfer> AbortAll();
  UsbStatus Reset();

 private:
  struct Entry {
    UsbTransfer t;
    bool completed = false;
  };
  void Run();

  std::shared_ptr<UsbSharedHandle> shared_;
  uint8_t endpoint_ = 0;
  std::function<void()> callback_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Entry> queue_;
  Entry* running_ = nullptr;  // the transfer under way
  bool stop_ = false;
  bool abort_ = false;
  bool halted_ = false;
  std::thread thread_;
};

}  // namespace platform::usb
