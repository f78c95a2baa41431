// The client table's sleep of the tool's tests on the real chain: long waits are shortened, and
// the tool's poll for a server it asked the broker to start (100 ms at a time, 40 times) waits
// until the broker lists the server, so that a loaded machine's slow server start is not taken
// for a missing server.
#pragma once

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "tests/support/ProcessRig.h"

// The broker of the running test (0: none).
inline uint16_t g_updRigBrokerPort = 0;

inline void UpdRigSleep(uint32_t ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms >= 80 ? ms / 4 : ms));
  if (ms != 100 || g_updRigBrokerPort == 0) return;
  krvtest::WaitFor(
      [] {
        std::vector<zan_server_info> list;
        if (!krvtest::BrokerList(g_updRigBrokerPort, 1, &list)) return false;
        for (const zan_server_info& server : list)
          if (zan_text(server.name) == "JTAG over Sorbin") return true;
        return false;
      },
      30000);
}
