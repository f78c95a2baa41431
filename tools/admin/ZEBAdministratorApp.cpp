/*
 * Starts the administration tool and runs its batch requests. InitInstance initialises COM, parses
 * the command line and then either serves one request through DispatchBatchRequest or opens the
 * main window. After a batch request it returns FALSE, which skips the message loop, so a failure
 * travels in m_nExitCode, which ExitInstance hands back. The report and the path information are
 * written through a staged file whose Commit gives the result. The folder and set-up requests turn
 * exceptions into FALSE.
 */
#include "tools/admin/ZEBAdministratorApp.h"

#include <cstdio>
#include <ctime>
#include <filesystem>

#include "framework/base/comext/ZEBUtilitiesWrapper.h"
#include "framework/base/profile/IniProfile.h"
#include "framework/base/profile/RegKey.h"
#include "framework/base/system/WinVers.h"
#include "framework/base/wrappers/InstallPaths.h"
#include "platform/com/Runtime.h"
#include "platform/core/Module.h"
#include "platform/resources/Resources.h"
#include "platform/ui/Frame.h"
#include "platform/ui/Ole.h"
#include "platform/win/CommonDialogs.h"
#include "tools/admin/AdminFile.h"
#include "tools/admin/AdminViews.h"
#include "tools/admin/FileAssoc.h"
#include "tools/admin/FileAssocDlg.h"
#include "tools/admin/InstModsList.h"
#include "tools/admin/MainFrm.h"
#include "tools/admin/MyCommandLineInfo.h"
#include "tools/admin/PathInfoList.h"
#include "tools/admin/RegCompsList.h"
#include "tools/admin/ReportFile.h"
#include "tools/admin/SysModsList.h"
#include "tools/admin/UserDataDlg.h"
#include "tools/admin/VerFileHandler.h"
#include "tools/admin/ZEBAdministratorDoc.h"
#include "tools/admin/res/resource.h"

namespace {

constexpr UINT IDP_OLE_INIT_FAILED = 130;

// A path that cannot be looked up gives false instead of an exception, because the error code
// overload is used.
bool AdminFileExists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

// Unlike AdminFileExists this accepts folders too. An empty path counts as missing.
bool AdminPathExists(const std::string& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::exists(path, ec);
}

constexpr const char* kAdminUsage =
    "usage: krvadmin [LOCATION]               the main window on an installation folder or a report\n"
    "       krvadmin /ClearCurrentUser         remove the suite's settings of the current user\n"
    "       krvadmin /GenReleaseVer[=FILE] [/Version=TEXT] LOCATION   write a release file for LOCATION\n"
    "       krvadmin /GenAdminReport[=FILE] [LOCATION]   write a diagnostic report\n"
    "       krvadmin /PathInfo[=FILE]          write the installation paths into an ini file\n"
    "       krvadmin /CreateUserData [FOLDER] | /CreateUserDataCommon | /CreateAppData [FOLDER]\n"
    "                | /CreateVokData [FOLDER]   create a data folder\n"
    "       krvadmin /SetupUserData | /SetupFileAssoc   show a set-up dialog\n"
    "       krvadmin /CreateFileAssoc          create the workspace file associations\n"
    "       krvadmin /? | /h | --help          this usage\n"
    "A switch begins with \"/\" or \"-\"; names are case-blind; FILE may follow as the next parameter.\n"
    "Exit code: 0 done, 1 the operation failed, 2 usage.\n";

// The utilities' root object, which the path information needs.
constexpr const char* kAdminUtilitiesProgId = "KRV.Utilities.4.5";

// Why /PathInfo failed, on standard error.
void ReportPathInfoFailure(const std::string& file) {
  // The cause is worked out after the failure, in order: no file name, then an unregistered
  // object, and otherwise creation or writing, which are not told apart here. The class id itself
  // is not used, only whether the look-up succeeds.
  CLSID utilities{};
  if (file.empty()) {
    std::fprintf(stderr, "krvadmin: /PathInfo: no file given (/PathInfo=FILE)\n");
  } else if (FAILED(platform::ClsidFromProgId(kAdminUtilitiesProgId, &utilities))) {
    std::fprintf(stderr,
                 "krvadmin: /PathInfo: the installation paths come from %s, which is not registered (register /s "
                 "FOLDER over the components' folder)\n",
                 kAdminUtilitiesProgId);
  } else {
    std::fprintf(stderr, "krvadmin: /PathInfo: %s could not be created, or %s not written\n", kAdminUtilitiesProgId,
                 file.c_str());
  }
}

// The C run time's date and time texts (MM/DD/YY, HH:MM:SS) in local time.
std::string AdminCreationText() {
  // localtime_r, unlike localtime, is not bound to read the time zone settings itself, so tzset
  // does it first.
  tzset();
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // Each text has 8 characters and a terminator, which fits in 16 bytes.
  char date[16] = {};
  char time[16] = {};
  std::strftime(date, sizeof date, "%m/%d/%y", &local);
  std::strftime(time, sizeof time, "%H:%M:%S", &local);
  return std::string(date) + ", " + time;
}

}  // namespace

