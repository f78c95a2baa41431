// The server's data files: the target configuration (stand-alone mode), the flash driver
// library and the external flash database, and the module paths resolved below the
// installation.
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "components/korvan/Korvan.h"
#include "components/korvan/engine/KorvanError.h"
#include "components/korvan/engine/ValueHelpers.h"
#include "framework/base/comext/ZEBException.h"
#include "framework/base/comext/ZEBUtilitiesWrapper.h"
#include "framework/base/profile/IniProfile.h"
#include "framework/base/storage/ZEBStorageHandlerWrapper.h"
#include "framework/header/ComponentResources.h"
#include "platform/core/Module.h"

namespace {

constexpr const char* kDriverLibrary = "FlashDrv_KRV.dat";
constexpr const char* kExtFlashDatabase = "ExtFlash.dat";
constexpr const char* kTargbaseSignature = "ZEB_TARGBASE";

// Adds a slash only where the folder lacks one: "/" gives "/name", "/a" gives "/a/name". An empty
// folder yields the bare name, which is then relative to the current folder.
std::string Join(const std::string& folder, const char* name) {
  if (folder.empty()) return name;
  return folder + (folder.back() == '/' ? "" : "/") + name;
}

// The text of the key "Korvan" in the framework ini file; empty when there is none.
std::string ZebIniEntry(const char* name) {
  std::string text;
  try {
    CZEBInstInfoWrapper info;
    std::string ini;
    if (!info.Create() || !info.GetZebIniPath(ini) || ini.empty()) return text;
    CZEBStorageHandlerWrapper handler;
    CZEBStorageWrapper root, key;
    // Each step needs the one before it, so the chain stops at the first failure and text stays
    // empty.
    if (handler.Create() && handler.OpenFile(ZEBStorageIni, ini.c_str(), FALSE, TRUE, root) &&
        root.OpenKey("Korvan", FALSE, key))
      key.ReadString(name, text);
  } catch (const CZEBException&) {
    // Drops anything partly read, so that DataFilePath sees an empty entry and moves on to its
    // next source.
    text.clear();
  }
  return text;
}

// The library path of a data file: the ini entry, else the installation folder, else the
// folder of the server's own module.
std::string DataFilePath(const char* entry, const char* fileName) {
  // The first source that yields a path wins; whether the file exists is not tested here. A wrong
  // ini entry therefore shows up as a failed open in the caller, not as a fallback to the
  // installation folder.
  std::string path = ZebIniEntry(entry);
  if (!path.empty()) return path;
  try {
    CZEBInstInfoWrapper info;
    std::string base;
    if (info.Create() && info.GetBasePath(base) && !base.empty()) return Join(base, fileName);
  } catch (const CZEBException&) {
  }
  std::string module = platform::ModulePath(ZEBHeader::ComponentModule());
  // The part before the last slash is the folder: "/opt/a/lib.so" gives "/opt/a". Without a slash
  // the bare file name is used.
  const size_t slash = module.find_last_of('/');
  return Join(slash == std::string::npos ? std::string() : module.substr(0, slash), fileName);
}

}  // namespace

BOOL CoKorvan::LocateDriverLibrary() {
  try {
    // Without installation information the method gives up with no report.
    if (!CZEBInstInfoWrapper::IsAvailable()) return FALSE;
    const std::string path = DataFilePath("DrvLib", kDriverLibrary);
    // Closed first so that the method can be called again; if the new open fails, the earlier
    // library is no longer in use.
    m_drvLib.Close();
    if (!m_drvLib.Open(path.c_str())) {
      Report(KE_OPEN_DRIVER_LIBRARY_FAILED, E_FAIL, path.c_str());
      return FALSE;
    }
    if (m_diag.IsLogLevel(50)) m_diag.Printf("Use Driver Library %s, V%s", path.c_str(), m_drvLib.GetVersion().c_str());
    return TRUE;
  } catch (...) {
    return FALSE;
  }
}

BOOL CoKorvan::LocateExtFlashDatabase() {
  try {
    const std::string path = DataFilePath("ExtFlashDat", kExtFlashDatabase);
    if (path.empty() || !m_extFlashDb.Open(path.c_str())) {
      Report(KE_OPEN_EXT_FLASH_DB_FAILED, E_FAIL, path.c_str());
      return FALSE;
    }
    if (m_diag.IsLogLevel(50)) m_diag.Printf("Use External FLASH Database %s", path.c_str());
    return TRUE;
  } catch (...) {
    return FALSE;
  }
}

// The database is located once, before the first external chip is identified.
CExtFlashDatHandler* CoKorvan::GetExtFlashDatabase() {
  if (!m_extFlashLocated) {
    // Set before the attempt, so a failed search is neither repeated nor reported again; later
    // calls just get nullptr.
    m_extFlashLocated = TRUE;
    LocateExtFlashDatabase();
  }
  return m_extFlashDb.IsOpen() ? &m_extFlashDb : nullptr;
}

void CoKorvan::GetDefaultPlacement(ULONG& drvStart, ULONG& trBufSize, ULONG& trBufStart) {
  drvStart = m_defDrvStart;
  trBufSize = m_defTrBufSize;
  trBufStart = m_defTrBufStart;
}

