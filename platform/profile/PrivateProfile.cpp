#include "platform/profile/PrivateProfile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/HResult.h"
#include "platform/profile/IniFile.h"

using platform::IniFile;

namespace {

// Failed writes of this process, by file (its resolved path).
std::mutex g_failuresLock;
std::map<std::string, unsigned> g_failures;

std::string ResolvedPath(const char* path) {
  std::string target = path;
  if (char* real = realpath(path, nullptr)) {
    target = real;
    std::free(real);
  }
  return target;
}

BOOL Failed(const std::string& path, DWORD error) {
  {
    std::lock_guard<std::mutex> guard(g_failuresLock);
    ++g_failures[path];
  }
  SetLastError(error);
  return FALSE;
}

bool ReadAll(int fd, std::string& text) {
  text.clear();
  char buf[8192];
  while (true) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    text.append(buf, static_cast<size_t>(n));
  }
}

bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// The file's content; a missing or unreadable file reads as empty.
IniFile Load(const char* path) {
  std::string text;
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    if (!ReadAll(fd, text)) text.clear();
    close(fd);
  }
  return IniFile(text);
}

bool HasLineBreak(const char* s) { return s && std::strpbrk(s, "\r\n") != nullptr; }

// A key that would read back as something else: with '=' it becomes another key and a value,
// with a leading '[' a section header, with a leading ';' a comment.
bool KeyReadsAsOther(const char* key) {
  if (!key) return false;
  while (*key == ' ' || *key == '\t') ++key;
  return *key == '[' || *key == ';' || std::strchr(key, '=') != nullptr;
}

// Applies a change to the file under a lock on the file itself, on its newest content, and
// replaces the file atomically (a temporary file renamed over it; when the folder cannot take
// one, the file is rewritten in place). Like the registry, it does not force the disk (fsync).
// `create` says whether a missing file is made.
template <typename Change>
BOOL Update(const char* path, bool create, Change change) {
  if (!path || !*path) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // A link is followed, so that the file it names is what gets replaced.
  const std::string target = ResolvedPath(path);
  path = target.c_str();
  int fd = -1;
  for (int attempt = 0; attempt < 100; ++attempt) {
    fd = open(path, O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0666);
    if (fd < 0) {
      if (errno == ENOENT && !create) return TRUE;  // nothing to delete
      return Failed(target, Win32ErrorFromErrno(errno));
    }
    while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    // A writer that renamed a new file over the path while we waited: lock the new one.
    struct stat held {}, now {};
    if (fstat(fd, &held) == 0 && stat(path, &now) == 0 && held.st_ino == now.st_ino && held.st_dev == now.st_dev)
      break;
    close(fd);
    fd = -1;
  }
  if (fd < 0) return Failed(target, ERROR_SHARING_VIOLATION);
  std::string text;
  if (!ReadAll(fd, text)) {
    close(fd);
    return Failed(target, ERROR_READ_FAULT);
  }
  IniFile ini(text);
  if (!change(ini)) {
    close(fd);
    return TRUE;
  }
  const std::string out = ini.Text();
  struct stat st {};
  fstat(fd, &st);
  std::string temp = std::string(path) + ".XXXXXX";
  const int tfd = mkostemp(temp.data(), O_CLOEXEC);
  bool ok = false;
  if (tfd >= 0) {
    ok = fchmod(tfd, st.st_mode & 07777) == 0 && WriteAll(tfd, out);
    close(tfd);
    ok = ok && rename(temp.c_str(), path) == 0;
    if (!ok) unlink(temp.c_str());
  } else {
    ok = ftruncate(fd, 0) == 0 && lseek(fd, 0, SEEK_SET) == 0 && WriteAll(fd, out);
  }
  close(fd);
  if (!ok) return Failed(target, ERROR_WRITE_FAULT);
  return TRUE;
}

// Copies a list of names into "a\0b\0\0" form with the cutting rule of the original.
DWORD CopyList(const std::vector<std::string>& items, LPSTR buffer, DWORD size) {
  if (!buffer || size == 0) return 0;
  std::string list;
  for (const std::string& item : items) {
    if (item.empty()) continue;
    list += item;
    list += '\0';
  }
  if (list.size() + 1 <= size) {
    std::memcpy(buffer, list.data(), list.size());
    buffer[list.size()] = '\0';
    if (list.empty() && size > 1) buffer[1] = '\0';
    return static_cast<DWORD>(list.size());
  }
  if (size < 2) {
    buffer[0] = '\0';
    return 0;
  }
  std::memcpy(buffer, list.data(), size - 2);
  buffer[size - 2] = '\0';
  buffer[size - 1] = '\0';
  return size - 2;
}

