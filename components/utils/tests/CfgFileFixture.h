// Tests of the configuration file utilities: krvutils registered in a test registry, whose
// installation information names an installation folder of the test's own (the machine value
// "Path") with its Targets folder, and whose zip object reads the zipped target library.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

#include "components/utils/tests/HandlerFixture.h"
#include "interfaces/ZEBCfgFile.h"

class CfgFileFixture : public HandlerFixture {
 protected:
  void SetUp() override {
    HandlerFixture::SetUp();
    install_ = dir_ + "/install";
    targets_ = install_ + "/Targets";
    std::filesystem::create_directories(targets_);
    // No data folders of the user running the tests take part.
    if (const char* home = getenv("HOME")) savedHome_ = home;
    setenv("HOME", (dir_ + "/home").c_str(), 1);
    SetString(HKEY_LOCAL_MACHINE, "Software\\Quendra\\Korvan4\\4.5", "Path", install_);
  }
  void TearDown() override {
    if (savedHome_) setenv("HOME", savedHome_->c_str(), 1);
    HandlerFixture::TearDown();
  }

  std::string install_, targets_;
  std::optional<std::string> savedHome_;
};
