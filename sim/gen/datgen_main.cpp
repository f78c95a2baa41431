// krvdatgen: writes a binary data file from its text description (see DatDescription.h and
// README.md).
//
//   krvdatgen --in DESCRIPTION --out FILE.dat
#include <cstdio>
#include <string>

#include "sim/gen/DatDescription.h"

int main(int argc, char** argv) {
  std::string in, out;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--in") in = argv[i + 1];
    else if (arg == "--out") out = argv[i + 1];
    else in.clear(), i = argc;
  }
  if (in.empty() || out.empty() || argc != 5) {
    fprintf(stderr, "usage: krvdatgen --in DESCRIPTION --out FILE.dat\n");
    return 2;
  }
  std::string error;
  if (!sim::dat::GenerateDatFile(in, out, &error)) {
    fprintf(stderr, "krvdatgen: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
