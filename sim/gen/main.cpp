// krvsimgen: writes the files generated from a board file (see BoardFiles.h and README.md).
//
//   krvsimgen --board FILE --name NAME --out DIR
#include <cstdio>
#include <string>

#include "sim/Board.h"
#include "sim/gen/BoardFiles.h"

namespace {

constexpr const char* kUsage =
    "usage: krvsimgen --board FILE --name NAME --out DIR\n"
    "Writes what a user of the board gets (the board file krvsim runs, its target configuration,\n"
    "the suite's settings, the targets library and an example image) into DIR.\n";

// Returns 2 for a wrong command line, which main passes on as the exit code; a board that fails to
// load or generate gives 1.
int Usage(const std::string& problem) {
  std::fprintf(stderr, "krvsimgen: %s\n%s", problem.c_str(), kUsage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string board, name, out;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    // Picks the string that the next argument fills. An option given twice keeps its last value.
    std::string* target = arg == "--board" ? &board : arg == "--name" ? &name : arg == "--out" ? &out : nullptr;
    if (target == nullptr) return Usage("unknown argument '" + arg + "'");
    if (i + 1 >= argc) return Usage(arg + " needs a value");
    *target = argv[++i];
  }
  // An option given with an empty value is refused here just like a missing one.
  if (board.empty() || name.empty() || out.empty()) return Usage("--board, --name and --out are all needed");
  sim::Board b;
  std::string error;
  // The order matters: generation runs only on a board that loaded. Both steps report through
  // `error`, so one message covers either failure.
  if (!b.Load(board, &error) || !sim::gen::BoardFiles(b, name).WriteAll(board, out, &error)) {
    std::fprintf(stderr, "krvsimgen: %s: %s\n", board.c_str(), error.c_str());
    return 1;
  }
  return 0;
}
