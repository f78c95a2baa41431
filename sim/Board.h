// The simulated board as one board file describes it (sim/boards/cm-sim.ini).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "sim/IniFile.h"

namespace sim {

// One MPSSE pin: the low (ADBUS) or high (ACBUS) byte and the bit in it.
struct PinRef {
  bool valid = false;
  bool high = false;
  unsigned bit = 0;
};

// [driver]: the flash driver the board's RAM can run (see FlashDriver.h) and its board times.
struct DriverSetup {
  std::string image;             // the driver image file, relative to the board file; empty: no driver
  uint32_t trbufStart = 0x20008000;
  uint32_t trbufSize = 0x8000;   // one sector; answered in a 16-bit word, so at most 0xFFFF
  uint8_t burstCode = 0xFF;      // high byte of Init's word 3: 0xFF = 256 bytes, 0xFE = 512, else bytes
  uint8_t fill = 0xFF;
  uint16_t caps = 0x84DF, caps2 = 0x0001, cfg = 0;
  uint16_t typeIds[4] = {0x0083, 0x0601, 0, 0};  // GetType's vendor, chip, chip 2 and chip 3 ids
  // Board times in microseconds.
  uint64_t initUs = 1000, chipEraseUs = 150000, sectorEraseUs = 20000, programUsPerBurst = 200,
           verifyUsPerKib = 50, crcUsPerKib = 20, emptyUsPerKib = 20, commandUs = 100;

  unsigned BurstSize() const { return burstCode == 0xFF ? 256 : burstCode == 0xFE ? 512 : burstCode; }
};

struct Board {
  // [probe]
  std::string description = "ZAN JTAG SIM";
  std::string serial = "SIMJ0001";
  bool chipH = true;          // FT2232H (type 6) or FT2232C/D (type 4)
  uint32_t vid = 0xF0AD;
  uint32_t pid = 0x0028;
  uint16_t inputsA = 0;       // levels of channel A pins that nothing drives: high byte << 8 | low byte
  uint16_t inputsB = 0;
  PinRef nsrst{true, true, 1};
  PinRef ntrst{true, true, 0};
  // [jtag]
  uint32_t dpIdcode = 0x4BA00477;
  uint32_t vendorIdcode = 0x0601F083;
  unsigned vendorIr = 8;
  // [core]
  std::string coreType = "CORTEXM3";
  unsigned fpbCode = 6;
  unsigned fpbLit = 2;
  unsigned dwtComparators = 4;
  uint32_t romTable = 0xE00FF000;
  uint32_t cpuid = 0x412FC231;
  // [memory]
  uint32_t flashBase = 0x00000000;
  uint32_t flashSize = 0x40000;
  std::vector<std::pair<uint32_t, uint32_t>> sectors;  // (count, size) groups in address order
  uint32_t ramBase = 0x20000000;
  uint32_t ramSize = 0x10000;
  std::string image;          // Intel hex loaded into flash at start, relative to the board file
  DriverSetup driver;
  // [faults]: name and arguments, applied at start as the control channel's `fault` would.
  std::vector<std::pair<std::string, std::string>> faults;

  std::string folder;         // folder of the board file, for relative names
  IniFile ini;                // the whole file, for sections read by later models

  bool Load(const std::string& path, std::string* error);
  bool FromIni(const IniFile& ini, std::string* error);
  std::string SectorText() const;
  // The sectors one by one: (start address, size) in address order.
  std::vector<std::pair<uint32_t, uint32_t>> SectorList() const;
};

bool ParsePin(const std::string& text, PinRef* pin);

}  // namespace sim
