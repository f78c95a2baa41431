// The entry points of a component library together with its application object. Each library
// has its own application object, made when the library loads (what AfxGetApp() answers to the
// library's own code). The library's start points it at the host program's help, korvanhost.chm in
// the installation's help folder, where the Help buttons of the library's dialogs find it. Dialogs
// of the family libraries that the library shares with others reach the program's application
// object instead (one per process here): while there is one, it gets the same help file (the host
// program's own).
//
//   KRV_COMPONENT_MODULE_WITH_APP(kClasses)   // in place of KRV_COMPONENT_MODULE(kClasses)
#pragma once

#include "framework/base/wrappers/InstallPaths.h"
#include "platform/com/Module.h"
#include "platform/ui/WinApp.h"

// The host program whose help every component shares.
inline constexpr const char* kZEBHostHelpName = "korvanhost";

// A component library's start: `app` (the library's own application object) and the program's
// application object, when there is one, get the host program's help file.
void PrepareZEBComponentHtmlHelpPath(CWinApp& app);

#define KRV_COMPONENT_MODULE_WITH_APP(table)                                    \
  namespace {                                                                   \
  CWinApp g_componentApp;                                                       \
  void StartComponent() { PrepareZEBComponentHtmlHelpPath(g_componentApp); }    \
  }                                                                             \
  KRV_COMPONENT_MODULE_STARTING(table, StartComponent)
