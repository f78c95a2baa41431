// A module that asks for its own help, so that the tests can place it (and its help file) in a
// folder of their own.
#include <string>

#include "framework/base/wrappers/InstallPaths.h"
#include "platform/ui/WinApp.h"

#define KRV_EXPORT extern "C" __attribute__((visibility("default")))

KRV_EXPORT int HelpFileOfThisModule(char* buffer, int size) {
  std::string file;
  const int found = ConstructZEBModuleHelpFile(file);
  snprintf(buffer, static_cast<size_t>(size), "%s", file.c_str());
  return found;
}

KRV_EXPORT int OpenHelpOfThisModule(unsigned context) { return ModuleHelpFunc(context, nullptr); }

KRV_EXPORT int OpenContextHelpOfThisModule() {
  DWORD pairs[] = {1001, 2001, 0, 0};
  return ContextMenuHelpFunc(pairs, nullptr);
}

KRV_EXPORT void PrepareHelpOfThisModule(CWinApp* app) { PrepareZEBModuleHtmlHelpPath(*app); }
