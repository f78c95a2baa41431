// Test support: a private registry for one test, with the component libraries it uses
// registered in it. While a ComponentRegistry lives, $KRV_REGISTRY_DIR names its fresh folder;
// afterwards the previous value is back.
//
//   class MyTest : public ComponentRegistryTest {
//     void SetUp() override { ASSERT_NE(registry_.Register(KRV_BIN_DIR "/krvutils.so"), nullptr); }
//   };
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/core/Module.h"
#include "tests/support/TempDir.h"

class ComponentRegistry {
 public:
  ComponentRegistry() {
    if (const char* old = getenv("KRV_REGISTRY_DIR")) previous_ = old;
    setenv("KRV_REGISTRY_DIR", dir_.Path().c_str(), 1);
  }
  ~ComponentRegistry() {
    if (previous_)
      setenv("KRV_REGISTRY_DIR", previous_->c_str(), 1);
    else
      unsetenv("KRV_REGISTRY_DIR");
  }
  ComponentRegistry(const ComponentRegistry&) = delete;
  ComponentRegistry& operator=(const ComponentRegistry&) = delete;

  // The registry folder (machine.reg and user.reg are written there).
  const TempDir& Folder() const { return dir_; }
  const std::string& Path() const { return dir_.Path(); }

  // Loads a component library and registers it (DllRegisterServer); the module, or nullptr with
  // a test failure that says why.
  HMODULE Register(const std::string& library) {
    HMODULE module = LoadLibrary(library.c_str());
    if (!module) {
      ADD_FAILURE() << library << ": " << platform::GetLastLoadError();
      return nullptr;
    }
    auto registerServer = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, "DllRegisterServer"));
    if (!registerServer) {
      ADD_FAILURE() << library << " has no DllRegisterServer";
      return nullptr;
    }
    const HRESULT hr = registerServer();
    if (hr != S_OK) {
      ADD_FAILURE() << library << ": DllRegisterServer answered " << std::hex << static_cast<uint32_t>(hr);
      return nullptr;
    }
    modules_.push_back(module);
    return module;
  }
  // The n-th registered module (in the order of Register).
  HMODULE Module(size_t n) const { return modules_.at(n); }
  // The module's DllCanUnloadNow: S_OK when it holds no object any more (E_FAIL without one).
  static HRESULT CanUnload(HMODULE module) {
    auto can = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, "DllCanUnloadNow"));
    return can ? can() : E_FAIL;
  }

 private:
  TempDir dir_;
  std::optional<std::string> previous_;
  std::vector<HMODULE> modules_;
};

// A test with its own registry.
class ComponentRegistryTest : public ::testing::Test {
 protected:
  ComponentRegistry registry_;
};
