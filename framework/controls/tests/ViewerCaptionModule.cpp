// A module named viewer.x.so that asks through a desktop window object: a message box without a
// caption is captioned with this module's name.
#include "framework/commands/DesktopWindow.h"

extern "C" __attribute__((visibility("default"))) int ViewerAskDesktop(CZebDesktopWindow* desktop, const char* text,
                                                                       UINT type) {
  const int answer = desktop->ShowMessageBox(text, type);
  asm volatile("" ::: "memory");  // the call stays a call from this module
  return answer;
}
