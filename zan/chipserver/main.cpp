// zan_server_jtag_over_usb_chip: the device access server for FT2232-based probes.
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
  return zan_exit_status(zan_usb_chip_main(commandLine.c_str()));
}
