// The simulator's trace of every layer boundary, and the counters the benchmarks read.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace sim {

// Layers of the model, from the USB side inwards. A trace level N enables layers 1..N; a list of
// names enables exactly those.
enum class Layer : unsigned { Bridge = 1, Mpsse, Jtag, Dap, Bus, Core, Driver, Io, Qlk, Monitor, Core32, Xwp, CommDev, Usb, Serial };

struct Counters {
  uint64_t tckCycles = 0;       // TCK pulses the MPSSE engine clocked
  uint64_t usbWrites = 0;       // WRITE frames
  uint64_t usbReads = 0;        // READ frames
  uint64_t usbRoundTrips = 0;   // READs that follow a WRITE (one write/read exchange each)
  uint64_t drwBytes = 0;        // payload bytes moved through MEM-AP DRW
  uint64_t drvCmds = 0;         // flash driver commands completed
  uint64_t flashBusyUs = 0;     // board time of the completed driver commands
  uint64_t qlkTelegrams = 0;    // QLK telegrams received (wire and HDL port)
  uint64_t qlkRefused = 0;      // of them refused: bad CRC or length, unknown code, before the key
  uint64_t serialIn = 0;        // bytes the host sent on the serial line
  uint64_t serialOut = 0;       // bytes the target sent to a host on the serial line
  uint64_t serialTurns = 0;     // host sends that follow an answer of the target (the line turned round)
  uint64_t serialLineNs = 0;    // the time those bytes take on the line at the host's rate
  unsigned serialBaud = 0;      // the host's rate and bits per character (start, data, parity,
  unsigned serialFrameBits = 0;  // stop) when the line last carried bytes
};

class Trace {
 public:
  // Output goes to stderr unless a file is opened.
  bool OpenFile(const std::string& path);
  ~Trace();

  // "0".."9", "all", "off", or a comma list of layer names ("bridge,dap").
  bool SetLevel(const std::string& text);
  std::string LevelText() const;
  bool On(Layer layer) const { return (mask_ >> static_cast<unsigned>(layer)) & 1U; }

  void Log(Layer layer, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
  // One line per 16 bytes, prefixed by `what`.
  void Dump(Layer layer, const std::string& what, const uint8_t* data, size_t size);

  Counters counters;

 private:
  unsigned mask_ = 0;
  FILE* file_ = nullptr;
};

const char* LayerName(Layer layer);

}  // namespace sim
