// The release files of an installation folder: release.ver (the release and, in [Modules], the
// version of each module it ships) and update.ver (an update on top, whose [Modules] come first).
// The reader, the module status rule and the report keys.
#pragma once

#include <string>

#include "framework/base/profile/IniProfile.h"
#include "tools/admin/InfoItem.h"

class CVerFileHandler {
 public:
  // Reads both files of a folder; each call starts from empty texts and clear flags.
  void Read(const std::string& location);
  // The module's version against the listed one (update.ver first) on major, minor and release.
  tagVersionStatus GetModuleStatus(const char* name, const MfcExt::CVersionNumber& version);
  // Release, Build, Update and UpdateBuild into [Main]; "(unknown)" for a missing file.
  void WriteReportKeys(Profile::CProfile& report) const;

  Profile::CIniProfile m_releaseProfile;
  Profile::CIniProfile m_updateProfile;
  std::string m_strRelease;
  bool m_bReleaseFound = false;
  bool m_bBuildFound = false;
  bool m_bUpdateFound = false;
  bool m_bUpdateBuildFound = false;
  std::string m_strBuild;
  std::string m_strUpdate;
  std::string m_strUpdateBuild;
};
