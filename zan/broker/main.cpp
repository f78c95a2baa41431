// zan_hub: the broker of the device access family. It takes no arguments; ZAN_HOME names the
// installation, ZAN_HUB_PORT moves it off port 3498, ZAN_HUB_TRACE writes its diagnostics to
// standard output.
#include "zan/broker/ZanHub.h"
#include "zan/common/ZanHost.h"

namespace {

constexpr const char* kUsage =
    "usage: zan_hub [--help]\n"
    "The broker of the device access servers: lists the running servers for their clients and\n"
    "starts an installed server on request. It takes no arguments and runs until a client ends\n"
    "it (zan_stop).\n"
    "  ZAN_HOME       the installation (servers are started from ZAN_HOME/servers/NAME)\n"
    "  ZAN_HUB_PORT   its TCP port on 127.0.0.1 (default 3498)\n"
    "  ZAN_HUB_TRACE  when set, its diagnostics go to standard output\n";

}  // namespace

int main(int argc, char** argv) {
  if (const int code = zan_check_no_arguments(argc, argv, "zan_hub", kUsage); code >= 0) return code;
  return zan_exit_status(static_cast<uint32_t>(zanhpas_main()));
}
