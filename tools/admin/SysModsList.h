// The run-time libraries the suite's modules load from the system, each searched as the loader
// searches it, with its version against the minimum the suite was built with.
//
// A library's version is the numbers after ".so." of the file its name leads to (libz.so.1 ->
// libz.so.1.2.13 gives 1.2.13); it has no description and no product version.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tools/admin/InfoItem.h"

class CReportFile;

// The system module table, ended by a row without a name.
extern const ModuleCatalogEntry g_SystemModules[];

class CSysModsList : public CInfoListBase {
 public:
  using CInfoListBase::CInfoListBase;

  // The table of this system (one table on this platform).
  static const ModuleCatalogEntry* SelectTable();
  // Where a library is searched, in order: LD_LIBRARY_PATH, the program's folder, the loader's
  // configured folders (/etc/ld.so.conf and its includes), then /lib and /usr/lib.
  static std::vector<std::string> SearchFolders();
  // The found file of a library name, empty when none.
  static std::string SearchLibrary(const std::string& name);

  bool Scan(int filter);
  bool ReadReport(CReportFile& report);
  void ForEach(CSysModsLister& lister);
  void Clear();

  std::vector<std::unique_ptr<CSysMod>> m_records;
};
