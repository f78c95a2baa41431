// zan_server_usb11_jtag_over_usb_box (ZAN_BOX_PROBE_BUILD 0) and zan_server_usb11_jtag_over_sorbin
// (ZAN_BOX_PROBE_BUILD 1): the device access server of the USB box and of the USB probe.
#include <cstdio>
#include <string>

#include "zan/boxserver/BoxServer.h"
#include "zan/common/ZanConfigFile.h"
#include "zan/common/ZanHost.h"
#include "zan/common/ZanServerRules.h"
#include "zan/serverlib/ZslServer.h"

int main(int argc, char** argv) {
  std::string name = argv[0];
  name.erase(0, name.find_last_of('/') + 1);
  const std::string usage =
      "usage: " + name +
      " [--help]\n"
      "The device access server of the USB " + (ZAN_BOX_PROBE_BUILD ? "probes" : "boxes") +
      ". It takes no arguments: it reads zan_server_config.ini\n"
      "from the current folder, listens on 127.0.0.1 only, registers with the broker on ZAN_HUB_PORT\n"
      "(default 3498; started from ZAN_HOME/zanhpas/zan_hub when none answers) and serves until a\n"
      "client ends it (zan_stop). Without a broker it serves unregistered, on the port its log names.\n";
  if (const int code = zan_check_no_arguments(argc, argv, name.c_str(), usage.c_str()); code >= 0) return code;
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
  if (const std::string problem = zan_config_file_problem(ZAN_CONFIG_FILE_NAME, true); !problem.empty()) {
    std::fprintf(stderr, "%s: %s\n", program.c_str(), problem.c_str());
    return 2;
  }
  static CMain app(ZAN_BOX_PROBE_BUILD ? ZAN_BOX_TEXTS_USB_PROBE : ZAN_BOX_TEXTS_USB_BOX);
  const int result = app.Run(commandLine.c_str());
  if (result == ZAN_BOX_EXIT_ANOTHER_RUNNING)
    std::fprintf(stderr, "%s: another instance is already running on this host\n", program.c_str());
  return result;
}
