// The desktop's clipboard text as a program reads it through the window layer (CF_TEXT); empty
// when it holds none or cannot be opened.
#pragma once

#include <string>

#include "platform/ui/Clipboard.h"

inline std::string UiClipboardText() {
  std::string text;
  if (!OpenClipboard(nullptr)) return text;
  if (HANDLE block = GetClipboardData(CF_TEXT)) {
    text = static_cast<const char*>(GlobalLock(block));
    GlobalUnlock(block);
  }
  CloseClipboard();
  return text;
}
