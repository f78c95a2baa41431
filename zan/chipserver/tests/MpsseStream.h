// Test helper: the command bytes an MPSSE context has queued, for comparison with a stream
// written by hand.
#pragma once

#include <cstdint>
#include <vector>

#include "zan/chipserver/MpsseEngine.h"

inline std::vector<uint8_t> MpsseStream(const CMpsseContext& ctx) {
  return std::vector<uint8_t>(ctx.buffer.begin(), ctx.buffer.begin() + ctx.length);
}
