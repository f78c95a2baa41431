/*
 * Opens one of krvhost's windows by name and keeps the process with it until it ends. RunShow
 * looks the name up in the table, checks the display, makes a hidden owner window and calls the
 * entry's opener with a WindowHost. The opener hands its window to Show, or a modal call to
 * ShowModal. Either one lets the user work with the window or, when a picture path is set, has
 * TakeShot save it and close the window. The exit code travels back the same way.
 */
#include "host/WindowHost.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "host/ConnectWindow.h"
#include "host/EditTargetWindow.h"
#include "host/FlashInfoWindow.h"
#include "host/HostRun.h"
#include "host/JobWindow.h"
#include "host/TargetChoiceWindow.h"
#include "host/res/resource.h"
#include "platform/core/Module.h"
#include "platform/core/Text.h"
#include "platform/resources/Resources.h"
#include "platform/ui/Afx.h"
#include "platform/ui/TestDriver.h"

namespace krvhost {

namespace {

// How long --shot waits for the window to draw.
constexpr int kShotDrawMs = 10000;

// "#32770" is the system's class name for dialogs. A longer class name is cut to fit the buffer
// and so cannot match by accident.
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
    return Run();
  }

  int Run() override {
    MSG msg{};
    // The window is tested again before each wait, so the loop ends once a handled message has
    // destroyed it, without needing a WM_QUIT.
    while (IsWindow(m_window)) {
      const BOOL got = ::GetMessage(&msg, nullptr, 0, 0);
      // GetMessage answers 0 for WM_QUIT, whose wParam is the exit code, and a negative value on
      // failure, when msg must not be used.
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
    // FromHandlePermanent finds only objects already attached to a handle, so plain child controls
    // are passed over and the walk goes on to their parents.
    for (HWND h = msg->hwnd; h != nullptr; h = ::GetParent(h)) {
      if (CWnd* object = CWnd::FromHandlePermanent(h); object != nullptr && object->PreTranslateMessage(msg))
        return TRUE;
    }
    // IsDialogMessage dispatches what it accepts, so a true answer must keep Run from dispatching
    // the message again.
    return IsDialogWindow(m_window) && ::IsDialogMessage(m_window, msg);
  }

 private:
  HWND m_window = nullptr;
};

// ---------------------------------------------------------------- "about"

// krvhost's about box: the version texts of the running program.
class CKrvHostAboutBox : public CDialog {
 public:
  explicit CKrvHostAboutBox(CWnd* parent) : CDialog(IDD_KRVHOST_ABOUT, parent) {
    m_hResource = nullptr;  // the program's resources, wherever this code was loaded from
  }

  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    const std::string path = platform::ExecutablePath();
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSize(path.c_str(), &handle);
    std::vector<BYTE> block(size);
    if (size == 0 || !GetFileVersionInfo(path.c_str(), handle, size, block.data())) {
      SetDlgItemText(IDC_ABOUT_PRODUCT, "(no version information)");
      return TRUE;
    }
    LPVOID value = nullptr;
    UINT length = 0;
    char key[16] = "040904B0";
    // String tables are keyed by language and code page, each as four hex digits. The first pair
    // in the block replaces the default key: 0x0409 and 0x04B0 give "040904B0".
    if (VerQueryValue(block.data(), "\\VarFileInfo\\Translation", &value, &length) && length >= 4) {
      WORD pair[2];
      std::memcpy(pair, value, sizeof pair);
      std::snprintf(key, sizeof key, "%04X%04X", pair[0], pair[1]);
    }
    auto text = [&](const char* name) -> std::string {
      const std::string sub = std::string("\\StringFileInfo\\") + key + "\\" + name;
      LPVOID found = nullptr;
      UINT chars = 0;
      // A missing text leaves its field empty instead of failing the box.
      if (!VerQueryValue(block.data(), sub.c_str(), &found, &chars) || chars == 0) return "";
      return static_cast<const char*>(found);
    };
    SetDlgItemText(IDC_ABOUT_PRODUCT, (text("ProductName") + " " + text("ProductVersion")).c_str());
    SetDlgItemText(IDC_ABOUT_DESCRIPTION, text("FileDescription").c_str());
    SetDlgItemText(IDC_ABOUT_FILE_VERSION, (text("InternalName") + " version " + text("FileVersion")).c_str());
    SetDlgItemText(IDC_ABOUT_COMPANY, text("CompanyName").c_str());
    SetDlgItemText(IDC_ABOUT_COPYRIGHT, text("LegalCopyright").c_str());
    return TRUE;
  }
};

int OpenAbout(WindowHost& host, const ShowRequest& request) {
  if (!request.args.empty()) {
    std::fprintf(stderr, "krvhost: show: about takes no arguments\n");
    return kExitUsage;
  }
  CKrvHostAboutBox box(CWnd::FromHandle(request.owner));
  return host.ShowModal([&] { return box.DoModal(); });
}

}  // namespace

