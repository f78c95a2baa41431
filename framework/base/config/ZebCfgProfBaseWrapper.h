// The component's client of the shared configuration profile (IZebCfgProfile4): one interface
// pointer, every member forwarded with 8-bit texts. It never raises: each member returns the
// profile's HRESULT, E_NOINTERFACE while no profile is connected and E_OUTOFMEMORY when a text
// cannot be converted.
//
// It also carries the type vocabulary that the configuration entries share: GetDefType maps a
// type name (bool, short, int, BYTE, WORD, DWORD, float, double, BSTR, PATH, INT64, UINT64, in
// any case) to a variant type, SetDefValue turns a default text into a value of that type.
#pragma once

#include <string>
#include <vector>

#include "interfaces/ZebCfgProfile.h"
#include "platform/com/Variant.h"

class CStorage;

class CZebCfgProfBaseWrapper {
 public:
  CZebCfgProfBaseWrapper() = default;
  CZebCfgProfBaseWrapper(const CZebCfgProfBaseWrapper& other);
  CZebCfgProfBaseWrapper& operator=(const CZebCfgProfBaseWrapper& other);
  ~CZebCfgProfBaseWrapper();

  // Releases the held profile, then asks object for IZebCfgProfile4; the query's result.
  HRESULT ConnectInterface(IUnknown* object);
  // Releases the profile; the wrapper is not connected afterwards.
  void ReleaseInterface();
  bool IsConnected() const { return m_pProfile != nullptr; }
  IZebCfgProfile4* GetInterface() const { return m_pProfile; }

  HRESULT InitIniFileProfile(const char* path);
  HRESULT InitStgFileProfile(const char* file, const char* section);
  // Passes the storage object's IStorage (null for a null object).
  HRESULT InitStgObjProfile(CStorage* storage);
  HRESULT InitRegistryProfile(HKEY key, const char* path);
  HRESULT InitEntry(const char* section, const char* key, VARIANT* defaultValue, ULONG* id);
  HRESULT InitPathEntry(const char* section, const char* key, VARIANT* defaultValue, ULONG* id);
  HRESULT GetEntryValueID(ULONG id, VARIANT* value);
  HRESULT PutEntryValueID(ULONG id, VARIANT* value);
  HRESULT GetEntryValueKey(const char* section, const char* key, VARIANT* defaultValue, VARIANT* value);
  HRESULT PutEntryValueKey(const char* section, const char* key, VARIANT* defaultValue, VARIANT* value);
  HRESULT SaveProfile();
  HRESULT LoadProfile();
  HRESULT ResetProfileContent();
  // This profile receives the other profile's content.
  HRESULT CopyContentToProfile(CZebCfgProfBaseWrapper* other);
  // The other profile is emptied and receives this profile's content.
  HRESULT InitFromProfile(CZebCfgProfBaseWrapper* other);
  // Declares the texts of an enumeration entry (no names: count 0 and a null array).
  HRESULT InitEnumArray(ULONG id, const std::vector<std::string>& names);
  HRESULT InitEnumArray(ULONG id, const char** names, int count);
  // E_POINTER for a null path pointer.
  HRESULT GetProfilePath(tagProfileType* type, BSTR* path);
  // path becomes the ini file's path for an ini-file profile and is left alone otherwise.
  HRESULT GetProfileType(tagProfileType* type, std::string& path);
  HRESULT PutReadOnlyFlag(ULONG id, int flag);
  HRESULT GetReadOnlyFlag(ULONG id, int* flag);
  HRESULT GetWriteWspOnlyFlagID(ULONG id, int* flag);
  HRESULT PutWriteWspOnlyFlagID(ULONG id, int flag);
  // Null section and key address the profile's global state.
  HRESULT GetWriteWspOnlyFlagKey(const char* section, const char* key, int* flag);
  HRESULT PutWriteWspOnlyFlagKey(const char* section, const char* key, int flag);
  HRESULT GetWriteIniFileOnlyFlagID(ULONG id, int* flag);
  HRESULT PutWriteIniFileOnlyFlagID(ULONG id, int flag);
  HRESULT GetWriteIniFileOnlyFlagKey(const char* section, const char* key, int* flag);
  HRESULT PutWriteIniFileOnlyFlagKey(const char* section, const char* key, int flag);
  HRESULT GetWriteTargetCfgOnlyFlagID(ULONG id, int* flag);
  HRESULT PutWriteTargetCfgOnlyFlagID(ULONG id, int flag);
  HRESULT GetEntryRootPathID(ULONG id, BSTR* path);
  HRESULT PutEntryRootPathID(ULONG id, BSTR path);
  HRESULT GetIniFilePath(BSTR* path);
  HRESULT InitTargetCfgStg(IUnknown* debugServer);
  HRESULT GetProtectZEBIniWrite(int* flag);
  HRESULT PutProtectZEBIniWrite(int flag);
  HRESULT GetProtectTargetCfgWrite(int* flag);
  HRESULT PutProtectTargetCfgWrite(int flag);
  HRESULT GetProtectWspWrite(int* flag);
  HRESULT PutProtectWspWrite(int flag);
  HRESULT GetProtectWspFlagID(ULONG id, int* flag);
  HRESULT PutProtectWspFlagID(ULONG id, int flag);
  HRESULT GetProtectWspFlagKey(const char* section, const char* key, int* flag);
  HRESULT PutProtectWspFlagKey(const char* section, const char* key, int flag);
  HRESULT GetProtectIniFileFlagID(ULONG id, int* flag);
  HRESULT PutProtectIniFileFlagID(ULONG id, int flag);
  HRESULT GetProtectIniFileFlagKey(const char* section, const char* key, int* flag);
  HRESULT PutProtectIniFileFlagKey(const char* section, const char* key, int flag);
  HRESULT GetProtectTargetCfgFlagID(ULONG id, int* flag);
  HRESULT PutProtectTargetCfgFlagID(ULONG id, int flag);
  HRESULT GetProtectTargetCfgFlagKey(const char* section, const char* key, int* flag);
  HRESULT PutProtectTargetCfgFlagKey(const char* section, const char* key, int flag);
  HRESULT SetLogLevel(tagZEBLogLevel level, int logReads);

  // The variant type of a type name (trimmed, any case) and whether it names a path entry;
  // VT_EMPTY (and no path) for a name the vocabulary does not hold.
  static VARTYPE GetDefType(const char* typeName, int& isPath);
  // value becomes the default text as a value of type: a text as it stands; signed numbers in
  // decimal, unsigned ones in hexadecimal unless the text says otherwise; "ON", "TRUE" and
  // "YES" are true. A number that does not parse leaves value as it was.
  static void SetDefValue(const char* text, VARTYPE type, platform::Variant& value);

  // The type vocabulary, three tables indexed alike; the names end with null.
  static const char* const m_strTypeNames[];
  static const VARTYPE m_strEntryTypes[];
  static const int m_strEntyFileType[];

 protected:
  // Trims white space at both ends and converts to upper case.
  static void TrimmString(std::string& text);

 private:
  template <class F>
  HRESULT Call(F&& call);

  IZebCfgProfile4* m_pProfile = nullptr;
};
