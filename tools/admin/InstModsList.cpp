/*
 * Builds the list of module records, either by scanning a folder or from a saved report, and
 * writes the release file from it. A scan fills each record according to the kind of its catalogue
 * row and then asks m_pVerFile, if there is one, how the version found compares. The loaded flag
 * ties the calls together: Scan and ReadReport set it when they finish, Clear resets it, and
 * WriteReleaseFile refuses to run without it.
 */
#include "tools/admin/InstModsList.h"

#include <filesystem>

#include "framework/base/profile/IniProfile.h"
#include "framework/base/profile/RegKey.h"
#include "framework/base/storage/ZEBStorageHandlerWrapper.h"
#include "platform/com/Runtime.h"
#include "platform/core/Text.h"
#include "tools/admin/AdminFile.h"
#include "tools/admin/BuiltFileName.h"
#include "tools/admin/ReportFile.h"
#include "tools/admin/VerFileHandler.h"

namespace {

bool InstFileExists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

}  // namespace

void CInstModsList::Clear() {
  m_records.clear();
  m_bLoaded = false;
}

bool CInstModsList::Scan(const std::string& location, int filter) {
  // A loaded list is kept whatever location or filter is passed, so it must be cleared before
  // another folder can be scanned.
  if (m_bLoaded) return true;
  Clear();
  if (location.empty()) return false;
  std::string folder = location;
  if (folder.back() != '/') folder += '/';

  CZEBStorageHandlerWrapper handler;
  handler.Create();  // without it framework storage rows get only their presence

  for (const ModuleCatalogEntry* row = g_ModuleCatalog; row->name; ++row) {
    if (filter && !row->update) continue;
    auto record = std::make_unique<CInstMod>(row);
    std::string path = folder;
    if (row->subFolder && *row->subFolder) path += std::string(row->subFolder) + "/";
    path += BuiltFileName(row->name);
    record->m_strPath = path;

    // The tool's own row counts as present without a look at the disk, and ReadVersionInfo gives
    // it fixed values.
    if (platform::EqualsNoCase(BuiltFileName(row->name), "krvadmin")) {
      record->m_bPresent = true;
      record->ReadVersionInfo();
      record->m_regStatus = rsNone;
      if (m_pVerFile) record->m_versionStatus = m_pVerFile->GetModuleStatus(row->name, record->m_fileVersion);
    } else if (row->kind != mkGroup && InstFileExists(path)) {
      record->m_bPresent = true;
      switch (row->kind) {
        case mkProgram:
        case mkInprocServer:
        case mkNetAssembly:
          // This fails only for an empty path, so a module without readable version data does not
          // end the scan.
          if (!record->ReadVersionInfo()) return false;
          if (row->progId)
            record->m_regStatus = IsRegisteredAt(path, row->progId, row->kind) ? rsHere : rsNotHere;
          else
            record->m_regStatus = rsNone;
          break;
        case mkStorageFile:
        case mkFrameworkStorage:
          record->ReadStorageVersions(&handler);
          record->m_regStatus = rsNone;
          break;
        case mkTypeLibrary:
          record->m_regStatus = rsNone;
          record->m_strDescription = "ZEB Type Library";
          if (IsTypeLibraryAt(path)) {
            record->m_regStatus = rsHere;
            // The product version comes from the registration, not from the file, so a library
            // registered elsewhere gets none here.
            record->m_productVersion.Set(4, 5, 0, 0);
          } else {
            record->m_regStatus = rsNotHere;
          }
          break;
        case mkVersionText:
          record->ReadVersionText();
          break;
        default:
          record->m_regStatus = rsNone;
          break;
      }
      // A target library is checked for presence only, so there is no version to compare.
      if (row->kind != mkTargetLibrary && m_pVerFile)
        record->m_versionStatus = m_pVerFile->GetModuleStatus(row->name, record->m_fileVersion);
    }
    // Headings and missing files get a record too, so an unfiltered list has the same indexes as
    // the catalogue.
    m_records.push_back(std::move(record));
  }
  m_bLoaded = true;
  return true;
}

bool CInstModsList::ReadReport(CReportFile& report) {
  Clear();
  for (const ModuleCatalogEntry* row = g_ModuleCatalog; row->name; ++row) {
    auto record = std::make_unique<CInstMod>(row);
    if (row->kind != mkGroup) {
      report.ReadInstMod(*record);
      if (m_pVerFile) record->m_versionStatus = m_pVerFile->GetModuleStatus(row->name, record->m_fileVersion);
    }
    m_records.push_back(std::move(record));
  }
  m_bLoaded = true;
  return true;
}

void CInstModsList::ForEach(CInstModsLister& lister) {
  for (size_t i = 0; i < m_records.size(); ++i) lister.ListInstMod(static_cast<int>(i), *m_records[i]);
}

bool CInstModsList::WriteReleaseFile(const std::string& path, const std::string& releaseText) {
  if (!m_bLoaded) return false;
  // The file's other sections are kept.
  CAdminFileStage stage(path, true);
  CCheckedIniProfile file(stage.Path().c_str());
  // Both sections are removed first, so that modules no longer in the list leave no old lines
  // behind.
  file.RemoveKey("Version");
  file.RemoveKey("Modules");
  file.WriteString("Version", "Product", "KRV");
  file.WriteString("Version", "Release", releaseText.c_str());
  for (const auto& record : m_records) {
    if (record->GetKind() == mkGroup) continue;
    std::string value;
    record->m_fileVersion.Format(value, "%u.%u.%u.%u");
    if (record->GetProgId() || std::string(record->GetName()) == "olch2x8.ocx")
      value += record->GetKind() == mkNetAssembly ? ",net" : ",reg";
    file.WriteString("Modules", record->GetName(), value.c_str());
  }
  // The write result has to reach the stage before Commit, whose answer is what the caller gets.
  stage.Check(!file.WriteFailed());
  return stage.Commit();
}

bool CInstModsList::IsRegisteredAt(const std::string& path, const char* progId, int kind) {
  if (!progId || !*progId) return false;
  CLSID clsid{};
  if (FAILED(CLSIDFromProgID(reinterpret_cast<LPCOLESTR>(platform::Utf8ToUtf16(progId).c_str()), &clsid))) return false;
  OLECHAR text[64] = {};
  // The text form has braces, as the key names under CLSID do, and needs 39 characters with its
  // closing zero.
  if (!StringFromGUID2(clsid, text, 64)) return false;
  const std::string clsidText = platform::Utf16ToUtf8(reinterpret_cast<const char16_t*>(text));
  const char* server = nullptr;
  if (kind == mkProgram) server = "LocalServer32";
  if (kind == mkInprocServer || kind == mkNetAssembly) server = "InprocServer32";
  // Kinds without a server key cannot be registered in this sense.
  if (!server) return false;
  Win32Ext::CRegKey key;
  if (!key.Open(HKEY_CLASSES_ROOT, ("CLSID\\" + clsidText + "\\" + server).c_str(), 0, 1)) return false;
  std::string serverPath;
  if (!ReadServerPath(key, kind, serverPath)) return false;
  return IsSamePath(serverPath, path);
}

bool CInstModsList::IsTypeLibraryAt(const std::string& path) {
  // The look-up uses a fixed key and needs no catalogue row, so an empty record will do to receive
  // the path.
  CInfoItemBase probe;
  return probe.LookUpTypeLibrary() && IsSamePath(probe.m_strPath, path);
}
