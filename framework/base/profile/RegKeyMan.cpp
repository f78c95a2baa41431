/*
 * Stores typed settings in a registry key, with a sub-key for each named section. Integers, longs
 * and flags become REG_DWORD values, while strings, doubles, bytes, words and double words become
 * REG_SZ text, so a value written by WriteDword is not found by ReadInt. Writers go through
 * SetDwordValue or SetSzValue to SetValue, and readers through GetDwordValue or GetText to
 * GetValue, each opening the section for that one call. The profile writers drop the result, and
 * the readers turn a failure into the default, so OpenKey has to succeed first for settings to be
 * kept.
 */
#include "framework/base/profile/RegKeyMan.h"

#include "framework/base/profile/RegKey.h"
#include "framework/base/system/StringHelpers.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/com/Runtime.h"
#include "platform/core/LittleEndian.h"
#include "platform/core/Text.h"

// The key a helper works on: created with write access for writers, opened for reading by
// readers and with all access for removals.
class CRegKeyMan::SectionKey : public Win32Ext::CSectionKey {
 public:
  enum Mode { Create, Read, Change };
  // Only Create makes a missing section; with Read and Change it leaves Get() null, so reading or
  // removing adds no sub-keys. For Create the access argument is not used, as the base class
  // creates with KEY_WRITE.
  SectionKey(HKEY key, const char* section, Mode mode)
      : CSectionKey(key, section, mode == Create, mode == Change ? KEY_ALL_ACCESS : KEY_READ) {}
};

// m_key is already null from its initializer when the assignment runs, so there is nothing to
// close.
CRegKeyMan::CRegKeyMan(const CRegKeyMan& other) : CProfileMan(other) { *this = other; }

