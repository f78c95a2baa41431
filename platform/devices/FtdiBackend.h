// The back end behind the FTDI probe API (Ftd2xx.h): one per process, chosen at the first call.
//
// KRV_FTDI_SIM=host:port selects the simulator bridge (FtdiSimBackend), anything else libftdi1
// (FtdiLibBackend). Tests may install their own back end (a fake probe, or a wrapper that
// injects faults) with SetFtdiBackend; the callers above never know which one they have.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/devices/Ftd2xx.h"

namespace platform {

struct FtdiDeviceInfo {
  DWORD flags = 0;
  DWORD type = 0;
  DWORD id = 0;  // USB vendor id << 16 | product id
  DWORD location = 0;
  std::string serial;       // at most 15 characters
  std::string description;  // at most 63 characters
  FT_HANDLE handle = nullptr;
};

class FtdiBackend {
 public:
  virtual ~FtdiBackend() = default;
  virtual const char* Name() const = 0;
  // Builds the device list; Devices() gives the list built last.
  virtual FT_STATUS CreateDeviceInfoList(DWORD* count) = 0;
  virtual const std::vector<FtdiDeviceInfo>& Devices() const = 0;
  virtual FT_STATUS Open(int index, FT_HANDLE* handle) = 0;
  virtual FT_STATUS OpenEx(const std::string& name, DWORD mode, FT_HANDLE* handle) = 0;
  virtual FT_STATUS Close(FT_HANDLE handle) = 0;
  virtual FT_STATUS ResetDevice(FT_HANDLE handle) = 0;
  virtual FT_STATUS Purge(FT_HANDLE handle, ULONG mask) = 0;
  virtual FT_STATUS CyclePort(FT_HANDLE handle) = 0;
  virtual FT_STATUS SetUSBParameters(FT_HANDLE handle, ULONG inSize, ULONG outSize) = 0;
  virtual FT_STATUS SetChars(FT_HANDLE handle, UCHAR event, UCHAR eventEnable, UCHAR error,
                             UCHAR errorEnable) = 0;
  virtual FT_STATUS SetTimeouts(FT_HANDLE handle, ULONG readMs, ULONG writeMs) = 0;
  virtual FT_STATUS SetLatencyTimer(FT_HANDLE handle, UCHAR ms) = 0;
  virtual FT_STATUS SetFlowControl(FT_HANDLE handle, USHORT mode, UCHAR xon, UCHAR xoff) = 0;
  virtual FT_STATUS SetBitMode(FT_HANDLE handle, UCHAR mask, UCHAR mode) = 0;
  virtual FT_STATUS GetQueueStatus(FT_HANDLE handle, DWORD* bytesWaiting) = 0;
  virtual FT_STATUS Read(FT_HANDLE handle, void* buffer, DWORD size, DWORD* read) = 0;
  virtual FT_STATUS Write(FT_HANDLE handle, const void* buffer, DWORD size, DWORD* written) = 0;
  virtual FT_STATUS GetDriverVersion(FT_HANDLE handle, DWORD* version) = 0;
};

// The process's back end; made from the environment at the first use.
FtdiBackend& CurrentFtdiBackend();
// Installs a back end (null: choose from the environment again at the next call) and returns
// the one it replaces. Handles of the replaced back end must be closed before.
std::shared_ptr<FtdiBackend> SetFtdiBackend(std::shared_ptr<FtdiBackend> backend);
// The back end the environment asks for: KRV_FTDI_SIM=host:port gives the simulator bridge.
std::shared_ptr<FtdiBackend> MakeFtdiBackendFromEnvironment();

}  // namespace platform
