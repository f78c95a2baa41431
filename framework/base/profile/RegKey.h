// An owned registry key with typed values, enumeration and recursive deletion.
//
// Every value, enumeration and removal operation needs an open key and gives 0 without a
// registry call when there is none; every registry call keeps its status for GetLastError.
// int results are 1 on success. Nothing here throws.
#pragma once

#include <string>

#include "platform/registry/Registry.h"

namespace Win32Ext {

class CRegKey {
 public:
  CRegKey() = default;
  CRegKey(HKEY parent, const char* subKey, int create = 0, int readOnly = 0);
  CRegKey(const CRegKey&) = delete;
  CRegKey& operator=(const CRegKey&) = delete;
  virtual ~CRegKey();

  // Closes an open key first (also when this open then fails). readOnly: opened for reading,
  // never created. Otherwise opened with all access and, when that fails and create is set,
  // created.
  int Open(HKEY parent, const char* subKey, int create = 0, int readOnly = 0);
  int Open(const CRegKey& parent, const char* subKey, int create = 0, int readOnly = 0);
  // 1 when nothing is open or closing succeeded; the key is forgotten either way.
  int Close();
  // Closes the own key and takes ownership of key.
  void Attach(HKEY key);
  // Forgets the key without closing it; returns it.
  HKEY Detach();

  HKEY GetKey() const { return m_key; }
  virtual int IsOpen() const { return m_key ? 1 : 0; }
  LONG GetLastError() const { return m_lastStatus; }

  int SetValue(const char* name, DWORD value);          // REG_DWORD
  int SetValue(const char* name, const char* text);     // REG_SZ
  int SetValue(const char* name, DWORD size, const BYTE* data);  // REG_BINARY
  // 1 only when the value has the form's type.
  int QueryValue(const char* name, DWORD& value);
  // size: the buffer's size in, the bytes stored out.
  int QueryValue(const char* name, DWORD& size, char* buffer);
  int QueryValue(const char* name, DWORD& size, BYTE* buffer);
  // REG_SZ or REG_EXPAND_SZ (expanded from the environment); an empty value gives 0.
  int QueryValue(const char* name, std::string& text);

  void BeginKeyEnum() { m_keyIndex = 0; }
  void BeginValueEnum() { m_valueIndex = 0; }
  // The next sub-key or value name (size: the buffer's size); the index advances on success.
  int GetNextKey(char* name, DWORD size);
  int GetNextValue(char* name, DWORD size, DWORD& type);

  int RemoveEntry(const char* name);
  // Deletes a sub-key; with withSubKeys everything below it first.
  int RemoveKey(const char* subKey, int withSubKeys = 0);
  // Deletes every sub-key tree below this key; stops at the first failure.
  int RemoveAllSubKeys();

 private:
  int Succeeded(LONG status) {
    m_lastStatus = status;
    return status == ERROR_SUCCESS ? 1 : 0;
  }

  HKEY m_key = nullptr;
  LONG m_lastStatus = ERROR_SUCCESS;
  DWORD m_keyIndex = 0;
  DWORD m_valueIndex = 0;
};

// The key for one call on a section of a settings key: the key itself for a null or empty
// section, else the section's sub-key, created (write access) when `create` is set or opened
// with `access`, and closed again when the object goes. Status() is the registry's answer.
class CSectionKey {
 public:
  CSectionKey(HKEY key, const char* section, bool create, REGSAM access = KEY_READ);
  CSectionKey(const CSectionKey&) = delete;
  CSectionKey& operator=(const CSectionKey&) = delete;
  ~CSectionKey();
  HKEY Get() const { return m_key; }
  LONG Status() const { return m_status; }

 private:
  HKEY m_key = nullptr;
  HKEY m_owned = nullptr;
  LONG m_status = ERROR_SUCCESS;
};

}  // namespace Win32Ext
