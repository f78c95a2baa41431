// The hidden window of the USB box server that hears the boxes come and go: it is registered for
// the device-change notifications of the box class, reads each arriving box's description record
// (string descriptor 5) and reports the box to the application (ufuCallbackInterface).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/core/Guid.h"
#include "platform/core/Types.h"
#include "platform/core/WindowTypes.h"
#include "platform/win/DeviceChange.h"

// The device interface class of the boxes as the notification source.
inline constexpr GUID ZAN_BOX_NOTIFY_CLASS = {
    0x6AE3F915, 0xCE00, 0x40B2, {0x8C, 0x73, 0xB6, 0x5A, 0x29, 0xDB, 0x84, 0x64}};
// The most devices of the class that are enumerated.
constexpr size_t ZAN_BOX_MAX_ENUMERATED = 127;

class ufuCallbackInterface {
 public:
  virtual ~ufuCallbackInterface() = default;
  // A box arrived (or was there at the start): its description record.
  virtual void BoxAttached(const uint8_t* record, size_t length) = 0;
  virtual void BoxRemoved() = 0;
};

class CUsb11dDfuHiddenWnd {
 public:
  CUsb11dDfuHiddenWnd() = default;
  CUsb11dDfuHiddenWnd(const CUsb11dDfuHiddenWnd&) = delete;
  CUsb11dDfuHiddenWnd& operator=(const CUsb11dDfuHiddenWnd&) = delete;
  ~CUsb11dDfuHiddenWnd() { Destroy(); }

  // Creates the never-shown window on the calling thread and registers it for the box class.
  bool Create(ufuCallbackInterface* callback);
  void Destroy();
  HWND Handle() const { return hwnd_; }
  // Reports every box of the class whose record can be read.
  void EnumerateAttached();
  LRESULT OnDeviceChange(WPARAM event, LPARAM data);

  // A diagnostic stream (none in the server).
  std::FILE* diag = nullptr;
  // Where reasons for boxes that cannot be read go (the server's log).
  std::FILE* log = nullptr;

 private:
  // Reads the record of the device at `path`; false when it cannot.
  bool ReadRecord(const char* path, std::vector<uint8_t>* record);

  ufuCallbackInterface* callback_ = nullptr;
  HWND hwnd_ = nullptr;
  HDEVNOTIFY notify_ = nullptr;
};
