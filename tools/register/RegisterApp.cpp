/*
 * Runs one registration pass and carries out the single steps it is made of. InitInstance turns
 * the command line into settings, opens the log and checks the work folder, then hands the
 * settings to the dialog or the console run and keeps that object in m_pDlg while it works. The
 * run calls back into the operations here, which load a library into this process or start an
 * external program, log the outcome and send a list line through m_pDlg. m_nFailed gathers
 * component failures for the closing status text, while the exit code comes from the run's lines.
 */
#include "tools/register/RegisterApp.h"

#include <unistd.h>

#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "framework/base/profile/RegKey.h"
#include "framework/base/system/ModuleVersion.h"
#include "platform/com/Runtime.h"
#include "platform/com/TypeLibrary.h"
#include "platform/core/LittleEndian.h"
#include "platform/core/Module.h"
#include "platform/core/Process.h"
#include "platform/core/Text.h"
#include "platform/win/CommonDialogs.h"
#include "tools/register/CommandLineInfo.h"
#include "tools/register/RegisterDlg.h"
#include "tools/register/RegisterRun.h"

namespace {

constexpr const char* kUsage =
    "register command line usage:\n\n"
    "  register [/a] [/u] [/s] [/w] [/RegOle] [/NoUnregOld] [<path>]\n\n"
    "  /a ... If set process all DLLs in work path. Otherwise process\n"
    "           known ZEB components in work path only.\n"
    "  /u ... If set unregister components and remove ZEB entries from registry.\n"
    "           Otherwise register components and update ZEB entries in registry.\n"
    "  /s ... If set close dialog at the end of process. Otherwise wait for the\n"
    "           user to close the dialog.\n"
    "  /w ... Register the component files only: no ZEB entries in registry, no\n"
    "           older installation, no file associations.\n"
    "  /RegOle ... Make sure the OLE32 interface key exists at the end.\n"
    "  /NoUnregOld ... Do not unregister an older installation first.\n"
    "  /?, /h, --help ... Show this usage.\n"
    "  <path> ... Working folder. If not passed in use the current folder.";

// The program's own file with its extension replaced by "log" (register -> register.log).
std::string LogFilePath() {
  const std::string program = platform::ExecutablePath();
  const size_t slash = program.find_last_of('/');
  const size_t dot = program.find_last_of('.');
  // The dot counts only when it stands behind the last slash. In "/opt/v1.2/register" the last dot
  // is at 7 and the last slash at 9, so ".log" is appended to the whole name instead of cutting
  // the path at "/opt/v1".
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) return program.substr(0, dot) + ".log";
  return program + ".log";
}

// The command line behind the program name as one text; arguments with blanks are quoted.
std::string CommandLineText(int argc, const char* const* argv) {
  std::string text;
  for (int i = 1; i < argc; ++i) {
    // A null entry becomes an empty argument, because a std::string must not be built from a null
    // pointer.
    const std::string arg = argv[i] ? argv[i] : "";
    if (!text.empty()) text += ' ';
    text += arg.find_first_of(" \t") == std::string::npos ? arg : "\"" + arg + "\"";
  }
  return text;
}

bool IsFile(const std::string& path) {
  // The error_code form does not throw: a path that cannot be examined simply counts as no file.
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

// Why the work path cannot be registered (or unregistered), or empty when it can: a folder that
// is not there, a file, or, to register, a folder without a single component library. A run on
// such a path would still rewrite the installation's entries and report success.
std::string WorkPathProblem(const std::string& workPath, bool reg) {
  namespace fs = std::filesystem;
  // With ec the status query does not throw either; a path whose status cannot be read ends in one
  // of the two refusals below.
  std::error_code ec;
  const fs::file_status status = fs::status(workPath, ec);
  if (!fs::exists(status)) return "no such folder";
  if (!fs::is_directory(status)) return "not a folder";
  // Unregistering accepts a folder without components, so the registry entries can still be
  // removed after the libraries are gone.
  if (!reg) return {};
  for (const auto& entry : fs::directory_iterator(workPath, ec)) {
    // Kept apart from ec, so that one unreadable entry is skipped without changing the error that
    // is reported after the loop.
    std::error_code typeError;
    if (!entry.is_regular_file(typeError)) continue;
    const std::string name = entry.path().filename().string();
    // The extension must be exactly ".so": "libzeb.so.1" has the extension ".1" and does not
    // count. One match is enough to accept the folder.
    if (entry.path().extension() == ".so" || platform::EqualsNoCase(name, "ZebDesktop")) return {};
  }
  // Set when the folder could not be opened for listing; the loop then had no entries, and the
  // reason is more useful than "holds no components".
  if (ec) return ec.message();
  return "holds no components (no *.so library, no ZebDesktop)";
}

}  // namespace

