// The registration tool's application: the state the whole run shares (work path, log file, the
// external registration programs, the failure count) and the operations that register one file,
// select the files of the work path and keep the suite's registry entries.
#pragma once

#include <cstdio>
#include <string>

#include "platform/ui/WinApp.h"

class CRegisterRun;

// Buffer size of the command lines of the external registration programs, with the terminator.
inline constexpr size_t kCommandLineBuffer = 534;

class CRegisterApp : public CWinApp {
 public:
  // The arguments of the program (argv[0] is the program itself).
  CRegisterApp(int argc = 0, const char* const* argv = nullptr);
  ~CRegisterApp() override;

  // The start: command line, registration programs, log file and the whole run. Returns FALSE:
  // no message loop follows. ExitInstance then gives the exit code: 0 when every line of the run
  // was ok, 1 otherwise (also when the start ended early).
  BOOL InitInstance() override;

  // One log line (printf form), written only while the log is open.
  void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // A list line of the run (null text: the separator); nothing without a run.
  void AddListLine(const char* text, int ok);

  // Registering one file (register flag first). RegisterDll and RegisterAssembly count failures.
  int RegisterDll(int reg, const std::string& path, const std::string& name);
  int RegisterAssembly(int reg, const std::string& path, const std::string& name);
  int RegisterExecutable(int reg, const std::string& path, const std::string& name);
  // The suite's type library file (the work path's krv.tlb): registered with its path, or
  // unregistered by the identity the file gives. Not counted as a component.
  int RegisterTypeLibrary(int reg, const std::string& path);
  int CheckOle32InterfaceKey();
  // A PE file with a runtime header, looked for by name in the current folder.
  static int IsNetAssembly(const std::string& name);

  // The files of the work path: the release file's known components, or every library.
  void ProcessWorkPath(int reg, const std::string& workPath, int all);
  void ProcessAllDlls(int reg, const std::string& workPath);
  void ProcessKnownDlls(int reg, const std::string& workPath, std::FILE* releaseFile);

  // The suite key Software\Quendra\Korvan4\4.5 of HKEY_LOCAL_MACHINE.
  int RemoveComponentKeys();
  int UpdatePathEntry(int reg, const std::string& workPath);
  int UpdateReleaseEntry(int reg, const std::string& release);
  bool FindInstalledFolder(std::string& folder);
  // [Version] Release of the work path's release.ver (at most 31 characters); empty without one.
  static std::string ReadReleaseText(const std::string& workPath);

  std::string m_strWorkPath;
  std::FILE* m_fileLog = nullptr;
  int m_bLog = 0;
  std::string m_strRegsvr32;
  std::string m_strRegasm;
  int m_nFailed = 0;
  CRegisterRun* m_pDlg = nullptr;

 private:
  int RegisterDllInProcess(int reg, const std::string& path);
  int RegisterDllWithRegsvr32(int reg, const std::string& path);
  // Runs an external registration program on a file and logs the result as regsvr32 and regasm do.
  int RunRegistrationProgram(int reg, const std::string& program, const char* switches, const std::string& path);
  void CloseLog();
  int m_argc = 0;
  const char* const* m_argv = nullptr;
};

// The platform's system folder and Windows folder: this platform has neither, so both are empty
// and the registration programs that live there are never found.
std::string SystemFolder();
std::string WindowsFolder();

// The command line's usage text (the dialog's Help, and /? on the console).
const char* RegisterUsageText();
