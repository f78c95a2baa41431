// The cm-sim board's rig as the main job sets it up over a running board (sim::test::SimBoard):
// for krvhost runs and for the tests that run the flash server in their own process.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <optional>

#include "components/korvan/KorvanWrapper.h"
#include "framework/base/comext/ZEBException.h"
#include "platform/com/Bstr.h"
#include "sim/tests/SimBoard.h"
#include "tests/mainjob/MainJobShared.h"
#include "tests/support/ComponentRegistry.h"
#include "tests/support/ProcessRig.h"
#include "tests/support/TempDir.h"
#include "tests/support/ScopedEnv.h"

namespace mainjob_test {

// HOME (set through `homeEnv`, which puts the earlier value back when the fixture ends), the
// components registered (the main job's five and `extraModules`), the suite's installation path and
// ini file, and the private broker with LOMA. Call with ASSERT_NO_FATAL_FAILURE.
inline void SetUpCmSimInstallation(const std::string& home, std::optional<ScopedEnv>& homeEnv,
                                   ComponentRegistry& registry, krvtest::Broker& broker,
                                   std::initializer_list<const char*> extraModules = {}) {
  homeEnv.emplace("HOME", home);
  const auto add = [&](const char* module) {
    ASSERT_NE(registry.Register(std::string(KRV_BIN_DIR) + "/" + module), nullptr) << registry.error;
  };
  for (const char* module : {"krvutils.so", "targbase.so", "krvtarg.so", "armjtag.so", "korvan.so"})
    ASSERT_NO_FATAL_FAILURE(add(module));
  for (const char* module : extraModules) ASSERT_NO_FATAL_FAILURE(add(module));
  ASSERT_NO_FATAL_FAILURE(SetSuiteString(HKEY_LOCAL_MACHINE, "Path", KRV_BIN_DIR));
  ASSERT_NO_FATAL_FAILURE(SetSuiteString(HKEY_CURRENT_USER, "ZebIni", kShare + "/krv.ini"));
  ASSERT_TRUE(broker.Start());
  std::filesystem::create_directories(broker.home.Path() + "/servers/LOMA");
  std::filesystem::create_symlink(KRV_BIN_DIR "/LOMA", broker.home.Path() + "/servers/LOMA/LOMA");
}

// The installation above and the board's configuration with this build's device access library
// written to `cfg`, for the flash server in the test's own process.
inline void SetUpCmSimRig(const std::string& home, std::optional<ScopedEnv>& homeEnv, ComponentRegistry& registry,
                          krvtest::Broker& broker, const std::string& cfg) {
  ASSERT_NO_FATAL_FAILURE(SetUpCmSimInstallation(home, homeEnv, registry, broker));
  ASSERT_NO_FATAL_FAILURE(WriteBoardConfig(kShare + "/Targets/cm-sim.cfg", cfg));
}

// Connects the flash server with its log at level 100 in `log`. `*connected` is what the connect
// answered (0 when it raised an error); when it is not 1, `*failure` holds the raised error and the
// connect's log (the error alone does not say which step of the connect gave up). Call with
// ASSERT_NO_FATAL_FAILURE.
inline void ConnectLogged(CKorvanWrapper& server, const std::string& log, LONG* connected, std::string* failure) {
  *connected = 0;
  failure->clear();
  ASSERT_EQ(server.GetServer()->SetLogFile(platform::Bstr(log.c_str()).Get(), 100), S_OK);
  try {
    *connected = server.ConnectTarget();
  } catch (const CZEBException& e) {
    *failure = e.m_strDescription + "\n";
  }
  ASSERT_EQ(server.GetServer()->SetLogFile(nullptr, 0), S_OK);
  if (*connected != 1) *failure += ReadFile(log);
}

// The three-core second-generation 32-bit board as runs over the installation above use it: the
// board file without its key lines (its client unlocks with the zero key).
inline std::string Zr2MultiBoardText() {
  std::string text = sim::test::BoardFileText("zr2-multi.ini");
  for (size_t at; (at = text.find("\nkey=")) != std::string::npos;)
    text.erase(at + 1, text.find('\n', at + 1) - at - 1);
  return text;
}

// A generated board in a folder of its own (`name`, e.g. ca-sim) over the installation: the
// suite's ini file its own and its configuration written to `cfg`. Call with
// ASSERT_NO_FATAL_FAILURE.
inline void SwitchToBoard(const std::string& cfg, const std::string& name) {
  const std::string share = std::string(KRV_BIN_DIR) + "/../share/" + name;
  ASSERT_NO_FATAL_FAILURE(SetSuiteString(HKEY_CURRENT_USER, "ZebIni", share + "/krv.ini"));
  ASSERT_NO_FATAL_FAILURE(WriteBoardConfig(share + "/Targets/" + name + ".cfg", cfg));
}

// A generated second-generation 32-bit board (`name`, e.g. zr2-multi): its target interface
// registered and the board switched to as above. Call with ASSERT_NO_FATAL_FAILURE.
inline void SwitchToZircel2Board(ComponentRegistry& registry, const std::string& cfg, const std::string& name) {
  ASSERT_NE(registry.Register(std::string(KRV_BIN_DIR) + "/zirctarg2.so"), nullptr) << registry.error;
  ASSERT_NO_FATAL_FAILURE(SwitchToBoard(cfg, name));
}

inline void SwitchToZr2Multi(ComponentRegistry& registry, const std::string& cfg) {
  SwitchToZircel2Board(registry, cfg, "zr2-multi");
}

// A case over the running cm-sim board with the rig above set up in its own folders: the
// configuration at `cfg_`; the broker (and the servers it started) ended after the case.
class CmSimRigTest : public sim::test::SimBoard {
 protected:
  void SetUp() override {
    SimBoard::SetUp();
    if (HasFatalFailure()) return;
    cfg_ = work_.Path() + "/cm-sim.cfg";
    ASSERT_NO_FATAL_FAILURE(SetUpCmSimRig(home_.Path(), homeEnv_, registry_, broker_, cfg_));
  }
  void TearDown() override {
    broker_.Stop();
    SimBoard::TearDown();
  }

  TempDir home_, work_;
  std::optional<ScopedEnv> homeEnv_;  // HOME at home_ while the test runs
  ComponentRegistry registry_;
  krvtest::Broker broker_;
  std::string cfg_;
};

}  // namespace mainjob_test