DWORD CopyText(const std::string& text, LPSTR buffer, DWORD size) {
  if (!buffer || size == 0) return 0;
  const size_t n = text.size() < size - 1 ? text.size() : size - 1;
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return static_cast<DWORD>(n);
}

// One pair of enclosing quotes (both " or both ') is removed from a value.
std::string Unquote(std::string value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    return value.substr(1, value.size() - 2);
  return value;
}

}  // namespace

DWORD GetPrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR buffer, DWORD size,
                              LPCSTR fileName) {
  if (!buffer || size == 0) return 0;
  if (!fileName) {
    buffer[0] = '\0';
    return 0;
  }
  const IniFile ini = Load(fileName);
  if (!section) return CopyList(ini.SectionNames(), buffer, size);
  if (!key) return CopyList(ini.KeyNames(section), buffer, size);
  if (const auto value = ini.Value(section, key)) return CopyText(Unquote(*value), buffer, size);
  std::string def = defaultValue ? defaultValue : "";
  while (!def.empty() && def.back() == ' ') def.pop_back();
  SetLastError(ERROR_FILE_NOT_FOUND);
  return CopyText(def, buffer, size);
}

UINT GetPrivateProfileInt(LPCSTR section, LPCSTR key, INT defaultValue, LPCSTR fileName) {
  if (!section || !key || !fileName) return static_cast<UINT>(defaultValue);
  const auto value = Load(fileName).Value(section, key);
  if (!value) return static_cast<UINT>(defaultValue);
  const std::string text = Unquote(*value);
  if (text.empty()) return static_cast<UINT>(defaultValue);
  // Decimal with an optional sign; reading stops at the first other character.
  size_t i = 0;
  bool negative = false;
  if (text[i] == '-' || text[i] == '+') negative = text[i++] == '-';
  uint32_t result = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) result = result * 10u + static_cast<uint32_t>(text[i] - '0');
  return negative ? 0u - result : result;
}

BOOL WritePrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR fileName) {
  if (!section) {
    // All null only asks to flush cached files: nothing is cached here.
    if (!key && !value) return TRUE;
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value) || KeyReadsAsOther(key)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!key) return Update(fileName, false, [&](IniFile& ini) { return ini.RemoveSection(section); });
  if (!value) return Update(fileName, false, [&](IniFile& ini) { return ini.RemoveKey(section, key); });
  return Update(fileName, true, [&](IniFile& ini) { return ini.Set(section, key, value); });
}

DWORD GetPrivateProfileSection(LPCSTR section, LPSTR buffer, DWORD size, LPCSTR fileName) {
  if (!buffer || size == 0) return 0;
  if (!section || !fileName) {
    buffer[0] = '\0';
    return 0;
  }
  return CopyList(Load(fileName).SectionLines(section), buffer, size);
}

BOOL WritePrivateProfileSection(LPCSTR section, LPCSTR entries, LPCSTR fileName) {
  if (!section || HasLineBreak(section)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!entries) return Update(fileName, false, [&](IniFile& ini) { return ini.RemoveSection(section); });
  std::vector<std::string> lines;
  for (const char* p = entries; *p; p += std::strlen(p) + 1) {
    const char* first = p + std::strspn(p, " \t");
    if (HasLineBreak(p) || *first == '[') {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    lines.emplace_back(p);
  }
  return Update(fileName, true, [&](IniFile& ini) {
    ini.ReplaceSection(section, lines);
    return true;
  });
}

DWORD GetPrivateProfileSectionNames(LPSTR buffer, DWORD size, LPCSTR fileName) {
  return GetPrivateProfileString(nullptr, nullptr, nullptr, buffer, size, fileName);
}

namespace platform {

unsigned ProfileWriteFailures(const char* path) {
  if (!path || !*path) return 0;
  const std::string target = ResolvedPath(path);
  std::lock_guard<std::mutex> guard(g_failuresLock);
  const auto found = g_failures.find(target);
  return found == g_failures.end() ? 0 : found->second;
}

}  // namespace platform
