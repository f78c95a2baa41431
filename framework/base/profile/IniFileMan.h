// The older profile manager over an ini file: sections and keys go unchanged to the
// private-profile functions.
#pragma once

#include <string>

#include "framework/base/profile/ProfileMan.h"

class CIniFileMan : public CProfileMan {
 public:
  // A null path takes the calling module's file with the extension "ini" (empty when its file
  // name has no dot).
  explicit CIniFileMan(const char* path = nullptr);

  void SetProfilePath(const char* path) { m_path = path ? path : ""; }
  const char* GetProfilePath() const { return m_path.c_str(); }
  // 1 when the file exists.
  int Exist() const;

  void RemoveSection(const char* section) override;
  void RemoveEntry(const char* section, const char* key) override;
  void ReadString(const char* section, const char* key, const char* defaultValue, std::string& text,
                  int size) override;
  void ReadString(const char* section, const char* key, const char* defaultValue, char* buffer, int size) override;
  void WriteString(const char* section, const char* key, const char* text) override;
  int ReadInt(const char* section, const char* key, int defaultValue) override;
  void WriteInt(const char* section, const char* key, int value) override;
  int ReadFlag(const char* section, const char* key, int defaultValue) override;
  void WriteFlag(const char* section, const char* key, int flag) override;
  LONG ReadLong(const char* section, const char* key, LONG defaultValue) override;
  void WriteLong(const char* section, const char* key, LONG value) override;
  double ReadDouble(const char* section, const char* key, double defaultValue) override;
  void WriteDouble(const char* section, const char* key, double value) override;
  BYTE ReadByte(const char* section, const char* key, BYTE defaultValue) override;
  void WriteByte(const char* section, const char* key, BYTE value, int radix) override;
  WORD ReadWord(const char* section, const char* key, WORD defaultValue) override;
  void WriteWord(const char* section, const char* key, WORD value, int radix) override;
  ULONG ReadDword(const char* section, const char* key, ULONG defaultValue) override;
  void WriteDword(const char* section, const char* key, ULONG value, int radix) override;

  void WriteInt64(const char* section, const char* key, LONGLONG value);
  // A signed decimal number (at most 23 characters); a text that does not start as one is 0.
  LONGLONG ReadInt64(const char* section, const char* key, LONGLONG defaultValue);
  // Radix 16 writes "0x%08llX", any other "%llu".
  void WriteUInt64(const char* section, const char* key, ULONGLONG value, int radix);
  ULONGLONG ReadUInt64(const char* section, const char* key, ULONGLONG defaultValue);

 private:
  // The stored text, at most `limit` characters, with a default.
  std::string Get(const char* section, const char* key, const char* defaultValue, int limit) const;
  void Put(const char* section, const char* key, const std::string& text);

  std::string m_path;
};
