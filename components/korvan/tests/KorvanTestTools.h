// Test equipment: the outside tools the program file tests check against, and the HRESULT a
// wrapper call raises.
#pragma once

#include <unistd.h>

#include <string>
#include <vector>

#include "framework/base/ZEBException.h"
#include "platform/core/Process.h"

namespace korvan_test {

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
