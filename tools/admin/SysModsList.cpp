/*
 * Finds each listed system library in the loader's folders and rates its version against the
 * minimum in the table. Scan calls SearchLibrary, which walks the list from SearchFolders and
 * takes the first regular file of that name; the version is then read from the name of the file
 * the link leads to, without loading the library. ReadReport fills the same records from a report
 * instead, without searching. Rows that were not found stay in the list.
 */
#include "tools/admin/SysModsList.h"

#include <glob.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/core/Module.h"
#include "platform/core/Text.h"
#include "tools/admin/ReportFile.h"

// The minimums are the versions of the distribution the suite is built on.
#define KRV_SYSTEM_ROW(name, minimum) \
  { name, true, "", mkInprocServer, true, nullptr, minimum, false, nullptr }
const ModuleCatalogEntry g_SystemModules[] = {
    KRV_SYSTEM_ROW("libstdc++.so.6", "6.0.30"),
    KRV_SYSTEM_ROW("libQt6Core.so.6", "6.4.2"),
    KRV_SYSTEM_ROW("libQt6Widgets.so.6", "6.4.2"),
    KRV_SYSTEM_ROW("libxml2.so.2", "2.9.14"),
    KRV_SYSTEM_ROW("libz.so.1", "1.2.13"),
    KRV_SYSTEM_ROW("libpcre2-8.so.0", "0.11.2"),
    KRV_SYSTEM_ROW("libminizip.so.1", "1.0.0"),
    KRV_SYSTEM_ROW("libusb-1.0.so.0", "0.3.0"),
    KRV_SYSTEM_ROW("libftdi1.so.2", "2.5.0"),
    {nullptr, false, nullptr, mkGroup, false, nullptr, nullptr, false, nullptr},
};
#undef KRV_SYSTEM_ROW

namespace {

// The folders of one loader configuration file, following its include lines.
void SysConfFolders(const std::string& file, std::vector<std::string>& folders, int depth) {
  // Include lines can lead back to the same file; the limit ends such a loop.
  if (depth > 8) return;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    const size_t hash = line.find('#');
    // A "#" starts a comment anywhere in the line, so the rest is cut off before trimming.
    if (hash != std::string::npos) line.resize(hash);
    const std::string text(platform::Trim(line));
    if (text.empty()) continue;
    // The blank after the seven letters is required, so a line that merely starts with "include"
    // is taken as a folder. The pattern starts at position 8, and a relative one is resolved
    // against the folder of the file that names it.
    if (text.rfind("include", 0) == 0 && text.size() > 7 && (text[7] == ' ' || text[7] == '\t')) {
      std::string pattern(platform::Trim(std::string_view(text).substr(8)));
      if (!pattern.empty() && pattern[0] != '/')
        pattern = std::filesystem::path(file).parent_path().string() + "/" + pattern;
      glob_t found{};
      if (glob(pattern.c_str(), 0, nullptr, &found) == 0) {
        for (size_t i = 0; i < found.gl_pathc; ++i) SysConfFolders(found.gl_pathv[i], folders, depth + 1);
      }
      // Called whether or not glob succeeded; the zeroed structure makes that valid even when
      // nothing matched.
      globfree(&found);
    } else {
      folders.push_back(text);
    }
  }
}

// "1.2.13" of ".../libz.so.1.2.13": the numbers after ".so." of the file the path leads to.
std::string SysLibraryVersion(const std::string& path) {
  // The name the loader uses is usually a link with a short number, so it is resolved first:
  // libstdc++.so.6 may lead to libstdc++.so.6.0.30, which gives 6.0.30. If resolving fails, the
  // given name is used.
  std::error_code ec;
  const std::filesystem::path target = std::filesystem::canonical(path, ec);
  const std::string name = (ec ? std::filesystem::path(path) : target).filename().string();
  const size_t so = name.find(".so.");
  return so == std::string::npos ? std::string() : name.substr(so + 4);
}

}  // namespace

const ModuleCatalogEntry* CSysModsList::SelectTable() { return g_SystemModules; }

std::vector<std::string> CSysModsList::SearchFolders() {
  std::vector<std::string> folders;
  if (const char* env = std::getenv("LD_LIBRARY_PATH")) {
    std::string list = env;
    size_t at = 0;
    // Empty entries are skipped: "/a::/b" gives "/a" and "/b". The loop may run once with the
    // position at the end of the text, where nothing is added.
    while (at <= list.size()) {
      size_t end = list.find(':', at);
      if (end == std::string::npos) end = list.size();
      if (end > at) folders.push_back(list.substr(at, end - at));
      at = end + 1;
    }
  }
  const std::string program = platform::ExecutablePath();
  const size_t slash = program.find_last_of('/');
  if (slash != std::string::npos) folders.push_back(program.substr(0, slash));
  SysConfFolders("/etc/ld.so.conf", folders, 0);
  folders.push_back("/lib");
  folders.push_back("/usr/lib");
  return folders;
}

std::string CSysModsList::SearchLibrary(const std::string& name) {
  // Only plain file names are searched; a name with a slash would escape the folder list.
  if (name.empty() || name.find('/') != std::string::npos) return std::string();
  for (const std::string& folder : SearchFolders()) {
    const std::string path = folder + "/" + name;
    std::error_code ec;
    // The folder order decides between several copies. With the error code given, an unreadable or
    // missing folder counts as no match instead of throwing.
    if (std::filesystem::is_regular_file(path, ec)) return path;
  }
  return std::string();
}

void CSysModsList::Clear() {
  m_records.clear();
  m_bLoaded = false;
}

bool CSysModsList::Scan(int filter) {
  if (m_bLoaded) return true;
  Clear();
  for (const ModuleCatalogEntry* row = SelectTable(); row->name; ++row) {
    if (filter && !row->update) continue;
    auto record = std::make_unique<CSysMod>(row);
    if ((row->kind == mkProgram || row->kind == mkInprocServer) && !row->progId) {
      const std::string path = SearchLibrary(row->name);
      if (!path.empty()) {
        record->m_bPresent = true;
        record->m_strPath = path;
        record->m_fileVersion.FromString(SysLibraryVersion(path).c_str());
      }
    } else if (row->progId) {
      record->LookUpRegistration();
    }
    // This stays the result for a row without a usable minimum.
    record->m_versionStatus = vsNotListed;
    MfcExt::CVersionNumber minimum;
    if (row->minimumVersion && minimum.FromString(row->minimumVersion) && minimum.IsValid()) {
      const int order = record->m_fileVersion.Compare(minimum, TRUE, FALSE);
      // The sign gives the file's place relative to the minimum: 1.2.11 against 1.2.13 is below
      // zero and gives vsOlder.
      record->m_versionStatus = order == 0 ? vsMatch : order < 0 ? vsOlder : vsNewer;
    }
    m_records.push_back(std::move(record));
  }
  m_bLoaded = true;
  return true;
}

bool CSysModsList::ReadReport(CReportFile& report) {
  Clear();
  for (const ModuleCatalogEntry* row = SelectTable(); row->name; ++row) {
    auto record = std::make_unique<CSysMod>(row);
    // A row the report has no value for is still added, with its presence flag left as
    // constructed.
    report.ReadSysMod(*record);
    m_records.push_back(std::move(record));
  }
  m_bLoaded = true;
  return true;
}

void CSysModsList::ForEach(CSysModsLister& lister) {
  for (size_t i = 0; i < m_records.size(); ++i) {
    // The records are a public member, so an empty slot is passed over; the others keep their
    // index.
    if (m_records[i]) lister.ListSysMod(static_cast<int>(i), *m_records[i]);
  }
}
