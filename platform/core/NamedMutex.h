// A named mutex shared between processes: a lock file in the runtime folder.
// The lock goes with its holder: a process that dies releases it.
#pragma once

#include <string>

#include "platform/core/Types.h"

namespace platform {

// The folder for per-user run-time files (locks, sockets): $KRV_RUNTIME_DIR, else
// $XDG_RUNTIME_DIR/quendra, else /tmp/quendra-<uid>. Created with mode 0700 when missing.
std::string RuntimeDirectory();
// Why `dir` cannot hold this user's run-time files, in one line naming it and its owner; empty
// when it is a real folder (no link) of this user that gives its group and others no access.
// A folder made by someone else in a shared place (/tmp) could swap the files it holds.
std::string RuntimeDirectoryProblem(const std::string& dir);

class NamedMutex {
 public:
  // Names are reduced to letters, digits, '.', '-' and '_' (others become '_'), so a name never
  // leaves the runtime folder.
  explicit NamedMutex(std::string name);
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;
  ~NamedMutex();

  // Takes the mutex if no other holder (in this or another process) has it. Never blocks. False
  // as well when the lock cannot be used at all (see Problem()).
  bool TryLock();
  // Takes the mutex, waiting up to `timeoutMs`; WAIT_OBJECT_0 or WAIT_TIMEOUT, or WAIT_FAILED at
  // once when the lock cannot be used (a wait would never end).
  DWORD Lock(DWORD timeoutMs);
  // Why the last TryLock could not use the lock at all: a runtime folder that is not this user's
  // own, or a lock file that cannot be opened (with its path and reason); empty when the lock was
  // taken or is merely held by another. The line also goes to standard error, once per process.
  const std::string& Problem() const { return problem_; }
  void Unlock();
  bool IsLocked() const { return fd_ >= 0; }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  std::string problem_;
  int fd_ = -1;
};

}  // namespace platform
