// The product information a module carries: version and update, preferring the installed
// release files ("release.ver", "update.ver" in the installation folder) and the suite's machine
// key ("Release", "Update") over the module's version resource, and the product name.
#pragma once

#include <string>

#include "platform/core/Module.h"

class CZEBVersInfo {
 public:
  // Reads the information of module (null: the module that holds this code).
  explicit CZEBVersInfo(HMODULE module = nullptr);

  const std::string& GetVersion() const { return m_version; }
  const std::string& GetUpdate() const { return m_update; }
  const std::string& GetProductName() const { return m_productName; }
  const std::string& GetLegalCopyright() const { return m_legalCopyright; }
  const std::string& GetCompanyName() const { return m_companyName; }
  const std::string& GetComments() const { return m_comments; }

 private:
  void ReadVersionInfo(HMODULE module);

  std::string m_version, m_update, m_productName, m_legalCopyright, m_companyName, m_comments;
};
