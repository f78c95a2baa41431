// A module built twice (krvregmoda.so, krvregmodb.so) for the one-copy test: a key handle one of
// them opens must be usable, and closable, through the other.
#include <string>

#include "platform/registry/Registry.h"

#define KRV_TEST_EXPORT extern "C" __attribute__((visibility("default")))

KRV_TEST_EXPORT HKEY KrvRegTestOpen(const char* path) {
  HKEY key = nullptr;
  return RegCreateKeyEx(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) ==
                 ERROR_SUCCESS
             ? key
             : nullptr;
}

KRV_TEST_EXPORT LONG KrvRegTestWrite(HKEY key, const char* name, const char* value) {
  std::string text(value);
  return RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>(text.size() + 1));
}

KRV_TEST_EXPORT LONG KrvRegTestClose(HKEY key) { return RegCloseKey(key); }
