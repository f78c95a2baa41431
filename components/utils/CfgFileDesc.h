// The description record of a target configuration file: architecture, vendor, board, the
// configuration's name (the file title) and category, read from the file's "Main" section or
// split from a library entry name, and its property map for filters.
#pragma once

#include <string>

#include "framework/header/PropMap.h"

namespace krvutils {

struct CCfgFileDesc {
  std::string architecture;
  std::string vendor;
  std::string board;
  std::string cfgName;
  std::string category;
};

// Splits a library entry name into a record: the star form "*Arch.Vendor.Board.Name" (four
// pieces needed) or the path form "Arch\Vendor\Board\Name.cfg" (Name from the title; an empty
// title or an empty folder part fails).
bool ParseCfgName(const std::string& name, CCfgFileDesc* desc);
// The file's "Main" section and title; false (every text empty) when the file does not exist.
bool ReadCfgFileDesc(const std::string& path, CCfgFileDesc* desc);
// Writes architecture, vendor and board into "Main" of an existing file.
bool WriteCfgFileDesc(const std::string& path, const CCfgFileDesc& desc);
// Texts of "Main" are read up to 255 characters.
inline constexpr int kCfgTextSize = 256;
bool CfgFileExists(const std::string& path);
// The text of a key of section "Main" (empty when missing), read with a buffer of size.
std::string ReadCfgMain(const std::string& path, const char* key, int size = kCfgTextSize);
// The file name without folder and extension.
std::string FileTitle(const std::string& path);

// The property map of a record: "Architecture", "Vendor", "Board", "CfgName" and "Category",
// leaving out the empty ones.
class CCfgFilePropMap : public MfcExt::CPropMap {
 public:
  explicit CCfgFilePropMap(const CCfgFileDesc& desc);
};

}  // namespace krvutils
