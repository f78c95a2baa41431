/*
 * Starts programs with posix_spawnp and follows them to their end, or follows a running process
 * that something else started. Start and Adopt set the state; IsRunning is where the end is
 * noticed, and Wait, ExitCode and Terminate all go through it. A child is polled with waitpid,
 * which also reaps it, while an adopted process is recognised by its start time. Output files and
 * detaching are settings that take effect at the next Start.
 */
#include "platform/core/Process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/core/HResult.h"
#include "platform/core/Time.h"

extern char** environ;

namespace platform {

Process::Process(Process&& other) noexcept
    : output_(std::move(other.output_)),
      error_(std::move(other.error_)),
      detached_(other.detached_),
      pid_(other.pid_),
      ended_(other.ended_),
      adoptedStart_(other.adoptedStart_),
      exitCode_(other.exitCode_) {
  // Without this both objects would follow the same process, and the old one could still signal or
  // reap it.
  other.pid_ = -1;
}

// The process followed so far is neither ended nor waited for; this object just loses track of it.
Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
    output_ = std::move(other.output_);
    error_ = std::move(other.error_);
    detached_ = other.detached_;
    pid_ = other.pid_;
    ended_ = other.ended_;
    adoptedStart_ = other.adoptedStart_;
    exitCode_ = other.exitCode_;
    other.pid_ = -1;
  }
  return *this;
}

Process::~Process() = default;

bool Process::Start(const std::string& program, const std::vector<std::string>& args,
                    const std::string& workingDir) {
  // ended_ is what the last poll saw. A process that has ended since then still blocks a new Start
  // until IsRunning, Wait or ExitCode has noticed.
  if (pid_ > 0 && !ended_) {
    SetLastError(ERROR_ALREADY_EXISTS);
    return false;
  }
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child carries out these actions in the order they are added. The folder change comes
  // first, so a relative output path is resolved against workingDir.
  if (!workingDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, workingDir.c_str());
  if (detached_) posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (!output_.empty()) {
    posix_spawn_file_actions_addopen(&actions, 1, output_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Duplicating descriptor 1 makes both streams share one file position. Opening the file twice
    // would give two positions, and the streams would overwrite each other.
    if (error_.empty())
      posix_spawn_file_actions_adddup2(&actions, 1, 2);
    else
      posix_spawn_file_actions_addopen(&actions, 2, error_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  } else if (detached_) {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  }
  // Descriptors the caller opened without close-on-exec (a library's socket, a log file) stay
  // with the caller: a program that outlives it must not keep them open.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // The child starts with default signal handling and an empty signal mask, whatever the parent set.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  // The mask and the default set have no effect unless their flags are set here.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    // posix_spawnp returns the error number itself, so rc is converted and errno is not consulted.
    SetLastError(Win32ErrorFromErrno(rc));
    return false;
  }
  pid_ = pid;
  ended_ = false;
  adoptedStart_ = 0;
  exitCode_ = STILL_ACTIVE;
  return true;
}

unsigned long long Process::StartTicks(pid_t pid) {
  if (pid <= 0) return 0;
  std::FILE* stat = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
  if (!stat) return 0;
  char line[1024] = {};
  const size_t n = std::fread(line, 1, sizeof line - 1, stat);
  std::fclose(stat);
  line[n] = 0;
  // The command name in parentheses may hold blanks: the fields count from its last ')'. The
  // state (field 3) follows it; Z and X are a process that has ended.
  const char* p = std::strrchr(line, ')');
  if (!p || p[1] != ' ' || p[2] == 'Z' || p[2] == 'X') return 0;
  // p starts at the ')' that ends field 2. The first step reaches the blank before field 3, and
  // after 20 steps p is at the blank before field 22. A record that is too short makes p null and
  // gives 0.
  for (int field = 2; p && field < 22; ++field) p = std::strchr(p + 1, ' ');
  return p ? std::strtoull(p + 1, nullptr, 10) : 0;
}

bool Process::Adopt(pid_t pid, unsigned long long startTicks) {
  // A start time of 0 must be refused: StartTicks returns 0 for a process that is gone, so the
  // comparison would match a dead one.
  if ((pid_ > 0 && !ended_) || startTicks == 0 || StartTicks(pid) != startTicks) return false;
  pid_ = pid;
  ended_ = false;
  adoptedStart_ = startTicks;
  exitCode_ = STILL_ACTIVE;
  return true;
}

// Turns a wait status into one number: a normal exit keeps its code, and an end by signal 9 gives
// 137.
void Process::Reap(int status) {
  ended_ = true;
  if (WIFEXITED(status)) exitCode_ = static_cast<DWORD>(WEXITSTATUS(status));
  else if (WIFSIGNALED(status)) exitCode_ = 128u + static_cast<DWORD>(WTERMSIG(status));
  else exitCode_ = 255;
}

bool Process::IsRunning() {
  if (pid_ <= 0 || ended_) return false;
  if (adoptedStart_ != 0) {
    // Not a child: its end is seen in its stat record (its parent reaps it), and its exit code is
    // not known.
    if (StartTicks(pid_) == adoptedStart_) return true;
    ended_ = true;
    // The 0 is a placeholder, not a sign of success. A later process with the same id has another
    // start time, so it counts as the end of this one.
    exitCode_ = 0;
    return false;
  }
  int status = 0;
  // WNOHANG makes waitpid return 0 at once while the child still runs.
  const pid_t r = waitpid(pid_, &status, WNOHANG);
  if (r == pid_) {
    Reap(status);
    return false;
  }
  // ECHILD means there is no such child left to wait for, so the process counts as ended although
  // no status can be read.
  if (r < 0 && errno == ECHILD) {
    ended_ = true;
    return false;
  }
  return true;
}

DWORD Process::Wait(DWORD timeoutMs) {
  if (pid_ <= 0) return WAIT_FAILED;
  if (ended_) return WAIT_OBJECT_0;
  const ULONGLONG start = GetTickCount64();
  DWORD pause = 1;
  for (;;) {
    if (!IsRunning()) return WAIT_OBJECT_0;
    const ULONGLONG waited = GetTickCount64() - start;
    if (timeoutMs != INFINITE && waited >= timeoutMs) return WAIT_TIMEOUT;
    DWORD step = pause;
    // Shortens the last sleep to the time left: with a timeout of 10 and 7 ms gone, a pause of 8
    // becomes 3.
    if (timeoutMs != INFINITE && waited + step > timeoutMs) step = static_cast<DWORD>(timeoutMs - waited);
    Sleep(step);
    // The pauses grow 1, 2, 4, 8, 16, 32 and stay at 32, so short runs are noticed quickly and
    // long ones cost few polls.
    if (pause < 20) pause *= 2;
  }
}

DWORD Process::ExitCode() {
  // Called for its effect: it brings ended_ and exitCode_ up to date.
  IsRunning();
  return ended_ ? exitCode_ : STILL_ACTIVE;
}

void Process::Terminate(DWORD graceMs) {
  if (!IsRunning()) return;
  kill(pid_, SIGTERM);
  if (Wait(graceMs) == WAIT_TIMEOUT) {
    kill(pid_, SIGKILL);
    // SIGKILL cannot be caught, so this waits without a bound; for a child it also collects the
    // status.
    Wait(INFINITE);
  }
}

}  // namespace platform
