// Test support: a private registry for one test or benchmark, with the component libraries it
// uses registered in it. While a ComponentRegistry lives, $KRV_REGISTRY_DIR names its fresh
// folder; afterwards the previous value is back. ComponentRegistryTest (ComponentRegistryTest.h)
// is the GoogleTest fixture that holds one.
#pragma once

#include <stdlib.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/core/HResult.h"
#include "platform/core/Module.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

class ComponentRegistry {
 public:
  ComponentRegistry() = default;
  ComponentRegistry(const ComponentRegistry&) = delete;
  ComponentRegistry& operator=(const ComponentRegistry&) = delete;

  // The registry folder (machine.reg and user.reg are written there).
  const TempDir& Folder() const { return dir_; }
  const std::string& Path() const { return dir_.Path(); }

  // Loads a component library and registers it (DllRegisterServer); the module stays loaded.
  // nullptr with `error` saying why when that fails.
  HMODULE Register(const std::string& library) {
    HMODULE module = LoadLibrary(library.c_str());
    if (!module) {
      error = library + ": " + platform::GetLastLoadError();
      return nullptr;
    }
    auto registerServer = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, "DllRegisterServer"));
    if (!registerServer) {
      error = library + " has no DllRegisterServer";
      return nullptr;
    }
    if (const HRESULT hr = registerServer(); hr != S_OK) {
      error = library + ": DllRegisterServer answered " + std::to_string(static_cast<uint32_t>(hr));
      return nullptr;
    }
    modules_.push_back(module);
    return module;
  }
  // The n-th registered module (in the order of Register).
  HMODULE Module(size_t n) const { return modules_.at(n); }
  std::string error;  // why the last Register failed

  // The module's DllCanUnloadNow: S_OK when it holds no object any more (E_FAIL without one).
  static HRESULT CanUnload(HMODULE module) {
    auto can = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, "DllCanUnloadNow"));
    return can ? can() : E_FAIL;
  }

 private:
  TempDir dir_;
  ScopedEnv env_{"KRV_REGISTRY_DIR", dir_.Path()};  // the registry of this object while it lives
  std::vector<HMODULE> modules_;
};
