// The D2XX-shaped calls: argument checks, then the process's back end.
#include "platform/devices/Ftd2xx.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/devices/FtdiBackend.h"
#include "platform/devices/FtdiLibBackend.h"
#include "platform/devices/FtdiSimBackend.h"

namespace platform {
namespace {
// Guards the pointer, not the calls made through it: those run after the lock is released.
std::mutex g_backendLock;
std::shared_ptr<FtdiBackend> g_backend;
}  // namespace

std::shared_ptr<FtdiBackend> MakeFtdiBackendFromEnvironment() {
  const char* sim = std::getenv("KRV_FTDI_SIM");
  // An empty KRV_FTDI_SIM counts as unset.
  if (sim && *sim) return std::make_shared<FtdiSimBackend>(sim);
  return std::make_shared<FtdiLibBackend>();
}

// The reference carries no ownership. It is good only while g_backend, or whoever took the pointer
// from SetFtdiBackend, keeps the object, so replace the back end between calls.
FtdiBackend& CurrentFtdiBackend() {
  std::lock_guard<std::mutex> lock(g_backendLock);
  if (!g_backend) g_backend = MakeFtdiBackendFromEnvironment();
  return *g_backend;
}

std::shared_ptr<FtdiBackend> SetFtdiBackend(std::shared_ptr<FtdiBackend> backend) {
  std::lock_guard<std::mutex> lock(g_backendLock);
  // After the swap the parameter holds the old back end. If the caller drops it, its destructor
  // runs outside the lock.
  std::swap(g_backend, backend);
  return backend;
}

}  // namespace platform

using platform::CurrentFtdiBackend;

FT_STATUS FT_CreateDeviceInfoList(DWORD* count) {
  if (!count) return FT_INVALID_PARAMETER;
  return CurrentFtdiBackend().CreateDeviceInfoList(count);
}

// Reads the list built last and does not build one, so with an empty list every index gives
// FT_DEVICE_NOT_FOUND. Each output may be null and is then skipped.
FT_STATUS FT_GetDeviceInfoDetail(DWORD index, DWORD* flags, DWORD* type, DWORD* id, DWORD* location,
                                 char* serial, char* description, FT_HANDLE* handle) {
  const auto& list = CurrentFtdiBackend().Devices();
  if (index >= list.size()) return FT_DEVICE_NOT_FOUND;
  const platform::FtdiDeviceInfo& d = list[index];
  if (flags) *flags = d.flags;
  if (type) *type = d.type;
  if (id) *id = d.id;
  if (location) *location = d.location;
  if (serial) {
    // All 16 bytes are cleared and at most 15 copied, so the text always ends in NUL and no old
    // bytes remain. The description does the same with 64 and 63.
    std::memset(serial, 0, 16);
    std::memcpy(serial, d.serial.data(), d.serial.size() < 15 ? d.serial.size() : 15);
  }
  if (description) {
    std::memset(description, 0, 64);
    std::memcpy(description, d.description.data(), d.description.size() < 63 ? d.description.size() : 63);
  }
  if (handle) *handle = d.handle;
  return FT_OK;
}

FT_STATUS FT_GetDeviceInfoList(FT_DEVICE_LIST_INFO_NODE* list, DWORD* count) {
  if (!list || !count) return FT_INVALID_PARAMETER;
  const auto& devices = CurrentFtdiBackend().Devices();
  // With 4 channels listed and room for 2, two nodes are filled and the count comes back as 2; the
  // full number comes from FT_CreateDeviceInfoList.
  const DWORD n = devices.size() < *count ? static_cast<DWORD>(devices.size()) : *count;
  for (DWORD i = 0; i < n; ++i) {
    FT_DEVICE_LIST_INFO_NODE& node = list[i];
    node = FT_DEVICE_LIST_INFO_NODE{};
    FT_GetDeviceInfoDetail(i, &node.Flags, &node.Type, &node.ID, &node.LocId, node.SerialNumber, node.Description,
                           &node.ftHandle);
  }
  *count = n;
  return FT_OK;
}

FT_STATUS FT_Open(int index, FT_HANDLE* handle) {
  if (!handle) return FT_INVALID_PARAMETER;
  *handle = nullptr;
  // Back ends may turn the index into an unsigned one, as FtdiLibBackend does, so a negative index
  // is refused here.
  if (index < 0) return FT_DEVICE_NOT_FOUND;
  return CurrentFtdiBackend().Open(index, handle);
}

