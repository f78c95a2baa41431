// The example program image for a board: a vector table (Cortex-M boards), patterns over several
// sectors and one section of odd length, as sections and as Intel hex text.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "sim/Board.h"

namespace sim::gen {

class DemoImage {
 public:
  using Sections = std::map<uint32_t, std::vector<uint8_t>>;

  // Sections by start address, all inside the board's flash.
  static Sections Build(const Board& board);
  // Intel hex: 16 data bytes a record, extended linear address records where the upper half of
  // the address changes, the end-of-file record last.
  static std::string IntelHex(const Sections& sections);
};

}  // namespace sim::gen