CZEBAdministratorApp::CZEBAdministratorApp(int argc, const char* const* argv) : m_argc(argc), m_argv(argv) {}

CZEBAdministratorApp::~CZEBAdministratorApp() = default;

// The base class's own return value is dropped; the exit codes listed in the usage text come from
// m_nExitCode.
int CZEBAdministratorApp::ExitInstance() {
  CWinApp::ExitInstance();
  return m_nExitCode;
}

BOOL CZEBAdministratorApp::InitInstance() {
  if (FAILED(CoInitialize(nullptr))) {
    std::string text;
    // The address of a function in this binary names the module whose resources hold the text. The
    // literal is used when the text cannot be loaded.
    if (!platform::LoadStringText(platform::ModuleFromAddress(reinterpret_cast<const void*>(&AdminFileExists)),
                                  IDP_OLE_INIT_FAILED, text))
      text = "Can't initialize OLE !";
    ::MessageBox(nullptr, text.c_str(), nullptr, MB_OK);
    return FALSE;
  }

  CMyCommandLineInfo info;
  info.ParseCommandLine(m_argc, m_argv);
  // Tested before the help and the requests, so one unknown switch stops the run before anything
  // is changed.
  if (!info.m_strUnknown.empty()) {
    std::fprintf(stderr, "krvadmin: unknown switch %s\n%s", info.m_strUnknown.c_str(), kAdminUsage);
    m_nExitCode = 2;
    return FALSE;
  }
  if (info.m_bHelp) {
    std::fputs(kAdminUsage, stdout);
    m_nExitCode = 0;
    return FALSE;
  }
  // Starts false, and DispatchBatchRequest leaves it so when a needed parameter is missing; such a
  // run therefore ends with exit code 1.
  bool result = false;
  if (DispatchBatchRequest(info, result)) {
    if (!result) m_nExitCode = 1;
    return FALSE;
  }
  // Tested after the batch requests, so that writing a report or creating a folder needs no
  // display.
  if (!platform::HasDisplay()) {
    std::fprintf(stderr, "krvadmin: no display to show the main window on; use a batch switch\n");
    m_nExitCode = 1;
    return FALSE;
  }
  if (!OpenMainWindow(info.m_strLocation)) {
    m_nExitCode = 1;
    return FALSE;
  }
  m_nExitCode = 0;
  return TRUE;
}

BOOL CZEBAdministratorApp::OpenMainWindow(const std::string& location) {
  AfxEnableControlContainer();
  // The template is made once and kept, so a later call uses the same one.
  if (!m_pDocTemplate)
    m_pDocTemplate = std::make_unique<CSingleDocTemplate>(IDR_MAINFRAME, RUNTIME_CLASS(CZEBAdministratorDoc),
                                                          RUNTIME_CLASS(CMainFrame), RUNTIME_CLASS(CInstModsView));
  // FALSE keeps the new frame hidden until the location is loaded, so that it first appears with
  // its contents.
  auto* doc = dynamic_cast<CZEBAdministratorDoc*>(m_pDocTemplate->OpenDocumentFile(nullptr, FALSE));
  CFrameWnd* frame = m_pDocTemplate->GetFrame();
  if (doc == nullptr || frame == nullptr) return FALSE;
  // The framework ends the message loop when this window is closed, so it is set before the frame
  // is shown.
  m_pMainWnd = frame;
  if (!location.empty()) {
    // A report file given in place of a folder opens as a report.
    if (AdminFileExists(location))
      doc->LoadReport(location.c_str());
    else
      doc->LoadLocation(location.c_str());
    // The frame and its view were made before the document was loaded, so both are refreshed here.
    frame->OnUpdateFrameTitle(TRUE);
    doc->UpdateAllViews(nullptr);
  }
  frame->ShowWindow(SW_SHOWNORMAL);
  frame->UpdateWindow();
  return TRUE;
}

