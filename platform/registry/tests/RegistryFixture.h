// Every registry test runs on its own empty registry folder (the shared component-registry
// fixture), with helpers that write and read keys.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/registry/Registry.h"
#include "tests/support/ComponentRegistryTest.h"

class RegistryFixture : public ComponentRegistryTest {
 protected:
  std::string ReadFile(const std::string& name) const { return ReadAll(temp_ / name); }
  void WriteFile(const std::string& name, const std::string& text) const { temp_.Write(name, text); }

  // Creates a key (and its path) and closes it again.
  static void MakeKey(HKEY root, const char* path) {
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyEx(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(k);
  }
  static void SetString(HKEY root, const char* path, const char* name, const std::string& value) {
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyEx(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueEx(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                            static_cast<DWORD>(value.size() + 1)),
              ERROR_SUCCESS);
    RegCloseKey(k);
  }
  // The text of a value, or "<missing>" / "<error N>".
  static std::string GetString(HKEY root, const char* path, const char* name) {
    HKEY k = nullptr;
    LONG rc = RegOpenKeyEx(root, path, 0, KEY_READ, &k);
    if (rc == ERROR_FILE_NOT_FOUND) return "<missing>";
    if (rc != ERROR_SUCCESS) return "<error " + std::to_string(rc) + ">";
    char buf[512] = {};
    DWORD size = sizeof buf - 1, type = 0;
    rc = RegQueryValueEx(k, name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size);
    RegCloseKey(k);
    if (rc == ERROR_FILE_NOT_FOUND) return "<missing>";
    if (rc != ERROR_SUCCESS) return "<error " + std::to_string(rc) + ">";
    return buf;
  }

  const TempDir& temp_ = registry_.Folder();
  const std::string dir_ = registry_.Path();
};
