// The application object of the original's class library, as far as the suite uses it: the
// application name, the help file path (a C heap text that the object frees), which the framework
// points at the module's help file when a component starts, the main window and the message loop.
// Header only over the window layer (no toolkit): the framework uses it without the dialogs.
#pragma once

#include <cstdlib>
#include <cstring>

#include "platform/ui/CmdTarget.h"
#include "platform/win/Window.h"

class CWnd;

class CWinApp;
// The application object of the process: the last one made while it lives. Commands that no
// view, document or frame handles reach its map.
inline CWinApp* afxCurrentWinApp = nullptr;
inline CWinApp* AfxGetApp() { return afxCurrentWinApp; }

class CWinApp : public CCmdTarget {
 public:
  explicit CWinApp(const char* appName = nullptr) : m_pszAppName(appName) { afxCurrentWinApp = this; }
  ~CWinApp() override {
    std::free(const_cast<char*>(m_pszHelpFilePath));
    if (afxCurrentWinApp == this) afxCurrentWinApp = nullptr;
  }

  // Starts the application; FALSE ends it without running the loop.
  virtual BOOL InitInstance() { return TRUE; }
  // The message loop: every message goes through PreTranslateMessage (a dialog's keyboard, for
  // instance) and is dispatched, until WM_QUIT; the result is ExitInstance's.
  virtual int Run() {
    MSG msg{};
    BOOL got;
    while ((got = ::GetMessage(&msg, nullptr, 0, 0)) != 0) {
      if (got < 0) break;
      if (!PreTranslateMessage(&msg)) {
        ::TranslateMessage(&msg);
        ::DispatchMessage(&msg);
      }
    }
    m_exitCode = static_cast<int>(msg.wParam);
    return ExitInstance();
  }
  virtual BOOL PreTranslateMessage(MSG*) { return FALSE; }
  // The exit code of the program: WM_QUIT's.
  virtual int ExitInstance() { return m_exitCode; }

  const char* m_pszAppName = nullptr;
  // Set with a copy from the C heap (strdup); the previous value is freed with free().
  const char* m_pszHelpFilePath = nullptr;
  CWnd* m_pMainWnd = nullptr;

 protected:
  int m_exitCode = 0;
};
