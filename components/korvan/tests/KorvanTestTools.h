// Test equipment: the outside tools the program file tests check against, the HRESULT a
// wrapper call raises, the diagnostic source id the tests give their server, and the memory of
// the test family target that the tests through the target interface set up.
#pragma once

#include <unistd.h>

#include <string>
#include <vector>

#include "framework/base/comext/ZEBException.h"
#include "platform/com/Interface.h"
#include "platform/core/Process.h"

namespace korvan_test {

// The server id the tests' diagnostic helpers name as the source.
KRV_DEFINE_GUID(kServerId, "6A8D0F2E-3C55-4B7E-9E21-8F1D2C3B4A59");

// The test family target: its RAM (where the driver image goes), the driver's transfer buffer
// and the flash the scripted driver serves.
inline constexpr ULONG kRam = 0x20000000;
inline constexpr ULONG kTrBuf = 0x20001000;
inline constexpr ULONG kFlash = 0x20008000;

// The tool's path in /usr/bin; empty when it is not installed.
inline std::string Tool(const char* name) {
  const std::string path = std::string("/usr/bin/") + name;
  return access(path.c_str(), X_OK) == 0 ? path : std::string();
}

// Runs the tool to its end; true when it ended with 0 within a minute.
inline bool RunTool(const std::string& tool, const std::vector<std::string>& args) {
  platform::Process p;
  return p.Start(tool, args) && p.Wait(60000) == WAIT_OBJECT_0 && p.ExitCode() == 0;
}

// The HRESULT of the framework exception the call raises; S_OK when it raises nothing.
template <class F>
HRESULT Raised(F&& call) {
  try {
    call();
  } catch (const CZEBException& e) {
    return e.m_hr;
  }
  return S_OK;
}

}  // namespace korvan_test
