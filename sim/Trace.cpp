/*
 * Writes trace lines for the simulator's layers, filtered by one mask in which bit n stands for
 * layer number n. SetLevel turns text into that mask and LevelText turns it back into text. Log
 * and Dump test the mask before they format, then write to the opened file or else to stderr.
 */
#include "sim/Trace.h"

#include <cstdarg>
#include <cstdlib>
#include <sstream>

namespace sim {

namespace {
// Must equal the highest Layer value: the loops here run from 1 to it, and "all" sets bits 1 to
// 15, 0xFFFE.
constexpr unsigned kLayerCount = 15;
}

const char* LayerName(Layer layer) {
  switch (layer) {
    case Layer::Bridge: return "bridge";
    case Layer::Mpsse: return "mpsse";
    case Layer::Jtag: return "jtag";
    case Layer::Dap: return "dap";
    case Layer::Bus: return "bus";
    case Layer::Core: return "core";
    case Layer::Driver: return "driver";
    case Layer::Io: return "io";
    case Layer::Qlk: return "qlk";
    case Layer::Monitor: return "monitor";
    case Layer::Core32: return "core32";
    case Layer::Xwp: return "xwp";
    case Layer::CommDev: return "commdev";
    case Layer::Usb: return "usb";
    case Layer::Serial: return "serial";
  }
  return "?";
}

Trace::~Trace() {
  if (file_) fclose(file_);
}

bool Trace::OpenFile(const std::string& path) {
  FILE* f = fopen(path.c_str(), "a");
  if (!f) return false;
  // The old file is closed only once the new one is open, so a failed open leaves the output where
  // it was.
  if (file_) fclose(file_);
  file_ = f;
  // Line buffering hands each finished line to the file, so the trace is current if the program
  // dies.
  setvbuf(file_, nullptr, _IOLBF, 0);
  return true;
}

bool Trace::SetLevel(const std::string& text) {
  if (text == "off" || text == "none") {
    mask_ = 0;
    return true;
  }
  if (text == "all") {
    mask_ = ((1U << (kLayerCount + 1)) - 1) & ~1U;
    return true;
  }
  // At most two digits keep atoi in range. "3" gives (1 << 4) - 1 without bit 0, so 0xE, layers 1
  // to 3; "16" is refused.
  if (!text.empty() && text.size() <= 2 && text.find_first_not_of("0123456789") == std::string::npos) {
    unsigned n = static_cast<unsigned>(std::atoi(text.c_str()));
    if (n > kLayerCount) return false;
    mask_ = ((1U << (n + 1)) - 1) & ~1U;
    return true;
  }
  // Names collect in a local, so an unknown one leaves mask_ as it was. Empty text gives mask 0.
  unsigned mask = 0;
  std::stringstream in(text);
  std::string name;
  while (std::getline(in, name, ',')) {
    bool found = false;
    for (unsigned i = 1; i <= kLayerCount; ++i) {
      if (name == LayerName(static_cast<Layer>(i))) {
        mask |= 1U << i;
        found = true;
      }
    }
    if (!found) return false;
  }
  mask_ = mask;
  return true;
}

std::string Trace::LevelText() const {
  std::string out;
  for (unsigned i = 1; i <= kLayerCount; ++i) {
    if (mask_ & (1U << i)) {
      if (!out.empty()) out += ',';
      out += LayerName(static_cast<Layer>(i));
    }
  }
  return out.empty() ? "off" : out;
}

void Trace::Log(Layer layer, const char* fmt, ...) {
  if (!On(layer)) return;
  FILE* out = file_ ? file_ : stderr;
  fprintf(out, "[%s] ", LayerName(layer));
  va_list args;
  va_start(args, fmt);
  vfprintf(out, fmt, args);
  va_end(args);
  fputc('\n', out);
}

void Trace::Dump(Layer layer, const std::string& what, const uint8_t* data, size_t size) {
  if (!On(layer)) return;
  FILE* out = file_ ? file_ : stderr;
  if (size == 0) fprintf(out, "[%s] %s (0 bytes)\n", LayerName(layer), what.c_str());
  for (size_t off = 0; off < size; off += 16) {
    fprintf(out, "[%s] %s %04zx:", LayerName(layer), what.c_str(), off);
    for (size_t i = off; i < size && i < off + 16; ++i) fprintf(out, " %02x", data[i]);
    fputc('\n', out);
  }
}

}  // namespace sim
