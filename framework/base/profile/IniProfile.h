// Settings in an ini file: the form users edit by hand (zeb.ini, krv.ini), so the text forms
// written here are part of what the suite shows to the outside.
//
// Sections map as follows: with a base key, a null section is the base key itself and any other
// section "base.section" (Tools.Flash); without one, a non-empty section is used as given and a
// null or empty section is the default section, else "Main". Every primitive is one call of the
// private-profile functions on the path: the file is created on the first write, and a missing
// file reads as defaults.
#pragma once

#include <string>

#include "framework/base/profile/Profile.h"
#include "platform/core/Module.h"

namespace Profile {

// The module's file (null: the running program) with everything after the last dot of its file
// name replaced by `extension` ("ini" when null or empty): /opt/korvan/bin/krvtarg.so gives
// /opt/korvan/bin/krvtarg.ini. Empty when the file name has no dot or the module is unknown.
std::string ModuleFileWithExtension(HINSTANCE module, const char* extension);

class CIniProfile : public CProfile {
 public:
  explicit CIniProfile(const char* path = nullptr, const char* defaultSection = nullptr);
  // The module's file with its extension replaced by `extension` ("ini" when null or empty).
  CIniProfile(HINSTANCE module, const char* extension, const char* defaultSection = nullptr);
  CIniProfile(const CIniProfile&) = default;
  CIniProfile& operator=(const CIniProfile&) = default;
  ~CIniProfile() override = default;

  // A null or empty path empties the path.
  void SetIniFilePath(const char* path);
  // The module's file name with everything after the last dot of its name replaced by the
  // extension ("ini" when null or empty); a file name without a dot gives the empty path.
  void SetIniFilePath(HINSTANCE module, const char* extension);
  const char* GetIniFilePath() const { return m_path.c_str(); }
  // 1 when the file exists and can be opened.
  int ExistIniFile() const;

  // The section for a null or empty section name (null or empty: none, which means "Main").
  int SetDefKey(const char* section);
  // The base key that every section is placed under (null: none). Always 1.
  int SetBaseKey(const char* base);
  int IsBaseKeySet() const { return m_hasBaseKey ? 1 : 0; }

  int IsValid() override { return ExistIniFile(); }
  int RemoveKey(const char* section) override;
  int RemoveEntry(const char* section, const char* key) override;

 protected:
  int _WriteLong(const char* section, const char* key, LONG value, tagNumType type) override;
  int _ReadLong(const char* section, const char* key, LONG defaultValue, LONG* value) override;
  int _WriteLongLong(const char* section, const char* key, LONGLONG value, tagNumType type) override;
  int _ReadLongLong(const char* section, const char* key, LONGLONG defaultValue, LONGLONG* value) override;
  int _WriteString(const char* section, const char* key, const char* text) override;
  int _ReadString(const char* section, const char* key, const char* defaultValue, char* buffer,
                  ULONG size) override;
  // Binary values are not kept in ini files: always 0.
  int _WriteBin(const char* section, const char* key, BYTE* data, ULONG size) override;
  int _ReadBin(const char* section, const char* key, BYTE* buffer, ULONG size, ULONG* read) override;

 private:
  // The ini section a profile section maps to.
  std::string MapSection(const char* section) const;
  // The stored text of a key ("" when absent), at most `limit` characters.
  std::string ReadRaw(const std::string& section, const char* key, DWORD limit) const;

  std::string m_path;
  std::string m_defaultSection;  // empty: none
  std::string m_baseKey;
  bool m_hasBaseKey = false;
};

}  // namespace Profile
