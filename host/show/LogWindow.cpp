/*
 * Runs a window with a command bar whose commands become krvhost jobs and whose log list shows
 * their lines. RunLogWindow makes the log list, the frame and the control, attaches a
 * CHostCommandHandler and leaves the loop to the caller's show function. A typed line reaches
 * Execute, which parses it like a command line and starts Run on a worker thread; LogWindowOutput
 * turns the run's callbacks into log entries. The handler's m_lock covers attaching and starting a
 * job, while m_running tells that one is under way. Teardown waits for the job before it takes the
 * connections apart.
 */
#include "host/show/LogWindow.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <utility>

#include "framework/base/system/Log.h"
#include "host/HostOptions.h"
#include "host/HostRun.h"
#include "interfaces/ZEBHost.h"
#include "interfaces/ZEBUtilities.h"
#include "platform/com/Bstr.h"
#include "platform/com/Runtime.h"
#include "platform/com/Variant.h"
#include "platform/storage/Storage.h"
#include "platform/ui/Afx.h"
#include "platform/ui/Ole.h"

namespace krvhost {

namespace {

constexpr const char* kLogWindowTitle = "KRV Command and Log Window";
constexpr const char* kLogWindowListName = "krvhost.LogList";
constexpr const char* kLogWindowSettingsFile = "krvhost-logwin.stg";
constexpr const char* kLogWindowSource = "krvhost";

// The log's kinds.
constexpr LONG kLogError = 0, kLogWarning = 1, kLogMessage = 2, kLogSuccess = 4;

struct LogWindowVerb {
  const char* name;
  const char* summary;
};
// No verb may be the beginning of another: Execute accepts a verb only when it is the single match
// for itself. Candidates are offered in the order of this table.
const LogWindowVerb kLogWindowVerbs[] = {
    {"checksum", "checksum FILE: the target's and the host's checksum of FILE's sections"},
    {"empty", "empty: whether the flash is erased"},
    {"erase", "erase: erases the flash"},
    {"help", "help: these lines"},
    {"program", "program FILE: programs FILE, verifies it and compares the checksums"},
    {"protect", "protect: protects the flash"},
    {"verify", "verify FILE: compares the flash with FILE"},
};

// Strips spaces and tabs at both ends; a text of nothing else becomes empty. Once a first other
// character is found, the search for the last one cannot fail.
std::string LogWindowTrim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Matches by the beginning of the name: "e" finds empty and erase, "er" only erase, and an empty
// prefix finds the whole table.
std::vector<std::string> LogWindowVerbsFor(const std::string& prefix) {
  std::vector<std::string> found;
  for (const LogWindowVerb& v : kLogWindowVerbs)
    if (std::string(v.name).compare(0, prefix.size(), prefix) == 0) found.emplace_back(v.name);
  return found;
}

// A job's lines as log entries: progress and notes as messages (none with -q), errors as errors,
// hints as warnings, results as messages.
class LogWindowOutput : public RunOutput {
 public:
  LogWindowOutput(IZEBLogSink* log, bool quiet) : m_log(log), m_quiet(quiet) {}
  void Module(const std::string& name) override {
    std::lock_guard guard(m_lock);
    m_module = name;
  }
  void Action(const std::string& text) override { Progress(text); }
  // A percentage would add a log entry for each change, so it is dropped.
  void Percent(int) override {}
  void Info(const std::string& text) override { Progress(text); }
  void Finish() override {}
  void Note(const std::string& line) override {
    if (!m_quiet) Put(kLogMessage, line);
  }
  // Results, errors and hints are logged with -q too; Note and Progress are the ones that fall
  // silent.
  void Result(const std::string& line) override { Put(kLogMessage, line); }
  void Error(const std::string& line) override { Put(kLogError, line); }
  void Hint(const std::string& line) override { Put(kLogWarning, "hint: " + line); }
  void Put(LONG kind, const std::string& text) {
    m_log->LogMessage(kind, platform::Bstr(kLogWindowSource).Get(), platform::Bstr(text).Get());
  }

 private:
  void Progress(const std::string& text) {
    if (m_quiet || text.empty()) return;
    std::string module;
    {
      // The name is copied under the lock and the lock is released before the log is called, so a
      // slow log does not hold up Module.
      std::lock_guard guard(m_lock);
      module = m_module;
    }
    Put(kLogMessage, module.empty() ? text : module + ": " + text);
  }

