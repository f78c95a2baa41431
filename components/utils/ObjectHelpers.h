// Small helpers that several utility objects share (used by their .cpp files only): the texts
// and numbers of their arguments and the files they look for.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

#include "framework/base/comext/AtlExtVariant.h"
#include "platform/com/Automation.h"

namespace krvutils {

// The text of a string argument; empty for a null string.
inline std::string Text(BSTR text) { return text ? platform::BstrToUtf8(text) : std::string(); }

// A 32-bit unsigned value of a variant argument; false when it does not convert.
inline bool Dword(const VARIANT& v, DWORD* value) { return AtlExt::GetDwordFromVariant(v, *value) != FALSE; }

// Whether the path names an existing regular file.
inline bool IsFile(const std::string& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

}  // namespace krvutils
