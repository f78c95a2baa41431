/*
 * Fills one list of component records from the catalogue, either by looking up the registrations
 * of this machine or by reading them back from a report. Group rows are kept as headings without a
 * status, and rows that are neither groups nor type libraries and have no ProgID are left out.
 * Because of that, the index given to the lister is a position in m_records and not a catalogue
 * row number.
 */
#include "tools/admin/RegCompsList.h"

#include "tools/admin/ReportFile.h"
#include "tools/admin/VerFileHandler.h"

namespace {

constexpr const char* kTypeLibraryDescription = "ZEB Type Library";

}  // namespace

void CRegCompsList::Clear() {
  m_records.clear();
  m_bLoaded = false;
}

bool CRegCompsList::Scan(const std::string& location, int filter) {
  if (m_bLoaded) return true;
  Clear();
  for (const ModuleCatalogEntry* row = g_ModuleCatalog; row->name; ++row) {
    // With a filter set, rows not marked for update are dropped, group rows included.
    if (filter && !row->update) continue;
    auto record = std::make_unique<CRegComp>(row);
    if (row->kind == mkGroup) {
      record->m_regStatus = rsNone;
    } else if (row->kind == mkTypeLibrary) {
      record->m_regStatus = rsNotHere;
      if (record->LookUpTypeLibrary()) {
        record->m_regStatus = rsHere;
        record->IsAtLocation(location);
        record->m_strDescription = kTypeLibraryDescription;
        // The type library's product version is fixed at 4.5 here rather than taken from the file.
        record->m_productVersion.Set(4, 5, 0, 0);
      }
    } else if (!row->progId) {
      continue;
    } else {
      record->m_regStatus = rsNotHere;
      if (record->LookUpRegistration()) {
        record->m_regStatus = rsHere;
        if (m_pVerFile) record->m_versionStatus = m_pVerFile->GetModuleStatus(row->name, record->m_fileVersion);
        record->IsAtLocation(location);
      }
    }
    m_records.push_back(std::move(record));
  }
  m_bLoaded = true;
  return true;
}

bool CRegCompsList::ReadReport(CReportFile& report) {
  Clear();
  // The location comes from the report's [Main] section, so the records are judged against the
  // folder that was reported, not one of this machine.
  const std::string location = report.ReadMainPath();
  bool any = false;
  for (const ModuleCatalogEntry* row = g_ModuleCatalog; row->name; ++row) {
    auto record = std::make_unique<CRegComp>(row);
    if (row->kind == mkGroup) {
      record->m_regStatus = rsNone;
    } else if (row->kind == mkTypeLibrary) {
      record->m_strDescription = kTypeLibraryDescription;
      report.ReadRegComp(*record);
      record->IsAtLocation(location);
      any = true;
    } else if (row->progId) {
      report.ReadRegComp(*record);
      // The version and path must have been read first, since this check and IsAtLocation work on
      // them.
      if (m_pVerFile) record->m_versionStatus = m_pVerFile->GetModuleStatus(row->name, record->m_fileVersion);
      record->IsAtLocation(location);
      any = true;
    } else {
      continue;
    }
    m_records.push_back(std::move(record));
  }
  m_bLoaded = true;
  return any;
}

void CRegCompsList::ForEach(CRegCompsLister& lister) {
  for (size_t i = 0; i < m_records.size(); ++i) lister.ListRegComp(static_cast<int>(i), *m_records[i]);
}
