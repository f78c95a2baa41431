// The version information of a module file: the fixed words (read directly from the object's
// base) and the string values of one translation.
#pragma once

#include <string>
#include <vector>

#include "platform/core/Module.h"
#include "platform/resources/VersionInfo.h"

namespace Win32Ext {

// The record a library's "DllGetVersion" export fills.
struct _DllVersionInfo {
  DWORD cbSize;  // 20
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformID;
};

class CModuleVersion : public VS_FIXEDFILEINFO {
 public:
  CModuleVersion();
  CModuleVersion(const CModuleVersion&) = default;
  CModuleVersion& operator=(const CModuleVersion&) = default;
  virtual ~CModuleVersion() = default;

  // Reads the version information of a file: 1 when it was read and its fixed words carry the
  // signature. The string look-ups then use the file's first translation, or language 0x0409
  // with code page 1252 when it has none.
  int ReadFileVersionInfo(const char* file);
  // The same for a loaded module's file (null: the running program).
  int ReadFileVersionInfo(HINSTANCE module);

  // A string value of the current translation; 0 when nothing was read, the value is missing or
  // (buffer form) it does not fit `length` characters with its terminator.
  int GetValue(const char* name, char* buffer, unsigned length) const;
  int GetValue(const char* name, std::string& text) const;

  // Calls the library's "DllGetVersion" export with a cleared record of size 20: 1 when it
  // succeeds; 0 when the library or the export is missing. The library is unloaded again.
  static int DllGetVersion(const char* file, _DllVersionInfo& info);

#define KRV_VERSION_GETTER(Getter, Name)                                 \
  int Getter(std::string& text) const { return GetValue(Name, text); } \
  std::string Getter() const {                                           \
    std::string text;                                                    \
    GetValue(Name, text);                                                \
    return text;                                                         \
  }
  KRV_VERSION_GETTER(GetComments, "Comments")
  KRV_VERSION_GETTER(GetCompanyName, "CompanyName")
  KRV_VERSION_GETTER(GetFileDescription, "FileDescription")
  KRV_VERSION_GETTER(GetFileVersion, "FileVersion")
  KRV_VERSION_GETTER(GetInternalName, "InternalName")
  KRV_VERSION_GETTER(GetLegalCopyright, "LegalCopyright")
  KRV_VERSION_GETTER(GetLegalTrademarks, "LegalTrademarks")
  KRV_VERSION_GETTER(GetOriginalFilename, "OriginalFilename")
  KRV_VERSION_GETTER(GetPrivateBuild, "PrivateBuild")
  KRV_VERSION_GETTER(GetProductName, "ProductName")
  KRV_VERSION_GETTER(GetProductVersion, "ProductVersion")
  KRV_VERSION_GETTER(GetSpecialBuild, "SpecialBuild")
#undef KRV_VERSION_GETTER

  WORD GetLanguage() const { return m_language; }
  WORD GetCodePage() const { return m_codePage; }

 private:
  std::vector<BYTE> m_versionData;  // empty before the first successful read
  WORD m_language = 0x0409;
  WORD m_codePage = 1252;
};

}  // namespace Win32Ext
