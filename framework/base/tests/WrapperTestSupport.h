// Test helpers shared by the wrapper tests.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "framework/base/ZEBException.h"
#include "interfaces/ZEBStorage.h"
#include "platform/core/Module.h"
#include "tests/support/TempDir.h"

// The HRESULT of the framework exception that f raises; S_OK when it raises none.
template <class F>
HRESULT ThrownBy(F&& f) {
  try {
    f();
  } catch (const CZEBException& e) {
    return e.m_hr;
  }
  return S_OK;
}

// A fresh registry with the given component libraries registered in it.
class RegisteredComponents : public ::testing::Test {
 protected:
  void Register(const std::string& library) {
    setenv("KRV_REGISTRY_DIR", registry_.Path().c_str(), 1);
    HMODULE module = LoadLibrary(library.c_str());
    ASSERT_NE(module, nullptr) << platform::GetLastLoadError();
    auto reg = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, "DllRegisterServer"));
    ASSERT_NE(reg, nullptr);
    ASSERT_EQ(reg(), S_OK);
    modules_.push_back(module);
  }
  // S_OK when the library (registered in this order) holds no object any more.
  HRESULT CanUnload(size_t index) {
    auto can = reinterpret_cast<HRESULT (*)()>(GetProcAddress(modules_.at(index), "DllCanUnloadNow"));
    return can ? can() : E_FAIL;
  }
  void TearDown() override { unsetenv("KRV_REGISTRY_DIR"); }

  TempDir registry_;
  std::vector<HMODULE> modules_;
};

// The storage handler of the registered utility library, and an ini file's path in a fresh folder.
class IniStorageHandlerTest : public RegisteredComponents {
 protected:
  void SetUp() override {
    Register(KRV_BIN_DIR "/krvutils.so");
    ASSERT_EQ(platform::CreateInstanceByProgId("KRV.StorageHandler.4.5", &handler_), S_OK);
    path_ = files_.File("settings.ini");
  }

  platform::ComPtr<DIZEBStorageHandler> handler_;
  TempDir files_;
  std::string path_;
};

inline const std::string kFakeComponentsLibrary = KRV_TEST_BIN_DIR "/FakeComponentsModule.so";
