/*
 * Drives two-channel FTDI chips through libftdi1 and libusb, presenting each chip as channels A
 * and B. A bus scan fills three parallel vectors; opening picks an entry by index and makes a
 * LibHandle, whose address is the caller's FT_HANDLE. Open handles outlive a rebuilt list, and the
 * serial number with its channel letter ties the two together. Received bytes pass through a queue
 * in the handle, filled by Pull and emptied by Read. Calls on a handle hold one recursive lock to
 * their end, so a waiting read holds up calls on other handles too.
 */
#include "platform/devices/FtdiLibBackend.h"

#include <libftdi1/ftdi.h>
#include <libusb-1.0/libusb.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <deque>

namespace platform {

// Made by OpenEntry and owned by handles_; Close or the destructor closes and frees ctx and
// deletes it.
struct FtdiLibBackend::LibHandle {
  ftdi_context* ctx = nullptr;
  std::string key;  // serial number with channel letter: one owner per channel
  DWORD type = 0;
  ULONG readTimeoutMs = 0;
  // Bytes already taken from the chip but not yet handed to the caller.
  std::deque<uint8_t> rx;
};

namespace {

// libftdi1 and libusb failures on an open channel: the probe is no longer reachable, a lost link.
FT_STATUS StatusOf(int rc) {
  // libftdi1 returns byte counts as well as 0 on success, so anything not negative is fine.
  return rc >= 0 ? FT_OK : FT_IO_ERROR;
}

constexpr uint16_t kBcdFt2232C = 0x0500;
constexpr uint16_t kBcdFt2232H = 0x0700;

}  // namespace

FtdiLibBackend::FtdiLibBackend() {
  // Without USB access (no bus in a container) the list simply stays empty.
  if (libusb_init(&usb_) != 0) usb_ = nullptr;
}

FtdiLibBackend::~FtdiLibBackend() {
  for (LibHandle* h : handles_) {
    ftdi_usb_close(h->ctx);
    ftdi_free(h->ctx);
    delete h;
  }
  // The device references must be given back before libusb_exit ends the context they belong to.
  FreeList();
  if (usb_) libusb_exit(usb_);
}

// usbDevices_ holds one counted reference per entry, so each is released before the vector is
// cleared. Index i means the same channel in all three vectors; clear and fill them together.
void FtdiLibBackend::FreeList() {
  for (libusb_device* d : usbDevices_) libusb_unref_device(d);
  usbDevices_.clear();
  channels_.clear();
  devices_.clear();
}

FT_STATUS FtdiLibBackend::CreateDeviceInfoList(DWORD* count) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  *count = 0;
  FreeList();
  if (!usb_) return FT_OK;
  libusb_device** list = nullptr;
  ssize_t n = libusb_get_device_list(usb_, &list);
  // A bus that cannot be read gives an empty list and FT_OK, as does missing USB access above.
  if (n < 0) return FT_OK;
  ftdi_context* probe = ftdi_new();
  for (ssize_t i = 0; i < n && probe; ++i) {
    libusb_device_descriptor desc{};
    if (libusb_get_device_descriptor(list[i], &desc) != 0) continue;
    // The chip is recognised by its release number and not by vendor or product id, so a probe
    // with ids of its own is listed too.
    if (desc.bcdDevice != kBcdFt2232C && desc.bcdDevice != kBcdFt2232H) continue;
    char manufacturer[128] = {}, description[128] = {}, serial[128] = {};
    // Reading the strings opens the device; one we may not open is left out.
    if (ftdi_usb_get_strings(probe, list[i], manufacturer, sizeof manufacturer, description,
                             sizeof description, serial, sizeof serial) < 0)
      continue;
    bool high = desc.bcdDevice == kBcdFt2232H;
    for (int channel = 1; channel <= 2; ++channel) {
      FtdiDeviceInfo d;
      d.type = high ? DWORD{FT_DEVICE_2232H} : DWORD{FT_DEVICE_2232C};
      d.flags = high ? DWORD{FT_FLAGS_HISPEED} : DWORD{0};
      d.id = static_cast<DWORD>(desc.idVendor) << 16 | desc.idProduct;
      // Bus 1, port 2, channel A gives 0x100 | 0x20 | 1 = 0x121.
      d.location = static_cast<DWORD>(libusb_get_bus_number(list[i])) << 8 |
                   static_cast<DWORD>(libusb_get_port_number(list[i])) << 4 | static_cast<DWORD>(channel);
      // 14 characters and the letter make 15, and 61 plus " A" make 63, so with the closing NUL
      // they fit the 16 and 64 byte fields of the API and the channel letter is not cut off.
      d.serial = std::string(serial).substr(0, 14) + (channel == 1 ? "A" : "B");
      d.description = std::string(description).substr(0, 61) + (channel == 1 ? " A" : " B");
      // The list is new but the handles are not, so channels still open in this process are marked
      // again by their serial.
      for (LibHandle* h : handles_)
        if (h->key == d.serial) {
          d.flags |= FT_FLAGS_OPENED;
          d.handle = h;
        }
      devices_.push_back(d);
      // Each entry takes its own reference, because freeing the libusb list below gives up the
      // list's references.
      usbDevices_.push_back(libusb_ref_device(list[i]));
      channels_.push_back(channel);
    }
  }
  if (probe) ftdi_free(probe);
  libusb_free_device_list(list, 1);
  *count = static_cast<DWORD>(devices_.size());
  return FT_OK;
}

