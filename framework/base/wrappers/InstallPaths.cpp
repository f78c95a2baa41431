#include "framework/base/wrappers/InstallPaths.h"

#include <cstring>

#include "framework/base/comext/ZEBException.h"
#include "framework/base/comext/ZEBUtilitiesWrapper.h"
#include "framework/base/profile/RegKey.h"
#include "framework/base/system/FilePath.h"
#include "framework/base/system/FileSystem.h"
#include "framework/base/wrappers/ComponentModule.h"
#include "platform/com/Runtime.h"
#include "platform/core/Module.h"
#include "platform/core/Text.h"
#include "platform/ui/WinApp.h"
#include "platform/win/HtmlHelp.h"

namespace {

// Path ids of the installation-information object.
constexpr UINT kBasePath = 0;
constexpr UINT kZebIniPath = 3;
constexpr UINT kHelpPath = 5;
constexpr UINT kCpuDbsPath = 6;

// The class identifier of the PDF browser control.
constexpr const char* kPdfControlClsid = "{CA8A9780-280D-11CF-A24D-444553540000}";

// A folder from the installation-information object; false when the utility component is not
// registered, the object cannot be made or does not know the folder.
bool InstInfoPath(UINT id, std::string& path) {
  if (!CZEBInstInfoWrapper::IsAvailable()) return false;
  try {
    CZEBInstInfoWrapper info;
    std::string value;
    if (!info.Create() || !info.GetPath(id, value)) return false;
    path = value;
    return true;
  } catch (const CZEBException&) {
    return false;
  }
}

// Appends a folder name with the separator the path already uses.
std::string AppendFolder(const std::string& path, const char* name) {
  if (path.empty()) return name;
  const char last = path.back();
  if (last == '/' || last == '\\') return path + name;
  const bool backslashes = path.find('\\') != std::string::npos && path.find('/') == std::string::npos;
  return path + (backslashes ? "\\" : "/") + name;
}

// The module's file with its extension replaced (added to a program's name that has none, so
// that its help file is never the program itself).
std::string WithExtension(const std::string& file, const char* extension) {
  Win32Ext::CFilePath path(file.c_str());
  path.SetExt(extension);
  return path.GetPath() ? path.GetPath() : "";
}

std::string CallerModulePath(const void* returnAddress) {
  return platform::ModulePath(platform::ModuleFromAddress(returnAddress));
}

void PrepareHelpPath(CWinApp& app, const char* modulePath, const void* caller, const char* extension) {
  std::string helpFolder;
  if (!QueryZEBHelpPath(helpFolder)) return;
  const std::string module = modulePath ? modulePath : CallerModulePath(caller);
  Win32Ext::CFilePath path(module.c_str());
  path.SetFolder(helpFolder.c_str());
  path.SetExt(extension);
  std::free(const_cast<char*>(app.m_pszHelpFilePath));
  app.m_pszHelpFilePath = strdup(path.GetPath() ? path.GetPath() : "");
}

int HelpFileOf(const std::string& module, std::string& file) {
  file = WithExtension(module, "chm");
  if (TestIfNameIsValid(file.c_str())) return 1;
  std::string folder;
  if (!QueryZEBHelpPath(folder)) return 0;
  const size_t slash = file.find_last_of("/\\");
  file = AppendFolder(folder, file.substr(slash == std::string::npos ? 0 : slash + 1).c_str());
  return TestIfNameIsValid(file.c_str());
}

// The calling module's HTML help: at the context (the viewer opens at the file's start, as a
// context id cannot be handed to it), else at the index; 1 when a viewer window resulted.
int OpenModuleHelp(const void* caller, UINT context, HWND owner) {
  std::string file;
  if (!HelpFileOf(CallerModulePath(caller), file)) return 0;
  if (context != 0xFFFFFFFFu && HtmlHelp(owner, file.c_str(), HH_HELP_CONTEXT, context) != nullptr) return 1;
  return HtmlHelp(owner, file.c_str(), HH_DISPLAY_INDEX, 0) != nullptr ? 1 : 0;
}

}  // namespace

// ---- Folders ----

int QueryZEBPath(std::string& path) {
  if (InstInfoPath(kBasePath, path)) return 1;
  Win32Ext::CRegKey key;
  if (!key.Open(HKEY_LOCAL_MACHINE, kZEBRegistryKey, 0, 1)) return 0;
  return key.QueryValue("Path", path);
}

int QueryZEBHelpPath(std::string& path) {
  if (InstInfoPath(kHelpPath, path)) return 1;
  Win32Ext::CRegKey key;
  if (!key.Open(HKEY_LOCAL_MACHINE, kZEBRegistryKey, 0, 1)) return 0;
  if (key.QueryValue("HelpPath", path)) return 1;
  std::string base;
  if (!QueryZEBPath(base)) return 0;
  path = AppendFolder(base, "Help");
  return 1;
}

