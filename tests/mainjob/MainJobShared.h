// What the main job's tests share: the generated share folder, the example image, the suite's
// registry key and small helpers.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/registry/Registry.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TempDir.h"

namespace mainjob_test {

inline const std::string kShare = std::string(KRV_BIN_DIR) + "/../share";
inline const std::string kDemo = kShare + "/examples/cm-sim-demo.hex";
inline constexpr const char* kSuiteKey = "Software\\Quendra\\Korvan4\\4.5";

inline std::string ReadFile(const std::string& path) { return ReadAll(path); }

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

// Copies the board configuration `from` to `to` as the build wrote it: its device access library
// "zan_api.so" is found in the installation as in a user's run.
inline void WriteBoardConfig(const std::string& from, const std::string& to) {
  std::error_code error;
  ASSERT_TRUE(std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, error))
      << from << ": " << error.message();
}

// One run of a program (krvhost, register, zan_stop): krvtest::RunProgramIn.
using krvtest::ProgramRun;

// One Intel hex record line: the byte count, address, type, data and checksum in hex digits.
inline std::string IntelHexRecord(uint16_t address, uint8_t type, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> all = {static_cast<uint8_t>(data.size()), static_cast<uint8_t>(address >> 8),
                              static_cast<uint8_t>(address), type};
  all.insert(all.end(), data.begin(), data.end());
  uint8_t sum = 0;
  for (uint8_t b : all) sum = static_cast<uint8_t>(sum + b);
  all.push_back(static_cast<uint8_t>(-sum));
  std::string line = ":";
  for (uint8_t b : all) line += {"0123456789ABCDEF"[b >> 4], "0123456789ABCDEF"[b & 15]};
  return line + '\n';
}

// Intel hex text of (address, bytes) records, with an extended linear address record before each
// one, or with `everyRecord` false only where the 64 KiB segment changes.
inline std::string IntelHexText(const std::vector<std::pair<uint32_t, std::vector<uint8_t>>>& records,
                                bool everyRecord = true) {
  std::string text;
  long segment = -1;
  for (const auto& [address, data] : records) {
    if (everyRecord || static_cast<long>(address >> 16) != segment) {
      segment = address >> 16;
      text += IntelHexRecord(0, 4, {static_cast<uint8_t>(address >> 24), static_cast<uint8_t>(address >> 16)});
    }
    text += IntelHexRecord(static_cast<uint16_t>(address), 0, data);
  }
  return text + ":00000001FF\n";
}

}  // namespace mainjob_test
