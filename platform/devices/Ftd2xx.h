// The FTDI probe API, shaped like the D2XX calls the device access servers make.
//
// Every call goes to the process's back end (FtdiBackend.h): the simulator bridge when
// KRV_FTDI_SIM=host:port is set, else libftdi1 for real probes. Status codes, chip types, open
// modes and the version words keep the D2XX values, so the callers read as they would there.
#pragma once

#include "platform/core/Types.h"

using FT_STATUS = ULONG;
using FT_HANDLE = void*;

enum : ULONG {
  FT_OK = 0,
  FT_INVALID_HANDLE = 1,
  FT_DEVICE_NOT_FOUND = 2,
  FT_DEVICE_NOT_OPENED = 3,
  FT_IO_ERROR = 4,
  FT_INSUFFICIENT_RESOURCES = 5,
  FT_INVALID_PARAMETER = 6,
  FT_INVALID_BAUD_RATE = 7,
  FT_OTHER_ERROR = 18,
  FT_NOT_SUPPORTED = 17,
};

// FT_OpenEx modes.
enum : DWORD { FT_OPEN_BY_SERIAL_NUMBER = 1, FT_OPEN_BY_DESCRIPTION = 2, FT_OPEN_BY_LOCATION = 4 };

// Chip types as FT_GetDeviceInfoDetail reports them.
enum : DWORD { FT_DEVICE_2232C = 4, FT_DEVICE_2232H = 6 };

// Device list flags.
enum : DWORD { FT_FLAGS_OPENED = 1, FT_FLAGS_HISPEED = 2 };

// FT_Purge masks, FT_SetFlowControl modes, FT_SetBitMode modes.
enum : ULONG { FT_PURGE_RX = 1, FT_PURGE_TX = 2 };
enum : USHORT { FT_FLOW_NONE = 0x0000, FT_FLOW_RTS_CTS = 0x0100 };
enum : UCHAR { FT_BITMODE_RESET = 0x00, FT_BITMODE_MPSSE = 0x02 };

// The library version this layer reports (0x00MMmmbb).
constexpr DWORD FT_LIBRARY_VERSION = 0x00030207;

// Builds the device list; `count` gets the number of channels listed.
FT_STATUS FT_CreateDeviceInfoList(DWORD* count);
// One entry of the list built last. `serial` takes 16 bytes, `description` 64 (NUL-terminated).
// `handle` is the caller's handle when the channel is open in this process, else null.
FT_STATUS FT_GetDeviceInfoDetail(DWORD index, DWORD* flags, DWORD* type, DWORD* id, DWORD* location,
                                 char* serial, char* description, FT_HANDLE* handle);
// The whole list built last, one node per channel; `count` gives the array's size and gets the
// number of nodes filled.
struct FT_DEVICE_LIST_INFO_NODE {
  ULONG Flags;
  ULONG Type;
  ULONG ID;
  DWORD LocId;
  char SerialNumber[16];
  char Description[64];
  FT_HANDLE ftHandle;
};
FT_STATUS FT_GetDeviceInfoList(FT_DEVICE_LIST_INFO_NODE* list, DWORD* count);
FT_STATUS FT_Open(int index, FT_HANDLE* handle);
// `arg` is the serial number or the description text, by `mode`; with FT_OPEN_BY_LOCATION it
// is the location id itself (as the pointer's value), looked up in the list built last.
FT_STATUS FT_OpenEx(const void* arg, DWORD mode, FT_HANDLE* handle);
FT_STATUS FT_Close(FT_HANDLE handle);
FT_STATUS FT_ResetDevice(FT_HANDLE handle);
FT_STATUS FT_Purge(FT_HANDLE handle, ULONG mask);
FT_STATUS FT_CyclePort(FT_HANDLE handle);
FT_STATUS FT_SetUSBParameters(FT_HANDLE handle, ULONG inSize, ULONG outSize);
FT_STATUS FT_SetChars(FT_HANDLE handle, UCHAR event, UCHAR eventEnable, UCHAR error, UCHAR errorEnable);
FT_STATUS FT_SetTimeouts(FT_HANDLE handle, ULONG readMs, ULONG writeMs);
FT_STATUS FT_SetLatencyTimer(FT_HANDLE handle, UCHAR ms);
FT_STATUS FT_SetFlowControl(FT_HANDLE handle, USHORT mode, UCHAR xon, UCHAR xoff);
FT_STATUS FT_SetBitMode(FT_HANDLE handle, UCHAR mask, UCHAR mode);
FT_STATUS FT_GetQueueStatus(FT_HANDLE handle, DWORD* bytesWaiting);
// Reads up to `size` bytes: what waits, waiting at most the read time-out for the rest.
FT_STATUS FT_Read(FT_HANDLE handle, void* buffer, DWORD size, DWORD* read);
FT_STATUS FT_Write(FT_HANDLE handle, const void* buffer, DWORD size, DWORD* written);
FT_STATUS FT_GetLibraryVersion(DWORD* version);
FT_STATUS FT_GetDriverVersion(FT_HANDLE handle, DWORD* version);
