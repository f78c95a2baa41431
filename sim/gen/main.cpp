// krvsimgen: writes the files generated from a board file (see BoardFiles.h and README.md).
//
//   krvsimgen --board FILE --name NAME --out DIR
#include <cstdio>
#include <string>

#include "sim/Board.h"
#include "sim/gen/BoardFiles.h"

int main(int argc, char** argv) {
  std::string board, name, out;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string arg = argv[i];
    if (arg == "--board") board = argv[i + 1];
    else if (arg == "--name") name = argv[i + 1];
    else if (arg == "--out") out = argv[i + 1];
    else board.clear(), i = argc;
  }
  if (board.empty() || name.empty() || out.empty() || argc % 2 == 0) {
    fprintf(stderr, "usage: krvsimgen --board FILE --name NAME --out DIR\n");
    return 2;
  }
  sim::Board b;
  std::string error;
  if (!b.Load(board, &error) || !sim::gen::BoardFiles(b, name).WriteAll(board, out, &error)) {
    fprintf(stderr, "krvsimgen: %s: %s\n", board.c_str(), error.c_str());
    return 1;
  }
  return 0;
}
