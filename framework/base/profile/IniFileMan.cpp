/*
 * Turns numbers, flags and texts into ini file strings and back, handing the file path to the
 * private-profile functions on each call and keeping no values in memory. Most typed accessors go
 * through Get and Put, which handle text only. The signed and floating-point readers send their
 * default through the same text conversion as a stored value, while the unsigned ones read with an
 * empty default and fall back to the number itself.
 */
#include "framework/base/profile/IniFileMan.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "framework/base/profile/IniProfile.h"
#include "framework/base/system/FilePath.h"
#include "platform/core/Text.h"
#include "platform/profile/PrivateProfile.h"

CIniFileMan::CIniFileMan(const char* path) {
  if (path) {
    m_path = path;
  } else {
    // The return address lies in the code that called this constructor, so the ini file belongs to
    // that module even when this class lives in another library. The constructor therefore has to
    // stay a real call: inlined, it would yield the address of a frame further out.
    const HMODULE caller = platform::ModuleFromAddress(__builtin_return_address(0));
    m_path = Profile::ModuleFileWithExtension(caller, "ini");
  }
}

int CIniFileMan::Exist() const { return !m_path.empty() && Win32Ext::ExistFile(m_path.c_str()) ? 1 : 0; }

std::string CIniFileMan::Get(const char* section, const char* key, const char* defaultValue, int limit) const {
  // The extra byte holds the terminator: a limit of 14 gives a 15-byte buffer, and a longer stored
  // text is cut to 14 characters.
  std::vector<char> buffer(static_cast<size_t>(limit) + 1, '\0');
  GetPrivateProfileString(section, key, defaultValue, buffer.data(), static_cast<DWORD>(limit + 1), m_path.c_str());
  return buffer.data();
}

void CIniFileMan::Put(const char* section, const char* key, const std::string& text) {
  WritePrivateProfileString(section, key, text.c_str(), m_path.c_str());
}

void CIniFileMan::RemoveSection(const char* section) {
  WritePrivateProfileString(section, nullptr, nullptr, m_path.c_str());
}

void CIniFileMan::RemoveEntry(const char* section, const char* key) {
  // A null key would remove the whole section.
  if (key) WritePrivateProfileString(section, key, nullptr, m_path.c_str());
}

void CIniFileMan::ReadString(const char* section, const char* key, const char* defaultValue, std::string& text,
                             int size) {
  // The size counts a terminator as in the buffer version, so 10 yields at most 9 characters. A
  // size of zero or less empties the text, whereas the buffer version then leaves its buffer
  // untouched.
  text = size > 0 ? Get(section, key, defaultValue, size - 1) : std::string();
}

void CIniFileMan::ReadString(const char* section, const char* key, const char* defaultValue, char* buffer,
                             int size) {
  if (buffer && size > 0)
    GetPrivateProfileString(section, key, defaultValue, buffer, static_cast<DWORD>(size), m_path.c_str());
}

void CIniFileMan::WriteString(const char* section, const char* key, const char* text) {
  // A null text makes the same call as RemoveEntry, so the key is deleted rather than stored
  // empty.
  WritePrivateProfileString(section, key, text, m_path.c_str());
}

int CIniFileMan::ReadInt(const char* section, const char* key, int defaultValue) {
  return static_cast<int>(GetPrivateProfileInt(section, key, defaultValue, m_path.c_str()));
}

void CIniFileMan::WriteInt(const char* section, const char* key, int value) {
  Put(section, key, std::to_string(value));
}

int CIniFileMan::ReadFlag(const char* section, const char* key, int defaultValue) {
  // Both the default and the result are reduced to 0 or 1; a stored 5 reads as 1.
  return GetPrivateProfileInt(section, key, defaultValue ? 1 : 0, m_path.c_str()) != 0 ? 1 : 0;
}

void CIniFileMan::WriteFlag(const char* section, const char* key, int flag) { Put(section, key, flag ? "1" : "0"); }

LONG CIniFileMan::ReadLong(const char* section, const char* key, LONG defaultValue) {
  // The default covers only a missing key: a stored text that is no number makes atoi return 0.
  // The longest 32-bit value, -2147483648, needs 11 of the 14 characters.
  const std::string text = Get(section, key, std::to_string(defaultValue).c_str(), 14);
  return static_cast<LONG>(std::atoi(text.c_str()));
}

void CIniFileMan::WriteLong(const char* section, const char* key, LONG value) {
  Put(section, key, std::to_string(value));
}

double CIniFileMan::ReadDouble(const char* section, const char* key, double defaultValue) {
  // Twenty significant digits are more than the 17 a double needs to survive the trip through
  // text. The longest form has sign, point, 20 digits and an exponent such as E-308, 27 characters
  // in all, and so fits into 29.
  const std::string text = Get(section, key, platform::Format("%.20G", defaultValue).c_str(), 29);
  return std::atof(text.c_str());
}

void CIniFileMan::WriteDouble(const char* section, const char* key, double value) {
  Put(section, key, platform::Format("%.20G", value));
}

BYTE CIniFileMan::ReadByte(const char* section, const char* key, BYTE defaultValue) {
  // The cast keeps the low 8 bits, so a stored 300 reads as 44.
  return static_cast<BYTE>(StrngValOr(Get(section, key, "", 14), defaultValue));
}

void CIniFileMan::WriteByte(const char* section, const char* key, BYTE value, int radix) {
  Put(section, key, UnsignedText(value, radix, 2));
}

WORD CIniFileMan::ReadWord(const char* section, const char* key, WORD defaultValue) {
  return static_cast<WORD>(StrngValOr(Get(section, key, "", 14), defaultValue));
}

void CIniFileMan::WriteWord(const char* section, const char* key, WORD value, int radix) {
  Put(section, key, UnsignedText(value, radix, 4));
}

ULONG CIniFileMan::ReadDword(const char* section, const char* key, ULONG defaultValue) {
  return StrngValOr(Get(section, key, "", 14), defaultValue);
}

void CIniFileMan::WriteDword(const char* section, const char* key, ULONG value, int radix) {
  Put(section, key, UnsignedText(value, radix, 8));
}

void CIniFileMan::WriteInt64(const char* section, const char* key, LONGLONG value) {
  Put(section, key, std::to_string(value));
}

LONGLONG CIniFileMan::ReadInt64(const char* section, const char* key, LONGLONG defaultValue) {
  const std::string text =
      Get(section, key, platform::Format("%lli", static_cast<long long>(defaultValue)).c_str(), 23);
  // A number beyond the 64-bit range is clamped by strtoll to the nearest limit.
  return static_cast<LONGLONG>(std::strtoll(text.c_str(), nullptr, 10));
}

void CIniFileMan::WriteUInt64(const char* section, const char* key, ULONGLONG value, int radix) {
  Put(section, key,
      platform::Format(radix == 16 ? "0x%08llX" : "%llu", static_cast<unsigned long long>(value)));
}

ULONGLONG CIniFileMan::ReadUInt64(const char* section, const char* key, ULONGLONG defaultValue) {
  const std::string text = Get(section, key, "", 23);
  // A missing key and an empty value both give the default.
  return text.empty() ? defaultValue : StrngVal64(text.c_str());
}
