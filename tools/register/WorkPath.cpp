// Which files of the work path are registered, and in which order.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "framework/base/profile/RegKey.h"
#include "platform/core/Text.h"
#include "tools/admin/BuiltFileName.h"
#include "tools/register/RegisterApp.h"

namespace {

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

// The extension of a file name without its point ("" when there is none).
std::string ExtensionOf(const std::string& name) {
  const size_t dot = name.find_last_of('.');
  return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

// A module name of the release file names a file of the work path itself, never one elsewhere.
bool StaysInFolder(const std::string& name) {
  return name.find_first_of("/\\") == std::string::npos && name != "." && name != "..";
}

// One line of a text file without its line end; false at the end of the file.
bool ReadLine(std::FILE* file, std::string& line) {
  line.clear();
  int c = 0;
  while ((c = std::fgetc(file)) != EOF && c != '\n') line += static_cast<char>(c);
  if (c == EOF && line.empty()) return false;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

}  // namespace

void CRegisterApp::ProcessWorkPath(int reg, const std::string& workPath, int all) {
  std::error_code ec;
  const std::filesystem::path previous = std::filesystem::current_path(ec);
  std::filesystem::current_path(workPath, ec);

  // The type library is registered before the components and unregistered after them.
  const std::string typeLibrary = JoinPath(workPath, "krv.tlb");
  if (reg) RegisterTypeLibrary(1, typeLibrary);
  std::FILE* release = std::fopen(JoinPath(workPath, "release.ver").c_str(), "r");
  if (all || !release) {
    Log("Release.ver not found --> processing all DLL's\n");
    ProcessAllDlls(reg, workPath);
  } else {
    Log("Release.ver found --> processing known DLL's\n");
    ProcessKnownDlls(reg, workPath, release);
  }
  if (release) std::fclose(release);
  if (!reg) RegisterTypeLibrary(0, typeLibrary);

  if (!previous.empty()) std::filesystem::current_path(previous, ec);
}

void CRegisterApp::ProcessAllDlls(int reg, const std::string& workPath) {
  if (chdir(workPath.c_str()) != 0) return;
  std::vector<std::string> libraries;
  std::vector<std::string> programs;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(workPath, ec)) {
    std::error_code typeError;
    if (!entry.is_regular_file(typeError)) continue;
    const std::string name = entry.path().filename().string();
    const std::string ext = ExtensionOf(name);
    if (ext == "so") libraries.push_back(name);
    if (ext.empty()) programs.push_back(name);
  }
  // The directory's own order is arbitrary; by name the run reads the same every time.
  std::sort(libraries.begin(), libraries.end());
  for (const std::string& name : libraries) {
    // The framework maker's communication-card drivers are not components.
    if (platform::EqualsNoCase(name, "kwmbdrv65.so") || platform::EqualsNoCase(name, "kwmbdrv67.so")) continue;
    const std::string path = JoinPath(workPath, name);
    if (IsNetAssembly(name)) {
      RegisterAssembly(reg, path, name);
    } else {
      RegisterDll(reg, path, name);
    }
  }
  for (const std::string& name : programs) {
    if (platform::EqualsNoCase(name, "ZebDesktop")) RegisterExecutable(reg, JoinPath(workPath, name), name);
  }
}

void CRegisterApp::ProcessKnownDlls(int reg, const std::string& workPath, std::FILE* releaseFile) {
  std::string line;
  bool modules = false;
  while (!modules && ReadLine(releaseFile, line)) modules = line == "[Modules]";
  if (!modules) return;

  // Every later line is a component line, also those of any later section.
  while (ReadLine(releaseFile, line)) {
    std::string name = line.substr(0, line.find('='));
    if (name.size() > 255) name.resize(255);
    if (name.empty() || !StaysInFolder(name)) continue;
    const size_t comma = line.find(',');
    const std::string kind = comma != std::string::npos && comma != 0 ? line.substr(comma + 1) : std::string();
    const std::string ext = ExtensionOf(name);
    const std::string path = JoinPath(workPath, BuiltFileName(name));
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) continue;

    const bool control = platform::EqualsNoCase(ext, "ocx");
    if (platform::EqualsNoCase(ext, "dll") || control) {
      if (platform::EqualsNoCase(kind, "net")) {
        RegisterAssembly(reg, path, name);
      } else if (platform::EqualsNoCase(kind, "reg")) {
        RegisterDll(reg, path, name);
      }
      if (reg && control) {
        // The chart control's class is pointed at the registered control; the key is never created.
        Win32Ext::CRegKey key;
        if (key.Open(HKEY_CLASSES_ROOT, "CLSID\\{58A968A5-E3CE-4743-9CE4-A27357009527}\\InprocServer32", 0, 0)) {
          RegSetValueEx(key.GetKey(), nullptr, 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                        static_cast<DWORD>(path.size() + 1));
        }
      }
    } else if (platform::EqualsNoCase(ext, "exe") && platform::EqualsNoCase(kind, "reg")) {
      RegisterExecutable(reg, path, name);
    }
  }
}
