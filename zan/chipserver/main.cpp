// zan_server_jtag_over_usb_chip: the device access server for FT2232-based probes.
#include <cstdio>
#include <string>

#include "zan/chipserver/UsbChipServer.h"
#include "zan/common/ZanHost.h"

int main(int argc, char** argv) {
  // The library takes the program's command line as one text, its first word naming the program.
  std::string commandLine;
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i) commandLine += ' ';
    commandLine += arg.find(' ') == std::string::npos ? arg : "\"" + arg + "\"";
  }
  // A start that fails says why on standard error; the log file is the server's own.
  if (const std::string problem = zan_broker_port_problem(); !problem.empty()) {
    std::fprintf(stderr, "zan_server_jtag_over_usb_chip: %s\n", problem.c_str());
    return 2;
  }
  const uint32_t result = zan_usb_chip_main(commandLine.c_str());
  if (result == ZAN_CHIP_ANOTHER_RUNNING)
    std::fprintf(stderr,
                 "zan_server_jtag_over_usb_chip: another device access server is already running on this host\n");
  return zan_exit_status(result);
}
