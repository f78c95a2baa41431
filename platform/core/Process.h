// Starting programs with arguments and a working folder, without a shell.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

#include "platform/core/Types.h"

namespace platform {

class Process {
 public:
  Process() = default;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  Process(Process&& other) noexcept;
  Process& operator=(Process&& other) noexcept;
  // A process still running when its object goes away is left running (detached), as the
  // original's process handles do; call Terminate() first to end it.
  ~Process();

  // Starts `program` (a path, or a name looked up in PATH) with the given arguments (not
  // including the program itself). `workingDir` empty keeps the caller's. No shell is involved,
  // so no argument is ever interpreted. The program inherits the standard streams and no other
  // descriptor of the caller. Returns false and sets the last error on failure.
  bool Start(const std::string& program, const std::vector<std::string>& args,
             const std::string& workingDir = {});

  // Sends the standard output and error of the programs started afterwards to a file (created
  // or truncated); empty keeps the caller's. With `errorPath` the error output goes to a file of
  // its own.
  void RedirectOutput(std::string path, std::string errorPath = {}) {
    output_ = std::move(path);
    error_ = std::move(errorPath);
  }
  // The programs started afterwards run on their own: their standard streams are /dev/null (or
  // the files of RedirectOutput), so a server started on demand holds no pipe or terminal of its
  // starter, and a reader of the starter's output sees its end when the starter ends.
  void Detach() { detached_ = true; }

  bool IsRunning();
  // Waits up to `timeoutMs` (INFINITE for no bound). Returns WAIT_OBJECT_0 when the process has
  // ended, WAIT_TIMEOUT when it still runs, WAIT_FAILED when nothing was started.
  DWORD Wait(DWORD timeoutMs);
  // The exit code once ended (a signal N gives 128+N); STILL_ACTIVE while running.
  DWORD ExitCode();
  // Asks the process to end (SIGTERM), then kills it if it has not ended after `graceMs`.
  void Terminate(DWORD graceMs = 2000);
  pid_t Pid() const { return pid_; }

  // The start time of process `pid` in clock ticks since boot (field 22 of its stat record): with
  // the process id it names one run of a program, whatever process later gets the id. 0 when no
  // such process runs (one that has ended but is not yet reaped counts as ended).
  static unsigned long long StartTicks(pid_t pid);
  // Takes over a running process that another process started (not a child of this one), known by
  // its id and start time: IsRunning, Wait and Terminate then act on it for as long as the process
  // with that id is the one that started then. False when that process no longer runs.
  bool Adopt(pid_t pid, unsigned long long startTicks);

 private:
  void Reap(int status);
  std::string output_, error_;
  bool detached_ = false;
  pid_t pid_ = -1;
  bool ended_ = false;
  unsigned long long adoptedStart_ = 0;  // not 0: an adopted process, not a child
  DWORD exitCode_ = STILL_ACTIVE;
};

}  // namespace platform
