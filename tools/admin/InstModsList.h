// The installed modules of a location: one record per catalogue row, scanned from the folder or
// read from a report, and the release file written from them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tools/admin/InfoItem.h"

class CReportFile;

class CInstModsList : public CInfoListBase {
 public:
  using CInfoListBase::CInfoListBase;

  // Fills the list from the location (false for an empty one); true at once when loaded. With the
  // filter flag only rows with the update flag are taken.
  bool Scan(const std::string& location, int filter);
  bool ReadReport(CReportFile& report);
  void ForEach(CInstModsLister& lister);
  void Clear();
  // release.ver from the scanned list: [Version] and [Modules] rewritten, other sections kept.
  bool WriteReleaseFile(const std::string& path, const std::string& releaseText);

  // Whether the ProgID's registered server file is that file (kinds 2, 3 and 7).
  static bool IsRegisteredAt(const std::string& path, const char* progId, int kind);
  // Whether the registered framework type library is that file.
  static bool IsTypeLibraryAt(const std::string& path);

  std::vector<std::unique_ptr<CInstMod>> m_records;
};
