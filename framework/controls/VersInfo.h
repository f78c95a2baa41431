// Version information of a module file (`CFileVersionInfo`: the fixed part and the string values)
// and the product information a module carries (`CZEBVersInfo`): version and update, preferring
// the installed release files ("release.ver", "update.ver" in the installation folder) and the
// suite's machine key ("Release", "Update") over the module's version resource, the registered
// user and organisation of the machine, and the product texts.
#pragma once

#include <string>
#include <vector>

#include "platform/core/Module.h"
#include "platform/resources/VersionInfo.h"

class CFileVersionInfo {
 public:
  CFileVersionInfo() = default;
  CFileVersionInfo(const CFileVersionInfo&) = delete;
  CFileVersionInfo& operator=(const CFileVersionInfo&) = delete;
  virtual ~CFileVersionInfo() = default;

  // Keeps the path and reads its version resource.
  BOOL InitInfo(const char* path);
  // The version resource of a loaded module's file (null: the calling module).
  BOOL InitInfo(HMODULE module);
  // Reads the resource: TRUE when it has the 52-byte fixed part with the signature 0xFEEF04BD and
  // a structure version above 0x29. A failure leaves the object not initialised.
  BOOL InfoFromFile(const char* path);
  BOOL CheckInit() const { return m_bInit; }
  const VS_FIXEDFILEINFO& GetFixedFileInfo() const { return m_fixed; }
  // dwProductVersionLS and dwProductVersionMS; 0 when not initialised.
  DWORD GetProductVersion() const { return m_bInit ? m_fixed.dwProductVersionLS : 0; }
  DWORD GetProductVersionHigh() const { return m_bInit ? m_fixed.dwProductVersionMS : 0; }
  // A string value by its path ("\StringFileInfo\040904B0\ProductName"): null when not
  // initialised or the value is missing or empty. The text stays valid until the next query.
  const char* GetInfoString(const char* valuePath);
  // The same with the path taken from a string resource of the calling module; null when there is
  // no such string.
  const char* GetInfoString(UINT pathStringId);
  const std::string& GetPath() const { return m_path; }

 protected:
  // The version resource of the module's file (null: the program).
  BOOL InitInfoOfModule(HMODULE module);

 private:
  std::string m_path;
  VS_FIXEDFILEINFO m_fixed{};
  BOOL m_bInit = FALSE;
  std::vector<BYTE> m_resource;
  std::string m_lastString;
};

class CZEBVersInfo : public CFileVersionInfo {
 public:
  // Reads the information of module (null: the calling module).
  explicit CZEBVersInfo(HMODULE module = nullptr);

  // Reads everything anew from module (null: the program); always 0.
  int ReadVersionInfo(HMODULE module);

  const std::string& GetVersion() const { return m_version; }
  const std::string& GetUpdate() const { return m_update; }
  const std::string& GetUserNameA() const { return m_userName; }
  const std::string& GetUserCompany() const { return m_userCompany; }
  // Never filled.
  const std::string& GetProductId() const { return m_productId; }
  const std::string& GetProductName() const { return m_productName; }
  const std::string& GetLegalCopyright() const { return m_legalCopyright; }
  const std::string& GetCompanyName() const { return m_companyName; }
  const std::string& GetComments() const { return m_comments; }

 private:
  std::string m_version, m_update, m_userName, m_userCompany, m_productId, m_productName, m_legalCopyright,
      m_companyName, m_comments;
};
