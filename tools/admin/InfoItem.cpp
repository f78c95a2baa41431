/*
 * Fills one information record per module from the file's version data and from the registry. The
 * routines share the record's m_strPath: the registry look-ups set it, while the version readers
 * and IsAtLocation take it as input. LookUpRegistration therefore stores the server path first and
 * then calls ReadVersionInfo on it. Paths from the registry and from a folder scan are compared
 * through IsSamePath, because the same file can be spelled in several ways.
 */
#include "tools/admin/InfoItem.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "framework/base/profile/RegKey.h"
#include "framework/base/storage/Win32ExtStorage.h"
#include "framework/base/storage/ZEBStorageHandlerWrapper.h"
#include "framework/base/storage/ZEBStorageWrapper.h"
#include "framework/base/system/ModuleVersion.h"
#include "platform/core/Text.h"
#include "tools/admin/BuiltFileName.h"

namespace {

constexpr const char* kTypeLibraryKey = "TypeLib\\{7b4c8caf-58eb-4a33-9256-bd52917cb2f7}\\4.5\\0\\win32";

// The file name part of a path ('\\' and '/' both separate).
std::string InfoFileTitle(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Gives one spelling for a path so that two of them can be compared as plain strings. The part of
// the path that exists has its links resolved, and the rest is only tidied as text, so a missing
// file still gets a usable result.
std::string InfoCanonical(const std::string& path) {
  std::string text = path;
  // Where the platform does not treat a backslash as a separator, the whole path would count as
  // one file name without this step.
  std::replace(text.begin(), text.end(), '\\', '/');
  std::error_code ec;
  std::filesystem::path canonical = std::filesystem::weakly_canonical(text, ec);
  // If the file system reports an error, "." and ".." are still removed from the text, though
  // links stay unresolved.
  if (ec) canonical = std::filesystem::path(text).lexically_normal();
  // Trailing slashes are cut so that "/opt/krv/" equals "/opt/krv". The size test in the loop
  // keeps the root "/" from becoming empty.
  std::string result = canonical.string();
  while (result.size() > 1 && result.back() == '/') result.pop_back();
  return result;
}

}  // namespace

// The suite's module catalogue. Every row has the update and name colour flags set, no
// sub-folder, no minimum version, no version-independent ProgID and is not optional.
#define KRV_CATALOG_ROW(name, kind, progId) \
  { name, true, "", kind, true, progId, nullptr, false, nullptr }
// Loops over this table stop at the first row whose name is null, so the last row must stay last
// and no other row may have a null name.
const ModuleCatalogEntry g_ModuleCatalog[] = {
    KRV_CATALOG_ROW("Applications:", mkGroup, nullptr),
    KRV_CATALOG_ROW("korvanhost.exe", mkProgram, nullptr),
    KRV_CATALOG_ROW("Common Modules:", mkGroup, nullptr),
    KRV_CATALOG_ROW("krvutils.dll", mkInprocServer, "KRV.Utilities.4.5"),
    KRV_CATALOG_ROW("targbase.dll", mkInprocServer, "KRV.Targbase.4.5"),
    KRV_CATALOG_ROW("logpane.dll", mkInprocServer, "KRV.Logpane.4.5"),
    KRV_CATALOG_ROW("krvlib.dll", mkInprocServer, nullptr),
    KRV_CATALOG_ROW("Target Interfaces:", mkGroup, nullptr),
    KRV_CATALOG_ROW("krvtarg.dll", mkInprocServer, "KRV.TargIntf.4.5"),
    KRV_CATALOG_ROW("skiffif.dll", mkInprocServer, "KRV.SkiffTargIntf.4.5"),
    KRV_CATALOG_ROW("ostreltarg.dll", mkInprocServer, "KRV.OstrelV2TargIntf.4.5"),
    KRV_CATALOG_ROW("zirctarg.dll", mkInprocServer, "KRV.ZrCoreTargIntf.4.5"),
    KRV_CATALOG_ROW("zirctarg2.dll", mkInprocServer, "KRV.Zr2CoreTargIntf.4.5"),
    KRV_CATALOG_ROW("armjtag.dll", mkInprocServer, "KRV.ArmjtagIntf.4.5"),
    KRV_CATALOG_ROW("Add Ins:", mkGroup, nullptr),
    KRV_CATALOG_ROW("korvan.dll", mkInprocServer, "KRV.Korvan.4.5"),
    KRV_CATALOG_ROW("Storage Files:", mkGroup, nullptr),
    KRV_CATALOG_ROW("Types_KRV.dat", mkFrameworkStorage, nullptr),
    KRV_CATALOG_ROW("FlashDrv_KRV.dat", mkFrameworkStorage, nullptr),
    KRV_CATALOG_ROW("skiffif_KRV.dat", mkFrameworkStorage, nullptr),
    KRV_CATALOG_ROW("Other Files:", mkGroup, nullptr),
    KRV_CATALOG_ROW("krv.tlb", mkTypeLibrary, nullptr),
    KRV_CATALOG_ROW("Targets.zpp", mkTargetLibrary, nullptr),
    {nullptr, false, nullptr, mkGroup, false, nullptr, nullptr, false, nullptr},
};
#undef KRV_CATALOG_ROW

bool IsSamePath(const std::string& a, const std::string& b) {
  // An empty path equals nothing, not even another empty one, so an unset path does not count as a
  // match.
  if (a.empty() || b.empty()) return false;
  return InfoCanonical(a) == InfoCanonical(b);
}

void CInfoItemBase::SetAdminValues() {
  m_strDescription = kAdminDescription;
  m_productVersion.Set(4, 5, 0, 0);
  m_fileVersion.FromString(kAdminVersion);
  // The text "2.12.8" gives the first three parts and kAdminBuild the fourth, which makes
  // 2.12.8.4413.
  m_fileVersion.Set(m_fileVersion.GetMajor(), m_fileVersion.GetMinor(), m_fileVersion.GetBuild(), kAdminBuild);
  m_strPrivateBuild.clear();
  m_strSpecialBuild.clear();
}

bool ReadServerPath(Win32Ext::CRegKey& key, int kind, std::string& path) {
  if (kind == mkNetAssembly) {
    std::string codeBase;
    if (!key.QueryValue("CodeBase", codeBase) || codeBase.size() <= 8 ||
        !platform::EqualsNoCase(codeBase.substr(0, 8), "file:///"))
      return false;
    path = codeBase.substr(7);
    return true;
  }
  std::string value;
  if (!key.QueryValue(nullptr, value)) return false;
  // Each quote becomes a blank, and Trim then removes the blanks at both ends, so a quoted path
  // comes out bare.
  std::replace(value.begin(), value.end(), '"', ' ');
  path = std::string(platform::Trim(value));
  return true;
}

bool CInfoItemBase::ReadVersionInfo() {
  if (m_strPath.empty()) return false;
  // The tool itself ("krvadmin.exe", built as the program "krvadmin").
  if (platform::EqualsNoCase(BuiltFileName(InfoFileTitle(m_strPath)), "krvadmin")) {
    SetAdminValues();
    return true;
  }
  Win32Ext::CModuleVersion version;
  // Still true: a file without readable version data keeps the values the record had, and
  // CInstModsList::Scan, which stops on false, goes on to the next row.
  if (!version.ReadFileVersionInfo(m_strPath.c_str())) return true;
  m_strDescription = version.GetFileDescription();
  m_fileVersion.FromString(version.GetFileVersion().c_str());
  // The fourth part is taken from the low word of the fixed version data and replaces the one from
  // the text. With dwFileVersionLS at 0x00080014 it is 20.
  m_fileVersion.Set(m_fileVersion.GetMajor(), m_fileVersion.GetMinor(), m_fileVersion.GetBuild(),
                    version.dwFileVersionLS & 0xFFFF);
  m_productVersion.FromString(version.GetProductVersion().c_str());
  m_strPrivateBuild = version.GetPrivateBuild();
  m_strSpecialBuild = version.GetSpecialBuild();
  return true;
}

bool CInfoItemBase::LookUpRegistration() {
  // LookUpRegistration leaves this status in place even when it succeeds, so a true result says
  // that a server was found, not that it is the expected file.
  m_regStatus = rsNotHere;
  const char* progId = GetProgId();
  if (!progId || !*progId) return false;
  Win32Ext::CRegKey key;
  std::string clsid;
  if (!key.Open(HKEY_CLASSES_ROOT, (std::string(progId) + "\\CLSID").c_str(), 0, 1) || !key.QueryValue(nullptr, clsid))
    return false;
  // Stored before the server key is opened, so the CLSID stays in the record even when no server
  // path follows.
  m_strClsid = clsid;
  const int kind = GetKind();
  const char* server = kind == mkInprocServer || kind == mkNetAssembly ? "InprocServer32" : "LocalServer32";
  // The same key object is opened again here, so the ProgID's key is finished with and the values
  // below come from the server key.
  if (!key.Open(HKEY_CLASSES_ROOT, ("CLSID\\" + clsid + "\\" + server).c_str(), 0, 1)) return false;
  std::string path;
  if (!ReadServerPath(key, kind, path)) return false;
  m_strPath = path;
  std::string threading;
  if (key.QueryValue("ThreadingModel", threading)) m_strThreadingModel = threading;
  ReadVersionInfo();
  m_bViCheck = false;
  m_bViPassed = false;
  if (const char* vi = GetViProgId(); vi && *vi) {
    m_bViCheck = true;
    Win32Ext::CRegKey viKey;
    std::string viClsid;
    // The check passes when the version-independent ProgID leads to the very CLSID found above. A
    // missing key or value counts as failed, not as unchecked.
    m_bViPassed = viKey.Open(HKEY_CLASSES_ROOT, (std::string(vi) + "\\CLSID").c_str(), 0, 1) &&
                  viKey.QueryValue(nullptr, viClsid) && viClsid == m_strClsid;
  }
  return true;
}

bool CInfoItemBase::LookUpTypeLibrary() {
  m_regStatus = rsNotHere;
  Win32Ext::CRegKey key;
  std::string path;
  if (!key.Open(HKEY_CLASSES_ROOT, kTypeLibraryKey, 0, 1) || !key.QueryValue(nullptr, path)) return false;
  m_strPath = path;
  return true;
}

bool CInfoItemBase::ReadVersionText() {
  if (m_strPath.empty()) return false;
  std::ifstream file(m_strPath, std::ios::binary);
  if (!file) return false;
  char bytes[24] = {};
  file.seekg(16);
  file.read(bytes, sizeof bytes);
  // All 24 bytes must be there, so a file shorter than 40 bytes is turned down.
  if (file.gcount() != static_cast<std::streamsize>(sizeof bytes)) return false;
  // The field may fill all 24 bytes without a closing zero, hence the bounded length.
  std::string text(bytes, strnlen(bytes, sizeof bytes));
  const size_t first = text.find_first_not_of(' ');
  // A blank field is not an error: the function returns true and both versions stay as they were.
  if (first == std::string::npos) return true;
  const size_t firstEnd = text.find(' ', first);
  // With "4.5.1 4.5" the file version becomes 4.5.1 and the product version 4.5. If no blank
  // follows, the count is larger than the rest of the text and substr stops at its end.
  m_fileVersion.FromString(text.substr(first, firstEnd - first).c_str());
  if (firstEnd == std::string::npos) return true;
  const size_t second = text.find_first_not_of(' ', firstEnd);
  if (second == std::string::npos) return true;
  m_productVersion.FromString(text.substr(second, text.find(' ', second) - second).c_str());
  return true;
}

void CInfoItemBase::ReadStorageVersions(CZEBStorageHandlerWrapper* handler) {
  std::string version, product;
  // Both branches read the same five values and differ in how the file is opened. Only the other
  // branch needs the handler.
  if (GetKind() == mkStorageFile) {
    Win32Ext::CStorage storage;
    if (!storage.OpenExisting(m_strPath.c_str(), nullptr, TRUE)) return;
    storage.ReadString("Version", version, 255);
    storage.ReadString("ProdVer", product, 255);
    storage.ReadString("Description", m_strDescription, 255);
    storage.ReadString("SpecialBuild", m_strSpecialBuild, 255);
    storage.ReadString("PrivateBuild", m_strPrivateBuild, 255);
  } else {
    if (!handler || !handler->IsValid()) return;
    try {
      CZEBStorageWrapper root;
      if (!handler->OpenFile(ZEBStorageDataFile, m_strPath.c_str(), 0, 1, root)) return;
      root.ReadString("Version", version);
      root.ReadString("ProdVer", product);
      root.ReadString("Description", m_strDescription);
      root.ReadString("SpecialBuild", m_strSpecialBuild);
      root.ReadString("PrivateBuild", m_strPrivateBuild);
    } catch (...) {
      // A file the handler cannot open keeps its presence only.
      return;
    }
  }
  // Reached only when the file was opened, so a failed open leaves the versions in the record
  // unchanged.
  m_fileVersion.FromString(version.c_str());
  m_productVersion.FromString(product.c_str());
}

bool CRegComp::IsAtLocation(const std::string& location) {
  // Cleared first, so a path without a folder part leaves the flag false and no result of an
  // earlier call survives.
  m_bAtLocation = false;
  std::string folder = m_strPath;
  std::replace(folder.begin(), folder.end(), '\\', '/');
  const size_t slash = folder.find_last_of('/');
  if (slash == std::string::npos) return false;
  folder.resize(slash);
  // For "/krvlib.dll" the cut leaves an empty folder, which stands for the root and is passed as
  // "/", since IsSamePath refuses empty paths.
  m_bAtLocation = IsSamePath(location, folder.empty() ? "/" : folder);
  return m_bAtLocation;
}
