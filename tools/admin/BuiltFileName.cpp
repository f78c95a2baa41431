#include "tools/admin/BuiltFileName.h"

#include "platform/core/Text.h"

std::string BuiltFileName(const std::string& name) {
  const size_t dot = name.find_last_of('.');
  if (dot == std::string::npos) return name;
  const std::string ext = name.substr(dot + 1);
  const std::string stem = name.substr(0, dot);
  // The framework library is linked as an ordinary shared library: it carries the "lib" prefix.
  if (platform::EqualsNoCase(name, "krvlib.dll")) return "libkrvlib.so";
  if (platform::EqualsNoCase(ext, "dll") || platform::EqualsNoCase(ext, "ocx")) return stem + ".so";
  if (platform::EqualsNoCase(ext, "exe")) return stem;
  return name;
}
