// The layout check of krvhost's windows: each opened as a user opens it (`krvhost show NAME`) on
// the simulated board, offscreen, its picture taken and its layout checked with the fonts it is
// drawn with (`--layout`, platform/ui/LayoutCheck.h): no text cut, no control outside its parent,
// no two controls over each other except where that is their design.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>
#include <optional>

#include "platform/registry/Registry.h"
#include "sim/tests/SimBoard.h"
#include "tests/mainjob/CmSimRig.h"
#include "tests/mainjob/MainJobShared.h"
#include "tests/support/ComponentRegistry.h"
#include "tests/support/ProcessRig.h"
#include "tests/support/RunProgram.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

namespace layout_test {

using mainjob_test::kDemo;
using mainjob_test::kShare;
using mainjob_test::ReadFile;
using mainjob_test::SetSuiteString;

class WindowLayoutTest : public sim::test::SimBoard {
 protected:
  std::optional<ScopedEnv> qpaEnv_, runtimeEnv_;
  void SetUp() override {
    SimBoard::SetUp();
    if (HasFatalFailure()) return;
    qpaEnv_.emplace("QT_QPA_PLATFORM", "offscreen");
    std::filesystem::create_directories(work_.Path() + "/xdg");
    std::filesystem::permissions(work_.Path() + "/xdg", std::filesystem::perms::owner_all);
    runtimeEnv_.emplace("XDG_RUNTIME_DIR", work_.Path() + "/xdg");
    ASSERT_NO_FATAL_FAILURE(
        mainjob_test::SetUpCmSimInstallation(home_.Path(), homeEnv_, registry_, broker_, {"krvcommdev.so", "logpane.so"}));
    cfg_ = work_.Path() + "/cm-sim.cfg";
    std::filesystem::copy_file(kShare + "/Targets/cm-sim.cfg", cfg_);
  }

  // `krvhost -t CFG show ARGS --shot --layout`, bounded: "" when it ended with `code`, drew and
  // reported no layout fault, else what went wrong.
  std::string Check(const std::vector<std::string>& show, int code = 0) {
    const std::string name = show.front() + std::to_string(++runs_);
    const std::string png = work_.Path() + "/" + name + ".png", layout = work_.Path() + "/" + name + ".txt",
                      err = work_.Path() + "/" + name + ".err";
    std::vector<std::string> all = {KRV_BIN_DIR "/krvhost", "-t", cfg_, "show"};
    all.insert(all.end(), show.begin(), show.end());
    all.insert(all.end(), {"--shot", png, "--layout", layout});
    const krvtest::ProgramRun run = krvtest::RunProgram(all, "/dev/null", err, 60000);
    if (!run.started) return "krvhost did not start";
    if (run.timedOut) return "did not end within 60 s";
    const int ended = run.code;
    if (const char* shots = std::getenv("KRV_UI_SHOTS"); shots && std::filesystem::exists(png))
      std::filesystem::copy_file(png, std::string(shots) + "/layout-" + name + ".png",
                                 std::filesystem::copy_options::overwrite_existing);
    if (ended != code) return "exit code " + std::to_string(ended) + ": " + ReadFile(err);
    if (code != 0) return "";  // refused as expected: nothing shown
    if (!std::filesystem::exists(png) || std::filesystem::file_size(png) == 0) return "no picture";
    if (!std::filesystem::exists(layout)) return "no layout report";
    return ReadFile(layout);
  }

  // Each window of the list checked; every fault named under its window.
  void CheckAll(const std::vector<std::vector<std::string>>& windows) {
    for (const auto& show : windows) {
      std::string line;
      for (const std::string& word : show) line += word + " ";
      EXPECT_EQ(Check(show), "") << "show " << line;
    }
  }

  TempDir home_, work_;
  std::optional<ScopedEnv> homeEnv_;  // HOME at home_ while the test runs
  ComponentRegistry registry_;
  krvtest::Broker broker_;
  std::string cfg_;
  int runs_ = 0;
};

// The same on the three-core second-generation 32-bit board (its client unlocks with the zero
// key) and its configuration.
class ZircelWindowLayoutTest : public WindowLayoutTest {
 protected:
  std::string BoardText() override { return mainjob_test::Zr2MultiBoardText(); }
  void SetUp() override {
    WindowLayoutTest::SetUp();
    if (HasFatalFailure()) return;
    cfg_ = work_.Path() + "/zr2-multi.cfg";
    ASSERT_NO_FATAL_FAILURE(mainjob_test::SwitchToZr2Multi(registry_, cfg_));
  }
};

}  // namespace layout_test
