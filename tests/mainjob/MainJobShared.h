// What the main job's tests share: the generated share folder, the example image, the suite's
// registry key and small helpers.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/registry/Registry.h"

namespace mainjob_test {

inline const std::string kShare = std::string(KRV_BIN_DIR) + "/../share";
inline const std::string kDemo = kShare + "/examples/cm-sim-demo.hex";
inline constexpr const char* kSuiteKey = "Software\\Quendra\\Korvan4\\4.5";

inline std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Writes a text value under the suite's key of root.
inline void SetSuiteString(HKEY root, const char* name, const std::string& value) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyEx(root, kSuiteKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>(value.size() + 1)),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

// Writes the board configuration `from` to `to` with the device access library of this build.
inline void WriteBoardConfig(const std::string& from, const std::string& to) {
  std::string cfg = ReadFile(from);
  const size_t at = cfg.find("ZanDllPath=zan_api.so");
  ASSERT_NE(at, std::string::npos);
  cfg.replace(at, 21, std::string("ZanDllPath=") + KRV_BIN_DIR + "/zan_api.so");
  std::ofstream(to, std::ios::binary) << cfg;
}

}  // namespace mainjob_test
