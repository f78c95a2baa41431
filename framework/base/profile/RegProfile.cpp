/*
 * Keeps a profile's values in a registry key: 32-bit numbers as REG_DWORD, 64-bit numbers as
 * REG_QWORD, text as REG_SZ and raw bytes as REG_BINARY. Writers share SetValue, which creates a
 * missing section, and the number and text readers share QueryValue, which does not. SectionKey
 * opens the section for one call and records the outcome in m_lastStatus, which the following
 * registry call then replaces. Number and text reads return 1 even when they hand out the default,
 * so their result does not tell whether a value was stored.
 */
#include "framework/base/profile/RegProfile.h"

#include "framework/base/profile/RegKey.h"
#include "framework/base/system/StringHelpers.h"

#include <cstring>

#include "platform/core/LittleEndian.h"

namespace Profile {

// The key a primitive works on, keeping the registry's answer as the profile's last status.
class CRegProfile::SectionKey : public Win32Ext::CSectionKey {
 public:
  SectionKey(CRegProfile& profile, const char* section, bool write, REGSAM access = KEY_READ)
      : CSectionKey(profile.m_key, section, write, access) {
    // Without a section name no registry call was made, so the earlier status is kept.
    if (section && *section) profile.m_lastStatus = Status();
  }
};

CRegProfile::CRegProfile(HKEY parent, const char* subKey, int create) { OpenKey(parent, subKey, create); }

CRegProfile::CRegProfile(const CRegProfile& other) : CProfile(other) { *this = other; }

CRegProfile& CRegProfile::operator=(const CRegProfile& other) {
  if (this == &other) return *this;
  CloseKey();
  // This has to follow CloseKey, which writes its own status to m_lastStatus.
  m_lastStatus = other.m_lastStatus;
  if (other.m_key) {
    HKEY key = nullptr;
    // The second handle lets both profiles close their own. If it cannot be opened, this profile
    // has no key, and the copied status does not show it.
    if (RegOpenKeyEx(other.m_key, "", 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) m_key = key;
  }
  return *this;
}

CRegProfile::~CRegProfile() { CloseKey(); }

int CRegProfile::OpenKey(HKEY parent, const char* subKey, int create) {
  if (!parent) return 0;
  // The old key is given up even if the new one then fails to open; only a null parent leaves it
  // in place.
  CloseKey();
  HKEY key = nullptr;
  m_lastStatus = RegOpenKeyEx(parent, subKey, 0, KEY_ALL_ACCESS, &key);
  if (m_lastStatus != ERROR_SUCCESS && create) {
    m_lastStatus = RegCreateKeyEx(parent, subKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                                  nullptr);
  }
  m_key = m_lastStatus == ERROR_SUCCESS ? key : nullptr;
  return IsValid();
}

int CRegProfile::OpenKey(CRegProfile* parent, const char* subKey, int create) {
  if (!parent) return 0;
  return OpenKey(parent->m_key, subKey, create);
}

int CRegProfile::CloseKey() {
  if (!m_key) return 1;
  m_lastStatus = RegCloseKey(m_key);
  // The handle is forgotten even when closing failed, so the destructor does not close it a second
  // time.
  m_key = nullptr;
  return m_lastStatus == ERROR_SUCCESS ? 1 : 0;
}

int CRegProfile::RemoveKey(HKEY parent, const char* subKey) {
  if (!CloseKey()) return 0;
  m_lastStatus = RegDeleteKey(parent, subKey);
  return m_lastStatus == ERROR_SUCCESS ? 1 : 0;
}

int CRegProfile::RemoveKey(const char* section) {
  // The profile's own key is never removed through a section name: the profile would be left
  // on a deleted key.
  if (!m_key || IsStrEmpty(section)) return 0;
  // Fails for a section that still has sub-keys; the reason is then in m_lastStatus.
  m_lastStatus = RegDeleteKey(m_key, section);
  return m_lastStatus == ERROR_SUCCESS ? 1 : 0;
}

int CRegProfile::RemoveEntry(const char* section, const char* key) {
  if (!m_key) return 0;
  // KEY_READ would not allow deleting a value. The section is opened, not created, so a missing
  // one gives 0.
  SectionKey sub(*this, section, false, KEY_ALL_ACCESS);
  if (!sub.Get()) return 0;
  m_lastStatus = RegDeleteValue(sub.Get(), key);
  return m_lastStatus == ERROR_SUCCESS ? 1 : 0;
}

int CRegProfile::SetValue(const char* section, const char* key, DWORD type, const BYTE* data, DWORD size) {
  if (!m_key) return 0;
  SectionKey sub(*this, section, true);
  if (!sub.Get()) return 0;
  m_lastStatus = RegSetValueEx(sub.Get(), key, 0, type, data, size);
  return m_lastStatus == ERROR_SUCCESS ? 1 : 0;
}

// Needs no check of m_key: with a null key Get() is null and the result is false. A type mismatch
// also gives false, but leaves m_lastStatus at ERROR_SUCCESS.
bool CRegProfile::QueryValue(const char* section, const char* key, DWORD wantedType, BYTE* data, DWORD* size) {
  SectionKey sub(*this, section, false);
  if (!sub.Get()) return false;
  DWORD type = REG_NONE;
  m_lastStatus = RegQueryValueEx(sub.Get(), key, nullptr, &type, data, size);
  return m_lastStatus == ERROR_SUCCESS && type == wantedType;
}

int CRegProfile::_WriteLong(const char* section, const char* key, LONG value, tagNumType) {
  BYTE bytes[4];
  // The bytes go out lowest first, whatever the number type argument says: 258 is stored as 02 01
  // 00 00.
  platform::PutLE(bytes, value);
  return SetValue(section, key, REG_DWORD, bytes, 4);
}

int CRegProfile::_ReadLong(const char* section, const char* key, LONG defaultValue, LONG* value) {
  if (!m_key) return 0;
  BYTE bytes[4] = {};
  DWORD size = sizeof bytes;
  LONG v = defaultValue;
  // A missing section, a missing value, another type or a wrong size all leave the default in v.
  if (QueryValue(section, key, REG_DWORD, bytes, &size) && size == 4) v = platform::GetLE<LONG>(bytes);
  if (value) *value = v;
  return 1;
}

int CRegProfile::_WriteLongLong(const char* section, const char* key, LONGLONG value, tagNumType) {
  BYTE bytes[8];
  platform::PutLE(bytes, value);
  return SetValue(section, key, REG_QWORD, bytes, 8);
}

int CRegProfile::_ReadLongLong(const char* section, const char* key, LONGLONG defaultValue, LONGLONG* value) {
  if (!m_key) return 0;
  BYTE bytes[8] = {};
  DWORD size = sizeof bytes;
  LONGLONG v = defaultValue;
  // A REG_DWORD entry is not widened: a number written by _WriteLong gives the default here.
  if (QueryValue(section, key, REG_QWORD, bytes, &size) && size == 8) v = platform::GetLE<LONGLONG>(bytes);
  if (value) *value = v;
  return 1;
}

int CRegProfile::_WriteString(const char* section, const char* key, const char* text) {
  if (!text) text = "";
  return SetValue(section, key, REG_SZ, reinterpret_cast<const BYTE*>(text),
                  static_cast<DWORD>(std::strlen(text) + 1));
}

int CRegProfile::_ReadString(const char* section, const char* key, const char* defaultValue, char* buffer,
                             ULONG size) {
  if (!m_key) return 0;
  if (!buffer || size == 0) return 0;
  DWORD stored = size;
  if (QueryValue(section, key, REG_SZ, reinterpret_cast<BYTE*>(buffer), &stored)) {
    // Ends the text within the buffer even if the stored bytes fill it completely.
    buffer[size - 1] = '\0';
    return 1;
  }
  // Missing, of another type or too long: the default, cut to the buffer.
  const char* text = defaultValue ? defaultValue : "";
  // With size 4 and the default "abcdef", n is the smaller of 6 and 3, so the buffer receives
  // "abc".
  const size_t n = std::min<size_t>(std::strlen(text), size - 1);
  // memmove allows defaultValue to point into buffer itself.
  std::memmove(buffer, text, n);
  buffer[n] = '\0';
  return 1;
}

int CRegProfile::_WriteBin(const char* section, const char* key, BYTE* data, ULONG size) {
  // Null data is accepted only together with size 0, which stores a value without bytes.
  if (!data && size) return 0;
  return SetValue(section, key, REG_BINARY, data, size);
}

int CRegProfile::_ReadBin(const char* section, const char* key, BYTE* buffer, ULONG size, ULONG* read) {
  if (!m_key) return 0;
  SectionKey sub(*this, section, false);
  if (!sub.Get()) return 0;
  DWORD type = REG_NONE;
  // A null buffer asks only for the size: the query succeeds and count receives the stored length.
  // With a buffer that is too small the result is 0, but read still gets the length needed.
  DWORD count = buffer ? size : 0;
  m_lastStatus = RegQueryValueEx(sub.Get(), key, nullptr, &type, buffer, &count);
  if (read) *read = count;
  return m_lastStatus == ERROR_SUCCESS && type == REG_BINARY ? 1 : 0;
}

}  // namespace Profile
