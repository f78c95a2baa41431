// The administration tool's application: started with a batch switch it performs that one
// operation and ends with exit code 0 (success) or 1 (failure); without one it opens its main
// window on a location.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/WinApp.h"

class CVerFileHandler;
class CInstModsList;
class CRegCompsList;
class CSysModsList;
class CPathInfoList;
class CMyCommandLineInfo;
class CSingleDocTemplate;

class CZEBAdministratorApp : public CWinApp {
 public:
  CZEBAdministratorApp(int argc = 0, const char* const* argv = nullptr);
  ~CZEBAdministratorApp() override;

  BOOL InitInstance() override;
  int ExitInstance() override;

  // Serves the first request set on the command line; false when none is set.
  bool DispatchBatchRequest(const CMyCommandLineInfo& info, bool& result);

  // Removes HKEY_CURRENT_USER\Software\Quendra\Korvan4 with everything below it.
  BOOL ClearUserEntries();
  BOOL GenerateReleaseFile(const std::string& location, const std::string& file, const std::string& releaseText);
  BOOL GenerateAdminReport(const std::string& location, const std::string& file);
  // [Path Information] VokData, AppData, UserData, ZebIni and Targets of the installation.
  BOOL WritePathInfo(const std::string& file);
  // A folder, or without one the default folder of the current user (1) or of all users (0).
  BOOL CreateUserDataFolder(const char* folder);
  BOOL CreateUserDataFolder(int currentUser);
  BOOL CreateAppDataFolder(const char* folder);
  BOOL CreateVokDataFolder(const char* folder);
  // The user data folder dialog, then the chosen folder created and the entries set: true when
  // cancelled or the folder was created, false when the dialog could not be shown.
  BOOL SetupUserData(int mayChangeAllUsers, int forceDefault);
  // The file association dialog: false only when it could not be shown.
  BOOL SetupFileAssociations(int administrator, int preset);
  // The workspace file associations of the current user with the installation's programs.
  BOOL CreateFileAssociations();

  static BOOL WriteReport(const std::string& file, const std::string& location, CVerFileHandler& handler,
                          CInstModsList& installed, CRegCompsList& registered, CSysModsList& system,
                          CPathInfoList& paths);

  // The main window on the location (or the report) of the command line: the document template,
  // the document, the frame with its views, shown. False when it could not be made.
  BOOL OpenMainWindow(const std::string& location);
  CSingleDocTemplate* GetDocTemplate() const { return m_pDocTemplate.get(); }

  int m_nExitCode = 0;

 private:
  std::unique_ptr<CSingleDocTemplate> m_pDocTemplate;
  int m_argc = 0;
  const char* const* m_argv = nullptr;
};
