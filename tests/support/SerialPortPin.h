// Test support: pins a COM port name to a device path in the current (private) registry, as the
// machine's serial port list reads it (HKCU SerialPorts): a test names krvsim's serial target,
// whose pseudo-terminal changes from run to run, by a fixed COM name.
#pragma once

#include <cstring>
#include <string>

#include "platform/devices/SerialLine.h"
#include "platform/registry/Registry.h"

inline bool PinComPort(const std::string& com, const std::string& path) {
  HKEY key = nullptr;
  if (RegCreateKeyEx(HKEY_CURRENT_USER, platform::devices::kSerialPortsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                     &key, nullptr) != ERROR_SUCCESS)
    return false;
  const LONG rc = RegSetValueEx(key, com.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                                static_cast<DWORD>(path.size() + 1));
  RegCloseKey(key);
  return rc == ERROR_SUCCESS;
}
