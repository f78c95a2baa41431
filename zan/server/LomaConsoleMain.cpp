// LOMA_Console: the device access server started from a console, with its trace on standard
// output. It reads no configuration file and always offers 16 probe slots.
#include <cstdio>
#include <memory>
#include <vector>

#include "platform/core/Time.h"
#include "zan/common/ZanHost.h"
#include "zan/server/ZanServer.h"
#include "zan/server/LomaSel.h"

namespace {

constexpr const char* kUsage =
    "usage: LOMA_Console [--help]\n"
    "The device access server of the USB JTAG probes, run from a console with its whole trace on\n"
    "standard output. It takes no arguments and reads no configuration file; it registers with\n"
    "the broker on ZAN_HUB_PORT (default 3498; started from ZAN_HOME/zanhpas/zan_hub when none\n"
    "answers) and serves 16 probe slots until a client ends it (zan_stop).\n";

}  // namespace

int main(int argc, char** argv) {
  // A negative code means go on; any other value ends the program as its exit status.
  if (const int code = zan_check_no_arguments(argc, argv, "LOMA_Console", kUsage); code >= 0) return code;
  constexpr int kSlots = 16;
  zan_server_info info;
  zan_fill_loma_server_info(info, kSlots);
  std::FILE* out = stdout;
  std::fputs("NOTE: LOMA Console performance is significantly higher if this console window\n", out);
  std::fputs("      is minimized during operation.\n\n", out);
  std::fflush(out);

  // The first list owns the slots and the second lends them to the layer in the same order, so the
  // owning list must outlive the layer.
  std::vector<std::unique_ptr<CZsSel>> slots;
  std::vector<CZsSel*> slot_ptrs;
  for (int i = 0; i < kSlots; ++i) {
    slots.push_back(zan_create_probe_slot(i));
    slot_ptrs.push_back(slots.back().get());
  }
  zan_server_params params;
  params.program = "LOMA_Console";
  params.trace = out;
  params.trace_level = ZAN_TRACE_ALL_LISTS;  // the console reads no configuration: the whole trace
  // The layer lives only inside this call. It is destroyed when the server returns, before the
  // wait below and before the slots it points to.
  const uint32_t result = [&] {
    CZsExecLayerDevice layer(out, slot_ptrs);
    return zan_server_main(info, layer, params);
  }();
  // A console window opened just for this program closes when it ends, so the wait leaves time to
  // read the message. The flush comes first because buffered text would otherwise stay unseen
  // during the wait.
  if (result == ZAN_SERVER_ANOTHER_RUNNING) {
    std::fputs("Another LOMA server is already running. Please terminate it and try again\n", out);
    std::fputs("Will quit in 10 seconds\n", out);
    std::fflush(out);
    Sleep(10000);
  }
  // The server's result is not itself an exit status and is translated here.
  return zan_exit_status(result);
}