  // Not a reference of its own: the worker thread in Execute holds one for as long as this object
  // lives.
  IZEBLogSink* m_log;
  bool m_quiet;
  std::mutex m_lock;
  std::string m_module;
};

// The window's frame: the control is its pane; closing it stores the settings first.
class CLogWindowFrame : public CFrameWnd {
 public:
  std::function<void()> m_onClose;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    // The callback is taken out before it runs, so a second WM_CLOSE does not run it again. It
    // must come before CFrameWnd handles the message, since closing may destroy the control whose
    // settings are to be stored.
    if (message == WM_CLOSE && m_onClose) std::exchange(m_onClose, nullptr)();
    return CFrameWnd::WindowProc(message, wParam, lParam);
  }
};

// The compound file of the window's settings in the user data folder, opened or created; null
// when there is no such folder or the file cannot be had.
platform::ComPtr<IStorage> OpenLogWindowSettings(DIZEBUtilitiesEx* utils) {
  platform::ComPtr<IUnknown> object;
  platform::ComPtr<DIZEBInstInfo> info;
  platform::Bstr folder;
  // Compared with S_OK and not with FAILED, so that another success code without an object does
  // not lead to a call through a null pointer.
  if (utils->CreateObject(platform::Variant("ZEB.InstInfo"), platform::Bstr("").Get(), &object) != S_OK ||
      FAILED(object->QueryInterface(IID_PPV_ARGS(&info))))
    return nullptr;
  // A user data folder not made yet: the default one, made now.
  if (info->GetPath(platform::Variant("UserData"), &folder) != S_OK || folder.Utf8().empty()) {
    folder = platform::Bstr();
    platform::ComPtr<IZEBInstInfo> defaults;
    if (FAILED(object->QueryInterface(IID_PPV_ARGS(&defaults))) || defaults->GetDefUserDataPath(1, &folder) != S_OK ||
        folder.Utf8().empty())
      return nullptr;
  }
  std::error_code ec;
  // An error is not reported here; a folder that could not be made shows as a failed
  // StgCreateDocfile below, and the answer is null.
  std::filesystem::create_directories(folder.Utf8(), ec);
  const std::string path = (std::filesystem::path(folder.Utf8()) / kLogWindowSettingsFile).string();
  const std::u16string name = platform::Utf8ToUtf16(path);
  platform::ComPtr<IStorage> storage;
  // A file that exists but does not open falls through to StgCreateDocfile, where STGM_CREATE
  // replaces it with an empty one.
  if (std::filesystem::exists(path) &&
      SUCCEEDED(StgOpenStorage(name.c_str(), nullptr, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, nullptr, 0, &storage)))
    return storage;
  storage = nullptr;
  if (FAILED(StgCreateDocfile(name.c_str(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, &storage)))
    return nullptr;
  return storage;
}

}  // namespace

// ---------------------------------------------------------------- the command handler

CHostCommandHandler::~CHostCommandHandler() { Wait(); }

// RunLogWindow calls this with the window's objects before the loop and with nulls at teardown.
// After the second call Log does nothing and ListCompletions offers no candidates.
void CHostCommandHandler::Attach(IZEBLogSink* log, IZEBLogpane* pane, const LogWindowSetup& setup) {
  std::lock_guard guard(m_lock);
  m_log = log;
  m_pPane = pane;
  m_setup = setup;
}

// The thread is moved out under the lock and joined outside it, so other calls on the handler are
// not blocked for the length of a job. Until the job ends m_running still makes Execute refuse a
// new one. With no thread to join, this returns at once.
void CHostCommandHandler::Wait() {
  std::thread job;
  {
    std::lock_guard guard(m_lock);
    job = std::move(m_job);
  }
  if (job.joinable()) job.join();
}

void CHostCommandHandler::Log(LONG kind, const std::string& text) {
  if (m_log) m_log->LogMessage(kind, platform::Bstr(kLogWindowSource).Get(), platform::Bstr(text).Get());
}

// A line that is refused is not a failed call: the answer is S_OK with *accepted left at 0, and
// the reason goes to the log. An empty line is passed over silently.
HRESULT CHostCommandHandler::Execute(BSTR command, LONG* accepted) {
  if (accepted == nullptr) return E_POINTER;
  *accepted = 0;
  const std::string line = LogWindowTrim(platform::BstrToUtf8(command));
  if (line.empty()) return S_OK;
  // Splits at the first blank only, so a file name may contain blanks: "program my file.out" gives
  // the verb "program" and the file "my file.out".
  const size_t space = line.find_first_of(" \t");
  const std::string verb = line.substr(0, space);
  const std::string file = space == std::string::npos ? std::string() : LogWindowTrim(line.substr(space));
  if (verb == "help" && file.empty()) {
    for (const LogWindowVerb& v : kLogWindowVerbs) Log(kLogMessage, v.summary);
    *accepted = 1;
    return S_OK;
  }
  // The verb must be written out: "prog" finds "program", which differs from what was typed, and
  // "pro" finds two verbs. "help" gets this far only with an argument, and is refused as well.
  if (LogWindowVerbsFor(verb) != std::vector<std::string>{verb} || verb == "help") {
    Log(kLogError, "unknown command: " + line + " (help lists the commands)");
    return S_OK;
  }
  // Held to the end of the function, so that the test of m_running and the start of the thread are
  // one step. The worker does not take this lock, so joining it below cannot deadlock on it.
  std::lock_guard guard(m_lock);
  if (m_running) {
    Log(kLogWarning, "a job is running: " + line + " is refused");
    return S_OK;
  }
  std::vector<std::string> args;
  // Builds the arguments of an ordinary krvhost call. With the configuration a.cfg, no job options
  // and the line "program b.out" they are -t, a.cfg, program, b.out.
  if (!m_setup.config.empty()) args = {"-t", m_setup.config};
  args.insert(args.end(), m_setup.jobOptions.begin(), m_setup.jobOptions.end());
  args.push_back(verb);
  if (!file.empty()) args.push_back(file);
  Options options;
  std::string error;
  if (!ParseOptions(args, std::getenv("KRV_TARGET"), &options, &error)) {
    Log(kLogError, line + ": " + error);
    return S_OK;
  }
  // A finished thread stays joinable, and assigning to a joinable std::thread ends the process.
  // The wait is short, because clearing m_running is the last thing the worker does.
  if (m_job.joinable()) m_job.join();  // the last job, ended
  // Set before the thread starts; set inside it, a quick second command could still find it false.
  m_running = true;
  Log(kLogMessage, line + ": started");
  platform::ComPtr<IZEBLogSink> log = m_log;
  // The worker works on copies of the options and the line and on its own reference to the log. It
  // uses the handler itself for m_running, which is why the destructor waits for it.
  m_job = std::thread([this, options, line, log] {
    LogWindowOutput output(log.Get(), options.quiet);
    const int code = Run(options, output);
    if (code == kExitDone)
      output.Put(kLogSuccess, line + ": done");
    else if (code == kExitCancelled)
      output.Put(kLogWarning, line + ": cancelled");
    else
      output.Put(kLogError, line + ": failed (exit code " + std::to_string(code) + ")");
    // Comes after the closing log entry, so the next job's "started" line cannot get ahead of it.
    m_running = false;
  });
  *accepted = 1;
  return S_OK;
}

HRESULT CHostCommandHandler::ListCompletions(BSTR text, LONG* show) {
  if (show == nullptr) return E_POINTER;
  const std::vector<std::string> found = LogWindowVerbsFor(LogWindowTrim(platform::BstrToUtf8(text)));
  IZEBLogpane* pane = nullptr;
  {
    std::lock_guard guard(m_lock);
    pane = m_pPane;
  }
  // The pane is called with the lock released, so a call back into the handler from there does not
  // block. *show is 1 only if there is a pane and at least one candidate.
  if (pane)
    for (const std::string& verb : found) pane->AddCompletion(platform::Bstr(verb).Get());
  *show = pane && !found.empty() ? 1 : 0;
  return S_OK;
}

// One match replaces the text, otherwise the trimmed text comes back: "prog" gives "program" with
// 1 match, "pro" gives "pro" with 2, and "program b" gives itself with 0. The caller owns the
// detached string.
HRESULT CHostCommandHandler::Complete(BSTR text, BSTR* completed, LONG* matches) {
  if (completed == nullptr || matches == nullptr) return E_POINTER;
  const std::string typed = LogWindowTrim(platform::BstrToUtf8(text));
  // Only the verb completes: after it comes the file, which is the user's.
  const std::vector<std::string> found =
      typed.find_first_of(" \t") == std::string::npos ? LogWindowVerbsFor(typed) : std::vector<std::string>();
  *matches = static_cast<LONG>(found.size());
  *completed = platform::Bstr(found.size() == 1 ? found[0] : typed).Detach();
  return S_OK;
}

// ---------------------------------------------------------------- the window

int RunLogWindow(const LogWindowSetup& setup, const std::function<int(HWND frame)>& show) {
  CoInitialize(nullptr);
  platform::ComPtr<DIZEBUtilitiesEx> utils;
  platform::ComPtr<IUnknown> logObject;
  platform::ComPtr<IZEBLogSink> log;
  if (FAILED(platform::CreateInstanceByProgId("KRV.Utilities.4.5", &utils)) || !utils ||
      utils->CreateObject(platform::Variant("ZEB.LogList"), platform::Bstr("").Get(), &logObject) != S_OK ||
      FAILED(logObject->QueryInterface(IID_PPV_ARGS(&log)))) {
    std::fprintf(stderr, "krvhost: show: logwin: the utilities' log list could not be made (krvutils registered?)\n");
    CoUninitialize();
    return kExitSetup;
  }
  // The list stays registered under this name until RemoveObject at the end of the function.
  utils->StoreObject(platform::Bstr(kLogWindowListName).Get(), logObject.Get());
  SetLogSink(logObject.Get());

  // Stays kExitSetup unless show runs, so the failure branch below has no code to set.
  int code = kExitSetup;
  {
    AfxEnableControlContainer();
    CLogWindowFrame frame;
    CWnd control;
    platform::ComPtr<IZEBLogpane> pane;
    platform::ComPtr<IZEBLogWin> win;
    platform::ComPtr<IZebViewSrv> viewSrv;
    platform::ComPtr<CHostCommandHandler> handler;
    const RECT place = DefaultPlaceRect(760, 460);
    if (frame.Create(nullptr, kLogWindowTitle, WS_OVERLAPPEDWINDOW, place) &&
        control.CreateControl(kLogpaneProgId, nullptr, WS_VISIBLE, CRect(0, 0, 760, 460), &frame, AFX_IDW_PANE_FIRST)) {
      IUnknown* unknown = control.GetControlUnknown();
      if (unknown) {
        unknown->QueryInterface(IID_PPV_ARGS(&pane));
        unknown->QueryInterface(IID_PPV_ARGS(&win));
        unknown->QueryInterface(IID_PPV_ARGS(&viewSrv));
      }
    }
    if (pane && win && viewSrv && SUCCEEDED(platform::CreateInstance(&handler))) {
      // The control was created with the id AFX_IDW_PANE_FIRST, by which the frame knows it as its
      // pane and stretches it over the client area.
      frame.RecalcLayout();
      platform::ComPtr<IStorage> settings = OpenLogWindowSettings(utils.Get());
      platform::ComPtr<IUnknown> host;
      utils->QueryInterface(IID_PPV_ARGS(&host));
      viewSrv->Init(host.Get(), settings.Get());
      viewSrv->RestoreSettings();
      win->SetLogList(logObject.Get());
      handler->Attach(log.Get(), pane.Get(), setup);
      pane->SetCommandHandler(handler->GetUnknown());
      pane->ShowCommandBar(TRUE);
      log->LogMessage(kLogMessage, platform::Bstr(kLogWindowSource).Get(),
                      platform::Bstr("ready: type a command, help lists them").Get());
      bool stored = false;
      // Reached from WM_CLOSE and again after show returns, which covers a loop that ended without
      // that message; stored makes the second call do nothing. Without a settings file only the
      // Commit is left out.
      auto store = [&] {
        if (stored) return;
        stored = true;
        viewSrv->StoreSettings();
        if (settings) settings->Commit(0);
      };
      frame.m_onClose = store;
      code = show(frame.m_hWnd);
      // The callback refers to locals of this block and must not outlive them.
      frame.m_onClose = nullptr;
      // The job must end while the log list is still connected, so that its last lines arrive
      // there.
      handler->Wait();
      store();
      pane->SetCommandHandler(nullptr);
      handler->Attach(nullptr, nullptr, setup);
      win->SetLogList(nullptr);
      viewSrv->Cleanup();
    } else {
      std::fprintf(stderr, "krvhost: show: logwin: the command and log window could not be made\n");
    }
    // The interfaces of the control are given back before its window is destroyed.
    pane = nullptr;
    win = nullptr;
    viewSrv = nullptr;
    if (control.m_hWnd) control.DestroyWindow();
    if (frame.m_hWnd) frame.DestroyWindow();
  }
  SetLogSink(nullptr);
  utils->RemoveObject(platform::Bstr(kLogWindowListName).Get());
  // These pointers live outside the block above, so they are cleared by hand to release their
  // objects before CoUninitialize.
  log = nullptr;
  logObject = nullptr;
  utils = nullptr;
  CoUninitialize();
  return code;
}

}  // namespace krvhost
