/*
 * Brings up the target manager for one configuration and shows its connect dialog. Init, AddTarget
 * and LoadTargIntfs come in this order before the dialog, and a manager or target that cannot be
 * made ends the call before a window opens.
 */
#include "host/show/ConnectWindow.h"

#include <cstdio>

#include "host/HostRun.h"
#include "host/show/TargetManagerSession.h"
#include "interfaces/ZEBTargetManager.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Runtime.h"
#include "platform/com/Variant.h"
#include "platform/ui/Afx.h"

namespace krvhost {

int OpenConnectWindow(WindowHost& host, const ShowRequest& request) {
  if (!TakesOnlyTheConfiguration(request)) return kExitUsage;
  TargetManagerSession session;
  if (!session.Create(true)) return kExitSetup;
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
  HRESULT connected = S_FALSE;
  const int code = host.ShowModal([&]() -> INT_PTR {
    connected = custom->ConnectWithDialog(request.owner, 0, 0);
    return IDOK;
  });
  // The dialog's result travels in connected, since the callback answers IDOK either way; a failed
  // show or a picture run returns the host's code without looking at it.
  if (code != kExitDone || host.TakesShot()) return code;
  return connected == S_OK ? kExitDone : kExitJobFailed;
}

}  // namespace krvhost
