#include "sim/gen/DemoImage.h"

#include <algorithm>
#include <cstdio>

#include "sim/gen/BoardFiles.h"

namespace sim::gen {

namespace {

std::vector<uint8_t> Pattern(size_t n, unsigned seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8) * 3);
  return v;
}

void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (unsigned i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

std::string Record(uint8_t type, uint16_t addr, const uint8_t* data, size_t n) {
  char buf[16];
  unsigned sum = static_cast<unsigned>(n) + (addr >> 8) + (addr & 0xFF) + type;
  snprintf(buf, sizeof buf, ":%02X%04X%02X", static_cast<unsigned>(n), addr, type);
  std::string line = buf;
  for (size_t i = 0; i < n; ++i) {
    snprintf(buf, sizeof buf, "%02X", data[i]);
    line += buf;
    sum += data[i];
  }
  snprintf(buf, sizeof buf, "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
  return line + buf;
}

}  // namespace

DemoImage::Sections DemoImage::Build(const Board& board) {
  Sections sections;
  const uint64_t base = board.flashBase, end = base + board.flashSize;
  auto add = [&](uint64_t start, uint64_t size, unsigned seed) {
    size = std::min<uint64_t>(size, end > start ? end - start : 0);
    if (size > 0) sections[static_cast<uint32_t>(start)] = Pattern(static_cast<size_t>(size), seed);
  };
  // Cortex-M: a vector table, initial SP at the top of the RAM, every handler at flash + 0x100
  // (Thumb). The other cores start at their boot or reset address with the pattern itself (the
  // generator's table says which board is which).
  add(base, 0x200, 1);
  std::vector<uint8_t>& vectors = sections.begin()->second;
  const BoardFiles::CoreFamily* core = BoardFiles::CoreFamilyOf(board);
  const bool vectorTable = core != nullptr && core->vectorTable;
  for (size_t at = 0; vectorTable && at + 4 <= 0x40 && at + 4 <= vectors.size(); at += 4)
    Put32(vectors, at, at == 0 ? board.ramBase + board.ramSize : board.flashBase + 0x101);
  // A pattern from the end of the first sector over the next two sectors.
  const uint32_t sector = board.SectorList().front().second;
  if (sector > 0x400) add(base + sector - 0x100, 2ULL * sector + 0x200, 5);
  // An odd-length section in the middle of a later sector.
  add(base + 4ULL * sector + 0x10, 0x1FF, 9);
  return sections;
}

std::string DemoImage::IntelHex(const Sections& sections) {
  std::string out;
  int64_t upper = -1;
  for (const auto& [start, data] : sections) {
    for (size_t i = 0; i < data.size();) {
      uint32_t addr = start + static_cast<uint32_t>(i);
      if (static_cast<int64_t>(addr >> 16) != upper) {
        upper = addr >> 16;
        uint8_t u[2] = {static_cast<uint8_t>(upper >> 8), static_cast<uint8_t>(upper)};
        out += Record(4, 0, u, 2);
      }
      // A record never crosses a 64 KiB boundary.
      size_t n = std::min<size_t>({16, data.size() - i, 0x10000 - (addr & 0xFFFF)});
      out += Record(0, static_cast<uint16_t>(addr), data.data() + i, n);
      i += n;
    }
  }
  return out + Record(1, 0, nullptr, 0);
}

}  // namespace sim::gen
