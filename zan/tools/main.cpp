// zan_perfmeter: measures the transaction rates and the turnaround of one device port through
// the device access client library, in FLTK windows.
#include <FL/Fl.H>
#include <FL/Fl_RGB_Image.H>

#include <cstdio>

#include "zan/tools/PerfWindows.h"

int main() {
  // Without a display the toolkit would end the process itself.
  if (!perf_display_available()) {
    std::fprintf(stderr, "zan_perfmeter: cannot open the display (is DISPLAY set?)\n");
    return -1;
  }
  Fl::visual(FL_DOUBLE | FL_INDEX);
  perf_meter m;
  m.state = &perf_global_state();
  PerfFltkUi ui(m);
  Fl_RGB_Image* icon = perf_load_icon();
  const int code = perf_meter_main(ui, m, icon);
  delete icon;
  return code;
}
