// The main job on a host that another user shares: krvhost as a process on the simulated board,
// the other side run as a second Unix user made for the test. The other user's krvhost, pointed
// at this user's broker, does nothing to this user's board; this user's krvhost, given a lock
// folder another user made, ends with a line naming it instead of waiting for ever.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "sim/tests/SimBoard.h"
#include "tests/mainjob/CmSimRig.h"
#include "tests/mainjob/MainJobShared.h"
#include "tests/support/ComponentRegistry.h"
#include "tests/support/OutsideTool.h"
#include "tests/support/ProcessRig.h"
#include "tests/support/RunProgram.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/SecondUser.h"
#include "tests/support/TempDir.h"

namespace {

using mainjob_test::kDemo;
using mainjob_test::kShare;

class SecondUserMainJob : public sim::test::SimBoard {
 protected:
  void SetUp() override {
    KRV_NEED_SECOND_USER(other_);
    SimBoard::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(mainjob_test::SetUpCmSimInstallation(home_.Path(), homeEnv_, registry_, broker_));
    cfg_ = work_.Path() + "/cm-sim.cfg";
    std::filesystem::copy_file(kShare + "/Targets/cm-sim.cfg", cfg_);
  }
  void TearDown() override {
    other_.Remove();
    SimBoard::TearDown();
  }
  krvtest::ProgramRun Host(const std::vector<std::string>& args) {
    std::vector<std::string> all = {KRV_BIN_DIR "/krvhost", "-t", cfg_};
    all.insert(all.end(), args.begin(), args.end());
    return krvtest::RunProgramIn(all, out_.Path(), 180);
  }

  krvtest::SecondUser other_;
  TempDir home_, work_, out_;
  std::optional<ScopedEnv> homeEnv_;  // HOME for the test, put back afterwards
  ComponentRegistry registry_;
  krvtest::Broker broker_;
  std::string cfg_;
};

TEST_F(SecondUserMainJob, AnotherUsersKrvhostLeavesTheBoardAlone) {
  const krvtest::ProgramRun programmed = Host({"program", kDemo});
  ASSERT_EQ(programmed.code, 0) << programmed.out << programmed.err;

  // The other user: the same components registered in a registry of its own, the same board
  // configuration, its own lock folder and home, and this user's broker port.
  const std::string registry = other_.Folder(), runtime = other_.Folder(), home = other_.Folder();
  for (const char* hive : {"machine.reg", "user.reg"}) other_.Copy(registry_.Path() + "/" + hive, registry, hive);
  const std::string cfg = other_.Copy(cfg_, home, "cm-sim.cfg");
  const krvtest::ProgramRun erase =
      other_.Run({KRV_BIN_DIR "/krvhost", "-t", cfg, "erase"},
                 {"KRV_REGISTRY_DIR=" + registry, "KRV_RUNTIME_DIR=" + runtime, "HOME=" + home,
                  "ZAN_HUB_PORT=" + std::to_string(broker_.port)},
                 out_.Path(), home, 180);
  EXPECT_NE(erase.code, 0) << erase.out << erase.err;

  // This user's image is still on the board, and this user's job still runs.
  const krvtest::ProgramRun verified = Host({"verify", kDemo});
  EXPECT_EQ(verified.code, 0) << verified.out << verified.err;
}

// No server to reach makes a connection-failed report, listed under a lock of the runtime folder.
// A folder another user made there (0755) is refused with one line, and krvhost ends.
TEST_F(SecondUserMainJob, ALockFolderOfAnotherUserEndsTheRunWithALine) {
  const std::string folder = other_.Folder();
  ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
  ScopedEnv runtime("KRV_RUNTIME_DIR", folder);
  ScopedEnv noHome("ZAN_HOME", nullptr);  // nowhere to start a server from
  krvtest::PortClaim claim;
  ScopedEnv noBroker("ZAN_HUB_PORT", std::to_string(krvtest::FreePort(&claim)));
  const krvtest::ProgramRun run = Host({"verify", kDemo});
  EXPECT_NE(run.code, 0);
  EXPECT_FALSE(run.timedOut);
  const std::string line = "the runtime folder " + folder + " belongs to user " + other_.Name() + " (uid " +
                           std::to_string(other_.Uid()) + "), not to user root (uid 0); refused\n";
  EXPECT_NE(run.err.find(line), std::string::npos) << run.err;
  EXPECT_TRUE(std::filesystem::is_empty(folder));
}

}  // namespace
