// Test helpers shared by the wrapper tests.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "framework/base/comext/ZEBException.h"
#include "interfaces/ZEBStorage.h"
#include "platform/core/Module.h"
#include "tests/support/ComponentRegistryTest.h"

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
class RegisteredComponents : public ComponentRegistryTest {
 protected:
  void Register(const std::string& library) { ASSERT_NE(registry_.Register(library), nullptr) << registry_.error; }
  // S_OK when the library (registered in this order) holds no object any more.
  HRESULT CanUnload(size_t index) { return ComponentRegistry::CanUnload(registry_.Module(index)); }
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
