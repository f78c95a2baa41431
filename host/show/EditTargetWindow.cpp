/*
 * Lets the target information database edit the requested configuration in its own modal dialog
 * and turns the outcome into an exit code. The database is created and initialised first, then
 * given an error sink if one can be made, and cleaned up after the dialog.
 */
#include "host/show/EditTargetWindow.h"

#include <cstdio>

#include "host/HostRun.h"
#include "interfaces/ZEBErrorInfoSink.h"
#include "interfaces/ZEBTargbase.h"
#include "platform/com/Com.h"
#include "platform/win/CommonDialogs.h"

namespace krvhost {

int OpenEditTargetWindow(WindowHost& host, const ShowRequest& request) {
  if (!request.args.empty()) {
    std::fprintf(stderr, "krvhost: show: edit-target takes no arguments\n");
    return kExitUsage;
  }
  if (request.config.empty()) {
    std::fprintf(stderr, "krvhost: show: edit-target needs a target configuration (-t CFG or KRV_TARGET)\n");
    return kExitUsage;
  }
  platform::ComPtr<IZEBTargbase> database;
  VARIANT empty;
  VariantInit(&empty);
  if (FAILED(platform::CreateInstanceByProgId("KRV.Targbase.4.5", &database)) || !database ||
      FAILED(database->Init(empty, empty, nullptr))) {
    std::fprintf(stderr, "krvhost: show: edit-target: the target information database could not be made\n");
    return kExitSetup;
  }
  platform::ComPtr<IZEBErrorInfoSink> sink;
  if (SUCCEEDED(platform::CreateInstanceByProgId("KRV.ErrorInfoSink.4.5", &sink)) && sink)
    database->SetErrorInfoSink(sink.Get());
  // Starts as a failure, so an edit that never ran is not taken for a success.
  HRESULT edited = E_FAIL;
  INT_PTR answer = IDCANCEL;
  const int code = host.ShowModal(
      [&]() -> INT_PTR {
        // S_OK means OK, another success code such as S_FALSE means Cancel, and a failure means no
        // dialog was shown.
        edited = database->EditInfoFile(platform::Bstr(request.config).Get(), request.owner, nullptr);
        if (FAILED(edited)) return -1;  // not loaded: nothing was shown
        return edited == S_OK ? IDOK : IDCANCEL;
      },
      &answer);
  if (FAILED(edited)) {
    platform::ComPtr<IErrorInfo> info;
    platform::Bstr text;
    // Read before Cleanup, since later COM calls on this thread can replace the error object.
    if (GetErrorInfo(0, &info) == S_OK && info && info->GetDescription(&text) == S_OK)
      std::fprintf(stderr, "krvhost: show: edit-target: %s\n", text.Utf8().c_str());
  }
  database->Cleanup();
  // Only a dialog that finished without a picture being taken lets the user's answer decide the
  // exit code.
  if (code != kExitDone || host.TakesShot()) return code;
  return answer == IDOK ? kExitDone : kExitJobFailed;
}

}  // namespace krvhost
