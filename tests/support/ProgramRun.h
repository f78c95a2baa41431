// Test support: one run of a program as a user starts it, without a shell, with its output in
// out.txt and err.txt of a folder, each on its own; a run that does not start or does not end
// within its bound is a test failure (see RunProgram.h for the run itself).
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/RunProgram.h"

namespace krvtest {

// Runs `args` (the program's path first) in the caller's environment, its output in out.txt and
// err.txt of `folder`, in `workingDir` (empty: the caller's folder); a program that does not end
// within the bound is killed.
inline ProgramRun RunProgramIn(const std::vector<std::string>& args, const std::string& folder, int boundSeconds = 180,
                               const std::string& workingDir = {}) {
  StartedProgram program;
  if (!program.Start(args, folder + "/out.txt", folder + "/err.txt", workingDir))
    ADD_FAILURE() << (args.empty() ? std::string() : args[0]) << " could not be started";
  ProgramRun run = program.Finish(boundSeconds * 1000);
  if (run.timedOut) ADD_FAILURE() << args[0] << " did not end within " << boundSeconds << " s";
  return run;
}

// The number of lines of a text (a last line without its line end counts).
inline size_t LineCount(const std::string& text) {
  size_t n = 0;
  for (char c : text) n += c == '\n';
  return n + (!text.empty() && text.back() != '\n');
}

}  // namespace krvtest
