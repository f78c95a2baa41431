// Type library files and their registration below HKEY_CLASSES_ROOT\TypeLib.
//
// A type library file here is a text file: the line "KRV type library 1", then "Key=Value" lines
// Name, LIBID (a GUID in braces), Version ("major.minor"), LCID (a number) and SysKind
// ("win32"). Registering one writes
//   TypeLib\{LIBID}\major.minor            = Name
//   TypeLib\{LIBID}\major.minor\FLAGS      = "0"
//   TypeLib\{LIBID}\major.minor\LCID\SysKind = the file's path
// (the version in hexadecimal digits, the LCID in hexadecimal too).
#pragma once

#include <string>

#include "platform/core/Guid.h"
#include "platform/core/HResult.h"

// The result codes of the type library service.
inline constexpr HRESULT TYPE_E_REGISTRYACCESS = static_cast<HRESULT>(0x8002801Cu);
inline constexpr HRESULT TYPE_E_CANTLOADLIBRARY = static_cast<HRESULT>(0x80029C4Au);

namespace platform {

struct TypeLibraryAttributes {
  GUID libId{};
  std::string libIdText;  // as the file writes it, braces included
  std::string name;
  unsigned major = 0;
  unsigned minor = 0;
  unsigned lcid = 0;
  std::string sysKind;
};

// Reads a type library file: S_OK, or TYPE_E_CANTLOADLIBRARY for a file that is missing,
// unreadable or not a type library (a missing or malformed LIBID, Version or SysKind).
HRESULT LoadTypeLibraryFile(const std::string& path, TypeLibraryAttributes* attributes);
// Writes the library's keys with `path` as its file; TYPE_E_REGISTRYACCESS when a key cannot be written.
HRESULT RegisterTypeLibrary(const TypeLibraryAttributes& attributes, const std::string& path);
// Removes the file key of (LIBID, version, LCID, SysKind), then every key of the version and of
// the library that no other locale or version still needs. TYPE_E_REGISTRYACCESS when the
// library is not registered for them or a key cannot be removed.
HRESULT UnRegisterTypeLibrary(const TypeLibraryAttributes& attributes);

}  // namespace platform
