// A test module with version information but no translation table, and a DllGetVersion export.
#include "framework/base/system/ModuleVersion.h"
#include "platform/core/HResult.h"

extern "C" __attribute__((visibility("default"))) HRESULT DllGetVersion(Win32Ext::_DllVersionInfo* info) {
  if (!info || info->cbSize != sizeof(Win32Ext::_DllVersionInfo)) return E_INVALIDARG;
  info->dwMajorVersion = 4;
  info->dwMinorVersion = 5;
  info->dwBuildNumber = 12;
  info->dwPlatformID = 2;
  return S_OK;
}
