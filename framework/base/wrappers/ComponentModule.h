// The entry points of a component library together with its application object. Each library
// has its own application object (what AfxGetApp() answers to the library's code; the host
// program keeps its own): it is made when the library loads, and the library's start points its
// help file at the host program's help, korvanhost.chm in the installation's help folder, where
// the Help buttons of the library's dialogs find it.
//
//   KRV_COMPONENT_MODULE_WITH_APP(kClasses)   // in place of KRV_COMPONENT_MODULE(kClasses)
#pragma once

#include "framework/base/wrappers/InstallPaths.h"
#include "platform/com/Module.h"
#include "platform/ui/WinApp.h"

// The host program whose help every component shares.
inline constexpr const char* kZEBHostHelpName = "korvanhost";

#define KRV_COMPONENT_MODULE_WITH_APP(table)                                           \
  namespace {                                                                          \
  CWinApp g_componentApp;                                                              \
  void StartComponent() { PrepareZEBModuleHtmlHelpPath(g_componentApp, kZEBHostHelpName); } \
  }                                                                                    \
  KRV_COMPONENT_MODULE_STARTING(table, StartComponent)
