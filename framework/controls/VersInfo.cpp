#include "framework/controls/VersInfo.h"

#include <filesystem>

#include "framework/base/InstallPaths.h"
#include "framework/base/ModuleVersion.h"
#include "platform/profile/PrivateProfile.h"
#include "platform/registry/Registry.h"

namespace {

std::string MachineText(const char* name) {
  char buffer[129] = {};
  DWORD size = sizeof buffer - 1;
  if (RegGetValue(HKEY_LOCAL_MACHINE, kZEBRegistryKey, name, RRF_RT_REG_SZ, nullptr, buffer,
                  &size) != ERROR_SUCCESS) {
    return {};
  }
  return buffer;
}

std::string VerFileText(const std::string& path, const char* key) {
  char buffer[33] = {};
  GetPrivateProfileString("Version", key, "", buffer, sizeof buffer, path.c_str());
  return buffer;
}

}  // namespace

CZEBVersInfo::CZEBVersInfo(HMODULE module) {
  ReadVersionInfo(module ? module : platform::ModuleFromAddress(reinterpret_cast<const void*>(&MachineText)));
}

void CZEBVersInfo::ReadVersionInfo(HMODULE module) {
  Win32Ext::CModuleVersion resource;
  if (!resource.ReadFileVersionInfo(module)) return;
  resource.GetValue("ProductVersion", m_version);
  if (std::string release = MachineText("Release"); !release.empty()) m_version = release;
  if (std::string update = MachineText("Update"); !update.empty()) m_update = update;
  std::string folder;
  if (!QueryZEBPath(folder) || folder.empty()) return;
  if (folder.back() != '/' && folder.back() != '\\') folder += '/';
  std::error_code ec;
  if (std::filesystem::exists(folder + "release.ver", ec)) {
    if (std::string release = VerFileText(folder + "release.ver", "Release"); !release.empty()) {
      m_version = release;
      m_update.clear();
    }
    if (std::string update = VerFileText(folder + "update.ver", "Update"); !update.empty()) m_update = update;
  }
  if (m_update.empty()) m_update = "(none)";
  resource.GetValue("ProductName", m_productName);
  resource.GetValue("LegalCopyright", m_legalCopyright);
  resource.GetValue("CompanyName", m_companyName);
  resource.GetValue("Comments", m_comments);
}
