// zan_server_usb11_jtag_over_usb_box (ZAN_BOX_PROBE_BUILD 0) and zan_server_usb11_jtag_over_sorbin
// (ZAN_BOX_PROBE_BUILD 1): the device access server of the USB box and of the USB probe.
#include <string>

#include "zan/boxserver/BoxServer.h"

int main(int argc, char** argv) {
  // The library takes the program's command line as one text, its first word naming the program.
  std::string commandLine;
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i) commandLine += ' ';
    commandLine += arg.find(' ') == std::string::npos ? arg : "\"" + arg + "\"";
  }
  static CMain app(ZAN_BOX_PROBE_BUILD ? ZAN_BOX_TEXTS_USB_PROBE : ZAN_BOX_TEXTS_USB_BOX);
  return app.Run(commandLine.c_str());
}