// Returns whether a batch switch was given; how the request went is in `result`. One request is
// served per run and the first match in this chain wins: /ClearCurrentUser together with /PathInfo
// clears the settings and writes no paths.
bool CZEBAdministratorApp::DispatchBatchRequest(const CMyCommandLineInfo& info, bool& result) {
  if (info.m_bClearCurrentUser) {
    result = ClearUserEntries();
  } else if (info.m_bGenReleaseVer) {
    // A batch run shows no message box: what failed goes to standard error.
    if (info.m_strReleaseFile.empty()) {
      std::fprintf(stderr, "krvadmin: /GenReleaseVer: no release file given (/GenReleaseVer=FILE)\n");
    } else if (info.m_strLocation.empty()) {
      std::fprintf(stderr,
                   "krvadmin: /GenReleaseVer: no location given: name the installation folder to list after the "
                   "switches\n");
    } else if (!AdminPathExists(info.m_strLocation)) {
      std::fprintf(stderr, "krvadmin: /GenReleaseVer: %s: no such folder\n", info.m_strLocation.c_str());
    } else {
      result = GenerateReleaseFile(info.m_strLocation, info.m_strReleaseFile, info.m_strReleaseText);
      if (!result)
        std::fprintf(stderr, "krvadmin: /GenReleaseVer: %s could not be written\n", info.m_strReleaseFile.c_str());
    }
  } else if (info.m_bGenAdminReport) {
    result = GenerateAdminReport(info.m_strLocation, info.m_strReportFile);
  } else if (info.m_bCreateUserData) {
    // Two overloads are in play: the text one creates the named folder, the int one the current
    // user's folder for 1.
    result =
        info.m_strDataFolder.empty() ? CreateUserDataFolder(1) : CreateUserDataFolder(info.m_strDataFolder.c_str());
  } else if (info.m_bCreateUserDataCommon) {
    // The literal 0 picks the int overload, since an exact match beats the conversion to a null
    // pointer. It asks for the folder of all users.
    result = CreateUserDataFolder(0);
  } else if (info.m_bCreateAppData) {
    result = CreateAppDataFolder(info.m_strDataFolder.empty() ? nullptr : info.m_strDataFolder.c_str());
  } else if (info.m_bCreateVokData) {
    result = CreateVokDataFolder(info.m_strDataFolder.empty() ? nullptr : info.m_strDataFolder.c_str());
  } else if (info.m_bSetupUserData) {
    // The first 1 allows changes to the all-users entry; the second starts the dialog on button 0
    // whatever entries are set.
    result = SetupUserData(1, 1);
  } else if (info.m_bSetupFileAssoc) {
    result = SetupFileAssociations(1, 1);
  } else if (info.m_bCreateFileAssoc) {
    result = CreateFileAssociations();
  } else if (info.m_bPathInfo) {
    result = WritePathInfo(info.m_strPathInfoFile);
    if (!result) ReportPathInfoFailure(info.m_strPathInfoFile);
  } else {
    return false;
  }
  return true;
}

BOOL CZEBAdministratorApp::ClearUserEntries() {
  Win32Ext::CRegKey key;
  // A key that cannot be opened is a failure, so /ClearCurrentUser then ends with exit code 1.
  if (!key.Open(HKEY_CURRENT_USER, "Software\\Quendra", 0, 0)) return FALSE;
  return key.RemoveKey("Korvan4", 1) ? TRUE : FALSE;
}

