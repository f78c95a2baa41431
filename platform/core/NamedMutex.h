// A named mutex shared between processes: a lock file in the runtime folder.
// The lock goes with its holder: a process that dies releases it.
#pragma once

#include <string>

#include "platform/core/Types.h"

namespace platform {

// The folder for per-user run-time files (locks, sockets): $KRV_RUNTIME_DIR, else
// $XDG_RUNTIME_DIR/quendra, else /tmp/quendra-<uid>. Created with mode 0700 when missing.
std::string RuntimeDirectory();

class NamedMutex {
 public:
  // Names are reduced to letters, digits, '.', '-' and '_' (others become '_'), so a name never
  // leaves the runtime folder.
  explicit NamedMutex(std::string name);
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;
  ~NamedMutex();

  // Takes the mutex if no other holder (in this or another process) has it. Never blocks.
  bool TryLock();
  // Takes the mutex, waiting up to `timeoutMs`; WAIT_OBJECT_0 or WAIT_TIMEOUT.
  DWORD Lock(DWORD timeoutMs);
  void Unlock();
  bool IsLocked() const { return fd_ >= 0; }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  int fd_ = -1;
};

}  // namespace platform
