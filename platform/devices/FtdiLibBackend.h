// The libftdi1 back end of the FTDI probe API: real FT2232C/D and FT2232H probes.
//
// The device list holds one entry per channel, as the D2XX library lists dual-channel chips: the
// serial number with the channel letter appended and the description with " A" or " B".
// libftdi1 has no queue status call: bytes read from the chip wait in a buffer of the handle,
// and GetQueueStatus reports what is there after one read of what the chip holds.
#pragma once

#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "platform/devices/FtdiBackend.h"

struct ftdi_context;
struct libusb_context;
struct libusb_device;

namespace platform {

class FtdiLibBackend : public FtdiBackend {
 public:
  FtdiLibBackend();
  ~FtdiLibBackend() override;

  const char* Name() const override { return "libftdi1"; }
  FT_STATUS CreateDeviceInfoList(DWORD* count) override;
  const std::vector<FtdiDeviceInfo>& Devices() const override { return devices_; }
  FT_STATUS Open(int index, FT_HANDLE* handle) override;
  FT_STATUS OpenEx(const std::string& name, DWORD mode, FT_HANDLE* handle) override;
  FT_STATUS Close(FT_HANDLE handle) override;
  FT_STATUS ResetDevice(FT_HANDLE handle) override;
  FT_STATUS Purge(FT_HANDLE handle, ULONG mask) override;
  FT_STATUS CyclePort(FT_HANDLE handle) override;
  FT_STATUS SetUSBParameters(FT_HANDLE handle, ULONG inSize, ULONG outSize) override;
  FT_STATUS SetChars(FT_HANDLE handle, UCHAR event, UCHAR eventEnable, UCHAR error, UCHAR errorEnable) override;
  FT_STATUS SetTimeouts(FT_HANDLE handle, ULONG readMs, ULONG writeMs) override;
  FT_STATUS SetLatencyTimer(FT_HANDLE handle, UCHAR ms) override;
  FT_STATUS SetFlowControl(FT_HANDLE handle, USHORT mode, UCHAR xon, UCHAR xoff) override;
  FT_STATUS SetBitMode(FT_HANDLE handle, UCHAR mask, UCHAR mode) override;
  FT_STATUS GetQueueStatus(FT_HANDLE handle, DWORD* bytesWaiting) override;
  FT_STATUS Read(FT_HANDLE handle, void* buffer, DWORD size, DWORD* read) override;
  FT_STATUS Write(FT_HANDLE handle, const void* buffer, DWORD size, DWORD* written) override;
  FT_STATUS GetDriverVersion(FT_HANDLE handle, DWORD* version) override;

 private:
  struct LibHandle;
  LibHandle* Find(FT_HANDLE handle);
  FT_STATUS OpenEntry(size_t index, FT_HANDLE* handle);
  FT_STATUS Pull(LibHandle* h);  // moves what the chip holds into the handle's buffer
  void FreeList();

  std::recursive_mutex lock_;
  libusb_context* usb_ = nullptr;
  std::vector<FtdiDeviceInfo> devices_;
  std::vector<libusb_device*> usbDevices_;  // per entry, referenced while listed
  std::vector<int> channels_;               // per entry: 1 = A, 2 = B
  std::set<LibHandle*> handles_;
};

}  // namespace platform
