// Tests that run krvadmin as a program: a private registry with the utilities registered, and a
// private home and work folder without a display.
#pragma once

#include <gtest/gtest.h>

#include "platform/registry/tests/RegistryFixture.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

class AdminProgramFixture : public RegistryFixture {
 protected:
  void SetUp() override {
    RegistryFixture::SetUp();
    ASSERT_NE(registry_.Register(KRV_BIN_DIR "/krvutils.so"), nullptr) << registry_.error;
  }

  TempDir home_;
  TempDir work_;  // the program's current folder
  ScopedEnv homeEnv_{"HOME", home_.Path()};
  ScopedEnv dataEnv_{"XDG_DATA_HOME", home_ / "data"};
  ScopedEnv displayEnv_{"DISPLAY", nullptr};
  ScopedEnv waylandEnv_{"WAYLAND_DISPLAY", nullptr};
};
