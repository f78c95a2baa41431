// zan_server_jtag_over_usb_chip: the device access server for FT2232-based probes.
#include <cstdio>
#include <string>

#include "zan/chipserver/UsbChipServer.h"
#include "zan/common/ZanConfigFile.h"
#include "zan/common/ZanHost.h"
#include "zan/common/ZanServerRules.h"

namespace {

constexpr const char* kProgram = "zan_server_jtag_over_usb_chip";
constexpr const char* kUsage =
    "usage: zan_server_jtag_over_usb_chip [--help]\n"
    "The device access server of the FT2232-based probes. It takes no arguments: it reads\n"
    "zan_server_config.ini from the current folder, listens on 127.0.0.1 only, registers with\n"
    "the broker on ZAN_HUB_PORT (default 3498; started from ZAN_HOME/zanhpas/zan_hub when none\n"
    "answers) and serves until a client ends it (zan_stop). Its log is\n"
    "zan_server_jtag_over_usb_chip_logfile.txt in the current folder.\n";

}  // namespace

int main(int argc, char** argv) {
  if (const int code = zan_check_no_arguments(argc, argv, kProgram, kUsage); code >= 0) return code;
  // The library takes the program's command line as one text, its first word naming the program.
  std::string commandLine;
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i) commandLine += ' ';
    commandLine += arg.find(' ') == std::string::npos ? arg : "\"" + arg + "\"";
  }
  // A start that fails says why on standard error; the log file is the server's own.
  if (const std::string problem = zan_broker_port_problem(); !problem.empty()) {
    std::fprintf(stderr, "%s: %s\n", kProgram, problem.c_str());
    return 2;
  }
  if (const std::string problem = zan_config_file_problem(ZAN_CONFIG_FILE_NAME, true); !problem.empty()) {
    std::fprintf(stderr, "%s: %s\n", kProgram, problem.c_str());
    return 2;
  }
  const uint32_t result = zan_usb_chip_main(commandLine.c_str());
  if (result == ZAN_CHIP_ANOTHER_RUNNING)
    std::fprintf(stderr,
                 "zan_server_jtag_over_usb_chip: another device access server is already running on this host\n");
  return zan_exit_status(result);
}
