// The external flash database ExtFlash.dat: an ini file with one section per external flash chip,
// named "<family>.<vendor>_<chip>[_<chip 2>[_<chip 3>]]" in upper-case hex digits. A section is
// found when its "Name" is not empty; "Alias" names the section that gives everything else;
// "BurstSize", the nine time-outs and the sector layout ("Bank%d", else "Size%d": size, count,
// optionally the word dummy) complete it. The flash modules read it through this handler.
#pragma once

#include <string>
#include <vector>

#include "framework/base/profile/IniProfile.h"

// One layout entry: count sectors of size bytes; dummy sectors are unusable.
struct ExtFlashBank {
  ULONG size = 0;
  ULONG count = 0;
  bool dummy = false;
};

class CExtFlashDatHandler {
 public:
  static constexpr const char* kFileName = "ExtFlash.dat";
  static constexpr ULONG kNameLength = 32;

  // Takes the path; true when the file exists.
  bool Open(const char* path);
  void Close() { m_profile.SetIniFilePath(nullptr); }
  bool IsOpen() const { return m_profile.ExistIniFile() != 0; }
  const char* GetPath() const { return m_profile.GetIniFilePath(); }

  // The text of the key, cut to maxLength characters; empty when missing.
  std::string ReadString(const char* section, const char* key, ULONG maxLength = 255) const;
  // true with the value when the key holds a number in the framework's syntax.
  bool ReadNumber(const char* section, const char* key, ULONG& value) const;
  // The section's chip name; a section is found only when it is not empty.
  std::string ChipName(const char* section) const { return ReadString(section, "Name", kNameLength); }
  // The sector layout of the section: the key numbers count the sectors defined so far; the first
  // missing, empty or zero-size entry ends it. A count that is missing or unreadable is 1.
  std::vector<ExtFlashBank> ReadLayout(const char* section) const;

 private:
  mutable Profile::CIniProfile m_profile;
};
