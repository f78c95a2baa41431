/*
 * Fills one document from either a live installation folder or a saved report. OnOpenDocument
 * picks the source by whether the path is a regular file; Refresh repeats the load by the mode
 * flag and the stored location. For a folder the release texts come from the version handler and
 * the lists are merely marked unloaded, while for a report the release texts and all four lists
 * are read on the spot. Both loaders set the mode flag before the title, because the title's
 * prefix depends on it.
 */
#include "tools/admin/ZEBAdministratorDoc.h"

#include <filesystem>

#include "framework/base/comext/ZEBUtilitiesWrapper.h"
#include "framework/base/profile/RegKey.h"
#include "framework/base/system/WinVers.h"
#include "framework/base/wrappers/InstallPaths.h"
#include "platform/core/Module.h"
#include "platform/win/HtmlHelp.h"
#include "tools/admin/ReportFile.h"
#include "tools/admin/ZEBAdministratorApp.h"
#include "tools/admin/res/resource.h"

IMPLEMENT_DYNCREATE(CZEBAdministratorDoc, CDocument)
BEGIN_MESSAGE_MAP(CZEBAdministratorDoc, CDocument)
ON_COMMAND(ID_EDIT_ZEBINI, &CZEBAdministratorDoc::EditIniFile)
END_MESSAGE_MAP()

namespace {

// Passing an error_code turns a failed lookup into false instead of an exception. A folder gives
// false as well, which is what sends it to LoadLocation.
bool DocFileExists(const char* path) {
  std::error_code ec;
  return path != nullptr && *path != '\0' && std::filesystem::is_regular_file(path, ec);
}

std::string DocCut(const std::string& text, size_t length) { return text.substr(0, std::min(text.size(), length)); }

}  // namespace

CZEBAdministratorDoc::CZEBAdministratorDoc() = default;

BOOL CZEBAdministratorDoc::OnNewDocument() {
  if (!CDocument::OnNewDocument()) return FALSE;
  UpdateUserDataFlag();
  LoadLocation(nullptr);
  return TRUE;
}

BOOL CZEBAdministratorDoc::OnOpenDocument(LPCSTR path) {
  CDocument::OnNewDocument();
  UpdateUserDataFlag();
  if (DocFileExists(path))
    LoadReport(path);
  else
    LoadLocation(path);
  return TRUE;
}

void CZEBAdministratorDoc::SetTitle(LPCSTR title) {
  std::string text = m_bReportMode ? "Report: " : "Location: ";
  text += title ? title : "";
  CDocument::SetTitle(text.c_str());
}

void CZEBAdministratorDoc::UpdateUserDataFlag() {
  // Cleared first, so a failed Create or an exception leaves the flag at 0 rather than at its
  // previous value.
  m_bUserData = 0;
  try {
    CZEBInstInfoWrapper info;
    if (info.Create()) m_bUserData = info.CheckUserData() ? 1 : 0;
  } catch (...) {
  }
}

void CZEBAdministratorDoc::ClearLoadedFlags() {
  m_instMods.SetLoaded(false);
  m_regComps.SetLoaded(false);
  m_sysMods.SetLoaded(false);
  m_pathInfo.SetLoaded(false);
}

BOOL CZEBAdministratorDoc::LoadLocation(const char* folder) {
  Win32Ext::CWinVers version;
  m_strWindows = version.GetWinVers();
  if (*version.GetCDSVersion() != '\0') m_strWindows += std::string(" (") + version.GetCDSVersion() + ")";
  m_strWindows += Win32Ext::CWinVers::Running64BitVersion() ? " 64 Bit" : " 32 Bit";

  // This platform counts as NT: the machine key decides.
  Win32Ext::CRegKey key;
  m_bAdministrator = key.Open(HKEY_LOCAL_MACHINE, "Software\\Quendra\\Korvan4\\4.5", 0, 0) ? 1 : 0;

  std::string location = folder ? folder : "";
  // Each fallback runs only while the text is still empty: a given folder wins over the
  // installation path, and the running program's own folder is the last resort.
  if (location.empty()) QueryZEBPath(location);
  if (location.empty()) location = std::filesystem::path(platform::ExecutablePath()).parent_path().string();
  m_strLocation = location;

  m_verFile.Read(m_strLocation);
  m_strRelease = m_verFile.m_strRelease;
  m_strBuild = m_verFile.m_strBuild;
  m_strUpdate = m_verFile.m_strUpdate;
  m_strUpdateBuild = m_verFile.m_strUpdateBuild;
  m_bFilter = m_verFile.m_bUpdateFound ? 1 : 0;

  // Three of the lists hold a pointer to m_verFile, which was just read again, so what they
  // gathered earlier no longer belongs to it.
  ClearLoadedFlags();
  m_bModified = 0;
  m_bReportMode = 0;
  SetPathName(m_strLocation.c_str(), FALSE);
  SetTitle(m_strLocation.c_str());
  return TRUE;
}