// Callers must test the result for empty before they append to it, otherwise they would look for
// "/regsvr32" in the root folder.
std::string SystemFolder() { return {}; }
const char* RegisterUsageText() { return kUsage; }
std::string WindowsFolder() { return {}; }

// Only the pointer to the arguments is kept, so the array must stay valid until InitInstance has
// finished with it.
CRegisterApp::CRegisterApp(int argc, const char* const* argv) : CWinApp("register"), m_argc(argc), m_argv(argv) {}

CRegisterApp::~CRegisterApp() { CloseLog(); }

// May be called repeatedly: the pointer is cleared after closing, so the destructor's call does
// nothing once InitInstance has closed the log. Later Log calls write nothing.
void CRegisterApp::CloseLog() {
  if (m_fileLog) std::fclose(m_fileLog);
  m_fileLog = nullptr;
  m_bLog = 0;
}

BOOL CRegisterApp::InitInstance() {
  // Failure is assumed first, so an early return reports 1 unless it sets another code: 2 for an
  // unknown switch, 0 for the usage.
  m_exitCode = 1;
  if (FAILED(CoInitialize(nullptr))) {
    MessageBox(nullptr, "AfxOleInit failed\n", m_pszAppName, MB_OK);
    return FALSE;
  }
  m_bLog = 1;

  CMyCommandLineInfo cmdInfo;
  cmdInfo.ParseCommandLine(m_argc, m_argv);
  // Tested before the help switch, so "/? /bogus" ends as an error with exit code 2.
  if (!cmdInfo.m_strUnknown.empty()) {
    // Nothing is registered on a command line the tool does not understand.
    std::fprintf(stderr, "register: unknown switch %s\n%s\n", cmdInfo.m_strUnknown.c_str(), RegisterUsageText());
    m_exitCode = 2;
    return FALSE;
  }
  if (cmdInfo.m_bHelp) {
    // The dialog's Help button has no console counterpart: the usage is printed instead of a run.
    std::printf("%s\n", RegisterUsageText());
    m_exitCode = 0;
    return FALSE;
  }

  // Whether this program is found decides the route of RegisterDll for the whole run: through
  // regsvr32, or by loading each library into this process.
  if (const std::string system = SystemFolder(); !system.empty() && IsFile(system + "/regsvr32")) {
    m_strRegsvr32 = system + "/regsvr32";
  }
  if (const std::string windows = WindowsFolder();
      !windows.empty() && IsFile(windows + "/Microsoft.NET/Framework/v2.0.50727/regasm")) {
    m_strRegasm = windows + "/Microsoft.NET/Framework/v2.0.50727/regasm";
  }

  const std::string logPath = LogFilePath();
  // Mode "w" empties an existing file, so the log holds the latest run only.
  m_fileLog = std::fopen(logPath.c_str(), "w");
  if (m_fileLog) {
    Log("Command Line: %s\n", CommandLineText(m_argc, m_argv).c_str());
  } else {
    m_bLog = 0;
    // A silent run goes on without a log and asks nothing. Otherwise any answer but Yes ends the
    // start with exit code 1, before the registry is touched.
    if (!cmdInfo.m_bSilent &&
        MessageBox(nullptr, platform::Format("Failed to create log file !\n%s\ncontinue ?", logPath.c_str()).c_str(),
                   m_pszAppName, MB_ICONERROR | MB_YESNO) != IDYES) {
      return FALSE;
    }
  }

  // A relative work path would be recorded as the installation folder and in every class's
  // library path, where it means nothing from another folder: it is made absolute first.
  std::error_code ec;
  // When either call fails it yields an empty path, which WorkPathProblem then refuses.
  std::filesystem::path work = cmdInfo.m_strWorkPath.empty() ? std::filesystem::current_path(ec)
                                                             : std::filesystem::absolute(cmdInfo.m_strWorkPath, ec);
  // Normalising gives one folder one spelling: "/opt/korvan/x/.." becomes "/opt/korvan/", and the
  // loop below drops the last slash. The size test keeps the root folder "/" intact.
  std::string workPath = work.lexically_normal().string();
  while (workPath.size() > 1 && workPath.back() == '/') workPath.pop_back();
  Log("Current directory: %s\n", workPath.c_str());
  if (const std::string problem = WorkPathProblem(workPath, !cmdInfo.m_bUnregister); !problem.empty()) {
    // Refused before the registry is touched.
    Log("%s %s, nothing done\n", workPath.c_str(), problem.c_str());
    std::fprintf(stderr, "register: %s: %s; nothing %sregistered\n", workPath.c_str(), problem.c_str(),
                 cmdInfo.m_bUnregister ? "un" : "");
    CloseLog();
    return FALSE;
  }

  // CRegisterDlg is a CRegisterRun too, so both kinds of run take the same settings. They must be
  // in place before DoModal or Run, which read them during the run.
  auto settings = [&](CRegisterRun& run) {
    run.m_bRegister = cmdInfo.m_bUnregister ? 0 : 1;
    run.m_bAll = cmdInfo.m_bAll;
    run.m_bSilent = cmdInfo.m_bSilent;
    run.m_bRegOle = cmdInfo.m_bRegOle;
    run.m_bNoUnregOld = cmdInfo.m_bNoUnregOld;
    run.m_bFilesOnly = cmdInfo.m_bFilesOnly;
    run.m_strWorkPath = workPath;
  };
  // Also the folder in which RunRegistrationProgram starts the external programs.
  m_strWorkPath = workPath;
  if (!cmdInfo.m_bSilent && platform::HasDisplay()) {
    // The progress dialog does the run once it is shown and waits for the user at the end.
    CRegisterDlg dialog(*this);
    settings(dialog);
    m_pDlg = &dialog;
    m_pMainWnd = &dialog;
    dialog.DoModal();
    // The dialog is local to this block, so neither pointer may outlive it; without m_pDlg,
    // AddListLine does nothing.
    m_pMainWnd = nullptr;
    m_pDlg = nullptr;
    m_exitCode = dialog.AllLinesOk() ? 0 : 1;
  } else {
    // A silent run, or one without a display, reports its lines on the console.
    CRegisterRun run(*this);
    settings(run);
    m_pDlg = &run;
    run.Run();
    m_pDlg = nullptr;
    m_exitCode = run.AllLinesOk() ? 0 : 1;
  }
  CloseLog();
  return FALSE;
}