// The caller holds lock_ and has cleared *handle, which is set only on success.
FT_STATUS FtdiLibBackend::OpenEntry(size_t index, FT_HANDLE* handle) {
  if (index >= devices_.size()) return FT_DEVICE_NOT_FOUND;
  for (LibHandle* h : handles_)
    if (h->key == devices_[index].serial) return FT_DEVICE_NOT_OPENED;  // one owner per channel
  ftdi_context* ctx = ftdi_new();
  if (!ctx) return FT_INSUFFICIENT_RESOURCES;
  // The channel has to be chosen before the open: libftdi1 refuses to change the interface of an
  // open device.
  if (ftdi_set_interface(ctx, channels_[index] == 1 ? INTERFACE_A : INTERFACE_B) < 0 ||
      ftdi_usb_open_dev(ctx, usbDevices_[index]) < 0) {
    ftdi_free(ctx);
    return FT_DEVICE_NOT_OPENED;
  }
  ctx->usb_read_timeout = 50;  // reads return with what came; FT_Read waits by its own time-out
  auto* h = new LibHandle{ctx, devices_[index].serial, devices_[index].type, 0, {}};
  handles_.insert(h);
  devices_[index].flags |= FT_FLAGS_OPENED;
  *handle = h;
  return FT_OK;
}

FT_STATUS FtdiLibBackend::Open(int index, FT_HANDLE* handle) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  // A negative index would become a huge one and fail the range check in OpenEntry.
  return OpenEntry(static_cast<size_t>(index), handle);
}

FT_STATUS FtdiLibBackend::OpenEx(const std::string& name, DWORD mode, FT_HANDLE* handle) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  // The list may be stale (a probe that enumerated again): look in a fresh one.
  DWORD count = 0;
  // Takes lock_ a second time, which is why the mutex is recursive. Indices from an earlier list
  // may no longer name the same channel afterwards.
  CreateDeviceInfoList(&count);
  for (size_t i = 0; i < devices_.size(); ++i) {
    // Any mode other than the serial number compares descriptions; FT_OpenEx lets only those two
    // through. The first match wins when probes share a description.
    const std::string& field = mode == FT_OPEN_BY_SERIAL_NUMBER ? devices_[i].serial : devices_[i].description;
    if (field == name) return OpenEntry(i, handle);
  }
  return FT_DEVICE_NOT_FOUND;
}