FT_STATUS FT_OpenEx(const void* arg, DWORD mode, FT_HANDLE* handle) {
  // Location 0 arrives as a null pointer, so null is refused only in the other modes.
  if (!handle || (!arg && mode != FT_OPEN_BY_LOCATION)) return FT_INVALID_PARAMETER;
  *handle = nullptr;
  if (mode == FT_OPEN_BY_LOCATION) {
    // The pointer is a number here and is not dereferenced; the cast keeps its low 32 bits.
    const DWORD location = static_cast<DWORD>(reinterpret_cast<uintptr_t>(arg));
    auto& backend = CurrentFtdiBackend();
    DWORD count = 0;
    // A list is built only when there is none. An existing one is used as it stands, and the index
    // found in it goes to Open on the same back end.
    if (backend.Devices().empty()) backend.CreateDeviceInfoList(&count);
    const auto& list = backend.Devices();
    for (size_t i = 0; i < list.size(); ++i)
      if (list[i].location == location) return backend.Open(static_cast<int>(i), handle);
    return FT_DEVICE_NOT_FOUND;
  }
  if (mode != FT_OPEN_BY_SERIAL_NUMBER && mode != FT_OPEN_BY_DESCRIPTION) return FT_INVALID_PARAMETER;
  // The texts are bounded by the list's field widths.
  const char* text = static_cast<const char*>(arg);
  // strnlen stops at the field width, so a field filled to its last byte without a NUL is not read
  // past its end.
  size_t width = mode == FT_OPEN_BY_SERIAL_NUMBER ? 16 : 64;
  return CurrentFtdiBackend().OpenEx(std::string(text, strnlen(text, width)), mode, handle);
}

// Ends in a return and uses the enclosing function's handle, so it must be the last thing in a
// body. Only null is caught here; whether a handle is a live one is for the back end to decide.
#define KRV_FT_FORWARD(call)                  \
  if (!handle) return FT_INVALID_HANDLE;      \
  return CurrentFtdiBackend().call

FT_STATUS FT_Close(FT_HANDLE handle) { KRV_FT_FORWARD(Close(handle)); }
FT_STATUS FT_ResetDevice(FT_HANDLE handle) { KRV_FT_FORWARD(ResetDevice(handle)); }
FT_STATUS FT_Purge(FT_HANDLE handle, ULONG mask) { KRV_FT_FORWARD(Purge(handle, mask)); }
FT_STATUS FT_CyclePort(FT_HANDLE handle) { KRV_FT_FORWARD(CyclePort(handle)); }
FT_STATUS FT_SetUSBParameters(FT_HANDLE handle, ULONG inSize, ULONG outSize) {
  KRV_FT_FORWARD(SetUSBParameters(handle, inSize, outSize));
}
FT_STATUS FT_SetChars(FT_HANDLE handle, UCHAR event, UCHAR eventEnable, UCHAR error, UCHAR errorEnable) {
  KRV_FT_FORWARD(SetChars(handle, event, eventEnable, error, errorEnable));
}
FT_STATUS FT_SetTimeouts(FT_HANDLE handle, ULONG readMs, ULONG writeMs) {
  KRV_FT_FORWARD(SetTimeouts(handle, readMs, writeMs));
}
FT_STATUS FT_SetLatencyTimer(FT_HANDLE handle, UCHAR ms) { KRV_FT_FORWARD(SetLatencyTimer(handle, ms)); }
FT_STATUS FT_SetFlowControl(FT_HANDLE handle, USHORT mode, UCHAR xon, UCHAR xoff) {
  KRV_FT_FORWARD(SetFlowControl(handle, mode, xon, xoff));
}
FT_STATUS FT_SetBitMode(FT_HANDLE handle, UCHAR mask, UCHAR mode) { KRV_FT_FORWARD(SetBitMode(handle, mask, mode)); }

// The output is checked before the handle, so when both are null the answer is
// FT_INVALID_PARAMETER. Zeroing it first lets a refused handle report 0 bytes.
FT_STATUS FT_GetQueueStatus(FT_HANDLE handle, DWORD* bytesWaiting) {
  if (!bytesWaiting) return FT_INVALID_PARAMETER;
  *bytesWaiting = 0;
  KRV_FT_FORWARD(GetQueueStatus(handle, bytesWaiting));
}

FT_STATUS FT_Read(FT_HANDLE handle, void* buffer, DWORD size, DWORD* read) {
  // A null buffer is accepted for size 0. The zeroing that follows is needed: FtdiLibBackend::Read
  // counts up from the value it finds in *read.
  if (!read || (!buffer && size)) return FT_INVALID_PARAMETER;
  *read = 0;
  KRV_FT_FORWARD(Read(handle, buffer, size, read));
}

FT_STATUS FT_Write(FT_HANDLE handle, const void* buffer, DWORD size, DWORD* written) {
  // FtdiLibBackend::Write sets the count only on success, so the zero stored here is what a failed
  // write reports.
  if (!written || (!buffer && size)) return FT_INVALID_PARAMETER;
  *written = 0;
  KRV_FT_FORWARD(Write(handle, buffer, size, written));
}

// Answers from a constant, 0x00030207 for 3.2.7, without a handle or a back end.
FT_STATUS FT_GetLibraryVersion(DWORD* version) {
  if (!version) return FT_INVALID_PARAMETER;
  *version = FT_LIBRARY_VERSION;
  return FT_OK;
}

FT_STATUS FT_GetDriverVersion(FT_HANDLE handle, DWORD* version) {
  if (!version) return FT_INVALID_PARAMETER;
  *version = 0;
  KRV_FT_FORWARD(GetDriverVersion(handle, version));
}
