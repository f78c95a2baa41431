/*
 * Builds one record per row of a fixed name table, with the paths taken either from the
 * installation-information object or from a report. Both ways keep rows without a path, so the
 * index ForEach passes on is the row's position in the table. Once loaded, Scan returns at once
 * until Clear is called or the flag is reset.
 */
#include "tools/admin/PathInfoList.h"

#include "framework/base/comext/ZEBUtilitiesWrapper.h"
#include "tools/admin/ReportFile.h"

const PathInfoEntry g_PathInfoTable[] = {
    {"Base", "Base installation path"},
    {"Help", "Help file installation path"},
    {"CpuDbs", "Register database path"},
    {"VokData", "Version independent application data path"},
    {"AppData", "Version specific application data path"},
    {"UserData", "User specific data path"},
    {"ZebIni", "Path of zeb.ini file"},
    {"Workspaces", "Default wsp file path"},
    {"Samples", "Samples installation path"},
    {"Macros", "Default macro file path"},
    {"Targets", "Default CFG-Files path"},
    {"Log", "Default log file path"},
    {"Temp", "Default temp file path"},
    {nullptr, nullptr},
};

void CPathInfoList::Clear() {
  m_records.clear();
  m_bLoaded = false;
}

bool CPathInfoList::Scan() {
  if (m_bLoaded) return true;
  Clear();
  CZEBInstInfoWrapper info;
  try {
    if (!info.Create()) return false;
  } catch (...) {
    // A throw counts like a false result: the list stays unloaded, so a later Scan tries again.
    return false;
  }
  for (const PathInfoEntry* row = g_PathInfoTable; row->name; ++row) {
    auto record = std::make_unique<CPathInfo>();
    record->m_pEntry = row;
    try {
      // A failure costs just this one path; the row is still listed, with an empty text.
      if (!info.GetPath(row->name, record->m_strPath)) record->m_strPath.clear();
    } catch (...) {
      record->m_strPath.clear();
    }
    m_records.push_back(std::move(record));
  }
  m_bLoaded = true;
  return true;
}

bool CPathInfoList::ReadReport(CReportFile& report) {
  Clear();
  for (const PathInfoEntry* row = g_PathInfoTable; row->name; ++row) {
    auto record = std::make_unique<CPathInfo>();
    record->m_pEntry = row;
    // The path section must already be set in the report, because the name is looked up in its
    // current section.
    report.ReadPathInfo(*record);
    m_records.push_back(std::move(record));
  }
  m_bLoaded = true;
  return true;
}

void CPathInfoList::ForEach(CPathInfoLister& lister) {
  for (size_t i = 0; i < m_records.size(); ++i) lister.ListPathInfo(static_cast<int>(i), *m_records[i]);
}
