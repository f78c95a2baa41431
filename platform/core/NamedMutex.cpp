/*
 * Implements a lock between processes as an flock on a file in the per-user runtime folder. The
 * constructor settles the path once and creates the folder if needed. TryLock checks the folder,
 * opens the file, checks what it opened and then asks for the lock; Lock repeats TryLock until it
 * succeeds, meets a problem or runs out of time. An empty problem_ after a failed try means that
 * another holder has the lock, a filled one that it cannot be used. An open fd_ is what marks the
 * lock as held.
 */
#include "platform/core/NamedMutex.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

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
  // The result is ignored because the folder usually exists already. A real failure, such as a
  // missing parent folder, shows up later when TryLock calls RuntimeDirectoryProblem.
  mkdir(dir.c_str(), 0700);
  return dir;
}

namespace {

// "user NAME (uid N)", or "uid N" when the user has no name here.
std::string UserText(uid_t uid) {
  passwd entry{};
  passwd* found = nullptr;
  char scratch[1024];
  if (getpwuid_r(uid, &entry, scratch, sizeof scratch, &found) == 0 && found)
    return std::string("user ") + found->pw_name + " (uid " + std::to_string(uid) + ")";
  return "uid " + std::to_string(uid);
}

// Writes a problem line to standard error, each text once per process.
void SayOnce(const std::string& line) {
  static std::mutex lock;
  // Allocated and not freed, so the set is still there for a lock used by static destructors at
  // exit.
  static std::set<std::string>* said = new std::set<std::string>;
  std::lock_guard<std::mutex> hold(lock);
  if (!said->insert(line).second) return;
  std::fprintf(stderr, "%s\n", line.c_str());
}

}  // namespace

std::string RuntimeDirectoryProblem(const std::string& dir) {
  struct stat st {};
  // lstat looks at the entry itself; stat would follow a link and report on its target, and the
  // link test below could not succeed.
  if (lstat(dir.c_str(), &st) != 0)
    return "the runtime folder " + dir + " cannot be used: " + std::strerror(errno);
  if (S_ISLNK(st.st_mode))
    return "the runtime folder " + dir + " is a link (owner " + UserText(st.st_uid) + "), not a folder; refused";
  if (!S_ISDIR(st.st_mode))
    return "the runtime folder " + dir + " is no folder (owner " + UserText(st.st_uid) + "); refused";
  if (st.st_uid != geteuid())
    return "the runtime folder " + dir + " belongs to " + UserText(st.st_uid) + ", not to " + UserText(geteuid()) +
           "; refused";
  // 077 covers the group and other bits: 0700 leaves 0 and passes, 0750 leaves 050 and is refused.
  if (st.st_mode & 077) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return "the runtime folder " + dir + " (owner " + UserText(st.st_uid) + ") has mode " + mode +
           ": its group and others may change it; refused";
  }
  return {};
}

namespace {
// Different names can share one lock: "a/b" and "a_b" both become "a_b".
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
  // Takes are not counted: a second TryLock on a holder succeeds, and a single Unlock then
  // releases the lock.
  if (fd_ >= 0) return true;
  problem_.clear();
  const auto refuse = [&](std::string line, DWORD error) {
    problem_ = std::move(line);
    SayOnce(problem_);
    SetLastError(error);
    return false;
  };
  const std::string dir = path_.substr(0, path_.rfind('/'));
  if (std::string problem = RuntimeDirectoryProblem(dir); !problem.empty())
    return refuse(std::move(problem), ERROR_ACCESS_DENIED);
  // Never through a link: the file written is the lock file itself.
  const int fd = open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (fd < 0) {
    // Saved at once, because building the message and printing it may change errno.
    const int error = errno;
    return refuse("the lock file " + path_ + " cannot be opened: " +
                      (error == ELOOP ? std::string("it is a link") : std::strerror(error)),
                  Win32ErrorFromErrno(error));
  }
  struct stat st {};
  // Checks the open descriptor rather than the path, so the answer is about the very file that
  // will be locked.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
    close(fd);
    return refuse("the lock file " + path_ + " is not a plain file of " + UserText(geteuid()) + "; refused",
                  ERROR_ACCESS_DENIED);
  }
  // An flock belongs to the open file, not to the process, so two objects with the same name
  // exclude each other within one process too.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    close(fd);
    // Held by another is an ordinary outcome: problem_ stays empty, which tells Lock to go on
    // trying.
    if (error == EWOULDBLOCK) {
      SetLastError(ERROR_ALREADY_EXISTS);
      return false;
    }
    return refuse("the lock file " + path_ + " cannot be locked: " + std::strerror(error), Win32ErrorFromErrno(error));
  }
  fd_ = fd;
  // The holder's process id, for whoever looks at the file; the lock itself is what counts.
  const std::string pid = std::to_string(getpid()) + "\n";
  // Emptied first, or a shorter id would leave digits of a longer one: "99" written over "12345"
  // would read "99", then "45".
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
    if (!problem_.empty()) return WAIT_FAILED;
    // The time is checked after a try, so a timeout of 0 still makes one attempt.
    if (timeoutMs != INFINITE && GetTickCount64() - start >= timeoutMs) return WAIT_TIMEOUT;
    Sleep(5);
  }
}

void NamedMutex::Unlock() {
  if (fd_ < 0) return;
  // The file stays on disk. If it were removed, one process could hold the lock on the removed
  // file while another locks a new file at the same path.
  flock(fd_, LOCK_UN);
  close(fd_);
  fd_ = -1;
}

}  // namespace platform
