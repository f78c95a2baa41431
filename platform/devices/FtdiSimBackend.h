// The simulator back end of the FTDI probe API: carries the calls to krvsim's FTDI bridge over
// TCP (length-prefixed little-endian frames, README.md) and answers the calls the bridge leaves
// to the library itself (USB parameters, characters, time-outs, latency, flow control,
// versions).
#pragma once

#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/devices/FtdiBackend.h"

namespace platform {

class FtdiSimBackend : public FtdiBackend {
 public:
  // `address` is "host:port" (KRV_FTDI_SIM). Nothing is connected before the first call.
  explicit FtdiSimBackend(std::string address);
  ~FtdiSimBackend() override;

  const char* Name() const override { return "sim"; }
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
  struct SimHandle {
    uint32_t id = 0;
    uint32_t connection = 0;  // the connection that opened it
    ULONG readTimeoutMs = 0;
    std::string serial;  // the channel's serial number when known at the open
  };
  using Bytes = std::vector<uint8_t>;

  bool Connect();
  void Disconnect();
  // One request frame and its reply; false when the link failed (the connection is dropped).
  bool Call(uint8_t op, const Bytes& payload, uint8_t* status, Bytes* fields);
  SimHandle* Find(FT_HANDLE handle);
  FT_STATUS OpenCall(uint32_t mode, uint32_t index, const std::string& name, FT_HANDLE* handle);
  FT_STATUS HandleCall(uint8_t op, FT_HANDLE handle, const Bytes& extra = {}, Bytes* fields = nullptr);
  FT_STATUS LocalCall(FT_HANDLE handle);

  std::string address_;
  std::recursive_mutex lock_;
  int fd_ = -1;
  uint32_t connection_ = 0;
  std::set<SimHandle*> handles_;
  std::vector<FtdiDeviceInfo> devices_;
};

}  // namespace platform