void CRegisterApp::Log(const char* format, ...) {
  if (!m_bLog || !m_fileLog) return;
  va_list args;
  va_start(args, format);
  const std::string text = platform::FormatV(format, args);
  va_end(args);
  // A text file of the original: lines end in CR LF.
  for (char c : text) {
    if (c == '\n') std::fputc('\r', m_fileLog);
    std::fputc(c, m_fileLog);
  }
  // Flushed on every call, so the log is complete up to the last step if a library loaded into
  // this process brings it down.
  std::fflush(m_fileLog);
}

void CRegisterApp::AddListLine(const char* text, int ok) {
  if (m_pDlg) m_pDlg->AddListLine(text, ok);
}

int CRegisterApp::RegisterDll(int reg, const std::string& path, const std::string& name) {
  const int ok = m_strRegsvr32.empty() ? RegisterDllInProcess(reg, path) : RegisterDllWithRegsvr32(reg, path);
  if (!ok) ++m_nFailed;
  AddListLine(platform::Format("%s %s", reg ? "Register" : "Unregister", name.c_str()).c_str(), ok);
  return ok;
}

int CRegisterApp::RegisterDllInProcess(int reg, const std::string& path) {
  HMODULE module = LoadLibrary(path.c_str());
  if (!module) {
    Log("Load %s failed\n", path.c_str());
    Log("  %s\n", platform::GetLastLoadError().c_str());
    return 0;
  }
  using EntryPoint = HRESULT (*)();
  const auto entry =
      reinterpret_cast<EntryPoint>(GetProcAddress(module, reg ? "DllRegisterServer" : "DllUnregisterServer"));
  // A library that loads but lacks the entry point counts as done, because not every library in
  // the folder has to be a component. Only a failed load or a failing entry point gives 0.
  int ok = 1;
  if (entry) {
    // HRESULT failures are negative, so S_FALSE (1) is ok just as S_OK (0) is.
    ok = entry() >= 0 ? 1 : 0;
    Log("%s %s %s\n", reg ? "Register" : "Unregister", path.c_str(), ok ? "ok" : "failed");
  }
  FreeLibrary(module);
  return ok;
}