BOOL CZEBAdministratorApp::GenerateReleaseFile(const std::string& location, const std::string& file,
                                               const std::string& releaseText) {
  if (location.empty() || file.empty()) return FALSE;
  // The handler is not given a Read, so its found flags stay clear and GetModuleStatus answers
  // vsNotListed.
  CVerFileHandler handler;
  CInstModsList list(&handler);
  std::string folder = location;
  if (folder.back() != '/') folder += '/';
  // The file is written only after a successful scan; a failed one returns FALSE before
  // WriteReleaseFile is reached.
  return list.Scan(folder, 0) && list.WriteReleaseFile(file, releaseText) ? TRUE : FALSE;
}

BOOL CZEBAdministratorApp::GenerateAdminReport(const std::string& location, const std::string& file) {
  if (file.empty()) return FALSE;
  std::string folder = location;
  // Without a location the report covers the folder that QueryZEBPath gives.
  if (folder.empty()) QueryZEBPath(folder);
  CVerFileHandler handler;
  // Read comes before the scans, so that the lists find the release data in the handler they were
  // given. The handler is declared before them and so outlives them.
  handler.Read(folder);
  CInstModsList installed(&handler);
  CRegCompsList registered(&handler);
  CSysModsList system(&handler);
  CPathInfoList paths;
  // The results of the scans are not looked at: a list that could not be filled does not stop the
  // report.
  installed.Scan(folder, 0);
  registered.Scan(folder, 0);
  system.Scan(0);
  paths.Scan();
  return WriteReport(file, folder, handler, installed, registered, system, paths);
}

BOOL CZEBAdministratorApp::WriteReport(const std::string& file, const std::string& location, CVerFileHandler& handler,
                                       CInstModsList& installed, CRegCompsList& registered, CSysModsList& system,
                                       CPathInfoList& paths) {
  if (file.empty()) return FALSE;
  // The report goes to the stage's path, not straight to `file`. The second argument is false
  // because a report starts afresh, while WritePathInfo passes true to keep what the file holds.
  CAdminFileStage stage(file, false);
  CReportFile report(stage.Path().c_str());
  // A failure does not end the method here; it is handed to the stage, and the answer is Commit's
  // result at the end.
  stage.Check(report.CreateFile());
  report.WriteString("Main", "Path", location.c_str());
  report.WriteString("Main", "Creation", AdminCreationText().c_str());
  Win32Ext::CWinVers version;
  report.WriteString("Main", "Windows",
                     (std::string(version.GetWinVers()) + " (" + version.GetCDSVersion() + ")").c_str());
  // This platform counts as NT: the key is always written.
  report.WriteString("Main", "Admin", Win32Ext::RunningAsAdmin() ? "yes" : "no");
  handler.WriteReportKeys(report);
  report.WriteString("Main", "AdminVersion", kAdminVersion);

  // Each ForEach relies on the section named just before it, so the two calls of a pair must stay
  // together and in this order.
  report.SetSection(kSectionInstalledModules);
  installed.ForEach(report);
  report.SetSection(kSectionRegisteredComponents);
  registered.ForEach(report);
  report.SetSection(kSectionSystemModules);
  system.ForEach(report);
  report.SetSection(kSectionPathInformation);
  paths.ForEach(report);
  // Asked after the last list and before Commit, so that a write that failed in any section is
  // known in time.
  stage.Check(!report.WriteFailed());
  return stage.Commit() ? TRUE : FALSE;
}

BOOL CZEBAdministratorApp::WritePathInfo(const std::string& file) {
  if (file.empty()) return FALSE;
  try {
    CZEBInstInfoWrapper info;
    if (!info.Create()) return FALSE;
    // The file's other sections are kept.
    CAdminFileStage stage(file, true);
    CCheckedIniProfile ini(stage.Path().c_str());
    // Each row pairs an id for GetPath with the key its path is written under: id 13 goes to
    // VokData, id 7 to Targets.
    static const struct {
      UINT id;
      const char* key;
    } kPaths[] = {{13, "VokData"}, {1, "AppData"}, {2, "UserData"}, {3, "ZebIni"}, {7, "Targets"}};
    for (const auto& entry : kPaths) {
      std::string path;
      // A path the object cannot give is skipped: no key is written for it and the request can
      // still succeed.
      if (info.GetPath(entry.id, path)) ini.WriteString("Path Information", entry.key, path.c_str());
    }
    stage.Check(!ini.WriteFailed());
    return stage.Commit() ? TRUE : FALSE;
  } catch (...) {
    return FALSE;
  }
}

