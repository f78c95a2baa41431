// A stored file path split into its parts (server, drive, folders, file name, extension), with
// conversion between a full path and one relative to a base folder. Backslashes and slashes both
// separate on input; a path is composed with the separator given at construction. A path that
// starts with a single separator is a full POSIX path: it has a root of its own and is made
// relative only to a base under the same root.
#pragma once

#include <string>
#include <vector>

namespace krvutils {

class CFilePath2 {
 public:
  explicit CFilePath2(char separator = '/') : separator_(separator) {}
  virtual ~CFilePath2() = default;

  void Reset();
  // False when a component is longer than 259 bytes (the parts read so far are kept).
  bool Parse(const std::string& text);
  void AddFolder(const std::string& folder) { folders_.push_back(folder); }
  void RemoveLastFolder() {
    if (!folders_.empty()) folders_.pop_back();
  }
  std::string GetPath() const;
  // This full file path relative to the folders of base, into out.
  bool MakeRelative(const CFilePath2& base, CFilePath2& out) const;
  // This relative path resolved against the folders of base, into out.
  bool MakeAbsolute(const CFilePath2& base, CFilePath2& out) const;
  void CopyFrom(const CFilePath2& other);
  bool Equals(const CFilePath2& other) const;

  // A server, a drive or a POSIX root, and a file name.
  bool IsAbsoluteFilePath() const { return HasRoot() && !fileName_.empty(); }
  bool HasRoot() const { return !server_.empty() || !drive_.empty() || rooted_; }

  const std::string& Server() const { return server_; }
  const std::string& Drive() const { return drive_; }
  const std::vector<std::string>& Folders() const { return folders_; }
  bool Relative() const { return relative_; }
  const std::string& FileName() const { return fileName_; }
  const std::string& Extension() const { return extension_; }

 private:
  bool SameRoot(const CFilePath2& other) const;

  char separator_;
  std::string server_;
  std::string drive_;
  std::vector<std::string> folders_;
  bool relative_ = false;
  bool rooted_ = false;  // starts with one separator and has no drive or server
  std::string fileName_;
  std::string extension_;
};

}  // namespace krvutils