// Looks the pointer up without dereferencing it, so a handle already closed or never issued here
// gives null.
FtdiLibBackend::LibHandle* FtdiLibBackend::Find(FT_HANDLE handle) {
  auto* h = static_cast<LibHandle*>(handle);
  return handles_.count(h) ? h : nullptr;
}

// Declares lock and h in the calling function, so the lock lasts until that function returns. Use
// it once, before anything that needs h.
#define KRV_LIB_HANDLE                                \
  std::lock_guard<std::recursive_mutex> lock(lock_);  \
  LibHandle* h = Find(handle);                        \
  if (!h) return FT_INVALID_HANDLE

FT_STATUS FtdiLibBackend::Close(FT_HANDLE handle) {
  KRV_LIB_HANDLE;
  ftdi_usb_close(h->ctx);
  ftdi_free(h->ctx);
  // The list may have been rebuilt since the open, so the entry is found by handle or serial and
  // not by a remembered index.
  for (FtdiDeviceInfo& d : devices_)
    if (d.handle == h || d.serial == h->key) {
      d.flags &= ~static_cast<DWORD>(FT_FLAGS_OPENED);
      d.handle = nullptr;
    }
  handles_.erase(h);
  delete h;
  return FT_OK;
}

FT_STATUS FtdiLibBackend::ResetDevice(FT_HANDLE handle) {
  KRV_LIB_HANDLE;
  // Bytes queued before the reset must not turn up in a later read.
  h->rx.clear();
  return StatusOf(ftdi_usb_reset(h->ctx));
}

FT_STATUS FtdiLibBackend::Purge(FT_HANDLE handle, ULONG mask) {
  KRV_LIB_HANDLE;
  int rc = 0;
  // Input can wait both in the queue here and in the chip, so both are emptied. If that fails, the
  // output side is not flushed.
  if (mask & FT_PURGE_RX) {
    h->rx.clear();
    rc = ftdi_tciflush(h->ctx);
  }
  if (rc >= 0 && (mask & FT_PURGE_TX)) rc = ftdi_tcoflush(h->ctx);
  return StatusOf(rc);
}

FT_STATUS FtdiLibBackend::CyclePort(FT_HANDLE handle) {
  KRV_LIB_HANDLE;
  // A USB port reset makes the chip enumerate again.
  return h->ctx->usb_dev ? StatusOf(libusb_reset_device(h->ctx->usb_dev)) : FT_IO_ERROR;
}

FT_STATUS FtdiLibBackend::SetUSBParameters(FT_HANDLE handle, ULONG inSize, ULONG outSize) {
  KRV_LIB_HANDLE;
  // Both sizes are checked before either is set, so a refused call changes nothing.
  if (inSize < 64 || outSize < 64 || inSize > 65536 || outSize > 65536) return FT_INVALID_PARAMETER;
  int rc = ftdi_read_data_set_chunksize(h->ctx, inSize);
  if (rc >= 0) rc = ftdi_write_data_set_chunksize(h->ctx, outSize);
  return StatusOf(rc);
}

FT_STATUS FtdiLibBackend::SetChars(FT_HANDLE handle, UCHAR event, UCHAR eventEnable, UCHAR error, UCHAR errorEnable) {
  KRV_LIB_HANDLE;
  int rc = ftdi_set_event_char(h->ctx, event, eventEnable);
  if (rc >= 0) rc = ftdi_set_error_char(h->ctx, error, errorEnable);
  return StatusOf(rc);
}

FT_STATUS FtdiLibBackend::SetTimeouts(FT_HANDLE handle, ULONG readMs, ULONG writeMs) {
  KRV_LIB_HANDLE;
  h->readTimeoutMs = readMs;
  // libusb takes a time-out of 0 as no limit, so 0 becomes 5000 ms here. The read time-out is not
  // passed on; Read uses it for its own deadline.
  h->ctx->usb_write_timeout = writeMs ? static_cast<int>(writeMs) : 5000;
  return FT_OK;
}

