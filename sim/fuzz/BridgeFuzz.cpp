// Fuzz target: arbitrary bytes as a bridge frame stream and as MPSSE commands on channel A, with
// the whole chain, debug port and bus behind them.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "sim/Model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const sim::Board board;
  sim::Model model(board);
  // The first half drives MPSSE directly, the whole input then goes through the bridge.
  model.chip.SetBitMode(0, 0, sim::Ft2232::kModeMpsse);
  model.chip.Write(0, data, size / 2);
  std::vector<uint8_t> in(data, data + size), out;
  model.bridge.Process(1, in, out);
  model.bridge.Disconnected(1);
  return 0;
}
