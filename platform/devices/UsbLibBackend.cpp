/*
 * Serves the USB calls through libusb, handing callers 64-bit ids in place of libusb device
 * handles. Open finds a device by the path that List built, stores its handle in handles_ under a
 * new id, and the transfer calls look that id up again with Find. Bulk works only after
 * SetConfiguration has claimed an interface. Events go another way: libusb's callback posts into
 * records_, and WaitEvents both drives libusb and takes from those records. lock_ covers the
 * handle map and the id counter, hotplugLock_ the one-time callback registration.
 */
#include "platform/devices/UsbLibBackend.h"

#include <libusb.h>

#include <chrono>
#include <climits>
#include <cstdio>

namespace platform::usb {
namespace {

// LIBUSB_ERROR_ACCESS counts as busy, together with a claimed device. A stall, an overflow and a
// timeout have no case of their own and come out as USB_ERR_IO, so Bulk has to sort out the
// harmless timeout before it calls this.
UsbStatus FromLibusb(int error) {
  switch (error) {
    case LIBUSB_SUCCESS:
      return USB_OK;
    case LIBUSB_ERROR_NO_DEVICE:
      return USB_ERR_NO_DEVICE;
    case LIBUSB_ERROR_BUSY:
    case LIBUSB_ERROR_ACCESS:
      return USB_ERR_BUSY;
    case LIBUSB_ERROR_INVALID_PARAM:
      return USB_ERR_PARAMETER;
    case LIBUSB_ERROR_NOT_FOUND:
      return USB_ERR_ENDPOINT;
    default:
      return USB_ERR_IO;
  }
}

// Bus 1 with ports 2 and 4 gives "usb/1-2.4". A device without port numbers, such as a root hub,
// gets its address instead, as in "usb/1:1". List, Open and the hot-plug callback all use this one
// function, so their paths can be compared as strings.
std::string UsbPlace(libusb_device* device) {
  uint8_t ports[8];
  const int n = libusb_get_port_numbers(device, ports, sizeof ports);
  std::string path = "usb/" + std::to_string(libusb_get_bus_number(device));
  for (int i = 0; i < n; ++i) path += (i == 0 ? "-" : ".") + std::to_string(ports[i]);
  if (n <= 0) path += ":" + std::to_string(libusb_get_device_address(device));
  return path;
}

}  // namespace

// A failed init leaves context_ null, which List, Open and SubscribeEvents test before they touch
// libusb.
UsbLibBackend::UsbLibBackend() {
  if (libusb_init(&context_) != LIBUSB_SUCCESS) context_ = nullptr;
}

// The order matters: the callback goes first because it posts into records_ of this object, then
// each interface and handle, and the context last since the handles belong to it.
UsbLibBackend::~UsbLibBackend() {
  if (hotplugRegistered_) libusb_hotplug_deregister_callback(context_, hotplug_);
  for (auto& [id, h] : handles_) {
    if (h.claimed >= 0) libusb_release_interface(h.device, h.claimed);
    libusb_close(h.device);
  }
  if (context_) libusb_exit(context_);
}

UsbStatus UsbLibBackend::List(std::vector<UsbDeviceEntry>* out) {
  out->clear();
  if (!context_) return USB_OK;
  libusb_device** list = nullptr;
  const ssize_t n = libusb_get_device_list(context_, &list);
  for (ssize_t i = 0; i < n; ++i) {
    libusb_device_descriptor d{};
    // A device whose descriptor can't be read is left out; the others are still listed.
    if (libusb_get_device_descriptor(list[i], &d) != LIBUSB_SUCCESS) continue;
    UsbDeviceEntry e;
    e.path = UsbPlace(list[i]);
    e.vendorId = d.idVendor;
    e.productId = d.idProduct;
    // The address fits the low byte and the bus sits above it: bus 3, address 18 gives 0x0312.
    e.instance = static_cast<uint32_t>(libusb_get_bus_number(list[i])) << 8 | libusb_get_device_address(list[i]);
    out->push_back(std::move(e));
  }
  // The 1 also drops the list's reference on each device, so no entry of the list may be used
  // after this.
  if (n >= 0) libusb_free_device_list(list, 1);
  return USB_OK;
}

UsbStatus UsbLibBackend::Open(const std::string& path, uint64_t* handle) {
  *handle = 0;
  if (!context_) return USB_ERR_NO_DEVICE;
  libusb_device** list = nullptr;
  const ssize_t n = libusb_get_device_list(context_, &list);
  UsbStatus result = USB_ERR_NO_DEVICE;
  for (ssize_t i = 0; i < n; ++i) {
    // The bus is enumerated afresh for every open, so a path from an older List finds whatever
    // device sits at that place now.
    if (UsbPlace(list[i]) != path) continue;
    libusb_device_handle* device = nullptr;
    const int error = libusb_open(list[i], &device);
    result = FromLibusb(error);
    if (error == LIBUSB_SUCCESS) {
      // The lock is taken only after libusb_open, so a slow open doesn't hold up lookups. Ids
      // start at 1 and count up, which leaves 0 to mean no handle.
      std::lock_guard<std::mutex> guard(lock_);
      *handle = next_++;
      handles_[*handle].device = device;
    }
    break;
  }
  // An opened handle keeps its own reference to the device and outlives the list.
  if (n >= 0) libusb_free_device_list(list, 1);
  return result;
}

UsbLibBackend::Open_* UsbLibBackend::Find(uint64_t handle) {
  std::lock_guard<std::mutex> guard(lock_);
  const auto found = handles_.find(handle);
  return found == handles_.end() ? nullptr : &found->second;
}

// The entry is copied and erased under the lock, and the libusb calls follow outside it. A second
// Close with the same id finds nothing and returns.
void UsbLibBackend::Close(uint64_t handle) {
  Open_ h;
  {
    std::lock_guard<std::mutex> guard(lock_);
    const auto found = handles_.find(handle);
    if (found == handles_.end()) return;
    h = found->second;
    handles_.erase(found);
  }
  if (h.claimed >= 0) libusb_release_interface(h.device, h.claimed);
  libusb_close(h.device);
}

UsbStatus UsbLibBackend::GetDescriptor(uint64_t handle, uint8_t type, uint8_t index, uint16_t max,
                                       std::vector<uint8_t>* out) {
  out->clear();
  Open_* h = Find(handle);
  if (!h) return USB_ERR_NOT_OPEN;
  out->resize(max);
  // String descriptors other than the language list are asked in US English.
  const uint16_t language = type == LIBUSB_DT_STRING && index != 0 ? 0x0409 : 0;
  // The request value holds the type in its high byte and the index in its low byte: string
  // descriptor 5 is 0x0305. The device gets one second to answer.
  const int n = libusb_control_transfer(h->device, LIBUSB_ENDPOINT_IN, LIBUSB_REQUEST_GET_DESCRIPTOR,
                                        static_cast<uint16_t>(type << 8 | index), language, out->data(), max, 1000);
  if (n < 0) {
    out->clear();
    return FromLibusb(n);
  }
  // A device may send less than max, so the buffer shrinks to what came.
  out->resize(static_cast<size_t>(n));
  return USB_OK;
}

UsbStatus UsbLibBackend::SetConfiguration(uint64_t handle, uint8_t configuration, uint8_t interface,
                                          uint8_t alternate) {
  Open_* h = Find(handle);
  if (!h) return USB_ERR_NOT_OPEN;
  // The old interface is released first, because libusb refuses to change the configuration while
  // one is claimed.
  if (h->claimed >= 0) {
    libusb_release_interface(h->device, h->claimed);
    h->claimed = -1;
  }
  // Configuration 0 only gives up the claim; no request goes to the device.
  if (configuration == 0) return USB_OK;
  // The result is ignored because some platforms don't support this, and there the claim below
  // decides.
  libusb_set_auto_detach_kernel_driver(h->device, 1);
  int error = libusb_set_configuration(h->device, configuration);
  if (error == LIBUSB_SUCCESS) error = libusb_claim_interface(h->device, interface);
  if (error != LIBUSB_SUCCESS) return FromLibusb(error);
  // Recorded before the alternate setting is tried, so that Close still releases the interface if
  // that step fails.
  h->claimed = interface;
  if (alternate != 0) error = libusb_set_interface_alt_setting(h->device, interface, alternate);
  return FromLibusb(error);
}

UsbStatus UsbLibBackend::Bulk(uint64_t handle, uint8_t endpoint, uint8_t* data, size_t size, size_t* done, int waitMs) {
  *done = 0;
  Open_* h = Find(handle);
  if (!h) return USB_ERR_NOT_OPEN;
  if (h->claimed < 0) return USB_ERR_ENDPOINT;
  // libusb takes the length as an int, so a larger size would be cut by the cast.
  if (size > INT_MAX) return USB_ERR_PARAMETER;
  int transferred = 0;
  const int error = libusb_bulk_transfer(h->device, endpoint, data, static_cast<int>(size), &transferred,
                                         static_cast<unsigned>(waitMs));
  *done = static_cast<size_t>(transferred > 0 ? transferred : 0);
  // An IN transfer that saw nothing within the wait is not a failure.
  if (error == LIBUSB_ERROR_TIMEOUT && (endpoint & 0x80)) return USB_OK;
  // An OUT timeout ends here as USB_ERR_IO, with done already telling how much went out.
  return FromLibusb(error);
}

UsbStatus UsbLibBackend::ResetPipe(uint64_t handle, uint8_t endpoint) {
  Open_* h = Find(handle);
  if (!h) return USB_ERR_NOT_OPEN;
  return FromLibusb(libusb_clear_halt(h->device, endpoint));
}

// ---- Device events ---------------------------------------------------------------------------

int UsbLibBackend::Hotplug(libusb_context*, libusb_device* device, int event, void* self) {
  // Runs on whichever thread is handling libusb events at the moment.
  static_cast<UsbLibBackend*>(self)->records_.Post({event == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED, UsbPlace(device)});
  return 0;  // stay registered
}

// The callback is registered once, for the first subscriber, and stays until the destructor even
// when all have unsubscribed. An id of 0 means there are no events to be had.
uint64_t UsbLibBackend::SubscribeEvents() {
  if (!context_ || !libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG)) return 0;
  std::lock_guard<std::mutex> guard(hotplugLock_);
  if (!hotplugRegistered_) {
    // The lambda turns the event enum into an int, so that the header can declare Hotplug without
    // including libusb.h.
    const auto callback = [](libusb_context* c, libusb_device* d, libusb_hotplug_event e, void* self) {
      return Hotplug(c, d, static_cast<int>(e), self);
    };
    libusb_hotplug_callback_handle handle = 0;
    // The flags are 0, so devices already attached are not reported as arrivals.
    if (libusb_hotplug_register_callback(context_,
                                         LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT, 0,
                                         LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY,
                                         callback, this, &handle) != LIBUSB_SUCCESS)
      return 0;
    hotplug_ = handle;
    hotplugRegistered_ = true;
  }
  return records_.Add();
}

void UsbLibBackend::UnsubscribeEvents(uint64_t id) { records_.Remove(id); }

// Returns false only when events were lost. Running out of time returns true, so the caller tells
// it by the lack of events.
bool UsbLibBackend::WaitEvents(uint64_t id, std::vector<UsbDeviceEvent>* out, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    bool lost = false;
    // Taking comes before the time check, so a timeout of 0 still hands out what is already
    // recorded.
    if (records_.Take(id, out, &lost)) return !lost;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return true;
    // The library calls the hot-plug callbacks while events are handled.
    timeval slice{0, static_cast<suseconds_t>(std::min<int64_t>(left.count(), 50) * 1000)};
    // The slice is capped at 50 ms, so 120 ms left waits 50000 microseconds and then looks at the
    // record again. Another thread may have handled the events and filled it meanwhile.
    libusb_handle_events_timeout_completed(context_, &slice, nullptr);
  }
}

}  // namespace platform::usb