FT_STATUS FtdiLibBackend::SetLatencyTimer(FT_HANDLE handle, UCHAR ms) {
  KRV_LIB_HANDLE;
  return ms < 1 ? FT_INVALID_PARAMETER : StatusOf(ftdi_set_latency_timer(h->ctx, ms));
}

FT_STATUS FtdiLibBackend::SetFlowControl(FT_HANDLE handle, USHORT mode, UCHAR, UCHAR) {
  KRV_LIB_HANDLE;
  // Every mode but RTS/CTS turns flow control off; the xon and xoff characters are not used.
  return StatusOf(ftdi_setflowctrl(h->ctx, mode == FT_FLOW_RTS_CTS ? SIO_RTS_CTS_HS : SIO_DISABLE_FLOW_CTRL));
}

FT_STATUS FtdiLibBackend::SetBitMode(FT_HANDLE handle, UCHAR mask, UCHAR mode) {
  KRV_LIB_HANDLE;
  return StatusOf(ftdi_set_bitmode(h->ctx, mask, mode));
}

// Moves at most 4096 bytes from the chip to the end of the queue, keeping their order. Nothing
// received is n = 0 and still FT_OK. The caller holds the lock.
FT_STATUS FtdiLibBackend::Pull(LibHandle* h) {
  uint8_t chunk[4096];
  int n = ftdi_read_data(h->ctx, chunk, sizeof chunk);
  if (n < 0) return StatusOf(n);
  h->rx.insert(h->rx.end(), chunk, chunk + n);
  return FT_OK;
}

FT_STATUS FtdiLibBackend::GetQueueStatus(FT_HANDLE handle, DWORD* bytesWaiting) {
  KRV_LIB_HANDLE;
  // If the pull fails, the count still tells the bytes queued earlier, next to the error.
  FT_STATUS st = Pull(h);
  *bytesWaiting = static_cast<DWORD>(h->rx.size());
  return st;
}

FT_STATUS FtdiLibBackend::Read(FT_HANDLE handle, void* buffer, DWORD size, DWORD* read) {
  KRV_LIB_HANDLE;
  // Fixed once, so bytes that trickle in do not extend the wait.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(h->readTimeoutMs);
  auto* out = static_cast<uint8_t*>(buffer);
  for (;;) {
    while (*read < size && !h->rx.empty()) {
      out[(*read)++] = h->rx.front();
      h->rx.pop_front();
    }
    // The queue is drained before the clock is checked, so bytes from the last pull are still
    // delivered. If 3 of 8 bytes come in time, the result is FT_OK with *read = 3.
    if (*read == size || std::chrono::steady_clock::now() >= deadline) return FT_OK;
    // On a failure *read keeps the count of bytes already copied to the buffer.
    if (FT_STATUS st = Pull(h); st != FT_OK) return st;
  }
}

FT_STATUS FtdiLibBackend::Write(FT_HANDLE handle, const void* buffer, DWORD size, DWORD* written) {
  KRV_LIB_HANDLE;
  int n = ftdi_write_data(h->ctx, static_cast<const unsigned char*>(buffer), static_cast<int>(size));
  if (n < 0) return StatusOf(n);
  *written = static_cast<DWORD>(n);
  return FT_OK;
}

// The handle is only checked for being open; the answer does not depend on the probe.
FT_STATUS FtdiLibBackend::GetDriverVersion(FT_HANDLE handle, DWORD* version) {
  KRV_LIB_HANDLE;
  // No driver of its own: the libftdi1 version stands for it (0x00MMmmbb).
  ftdi_version_info v = ftdi_get_library_version();
  *version = static_cast<DWORD>((v.major & 0xFF) << 16 | (v.minor & 0xFF) << 8 | (v.micro & 0xFF));
  return FT_OK;
}

}  // namespace platform
