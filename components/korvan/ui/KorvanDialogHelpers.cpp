/*
 * Finds the help file and string texts for the dialogs and shows their message and error boxes;
 * the message box that takes a string id loads its text first and then goes through the one that
 * takes text.
 */
#include "components/korvan/ui/KorvanDialogHelpers.h"

#include "framework/base/wrappers/InstallPaths.h"
#include "framework/header/ZEBErrorInfoSinkWrapper.h"
#include "platform/resources/Resources.h"
#include "platform/win/CommonDialogs.h"
#include "platform/win/HtmlHelp.h"

// The library's help is the host program's help file, korvanhost.chm in the installation's help
// folder; nothing opens while that folder is unknown.
void ShowKorvanHelp(HWND caller, HMODULE /*module*/, DWORD context) {
  std::string folder;
  if (!QueryZEBHelpPath(folder) || folder.empty()) return;
  const std::string file = folder + (folder.back() == '/' ? "" : "/") + "korvanhost.chm";
  HtmlHelp(caller, file.c_str(), HH_HELP_CONTEXT, context);
}

int KorvanMessageBox(const char* text, UINT type) { return ::MessageBox(nullptr, text ? text : "", kKorvanAppName, type); }

// The return address lies in the calling module, which is how the caller's own string table is
// found. Inlining would yield the address of an outer caller instead, perhaps in another module,
// so noinline must stay.
__attribute__((noinline)) int KorvanMessageBox(UINT id, UINT type) {
  std::string text;
  platform::LoadStringText(platform::ModuleFromAddress(__builtin_return_address(0)), id, text);
  return KorvanMessageBox(text.c_str(), type);
}

std::string KorvanDialogText(HMODULE module, UINT id) {
  std::string text;
  platform::LoadStringText(module, id, text);
  return text;
}

void ShowKorvanSinkErrors(CZEBErrorInfoSinkWrapper& sink, HWND parent) {
  sink.Show(parent, nullptr, kKorvanProductTitle);
  sink.Clear();
}
