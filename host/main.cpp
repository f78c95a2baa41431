// krvhost: programs, erases, verifies, tests and protects a target board's flash through the
// flash programming server, as a host program would. `krvhost --help` prints the usage.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/HostOptions.h"
#include "host/HostRun.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  for (const std::string& a : args)
    if (a == "--help" || a == "-h") {
      std::fputs(krvhost::Usage(), stdout);
      return krvhost::kExitDone;
    }
  krvhost::Options options;
  std::string error;
  if (!krvhost::ParseOptions(args, std::getenv("KRV_TARGET"), &options, &error)) {
    std::fprintf(stderr, "krvhost: %s\n%s", error.c_str(), krvhost::Usage());
    return krvhost::kExitUsage;
  }
  return krvhost::Run(options);
}
