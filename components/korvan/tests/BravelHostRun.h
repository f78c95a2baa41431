// Test fixture of the 8-bit family end to end: krvsim's bravel-bsl board with its bootstrap loader
// on a pseudo-terminal pinned as COM7, LOMA on the board's probe, krvhost and the flash server in
// a private registry.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "framework/base/profile/RegKey.h"
#include "framework/base/wrappers/InstallPaths.h"
#include "tests/support/ComponentRegistry.h"
#include "tests/support/RunProgram.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/SerialPortPin.h"
#include "tests/support/TempDir.h"
#include "zan/server/tests/LomaMakerBoard.h"

namespace bravelhost {

inline const std::string kBravelShare = std::string(KRV_BIN_DIR) + "/../share/bravel-bsl";
inline constexpr uint32_t kBravelFlashSize = 0xE000;

// LOMA runs on the board's probe too: it reads the flash through the 8-bit monitor link.
class BravelHostRun : public LomaMakerBoard {
 protected:
  const char* Board() override { return "bravel-bsl.ini"; }
  std::optional<ScopedEnv> homeEnv_;
  void SetUp() override {
    LomaMakerBoard::SetUp();
    if (HasFatalFailure()) return;
    homeEnv_.emplace("HOME", home_.Path());
    for (const char* module : {"/krvutils.so", "/targbase.so", "/korvan.so"})
      ASSERT_NE(registry_.Register(std::string(KRV_BIN_DIR) + module), nullptr) << registry_.error;
    ASSERT_TRUE(PinComPort("COM7", serialPath_));
    Win32Ext::CRegKey key(HKEY_CURRENT_USER, kZEBRegistryKey, 1);
    ASSERT_TRUE(key.SetValue("ZebIni", (kBravelShare + "/krv.ini").c_str()));
    cfg_ = work_.Path() + "/bravel-bsl.cfg";
    std::filesystem::copy_file(kBravelShare + "/Targets/bravel-bsl.cfg", cfg_);
    demo_ = kBravelShare + "/examples/bravel-bsl-demo.hex";
  }
  // One krvhost run: its exit code and what it wrote.
  int Host(const std::vector<std::string>& args, std::string* out) {
    std::vector<std::string> all = {KRV_BIN_DIR "/krvhost", "-t", cfg_};
    all.insert(all.end(), args.begin(), args.end());
    const krvtest::ProgramRun run = krvtest::RunProgram(all, work_.Path() + "/out.txt", {}, 120000);
    *out = run.out;
    return run.code;
  }
  std::string Flash() {
    const std::string dump = work_.Path() + "/flash.bin";
    EXPECT_EQ(Control("flash-dump " + dump).rfind("ok", 0), 0u);
    return ReadAll(dump);
  }
  // The demo as objcopy lays it out over the erased flash.
  std::string DemoImage() {
    const std::string image = work_.Path() + "/objcopy.bin";
    EXPECT_EQ(std::system(("objcopy -I ihex -O binary --gap-fill 0x00 --pad-to " + std::to_string(kBravelFlashSize) +
                           " " + demo_ + " " + image)
                              .c_str()),
              0);
    return ReadAll(image);
  }

  TempDir home_, work_;
  ComponentRegistry registry_;
  std::string cfg_, demo_;
};

}  // namespace bravelhost
