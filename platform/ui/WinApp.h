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
class CPrintDialog;
struct PRINTDLGA;

class CWinApp;
// Frees an application's printer selection (two global memory blocks); the printing files of
// the user-interface layer set it when they first hand a selection to an application.
inline void (*afxFreePrinterSelection)(HANDLE devMode, HANDLE devNames) = nullptr;
// The application object of the process: the last one made while it lives. Commands that no
// view, document or frame handles reach its map.
inline CWinApp* afxCurrentWinApp = nullptr;
inline CWinApp* AfxGetApp() { return afxCurrentWinApp; }

class CWinApp : public CCmdTarget {
 public:
  explicit CWinApp(const char* appName = nullptr) : m_pszAppName(appName) { afxCurrentWinApp = this; }
  ~CWinApp() override {
    std::free(const_cast<char*>(m_pszHelpFilePath));
    if (afxFreePrinterSelection != nullptr) afxFreePrinterSelection(m_hDevMode, m_hDevNames);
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

  // The printer selection (Print.h, in the user-interface library): the device names and mode
  // of the chosen printer, owned by the application (movable global memory); none at first.
  // GetPrinterDeviceDefaults fills a print dialog's record with them (the default printer's
  // first); SelectPrinter takes new ones (freeing the old ones); DoPrintDialog runs the dialog on
  // them and keeps what it chose.
  BOOL GetPrinterDeviceDefaults(PRINTDLGA* printDialog);
  void SelectPrinter(HANDLE devNames, HANDLE devMode, BOOL freeOld = TRUE);
  INT_PTR DoPrintDialog(CPrintDialog* dialog);
  HANDLE m_hDevMode = nullptr;
  HANDLE m_hDevNames = nullptr;
  UINT m_nNumPreviewPages = 0;  // pages a print preview shows at once (0: as the view says)

 protected:
  int m_exitCode = 0;
};