CRegKeyMan& CRegKeyMan::operator=(const CRegKeyMan& other) {
  if (this == &other) return *this;
  if (m_key) RegCloseKey(m_key);
  m_key = nullptr;
  m_keyIndex = other.m_keyIndex;
  m_valueIndex = other.m_valueIndex;
  if (other.m_key) {
    HKEY key = nullptr;
    // Each object needs a handle of its own because each destructor closes one. Reading is the
    // fallback for a source that may be opened with no more than that. If both fail, the copy has
    // no key but still takes over the enumeration positions.
    if (RegOpenKeyEx(other.m_key, "", 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS ||
        RegOpenKeyEx(other.m_key, "", 0, KEY_READ, &key) == ERROR_SUCCESS) {
      m_key = key;
    }
  }
  return *this;
}

CRegKeyMan::~CRegKeyMan() {
  if (m_key) RegCloseKey(m_key);
}

int CRegKeyMan::OpenKey(HKEY parent, const char* subKey, int create) {
  if (m_key || !parent) return -1;
  HKEY key = nullptr;
  // create also decides the rights: without it the key is opened with KEY_READ, and later writes
  // directly into it fail with -1.
  LONG status = RegOpenKeyEx(parent, subKey, 0, create ? KEY_ALL_ACCESS : KEY_READ, &key);
  if (status != ERROR_SUCCESS && create) {
    status = RegCreateKeyEx(parent, subKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr);
  }
  if (status != ERROR_SUCCESS) return -1;
  m_key = key;
  return 0;
}

int CRegKeyMan::OpenKey(CRegKeyMan* parent, const char* subKey, int create) {
  if (!parent) return -1;
  return OpenKey(parent->m_key, subKey, create);
}

int CRegKeyMan::CloseKey() {
  if (!m_key) return 0;
  if (RegCloseKey(m_key) != ERROR_SUCCESS) return -1;
  m_key = nullptr;
  return 0;
}

// Nothing is deleted when closing fails. RegDeleteKey also refuses a key that still has sub-keys,
// and then this object has no key left open.
int CRegKeyMan::RemoveKey(HKEY parent, const char* subKey) {
  if (CloseKey() != 0) return -1;
  return RegDeleteKey(parent, subKey) == ERROR_SUCCESS ? 0 : -1;
}

int CRegKeyMan::SetValue(const char* section, const char* name, DWORD type, const BYTE* data, DWORD size) {
  SectionKey key(m_key, section, SectionKey::Create);
  if (!key.Get()) return -1;
  return RegSetValueEx(key.Get(), name, 0, type, data, size) == ERROR_SUCCESS ? 0 : -1;
}

// The type is compared after the read, so on a mismatch buffer and size may already have been
// overwritten.
int CRegKeyMan::GetValue(const char* section, const char* name, DWORD type, BYTE* buffer, DWORD& size) {
  SectionKey key(m_key, section, SectionKey::Read);
  if (!key.Get()) return -1;
  DWORD stored = REG_NONE;
  if (RegQueryValueEx(key.Get(), name, nullptr, &stored, buffer, &size) != ERROR_SUCCESS) return -1;
  return stored == type ? 0 : -1;
}

int CRegKeyMan::SetDwordValue(const char* section, const char* name, ULONG value) {
  BYTE bytes[4];
  platform::PutLE(bytes, value);
  return SetValue(section, name, REG_DWORD, bytes, 4);
}

// value is left alone on failure. The size check refuses a REG_DWORD entry stored with fewer than
// four bytes.
int CRegKeyMan::GetDwordValue(const char* section, const char* name, ULONG& value) {
  BYTE bytes[4] = {};
  DWORD size = sizeof bytes;
  if (GetValue(section, name, REG_DWORD, bytes, size) != 0 || size != 4) return -1;
  value = platform::GetLE<ULONG>(bytes);
  return 0;
}

int CRegKeyMan::SetSzValue(const char* section, const char* name, const char* text) {
  if (!text) text = "";
  return SetValue(section, name, REG_SZ, reinterpret_cast<const BYTE*>(text),
                  static_cast<DWORD>(std::strlen(text) + 1));
}

// A text that does not fit with its terminator fails and is not cut.
int CRegKeyMan::GetSzValue(const char* section, const char* name, char* buffer, ULONG size) {
  if (!buffer || size == 0) return -1;
  DWORD stored = size;
  if (GetValue(section, name, REG_SZ, reinterpret_cast<BYTE*>(buffer), stored) != 0) return -1;
  // stored counts the bytes read. "abc" with its terminator gives 4, so buffer[4] is cleared; a
  // value that fills a 10-byte buffer gives 10, and the index is held at 9.
  buffer[std::min<DWORD>(stored, size - 1)] = '\0';
  return 0;
}

int CRegKeyMan::SetBinaryValue(const char* section, const char* name, const BYTE* data, ULONG size) {
  return SetValue(section, name, REG_BINARY, data, size);
}

// The number of bytes read is not handed back: a shorter value succeeds and leaves the rest of the
// buffer as it was.
int CRegKeyMan::GetBinaryValue(const char* section, const char* name, BYTE* buffer, ULONG size) {
  DWORD stored = size;
  return GetValue(section, name, REG_BINARY, buffer, stored);
}

int CRegKeyMan::SetCLSIDOfKey(HKEY key, const char* name, const GUID& clsid) {
  if (!key) return -1;
  const std::string text = platform::GuidToString(clsid);
  // The size includes the terminator: a braced identifier of 38 characters is stored as 39 bytes.
  return RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>(text.size() + 1)) == ERROR_SUCCESS
             ? 0
             : -1;
}

int CRegKeyMan::GetCLSIDFromKey(HKEY key, const char* name, GUID* clsid) {
  if (!key || !clsid) return -1;
  char text[78] = {};
  // The last byte is withheld from the query and stays zero, so the text ends even when it was
  // stored without a terminator.
  DWORD size = sizeof text - 1;
  DWORD type = REG_NONE;
  if (RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size) != ERROR_SUCCESS ||
      type != REG_SZ) {
    return -1;
  }
  const std::u16string wide = platform::Utf8ToUtf16(text);
  return SUCCEEDED(CLSIDFromString(wide.c_str(), clsid)) ? 0 : -1;
}

