// krvdatgen: writes a binary data file from its text description (see DatDescription.h and
// README.md); given several descriptions, it writes them merged into one file.
//
//   krvdatgen --in DESCRIPTION [--in DESCRIPTION ...] --out FILE.dat
#include <cstdio>
#include <string>
#include <vector>

#include "sim/gen/DatDescription.h"

namespace {

constexpr const char* kUsage =
    "usage: krvdatgen --in DESCRIPTION [--in DESCRIPTION ...] --out FILE.dat\n"
    "Writes the binary data file described by the text descriptions, merged into one file.\n";

int Usage(const std::string& problem) {
  std::fprintf(stderr, "krvdatgen: %s\n%s", problem.c_str(), kUsage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> in;
  std::string out;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg != "--in" && arg != "--out") return Usage("unknown argument '" + arg + "'");
    if (i + 1 >= argc || !*argv[i + 1]) return Usage(arg + " needs a value");
    if (arg == "--out" && !out.empty()) return Usage("--out given twice");
    (arg == "--in" ? in.emplace_back() : out) = argv[++i];
  }
  if (in.empty() || out.empty()) return Usage("--in and --out are both needed");
  std::string error;
  if (!sim::dat::GenerateDatFile(in, out, &error)) {
    std::fprintf(stderr, "krvdatgen: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
