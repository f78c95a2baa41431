// zan_server_usb11_jtag_over_usb_box (ZAN_BOX_PROBE_BUILD 0) and zan_server_usb11_jtag_over_sorbin
// (ZAN_BOX_PROBE_BUILD 1): the device access server of the USB box and of the USB probe.
#include <cstdio>
#include <string>

#include "zan/boxserver/BoxServer.h"
#include "zan/common/ZanHost.h"
#include "zan/serverlib/ZslServer.h"

int main(int argc, char** argv) {
  // The library takes the program's command line as one text, its first word naming the program.
  std::string commandLine;
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i) commandLine += ' ';
    commandLine += arg.find(' ') == std::string::npos ? arg : "\"" + arg + "\"";
  }
  // A start that fails says why on standard error; the log file is the server's own.
  const std::string program = zsl_program_name(commandLine.c_str());
  if (const std::string problem = zan_broker_port_problem(); !problem.empty()) {
    std::fprintf(stderr, "%s: %s\n", program.c_str(), problem.c_str());
    return 2;
  }
  static CMain app(ZAN_BOX_PROBE_BUILD ? ZAN_BOX_TEXTS_USB_PROBE : ZAN_BOX_TEXTS_USB_BOX);
  const int result = app.Run(commandLine.c_str());
  if (result == ZAN_BOX_EXIT_ANOTHER_RUNNING)
    std::fprintf(stderr, "%s: another instance is already running on this host\n", program.c_str());
  return result;
}
