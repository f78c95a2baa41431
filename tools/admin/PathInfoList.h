// The folders the installation-information object reports for this machine and user, by name.
#pragma once

#include <memory>
#include <string>
#include <vector>

class CReportFile;

struct PathInfoEntry {
  const char* name;  // the path name "ZEB.InstInfo" accepts
  const char* description;
};

// The 13 named paths, ended by a row without a name.
extern const PathInfoEntry g_PathInfoTable[];

struct CPathInfo {
  const PathInfoEntry* m_pEntry = nullptr;  // not owned
  std::string m_strPath;
};

class CPathInfoLister {
 public:
  virtual ~CPathInfoLister() = default;
  virtual void ListPathInfo(int index, CPathInfo& record) = 0;
};

class CPathInfoList {
 public:
  // False with an empty list when the installation-information object cannot be created; a path
  // the object cannot give stays empty.
  bool Scan();
  bool ReadReport(CReportFile& report);
  void ForEach(CPathInfoLister& lister);
  void Clear();
  bool IsLoaded() const { return m_bLoaded; }
  void SetLoaded(bool loaded) { m_bLoaded = loaded; }

  bool m_bLoaded = false;
  std::vector<std::unique_ptr<CPathInfo>> m_records;
};
