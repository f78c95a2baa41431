// A walker over the directory entries that match a search pattern ("folder/*.hex").
//
// The last component of the pattern is a mask with "*" and "?", matched without regard to letter
// case as the suite's stored patterns expect ("*.*" matches every name). Like the system search it
// stands in for, the entries "." and ".." are among the matches. The matches are taken when the
// search opens, in name order.
#pragma once

#include <string>
#include <vector>

#include "platform/core/Types.h"

namespace Win32Ext {

inline constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x01;
inline constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;

// True when name matches the mask ("*" any run, "?" one character), case-blind.
bool MatchFileMask(const char* mask, const char* name);

class CDirWalker {
 public:
  CDirWalker() = default;
  CDirWalker(const CDirWalker&) = delete;
  CDirWalker& operator=(const CDirWalker&) = delete;
  virtual ~CDirWalker() { Reset(); }

  // With no search open: opens one and makes its first match current; otherwise advances (the
  // pattern is then not used). Non-zero when there is a current entry.
  int FindNext(const char* pattern);
  // Advances until an entry that is not a folder; 0 when none is left.
  int FindNextFileA(const char* pattern);
  // Advances until a folder whose name does not begin with a dot; 0 when none is left.
  int FindNextSubDir(const char* pattern);
  // Closes the search and clears the entry.
  void Reset();

  const char* GetFileName() const { return m_name.c_str(); }
  // There are no 8.3 names here: always the empty text, as the system gives for a name that
  // needs no alternate form.
  const char* GetShortFileName() const { return ""; }
  DWORD GetAttributes() const { return m_attributes; }
  int IsDirectory() const { return (m_attributes & FILE_ATTRIBUTE_DIRECTORY) ? 1 : 0; }
  int IsReadOnly() const { return (m_attributes & FILE_ATTRIBUTE_READONLY) ? 1 : 0; }
  const FILETIME* GetCreationTime() const { return &m_creation; }
  const FILETIME* GetLastAccessTime() const { return &m_access; }
  const FILETIME* GetLastWriteTime() const { return &m_write; }

 private:
  bool Load(size_t index);

  bool m_open = false;
  std::string m_folder;
  std::vector<std::string> m_matches;
  size_t m_next = 0;
  std::string m_name;
  DWORD m_attributes = 0;
  FILETIME m_creation{}, m_access{}, m_write{};
};

}  // namespace Win32Ext