int CRegisterApp::RegisterDllWithRegsvr32(int reg, const std::string& path) {
  // Only libraries that ask for self-registration in their version information are handed over.
  Win32Ext::CModuleVersion version;
  std::string mark;
  // A library without the mark is skipped with 1: it is neither started nor logged, does not raise
  // m_nFailed, and RegisterDll still lists it as ok.
  if (!version.ReadFileVersionInfo(path.c_str()) || !version.GetValue("OLESelfRegister", mark)) return 1;
  return RunRegistrationProgram(reg, m_strRegsvr32, reg ? "/s" : "/u /s", path);
}

int CRegisterApp::RunRegistrationProgram(int reg, const std::string& program, const char* switches,
                                         const std::string& path) {
  const std::string commandLine = platform::Format("%s %s \"%s\"", program.c_str(), switches, path.c_str());
  DWORD error = 0;
  int ok = 0;
  // The joined text serves only this length test; the program gets its arguments as a list. With a
  // buffer of 534, a line of 533 characters plus terminator just fits and one of 534 is refused.
  if (commandLine.size() + 1 > kCommandLineBuffer) {
    error = ERROR_FILENAME_EXCED_RANGE;
  } else {
    std::vector<std::string> args;
    // Each switch must be an argument of its own: "/u /s" is cut at the blank into "/u" and "/s".
    // After the last one s stands on the terminator, which ends the loop.
    for (const char* s = switches; *s;) {
      const char* end = std::strchr(s, ' ');
      args.emplace_back(s, end ? end : s + std::strlen(s));
      s = end ? end + 1 : s + std::strlen(s);
    }
    args.push_back(path);
    platform::Process process;
    if (!process.Start(program, args, m_strWorkPath)) {
      error = GetLastError();
    } else {
      process.Wait(INFINITE);
      // Unregistering counts as done once the program ran, whatever it answers.
      ok = !reg || process.ExitCode() == 0 ? 1 : 0;
    }
  }
  if (ok) {
    Log("Register %s ok\n", path.c_str());
  } else {
    // The code is 0 when the program did run but answered with a non-zero exit code; other values
    // come from the length test or the failed start.
    Log("Register %s failed (0x%08X)\n", path.c_str(), error);
  }
  return ok;
}

int CRegisterApp::RegisterAssembly(int reg, const std::string& path, const std::string& name) {
  int ok = 0;
  // Without regasm an assembly fails in both directions, and each one is counted.
  if (m_strRegasm.empty()) {
    Log("Register %s failed, .net 2.0 not installed\n", path.c_str());
  } else {
    ok = RunRegistrationProgram(reg, m_strRegasm, reg ? "/codebase" : "/unregister", path);
  }
  if (!ok) ++m_nFailed;
  AddListLine(platform::Format("%s %s", reg ? "Register" : "Unregister", name.c_str()).c_str(), ok);
  return ok;
}

int CRegisterApp::RegisterExecutable(int reg, const std::string& path, const std::string& name) {
  const char* switchText = reg ? "/RegServer" : "/UnregServer";
  const std::string commandLine = platform::Format("\"%s\" %s", path.c_str(), switchText);
  platform::Process process;
  int ok = 0;
  // Unlike the other two operations, a failure here does not raise m_nFailed: it shows as a failed
  // line, not in the component count of the closing status.
  if (commandLine.size() + 1 > kCommandLineBuffer || !process.Start(path, {switchText})) {
    Log("Start %s failed\n", path.c_str());
  } else if (process.Wait(5000) != WAIT_OBJECT_0) {
    Log("Wait for %s failed\n", path.c_str());
  } else {
    Log("%s %s ok\n", reg ? "Register" : "Unregister", path.c_str());
    ok = 1;
  }
  AddListLine(platform::Format("%s %s", reg ? "Register" : "Unregister", name.c_str()).c_str(), ok);
  return ok;
}

