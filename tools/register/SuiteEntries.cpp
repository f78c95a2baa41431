// The suite's own key under HKEY_LOCAL_MACHINE: the sub-keys components fill when they register,
// the installation folder and release, and the folder of an installation registered before.
#include <filesystem>

#include "framework/base/profile/RegKey.h"
#include "platform/core/ShellFolders.h"
#include "platform/profile/PrivateProfile.h"
#include "tools/register/RegisterApp.h"

namespace {

// Clears the component sub-keys, writes or removes the suite's Path and Release values, and finds
// the folder of an earlier installation. The functions share no state but this registry key, which
// each one opens for itself. FindInstalledFolder reads the same Path value that UpdatePathEntry
// writes, so it has to run before the new path is stored, or it finds the new folder.
constexpr const char* kSuiteKey = "Software\\Quendra\\Korvan4\\4.5";

bool IsFolder(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

}  // namespace

int CRegisterApp::RemoveComponentKeys() {
  Win32Ext::CRegKey suite;
  const int ok = suite.Open(HKEY_LOCAL_MACHINE, kSuiteKey, 1, 0);
  if (ok) {
    // The result of each removal is dropped, so a sub-key that was not there does not fail the
    // step; ok tells only whether the suite key opened.
    for (const char* sub : {"AddOns", "CompilerAddIns", "TargIntfs", "View Server"}) suite.RemoveKey(sub, 1);
  }
  Log(ok ? "Component sub keys removed from registry\n" : "Failed to remove component sub keys from registry !\n");
  return ok;
}

int CRegisterApp::UpdatePathEntry(int reg, const std::string& workPath) {
  Win32Ext::CRegKey suite;
  int ok = suite.Open(HKEY_LOCAL_MACHINE, kSuiteKey, 1, 0);
  if (ok) ok = reg ? suite.SetValue("Path", workPath.c_str()) : suite.RemoveEntry("Path");
  Log(ok ? "Update the Path entry in registry ok\n" : "Failed to update the Path entry in registry !\n");
  return ok;
}

int CRegisterApp::UpdateReleaseEntry(int reg, const std::string& release) {
  Win32Ext::CRegKey suite;
  if (!suite.Open(HKEY_LOCAL_MACHINE, kSuiteKey, 1, 0)) return 0;
  return reg ? suite.SetValue("Release", release.c_str()) : suite.RemoveEntry("Release");
}

std::string CRegisterApp::ReadReleaseText(const std::string& workPath) {
  const std::string path = workPath + "/release.ver";
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return {};
  // Holds 31 characters and the terminator; a longer release text is cut.
  char text[32] = {};
  GetPrivateProfileString("Version", "Release", "", text, sizeof text, path.c_str());
  return text;
}

bool CRegisterApp::FindInstalledFolder(std::string& folder) {
  Win32Ext::CRegKey suite;
  std::string path;
  // Opened without creating it, so a mere lookup leaves no empty suite key behind. A Path value
  // found here wins over the ini file.
  if (suite.Open(HKEY_LOCAL_MACHINE, kSuiteKey, 0, 1) && suite.QueryValue("Path", path)) {
    folder = path;
    return true;
  }
  // The framework maker's data folder: the all-users application data has no counterpart here,
  // so only the current user's is looked at.
  const std::string userData = platform::UserApplicationDataFolder();
  if (userData.empty() || !IsFolder(userData + "/vok")) return false;
  const std::string ini = userData + "/vok/zeb.ini";
  std::error_code ec;
  if (!std::filesystem::is_regular_file(ini, ec)) return false;
  char base[261] = {};
  GetPrivateProfileString("Path", "Base", "", base, sizeof base, ini.c_str());
  // An empty or absent Base counts as no installation, and folder keeps its old value.
  if (!*base) return false;
  folder = base;
  return true;
}
