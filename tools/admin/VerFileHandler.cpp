/*
 * Reads the two version files of a folder and judges modules against them. Read points each
 * profile at its file and sets the found flags; GetModuleStatus later queries the same profiles,
 * each only when its flag is set. Until Read has found a file, modules count as not listed and the
 * report keys are "(unknown)".
 */
#include "tools/admin/VerFileHandler.h"

#include <filesystem>

namespace {

constexpr ULONG kVerTextSize = 32;  // 31 characters and the terminator

bool VerFileExists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

}  // namespace

void CVerFileHandler::Read(const std::string& location) {
  std::string folder = location;
  // The file names are appended directly, hence the slash; an empty location becomes the root
  // folder.
  if (folder.empty() || folder.back() != '/') folder += '/';
  m_bReleaseFound = m_bBuildFound = m_bUpdateFound = m_bUpdateBuildFound = false;
  m_strRelease.clear();
  m_strBuild.clear();
  m_strUpdate.clear();
  m_strUpdateBuild.clear();

  const std::string release = folder + "release.ver";
  if (VerFileExists(release)) {
    m_releaseProfile.SetIniFilePath(release.c_str());
    m_releaseProfile.Read("Version", "Release", "", m_strRelease, kVerTextSize);
    // The flag stands for the file, not for the key: it is set whatever text was read.
    m_bReleaseFound = true;
    m_releaseProfile.Read("Version", "Build", "", m_strBuild, kVerTextSize);
    m_bBuildFound = true;
    std::string product;
    m_releaseProfile.Read("Version", "Product", "", product, kVerTextSize);
  }
  const std::string update = folder + "update.ver";
  if (VerFileExists(update)) {
    m_updateProfile.SetIniFilePath(update.c_str());
    m_updateProfile.Read("Version", "Update", "", m_strUpdate, kVerTextSize);
    m_bUpdateFound = true;
    m_updateProfile.Read("Version", "Build", "", m_strUpdateBuild, kVerTextSize);
    m_bUpdateBuildFound = true;
  }
}

tagVersionStatus CVerFileHandler::GetModuleStatus(const char* name, const MfcExt::CVersionNumber& version) {
  if (!name || !*name) return vsNotListed;
  std::string listed;
  if (m_bUpdateFound) m_updateProfile.Read("Modules", name, "", listed, kVerTextSize);
  // release.ver is asked only when update.ver gave no text. An entry that is no valid version ends
  // as not listed, without a second look-up.
  if (listed.empty() && m_bReleaseFound) m_releaseProfile.Read("Modules", name, "", listed, kVerTextSize);
  MfcExt::CVersionNumber expected;
  expected.FromString(listed.c_str());
  if (!expected.IsValid()) return vsNotListed;
  // The order is the module's against the listed one: 4.5.1 against a listed 4.5.2 is negative and
  // gives vsOlder.
  const int order = version.Compare(expected, TRUE, FALSE);
  if (order == 0) return vsMatch;
  return order < 0 ? vsOlder : vsNewer;
}

void CVerFileHandler::WriteReportKeys(Profile::CProfile& report) const {
  report.WriteString("Main", "Release", m_bReleaseFound ? m_strRelease.c_str() : "(unknown)");
  report.WriteString("Main", "Build", m_bBuildFound ? m_strBuild.c_str() : "(unknown)");
  report.WriteString("Main", "Update", m_bUpdateFound ? m_strUpdate.c_str() : "(unknown)");
  report.WriteString("Main", "UpdateBuild", m_bUpdateBuildFound ? m_strUpdateBuild.c_str() : "(unknown)");
}
