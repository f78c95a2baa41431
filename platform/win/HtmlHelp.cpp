// HTML help over the desktop's viewer: the file goes to the desktop's opener, and a message-only
// window stands for the viewer's window the callers keep.
#include "platform/win/HtmlHelp.h"

#include <sys/stat.h>

#include "platform/core/Process.h"
#include "platform/win/CommonDialogs.h"

namespace {

constexpr const char* kHelpViewerClass = "KrvHelpViewer";
// How long the opener may take to hand the file on before it counts as started.
constexpr DWORD kHelpOpenerWaitMs = 5000;

std::mutex g_helpLock;
platform::ScopedHelpAnswer* g_helpAnswer = nullptr;
HWND g_helpViewer = nullptr;

LRESULT HelpViewerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCDESTROY) {
    std::lock_guard<std::mutex> lock(g_helpLock);
    if (g_helpViewer == hwnd) g_helpViewer = nullptr;
  }
  return DefWindowProc(hwnd, message, wParam, lParam);
}

// The window standing for the viewer: one for the process, made when help first opens.
HWND HelpViewerWindow() {
  {
    std::lock_guard<std::mutex> lock(g_helpLock);
    if (g_helpViewer != nullptr && IsWindow(g_helpViewer)) return g_helpViewer;
  }
  WNDCLASSA wc{};
  wc.lpfnWndProc = &HelpViewerProc;
  wc.lpszClassName = kHelpViewerClass;
  WNDCLASSA existing{};
  if (!GetClassInfo(nullptr, kHelpViewerClass, &existing)) RegisterClass(&wc);
  HWND viewer =
      CreateWindowEx(0, kHelpViewerClass, "HTML Help", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  std::lock_guard<std::mutex> lock(g_helpLock);
  g_helpViewer = viewer;
  return viewer;
}

void CloseHelpViewer() {
  HWND viewer;
  {
    std::lock_guard<std::mutex> lock(g_helpLock);
    viewer = g_helpViewer;
  }
  if (viewer != nullptr && IsWindow(viewer)) DestroyWindow(viewer);
}

bool ShowsHelp(UINT command) {
  switch (command) {
    case HH_DISPLAY_TOPIC:
    case HH_DISPLAY_TOC:
    case HH_DISPLAY_INDEX:
    case HH_DISPLAY_SEARCH:
    case HH_HELP_CONTEXT:
    case HH_TP_HELP_CONTEXTMENU:
    case HH_TP_HELP_WM_HELP:
      return true;
    default:
      return false;
  }
}

// The file of a help reference: "file.chm::/topic.htm" and "file.chm>window" name the file too.
std::string HelpFileOf(const char* reference) {
  std::string file = reference != nullptr ? reference : "";
  const size_t topic = file.find("::");
  if (topic != std::string::npos) file.erase(topic);
  const size_t window = file.find('>');
  if (window != std::string::npos) file.erase(window);
  return file;
}

bool IsFile(const std::string& path) {
  struct stat info {};
  return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

HWND HtmlHelp(HWND caller, LPCSTR file, UINT command, DWORD_PTR data) {
  platform::ScopedHelpAnswer* answer;
  {
    std::lock_guard<std::mutex> lock(g_helpLock);
    answer = g_helpAnswer;
  }
  if (answer != nullptr) {
    const bool opens = answer->Answer({caller, file != nullptr ? file : "", command, data});
    if (command == HH_CLOSE_ALL) {
      CloseHelpViewer();
      return nullptr;
    }
    return opens && ShowsHelp(command) ? HelpViewerWindow() : nullptr;
  }
  if (command == HH_CLOSE_ALL) {
    CloseHelpViewer();
    return nullptr;
  }
  if (!ShowsHelp(command) || !platform::HasDisplay()) return nullptr;
  const std::string path = HelpFileOf(file);
  if (!IsFile(path) || !platform::OpenWithDesktopOpener(path.c_str())) return nullptr;
  return HelpViewerWindow();
}

namespace platform {

bool OpenWithDesktopOpener(const char* file) {
  if (file == nullptr || *file == '\0') return false;
  Process opener;
  if (!opener.Start("xdg-open", {file})) return false;
  // The opener hands the file to a viewer and ends; one that is still busy has taken it.
  if (opener.Wait(kHelpOpenerWaitMs) == WAIT_TIMEOUT) return true;
  return opener.ExitCode() == 0;
}

ScopedHelpAnswer::ScopedHelpAnswer(bool opens) : m_opens(opens) {
  std::lock_guard<std::mutex> lock(g_helpLock);
  m_previous = g_helpAnswer;
  g_helpAnswer = this;
}

ScopedHelpAnswer::~ScopedHelpAnswer() {
  std::lock_guard<std::mutex> lock(g_helpLock);
  if (g_helpAnswer == this) g_helpAnswer = m_previous;
}

std::vector<HelpRequest> ScopedHelpAnswer::Requests() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_requests;
}

bool ScopedHelpAnswer::Answer(const HelpRequest& request) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_requests.push_back(request);
  return m_opens;
}

}  // namespace platform
