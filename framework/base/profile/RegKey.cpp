/*
 * Wraps one owned registry handle for typed reads and writes, enumeration and recursive deletion,
 * and opens a section's sub-key for the length of one call. The CRegKey methods pass registry
 * results through m_lastStatus, so GetLastError describes the latest call made. Recursive deletion
 * alternates between RemoveAllSubKeys, which walks the children, and RemoveKey, which deletes a
 * child once it is empty. CSectionKey keeps the handle it hands out apart from the one it has to
 * close.
 */
#include "framework/base/profile/RegKey.h"

#include <cstring>
#include <vector>

#include "platform/core/LittleEndian.h"

namespace Win32Ext {

namespace {

// REG_MULTI_SZ does not count: it holds several strings, and the code below reads up to the first
// terminator.
bool IsText(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ; }

}  // namespace

CRegKey::CRegKey(HKEY parent, const char* subKey, int create, int readOnly) {
  Open(parent, subKey, create, readOnly);
}

CRegKey::~CRegKey() { Close(); }

// A null parent returns before Close, so the present key and status stay. After that point a
// failed open leaves the object without a key.
int CRegKey::Open(HKEY parent, const char* subKey, int create, int readOnly) {
  if (!parent) return 0;
  Close();
  HKEY key = nullptr;
  if (readOnly) {
    m_lastStatus = RegOpenKeyEx(parent, subKey, 0, KEY_READ, &key);
  } else {
    m_lastStatus = RegOpenKeyEx(parent, subKey, 0, KEY_ALL_ACCESS, &key);
    // Any failed open leads here, not just a missing key; the status of the create call then
    // replaces that of the open.
    if (m_lastStatus != ERROR_SUCCESS && create) {
      m_lastStatus = RegCreateKeyEx(parent, subKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                                    &key, nullptr);
    }
  }
  if (m_lastStatus != ERROR_SUCCESS) return 0;
  m_key = key;
  return 1;
}

int CRegKey::Open(const CRegKey& parent, const char* subKey, int create, int readOnly) {
  if (!parent.m_key) return 0;
  return Open(parent.m_key, subKey, create, readOnly);
}

int CRegKey::Close() {
  if (!m_key) return 1;
  const HKEY key = m_key;
  m_key = nullptr;
  return Succeeded(RegCloseKey(key));
}

void CRegKey::Attach(HKEY key) {
  Close();
  m_key = key;
}

HKEY CRegKey::Detach() {
  const HKEY key = m_key;
  m_key = nullptr;
  return key;
}

int CRegKey::SetValue(const char* name, DWORD value) {
  if (!m_key) return 0;
  BYTE bytes[4];
  platform::PutLE(bytes, value);
  return Succeeded(RegSetValueEx(m_key, name, 0, REG_DWORD, bytes, 4));
}

int CRegKey::SetValue(const char* name, const char* text) {
  if (!m_key) return 0;
  if (!text) text = "";
  return Succeeded(RegSetValueEx(m_key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                                 static_cast<DWORD>(std::strlen(text) + 1)));
}

int CRegKey::SetValue(const char* name, DWORD size, const BYTE* data) {
  if (!m_key) return 0;
  return Succeeded(RegSetValueEx(m_key, name, 0, REG_BINARY, data, size));
}

// value is written only on success. A value of another type also gives 0 while GetLastError still
// says ERROR_SUCCESS, because the registry call itself worked.
int CRegKey::QueryValue(const char* name, DWORD& value) {
  if (!m_key) return 0;
  BYTE bytes[4] = {};
  DWORD type = REG_NONE;
  DWORD size = sizeof bytes;
  if (!Succeeded(RegQueryValueEx(m_key, name, nullptr, &type, bytes, &size))) return 0;
  if (type != REG_DWORD || size != 4) return 0;
  value = platform::GetLE<DWORD>(bytes);
  return 1;
}

// REG_EXPAND_SZ is refused here, unlike in the std::string form, which expands it.
int CRegKey::QueryValue(const char* name, DWORD& size, char* buffer) {
  if (!m_key) return 0;
  DWORD type = REG_NONE;
  if (!Succeeded(RegQueryValueEx(m_key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size))) return 0;
  return type == REG_SZ ? 1 : 0;
}

int CRegKey::QueryValue(const char* name, DWORD& size, BYTE* buffer) {
  if (!m_key) return 0;
  DWORD type = REG_NONE;
  if (!Succeeded(RegQueryValueEx(m_key, name, nullptr, &type, buffer, &size))) return 0;
  return type == REG_BINARY ? 1 : 0;
}

int CRegKey::QueryValue(const char* name, std::string& text) {
  if (!m_key) return 0;
  DWORD type = REG_NONE;
  DWORD size = 0;
  if (!Succeeded(RegQueryValueEx(m_key, name, nullptr, &type, nullptr, &size))) return 0;
  if (!IsText(type) || size == 0) return 0;
  // The extra zero byte ends a text that was stored without its terminator. If the value grows
  // between the two queries, the second one fails and text stays unchanged.
  std::vector<char> data(size + 1, '\0');
  if (!Succeeded(RegQueryValueEx(m_key, name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size))) {
    return 0;
  }
  if (!IsText(type) || size == 0) return 0;
  data[size] = '\0';
  std::string raw = data.data();
  if (type == REG_EXPAND_SZ) {
    // The first call only asks for the expanded length; the second fills the buffer.
    const DWORD needed = ExpandEnvironmentStrings(raw.c_str(), nullptr, 0);
    std::vector<char> expanded(needed + 2, '\0');
    ExpandEnvironmentStrings(raw.c_str(), expanded.data(), static_cast<DWORD>(expanded.size()));
    raw = expanded.data();
  }
  text = raw;
  return 1;
}

int CRegKey::GetNextKey(char* name, DWORD size) {
  if (!m_key) return 0;
  // The call overwrites length with the name's length, so it works on a copy of size.
  DWORD length = size;
  if (!Succeeded(RegEnumKeyEx(m_key, m_keyIndex, name, &length, nullptr, nullptr, nullptr, nullptr))) return 0;
  ++m_keyIndex;
  return 1;
}

int CRegKey::GetNextValue(char* name, DWORD size, DWORD& type) {
  if (!m_key) return 0;
  DWORD length = size;
  if (!Succeeded(RegEnumValue(m_key, m_valueIndex, name, &length, nullptr, &type, nullptr, nullptr))) return 0;
  ++m_valueIndex;
  return 1;
}

int CRegKey::RemoveEntry(const char* name) {
  if (!m_key) return 0;
  return Succeeded(RegDeleteValue(m_key, name));
}

int CRegKey::RemoveKey(const char* subKey, int withSubKeys) {
  if (!m_key) return 0;
  if (withSubKeys) {
    // sub lives only in this block, so its handle is closed before RegDeleteKey runs below.
    // RegDeleteKey refuses a key that still has sub-keys, hence the emptying first.
    CRegKey sub;
    if (!sub.Open(m_key, subKey, 0, 0) || !sub.RemoveAllSubKeys()) {
      m_lastStatus = sub.GetLastError();
      return 0;
    }
  }
  return Succeeded(RegDeleteKey(m_key, subKey));
}

// Resets the index that GetNextKey uses, so a caller's own sub-key enumeration has to start again
// afterwards.
int CRegKey::RemoveAllSubKeys() {
  if (!m_key) return 0;
  for (;;) {
    // Always the first remaining sub-key: deleting shifts the others down.
    BeginKeyEnum();
    // Registry key names have at most 255 characters, so 256 bytes hold one with its terminator.
    char name[256];
    if (!GetNextKey(name, sizeof name)) {
      // Running out of sub-keys is the normal end and is turned into success; any other status is
      // a real failure.
      if (m_lastStatus != ERROR_NO_MORE_ITEMS) return 0;
      m_lastStatus = ERROR_SUCCESS;
      return 1;
    }
    CRegKey sub;
    if (!sub.Open(m_key, name, 0, 0) || !sub.RemoveAllSubKeys()) {
      m_lastStatus = sub.GetLastError();
      return 0;
    }
    // A deleted key stays around until its last handle is closed, so this one goes first.
    sub.Close();
    if (!RemoveKey(name, 0)) return 0;
  }
}

CSectionKey::CSectionKey(HKEY key, const char* section, bool create, REGSAM access) {
  if (!key) {
    m_status = ERROR_INVALID_HANDLE;
    return;
  }
  if (!section || !*section) {
    // m_owned stays null here, so the destructor leaves the caller's key open. The access argument
    // has no effect: the rights are those the key was opened with.
    m_key = key;
    return;
  }
  HKEY sub = nullptr;
  m_status = create ? RegCreateKeyEx(key, section, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &sub,
                                     nullptr)
                    : RegOpenKeyEx(key, section, 0, access, &sub);
  if (m_status == ERROR_SUCCESS) m_key = m_owned = sub;
}

CSectionKey::~CSectionKey() {
  if (m_owned) RegCloseKey(m_owned);
}

}  // namespace Win32Ext
