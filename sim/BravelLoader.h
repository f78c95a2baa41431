// The 8-bit family's bootstrap loader on the serial line ([serial] boot=bravel;
// sim/boards/MAKER-DEVICES.md, "Serial targets", the 8-bit loader): header blocks (type 0, mode,
// five data bytes, the XOR checksum), data blocks of the length the header names (type 1, or
// type 2 the last one with its count), one answer byte per block. It downloads to RAM, starts what
// it downloaded, programs and erases the flash of bank 0 (programming only sets bits, the erased
// byte is 0x00), and, once the verification routine runs (recognised byte for byte, never
// executed), compares verify blocks with the flash.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sim/Board.h"
#include "sim/Faults.h"
#include "sim/MemoryBus.h"
#include "sim/Trace.h"

namespace sim {

// The [serial] keys of boot=bravel.
struct BravelLoaderSetup {
  enum class Variant { Plain, Kx, K };
  Variant variant = Variant::Plain;  // variant=plain|kx|k
  // erase=MI,MI,...: each sector's erase bits (high byte the data byte 0..4, low byte the bits);
  // by default sector i takes slot i of byte 0 bits 0-2, byte 1 bits 0-2, byte 2 bits 0-2, byte 3
  // bits 0-7, byte 4 bits 0-1.
  std::vector<uint16_t> erase;
  std::vector<unsigned> protectedSectors;    // protected=N,N,...: sectors that refuse erase and program
  uint32_t page = 256;                       // page=BYTES: the erase page of variant k
  std::string routine = "BravelVerify.bin";  // routine=FILE: the verification routine (next to the board)
  std::string com = "COM7";                  // com=COMn: the port name the generated configuration names

  bool Parse(const Board& board, std::string* error);
  // The default erase bits of sector i (0 past the 19 slots).
  static uint16_t DefaultErase(size_t sector);
};

class BravelLoader {
 public:
  enum class Mode { Loader, Routine };

  BravelLoader(const Board& board, MemoryBus& bus, Faults& faults, Trace& trace);
  // Reads the routine; the flash starts erased. false with `error` when the setup is refused.
  bool Setup(std::string* error);
  const BravelLoaderSetup& Config() const { return setup_; }

  // Back to the loader: nothing downloaded runs, no block is expected.
  void Reset();
  // One byte from the host; `send` takes the answer (`late`: the synchronisation's answer is due
  // that many ms later).
  void Receive(uint8_t byte);
  std::function<void(std::vector<uint8_t> bytes, unsigned lateMs)> send;
  // A start of anything else than the routine: the target runs away.
  std::function<void(const std::string& why)> crash;

  Mode CurrentMode() const { return mode_; }
  const char* ModeName() const { return mode_ == Mode::Routine ? "routine" : "loader"; }

 private:
  enum class Expect { Block, Header, Data };
  void Answer(uint8_t code) {
    if (send) send({code}, 0);
  }
  void Header();
  void Data();
  bool Checksum(const std::vector<uint8_t>& block);
  // The sector of a flash address, or -1.
  int SectorAt(uint32_t addr) const;
  bool Protected(int sector) const;
  void EraseSector(size_t sector);
  // Erase by the data bytes (mode 4) and by page or chip (mode 16); the answer.
  uint8_t EraseByBits(const uint8_t* data);
  uint8_t ErasePage(const uint8_t* data);
  uint8_t Program(uint32_t addr, const uint8_t* data, size_t n);
  void Start();

  const Board& board_;
  MemoryBus& bus_;
  Faults& faults_;
  Trace& trace_;
  BravelLoaderSetup setup_;
  std::vector<uint8_t> routine_;
  std::vector<std::pair<uint32_t, uint32_t>> sectors_;  // start, size

  Mode mode_ = Mode::Loader;
  Expect expect_ = Expect::Block;
  std::vector<uint8_t> got_;
  uint8_t headerMode_ = 0xFF;         // the mode whose data blocks are expected
  uint32_t addr_ = 0;                 // where the next data go (download, program, verify)
  uint32_t blockLen_ = 0;             // the length of every data block after the header
  uint32_t downloadAt_ = 0xFFFFFFFF;  // the start of the last download
};

}  // namespace sim
