// A path text split into host, drive, directory, file name and extension, queried and edited
// part by part.
//
// Both "/" and "\" separate components, so stored paths written with backslashes keep working;
// separators that an editor adds follow its argument's style when the argument has separators,
// else the path's own ("\" for a path with a drive or a host or whose first separator is "\",
// else "/"). A text that begins with two backslashes has a
// host part (\\server), one whose second character is a colon has a drive part (C:). A path that
// begins with a separator is rooted; a POSIX path that begins with "/" is a full path.
// Nothing is normalised: repeated separators, "." and ".." and letter case stay as written.
// Paths have no fixed length limit; AddRelPath refuses results longer than the system's limit.
#pragma once

#include <string>

#include "platform/core/Module.h"
#include "platform/core/Types.h"

namespace Win32Ext {

// 1 when name is an existing file (not a folder).
int ExistFile(const char* name);

// A stored name for the file system: backslashes become slashes.
std::string NativePath(const char* name);

// The longest path AddRelPath composes (the system's path limit less the terminator).
inline constexpr size_t kMaxPathLength = 4095;

class CFilePath {
 public:
  explicit CFilePath(const char* path = nullptr);
  explicit CFilePath(HINSTANCE module);
  CFilePath(const CFilePath& other);
  CFilePath& operator=(const CFilePath& other);

  // Null or empty: the path becomes empty. Otherwise one leading and one trailing double quote
  // are dropped (each on its own), and the rest is taken and divided into parts.
  void SetPath(const char* path);
  // The file name of a module (the running program for nullptr).
  void SetInstancePath(HINSTANCE module);
  // The current folder, with a final separator.
  void SetCurrFolder();
  // The places of the original's Windows and system folders: "/" and "/usr/lib".
  void SetWindowsFolder();
  void SetSystemFolder();

  // The whole text; null for an object that never had a text.
  const char* GetPath() const { return m_hasText ? m_text.c_str() : nullptr; }
  operator const char*() const { return GetPath(); }

  ULONG GetHostSize() const { return m_host.size; }
  ULONG GetDriveSize() const { return m_drive.size; }
  ULONG GetDirSize() const { return m_dir.size; }
  ULONG GetFileSize() const { return m_file.size; }
  ULONG GetExtSize() const { return m_ext.size; }

  // A host or drive and a file name, or a rooted POSIX directory ("/...") and a file name.
  int IsFullPath() const;
  // A directory and a file name (also true for full paths).
  int IsRelPath() const;
  int ExistFile() const;

  // Part getters. The buffer forms give 0 and leave the buffer untouched when it is too small.
  int GetHost(char* buffer, ULONG length) const;  // the server name without the backslashes
  void GetHost(std::string& out) const { out = GetHost(); }
  std::string GetHost() const;
  int GetDrive(char* buffer, ULONG length) const;  // the letter alone
  void GetDrive(std::string& out) const { out = GetDrive(); }
  std::string GetDrive() const;
  int GetDir(char* buffer, ULONG length) const;  // without one leading and the final separator
  void GetDir(std::string& out) const { out = GetDir(); }
  std::string GetDir() const;
  int GetFile(char* buffer, ULONG length) const;  // the file name without extension
  void GetFile(std::string& out) const { out = GetFile(); }
  std::string GetFile() const;
  int GetExt(char* buffer, ULONG length) const;  // without the dot
  void GetExt(std::string& out) const { out = GetExt(); }
  std::string GetExt() const;
  // Host or drive, then the directory; with noSlash the directory's final separator is left off.
  int GetFolder(char* buffer, ULONG length, int noSlash = 0) const;
  void GetFolder(std::string& out, int noSlash = 0) const { out = GetFolder(noSlash); }
  std::string GetFolder(int noSlash = 0) const;
  // File name and extension.
  int GetFileName(char* buffer, ULONG length) const;
  void GetFileName(std::string& out) const { out = GetFileName(); }
  std::string GetFileName() const;

  // Part editors: each composes a new text and sets it.
  void SetHost(const char* host);
  void SetDrive(const char* drive);
  // An empty directory makes the directory the root.
  void SetDir(const char* dir);
  void SetFile(const char* file);
  void SetExt(const char* ext);
  void SetFileName(const char* name);
  // An empty folder leaves file name and extension alone.
  void SetFolder(const char* folder);
  // An empty name changes nothing.
  void DirDown(const char* dir);
  void DirUp();
  // The folder, then rel without one leading separator, in place of file name and extension.
  // 0 and no change when the result would be longer than kMaxPathLength; else 1.
  int AddRelPath(const char* rel);

 private:
  struct Part {
    size_t pos = 0;
    ULONG size = 0;
  };

  void Scan();
  void Clear();
  std::string PartText(const Part& p) const { return p.size ? m_text.substr(p.pos, p.size) : std::string(); }
  std::string Prefix() const { return m_host.size ? PartText(m_host) : PartText(m_drive); }
  char Separator(const char* argument = nullptr) const;

  std::string m_text;
  bool m_hasText = false;
  Part m_host, m_drive, m_dir, m_file, m_ext;
};

}  // namespace Win32Ext
