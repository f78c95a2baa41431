/*
 * Shows a dialog that a flash module of the connected target brings itself, either its information
 * or its setup sheet. Both openers share one helper, which checks the request, connects, finds the
 * module and runs the opener's callable inside the host's modal loop. The dialog runs within the
 * WithServer callback, so the server object is still there while it is open.
 */
#include "host/show/FlashInfoWindow.h"

#include <cctype>
#include <cstdio>
#include <functional>
#include <string>

#include "components/korvan/KorvanWrapper.h"
#include "framework/base/comext/ZEBException.h"
#include "host/HostRun.h"
#include "platform/win/CommonDialogs.h"

namespace krvhost {

namespace {

// Connects as `program` does and shows a dialog of the flash module named by the request's
// argument (index or name, default 0); show answers the dialog's result (-1: not shown).
int ShowFlashModDialog(WindowHost& host, const ShowRequest& request, const char* window,
                       const std::function<INT_PTR(CFlashModWrapper&)>& show, INT_PTR* result) {
  if (request.args.size() > 1) {
    std::fprintf(stderr, "krvhost: show: %s takes at most a module index or name\n", window);
    return kExitUsage;
  }
  if (request.config.empty()) {
    std::fprintf(stderr, "krvhost: show: %s needs a target configuration (-t CFG or KRV_TARGET)\n", window);
    return kExitUsage;
  }
  const std::string which = request.args.empty() ? "0" : request.args[0];
  // One to five digits count as an index, which keeps std::stoi within range (at most 99999). "12"
  // is index 12, while "2a" and "123456" are looked up as names.
  bool byIndex = !which.empty() && which.size() < 6;
  for (char c : which) byIndex = byIndex && std::isdigit(static_cast<unsigned char>(c));
  Options options;
  options.config = request.config;
  options.quiet = true;
  return WithServer(options, [&](DIZEBKorvan* object) -> int {
    CKorvanWrapper server;
    CFlashModWrapper module;
    try {
      server.Create(object, TRUE);
      const BOOL found =
          byIndex ? server.GetFlashMod(std::stoi(which), module) : server.GetFlashMod(which.c_str(), module);
      if (!found) {
        std::fprintf(stderr, "krvhost: show: %s: the target has no flash module %s\n", window, which.c_str());
        return kExitSetup;
      }
    } catch (const CZEBException& e) {
      std::fprintf(stderr, "krvhost: show: %s: %s\n", window, e.m_strDescription.c_str());
      return kExitSetup;
    }
    return host.ShowModal(
        [&]() -> INT_PTR {
          // The try block above has ended by now, so errors of the dialog itself are caught here
          // and become -1, not shown, instead of passing through ShowModal.
          try {
            return show(module);
          } catch (const CZEBException& e) {
            std::fprintf(stderr, "krvhost: show: %s: %s\n", window, e.m_strDescription.c_str());
            return -1;
          }
        },
        result);
  });
}

}  // namespace

int OpenFlashInfoWindow(WindowHost& host, const ShowRequest& request) {
  // ShowInfo gives no answer to tell apart, so the result is not asked for and the host's code is
  // returned as it is.
  return ShowFlashModDialog(
      host, request, "flash-info",
      [&](CFlashModWrapper& module) -> INT_PTR {
        module.ShowInfo(request.owner);
        return IDOK;
      },
      nullptr);
}

int OpenFlashSetupWindow(WindowHost& host, const ShowRequest& request) {
  // Counts as cancelled until the setup sheet reports a change.
  INT_PTR changed = IDCANCEL;
  const int code = ShowFlashModDialog(
      host, request, "flash-setup",
      [&](CFlashModWrapper& module) -> INT_PTR { return module.ShowSetup(request.owner) ? IDOK : IDCANCEL; },
      &changed);
  // A failure or a picture keeps the host's code; otherwise OK gives kExitDone and Cancel gives
  // kExitCancelled.
  if (code != kExitDone || host.TakesShot()) return code;
  return changed == IDOK ? kExitDone : kExitCancelled;
}

}  // namespace krvhost
