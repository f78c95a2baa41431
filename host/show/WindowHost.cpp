#include "host/show/WindowHost.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>

#include "framework/base/storage/ZEBStorageWrapper.h"
#include "host/HostRun.h"
#include "platform/ui/Afx.h"
#include "platform/ui/LayoutCheck.h"
#include "platform/ui/TestDriver.h"

namespace krvhost {

namespace {

// How long --shot waits for the window to draw.
constexpr int kShotDrawMs = 10000;

bool IsDialogWindow(HWND hwnd) {
  char name[16] = {};
  return GetClassName(hwnd, name, sizeof name) > 0 && std::strcmp(name, "#32770") == 0;
}

// ---------------------------------------------------------------- the application

// The application object "krvhost": its loop runs while the shown window lives.
class CKrvHostApp : public CWinApp {
 public:
  CKrvHostApp() : CWinApp("krvhost") {}

  int RunWhile(HWND window) {
    m_window = window;
    // The window may go without a message to this loop (the user closes it from its title bar):
    // its last message posts one, so that the loop sees it gone.
    t_previousProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtr(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CKrvHostApp::WatchProc)));
    return Run();
  }

  int Run() override {
    MSG msg{};
    while (Showing()) {
      const BOOL got = ::GetMessage(&msg, nullptr, 0, 0);
      if (got == 0) {
        m_exitCode = static_cast<int>(msg.wParam);
        break;
      }
      if (got < 0) break;
      if (!PreTranslateMessage(&msg)) {
        ::TranslateMessage(&msg);
        ::DispatchMessage(&msg);
      }
    }
    return ExitInstance();
  }

  // The objects of the window and its parents first (a dialog's keyboard, a frame's
  // accelerators), then the dialog manager for a dialog nobody attached.
  BOOL PreTranslateMessage(MSG* msg) override {
    for (HWND h = msg->hwnd; h != nullptr; h = ::GetParent(h)) {
      if (CWnd* object = CWnd::FromHandlePermanent(h); object != nullptr && object->PreTranslateMessage(msg))
        return TRUE;
    }
    return IsDialogWindow(m_window) && ::IsDialogMessage(m_window, msg);
  }

 private:
  // The window is there; a modeless dialog ended (closed, cancelled) is hidden and done.
  bool Showing() const { return IsWindow(m_window) && (!IsDialogWindow(m_window) || IsWindowVisible(m_window)); }

  static LRESULT WatchProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    const WNDPROC previous = t_previousProc;
    if (message == WM_NCDESTROY) ::PostThreadMessage(::GetCurrentThreadId(), WM_NULL, 0, 0);
    return ::CallWindowProc(previous, hwnd, message, wParam, lParam);
  }

  static inline thread_local WNDPROC t_previousProc = nullptr;
  HWND m_window = nullptr;
};

}  // namespace

bool TakesOnlyAWorkspace(const ShowRequest& request, std::string& workspacePath) {
  if (request.args.size() == 2 && request.args[0] == "--workspace" && !request.args[1].empty()) {
    workspacePath = request.args[1];
    return true;
  }
  if (request.args.empty()) return true;
  std::fprintf(stderr, "krvhost: show: %s takes only --workspace INI\n", request.name.c_str());
  return false;
}

// ---------------------------------------------------------------- the workspace copy

