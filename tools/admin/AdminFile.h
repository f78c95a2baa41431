// Files the administration tool writes (reports, release files, path information). All writes go
// to a temporary file beside the file, which replaces it only when every write succeeded; when
// one fails (a full disk, a size limit) the run says which file and leaves it as it was.
#pragma once

#include <string>

#include "framework/base/profile/IniProfile.h"

class CAdminFileStage {
 public:
  // `keepContent`: the temporary file starts as a copy of the file, so that what the tool does
  // not write is kept; otherwise it starts empty.
  CAdminFileStage(const std::string& target, bool keepContent);
  CAdminFileStage(const CAdminFileStage&) = delete;
  CAdminFileStage& operator=(const CAdminFileStage&) = delete;
  // Removes the temporary file unless it was committed.
  ~CAdminFileStage();

  // The temporary file every write goes to (empty when it could not be made).
  const std::string& Path() const { return m_temp; }
  // Notes the result of a write; a failed one makes the commit fail.
  void Check(bool ok) {
    if (!ok) m_failed = true;
  }
  // Replaces the file with the temporary file when every write succeeded. Otherwise, or when the
  // replacement fails, writes "krvadmin: cannot write <file>: <why> ..." to standard error and
  // returns false; the file is then as it was.
  bool Commit();

 private:
  std::string m_name;    // as the caller gave it, for the message
  std::string m_target;  // the file a link names
  std::string m_temp;
  bool m_failed = false;
  // Why the file cannot be written, when known before the commit (the folder, the system's reason).
  std::string m_reason;
  bool m_committed = false;
};

// An ini file that remembers whether any write or removal failed (the profile's write calls
// give no result).
class CCheckedIniProfile : public Profile::CIniProfile {
 public:
  explicit CCheckedIniProfile(const char* path) : Profile::CIniProfile(path) {}
  bool WriteFailed() const { return m_writeFailed; }
  int RemoveKey(const char* section) override { return Note(Profile::CIniProfile::RemoveKey(section)); }
  int RemoveEntry(const char* section, const char* key) override {
    return Note(Profile::CIniProfile::RemoveEntry(section, key));
  }

 protected:
  int _WriteLong(const char* section, const char* key, LONG value, tagNumType type) override {
    return Note(Profile::CIniProfile::_WriteLong(section, key, value, type));
  }
  int _WriteLongLong(const char* section, const char* key, LONGLONG value, tagNumType type) override {
    return Note(Profile::CIniProfile::_WriteLongLong(section, key, value, type));
  }
  int _WriteString(const char* section, const char* key, const char* text) override {
    return Note(Profile::CIniProfile::_WriteString(section, key, text));
  }

 private:
  int Note(int result) {
    if (!result) m_writeFailed = true;
    return result;
  }
  bool m_writeFailed = false;
};
