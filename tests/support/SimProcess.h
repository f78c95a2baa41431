// Test support: krvsim, the simulated probe and board, as a process of its own for a test or a
// benchmark. POSIX only, so that the simulator's own tests use it without the system's libraries.
//
//   krvtest::SimProcess sim;
//   if (!sim.Start(boardFile, folder)) FAIL() << sim.error;
//   // krvsim listens on 127.0.0.1:sim.ftdiPort (probe bridge) and :sim.controlPort (control);
//   // KRV_FTDI_SIM names the bridge for the processes started from now on.
//
// Start runs krvsim with --board FILE --listen 127.0.0.1:0 --control 127.0.0.1:0 --pid-file
// FOLDER/krvsim.pid and reads its single start-up line "krvsim ftdi=127.0.0.1:P
// control=127.0.0.1:Q" with a bound. Stop (also on destruction) ends it by its pid: SIGTERM, a
// bounded wait, SIGKILL as the last resort. Needs KRV_BIN_DIR.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ScopedEnv.h"

extern char** environ;

namespace krvtest {

// Waits until `condition` holds, checking every few milliseconds, at most `ms` milliseconds.
inline bool WaitFor(const std::function<bool()>& condition, unsigned ms = 20000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

class SimProcess {
 public:
  SimProcess() = default;
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;
  ~SimProcess() { Stop(); }

  // False with `error` set when krvsim does not start or its start-up line is not as expected.
  bool Start(const std::string& boardFile, const std::string& folder, const std::vector<std::string>& extraArgs = {}) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return Fail("no pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    const std::string program = std::string(KRV_BIN_DIR) + "/krvsim";
    std::vector<std::string> args = {program,     "--board",   boardFile, "--listen",
                                     "127.0.0.1:0", "--control", "127.0.0.1:0", "--pid-file",
                                     folder + "/krvsim.pid"};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (rc != 0) {
      pid = -1;
      close(out[0]);
      return Fail("cannot start " + program);
    }
    // The start-up line, read with a bound.
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (line.find('\n') == std::string::npos) {
      const int left = static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
      pollfd pfd{out[0], POLLIN, 0};
      if (left <= 0 || poll(&pfd, 1, left) <= 0) break;
      char buf[256];
      const ssize_t n = read(out[0], buf, sizeof buf);
      if (n <= 0) break;
      line.append(buf, static_cast<size_t>(n));
    }
    close(out[0]);
    startLine = line.substr(0, line.find('\n'));
    if (std::sscanf(startLine.c_str(), "krvsim ftdi=127.0.0.1:%d control=127.0.0.1:%d", &ftdiPort, &controlPort) != 2)
      return Fail("start-up line: \"" + startLine + "\"");
    ftdiEnv.emplace("KRV_FTDI_SIM", "127.0.0.1:" + std::to_string(ftdiPort));
    // A board with a serial target names its pseudo-terminal last.
    if (const size_t at = startLine.find(" serial="); at != std::string::npos) serialPath = startLine.substr(at + 8);
    return true;
  }

  bool Running() const { return pid > 0; }

  // Ends krvsim; false when it had to be killed because SIGTERM did not end it. exitStatus is
  // its wait status.
  bool Stop() {
    if (pid <= 0) return true;
    kill(pid, SIGTERM);
    // A pid descriptor becomes readable when the process ends: wait on it with a bound.
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0) {
      pollfd pfd{pidfd, POLLIN, 0};
      poll(&pfd, 1, 10000);
      close(pidfd);
    }
    bool clean = true;
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      clean = false;
    }
    exitStatus = status;
    pid = -1;
    ftdiEnv.reset();
    return clean;
  }

  pid_t pid = -1;
  int ftdiPort = 0, controlPort = 0;
  int exitStatus = 0;
  std::string startLine, error;
  std::string serialPath;  // the serial target's pseudo-terminal (` serial=PATH`), else empty
  std::optional<ScopedEnv> ftdiEnv;  // KRV_FTDI_SIM naming krvsim's probe bridge while it runs

 private:
  bool Fail(const std::string& why) {
    error = why;
    Stop();
    return false;
  }
};

}  // namespace krvtest
