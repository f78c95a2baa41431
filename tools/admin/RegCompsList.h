// The registered components of this machine: for every catalogue row with a ProgID, and for the
// framework type library, the server file the registry uses and whether it lies in the location.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tools/admin/InfoItem.h"

class CReportFile;

class CRegCompsList : public CInfoListBase {
 public:
  using CInfoListBase::CInfoListBase;

  bool Scan(const std::string& location, int filter);
  // True when at least one row other than a group row was read.
  bool ReadReport(CReportFile& report);
  void ForEach(CRegCompsLister& lister);
  void Clear();

  std::vector<std::unique_ptr<CRegComp>> m_records;
};
