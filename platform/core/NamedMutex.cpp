#include "platform/core/NamedMutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/core/HResult.h"
#include "platform/core/Time.h"

namespace platform {

std::string RuntimeDirectory() {
  std::string dir;
  if (const char* d = std::getenv("KRV_RUNTIME_DIR"); d && *d) {
    dir = d;
  } else if (const char* x = std::getenv("XDG_RUNTIME_DIR"); x && *x) {
    dir = std::string(x) + "/quendra";
  } else {
    dir = "/tmp/quendra-" + std::to_string(getuid());
  }
  mkdir(dir.c_str(), 0700);
  return dir;
}

namespace {
std::string SafeName(const std::string& name) {
  std::string s;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '-' || c == '_';
    s += ok ? c : '_';
  }
  if (s.empty() || s == "." || s == "..") s = "_" + s;
  return s;
}
}  // namespace

NamedMutex::NamedMutex(std::string name) : path_(RuntimeDirectory() + "/" + SafeName(name) + ".lock") {}

NamedMutex::~NamedMutex() { Unlock(); }

bool NamedMutex::TryLock() {
  if (fd_ >= 0) return true;
  const int fd = open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    SetLastError(Win32ErrorFromErrno(errno));
    return false;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    SetLastError(ERROR_ALREADY_EXISTS);
    close(fd);
    return false;
  }
  fd_ = fd;
  // The holder's process id, for whoever looks at the file; the lock itself is what counts.
  const std::string pid = std::to_string(getpid()) + "\n";
  if (ftruncate(fd_, 0) == 0) {
    const ssize_t w = write(fd_, pid.data(), pid.size());
    (void)w;
  }
  return true;
}

DWORD NamedMutex::Lock(DWORD timeoutMs) {
  const ULONGLONG start = GetTickCount64();
  for (;;) {
    if (TryLock()) return WAIT_OBJECT_0;
    if (timeoutMs != INFINITE && GetTickCount64() - start >= timeoutMs) return WAIT_TIMEOUT;
    Sleep(5);
  }
}

void NamedMutex::Unlock() {
  if (fd_ < 0) return;
  flock(fd_, LOCK_UN);
  close(fd_);
  fd_ = -1;
}

}  // namespace platform
