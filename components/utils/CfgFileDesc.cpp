/*
 * Converts between a configuration file's "Main" section, a library entry name and the description
 * record that filters are matched against. ReadCfgFileDesc fills the record from a file,
 * ParseCfgName from the name alone, and CCfgFilePropMap turns either into properties. Each read or
 * write opens its own profile on the path, so no state is shared between calls.
 */
#include "components/utils/CfgFileDesc.h"

#include <unistd.h>

#include <vector>

#include "framework/base/profile/IniProfile.h"

namespace krvutils {

// F_OK tests for existence only, so a folder also counts as existing.
bool CfgFileExists(const std::string& path) { return !path.empty() && access(path.c_str(), F_OK) == 0; }

std::string ReadCfgMain(const std::string& path, const char* key, int size) {
  Profile::CIniProfile ini(path.c_str());
  std::string text;
  ini.ReadString("Main", key, "", text, size);
  return text;
}

namespace {

constexpr const char* kMain = "Main";

}  // namespace

std::string FileTitle(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // Only the last extension goes: "Demo.v2.cfg" gives "Demo.v2", and ".cfg" gives an empty title.
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.erase(dot);
  return name;
}

bool ParseCfgName(const std::string& name, CCfgFileDesc* desc) {
  desc->architecture.clear();
  desc->vendor.clear();
  desc->board.clear();
  desc->cfgName.clear();
  if (!name.empty() && name[0] == '*') {
    const std::vector<std::string> pieces = MfcExt::Split(name.substr(1), '.');
    // Pieces after the fourth are ignored; with fewer than four the texts stay cleared.
    if (pieces.size() < 4) return false;
    desc->architecture = pieces[0];
    desc->vendor = pieces[1];
    desc->board = pieces[2];
    desc->cfgName = pieces[3];
    return true;
  }
  const size_t slash = name.rfind('\\');
  desc->cfgName = FileTitle(slash == std::string::npos ? name : name.substr(slash + 1));
  if (desc->cfgName.empty()) return false;
  std::string folder = slash == std::string::npos ? std::string() : name.substr(0, slash);
  // "\ARM\Acme\Demo.cfg" loses its first backslash and gives ARM, Acme, an empty board and the
  // name Demo.
  if (!folder.empty() && folder[0] == '\\') folder.erase(0, 1);
  if (folder.empty()) return false;
  const std::vector<std::string> pieces = MfcExt::Split(folder, '\\');
  desc->architecture = pieces[0];
  if (pieces.size() > 1) desc->vendor = pieces[1];
  if (pieces.size() > 2) desc->board = pieces[2];
  return true;
}

bool ReadCfgFileDesc(const std::string& path, CCfgFileDesc* desc) {
  *desc = CCfgFileDesc();
  if (!CfgFileExists(path)) return false;
  desc->architecture = ReadCfgMain(path, "Architecture");
  desc->vendor = ReadCfgMain(path, "Vendor");
  desc->board = ReadCfgMain(path, "Board");
  desc->category = ReadCfgMain(path, "Category");
  desc->cfgName = FileTitle(path);
  return true;
}

bool WriteCfgFileDesc(const std::string& path, const CCfgFileDesc& desc) {
  if (!CfgFileExists(path)) return false;
  Profile::CIniProfile ini(path.c_str());
  // The chain stops at the first failed write, leaving the later keys unwritten.
  return ini.Write(kMain, "Architecture", desc.architecture.c_str()) &&
         ini.Write(kMain, "Vendor", desc.vendor.c_str()) && ini.Write(kMain, "Board", desc.board.c_str());
}

CCfgFilePropMap::CCfgFilePropMap(const CCfgFileDesc& desc) {
  Add("Architecture", desc.architecture);
  Add("Vendor", desc.vendor);
  Add("Board", desc.board);
  Add("CfgName", desc.cfgName);
  Add("Category", desc.category);
}

}  // namespace krvutils
