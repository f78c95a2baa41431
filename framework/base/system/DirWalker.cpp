/*
 * Lists the entries of one folder that match a mask and steps through them. The first FindNext
 * reads and sorts the names; each call then has Load fetch the details of the next one, passing
 * over names that have vanished. FindNextFileA and FindNextSubDir filter what FindNext delivers.
 * The search stays open after its last entry, so a new pattern takes effect only after Reset.
 */
#include "framework/base/system/DirWalker.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

#include "framework/base/system/FilePath.h"
#include "platform/core/HResult.h"
#include "platform/core/Time.h"

namespace Win32Ext {

namespace {

FILETIME ToFileTime(const struct timespec& ts) {
  const uint64_t ticks = platform::FileTimeTicks(ts);
  return FILETIME{static_cast<DWORD>(ticks & 0xFFFFFFFFu), static_cast<DWORD>(ticks >> 32)};
}

char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

}  // namespace

bool MatchFileMask(const char* mask, const char* name) {
  if (!mask || !name) return false;
  // Without this case the mask would demand a dot, and a name such as "README" would not match.
  if (std::string(mask) == "*.*") return true;
  const char* starMask = nullptr;
  const char* starName = nullptr;
  while (*name) {
    if (*mask == '*') {
      // Remembers where to resume: on a later mismatch the star takes one more character and the
      // rest of the mask is tried again. With "*.hex" and "a.b.hex", the first dot matches but b
      // is not h, so the star grows until it covers "a.b".
      starMask = ++mask;
      starName = name;
    } else if (*mask == '?' || (*mask && Lower(*mask) == Lower(*name))) {
      ++mask;
      ++name;
    } else if (starMask) {
      mask = starMask;
      name = ++starName;
    } else {
      return false;
    }
  }
  while (*mask == '*') ++mask;
  return *mask == '\0';
}

void CDirWalker::Reset() {
  m_open = false;
  m_folder.clear();
  m_matches.clear();
  m_next = 0;
  m_name.clear();
  m_attributes = 0;
  m_creation = m_access = m_write = FILETIME{};
}

bool CDirWalker::Load(size_t index) {
  m_name = m_matches[index];
  const std::string full = m_folder.empty()          ? m_name
                           : m_folder.back() == '/' ? m_folder + m_name
                                                    : m_folder + "/" + m_name;
  struct stat st;
  if (lstat(full.c_str(), &st) != 0) return false;  // gone since the search opened
  if (S_ISLNK(st.st_mode)) stat(full.c_str(), &st);  // a link counts as what it points to
  m_attributes = 0;
  if (S_ISDIR(st.st_mode)) m_attributes |= FILE_ATTRIBUTE_DIRECTORY;
  if (!(st.st_mode & S_IWUSR)) m_attributes |= FILE_ATTRIBUTE_READONLY;
  if (m_attributes == 0) m_attributes = FILE_ATTRIBUTE_NORMAL;
  // st_ctim is the time of the last status change, so it also moves when permissions change.
  m_creation = ToFileTime(st.st_ctim);
  m_access = ToFileTime(st.st_atim);
  m_write = ToFileTime(st.st_mtim);
  return true;
}

int CDirWalker::FindNext(const char* pattern) {
  if (!m_open) {
    if (!pattern || !*pattern) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    const std::string p = NativePath(pattern);
    const size_t slash = p.rfind('/');
    // "logs/a*" gives folder "logs" and mask "a*"; "/a*" keeps "/" as its folder; a pattern
    // without a slash leaves the folder empty and searches the current directory.
    const std::string folder = slash == std::string::npos ? "" : (slash == 0 ? "/" : p.substr(0, slash));
    const std::string mask = slash == std::string::npos ? p : p.substr(slash + 1);
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) {
      SetLastError(errno == ENOENT ? ERROR_PATH_NOT_FOUND : Win32ErrorFromErrno(errno));
      return 0;
    }
    std::vector<std::string> matches;
    while (const dirent* e = readdir(dir))
      if (MatchFileMask(mask.c_str(), e->d_name)) matches.emplace_back(e->d_name);
    closedir(dir);
    if (matches.empty()) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      // No search is open yet, so the next call starts afresh with its own pattern.
      return 0;
    }
    std::sort(matches.begin(), matches.end());
    m_open = true;
    m_folder = folder;
    m_matches = std::move(matches);
    m_next = 0;
  }
  while (m_next < m_matches.size()) {
    if (Load(m_next++)) return 1;
  }
  m_name.clear();
  m_attributes = 0;
  SetLastError(ERROR_NO_MORE_FILES);
  return 0;
}

int CDirWalker::FindNextFileA(const char* pattern) {
  while (FindNext(pattern))
    if (!IsDirectory()) return 1;
  return 0;
}

// FindNext does deliver "." and ".."; the dot test keeps a caller that descends into each result
// from looping back.
int CDirWalker::FindNextSubDir(const char* pattern) {
  while (FindNext(pattern))
    if (IsDirectory() && m_name[0] != '.') return 1;
  return 0;
}

}  // namespace Win32Ext
