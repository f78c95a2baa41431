// The HDL simulator a probe slot may talk to instead of a probe.
#pragma once

#include <cstdint>

// Host text and TCP port (68 bytes in the original's record).
struct zan_sim_host {
  char host[64] = {};
  uint32_t port = 0;
};
