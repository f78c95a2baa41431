// LOMA: the device access server as a program without a window. It reads
// zan_server_config.ini from the current folder, serves one dummy device and the configured
// probe slots, registers with the broker (starting it from ZAN_HOME when absent) and runs
// until a client terminates it.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "zan/common/ZanHost.h"
#include "zan/server/ZanServer.h"
#include "zan/common/ZanServerRules.h"
#include "zan/server/ZanServerConfig.h"
#include "zan/server/LomaSel.h"

namespace {

constexpr const char* kUsage =
    "usage: LOMA [--help]\n"
    "The device access server of the USB JTAG probes. It takes no arguments: it reads\n"
    "zan_server_config.ini from the current folder, registers with the broker on ZAN_HUB_PORT\n"
    "(default 3498; started from ZAN_HOME/zanhpas/zan_hub when none answers) and serves until a\n"
    "client ends it (zan_stop).\n";

}  // namespace

int main(int argc, char** argv) {
  if (const int code = zan_check_no_arguments(argc, argv, "LOMA", kUsage); code >= 0) return code;
  if (const std::string problem = zan_config_file_problem(ZAN_CONFIG_FILE_NAME, false); !problem.empty()) {
    std::fprintf(stderr, "LOMA: %s\n", problem.c_str());
    return 2;
  }
  const zan_server_config config = zan_read_server_config(ZAN_CONFIG_FILE_NAME);
  if (const std::string problem = zan_server_config_problem(config); !problem.empty()) {
    std::fprintf(stderr, "LOMA: %s\n", problem.c_str());
    return zan_exit_status(ZAN_SERVER_NO_LISTENER);
  }
  zan_server_info info;
  zan_fill_loma_server_info(info, config.device_slots);

  std::vector<std::unique_ptr<CZsSel>> slots;
  std::vector<CZsSel*> slot_ptrs;
  for (uint32_t i = 0; i < config.device_slots; ++i) {
    slots.push_back(zan_create_probe_slot(static_cast<int>(i)));
    slot_ptrs.push_back(slots.back().get());
  }
  if (config.has_sim) slots[0]->SetSimHost(config.sim);

  zan_server_params params;
  params.listen_address = config.listen_address;
  // Listening beyond the local host requires the user's password of every client.
  if (!zan_is_loopback_address(config.listen_address))
    for (int i = 0; i < 3; ++i) params.key[i] = config.password_key[i];
  // The packet trace, when configured, goes to standard output at the configured level.
  std::FILE* trace = config.trace_option ? stdout : nullptr;
  params.trace = trace;
  params.trace_level = config.trace_option;
  if (config.packet_timeout_ms) params.packet_timeout_ms = config.packet_timeout_ms;
  if (config.broker_timeout_ms) params.broker_timeout_ms = config.broker_timeout_ms;

  const uint32_t result = [&] {
    CZsExecLayerDevice layer(trace, slot_ptrs);
    return zan_server_main(info, layer, params);
  }();
  return zan_exit_status(result);
}
