// krvtarg's target manager for the windows krvhost opens over it: created by its ProgID, with an
// error sink attached when asked, and disconnected, cleaned up and released on every way out.
#pragma once

#include "host/WindowHost.h"
#include "interfaces/ZEBErrorInfoSink.h"
#include "interfaces/ZEBTargetManager.h"
#include "platform/com/ComPtr.h"

namespace krvhost {

inline constexpr const char* kTargetManagerProgId = "KRV.TargetManager.4.5";

struct TargetManagerSession {
  platform::ComPtr<DIZEBTargetManager> manager;
  platform::ComPtr<IZEBErrorInfoSink> errors;

  TargetManagerSession() = default;
  TargetManagerSession(const TargetManagerSession&) = delete;
  TargetManagerSession& operator=(const TargetManagerSession&) = delete;
  ~TargetManagerSession();

  // Creates the manager (the component runtime started first); with `errorSink` its errors go to
  // a sink of this session. FALSE after a line on stderr.
  bool Create(bool errorSink);
};

// A window over CFG that takes no arguments: TRUE when the request has a configuration and no
// arguments, else FALSE after a line on stderr.
bool TakesOnlyTheConfiguration(const ShowRequest& request);

}  // namespace krvhost
