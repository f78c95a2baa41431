// The older profile manager over a registry key: sections are sub-keys (created by writers,
// opened for reading by readers), keys are value names. Its own helpers give 0 for success and
// -1 for failure, and -1 whenever no key is open.
#pragma once

#include <string>

#include "framework/base/profile/ProfileMan.h"
#include "platform/core/Guid.h"
#include "platform/registry/Registry.h"

class CRegKeyMan : public CProfileMan {
 public:
  CRegKeyMan() = default;
  // A copy opens its own handle to the same key.
  CRegKeyMan(const CRegKeyMan& other);
  CRegKeyMan& operator=(const CRegKeyMan& other);
  ~CRegKeyMan() override;

  // -1 when a key is already open or parent is null. create: opened with all access and created
  // when missing; otherwise opened for reading.
  int OpenKey(HKEY parent, const char* subKey, int create);
  int OpenKey(CRegKeyMan* parent, const char* subKey, int create);
  // 0 when no key is open or it was closed; -1 (the key kept) when closing failed.
  int CloseKey();
  // Closes the own key, then deletes parent\subKey.
  int RemoveKey(HKEY parent, const char* subKey);
  HKEY GetKey() const { return m_key; }
  virtual int IsValid() const { return m_key ? 1 : 0; }

  int SetDwordValue(const char* name, ULONG value) { return SetDwordValue(nullptr, name, value); }
  int GetDwordValue(const char* name, ULONG& value) { return GetDwordValue(nullptr, name, value); }
  int SetSzValue(const char* name, const char* text) { return SetSzValue(nullptr, name, text); }
  int GetSzValue(const char* name, char* buffer, ULONG size) { return GetSzValue(nullptr, name, buffer, size); }
  int SetBinaryValue(const char* name, const BYTE* data, ULONG size) {
    return SetBinaryValue(nullptr, name, data, size);
  }
  int GetBinaryValue(const char* name, BYTE* buffer, ULONG size) {
    return GetBinaryValue(nullptr, name, buffer, size);
  }
  // The same in the sub-key section (null or empty: the key itself).
  int SetDwordValue(const char* section, const char* name, ULONG value);
  int GetDwordValue(const char* section, const char* name, ULONG& value);
  int SetSzValue(const char* section, const char* name, const char* text);
  int GetSzValue(const char* section, const char* name, char* buffer, ULONG size);
  int SetBinaryValue(const char* section, const char* name, const BYTE* data, ULONG size);
  int GetBinaryValue(const char* section, const char* name, BYTE* buffer, ULONG size);

  // A class identifier as its braced text (REG_SZ) in a given key.
  static int SetCLSIDOfKey(HKEY key, const char* name, const GUID& clsid);
  static int GetCLSIDFromKey(HKEY key, const char* name, GUID* clsid);
  int SetCLSID(const char* name, const GUID& clsid);
  int GetCLSID(const char* name, GUID* clsid);
  int SetCLSIDValue(const char* section, const char* name, const GUID& clsid);
  int GetCLSIDValue(const char* section, const char* name, GUID* clsid);

  void ResetKeyEnum() { m_keyIndex = 0; }
  void ResetValueEnum() { m_valueIndex = 0; }
  // The next sub-key or value name; the index advances on every call, also a failing one.
  int GetNextKeyName(char* name, int size) { return GetNextKeyName(nullptr, name, size); }
  int GetNextKeyName(const char* section, char* name, int size);
  int GetNextValueName(char* name, int size, ULONG* type) { return GetNextValueName(nullptr, name, size, type); }
  int GetNextValueName(const char* section, char* name, int size, ULONG* type);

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

 private:
  class SectionKey;
  int SetValue(const char* section, const char* name, DWORD type, const BYTE* data, DWORD size);
  // Reads a value of exactly `type`; size: the buffer's size in, the bytes read out.
  int GetValue(const char* section, const char* name, DWORD type, BYTE* buffer, DWORD& size);
  // A text of at most `limit` characters; false when it cannot be read.
  bool GetText(const char* section, const char* name, int limit, std::string& text);

  HKEY m_key = nullptr;
  ULONG m_keyIndex = 0;
  ULONG m_valueIndex = 0;
};