int QueryZEBCpuDbsPath(std::string& path) { return InstInfoPath(kCpuDbsPath, path) ? 1 : 0; }

int ZEBGetPersonalApplicationPath(std::string& path, int) {
  path.clear();
  if (!CZEBInstInfoWrapper::IsAvailable()) return 0;
  try {
    CZEBInstInfoWrapper info;
    return info.Create() && info.GetUserOrAppDataPath(path) ? 1 : 0;
  } catch (const CZEBException&) {
    return 0;
  }
}

int ZEBGetIniFilePath(std::string& path, int) {
  path.clear();
  return InstInfoPath(kZebIniPath, path) ? 1 : 0;
}

// ---- Help ----

__attribute__((noinline)) void PrepareZEBModuleHelpPath(CWinApp& app, const char* module_path) {
  PrepareHelpPath(app, module_path, __builtin_return_address(0), "hlp");
}

__attribute__((noinline)) void PrepareZEBModuleHtmlHelpPath(CWinApp& app, const char* module_path) {
  PrepareHelpPath(app, module_path, __builtin_return_address(0), "chm");
}

void PrepareZEBComponentHtmlHelpPath(CWinApp& app) {
  PrepareZEBModuleHtmlHelpPath(app, kZEBHostHelpName);
  // Called here, in the framework library, AfxGetApp() answers the program's application object.
  CWinApp* program = AfxGetApp();
  if (program != nullptr && program != &app) PrepareZEBModuleHtmlHelpPath(*program, kZEBHostHelpName);
}

__attribute__((noinline)) int ConstructZEBModuleHelpFile(std::string& file) {
  return HelpFileOf(CallerModulePath(__builtin_return_address(0)), file);
}

__attribute__((noinline)) int ModuleHelpFunc(UINT context_id, HWND owner) {
  return OpenModuleHelp(__builtin_return_address(0), context_id, owner);
}

__attribute__((noinline)) int ContextMenuHelpFunc(DWORD* id_pairs, HWND owner) {
  std::string file;
  if (!HelpFileOf(CallerModulePath(__builtin_return_address(0)), file)) return 0;
  return HtmlHelp(owner, file.c_str(), HH_TP_HELP_CONTEXTMENU, reinterpret_cast<DWORD_PTR>(id_pairs)) != nullptr ? 1 : 0;
}

int OpenWithDesktopOpener(const char* file) { return platform::OpenWithDesktopOpener(file) ? 1 : 0; }

// ---- Document reader ----

int GetAdobeReaderPath(std::string& path) {
  path.clear();
  Win32Ext::CRegKey key;
  const std::string server = std::string("CLSID\\") + kPdfControlClsid + "\\InprocServer32";
  if (!key.Open(HKEY_CLASSES_ROOT, server.c_str(), 0, 1)) return 0;
  char value[1025] = {};
  DWORD size = sizeof value - 1;
  if (!key.QueryValue(nullptr, size, value)) return 0;
  std::string file = value;
  // A switch may follow the file name after a blank (" /x"); paths themselves hold slashes.
  const size_t switchAt = file.rfind(" /");
  if (switchAt != std::string::npos) file.erase(switchAt);
  file = std::string(platform::Trim(file));
  path = file;
  return Win32Ext::ExistFile(path.c_str());
}

int CheckReaderVersion(int major) {
  for (const char* product : {"Acrobat", "Acrobat Reader", "Adobe Acrobat"}) {
    const std::string name = platform::Format("Software\\Adobe\\%s\\%d.0", product, major);
    // Asked for reading: a user who may not change the reader's keys still has the reader.
    Win32Ext::CRegKey key;
    if (key.Open(HKEY_LOCAL_MACHINE, name.c_str(), 0, 1)) return 1;
  }
  return 0;
}

int CheckZEBCompatibleReaderIsInstalled() {
  bool registered = false;
  for (int major = 4; major <= 8 && !registered; ++major) registered = CheckReaderVersion(major) != 0;
  std::string path;
  return registered && GetAdobeReaderPath(path) ? 1 : 0;
}

// ---- Components ----

int CheckCompReg(const char* prog_id) {
  GUID clsid{};
  return CheckCompReg(prog_id, clsid);
}

int CheckCompReg(const char* prog_id, GUID& clsid) {
  if (!prog_id) return 0;
  const std::u16string text = platform::Utf8ToUtf16(prog_id);
  return SUCCEEDED(CLSIDFromProgID(text.c_str(), &clsid)) ? 1 : 0;
}
