#include "components/korvan/ui/KorvanDialogHelpers.h"

#include "framework/header/ZEBErrorInfoSinkWrapper.h"
#include "platform/resources/Resources.h"
#include "platform/win/HtmlHelp.h"

void ShowKorvanHelp(HWND caller, HMODULE module, DWORD context) {
  char path[4096] = {};
  const DWORD length = GetModuleFileName(module, path, sizeof path);
  if (length == 0 || length >= sizeof path) return;
  std::string file(path, length);
  const size_t slash = file.find_last_of('/');
  const size_t dot = file.find_last_of('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) file.erase(dot);
  HtmlHelp(caller, (file + ".chm").c_str(), HH_HELP_CONTEXT, context);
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