BOOL CZEBAdministratorApp::CreateUserDataFolder(const char* folder) {
  try {
    CZEBInstInfoWrapper info;
    if (!info.Create()) return FALSE;
    // A null folder reaches the object as an empty text, as in the two methods for the other data
    // folders.
    return info.CreateUserData(folder ? folder : "") ? TRUE : FALSE;
  } catch (...) {
    return FALSE;
  }
}

BOOL CZEBAdministratorApp::CreateUserDataFolder(int currentUser) {
  try {
    CZEBInstInfoWrapper info;
    if (!info.Create()) return FALSE;
    // Any value but 0 counts as 1, the current user.
    return info.CreateUserData(currentUser ? 1 : 0) ? TRUE : FALSE;
  } catch (...) {
    return FALSE;
  }
}

BOOL CZEBAdministratorApp::CreateAppDataFolder(const char* folder) {
  try {
    CZEBInstInfoWrapper info;
    if (!info.Create()) return FALSE;
    return info.CreateAppData(folder ? folder : "") ? TRUE : FALSE;
  } catch (...) {
    return FALSE;
  }
}

BOOL CZEBAdministratorApp::CreateVokDataFolder(const char* folder) {
  try {
    CZEBInstInfoWrapper info;
    if (!info.Create()) return FALSE;
    return info.CreateVokData(folder ? folder : "") ? TRUE : FALSE;
  } catch (...) {
    return FALSE;
  }
}

