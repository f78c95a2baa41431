/*
 * Keeps a path as one text and remembers host, drive, directory, file name and extension as offset
 * and size pairs into it. SetPath clears the old parts, drops the outer quotes, stores the text
 * and has Scan find the parts again. Getters cut a part out of the text; editors join the old
 * parts with the new piece in a local string and hand that to SetPath, so text and parts stay in
 * step. The local string matters, because SetPath empties the stored text before it takes the new
 * one.
 */
#include "framework/base/system/FilePath.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/core/HResult.h"

namespace Win32Ext {

namespace {

bool IsSep(char c) { return c == '\\' || c == '/'; }

// needed counts the terminator. A null or too small buffer gives 0 before anything is written, so
// the caller's buffer keeps its contents.
int CopyOut(const std::string& text, char* buffer, ULONG length, size_t needed) {
  if (!buffer || length < needed) return 0;
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return 1;
}

}  // namespace

std::string NativePath(const char* name) {
  std::string s(name ? name : "");
  for (char& c : s)
    if (c == '\\') c = '/';
  return s;
}

// stat follows symbolic links, so a link whose target is gone counts as absent. A folder also
// gives 0, but without setting the last error.
int ExistFile(const char* name) {
  if (!name || !*name) return 0;
  struct stat st;
  if (stat(NativePath(name).c_str(), &st) != 0) {
    SetLastError(Win32ErrorFromErrno(errno));
    return 0;
  }
  return S_ISDIR(st.st_mode) ? 0 : 1;
}

CFilePath::CFilePath(const char* path) { SetPath(path); }

CFilePath::CFilePath(HINSTANCE module) { SetInstancePath(module); }

CFilePath::CFilePath(const CFilePath& other) { *this = other; }

CFilePath& CFilePath::operator=(const CFilePath& other) {
  // Clear would wipe the source text in a self-assignment.
  if (this != &other) {
    Clear();
    if (other.m_hasText) {
      m_text = other.m_text;
      m_hasText = true;
      Scan();
    }
  }
  return *this;
}

// Leaves m_hasText as it is, so an object that once had a text returns "" from GetPath afterwards,
// not null.
void CFilePath::Clear() {
  m_text.clear();
  m_host = m_drive = m_dir = m_file = m_ext = Part{};
}

void CFilePath::SetPath(const char* path) {
  Clear();
  if (!path || !*path) return;
  std::string s(path);
  if (!s.empty() && s.front() == '"') s.erase(0, 1);
  if (!s.empty() && s.back() == '"') s.pop_back();
  m_text = std::move(s);
  m_hasText = true;
  Scan();
}

// Example: "C:\dir\a.tar.gz" gives drive {0,2}, directory {2,5} "\dir\", file {7,5} "a.tar" and
// extension {12,3} ".gz". The directory keeps its separators and the extension its dot, so joining
// the parts in order restores the text.
void CFilePath::Scan() {
  const std::string& t = m_text;
  const size_t n = t.size();
  size_t start = 0;
  if (n >= 2 && t[0] == '\\' && t[1] == '\\') {
    size_t end = 2;
    while (end < n && !IsSep(t[end])) ++end;
    m_host = {0, static_cast<ULONG>(end)};
    start = end;
  } else if (n >= 2 && !IsSep(t[0]) && t[1] == ':') {
    m_drive = {0, 2};
    start = 2;
  }
  enum { kBetween, kName, kExt } state = kBetween;
  size_t fileStart = start, extStart = std::string::npos;
  for (size_t i = start; i < n; ++i) {
    const char c = t[i];
    switch (state) {
      case kBetween:
        // The first character of a name is taken without a look at dots, so ".profile" is a file
        // name with no extension.
        if (!IsSep(c)) {
          state = kName;
          fileStart = i;
          // Forgets a dot found in a folder name; otherwise "a.b/c" would get its extension from
          // the folder.
          extStart = std::string::npos;
        }
        break;
      case kName:
        if (c == '.') {
          state = kExt;
          extStart = i;
        } else if (IsSep(c)) {
          state = kBetween;
        }
        break;
      case kExt:
        // A later dot moves the start, so only the last one begins the extension.
        if (c == '.') extStart = i;
        else if (IsSep(c)) state = kBetween;
        break;
    }
  }
  // The text ended in a separator or right after the prefix, so whatever follows the prefix is
  // directory and there is no file name.
  if (state == kBetween) {
    if (n > start) m_dir = {start, static_cast<ULONG>(n - start)};
    return;
  }
  if (fileStart > start) m_dir = {start, static_cast<ULONG>(fileStart - start)};
  const size_t fileEnd = extStart == std::string::npos ? n : extStart;
  m_file = {fileStart, static_cast<ULONG>(fileEnd - fileStart)};
  if (extStart != std::string::npos) m_ext = {extStart, static_cast<ULONG>(n - extStart)};
}

char CFilePath::Separator(const char* argument) const {
  // An argument that brings its own separators decides; else the path's own style.
  if (argument)
    for (const char* p = argument; *p; ++p)
      if (IsSep(*p)) return *p;
  // A host or drive outranks the separators in the text: "C:/x" still gets "\".
  if (m_host.size || m_drive.size) return '\\';
  for (char c : m_text)
    if (IsSep(c)) return c;
  return '/';
}

void CFilePath::SetInstancePath(HINSTANCE module) {
  char buffer[4096];
  if (GetModuleFileName(module, buffer, sizeof buffer) == 0) {
    Clear();
    return;
  }
  SetPath(buffer);
}

namespace {
// Without the final separator Scan would take the last folder for a file name: "/home/user" would
// have the file "user".
std::string WithSlash(std::string s) {
  if (s.empty() || !IsSep(s.back())) s += '/';
  return s;
}
}  // namespace

void CFilePath::SetCurrFolder() {
  char* cwd = getcwd(nullptr, 0);
  if (!cwd) {
    SetLastError(Win32ErrorFromErrno(errno));
    Clear();
    return;
  }
  SetPath(WithSlash(cwd).c_str());
  free(cwd);
}

void CFilePath::SetWindowsFolder() { SetPath("/"); }

void CFilePath::SetSystemFolder() { SetPath("/usr/lib/"); }

// Needs a file name, so "/usr/lib/" is not a full path, while "C:a.txt" is one even without a
// directory.
int CFilePath::IsFullPath() const {
  if (!m_file.size) return 0;
  if (m_host.size || m_drive.size) return 1;
  return m_dir.size && m_text[m_dir.pos] == '/' ? 1 : 0;
}

int CFilePath::IsRelPath() const { return m_dir.size && m_file.size ? 1 : 0; }

int CFilePath::ExistFile() const { return m_hasText ? Win32Ext::ExistFile(m_text.c_str()) : 0; }

// The size includes the two leading backslashes, so a host of size 2 has no server name.
std::string CFilePath::GetHost() const {
  return m_host.size > 2 ? m_text.substr(m_host.pos + 2, m_host.size - 2) : std::string();
}
int CFilePath::GetHost(char* buffer, ULONG length) const {
  return CopyOut(GetHost(), buffer, length, m_host.size + 1);
}

std::string CFilePath::GetDrive() const { return m_drive.size ? m_text.substr(m_drive.pos, 1) : std::string(); }
int CFilePath::GetDrive(char* buffer, ULONG length) const { return CopyOut(GetDrive(), buffer, length, 2); }

std::string CFilePath::GetDir() const {
  std::string d = PartText(m_dir);
  // For "/" this removes the only character, which is why the next test checks for empty again.
  if (!d.empty() && IsSep(d.front())) d.erase(0, 1);
  if (!d.empty() && IsSep(d.back())) d.pop_back();
  return d;
}
int CFilePath::GetDir(char* buffer, ULONG length) const {
  const std::string d = GetDir();
  return CopyOut(d, buffer, length, d.size() + 1);
}

std::string CFilePath::GetFile() const { return PartText(m_file); }
int CFilePath::GetFile(char* buffer, ULONG length) const {
  return CopyOut(GetFile(), buffer, length, m_file.size + 1);
}

// A name that ends in a dot has an extension part of size 1, which reads as empty here although
// GetExtSize gives 1.
std::string CFilePath::GetExt() const { return m_ext.size > 1 ? m_text.substr(m_ext.pos + 1, m_ext.size - 1) : std::string(); }
int CFilePath::GetExt(char* buffer, ULONG length) const { return CopyOut(GetExt(), buffer, length, m_ext.size); }

std::string CFilePath::GetFolder(int noSlash) const {
  std::string d = PartText(m_dir);
  if (noSlash && !d.empty() && IsSep(d.back())) d.pop_back();
  return Prefix() + d;
}
int CFilePath::GetFolder(char* buffer, ULONG length, int noSlash) const {
  const std::string f = GetFolder(noSlash);
  return CopyOut(f, buffer, length, f.size() + 1);
}

std::string CFilePath::GetFileName() const { return PartText(m_file) + PartText(m_ext); }
int CFilePath::GetFileName(char* buffer, ULONG length) const {
  const std::string f = GetFileName();
  return CopyOut(f, buffer, length, f.size() + 1);
}

// Prefix is left out, so the host replaces a drive: "C:\d\a.txt" with "srv" becomes
// "\\srv\d\a.txt".
void CFilePath::SetHost(const char* host) {
  const std::string t = std::string("\\\\") + (host ? host : "") + PartText(m_dir) + GetFileName();
  SetPath(t.c_str());
}

void CFilePath::SetDrive(const char* drive) {
  const std::string t = std::string(drive ? drive : "") + ":" + PartText(m_dir) + GetFileName();
  SetPath(t.c_str());
}

// The new directory is always rooted, and the argument's separator style wins: "C:\a\f.txt" with
// "x/y" becomes "C:/x/y/f.txt".
void CFilePath::SetDir(const char* dir) {
  const std::string d = dir ? dir : "";
  const char sep = Separator(dir);
  std::string t = Prefix();
  if (d.empty()) {
    t += sep;
  } else {
    if (!IsSep(d.front())) t += sep;
    t += d;
    if (!IsSep(d.back())) t += sep;
  }
  t += GetFileName();
  SetPath(t.c_str());
}

void CFilePath::SetFile(const char* file) {
  const std::string t = Prefix() + PartText(m_dir) + (file ? file : "") + PartText(m_ext);
  SetPath(t.c_str());
}

void CFilePath::SetExt(const char* ext) {
  std::string t = Prefix() + PartText(m_dir) + PartText(m_file);
  // The dot is added even for a null or empty ext, so "a.txt" then becomes "a.".
  if (!ext || *ext != '.') t += '.';
  if (ext) t += ext;
  SetPath(t.c_str());
}

void CFilePath::SetFileName(const char* name) {
  const std::string t = Prefix() + PartText(m_dir) + (name ? name : "");
  SetPath(t.c_str());
}

// The folder replaces host and drive too, so it must bring its own if the path is to keep one.
void CFilePath::SetFolder(const char* folder) {
  const std::string f = folder ? folder : "";
  std::string t = f;
  if (!f.empty() && !IsSep(f.back())) t += Separator(folder);
  t += GetFileName();
  SetPath(t.c_str());
}

// The directory part already ends in a separator if there is one, so dir's leading one is dropped:
// "/a/f.txt" with "b" becomes "/a/b/f.txt".
void CFilePath::DirDown(const char* dir) {
  std::string d = dir ? dir : "";
  if (!d.empty() && IsSep(d.front())) d.erase(0, 1);
  if (d.empty()) return;
  const char sep = Separator(dir);
  std::string t = Prefix() + PartText(m_dir) + d;
  if (!IsSep(d.back())) t += sep;
  t += GetFileName();
  SetPath(t.c_str());
}

void CFilePath::DirUp() {
  // An empty directory or a lone separator has no level to remove.
  if (m_dir.size < 2) return;
  std::string d = PartText(m_dir);
  d.pop_back();  // the trailing separator
  while (!d.empty() && !IsSep(d.back())) d.pop_back();
  // From "/a/b/" the loop leaves "/a/", and from a relative "a/" it leaves nothing, so "a/f.txt"
  // becomes "f.txt".
  const std::string t = Prefix() + d + GetFileName();
  SetPath(t.c_str());
}

int CFilePath::AddRelPath(const char* rel) {
  std::string r = rel ? rel : "";
  if (!r.empty() && IsSep(r.front())) r.erase(0, 1);
  const std::string folder = GetFolder(0);
  // Tested before SetPath, so a refused call leaves the path as it was.
  if (folder.size() + r.size() > kMaxPathLength) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return 0;
  }
  SetPath((folder + r).c_str());
  return 1;
}

}  // namespace Win32Ext