BOOL CZEBAdministratorDoc::LoadReport(const char* file) {
  if (!DocFileExists(file)) return FALSE;
  // Module versions of a report are judged against this machine's installed release.
  std::string installation;
  QueryZEBPath(installation);
  m_verFile.Read(installation);

  CReportFile report(file);
  report.Read("Main", "Release", "", m_strRelease, 32);
  report.Read("Main", "Build", "", m_strBuild, 32);
  report.Read("Main", "Update", "", m_strUpdate, 32);
  report.Read("Main", "UpdateBuild", "", m_strUpdateBuild, 32);
  report.Read("Main", "Windows", "", m_strWindows, 256);
  m_bAdministrator = report.ReadFlag("Main", "Admin", 0) ? 1 : 0;
  // Caps each text one character below the size passed to Read, so a longer release text keeps at
  // most its first 31 characters.
  m_strRelease = DocCut(m_strRelease, 31);
  m_strBuild = DocCut(m_strBuild, 31);
  m_strUpdate = DocCut(m_strUpdate, 31);
  m_strUpdateBuild = DocCut(m_strUpdateBuild, 31);
  m_strWindows = DocCut(m_strWindows, 255);

  // The section is state of the report object and ReadReport is given nothing else, so each call
  // must directly follow the SetSection for its list.
  report.SetSection(kSectionInstalledModules);
  m_instMods.ReadReport(report);
  report.SetSection(report.RegCompsSection());
  m_regComps.ReadReport(report);
  report.SetSection(kSectionSystemModules);
  m_sysMods.ReadReport(report);
  report.SetSection(kSectionPathInformation);
  m_pathInfo.ReadReport(report);

  m_strLocation = file;
  m_bModified = 0;
  m_bReportMode = 1;
  SetPathName(file, FALSE);
  SetTitle(file);
  return TRUE;
}

BOOL CZEBAdministratorDoc::Refresh() {
  // A copy, because both loaders assign m_strLocation and LoadReport still uses its argument
  // afterwards; a pointer into the member could dangle.
  const std::string location = m_strLocation;
  return m_bReportMode ? LoadReport(location.c_str()) : LoadLocation(location.c_str());
}

BOOL CZEBAdministratorDoc::SaveReport(const char* file) {
  return CZEBAdministratorApp::WriteReport(file ? file : "", m_strLocation, m_verFile, m_instMods, m_regComps,
                                           m_sysMods, m_pathInfo);
}

BOOL CZEBAdministratorDoc::SetupUserDataFolder() {
  BOOL result = FALSE;
  if (auto* app = dynamic_cast<CZEBAdministratorApp*>(AfxGetApp())) result = app->SetupUserData(m_bAdministrator, 0);
  if (result) m_bUserData = 1;
  // The folder paths may differ now, so the list is marked unloaded before the views are told to
  // update.
  m_pathInfo.SetLoaded(false);
  UpdateAllViews(nullptr);
  return result;
}

void CZEBAdministratorDoc::EditIniFile() {
  try {
    CZEBInstInfoWrapper info;
    if (!info.Create()) return;
    std::string path;
    if (!info.GetPath("ZebIni", path) || path.empty()) return;
    platform::OpenWithDesktopOpener(path.c_str());
  } catch (...) {
  }
}
