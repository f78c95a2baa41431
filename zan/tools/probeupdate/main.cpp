// probeupdate: writes new firmware and FPGA images into a USB JTAG probe's flash, interactively
// through its dialog or, with -batch, unattended with an exit code.
#include <string>

#include "zan/tools/probeupdate/UpdDialog.h"

int main(int argc, char** argv) {
  std::string commandLine;
  for (int i = 1; i < argc; ++i) {
    if (!commandLine.empty()) commandLine += ' ';
    commandLine += argv[i];
  }
  return upd_init_instance(commandLine);
}
