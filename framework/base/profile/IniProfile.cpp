/*
 * Reads and writes typed values in one ini file whose path is either given or derived from a
 * module's file name. Section names pass through MapSection first, so the default section and the
 * base key must be set before the accesses they are meant to steer. Numbers are stored as decimal
 * or hexadecimal text and read back with their format detected. The result of a write or removal
 * reports whether the profile call succeeded, but a read returns 1 even when it had to use the
 * default.
 */
#include "framework/base/profile/IniProfile.h"

#include <cstdio>
#include <vector>

#include "framework/base/system/FilePath.h"
#include "platform/profile/PrivateProfile.h"

namespace Profile {

std::string ModuleFileWithExtension(HINSTANCE module, const char* extension) {
  // Without a module the running executable names the file.
  const std::string file = module ? platform::ModulePath(module) : platform::ExecutablePath();
  // Only a dot in the file name counts: a dot in a folder name (~/.local/bin/tool) must not
  // send the settings to another folder.
  Win32Ext::CFilePath path(file.c_str());
  if (file.empty() || path.GetExtSize() == 0) return {};
  path.SetExt((extension && *extension) ? extension : "ini");
  return path.GetPath() ? path.GetPath() : "";
}

CIniProfile::CIniProfile(const char* path, const char* defaultSection) {
  SetIniFilePath(path);
  SetDefKey(defaultSection);
}

CIniProfile::CIniProfile(HINSTANCE module, const char* extension, const char* defaultSection) {
  SetIniFilePath(module, extension);
  SetDefKey(defaultSection);
}

void CIniProfile::SetIniFilePath(const char* path) { m_path = path ? path : ""; }

void CIniProfile::SetIniFilePath(HINSTANCE module, const char* extension) {
  m_path = ModuleFileWithExtension(module, extension);
}

int CIniProfile::ExistIniFile() const { return !m_path.empty() && Win32Ext::ExistFile(m_path.c_str()) ? 1 : 0; }

int CIniProfile::SetDefKey(const char* section) {
  m_defaultSection = section ? section : "";
  return 1;
}

int CIniProfile::SetBaseKey(const char* base) {
  // Null switches the base key off, while an empty string keeps it on with an empty prefix, so
  // section "View" would then map to ".View".
  m_hasBaseKey = base != nullptr;
  m_baseKey = base ? base : "";
  return 1;
}

std::string CIniProfile::MapSection(const char* section) const {
  // With base "Tool", section "View" becomes "Tool.View" and a null section "Tool"; the default
  // section plays no part. Only null is tested here, so an empty section gives "Tool.".
  if (m_hasBaseKey) return section ? m_baseKey + "." + section : m_baseKey;
  if (section && *section) return section;
  // Without a base key, a null or empty section falls back to the default section, and to "Main"
  // when that is empty too.
  return m_defaultSection.empty() ? "Main" : m_defaultSection;
}

std::string CIniProfile::ReadRaw(const std::string& section, const char* key, DWORD limit) const {
  std::vector<char> buffer(limit + 1, '\0');
  GetPrivateProfileString(section.c_str(), key, "", buffer.data(), limit + 1, m_path.c_str());
  return buffer.data();
}

int CIniProfile::_WriteLong(const char* section, const char* key, LONG value, tagNumType type) {
  if (!key) return 0;
  char text[32];
  // Hexadecimal shows the 32-bit pattern without a sign: 255 is stored as "FFh" and -1 as
  // "FFFFFFFFh".
  if (type == NumTypeHexadecimal) std::snprintf(text, sizeof text, "%Xh", static_cast<unsigned>(value));
  else std::snprintf(text, sizeof text, "%d", static_cast<int>(value));
  return WritePrivateProfileString(MapSection(section).c_str(), key, text, m_path.c_str()) ? 1 : 0;
}

int CIniProfile::_ReadLong(const char* section, const char* key, LONG defaultValue, LONG* value) {
  if (!key) return 0;
  const std::string text = ReadRaw(MapSection(section), key, 31);
  LONG v = defaultValue;
  // ReadRaw returns an empty text for a missing key, which counts like an unreadable number. The
  // default is assigned again because the parser was given v to write to.
  if (text.empty() || !StrVal(text.c_str(), &v, NumTypeDetect)) v = defaultValue;
  if (value) *value = v;
  return 1;
}

int CIniProfile::_WriteLongLong(const char* section, const char* key, LONGLONG value, tagNumType type) {
  if (!key) return 0;
  char text[48];
  if (type == NumTypeHexadecimal) std::snprintf(text, sizeof text, "%llXh", static_cast<unsigned long long>(value));
  else std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
  return WritePrivateProfileString(MapSection(section).c_str(), key, text, m_path.c_str()) ? 1 : 0;
}

int CIniProfile::_ReadLongLong(const char* section, const char* key, LONGLONG defaultValue, LONGLONG* value) {
  if (!key) return 0;
  const std::string text = ReadRaw(MapSection(section), key, 46);
  int64_t v = defaultValue;
  if (text.empty() || !StrVal64(text.c_str(), &v, NumTypeDetect)) v = defaultValue;
  if (value) *value = v;
  return 1;
}

int CIniProfile::_WriteString(const char* section, const char* key, const char* text) {
  if (!key) return 0;
  // A null text deletes the entry, just as RemoveEntry does.
  return WritePrivateProfileString(MapSection(section).c_str(), key, text, m_path.c_str()) ? 1 : 0;
}

int CIniProfile::_ReadString(const char* section, const char* key, const char* defaultValue, char* buffer,
                             ULONG size) {
  if (!key || !buffer || size == 0) return 0;
  // A text that does not fit is cut to size - 1 characters and terminated, and the result is still
  // 1.
  GetPrivateProfileString(MapSection(section).c_str(), key, defaultValue, buffer, size, m_path.c_str());
  return 1;
}

int CIniProfile::_WriteBin(const char*, const char*, BYTE*, ULONG) { return 0; }

int CIniProfile::_ReadBin(const char*, const char*, BYTE*, ULONG, ULONG*) { return 0; }

int CIniProfile::RemoveKey(const char* section) {
  // The null key deletes the whole section with its entries. The name is mapped first, so a null
  // section removes the base or default section; with base "Tool" that leaves "Tool.View" in
  // place, since only the exact name matches.
  return WritePrivateProfileString(MapSection(section).c_str(), nullptr, nullptr, m_path.c_str()) ? 1 : 0;
}

int CIniProfile::RemoveEntry(const char* section, const char* key) {
  // Passing a null key on would delete the whole section instead of one entry.
  if (!key) return 0;
  return WritePrivateProfileString(MapSection(section).c_str(), key, nullptr, m_path.c_str()) ? 1 : 0;
}

}  // namespace Profile
