// Tests of the configuration file utilities: krvutils and the stand-in utilities object of its
// tests (FakeUtilitiesForCfg.so) registered in a test registry, with an installation folder and a
// targets folder of their own that the stand-in's installation information names.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "components/utils/tests/HandlerFixture.h"
#include "interfaces/ZEBCfgFile.h"

class CfgFileFixture : public HandlerFixture {
 protected:
  void SetUp() override {
    HandlerFixture::SetUp();
    install_ = dir_ + "/install";
    targets_ = dir_ + "/targets";
    std::filesystem::create_directories(install_);
    std::filesystem::create_directories(targets_);
    setenv("KRV_TEST_INSTALL_DIR", install_.c_str(), 1);
    setenv("KRV_TEST_TARGETS_DIR", targets_.c_str(), 1);
    HMODULE fake = LoadLibrary(KRV_TEST_BIN_DIR "/FakeUtilitiesForCfg.so");
    ASSERT_NE(fake, nullptr) << platform::GetLastLoadError();
    auto reg = reinterpret_cast<HRESULT (*)()>(GetProcAddress(fake, "DllRegisterServer"));
    ASSERT_NE(reg, nullptr);
    ASSERT_EQ(reg(), S_OK);
  }
  void TearDown() override {
    unsetenv("KRV_TEST_INSTALL_DIR");
    unsetenv("KRV_TEST_TARGETS_DIR");
    HandlerFixture::TearDown();
  }

  std::string install_, targets_;
};
