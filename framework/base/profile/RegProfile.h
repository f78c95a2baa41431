// Settings in a registry key: a null or empty section is the key itself, any other section a
// sub-key of it (created by writers, opened for reading by readers); the key name is the value
// name. Numbers are REG_DWORD / REG_QWORD, texts REG_SZ, binary data REG_BINARY; a value of
// another type than the read asks for reads as the default.
#pragma once

#include "framework/base/profile/Profile.h"
#include "platform/registry/Registry.h"

namespace Profile {

class CRegProfile : public CProfile {
 public:
  CRegProfile() = default;
  CRegProfile(HKEY parent, const char* subKey, int create);
  // A copy opens its own handle to the same key.
  CRegProfile(const CRegProfile& other);
  CRegProfile& operator=(const CRegProfile& other);
  ~CRegProfile() override;

  // Closes the own key, then opens parent\subKey with all access, creating it when asked.
  // The result is IsValid().
  int OpenKey(HKEY parent, const char* subKey, int create);
  int OpenKey(CRegProfile* parent, const char* subKey, int create);
  // 1 when no key is open or closing succeeded.
  int CloseKey();
  // Closes the own key, then deletes parent\subKey (which must have no sub-keys).
  int RemoveKey(HKEY parent, const char* subKey);

  HKEY GetKey() const { return m_key; }
  int IsError() const { return m_lastStatus != ERROR_SUCCESS ? 1 : 0; }
  LONG GetLastStatus() const { return m_lastStatus; }

  int IsValid() override { return m_key ? 1 : 0; }
  // Deletes the section's sub-key (one that has sub-keys of its own stays; an empty section, the
  // profile's own key, is not removed).
  int RemoveKey(const char* section) override;
  int RemoveEntry(const char* section, const char* key) override;

 protected:
  int _WriteLong(const char* section, const char* key, LONG value, tagNumType type) override;
  int _ReadLong(const char* section, const char* key, LONG defaultValue, LONG* value) override;
  int _WriteLongLong(const char* section, const char* key, LONGLONG value, tagNumType type) override;
  int _ReadLongLong(const char* section, const char* key, LONGLONG defaultValue, LONGLONG* value) override;
  int _WriteString(const char* section, const char* key, const char* text) override;
  int _ReadString(const char* section, const char* key, const char* defaultValue, char* buffer,
                  ULONG size) override;
  int _WriteBin(const char* section, const char* key, BYTE* data, ULONG size) override;
  int _ReadBin(const char* section, const char* key, BYTE* buffer, ULONG size, ULONG* read) override;

 private:
  class SectionKey;
  // Stores a value in the section (created when needed).
  int SetValue(const char* section, const char* key, DWORD type, const BYTE* data, DWORD size);
  // Reads a value of the section; false when the section or the value is missing, of another
  // type, or does not fit.
  bool QueryValue(const char* section, const char* key, DWORD wantedType, BYTE* data, DWORD* size);

  HKEY m_key = nullptr;
  LONG m_lastStatus = ERROR_SUCCESS;
};

}  // namespace Profile
