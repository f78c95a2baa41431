/*
 * Writes a replacement file without risking the old one. The constructor resolves the target and
 * creates a temporary file beside it, with the permissions and, on request, the content of the old
 * file. Callers write to that file and note the results, then Commit renames it over the target.
 * Without a successful commit, the destructor removes it.
 */
#include "tools/admin/AdminFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace {

// Returns true only at end of input. Short writes continue from where they stopped, and calls
// interrupted by a signal are repeated.
bool CopyContent(int from, int to) {
  char buffer[8192];
  for (;;) {
    const ssize_t n = read(from, buffer, sizeof buffer);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = write(to, buffer + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return false;
      done += w;
    }
  }
}

}  // namespace

CAdminFileStage::CAdminFileStage(const std::string& target, bool keepContent) : m_name(target), m_target(target) {
  // A link is followed, so that the file it names is what gets replaced.
  if (char* real = realpath(target.c_str(), nullptr)) {
    m_target = real;
    std::free(real);
  }
  // Staying in the target's own folder keeps both names on one file system, which rename needs.
  std::string temp = m_target + ".XXXXXX";
  const int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    m_failed = true;
    const std::string folder = std::filesystem::path(m_target).parent_path().string();
    std::error_code ec;
    m_reason = errno == ENOENT && !std::filesystem::is_directory(folder.empty() ? "." : folder, ec)
                   ? "the folder " + folder + " does not exist"
                   : std::strerror(errno);
    return;
  }
  m_temp = temp;
  // The new file gets the old one's permissions, or those a newly created file would get.
  struct stat st {};
  const int old = open(m_target.c_str(), O_RDONLY | O_CLOEXEC);
  mode_t mode;
  if (old >= 0 && fstat(old, &st) == 0) {
    mode = st.st_mode & 07777;
  } else {
    // The mask can only be read by setting it, so it is put back at once. A mask of 022 gives mode
    // 0644.
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  bool ok = fchmod(fd, mode) == 0;
  if (old >= 0 && keepContent) ok = ok && CopyContent(old, fd);
  if (old >= 0) close(old);
  if (close(fd) != 0 || !ok) {
    m_failed = true;
    m_reason = std::strerror(errno);
  }
}

CAdminFileStage::~CAdminFileStage() {
  if (!m_committed && !m_temp.empty()) unlink(m_temp.c_str());
}

bool CAdminFileStage::Commit() {
  if (!m_failed && !m_temp.empty()) {
    if (rename(m_temp.c_str(), m_target.c_str()) == 0) {
      m_committed = true;
      return true;
    }
    m_reason = std::strerror(errno);
  }
  // No reason is stored when only Check reported a failure, so a general one is given.
  const std::string why = m_reason.empty() ? "a write failed (disk full, too large or not writable)" : m_reason;
  std::fprintf(stderr, "krvadmin: cannot write %s: %s; it was left as it was\n", m_name.c_str(), why.c_str());
  return false;
}
