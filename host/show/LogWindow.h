// krvhost's command and log window (`krvhost [-t CFG] [options] show logwin`): the frame "KRV
// Command and Log Window" whose client hosts the log window control "KRV.Logpane.4.5" over a log
// list of the utilities, with the command bar shown. The host's command handler takes krvhost's
// job verbs and runs each job beside the window's loop; the job's lines go into the log list.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "interfaces/ZEBLogSink.h"
#include "interfaces/ZEBLogpane.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Object.h"

namespace krvhost {

// What the window's jobs start from.
struct LogWindowSetup {
  std::string config;                   // -t CFG (else $KRV_TARGET), for every job
  std::vector<std::string> jobOptions;  // the job options given with the window, for every job
};

// The host's command handler: "program FILE", "erase", "verify FILE", "checksum FILE", "empty",
// "protect" (each with the setup's configuration and options) and "help". A job runs on a worker
// thread, one at a time (a second is refused while one runs); `Execute` accepts it as soon as it
// started. Completion and candidates go by the verbs' prefixes.
class CHostCommandHandler : public platform::ObjectRoot, public IZEBCommandHandler {
 public:
  BEGIN_COM_MAP(CHostCommandHandler)
  COM_INTERFACE_ENTRY(IZEBCommandHandler)
  END_COM_MAP()

  ~CHostCommandHandler();

  // The log the job lines go to, the window's candidates (AddCompletion) and the jobs' setup. The
  // pane is not held: the window clears it before the control goes.
  void Attach(IZEBLogSink* log, IZEBLogpane* pane, const LogWindowSetup& setup);
  // Waits for a running job to end.
  void Wait();
  bool IsRunning() const { return m_running; }

  HRESULT Execute(BSTR command, LONG* accepted) override;
  HRESULT ListCompletions(BSTR text, LONG* show) override;
  HRESULT Complete(BSTR text, BSTR* completed, LONG* matches) override;

 private:
  void Log(LONG kind, const std::string& text);

  platform::ComPtr<IZEBLogSink> m_log;
  IZEBLogpane* m_pPane = nullptr;
  LogWindowSetup m_setup;
  std::mutex m_lock;
  std::thread m_job;
  std::atomic<bool> m_running{false};
};

// Opens the window, hands it to `show` (which runs it until it is closed and answers the exit
// code), then stores the window's settings and takes it down. The settings (columns, command
// history) are kept in the compound file "krvhost-logwin.stg" of the user data folder. Answers
// show's code, or kExitSetup when the window could not be made.
int RunLogWindow(const LogWindowSetup& setup, const std::function<int(HWND frame)>& show);

}  // namespace krvhost
