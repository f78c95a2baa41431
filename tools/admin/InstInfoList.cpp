/*
 * Reads the installed releases from the system's uninstall entries. Gather walks the fixed table
 * and keeps one product for each key that opens and has a display name, and ForEach then hands
 * them out in table order.
 */
#include "tools/admin/InstInfoList.h"

#include "framework/base/profile/IniProfile.h"
#include "framework/base/profile/RegKey.h"

const InstalledProductEntry g_InstalledProducts[] = {
    {"Korvan 4", "{6C1F2A40-3B7E-4E51-9A0D-2F4B8C1D4000}", false},
    {"Korvan 4.2", "{6C1F2A40-3B7E-4E51-9A0D-2F4B8C1D4020}", false},
    {"Korvan 4.3", "{6C1F2A40-3B7E-4E51-9A0D-2F4B8C1D4030}", false},
    {"Korvan 4.4", "{6C1F2A40-3B7E-4E51-9A0D-2F4B8C1D4040}", false},
    {"Korvan 4.5", "{6C1F2A40-3B7E-4E51-9A0D-2F4B8C1D4050}", false},
    {nullptr, nullptr, false},
};

bool CInstInfoList::Gather() {
  clear();
  Win32Ext::CRegKey uninstall;
  if (!uninstall.Open(HKEY_LOCAL_MACHINE, kUninstallKey, 0, 1)) return false;
  for (const InstalledProductEntry* row = g_InstalledProducts; row->displayName; ++row) {
    Win32Ext::CRegKey key;
    if (!key.Open(uninstall, row->uninstallKey, 0, 1)) continue;
    InstalledProduct product;
    product.m_pEntry = row;
    // A key without a display name is passed over, so every stored product has a name to show.
    if (!key.QueryValue("DisplayName", product.m_strProduct) || product.m_strProduct.empty()) continue;
    if (row->setupIni) {
      std::string logFile;
      if (key.QueryValue("LogFile", logFile)) {
        const size_t slash = logFile.find_last_of("/\\");
        // The setup file is looked for beside the log file: "C:\Krv\install.log" gives
        // "C:\Krv\setup.ini". A log name without a folder gives plain "setup.ini".
        const std::string setup =
            (slash == std::string::npos ? std::string() : logFile.substr(0, slash + 1)) + "setup.ini";
        Profile::CIniProfile ini(setup.c_str());
        ini.Read("User", "Release", "", product.m_strVersion, 256);
      }
    } else {
      key.QueryValue("DisplayVersion", product.m_strVersion);
      key.QueryValue("InstallLocation", product.m_strLocation);
    }
    push_back(std::move(product));
  }
  return true;
}

void CInstInfoList::ForEach(CInstInfoLister& lister) const {
  for (const InstalledProduct& product : *this)
    lister.ListProduct(product.m_strProduct, product.m_strVersion, product.m_strLocation);
}
