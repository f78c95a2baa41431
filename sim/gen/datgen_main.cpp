// krvdatgen: writes a binary data file from its text description (see DatDescription.h and
// README.md); given several descriptions, it writes them merged into one file.
//
//   krvdatgen --in DESCRIPTION [--in DESCRIPTION ...] --out FILE.dat
#include <cstdio>
#include <string>
#include <vector>

#include "sim/gen/DatDescription.h"

int main(int argc, char** argv) {
  std::vector<std::string> in;
  std::string out;
  bool usage = argc % 2 == 0;
  for (int i = 1; !usage && i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--in" && *argv[i + 1])
      in.emplace_back(argv[i + 1]);
    else if (arg == "--out" && out.empty())
      out = argv[i + 1];
    else
      usage = true;
  }
  if (usage || in.empty() || out.empty()) {
    fprintf(stderr, "usage: krvdatgen --in DESCRIPTION [--in DESCRIPTION ...] --out FILE.dat\n");
    return 2;
  }
  std::string error;
  if (!sim::dat::GenerateDatFile(in, out, &error)) {
    fprintf(stderr, "krvdatgen: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