int CRegisterApp::IsNetAssembly(const std::string& name) {
  // By name in the current folder, then in the Windows folder and the system folder.
  std::vector<std::string> candidates{name};
  for (const std::string& folder : {WindowsFolder(), SystemFolder()}) {
    if (!folder.empty()) candidates.push_back(folder + "/" + name);
  }
  std::ifstream file;
  for (const std::string& path : candidates) {
    // On Linux a file stream can open a folder for reading, so the kind of entry is tested first.
    if (!IsFile(path)) continue;
    file.open(path, std::ios::binary);
    if (file.is_open()) break;
  }
  if (!file.is_open()) return 0;
  file.seekg(0, std::ios::end);
  const std::streamoff size = file.tellg();
  // Every offset comes from the file, so each read is checked against its size first.
  auto readAt = [&](std::streamoff offset, BYTE* bytes, std::streamoff count) {
    if (offset < 0 || offset + count > size) return false;
    file.seekg(offset);
    return static_cast<bool>(file.read(reinterpret_cast<char*>(bytes), count));
  };
  BYTE word[4];
  // Offset 60 of the DOS header holds the position of the PE signature. A file of 63 bytes already
  // fails here, since 60 + 4 is more than 63.
  if (!readAt(60, word, 4)) return 0;
  const std::streamoff peOffset = platform::GetLE<DWORD>(word);
  if (!readAt(peOffset, word, 4) || word[0] != 'P' || word[1] != 'E' || word[2] != 0 || word[3] != 0) return 0;
  // Data directory 14 (the runtime header) of the 32-bit optional header.
  if (!readAt(peOffset + 232, word, 4)) return 0;
  return platform::GetLE<DWORD>(word) != 0 ? 1 : 0;
}

int CRegisterApp::RegisterTypeLibrary(int reg, const std::string& path) {
  const char* operation = reg ? "Register krv.tlb" : "Unregister krv.tlb";
  platform::TypeLibraryAttributes attributes;
  const HRESULT loaded = platform::LoadTypeLibraryFile(path, &attributes);
  HRESULT registered = S_OK;
  int ok = 0;
  if (SUCCEEDED(loaded)) {
    if (reg) {
      registered = platform::RegisterTypeLibrary(attributes, path);
      ok = SUCCEEDED(registered) ? 1 : 0;
    } else {
      // Unregistering is done once the library's identity is known, whatever the registry answers.
      registered = platform::UnRegisterTypeLibrary(attributes);
      ok = 1;
    }
  }
  if (ok) {
    Log("%s ok\n", operation);
  } else {
    // The first code is from loading the file, the second from the registry; the second stays 0
    // when the load already failed.
    Log("%s failed (0x%08X, 0x%08X)\n", operation, static_cast<unsigned>(loaded), static_cast<unsigned>(registered));
  }
  AddListLine(operation, ok);
  return ok;
}

int CRegisterApp::CheckOle32InterfaceKey() {
  constexpr const char* kIUnknownKey = "{0000000C-0000-0000-C000-000000000046}";
  Win32Ext::CRegKey interfaces;
  if (!interfaces.Open(HKEY_CLASSES_ROOT, "Interface", 0, 1)) return 0;
  Win32Ext::CRegKey key;
  if (key.Open(interfaces, kIUnknownKey, 0, 1)) return 1;
  int ok = 0;
  if (const std::string system = SystemFolder(); system.empty()) {
    Log("Load %s failed\n", "ole32.dll");
  } else {
    // The key is opened again because the result of RegisterDllInProcess is not enough: it is also
    // 1 for a library without an entry point, which creates no key.
    ok = RegisterDllInProcess(1, system + "/ole32.dll") && key.Open(interfaces, kIUnknownKey, 0, 1);
  }
  AddListLine(platform::Format("Register %s", "ole32.dll").c_str(), ok);
  return ok;
}
