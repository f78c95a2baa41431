/*
 * Shows the information window of one flash module, picked by index or by name from a target that
 * WithServer sets up and connects. The request is checked first, so a usage error starts no
 * server. The module lookup and the modal window both run inside the callback, because WithServer
 * disconnects the target and lets the server go once the callback returns.
 */
#include "host/FlashInfoWindow.h"

#include <cctype>
#include <cstdio>
#include <string>

#include "components/korvan/KorvanWrapper.h"
#include "framework/base/ZEBException.h"
#include "host/HostRun.h"
#include "platform/win/CommonDialogs.h"

namespace krvhost {

int OpenFlashInfoWindow(WindowHost& host, const ShowRequest& request) {
  if (request.args.size() > 1) {
    std::fprintf(stderr, "krvhost: show: flash-info takes at most a module index or name\n");
    return kExitUsage;
  }
  if (request.config.empty()) {
    std::fprintf(stderr, "krvhost: show: flash-info needs a target configuration (-t CFG or KRV_TARGET)\n");
    return kExitUsage;
  }
  const std::string which = request.args.empty() ? "0" : request.args[0];
  // One to five digits make an index, so "12" is one and std::stoi stays far from overflow;
  // "123456" and "flash1" are looked up as names.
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
        std::fprintf(stderr, "krvhost: show: flash-info: the target has no flash module %s\n", which.c_str());
        return kExitSetup;
      }
    } catch (const CZEBException& e) {
      std::fprintf(stderr, "krvhost: show: flash-info: %s\n", e.m_strDescription.c_str());
      return kExitSetup;
    }
    return host.ShowModal([&]() -> INT_PTR {
      try {
        module.ShowInfo(request.owner);
      } catch (const CZEBException& e) {
        std::fprintf(stderr, "krvhost: show: flash-info: %s\n", e.m_strDescription.c_str());
        return -1;
      }
      return IDOK;
    });
  });
}

}  // namespace krvhost