int CRegKeyMan::SetCLSID(const char* name, const GUID& clsid) { return SetCLSIDValue(nullptr, name, clsid); }

int CRegKeyMan::GetCLSID(const char* name, GUID* clsid) { return GetCLSIDValue(nullptr, name, clsid); }

// A section that cannot be opened gives a null key, which SetCLSIDOfKey answers with -1; the
// reading form works the same way.
int CRegKeyMan::SetCLSIDValue(const char* section, const char* name, const GUID& clsid) {
  SectionKey key(m_key, section, SectionKey::Create);
  return SetCLSIDOfKey(key.Get(), name, clsid);
}

int CRegKeyMan::GetCLSIDValue(const char* section, const char* name, GUID* clsid) {
  SectionKey key(m_key, section, SectionKey::Read);
  return GetCLSIDFromKey(key.Get(), name, clsid);
}

int CRegKeyMan::GetNextKeyName(const char* section, char* name, int size) {
  if (!m_key) return -1;
  // One counter serves all sections, so moving to another section needs ResetKeyEnum first, or its
  // leading names are skipped. A loop has to end at the first -1, since a further call moves the
  // index on.
  const DWORD index = m_keyIndex++;
  SectionKey key(m_key, section, SectionKey::Read);
  if (!key.Get() || !name || size <= 0) return -1;
  DWORD length = static_cast<DWORD>(size);
  return RegEnumKeyEx(key.Get(), index, name, &length, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS ? 0 : -1;
}

int CRegKeyMan::GetNextValueName(const char* section, char* name, int size, ULONG* type) {
  if (!m_key) return -1;
  const DWORD index = m_valueIndex++;
  SectionKey key(m_key, section, SectionKey::Read);
  if (!key.Get() || !name || size <= 0) return -1;
  DWORD length = static_cast<DWORD>(size);
  return RegEnumValue(key.Get(), index, name, &length, nullptr, type, nullptr, nullptr) == ERROR_SUCCESS ? 0 : -1;
}

// The buffer has one byte more than limit for the terminator. A longer text gives false, and text
// is then unchanged.
bool CRegKeyMan::GetText(const char* section, const char* name, int limit, std::string& text) {
  std::vector<char> buffer(static_cast<size_t>(limit) + 1, '\0');
  if (GetSzValue(section, name, buffer.data(), static_cast<ULONG>(buffer.size())) != 0) return false;
  text = buffer.data();
  return true;
}

// A section that has sub-keys of its own stays, because RegDeleteKey refuses it, and the caller is
// not told.
void CRegKeyMan::RemoveSection(const char* section) {
  // The key itself is never removed through a section name.
  if (m_key && !IsStrEmpty(section)) RegDeleteKey(m_key, section);
}

void CRegKeyMan::RemoveEntry(const char* section, const char* key) {
  // Deleting a value needs more than reading rights, hence Change; a missing section is not
  // created for it.
  SectionKey sub(m_key, section, SectionKey::Change);
  if (sub.Get()) RegDeleteValue(sub.Get(), key);
}

void CRegKeyMan::ReadString(const char* section, const char* key, const char* defaultValue, std::string& text,
                            int size) {
  if (size <= 0) {
    text.clear();
    return;
  }
  // size counts a terminator: with size 5, a default of "abcdef" becomes "abcd". A stored text of
  // more than 4 characters is not cut but replaced by the default.
  if (!GetText(section, key, size - 1, text)) text = std::string(defaultValue ? defaultValue : "").substr(0, size - 1);
}

void CRegKeyMan::ReadString(const char* section, const char* key, const char* defaultValue, char* buffer,
                            int size) {
  if (!buffer || size <= 0) return;
  std::string text;
  ReadString(section, key, defaultValue, text, size);
  // The call above limits text to size - 1 characters, so the copy with its terminator fits the
  // buffer.
  std::memcpy(buffer, text.c_str(), text.size() + 1);
}

void CRegKeyMan::WriteString(const char* section, const char* key, const char* text) {
  SetSzValue(section, key, text);
}

int CRegKeyMan::ReadInt(const char* section, const char* key, int defaultValue) {
  return static_cast<int>(ReadLong(section, key, defaultValue));
}

void CRegKeyMan::WriteInt(const char* section, const char* key, int value) {
  // Negative numbers keep their bit pattern: -1 is stored as 0xFFFFFFFF, and ReadInt casts it back
  // to -1.
  SetDwordValue(section, key, static_cast<ULONG>(value));
}

// Any stored number other than 0 reads as 1, but defaultValue is returned as given.
int CRegKeyMan::ReadFlag(const char* section, const char* key, int defaultValue) {
  ULONG value = 0;
  if (GetDwordValue(section, key, value) != 0) return defaultValue;
  return value ? 1 : 0;
}

void CRegKeyMan::WriteFlag(const char* section, const char* key, int flag) { SetDwordValue(section, key, flag ? 1 : 0); }

LONG CRegKeyMan::ReadLong(const char* section, const char* key, LONG defaultValue) {
  ULONG value = 0;
  return GetDwordValue(section, key, value) == 0 ? static_cast<LONG>(value) : defaultValue;
}

void CRegKeyMan::WriteLong(const char* section, const char* key, LONG value) {
  SetDwordValue(section, key, static_cast<ULONG>(value));
}

double CRegKeyMan::ReadDouble(const char* section, const char* key, double defaultValue) {
  std::string text;
  // 29 characters are enough for the writer's longest text: a sign, 20 digits, a point and an
  // exponent such as E-308 make 27. A stored text that is no number gives 0 from atof, not the
  // default.
  return GetText(section, key, 29, text) ? std::atof(text.c_str()) : defaultValue;
}

void CRegKeyMan::WriteDouble(const char* section, const char* key, double value) {
  // 17 significant digits already identify a double, so 20 bring the same value back.
  SetSzValue(section, key, platform::Format("%.20G", value).c_str());
}

BYTE CRegKeyMan::ReadByte(const char* section, const char* key, BYTE defaultValue) {
  std::string text;
  // The cast keeps the low 8 bits: a stored "300" reads as 44.
  return GetText(section, key, 14, text) ? static_cast<BYTE>(StrngVal(text.c_str())) : defaultValue;
}

void CRegKeyMan::WriteByte(const char* section, const char* key, BYTE value, int radix) {
  // With radix 16 the value 31 becomes "0x1F", which StrngVal recognises as hexadecimal by its
  // prefix, so the reader needs no radix.
  SetSzValue(section, key, UnsignedText(value, radix, 2).c_str());
}

WORD CRegKeyMan::ReadWord(const char* section, const char* key, WORD defaultValue) {
  std::string text;
  // As with bytes, the low bits are kept: "65537" reads as 1.
  return GetText(section, key, 14, text) ? static_cast<WORD>(StrngVal(text.c_str())) : defaultValue;
}

void CRegKeyMan::WriteWord(const char* section, const char* key, WORD value, int radix) {
  SetSzValue(section, key, UnsignedText(value, radix, 4).c_str());
}

ULONG CRegKeyMan::ReadDword(const char* section, const char* key, ULONG defaultValue) {
  std::string text;
  // 14 characters cover both written forms, as "0xFFFFFFFF" and "4294967295" have 10 each.
  return GetText(section, key, 14, text) ? StrngVal(text.c_str()) : defaultValue;
}

void CRegKeyMan::WriteDword(const char* section, const char* key, ULONG value, int radix) {
  SetSzValue(section, key, UnsignedText(value, radix, 8).c_str());
}
