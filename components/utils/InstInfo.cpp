/*
 * Resolves the folders and files of an installation by trying candidates in a fixed order and
 * keeping the first that exists on disk. The methods that answer from the cached strings take the
 * object lock and call LookUp first, which does its work only while base_ is empty. An empty
 * string means "not available" throughout: Join passes it on, IsFolder rejects it and Answer turns
 * it into S_FALSE. The Create methods make a folder, note it in the registry where needed and then
 * repeat the matching lookup, so that the cached strings follow the change.
 */
#include "components/utils/InstInfo.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "components/utils/Guard.h"
#include "components/utils/ObjectHelpers.h"
#include "framework/base/comext/AtlExtVariant.h"
#include "framework/base/profile/RegKey.h"
#include "framework/base/wrappers/InstallPaths.h"
#include "platform/com/Module.h"
#include "platform/core/ShellFolders.h"
#include "platform/core/Text.h"
#include "platform/profile/PrivateProfile.h"

namespace krvutils {
namespace {

namespace fs = std::filesystem;

// The product folder name: "KRV %d.%d" of the product version.
constexpr const char* kProductVersion = "4.5";
constexpr const char* kProductFolder = "KRV 4.5";

// The position of a name is the path id GetPath accepts, so the order must match the switch in
// PathOfId: "Temp" is 4 and "CpuDbs" is 6.
const char* const kPathNames[CoZEBInstInfo::kPathIds] = {
    "Base", "AppData", "UserData", "ZebIni", "Temp", "Help", "CpuDbs",
    "Targets", "Log", "Workspaces", "Samples", "Macros", "Html", "VokData"};

// The error_code overload makes a missing or unreadable path answer false instead of throwing.
bool IsFolder(const std::string& path) {
  std::error_code ec;
  return !path.empty() && fs::is_directory(path, ec);
}

// An empty folder stays empty, also through nested calls; otherwise an unknown data folder would
// yield a path at the file system root, such as "/krv.ini".
std::string Join(const std::string& folder, const std::string& name) {
  if (folder.empty()) return {};
  return folder + "/" + name;
}

// A value below the suite's key of the current user or the machine; empty when missing.
std::string RegValue(HKEY root, const char* name) {
  Win32Ext::CRegKey key;
  std::string value;
  if (!key.Open(root, kZEBRegistryKey, 0, 1) || !key.QueryValue(name, value)) return {};
  return value;
}

// An empty value removes the entry instead of storing an empty text.
bool WriteRegValue(HKEY root, const char* name, const std::string& value, int create) {
  Win32Ext::CRegKey key;
  if (!key.Open(root, kZEBRegistryKey, create, 0)) return false;
  return value.empty() ? key.RemoveEntry(name) != 0 : key.SetValue(name, value.c_str()) != 0;
}

// The limit includes the terminating zero, so 260 leaves room for 259 bytes and a longer value is
// cut. The final resize drops the unused rest of the buffer.
std::string IniValue(const std::string& ini, const char* section, const char* key, DWORD limit) {
  if (ini.empty()) return {};
  std::string buffer(limit, '\0');
  const DWORD n = GetPrivateProfileString(section, key, "", buffer.data(), limit, ini.c_str());
  buffer.resize(n);
  return buffer;
}

// The first candidate that exists as a folder; empty when none does.
std::string FirstFolder(std::initializer_list<std::string> candidates) {
  // The whole candidate list is built before this loop starts, so every registry value is read
  // even when the first one fits.
  for (const std::string& candidate : candidates)
    if (IsFolder(candidate)) return candidate;
  return {};
}

// On an empty path the caller's pointer is left untouched.
HRESULT Answer(const std::string& path, BSTR* out) {
  if (path.empty()) return S_FALSE;
  HRESULT hr = platform::Bstr(path).CopyTo(out);
  return FAILED(hr) ? hr : S_OK;
}

}  // namespace

void CoZEBInstInfo::LookUpUserData() {
  userData_ = FirstFolder({RegValue(HKEY_CURRENT_USER, "UserData"), RegValue(HKEY_LOCAL_MACHINE, "UserData"),
                           Join(Join(platform::PersonalDocumentsFolder(), "Quendra"), kProductFolder)});
}

void CoZEBInstInfo::LookUpAppData() {
  appData_ = FirstFolder({RegValue(HKEY_CURRENT_USER, "AppData"), RegValue(HKEY_LOCAL_MACHINE, "AppData"),
                          Join(Join(platform::UserApplicationDataFolder(), "Quendra"), kProductFolder)});
}

// There is no default folder among these candidates: the folder is found only through a registry
// value, so CreateVokData has to write one even for its default location.
void CoZEBInstInfo::LookUpVokData() {
  vokData_ = FirstFolder({RegValue(HKEY_CURRENT_USER, "VokData"), RegValue(HKEY_LOCAL_MACHINE, "VokData")});
}

// Needs userData_ and appData_ to be settled, because the last two candidates lie in those
// folders.
void CoZEBInstInfo::LookUpIni() {
  ini_.clear();
  for (const std::string& candidate : {RegValue(HKEY_CURRENT_USER, "ZebIni"), RegValue(HKEY_LOCAL_MACHINE, "ZebIni"),
                                       Join(userData_, "krv.ini"), Join(appData_, "krv.ini")}) {
    if (IsFile(candidate)) {
      ini_ = candidate;
      return;
    }
  }
}

void CoZEBInstInfo::LookUp() {
  // A non-empty base_ marks the lookup as done.
  if (!base_.empty()) return;
  base_ = RegValue(HKEY_LOCAL_MACHINE, "Path");
  if (base_.empty()) base_ = fs::path(platform::ThisModulePath()).parent_path().string();
  LookUpUserData();
  LookUpAppData();
  LookUpVokData();
  LookUpIni();
  // The Base entry can override the installation folder only now, since the ini file is itself
  // found through the data folders. A value that is not an existing folder is ignored.
  const std::string iniBase = IniValue(ini_, "Path", "Base", 260);
  if (IsFolder(iniBase)) base_ = iniBase;
}

// Tries the ini entry, then the places the flags allow, then the subfolder of base_, and at last
// answers base_ itself. For "Macros" (id 11) that is the ini, userData_/Macros, appData_/Macros,
// base_/Macros, base_.
std::string CoZEBInstInfo::NamedLookUp(const std::string& name, bool machine, bool userData, bool appData) {
  const std::string fromIni = IniValue(ini_, "Path", name.c_str(), 260);
  if (IsFolder(fromIni)) return fromIni;
  if (machine) {
    const std::string value = RegValue(HKEY_LOCAL_MACHINE, name.c_str());
    if (IsFolder(value)) return value;
  }
  if (userData && IsFolder(Join(userData_, name))) return Join(userData_, name);
  if (appData && IsFolder(Join(appData_, name))) return Join(appData_, name);
  if (IsFolder(Join(base_, name))) return Join(base_, name);
  return base_;
}

std::string CoZEBInstInfo::PathOfId(int id) {
  switch (id) {
    case 0: return base_;
    case 1: return appData_.empty() ? base_ : appData_;
    case 2: return userData_;
    // The fallback path is answered without testing that the file exists.
    case 3: return ini_.empty() ? Join(base_, "krv.ini") : ini_;
    case 4: {
      const std::string fromIni = IniValue(ini_, "Path", "Temp", 260);
      if (IsFolder(fromIni)) return fromIni;
      if (IsFolder(Join(userData_, "Temp"))) return Join(userData_, "Temp");
      if (IsFolder(Join(appData_, "Temp"))) return Join(appData_, "Temp");
      // The system's temporary folder is the last resort. Its answer gets a trailing slash, unlike
      // the candidates above, and a failure gives an empty text.
      std::error_code ec;
      const std::string temp = fs::temp_directory_path(ec).string();
      return ec ? std::string() : temp + "/";
    }
    case 5: case 12: return NamedLookUp(kPathNames[id], false, false, false);
    case 6: return NamedLookUp(kPathNames[id], true, false, false);
    case 13: return vokData_.empty() ? base_ : vokData_;
    default: return NamedLookUp(kPathNames[id], false, true, true);  // 7 to 11
  }
}

// Only composes the text, for example <documents>/Quendra/KRV 4.5; whether the folder exists is
// not tested.
std::string CoZEBInstInfo::DefUserData(bool personal) const {
  const std::string documents = personal ? platform::PersonalDocumentsFolder() : platform::UserApplicationDataFolder();
  return Join(Join(documents, "Quendra"), kProductFolder);
}

std::string CoZEBInstInfo::DefAppData() const {
  return Join(Join(platform::UserApplicationDataFolder(), "Quendra"), kProductFolder);
}

// Has no version folder, unlike the other two defaults.
std::string CoZEBInstInfo::DefVokData() const { return Join(platform::UserApplicationDataFolder(), "Quendra"); }

// Reads release.ver on each call. A missing file gives S_FALSE, while a missing key in it gives an
// empty text.
HRESULT CoZEBInstInfo::ReleaseText(const char* key, BSTR* text) {
  if (!text) return E_POINTER;
  return GuardUnexpected([&] {
    auto lock = LockObject();
    LookUp();
    const std::string release = Join(base_, "release.ver");
    if (!IsFile(release)) return S_FALSE;
    return platform::Bstr(IniValue(release, "Version", key, 32)).CopyTo(text);
  });
}

HRESULT CoZEBInstInfo::GetBuild(LONG* build) {
  if (!build) return E_POINTER;
  return GuardUnexpected([&] {
    auto lock = LockObject();
    LookUp();
    const std::string release = Join(base_, "release.ver");
    if (!IsFile(release)) return S_FALSE;
    *build = static_cast<LONG>(GetPrivateProfileInt("Version", "Build", 0, release.c_str()));
    return S_OK;
  });
}

HRESULT CoZEBInstInfo::GetPath(VARIANT path, BSTR* result) {
  if (!result) return E_POINTER;
  return GuardUnexpected([&] {
    auto lock = LockObject();
    LookUp();
    // A text is always taken as a name, so "3" is not path id 3. An unknown name is searched in
    // all places and ends at base_ when nothing matches.
    if (path.vt == VT_BSTR) {
      const std::string name = platform::BstrToUtf8(path.bstrVal);
      if (name.empty()) return E_INVALIDARG;
      for (int id = 0; id < kPathIds; ++id)
        if (platform::EqualsNoCase(name, kPathNames[id])) return Answer(PathOfId(id), result);
      return Answer(NamedLookUp(name, true, true, true), result);
    }
    DWORD id = 0;
    // An id of -1 arrives here as 0xFFFFFFFF and is an invalid argument, whereas any other id from
    // 14 up gives S_FALSE.
    if (!AtlExt::GetDwordFromVariant(path, id) || id == 0xFFFFFFFFu) return E_INVALIDARG;
    if (id >= static_cast<DWORD>(kPathIds)) return S_FALSE;
    return Answer(PathOfId(static_cast<int>(id)), result);
  });
}

HRESULT CoZEBInstInfo::CheckCompReg(BSTR progId, LONG* registered) {
  if (!registered) return E_POINTER;
  const std::string name = Text(progId);
  if (name.empty()) return E_INVALIDARG;
  // The leading :: in the next call picks the free function; without it the name would find this
  // method.
  auto lock = LockObject();
  *registered = ::CheckCompReg(name.c_str()) ? 1 : 0;
  return *registered ? S_OK : S_FALSE;
}

HRESULT CoZEBInstInfo::GetProductVersion(BSTR* text) {
  if (!text) return E_POINTER;
  return platform::Bstr(kProductVersion).CopyTo(text);
}

HRESULT CoZEBInstInfo::CheckUserData(LONG* known) {
  if (!known) return E_POINTER;
  return GuardUnexpected([&] {
    auto lock = LockObject();
    *known = 0;
    LookUp();
    if (userData_.empty()) return S_FALSE;
    *known = 1;
    return S_OK;
  });
}

HRESULT CoZEBInstInfo::GetDefUserDataPath(LONG personal, BSTR* path) {
  if (!path) return E_POINTER;
  return GuardUnexpected([&] { return Answer(DefUserData(personal != 0), path); });
}

HRESULT CoZEBInstInfo::GetDefAppDataPath(BSTR* path) {
  if (!path) return E_POINTER;
  return GuardUnexpected([&] { return Answer(DefAppData(), path); });
}

HRESULT CoZEBInstInfo::GetDefVokDataPath(BSTR* path) {
  if (!path) return E_POINTER;
  return GuardUnexpected([&] { return Answer(DefVokData(), path); });
}

// Reads the registry directly, so the answer can differ from the cached folder and may name one
// that does not exist.
HRESULT CoZEBInstInfo::GetRegEntry(LONG currentUser, const char* name, BSTR* path) {
  if (!path) return E_POINTER;
  return GuardUnexpected([&] {
    auto lock = LockObject();
    return Answer(RegValue(currentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE, name), path);
  });
}

// Does not refresh the cached folders, so GetPath goes on answering the earlier ones once LookUp
// has run.
HRESULT CoZEBInstInfo::SetRegEntry(LONG currentUser, const char* name, BSTR path) {
  return GuardUnexpected([&] {
    const std::string value = Text(path);
    auto lock = LockObject();
    return WriteRegValue(currentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE, name, value, 0) ? S_OK : S_FALSE;
  });
}

bool CoZEBInstInfo::MakeDataFolder(const std::string& folder) {
  std::error_code ec;
  if (folder.empty()) return false;
  // The error code is not looked at; the folder test after it decides, so a folder that already
  // exists passes too.
  fs::create_directories(folder, ec);
  if (!IsFolder(folder)) return false;
  // The first data folder made serves as user data as long as none is known, even when
  // CreateAppData asked for it.
  if (userData_.empty()) userData_ = folder;
  const std::string ini = Join(folder, "krv.ini");
  if (!IsFile(ini)) {
    // A new folder inherits the configuration in use. Owner read and write are added because the
    // copy may have taken over a read-only mode.
    if (IsFile(ini_)) {
      fs::copy_file(ini_, ini, ec);
      if (IsFile(ini)) fs::permissions(ini, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add, ec);
    }
    // Also reached when the copy failed. Closing before the test lets a write error that shows up
    // only on flushing count.
    if (!IsFile(ini)) {
      std::ofstream out(ini, std::ios::binary);
      out << ";-----------------------------------------------------------\r\n"
             ";  Quendra Korvan - Common Configuration\r\n"
             ";-----------------------------------------------------------\r\n"
             "\r\n";
      out.close();
      if (!out || !IsFile(ini)) return false;
    }
  }
  ini_ = ini;
  fs::create_directory(Join(folder, "Log"), ec);
  fs::create_directory(Join(folder, "Targets"), ec);
  return true;
}

HRESULT CoZEBInstInfo::CreateUserData(VARIANT folder, LONG* created) {
  if (!created) return E_POINTER;
  *created = 0;
  return GuardUnexpected([&] {
    std::string target;
    bool explicitChoice = false, personal = true;
    // A non-empty text names the folder, VARIANT_FALSE picks the default below the application
    // data, and everything else, an empty text included, the default below the personal documents.
    if (folder.vt == VT_BSTR) {
      target = platform::BstrToUtf8(folder.bstrVal);
      explicitChoice = !target.empty();
    } else if (folder.vt == VT_BOOL && folder.boolVal == VARIANT_FALSE) {
      personal = false;
    }
    auto lock = LockObject();
    LookUp();
    if (target.empty()) target = DefUserData(personal);
    if (!MakeDataFolder(target)) return S_FALSE;
    if (explicitChoice && !platform::EqualsNoCase(target, DefAppData())) {
      // The current user's value is written only when the machine's cannot be.
      if (!WriteRegValue(HKEY_LOCAL_MACHINE, "UserData", target, 1))
        WriteRegValue(HKEY_CURRENT_USER, "UserData", target, 1);
    }
    *created = 1;
    // The ini lookup comes second because it searches the folder just looked up.
    LookUpUserData();
    LookUpIni();
    return S_OK;
  });
}

HRESULT CoZEBInstInfo::CreateAppData(VARIANT folder, LONG* created) {
  if (!created) return E_POINTER;
  *created = 0;
  return GuardUnexpected([&] {
    std::string target = folder.vt == VT_BSTR ? platform::BstrToUtf8(folder.bstrVal) : std::string();
    auto lock = LockObject();
    LookUp();
    if (target.empty()) target = DefAppData();
    if (!MakeDataFolder(target)) return S_FALSE;
    // The default folder needs no registry value, since LookUpAppData tries it by itself.
    if (!platform::EqualsNoCase(target, DefAppData())) {
      if (!WriteRegValue(HKEY_LOCAL_MACHINE, "AppData", target, 1)) WriteRegValue(HKEY_CURRENT_USER, "AppData", target, 1);
    }
    *created = 1;
    LookUpAppData();
    LookUpIni();
    return S_OK;
  });
}

HRESULT CoZEBInstInfo::CreateVokData(VARIANT folder, LONG* created) {
  if (!created) return E_POINTER;
  *created = 0;
  return GuardUnexpected([&] {
    std::string target = folder.vt == VT_BSTR ? platform::BstrToUtf8(folder.bstrVal) : std::string();
    auto lock = LockObject();
    LookUp();
    if (target.empty()) target = DefVokData();
    if (target.empty()) return S_FALSE;
    std::error_code ec;
    fs::create_directories(target, ec);
    if (!IsFolder(target)) return S_FALSE;
    // Leaves an empty file "createdir" in the folder, truncating one that is already there.
    std::ofstream(Join(target, "createdir"), std::ios::binary | std::ios::trunc).close();
    if (!platform::EqualsNoCase(target, DefVokData())) {
      WriteRegValue(HKEY_LOCAL_MACHINE, "VokData", target, 1);
    } else {
      WriteRegValue(HKEY_CURRENT_USER, "VokData", target, 1);
    }
    *created = 1;
    LookUpVokData();
    return S_OK;
  });
}

}  // namespace krvutils
