/*
 * Reads a small text description of a type library and keeps its registration in step below
 * HKEY_CLASSES_ROOT. LoadTypeLibraryFile fills the attributes, and the register and unregister
 * functions build their key paths from them through the same two helpers, so both reach the same
 * keys. No state is kept between calls; the registry is the only shared store.
 */
#include "platform/com/TypeLibrary.h"

#include <cstdlib>
#include <fstream>
#include <optional>
#include <vector>

#include "platform/core/Text.h"
#include "platform/registry/Registry.h"

namespace platform {

namespace {

constexpr const char* kMagic = "KRV type library 1";

// The '\r' is in the set so that lines of a file with CRLF endings compare equal to the expected
// text. A blank text gives an empty string.
std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// Accepts values up to 65535. At most 8 characters are taken, so strtoul cannot run out of range
// on digits, and *value is written only on success.
bool ParseUnsigned(const std::string& text, int base, unsigned* value) {
  if (text.empty() || text.size() > 8) return false;
  char* end = nullptr;
  const unsigned long v = std::strtoul(text.c_str(), &end, base);
  // The end pointer must reach the terminator, which refuses a text such as "12x".
  if (*end != '\0' || v > 0xFFFFu) return false;
  *value = static_cast<unsigned>(v);
  return true;
}

// The parts are read as decimal but written as hexadecimal: version 10.2 gives the key "a.2".
std::string VersionKey(const TypeLibraryAttributes& a) {
  return "TypeLib\\" + a.libIdText + "\\" + Format("%x.%x", a.major, a.minor);
}

// An LCID of 1033 gives the sub-key "409".
std::string LcidKey(const TypeLibraryAttributes& a) { return VersionKey(a) + "\\" + Format("%x", a.lcid); }

LONG WriteText(const std::string& path, const std::string& value) {
  HKEY key = nullptr;
  LONG rc = RegCreateKeyEx(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr,
                           &key, nullptr);
  if (rc != ERROR_SUCCESS) return rc;
  // A null value name sets the key's default value, and the size counts the terminating null.
  rc = RegSetValueEx(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                     static_cast<DWORD>(value.size() + 1));
  RegCloseKey(key);
  return rc;
}

// The sub-keys of a key of HKEY_CLASSES_ROOT; none when it cannot be opened.
std::vector<std::string> SubKeys(const std::string& path) {
  std::vector<std::string> names;
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return names;
  char name[256];
  for (DWORD i = 0;; ++i) {
    // RegEnumKeyEx replaces size with the length of the name found, so it must be set back to the
    // full buffer for each call.
    DWORD size = sizeof name;
    if (RegEnumKeyEx(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    names.emplace_back(name, size);
  }
  RegCloseKey(key);
  return names;
}

}  // namespace

// Everything is collected in a local and copied out at the end, so *attributes is untouched on
// failure. A null attributes only checks the file.
HRESULT LoadTypeLibraryFile(const std::string& path, TypeLibraryAttributes* attributes) {
  std::ifstream file(path);
  std::string line;
  if (!file || !std::getline(file, line) || Trim(line) != kMagic) return TYPE_E_CANTLOADLIBRARY;
  TypeLibraryAttributes a;
  bool haveVersion = false, haveLcid = false;
  while (std::getline(file, line)) {
    const size_t eq = line.find('=');
    // Lines without '=' are skipped. Only the first '=' splits, so a value may contain more of
    // them.
    if (eq == std::string::npos) continue;
    const std::string key = Trim(line.substr(0, eq));
    const std::string value = Trim(line.substr(eq + 1));
    if (key == "Name") {
      a.name = value;
    } else if (key == "LIBID") {
      const std::optional<GUID> guid = GuidFromString(value);
      if (!guid) return TYPE_E_CANTLOADLIBRARY;
      a.libId = *guid;
      a.libIdText = value;
    } else if (key == "Version") {
      const size_t dot = value.find('.');
      if (dot == std::string::npos || !ParseUnsigned(value.substr(0, dot), 10, &a.major) ||
          !ParseUnsigned(value.substr(dot + 1), 10, &a.minor))
        return TYPE_E_CANTLOADLIBRARY;
      haveVersion = true;
    } else if (key == "LCID") {
      if (!ParseUnsigned(value, 10, &a.lcid)) return TYPE_E_CANTLOADLIBRARY;
      haveLcid = true;
    } else if (key == "SysKind") {
      a.sysKind = value;
    }
  }
  // The SysKind names a key: a name of letters and digits only.
  const bool sysKindOk = !a.sysKind.empty() && a.sysKind.find_first_not_of(
                                                   "abcdefghijklmnopqrstuvwxyz0123456789") == std::string::npos;
  // Name may be absent, but the other four are required because the registry path is built from
  // them.
  if (a.libIdText.empty() || !haveVersion || !haveLcid || !sysKindOk) return TYPE_E_CANTLOADLIBRARY;
  if (attributes) *attributes = a;
  return S_OK;
}

HRESULT RegisterTypeLibrary(const TypeLibraryAttributes& a, const std::string& path) {
  // The first failed write ends the sequence; keys written before it stay.
  if (WriteText(VersionKey(a), a.name) != ERROR_SUCCESS || WriteText(VersionKey(a) + "\\FLAGS", "0") != ERROR_SUCCESS ||
      WriteText(LcidKey(a) + "\\" + a.sysKind, path) != ERROR_SUCCESS)
    return TYPE_E_REGISTRYACCESS;
  return S_OK;
}

HRESULT UnRegisterTypeLibrary(const TypeLibraryAttributes& a) {
  // This removal alone decides the result. The steps after it work upwards from locale to version
  // to library, since a parent can be judged empty only once its child is gone.
  if (RegDeleteTree(HKEY_CLASSES_ROOT, (LcidKey(a) + "\\" + a.sysKind).c_str()) != ERROR_SUCCESS)
    return TYPE_E_REGISTRYACCESS;
  if (SubKeys(LcidKey(a)).empty()) RegDeleteKey(HKEY_CLASSES_ROOT, LcidKey(a).c_str());
  // The version goes once no locale is left (FLAGS and HELPDIR are its own keys).
  bool localeLeft = false;
  for (const std::string& name : SubKeys(VersionKey(a)))
    if (!EqualsNoCase(name, "FLAGS") && !EqualsNoCase(name, "HELPDIR")) localeLeft = true;
  if (!localeLeft) RegDeleteTree(HKEY_CLASSES_ROOT, VersionKey(a).c_str());
  const std::string libKey = "TypeLib\\" + a.libIdText;
  if (SubKeys(libKey).empty()) RegDeleteKey(HKEY_CLASSES_ROOT, libKey.c_str());
  return S_OK;
}

}  // namespace platform