namespace {

bool WriteWhole(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// A new file beside `target` (so that it can be renamed over it), with the mode a new file gets:
// its descriptor and its path, or -1.
int NewFileBeside(const std::string& target, std::string* path) {
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    *path = target + ".saving-" + std::to_string(getpid()) + (attempt ? "-" + std::to_string(attempt) : "");
    fd = open(path->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) path->clear();
  return fd;
}

// The path with its links followed (as it is when it does not exist yet).
std::string Resolved(const std::string& path) {
  std::string target = path;
  if (char* real = realpath(path.c_str(), nullptr)) {
    target = real;
    std::free(real);
  }
  return target;
}

// Writes the file `path` whole or not at all: `write` fills a new file beside it, which replaces it
// once written; what is not a regular file (a device such as /dev/null) is written as it is.
bool WriteWholeOrNothing(const std::string& path, const std::function<bool(const std::string&)>& write) {
  struct stat st {};
  const bool exists = stat(path.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) return write(path);
  const std::string target = Resolved(path);
  std::string temp;
  const int fd = NewFileBeside(target, &temp);
  if (fd < 0) return false;
  close(fd);
  bool ok = write(temp);
  if (ok && exists) ok = chmod(temp.c_str(), st.st_mode & 07777) == 0;
  ok = ok && rename(temp.c_str(), target.c_str()) == 0;
  if (!ok) unlink(temp.c_str());
  return ok;
}

}  // namespace

WorkspaceCopy::~WorkspaceCopy() {
  if (!m_copy.empty()) unlink(m_copy.c_str());
}

bool WorkspaceCopy::Make(const std::string& target) {
  m_problem.clear();
  // A link is followed: the file it names is the one replaced.
  m_target = Resolved(target);
  int source = open(m_target.c_str(), O_RDONLY | O_CLOEXEC);
  if (source < 0 && errno != ENOENT) {
    m_problem = std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (source >= 0 && (fstat(source, &st) != 0 || !S_ISREG(st.st_mode))) {
    close(source);
    m_problem = "it is not a file";
    return false;
  }
  const int copy = NewFileBeside(m_target, &m_copy);
  if (copy < 0) {
    m_problem = std::string("no file can be made beside it: ") + std::strerror(errno);
    if (source >= 0) close(source);
    return false;
  }
  bool ok = true;
  if (source >= 0) {
    char buffer[65536];
    for (;;) {
      const ssize_t n = read(source, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) ok = false;
      if (n <= 0) break;
      if (!WriteWhole(copy, buffer, static_cast<size_t>(n))) {
        ok = false;
        break;
      }
    }
    ok = ok && fchmod(copy, st.st_mode & 07777) == 0;
    close(source);
  }
  const int error = errno;
  ok = close(copy) == 0 && ok;
  if (!ok) {
    m_problem = std::string("its copy cannot be written: ") + std::strerror(error);
    unlink(m_copy.c_str());
    m_copy.clear();
  }
  return ok;
}

bool WorkspaceCopy::Commit(CZEBStorageWrapper& storage) {
  if (m_copy.empty()) return false;
  bool whole = false;
  if (storage.IsValid()) {
    try {
      whole = storage.GetUnknown()->Save() == S_OK;
    } catch (...) {
    }
  }
  if (!whole) {
    m_problem = "a write to it failed (is the disk full?)";
  } else if (access(m_target.c_str(), W_OK) != 0 && errno != ENOENT) {
    // A file its owner made read-only is not replaced.
    m_problem = std::strerror(errno);
  } else if (rename(m_copy.c_str(), m_target.c_str()) != 0) {
    m_problem = std::strerror(errno);
  } else {
    m_copy.clear();
    return true;
  }
  unlink(m_copy.c_str());
  m_copy.clear();
  return false;
}

// ---------------------------------------------------------------- the host

WindowHost::WindowHost(std::string name, std::string shotPath) : m_name(std::move(name)), m_shot(std::move(shotPath)) {}

bool WindowHost::WriteLayoutReport(HWND window) const {
  return WriteWholeOrNothing(m_layout, [&](const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr) return false;
    for (const std::string& fault : platform::ui::LayoutFaultsOfEveryPage(window))
      std::fprintf(file, "%s\n", fault.c_str());
    const bool written = std::ferror(file) == 0;
    return std::fclose(file) == 0 && written;
  });
}

int WindowHost::TakeShot(HWND window) {
  // Drawn: shown, and the queue has run empty (what the window posted itself to fill in has been
  // handled) after the toolkit had a turn to paint.
  int checks = 0;
  const bool drawn = platform::ui::Responder(window).WaitUntil(
      [&] {
        MSG pending;
        return ++checks > 2 && IsWindowVisible(window) && !PeekMessage(&pending, nullptr, 0, 0, PM_NOREMOVE);
      },
      kShotDrawMs);
  int code = kExitDone;
  if (!IsWindow(window)) {
    std::fprintf(stderr, "krvhost: show: %s closed before it was saved\n", m_name.c_str());
    return kExitJobFailed;
  }
  if (!drawn) {
    std::fprintf(stderr, "krvhost: show: %s did not draw within %d s\n", m_name.c_str(), kShotDrawMs / 1000);
    code = kExitJobFailed;
  } else if (!WriteWholeOrNothing(m_shot,
                                  [&](const std::string& path) { return platform::ui::SaveWindowPng(window, path); })) {
    std::fprintf(stderr, "krvhost: show: %s: the picture could not be written\n", m_shot.c_str());
    code = kExitJobFailed;
  } else if (!m_layout.empty() && !WriteLayoutReport(window)) {
    std::fprintf(stderr, "krvhost: show: %s: the layout report could not be written\n", m_layout.c_str());
    code = kExitJobFailed;
  }
  if (IsDialogWindow(window))
    SendMessage(window, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  else
    SendMessage(window, WM_CLOSE, 0, 0);
  return code;
}

int WindowHost::Show(HWND window) {
  if (!IsWindow(window)) {
    std::fprintf(stderr, "krvhost: show: %s could not be made\n", m_name.c_str());
    return kExitSetup;
  }
  ShowWindow(window, SW_SHOW);
  int code = kExitDone;
  if (!m_shot.empty()) {
    code = TakeShot(window);
    // A modeless dialog's cancel only hides it; the host ends what it showed.
    if (IsWindow(window)) DestroyWindow(window);
    return code;
  }
  CKrvHostApp* app = dynamic_cast<CKrvHostApp*>(AfxGetApp());
  std::unique_ptr<CKrvHostApp> own;
  if (app == nullptr) app = (own = std::make_unique<CKrvHostApp>()).get();
  app->RunWhile(window);
  // A modeless dialog that ended is only hidden: the host ends it.
  if (IsWindow(window)) DestroyWindow(window);
  return code;
}

int WindowHost::ShowModal(const std::function<INT_PTR()>& doModal, INT_PTR* result,
                          const std::function<bool(platform::ui::Responder&)>& through) {
  if (m_shot.empty()) {
    const INT_PTR answer = doModal();
    if (answer == -1) {
      std::fprintf(stderr, "krvhost: show: %s was not shown\n", m_name.c_str());
      return kExitSetup;
    }
    if (result) *result = answer;
    return kExitDone;
  }
  // Offscreen the dialog runs as under a test responder, which takes the picture and cancels it.
  int code = kExitSetup;
  platform::ui::ScopedResponder responder([&](platform::ui::Responder& r) {
    if (through && through(r)) return;
    code = TakeShot(r.Dialog());
  });
  const INT_PTR answer = doModal();
  if (responder.Calls() == 0) {
    std::fprintf(stderr, "krvhost: show: %s was not shown\n", m_name.c_str());
    return kExitSetup;
  }
  if (result) *result = answer;
  return code;
}

bool CanShowOnDisplay(bool shot) {
  const char* platformName = std::getenv("QT_QPA_PLATFORM");
  const bool platformSet = platformName != nullptr && *platformName != '\0';
  if (platformSet && std::strcmp(platformName, "offscreen") == 0) return shot;
  return platformSet || platform::HasDisplay();
}

int RunShow(const ShowOptions& options) {
  const std::vector<WindowEntry>& table = WindowTable();
  if (options.list) {
    for (const WindowEntry& e : table) std::printf("%s  %s\n", e.name.c_str(), e.summary.c_str());
    return kExitDone;
  }
  const auto entry =
      std::find_if(table.begin(), table.end(), [&](const WindowEntry& e) { return e.name == options.name; });
  if (entry == table.end()) {
    std::fprintf(stderr, "krvhost: show: no window named %s (krvhost show --list)\n", options.name.c_str());
    return kExitUsage;
  }
  if (!options.jobOptions.empty() && options.name != "logwin" && options.name != "memview") {
    std::fprintf(stderr, "krvhost: show: job options before show go with logwin and memview only\n");
    return kExitUsage;
  }
  if (!CanShowOnDisplay(!options.shot.empty())) {
    std::fputs("krvhost: no display: set DISPLAY, or QT_QPA_PLATFORM=offscreen for --shot\n", stderr);
    return kExitSetup;
  }
  if (!entry->picture && !options.shot.empty()) {
    std::fprintf(stderr, "krvhost: show: %s is the toolkit's file dialog and has no picture\n", entry->name.c_str());
    return kExitUsage;
  }
  CKrvHostApp app;
  // The hidden owner of what the window opens; the application's main window.
  CWnd owner;
  if (!owner.CreateEx(0, nullptr, "krvhost", WS_POPUP, 0, 0, 0, 0, nullptr, 0)) {
    std::fputs("krvhost: show: the host's window could not be made\n", stderr);
    return kExitSetup;
  }
  app.m_pMainWnd = &owner;
  WindowHost host(options.name, options.shot);
  host.SetLayoutReport(options.layout);
  ShowRequest request{options.name, options.config, options.args, owner.m_hWnd, options.jobOptions};
  const int code = entry->open(host, request);
  app.m_pMainWnd = nullptr;
  owner.DestroyWindow();
  return code;
}

}  // namespace krvhost
