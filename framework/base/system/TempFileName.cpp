/*
 * Creates empty temporary files under names that did not exist before, and remembers one such name
 * for later deletion. CTempFileName::Create joins GetTempFolder and CreateTempFile and stores the
 * path. Failures reach the caller as an empty path or 0, with the errno value translated into the
 * last error.
 */
#include "framework/base/system/TempFileName.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "framework/base/system/FilePath.h"
#include "platform/core/HResult.h"
#include "platform/core/Text.h"

namespace Win32Ext {

std::string GetTempFolder() {
  const char* env = std::getenv("TMPDIR");
  std::string folder = env && *env ? env : "/tmp";
  struct stat st;
  if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) folder = "/tmp";
  if (folder.back() != '/') folder += '/';
  return folder;
}

std::string CreateTempFile(const std::string& folder, const char* prefix, unsigned unique) {
  std::string base = NativePath(folder.c_str());
  if (!base.empty() && base.back() != '/') base += '/';
  std::string safePrefix = prefix ? prefix : "";
  for (char& c : safePrefix)
    if (c == '/' || c == '\\') c = '_';
  std::string path;
  int fd = -1;
  if (unique == 0) {
    path = base + safePrefix + "XXXXXX.tmp";
    // mkstemps replaces the six X in place, so path then holds the real name; 4 is the length of
    // ".tmp".
    fd = mkstemps(path.data(), 4);
  } else {
    // Only the low 16 bits enter the name: 0x12345 gives "2345".
    path = base + safePrefix + platform::Format("%04X", unique & 0xFFFFu) + ".tmp";
    fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  }
  if (fd < 0) {
    SetLastError(Win32ErrorFromErrno(errno));
    return std::string();
  }
  close(fd);
  return path;
}

int CTempFileName::Create(const char* prefix, unsigned unique) {
  const std::string path = CreateTempFile(GetTempFolder(), prefix, unique);
  if (path.empty()) return 0;
  // A failed call keeps the earlier name; a successful one replaces it without deleting the
  // earlier file.
  m_name = path;
  return 1;
}

int CTempFileName::Delete() {
  if (m_name.empty()) return 1;
  if (unlink(NativePath(m_name.c_str()).c_str()) != 0) {
    SetLastError(Win32ErrorFromErrno(errno));
    return 0;
  }
  return 1;
}

}  // namespace Win32Ext
