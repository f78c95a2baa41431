// krvtarg's target manager for the windows krvhost opens over it: created by its ProgID, with an
// error sink attached when asked, and disconnected, cleaned up and released on every way out.
#pragma once

#include <string>

#include "host/show/WindowHost.h"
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

// The manager over CFG with the first controller's cores' target interfaces loaded; the controller
// released before the manager is disconnected and cleaned up.
struct CoreSession : TargetManagerSession {
  platform::ComPtr<DIZEBMcu> mcu;
  // FALSE after a line on stderr.
  bool Load(const ShowRequest& request);
  // The target interface of the controller's master core, connected when `connect` (with the
  // connect mode named `mode`, e.g. "KeepRunning"; without one a reset connect); null after a line
  // on stderr.
  platform::ComPtr<IDispatch> MasterCore(const ShowRequest& request, bool connect, const char* mode = nullptr);
};

// The core type the target description gives the first controller's first core of CFG (e.g.
// "CORTEXM3"); empty when CFG or the description cannot be read.
std::string ConfiguredCoreType(const std::string& config);

// A window over CFG that takes no arguments: TRUE when the request has a configuration and no
// arguments, else FALSE after a line on stderr.
bool TakesOnlyTheConfiguration(const ShowRequest& request);

}  // namespace krvhost
