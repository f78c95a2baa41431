// A program without a toolkit: a message-only window whose timer ticks three times and then ends
// the message loop. It fails when the loop does not end in time or a toolkit library is loaded.
#include <cstdio>
#include <fstream>
#include <string>

#include "platform/win/Window.h"

namespace {

int g_ticks = 0;

LRESULT Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_TIMER && wParam == 1 && ++g_ticks == 3) PostQuitMessage(0);
  if (message == WM_TIMER && wParam == 2) PostQuitMessage(1);  // the bound
  return DefWindowProc(hwnd, message, wParam, lParam);
}

}  // namespace

int main() {
  WNDCLASSA wc{};
  wc.lpfnWndProc = &Proc;
  wc.lpszClassName = "TickWindow";
  RegisterClass(&wc);
  HWND w = CreateWindowEx(0, "TickWindow", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  if (w == nullptr || !SetTimer(w, 1, 20, nullptr) || !SetTimer(w, 2, 10000, nullptr)) return 2;
  MSG m;
  while (GetMessage(&m, nullptr, 0, 0) > 0) DispatchMessage(&m);
  DestroyWindow(w);
  if (m.wParam != 0) {
    std::fprintf(stderr, "the timer did not tick three times (%d)\n", g_ticks);
    return 1;
  }
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    if (line.find("libQt") != std::string::npos) {
      std::fprintf(stderr, "a toolkit library is loaded: %s\n", line.c_str());
      return 1;
    }
  }
  std::puts("three ticks, no toolkit");
  return 0;
}
