/*
 * Shows a target manager's connect dialog for one target configuration and turns the outcome into
 * an exit code. The request is checked first; then the manager is created, given an error sink,
 * initialised and handed the configuration, and only after that does the dialog run in the host's
 * modal loop. A session object on the stack undoes the set-up on each way out.
 */
#include "host/ConnectWindow.h"

#include <cstdio>

#include "framework/base/ZEBErrorInfoSink.h"
#include "host/HostRun.h"
#include "interfaces/ZEBErrorInfoSink.h"
#include "interfaces/ZEBTargetManager.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Runtime.h"
#include "platform/com/Variant.h"
#include "platform/ui/Afx.h"

namespace krvhost {

namespace {

constexpr const char* kTargetManagerProgId = "KRV.TargetManager.4.5";

// The manager and its sink, cleaned up and released on every way out.
struct ConnectSession {
  platform::ComPtr<DIZEBTargetManager> manager;
  platform::ComPtr<IZEBErrorInfoSink> errors;
  // The sink is taken out of the manager here because members go in reverse order: errors is
  // released before manager, which would otherwise still have it set.
  ~ConnectSession() {
    if (!manager) return;
    VARIANT_BOOL done = VARIANT_FALSE;
    manager->DisconnectAll(VARIANT_FALSE, &done);
    manager->Cleanup();
    platform::ComPtr<IZEBErrorInfoSource> source;
    if (SUCCEEDED(manager->QueryInterface(IID_PPV_ARGS(&source))) && source) source->SetErrorInfoSink(nullptr);
  }
};

}  // namespace

int OpenConnectWindow(WindowHost& host, const ShowRequest& request) {
  if (!request.args.empty()) {
    std::fprintf(stderr, "krvhost: show: connect takes no arguments\n");
    return kExitUsage;
  }
  if (request.config.empty()) {
    std::fprintf(stderr, "krvhost: show: connect needs a target configuration (-t CFG or KRV_TARGET)\n");
    return kExitUsage;
  }
  CoInitialize(nullptr);
  ConnectSession session;
  if (FAILED(platform::CreateInstanceByProgId(kTargetManagerProgId, &session.manager)) || !session.manager) {
    std::fprintf(stderr, "krvhost: show: %s cannot be created (nothing registered?)\n", kTargetManagerProgId);
    return kExitSetup;
  }
  platform::ComPtr<IZEBErrorInfoSource> source;
  if (SUCCEEDED(session.manager->QueryInterface(IID_PPV_ARGS(&source))) && source &&
      SUCCEEDED(CoZEBErrorInfoSinkImpl::CreateInstance(&session.errors)))
    source->SetErrorInfoSink(session.errors.Get());
  VARIANT_BOOL done = VARIANT_FALSE;
  if (session.manager->Init(platform::Variant(), &done) != S_OK) {
    std::fprintf(stderr, "krvhost: show: the target manager did not initialise\n");
    return kExitSetup;
  }
  platform::ComPtr<IDispatch> target;
  if (session.manager->AddTarget(platform::Variant(request.config), platform::Variant(), &target) != S_OK) {
    std::fprintf(stderr, "krvhost: show: %s: the target could not be added\n", request.config.c_str());
    return kExitSetup;
  }
  platform::ComPtr<IZEBTargetManager> custom;
  session.manager->QueryInterface(IID_PPV_ARGS(&custom));
  if (!custom) return kExitSetup;
  custom->LoadTargIntfs();
  // Starts as not connected, so a dialog that never ran counts as a failed job. The lambda returns
  // IDOK whatever happens; the real result comes back through this variable.
  HRESULT connected = S_FALSE;
  const int code = host.ShowModal([&]() -> INT_PTR {
    connected = custom->ConnectWithDialog(request.owner, 0, 0);
    return IDOK;
  });
  // When the host takes a shot, its own code is the result, whether or not a connection was made.
  if (code != kExitDone || host.TakesShot()) return code;
  return connected == S_OK ? kExitDone : kExitJobFailed;
}

}  // namespace krvhost