const std::vector<WindowEntry>& WindowTable() {
  // Built on the first call and not freed, so the reference stays valid until the process ends.
  // Sorting by name fixes the order of the --list output, wherever an entry is added above.
  static const auto* table = [] {
    auto* t = new std::vector<WindowEntry>{
        {"about", "krvhost's version information", &OpenAbout},
        {"connect", "the target manager's connect dialog over the target of CFG", &OpenConnectWindow},
        {"edit-target", "the target configuration editor over CFG", &OpenEditTargetWindow},
        {"new-target", "the new-target wizard creating FILE", &OpenNewTargetWindow},
        {"choose-target", "the target selection control; prints the confirmed path", &OpenChooseTargetWindow},
        {"flash-info", "a flash module's information dialog on the target: [MODULE] index or name, default 0",
         &OpenFlashInfoWindow},
        {"job", "the server's job dialog: program FILE, erase, verify FILE or checksum FILE on the target",
         &OpenJobWindow},
    };
    std::sort(t->begin(), t->end(), [](const WindowEntry& a, const WindowEntry& b) { return a.name < b.name; });
    return t;
  }();
  return *table;
}

// ---------------------------------------------------------------- the host

WindowHost::WindowHost(std::string name, std::string shotPath) : m_name(std::move(name)), m_shot(std::move(shotPath)) {}

// Waits for the window to draw, saves it to m_shot and then closes it, also when drawing or saving
// failed, because a modal caller is still waiting for its dialog to end.
int WindowHost::TakeShot(HWND window) {
  // Drawn: shown, and the queue has run empty (what the window posted itself to fill in has been
  // handled) after the toolkit had a turn to paint.
  int checks = 0;
  const bool drawn = platform::ui::Responder(window).WaitUntil(
      [&] {
        MSG pending;
        // The first two checks fail whatever the window's state, so the third is the earliest that
        // can succeed. PM_NOREMOVE leaves a waiting message in the queue to be handled.
        return ++checks > 2 && IsWindowVisible(window) && !PeekMessage(&pending, nullptr, 0, 0, PM_NOREMOVE);
      },
      kShotDrawMs);
  int code = kExitDone;
  // Tested before the drawn result, since the window may have been destroyed during the wait and
  // its handle must not be used below.
  if (!IsWindow(window)) {
    std::fprintf(stderr, "krvhost: show: %s closed before it was saved\n", m_name.c_str());
    return kExitJobFailed;
  }
  if (!drawn) {
    std::fprintf(stderr, "krvhost: show: %s did not draw within %d s\n", m_name.c_str(), kShotDrawMs / 1000);
    code = kExitJobFailed;
  } else if (!platform::ui::SaveWindowPng(window, m_shot)) {
    std::fprintf(stderr, "krvhost: show: %s: the picture could not be written\n", m_shot.c_str());
    code = kExitJobFailed;
  }
  // A dialog is ended through its Cancel command and any other window through WM_CLOSE, the ways a
  // user would close them.
  if (IsDialogWindow(window))
    SendMessage(window, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  else
    SendMessage(window, WM_CLOSE, 0, 0);
  return code;
}

// Shows a modeless window and returns once it is gone. Without a picture the code is kExitDone
// however the user closed it.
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
  // An application object that is already running is used again; otherwise a local one, owned
  // until this method returns, supplies the loop.
  if (app == nullptr) app = (own = std::make_unique<CKrvHostApp>()).get();
  app->RunWhile(window);
  return code;
}

// Runs a modal dialog through doModal. The dialog's own answer goes to result, which is left
// untouched when nothing was shown; the return value is an exit code.
int WindowHost::ShowModal(const std::function<INT_PTR()>& doModal, INT_PTR* result) {
  if (m_shot.empty()) {
    const INT_PTR answer = doModal();
    // DoModal answers -1 when the dialog could not be created.
    if (answer == -1) {
      std::fprintf(stderr, "krvhost: show: %s was not shown\n", m_name.c_str());
      return kExitSetup;
    }
    if (result) *result = answer;
    return kExitDone;
  }
  // Offscreen the dialog runs as under a test responder, which takes the picture and cancels it.
  int code = kExitSetup;
  platform::ui::ScopedResponder responder([&](platform::ui::Responder& r) { code = TakeShot(r.Dialog()); });
  const INT_PTR answer = doModal();
  // No call means that no dialog came up, so doModal's answer says nothing about one.
  if (responder.Calls() == 0) {
    std::fprintf(stderr, "krvhost: show: %s was not shown\n", m_name.c_str());
    return kExitSetup;
  }
  if (result) *result = answer;
  return code;
}

// With the offscreen platform only a picture makes sense, as nobody could see or close the window.
// Another platform name is accepted without looking for a display; an unset or empty one needs a
// display.
bool CanShowOnDisplay(bool shot) {
  const char* platformName = std::getenv("QT_QPA_PLATFORM");
  const bool platformSet = platformName != nullptr && *platformName != '\0';
  if (platformSet && std::strcmp(platformName, "offscreen") == 0) return shot;
  return platformSet || platform::HasDisplay();
}

int RunShow(const ShowOptions& options) {
  const std::vector<WindowEntry>& table = WindowTable();
  // The list and the name check come before the display check, so both work on a machine without a
  // display.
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
  if (!CanShowOnDisplay(!options.shot.empty())) {
    std::fputs("krvhost: no display: set DISPLAY, or QT_QPA_PLATFORM=offscreen for --shot\n", stderr);
    return kExitSetup;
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
  ShowRequest request{options.name, options.config, options.args, owner.m_hWnd};
  const int code = entry->open(host, request);
  // Cleared before the owner is destroyed, so the application does not keep a pointer to a dead
  // main window.
  app.m_pMainWnd = nullptr;
  owner.DestroyWindow();
  return code;
}

}  // namespace krvhost
