/*
 * Reads the version resource of a file and collects product details from it, the registry and
 * version files in the install folder. InfoFromFile loads and checks the resource, and
 * GetInfoString answers from that loaded copy, so it returns null until a load has succeeded.
 * ReadVersionInfo builds on both and lets later sources override earlier ones.
 */
#include "framework/controls/VersInfo.h"

#include <cstring>
#include <filesystem>

#include "framework/base/wrappers/InstallPaths.h"
#include "platform/profile/PrivateProfile.h"
#include "platform/registry/Registry.h"
#include "platform/resources/Resources.h"

namespace {

constexpr DWORD kVersInfoFixedSize = 52;
// An exclusive bound: a structure version of 0x29 itself is refused.
constexpr DWORD kVersInfoMinStrucVersion = 0x29;
// Strings are looked up in this one block only; a file that has just a block for another language
// yields empty texts.
constexpr const char* kVersInfoStrings = "\\StringFileInfo\\040904B0\\";

// A REG_SZ value of HKEY_LOCAL_MACHINE with at most `limit` characters; empty when absent.
std::string VersInfoMachineText(const char* key, const char* name, DWORD limit) {
  // The extra byte is for the terminator. A value that does not fit makes RegGetValue fail, so it
  // comes back empty rather than cut off.
  std::vector<char> buffer(limit + 1, '\0');
  DWORD size = limit + 1;
  if (RegGetValue(HKEY_LOCAL_MACHINE, key, name, RRF_RT_REG_SZ, nullptr, buffer.data(), &size) != ERROR_SUCCESS)
    return {};
  return std::string(buffer.data(), strnlen(buffer.data(), limit));
}

std::string VersInfoFileText(const std::string& path, const char* key) {
  // Room for 32 characters and the terminator; longer values are cut off.
  char buffer[33] = {};
  GetPrivateProfileString("Version", key, "", buffer, sizeof buffer, path.c_str());
  return buffer;
}

}  // namespace

BOOL CFileVersionInfo::InitInfo(const char* path) {
  m_path = path != nullptr ? path : "";
  return InfoFromFile(m_path.c_str());
}

// Inlining would make the return address that of the caller's caller, possibly in another module.
// The address is taken here and the resolved module passed on for the same reason.
__attribute__((noinline)) BOOL CFileVersionInfo::InitInfo(HMODULE module) {
  return InitInfoOfModule(module != nullptr ? module : platform::ModuleFromAddress(__builtin_return_address(0)));
}

BOOL CFileVersionInfo::InitInfoOfModule(HMODULE module) {
  char name[1022] = {};
  if (GetModuleFileName(module, name, sizeof name) == 0) return FALSE;
  return InitInfo(static_cast<const char*>(name));
}

BOOL CFileVersionInfo::InfoFromFile(const char* path) {
  // Cleared first, so that a failed load cannot leave GetInfoString answering for the previous
  // file.
  m_bInit = FALSE;
  m_resource.clear();
  if (path == nullptr) return FALSE;
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSize(path, &handle);
  if (size == 0) return FALSE;
  m_resource.assign(size, 0);
  if (!GetFileVersionInfo(path, handle, size, m_resource.data())) return FALSE;
  LPVOID fixed = nullptr;
  UINT length = 0;
  // The returned pointer lies inside m_resource. The length check guarantees that the copy below
  // stays within the block.
  if (!VerQueryValue(m_resource.data(), "\\", &fixed, &length) || fixed == nullptr || length != kVersInfoFixedSize)
    return FALSE;
  VS_FIXEDFILEINFO info;
  std::memcpy(&info, fixed, sizeof info);
  if (info.dwSignature != VS_FFI_SIGNATURE || info.dwStrucVersion <= kVersInfoMinStrucVersion) return FALSE;
  m_fixed = info;
  m_bInit = TRUE;
  return TRUE;
}

const char* CFileVersionInfo::GetInfoString(const char* valuePath) {
  if (!m_bInit || valuePath == nullptr) return nullptr;
  LPVOID value = nullptr;
  UINT length = 0;
  if (!VerQueryValue(m_resource.data(), valuePath, &value, &length) || value == nullptr || length == 0) return nullptr;
  const char* text = static_cast<const char*>(value);
  // The text is copied into the object, so the returned pointer is good only until the next
  // successful lookup replaces it. An empty value counts as absent.
  m_lastString.assign(text, strnlen(text, length));
  if (m_lastString.empty()) return nullptr;
  return m_lastString.c_str();
}

__attribute__((noinline)) const char* CFileVersionInfo::GetInfoString(UINT pathStringId) {
  std::string path;
  if (!platform::LoadStringText(platform::ModuleFromAddress(__builtin_return_address(0)), pathStringId, path))
    return nullptr;
  return GetInfoString(path.c_str());
}

__attribute__((noinline)) CZEBVersInfo::CZEBVersInfo(HMODULE module) {
  ReadVersionInfo(module != nullptr ? module : platform::ModuleFromAddress(__builtin_return_address(0)));
}

// The version comes from the resource, then the registry, then release.ver, the last non-empty one
// winning: 4.0, 4.5 and 4.6 in that order give 4.6.
int CZEBVersInfo::ReadVersionInfo(HMODULE module) {
  constexpr const char* kMachineKey = "Software\\Microsoft\\Windows NT\\CurrentVersion";
  m_userName = VersInfoMachineText(kMachineKey, "RegisteredOwner", 126);
  m_userCompany = VersInfoMachineText(kMachineKey, "RegisteredOrganization", 126);
  if (!InitInfoOfModule(module)) return 0;
  // Returns a copy, because the next lookup overwrites the buffer behind GetInfoString's pointer.
  auto value = [this](const char* name) {
    const char* text = GetInfoString((std::string(kVersInfoStrings) + name).c_str());
    return std::string(text != nullptr ? text : "");
  };
  m_version = value("ProductVersion");
  if (std::string release = VersInfoMachineText(kZEBRegistryKey, "Release", 128); !release.empty()) m_version = release;
  if (std::string update = VersInfoMachineText(kZEBRegistryKey, "Update", 128); !update.empty()) m_update = update;
  std::string folder;
  // Without an install folder the reading ends here, before the product name and the other texts
  // below are fetched.
  if (!QueryZEBPath(folder) || folder.empty()) return 0;
  if (folder.back() != '/' && folder.back() != '\\') folder += '/';
  std::error_code ec;
  if (std::filesystem::exists(folder + "release.ver", ec)) {
    if (std::string release = VersInfoFileText(folder + "release.ver", "Release"); !release.empty()) {
      m_version = release;
      // A release from the file discards the registry's update, which would otherwise be shown
      // beside a different release; update.ver may then supply a new one, else it becomes
      // "(none)".
      m_update.clear();
    }
    if (std::filesystem::exists(folder + "update.ver", ec)) {
      if (std::string update = VersInfoFileText(folder + "update.ver", "Update"); !update.empty()) m_update = update;
    }
  }
  if (m_update.empty()) m_update = "(none)";
  m_productName = value("ProductName");
  m_legalCopyright = value("LegalCopyright");
  m_companyName = value("CompanyName");
  m_comments = value("Comments");
  return 0;
}
