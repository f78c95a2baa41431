// zan_perfmeter: measures the transaction rates and the turnaround of one device port through
// the device access client library, in FLTK windows.
#include <FL/Fl.H>
#include <FL/Fl_RGB_Image.H>

#include <cstdio>

#include "zan/common/ZanHost.h"
#include "zan/tools/PerfWindows.h"

namespace {

constexpr const char* kUsage =
    "usage: zan_perfmeter [--help]\n"
    "Measures the transaction rates and the turnaround of one device port through the device\n"
    "access client library, in its windows (a display is needed). It takes no arguments.\n";

}  // namespace

int main(int argc, char** argv) {
  if (const int code = zan_check_no_arguments(argc, argv, "zan_perfmeter", kUsage); code >= 0) return code;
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