BOOL CoKorvan::ResolvePath(const char* name, std::string& path) {
  return m_relPath.ResolvePath(name, path, TRUE, TRUE, TRUE, TRUE);
}

BOOL CoKorvan::LoadTargetConfig(const VARIANT& setup1) {
  // TRUE here means there is nothing to do: a path was already taken, or setup1 carries no string.
  // The type mask strips the by-reference flag, so both string forms pass and are told apart on
  // the next line.
  if (!m_cfgPath.empty() || (setup1.vt & VT_TYPEMASK) != VT_BSTR) return TRUE;
  BSTR text = setup1.vt & VT_BYREF ? (setup1.pbstrVal ? *setup1.pbstrVal : nullptr) : setup1.bstrVal;
  std::string path = text ? platform::BstrToUtf8(text) : std::string();
  if (path.empty()) return FALSE;
  // Must come before the test for a leading slash, so that "\cfg\a.cfg" is recognized as absolute
  // and "boards\a.cfg" can be joined to a folder.
  std::replace(path.begin(), path.end(), '\\', '/');
  if (path[0] != '/') {
    // A relative name: the installation's "Targets" folder, else the current folder.
    std::string found;
    try {
      CZEBInstInfoWrapper info;
      std::string targets;
      // The "Targets" folder is chosen only if the file really exists there; otherwise, or after
      // an exception, found stays empty and the current folder is used.
      if (info.Create() && info.GetPath("Targets", targets) && !targets.empty() &&
          korvan::IsFile(Join(targets, path.c_str())))
        found = Join(targets, path.c_str());
    } catch (const CZEBException&) {
    }
    if (found.empty()) {
      char cwd[4096];
      // If the current folder cannot be determined or does not fit the buffer, the name is kept as
      // given.
      found = getcwd(cwd, sizeof(cwd)) ? Join(cwd, path.c_str()) : path;
    }
    path = found;
  }
  m_cfgPath = path;
  // The current-folder and absolute paths have not been tested up to here, so this check covers
  // all the ways a path is formed.
  if (!korvan::IsFile(path)) {
    Report(KE_TARGET_CFG_NOT_FOUND, E_FAIL, path.c_str());
    return FALSE;
  }
  Profile::CIniProfile profile(path.c_str());
  std::string signature;
  profile.ReadString("Main", "Signature", "", signature, 33);
  // Only the start of the signature is compared, ignoring case, so "zeb_targbase2" matches too. A
  // file without this signature is no error: it skips the target information and may still serve
  // as the workspace below.
  if (strncasecmp(signature.c_str(), kTargbaseSignature, strlen(kTargbaseSignature)) == 0) {
    try {
      m_targbase.Create(FALSE);
      if (IZEBErrorInfoSink* sink = m_diag.GetErrorInfoSink()) m_targbase.SetErrorInfoSink(sink);
      m_targbase.SetLogLevel(m_diag.GetLevel(), m_diag.GetLogSink());
      // A FALSE result joins the exceptions in the handler below, which destroys m_targbase and
      // clears m_ownTargbase, as the calls after the flag is set can throw too.
      if (!m_targbase.Init(nullptr, nullptr, nullptr, nullptr, nullptr)) ThrowZEBException(E_FAIL, nullptr, nullptr);
      m_ownTargbase = TRUE;
      m_targbase.SetLoadCpuDbs(0);
      m_targbase.SetCheckFamilyRequired(0);
      std::string version;
      m_targbase.GetVersion(version, nullptr);
      if (m_diag.IsLogLevel(100)) m_diag.Printf("ZEBTargbase loaded: %s", version.c_str());
    } catch (const CZEBException&) {
      m_targbase.Destroy();
      m_ownTargbase = FALSE;
      Report(KE_TARGET_INFO_HANDLER_MISSING, E_FAIL);
      return FALSE;
    }
    BOOL loaded = FALSE;
    try {
      loaded = m_targbase.LoadInfoFile(path) ? TRUE : FALSE;
    } catch (const CZEBException&) {
      loaded = FALSE;
    }
    if (!loaded) {
      Report(KE_LOAD_TARGET_CFG_FAILED, E_FAIL, path.c_str());
      return FALSE;
    }
    if (m_diag.IsLogLevel(50)) m_diag.Printf("CFG-File %s loaded", path.c_str());
  }
  // A workspace that is already valid takes precedence; the configuration file only fills the gap.
  // Failure to open it as storage is tolerated, and the method still returns TRUE.
  if (!Workspace().IsValid()) {
    try {
      CZEBStorageHandlerWrapper handler;
      CZEBStorageWrapper root;
      if (handler.Create() && handler.OpenFile(ZEBStorageIni, path.c_str(), FALSE, FALSE, root) &&
          Workspace().Create(root)) {
        // CreateFlashIntf reads this flag and then passes no workspace to InitTarget, so the
        // configuration file is not used for the target interface's own settings.
        m_workspaceIsCfg = TRUE;
        if (m_diag.IsLogLevel(50)) m_diag.Printf("CFG-File %s used as ZEB storage", path.c_str());
      }
    } catch (const CZEBException&) {
    }
  }
  return TRUE;
}
