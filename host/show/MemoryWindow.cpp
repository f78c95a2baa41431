#include "host/show/MemoryWindow.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "components/korvan/KorvanWrapper.h"
#include "framework/base/comext/ZEBException.h"
#include "host/HostRun.h"
#include "host/show/DebugServer.h"
#include "host/show/MemoryView.h"
#include "platform/com/Runtime.h"
#include "platform/ui/TestDriver.h"

namespace krvhost {

namespace {
// How long --shot waits for the first read before it draws what there is.
constexpr int kFirstReadMs = 5000;
}  // namespace

int OpenMemoryWindow(WindowHost& host, const ShowRequest& request) {
  MemoryViewSettings settings;
  std::string error;
  if (!ParseMemoryViewArgs(request.args, settings, error)) {
    std::fprintf(stderr, "krvhost: show: %s\n", error.c_str());
    return kExitUsage;
  }
  if (request.config.empty()) {
    std::fprintf(stderr, "krvhost: show: memview needs a target configuration (-t CFG or KRV_TARGET)\n");
    return kExitUsage;
  }
  // The job options given before `show` are program's (--set, --log, --log-level, -q ...),
  // read as program reads them.
  Options options;
  std::vector<std::string> words = request.jobOptions;
  words.insert(words.end(), {"program", "memview"});
  if (!ParseOptions(words, request.config.c_str(), &options, &error)) {
    std::fprintf(stderr, "krvhost: show: memview: %s\n", error.c_str());
    return kExitUsage;
  }
  options.file.clear();
  options.config = request.config;
  options.quiet = true;
  // The frame is named after the target configuration's file.
  const std::string target = std::filesystem::path(request.config).stem().string();
  return WithServer(options, [&](DIZEBKorvan* object) -> int {
    CKorvanWrapper server;
    IUnknown* targIntf = nullptr;
    try {
      server.Create(object, TRUE);
      server.GetTargIntf(&targIntf);
    } catch (const CZEBException& e) {
      std::fprintf(stderr, "krvhost: show: memview: %s\n", e.m_strDescription.c_str());
      return kExitSetup;
    }
    if (targIntf == nullptr) {
      std::fprintf(stderr, "krvhost: show: memview: the server has no target interface\n");
      return kExitSetup;
    }
    platform::ComPtr<CHostDebugServer> debugServer;
    if (FAILED(platform::CreateInstance(&debugServer))) {
      targIntf->Release();
      std::fprintf(stderr, "krvhost: show: memview: the debug server could not be made\n");
      return kExitSetup;
    }
    debugServer->SetTargIntf(targIntf);
    targIntf->Release();
    int code = kExitSetup;
    {
      CMemoryFrame frame;
      if (frame.Open(debugServer->GetUnknown(), "Memory - " + target, settings)) {
        // A picture shows the memory of the first read, not the texts before it.
        if (host.TakesShot()) {
          CMemDoc& doc = frame.GetView().GetDoc();
          platform::ui::Responder(frame.m_hWnd)
              .WaitUntil([&] { return doc.GetLoadedRange().size > 0 && !doc.IsReadInFlight(); }, kFirstReadMs);
        }
        code = host.Show(frame.m_hWnd);
      } else {
        std::fprintf(stderr, "krvhost: show: memview: the memory window could not be made\n");
      }
    }
    debugServer->SetTargIntf(nullptr);
    return code;
  });
}

}  // namespace krvhost
