// The HTML help entry point, without any toolkit: the help file opens in the desktop's viewer
// (the desktop's opener with the file as its one argument, no shell), and a message-only window
// stands for the viewer's window. A test answer records the requests while it lives.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/win/Window.h"

// Commands. A topic, a context id or the contents' place cannot be handed to the desktop's
// viewer: every command that shows help opens the file at its start.
inline constexpr UINT HH_DISPLAY_TOPIC = 0x0000;
inline constexpr UINT HH_HELP_FINDER = 0x0000;
inline constexpr UINT HH_DISPLAY_TOC = 0x0001;
inline constexpr UINT HH_DISPLAY_INDEX = 0x0002;
inline constexpr UINT HH_DISPLAY_SEARCH = 0x0003;
inline constexpr UINT HH_HELP_CONTEXT = 0x000F;
inline constexpr UINT HH_TP_HELP_CONTEXTMENU = 0x0010;
inline constexpr UINT HH_TP_HELP_WM_HELP = 0x0011;
inline constexpr UINT HH_CLOSE_ALL = 0x0012;

// Shows the help file (a "::/topic" or ">window" after the file name is ignored) for the
// commands above: the window standing for the viewer, null when the file is missing, the opener
// cannot start or refuses it, and without a display. HH_CLOSE_ALL closes the viewer's window and
// answers null; other commands answer null.
HWND HtmlHelp(HWND caller, LPCSTR file, UINT command, DWORD_PTR data);

namespace platform {

// Opens a file with the desktop's opener (one argument, no shell); true when the opener took it.
bool OpenWithDesktopOpener(const char* file);

// One HtmlHelp call as a test answer sees it.
struct HelpRequest {
  HWND caller = nullptr;
  std::string file;
  UINT command = 0;
  DWORD_PTR data = 0;
};

// While it lives (the innermost one), HtmlHelp records every call and answers it without the
// desktop: with the viewer's window when `opens`, else null. HH_CLOSE_ALL is recorded and
// closes the viewer's window.
class ScopedHelpAnswer {
 public:
  explicit ScopedHelpAnswer(bool opens = true);
  ScopedHelpAnswer(const ScopedHelpAnswer&) = delete;
  ScopedHelpAnswer& operator=(const ScopedHelpAnswer&) = delete;
  ~ScopedHelpAnswer();

  std::vector<HelpRequest> Requests() const;
  // Used by HtmlHelp: records the request; whether the viewer opens.
  bool Answer(const HelpRequest& request);

 private:
  bool m_opens;
  mutable std::mutex m_lock;
  std::vector<HelpRequest> m_requests;
  ScopedHelpAnswer* m_previous;
};

}  // namespace platform
