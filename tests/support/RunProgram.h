// Test support: a program run as a test runs it (krvhost, register, zan_stop ...), without a
// shell, its output in files, and waited for with a bound: a program still running at the bound
// is killed, so no run outlives its test.
//
//   krvtest::ProgramRun run = krvtest::RunProgram({KRV_BIN_DIR "/krvhost", "-t", cfg}, dir / "out.txt");
//   EXPECT_EQ(run.code, 0) << run.out;
//
// Or started now and finished later (the test acts on the running program in between):
//
//   krvtest::StartedProgram host;
//   ASSERT_TRUE(host.Start(args, out, err));
//   ...
//   krvtest::ProgramRun run = host.Finish(120000);
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "platform/core/Process.h"
#include "tests/support/TempDir.h"

namespace krvtest {

// One run: its exit code (128 + N for signal N; -1 when it did not start, or did not end within
// the bound and was killed), its standard output and its error output (empty when that went
// with the standard output), and how long it ran.
struct ProgramRun {
  int code = -1;
  std::string out, err;
  double seconds = 0;
  bool started = false;
  bool timedOut = false;
};

class StartedProgram {
 public:
  StartedProgram() = default;
  StartedProgram(const StartedProgram&) = delete;
  StartedProgram& operator=(const StartedProgram&) = delete;
  // A program still running here was not finished: it is killed.
  ~StartedProgram() {
    if (process_.IsRunning()) process_.Terminate(0);
  }

  // Starts `args` (the program's path first) with its standard output in `outPath` and its error
  // output in `errPath` (empty: in `outPath` too).
  bool Start(const std::vector<std::string>& args, const std::string& outPath, const std::string& errPath = {},
             const std::string& workingDir = {}) {
    outPath_ = outPath;
    errPath_ = errPath;
    started_ = std::chrono::steady_clock::now();
    process_.RedirectOutput(outPath, errPath);
    running_ = !args.empty() && process_.Start(args[0], {args.begin() + 1, args.end()}, workingDir);
    return running_;
  }

  // Waits until the program ends, at most `boundMs`; one still running then is killed.
  ProgramRun Finish(int boundMs) {
    ProgramRun run;
    run.started = running_;
    if (running_) {
      if (process_.Wait(static_cast<DWORD>(boundMs)) == WAIT_OBJECT_0) {
        run.code = static_cast<int>(process_.ExitCode());
      } else {
        run.timedOut = true;
        process_.Terminate(0);
      }
      running_ = false;
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    run.out = ReadAll(outPath_);
    if (!errPath_.empty()) run.err = ReadAll(errPath_);
    return run;
  }

  pid_t Pid() const { return process_.Pid(); }

 private:
  platform::Process process_;
  std::string outPath_, errPath_;
  std::chrono::steady_clock::time_point started_;
  bool running_ = false;
};

// Runs `args` to its end (at most `boundMs`), its output in `outPath` and `errPath` as above.
inline ProgramRun RunProgram(const std::vector<std::string>& args, const std::string& outPath,
                             const std::string& errPath = {}, int boundMs = 180000) {
  StartedProgram program;
  program.Start(args, outPath, errPath);
  return program.Finish(boundMs);
}

}  // namespace krvtest
