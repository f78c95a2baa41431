// Test support: one run of a program as a user starts it, without a shell: its exit code, what it
// wrote to standard output and to standard error, each on its own.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/SimProcess.h"
#include "tests/support/TempDir.h"

extern char** environ;

namespace krvtest {

struct ProgramRun {
  int code = -1;  // -1 when it did not end within the bound (it was killed then)
  std::string out, err;
};

// Starts `args` (the program's path first) in the caller's environment with its standard output
// and error in the files `out` and `err`, in `workingDir` (empty: the caller's folder); answers its
// pid, -1 when it could not be started.
inline pid_t StartProgram(std::vector<std::string> args, const std::string& out, const std::string& err,
                          const std::string& workingDir = {}) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (!workingDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, workingDir.c_str());
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Runs `args` (the program's path first) in the caller's environment, its output in out.txt and
// err.txt of `folder`, in `workingDir` (empty: the caller's folder); a program that does not end
// within the bound is killed.
inline ProgramRun RunProgram(std::vector<std::string> args, const std::string& folder, int boundSeconds = 180,
                             const std::string& workingDir = {}) {
  ProgramRun run;
  const std::string out = folder + "/out.txt", err = folder + "/err.txt";
  const std::string program = args.empty() ? std::string() : args[0];
  const pid_t pid = StartProgram(std::move(args), out, err, workingDir);
  if (pid <= 0) {
    ADD_FAILURE() << program << " could not be started";
    return run;
  }
  WaitFor(
      [&] {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) != pid) return false;
        run.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return true;
      },
      static_cast<unsigned>(boundSeconds) * 1000);
  if (run.code == -1) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    ADD_FAILURE() << program << " did not end within " << boundSeconds << " s";
  }
  run.out = ReadAll(out);
  run.err = ReadAll(err);
  return run;
}

// The number of lines of a text (a last line without its line end counts).
inline size_t LineCount(const std::string& text) {
  size_t n = 0;
  for (char c : text) n += c == '\n';
  return n + (!text.empty() && text.back() != '\n');
}

}  // namespace krvtest
