// probeupdate: writes new firmware and FPGA images into a USB JTAG probe's flash, interactively
// through its dialog or, with -batch, unattended with an exit code.
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "zan/common/ZanHost.h"
#include "zan/tools/probeupdate/UpdDialog.h"

namespace {

constexpr const char* kUsage =
    "usage: probeupdate [-batch | -query] [-boot] [-nogel] [-erase] [-qnd_standard] [-force]\n"
    "                   [-fw=FILE] [-fpga=FILE] [-id=HEX] [-wait=MS]\n"
    "Writes new firmware and FPGA images into a USB JTAG probe through its device access server.\n"
    "Without -batch it opens its dialog; with it the update runs unattended and the exit code\n"
    "tells the result (0 done or nothing to do, 1 failed).\n"
    "  -batch, -query  an unattended run (it still asks before updating)\n"
    "  -boot           a boot firmware update\n"
    "  -nogel          the alternate firmware image is not written\n"
    "  -erase          the update firmware area is erased instead of written\n"
    "  -qnd_standard   the image's core type is not compared with the probe's\n"
    "  -force          also the USB box kind, old firmware, and updates not required\n"
    "  -fw=FILE        the firmware image; -fpga=FILE the FPGA image\n"
    "  -id=HEX         the probe to update when several are found\n"
    "  -wait=MS        the pause after the server was stopped (default 4000)\n";

// The switches the tool looks for; a word that starts with none of them is a usage error. The
// value switches are found whatever their case, as the tool reads them.
bool KnownSwitch(const std::string& word) {
  static const char* const kFlags[] = {"-batch", "-query", "-boot", "-nogel", "-erase", "-qnd_standard", "-force", "-id"};
  static const char* const kValues[] = {"-fw=", "-fpga=", "-id=", "-wait="};
  for (const char* flag : kFlags)
    if (word == flag) return true;
  for (const char* value : kValues)
    if (word.size() > std::strlen(value) && strncasecmp(word.c_str(), value, std::strlen(value)) == 0) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  std::string commandLine;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--help" || word == "-h" || word == "/?") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (!KnownSwitch(word)) {
      std::fprintf(stderr, "probeupdate: unknown switch '%s'\n", word.c_str());
      std::fputs(kUsage, stderr);
      return 2;
    }
    if (!commandLine.empty()) commandLine += ' ';
    commandLine += word;
  }
  if (const std::string problem = zan_broker_port_problem(); !problem.empty()) {
    std::fprintf(stderr, "probeupdate: %s\n", problem.c_str());
    return 2;
  }
  return upd_init_instance(commandLine);
}