// Fills the dialog from the utilities object, shows it, creates the chosen folder and then sets
// the registry entries to match. A cancelled dialog counts as success and changes no entry, though
// a default folder deleted in it stays deleted. FALSE means that the object or the folder could
// not be created, the dialog was not shown or an entry was not written.
BOOL CZEBAdministratorApp::SetupUserData(int mayChangeAllUsers, int forceDefault) {
  try {
    CZEBInstInfoWrapper info;
    if (!info.Create()) return FALSE;
    CUserDataDlg dialog;
    // In these calls, as in the entry calls below, 1 stands for the current user and 0 for all
    // users.
    info.GetDefUserDataPath(1, dialog.m_strDefUserFolder);
    info.GetDefUserDataPath(0, dialog.m_strDefCommonFolder);
    info.GetDefAppDataPath(dialog.m_strAppDataFolder);
    info.GetUserDataRegEntry(1, dialog.m_strUserFolder);
    info.GetUserDataRegEntry(0, dialog.m_strCommonFolder);
    dialog.m_bDefUserExists = AdminPathExists(dialog.m_strDefUserFolder) ? 1 : 0;
    dialog.m_bDefCommonExists = AdminPathExists(dialog.m_strDefCommonFolder) ? 1 : 0;
    dialog.m_bAppDataExists = AdminPathExists(dialog.m_strAppDataFolder) ? 1 : 0;
    dialog.m_bMayChangeAllUsers = mayChangeAllUsers ? 1 : 0;
    // Depends on the entries and the exist flags, so it follows them all.
    dialog.m_nChoice = InitialUserDataChoice(dialog, forceDefault != 0);
    // Copies of the entries as they were before the dialog: its exchange writes the edits back
    // into the same strings, so they could not serve for putting an entry back.
    const std::string userEntry = dialog.m_strUserFolder;
    const std::string commonEntry = dialog.m_strCommonFolder;
    const bool userEntrySet = !userEntry.empty();
    const bool commonEntrySet = !commonEntry.empty();

    const INT_PTR answer = dialog.DoModal();
    if (answer == -1) return FALSE;  // not shown
    if (answer != IDOK) return TRUE;

    const int choice = dialog.m_nChoice;
    std::string folder;
    switch (choice) {
      case 1:
        folder = dialog.m_strUserFolder;
        break;
      case 2:
        folder = dialog.m_strDefCommonFolder;
        break;
      case 3:
        folder = dialog.m_strCommonFolder;
        break;
      // Reached for choice 0 and also when no button was chosen.
      default:
        folder = dialog.m_strDefUserFolder;
        break;
    }
    // The folder comes before the entries below, so that a failure here returns before setEntry
    // can name a folder that was not made.
    if (!info.CreateUserData(folder.c_str())) return FALSE;
    // The object records a folder it was given as the machine-wide entry, which the machine hive
    // of this platform lets any user write: an entry this set-up may not change is put back.
    auto restore = [&info](int scope, const std::string& before) {
      std::string now;
      info.GetUserDataRegEntry(scope, now);
      // Writes only when the entry differs; one that was empty before is put back as an empty
      // text.
      if (now != before) info.SetUserDataRegEntry(scope, before.c_str());
    };
    // For choices 0 to 3 the switch below deals with the user's entry, so it is put back only when
    // no button was chosen.
    if (choice < 0 || choice > 3) restore(1, userEntry);
    if (!mayChangeAllUsers || choice < 0 || choice > 3) restore(0, commonEntry);

    // The entries by the choice; without the right to change the machine's entry, a machine-wide
    // entry is overridden by the user's own. An entry is written into the suite's key, which a
    // user who never ran the suite does not have yet: the key is made first, so that the entry is
    // not lost; an entry that still cannot be written fails the set-up.
    bool written = true;
    auto setEntry = [&](int scope, const char* text) {
      // The object lives for this one statement and is there for the key it makes. An empty text
      // makes no key.
      if (*text) Win32Ext::CRegKey made(scope ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE, kZEBRegistryKey, 1);
      // A failure counts only for an entry with text; an empty one that cannot be set leaves
      // `written` true.
      if (!info.SetUserDataRegEntry(scope, text) && *text) written = false;
    };
    // True when a machine-wide entry exists that has to stay. If it names /data/all, choice 0 must
    // write the default user folder as the user's own entry to get past it; with no such entry,
    // choice 0 leaves the user's entry empty.
    const bool overrideCommon = !mayChangeAllUsers && commonEntrySet;
    switch (choice) {
      case 0:
        setEntry(1, overrideCommon ? dialog.m_strDefUserFolder.c_str() : "");
        if (mayChangeAllUsers) setEntry(0, "");
        break;
      case 1:
        setEntry(1, dialog.m_strUserFolder.c_str());
        if (mayChangeAllUsers) setEntry(0, "");
        break;
      case 2:
        // If the default user folder still exists, because the user declined its deletion, it
        // would hide the all-users folder, so the user's entry names the latter outright. Once it
        // is deleted and no machine-wide entry stands in the way, an empty entry is enough.
        setEntry(1, dialog.m_bDefUserExists || overrideCommon ? dialog.m_strDefCommonFolder.c_str() : "");
        if (mayChangeAllUsers) setEntry(0, "");
        break;
      case 3:
        // The user's own entry would outrank the machine-wide one, so one that was set is emptied.
        if (userEntrySet) setEntry(1, "");
        if (mayChangeAllUsers) setEntry(0, dialog.m_strCommonFolder.c_str());
        break;
      default:
        break;  // no button: the folder is created, no entry changes
    }
    return written ? TRUE : FALSE;
  } catch (...) {
    return FALSE;
  }
}

BOOL CZEBAdministratorApp::SetupFileAssociations(int administrator, int preset) {
  try {
    CFileAssocDlg dialog(administrator, preset);
    // As in SetupUserData, -1 means the dialog was not shown, and a cancelled dialog counts as
    // success.
    return dialog.DoModal() == -1 ? FALSE : TRUE;
  } catch (...) {
    return FALSE;
  }
}

BOOL CZEBAdministratorApp::CreateFileAssociations() {
  try {
    CZEBInstInfoWrapper info;
    std::string folder;
    // The tests run from left to right, so GetPath is asked only of a created object. An empty
    // base folder is a failure, because the associations are built on it.
    if (!info.Create() || !info.GetPath("Base", folder) || folder.empty()) return FALSE;
    FileAssocPair pair(0);
    pair.SetFolder(folder.c_str());
    pair.AssociateAll();
    // The folder is set before AssociateAll, and the result of Apply alone decides the outcome.
    return pair.Apply() ? TRUE : FALSE;
  } catch (...) {
    return FALSE;
  }
}
