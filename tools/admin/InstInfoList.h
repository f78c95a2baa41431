// The releases of the suite the system's uninstall entries know as installed.
#pragma once

#include <string>
#include <vector>

struct InstalledProductEntry {
  const char* displayName;   // null ends the table
  const char* uninstallKey;  // the installer's product code below the uninstall key
  bool setupIni;             // the version comes from the release's setup.ini
};

// Releases 4, 4.2, 4.3, 4.4 and 4.5, in this order.
extern const InstalledProductEntry g_InstalledProducts[];

struct InstalledProduct {
  std::string m_strProduct;
  std::string m_strVersion;
  std::string m_strLocation;
  const InstalledProductEntry* m_pEntry = nullptr;
};

class CInstInfoLister {
 public:
  virtual ~CInstInfoLister() = default;
  virtual void ListProduct(const std::string& product, const std::string& version, const std::string& location) = 0;
};

// HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall.
inline constexpr const char* kUninstallKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

class CInstInfoList : public std::vector<InstalledProduct> {
 public:
  // False when the uninstall key cannot be opened, else true (also with nothing installed).
  bool Gather();
  void ForEach(CInstInfoLister& lister) const;
};
