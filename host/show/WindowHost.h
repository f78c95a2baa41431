// krvhost's window host: `krvhost [-t CFG] show NAME [ARGS] [--shot FILE.png [--layout FILE]]` and
// `show --list`.
// The application object "krvhost", its message loop, the display check, a hidden owner for the
// windows it shows, and the table of names (WindowTable.cpp, with the openers). An opener makes
// its window and hands it to the host, which shows it until it closes (or, with --shot, saves its
// picture once it has drawn and closes it); the opener answers the exit code. The windows include
// this header; only the table includes the windows.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "host/HostOptions.h"
#include "platform/com/Interface.h"
#include "platform/win/Window.h"

namespace platform::ui {
class Responder;
}  // namespace platform::ui
class CZEBStorageWrapper;

namespace krvhost {

// What an opener is given.
struct ShowRequest {
  std::string name;
  std::string config;             // -t CFG, else $KRV_TARGET; empty when neither is given
  std::vector<std::string> args;  // ARGS, as given after NAME
  HWND owner = nullptr;           // the host's hidden owner: the parent of the window's dialogs
  std::vector<std::string> jobOptions;  // job options given before `show` (logwin's jobs)
};

class WindowHost;

// Makes the named window and hands it to the host (WindowHost::Show or ShowModal); answers the
// exit code: 0, or the window's own; kExitUsage after one line on stderr for ARGS it does not take;
// kExitSetup when the window or its connection could not be made. A window that needs the flash
// programming server reaches it through HostRun's steps (WithServer).
using WindowOpener = std::function<int(WindowHost& host, const ShowRequest& request)>;

struct WindowEntry {
  std::string name;
  std::string summary;  // one line for `show --list`
  WindowOpener open;
  // false for the toolkit's own windows (the file dialogs): krvhost has no picture of them and
  // refuses --shot for them. Every window with a picture has its layout case in
  // tests/mainjob/WindowLayout*Test.cpp.
  bool picture = true;
};

// The windows krvhost can show, sorted by name (WindowTable.cpp).
const std::vector<WindowEntry>& WindowTable();

// ARGS empty or `--workspace INI` (its path in workspacePath); FALSE after a line on stderr.
bool TakesOnlyAWorkspace(const ShowRequest& request, std::string& workspacePath);

// A workspace written whole or not at all. The server and the target interfaces write a workspace
// entry by entry as they go, so they write a copy of it made beside it (from the file, when there
// is one); the copy replaces the file only when every write to it succeeded and is removed
// otherwise. A full disk thus leaves the file as it was, and no partial or temporary file.
class WorkspaceCopy {
 public:
  WorkspaceCopy() = default;
  WorkspaceCopy(const WorkspaceCopy&) = delete;
  WorkspaceCopy& operator=(const WorkspaceCopy&) = delete;
  // A copy not put in place is removed.
  ~WorkspaceCopy();

  // Makes the copy of the workspace `target`; false when it cannot be made (Problem() says why).
  bool Make(const std::string& target);
  // The file to open the workspace storage on.
  const std::string& Path() const { return m_copy; }
  // Saves the storage opened over the copy and puts the copy in place of the workspace. False
  // when a write to it failed or it could not be put in place (Problem() says why): the workspace
  // is then as it was.
  bool Commit(CZEBStorageWrapper& storage);
  const std::string& Problem() const { return m_problem; }

 private:
  std::string m_target, m_copy, m_problem;
};

// A dialog of CFG's target interface on the connected target, over the flash programming server,
// through the target interface's interface `iid`: `show` shows it for the host's owner and tells
// whether the user confirmed it. With a workspace path the server keeps its workspace in that ini
// file (made when missing) and what the user set is there the next time: the server stores its
// settings, the target interface's with them, before it cleans up. 0 when confirmed, 1 otherwise;
// 4 when the server or the connection could not be made, 2 when the target interface has no such
// dialog (`what` names it). Beside the table (WindowTable.cpp): it stores the server's workspace
// as the main window does.
int ShowServerTargIntfDialog(WindowHost& host, const ShowRequest& request, const std::string& workspacePath, REFIID iid,
                             const char* what, const std::function<HRESULT(IUnknown* dialog, bool& confirmed)>& show);

class WindowHost {
 public:
  // `shotPath` empty: the window stays until it is closed.
  explicit WindowHost(std::string name, std::string shotPath = "");
  WindowHost(const WindowHost&) = delete;
  WindowHost& operator=(const WindowHost&) = delete;

  // A modeless window the opener made: shown and run until it is destroyed. With --shot: waits
  // until it has drawn (10 s at most), saves it and closes it (a dialog as cancelled). Answers 0,
  // or 1 when the picture was not taken, 4 when `window` is no window.
  int Show(HWND window);
  // A modal dialog (or property sheet): runs it. Answers 0 (DoModal's result in *result) or 4 when it was not shown;
  // with --shot the dialog runs offscreen as under a test responder, is saved, closed as cancelled,
  // and the answer is the picture's (0, else 1) whatever the dialog answered.
  // `doModal` runs it (`[&] { return dialog.DoModal(); }`). With --shot, `through` (when given)
  // is offered each dialog first: one it answers true for is its to work and end (a dialog it
  // opens from there is saved and closed as usual).
  int ShowModal(const std::function<INT_PTR()>& doModal, INT_PTR* result = nullptr,
                const std::function<bool(platform::ui::Responder&)>& through = nullptr);
  // Whether the window is shown for --shot (its exit code is then the picture's).
  bool TakesShot() const { return !m_shot.empty(); }
  // --layout: with the picture, the window's layout faults (platform/ui/LayoutCheck.h) are written
  // to `path`, one a line (an empty file when there are none).
  void SetLayoutReport(std::string path) { m_layout = std::move(path); }

 private:
  // Waits until the window has drawn, saves it to the shot path and closes it; the exit code.
  int TakeShot(HWND window);
  bool WriteLayoutReport(HWND window) const;

  std::string m_name;
  std::string m_shot;
  std::string m_layout;
};

// `krvhost show`: the list, or the named window; answers the exit code.
int RunShow(const ShowOptions& options);

// The display rule of `show`: without DISPLAY or WAYLAND_DISPLAY and with QT_QPA_PLATFORM unset
// nothing can be shown; offscreen, only --shot makes sense (nothing could be seen or closed).
bool CanShowOnDisplay(bool shot);

}  // namespace krvhost

// The module's entry point, found by krvhost with dlsym.
extern "C" int krvhost_show(const krvhost::ShowOptions* options);
