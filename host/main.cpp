// krvhost: programs, erases, verifies, tests and protects a target board's flash through the
// flash programming server, as a host program would, and shows the suite's windows (`show`, in the
// window host module). `krvhost --help` prints the usage.
#include <dlfcn.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/HostOptions.h"
#include "host/HostRun.h"
#include "platform/core/Module.h"

namespace {

// `show` runs in the window host, a module beside the program that brings the user-interface
// layer (and its toolkit) with it: the program links neither, and its jobs make no application of
// the toolkit.
int RunShowCommand(const krvhost::ShowOptions& options) {
  const std::string path = platform::ExecutableDirectory() + "/krvhost-show.so";
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  using ShowEntry = int (*)(const krvhost::ShowOptions*);
  auto entry = module ? reinterpret_cast<ShowEntry>(dlsym(module, "krvhost_show")) : nullptr;
  if (entry == nullptr) {
    const char* why = dlerror();
    std::fprintf(stderr, "krvhost: show: the window host %s cannot be loaded: %s\n", path.c_str(), why ? why : "?");
    return krvhost::kExitSetup;
  }
  return entry(&options);  // the module stays loaded until the process ends
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  for (const std::string& a : args)
    if (a == "--help" || a == "-h") {
      std::fputs(krvhost::Usage(), stdout);
      return krvhost::kExitDone;
    }
  std::string error;
  if (krvhost::IsShowCommand(args)) {
    krvhost::ShowOptions show;
    if (!krvhost::ParseShowOptions(args, std::getenv("KRV_TARGET"), &show, &error)) {
      std::fprintf(stderr, "krvhost: %s\n%s", error.c_str(), krvhost::Usage());
      return krvhost::kExitUsage;
    }
    if (const std::string clash = krvhost::OutputOverInput(show); !clash.empty()) {
      std::fprintf(stderr, "krvhost: %s\n", clash.c_str());
      return krvhost::kExitUsage;
    }
    // A write past the file-size limit (`ulimit -f`) fails as on a full disk, and the window says
    // which file it could not write, instead of the process ending without a word.
    signal(SIGXFSZ, SIG_IGN);
    return RunShowCommand(show);
  }
  krvhost::Options options;
  if (!krvhost::ParseOptions(args, std::getenv("KRV_TARGET"), &options, &error)) {
    std::fprintf(stderr, "krvhost: %s\n%s", error.c_str(), krvhost::Usage());
    return krvhost::kExitUsage;
  }
  // No output may overwrite an input: refused before anything is written.
  if (const std::string clash = krvhost::OutputOverInput(options); !clash.empty()) {
    std::fprintf(stderr, "krvhost: %s\n", clash.c_str());
    return krvhost::kExitUsage;
  }
  return krvhost::Run(options);
}
