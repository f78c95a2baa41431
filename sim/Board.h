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

// The maker's own JTAG port with its IO-client debug block (`[jtag] chain=maker`; see
// sim/boards/MAKER-DEVICES.md): the part, its activation, its clients, key and bus timing.
struct MakerSetup {
  uint32_t idcode = 0;             // [jtag] idcode
  bool activation = false;         // [maker] activation: TDO stays undriven until the TMS pattern
  bool extraActivation = false;    // [maker] extra_activation: the 12- and 54-bit patterns first
  uint64_t tms56 = 0, tms12 = 0, tms54 = 0;  // [maker] jtag_tms, jtag_tms_12, jtag_tms_54
  unsigned clients = 1;            // [maker] clients: 1 or 2 IO clients
  unsigned kinds[2] = {32, 32};    // [maker] client_kinds: 16 or 32 (bits of data) per client
  unsigned numbers[2] = {1, 2};    // [maker] client_numbers: the select numbers of clients 0 and 1
  unsigned haltTries = 0;          // [maker] halt_tries: halting attempts that fail after power-on
  bool pulseHalt = false;          // [maker] pulse_halt: TCK pin pulses after the reset line's release halt
  // The 16-bit parts' register protection ([maker] password, protected, protection_words,
  // protection_high) and the older 32-bit parts' watchdog word pair and debug enable ([maker]
  // watchdog, debug_enable); see FamilyRegisters.h, and BusMasterBlock.h for the debug enable.
  bool hasPassword = false;
  uint16_t password = 0;
  std::vector<uint32_t> protectedRegs;
  uint16_t protectionWords[2] = {0xAAAA, 0x5554};
  uint16_t protectionHigh[3] = {0x9600, 0x0800, 0x8E00};
  bool hasWatchdog = false;
  uint32_t watchdog[2] = {0, 0};
  bool hasDebugEnable = false;
  uint8_t debugEnable[2] = {0, 0};
  bool keyed = false;              // [maker] key=W0,W1,W2,W3: locked after each reset until they arrive
  uint32_t key[4] = {0, 0, 0, 0};
  uint32_t secondId = 0;           // [maker] second_id: the communication word after a reset
  uint32_t unlockRequest = 0;      // [maker] unlock_request: traced when it arrives
  unsigned ioLatency = 8;          // [maker] io_latency: clocks of ones before the acknowledge
  uint64_t qlkKey = 0;             // [maker] qlk_telegram17: the 48-bit key of telegram 17 (bits 8-15: wait byte)
  uint32_t qlkFirst = 0;           // [maker] qlk_telegram17_first: the 16-bit first telegram 17
  struct Slow {
    uint32_t start, end;           // inclusive
    uint64_t maxHz;
  };
  std::vector<Slow> slow;          // [memory] slow=START,END,MAX_HZ (any number of lines)
};

// [qlk] dir=L3|H5|tdi: the two-pin QLK wire on the JTAG pins (TCK the clock, TDI the probe's data,
// TDO the device's), and the line that tells the device that the probe drives the data line.
struct QlkSetup {
  enum class Dir { None, L3, H5, Tdi };
  Dir dir = Dir::None;  // None: the board has no QLK wire
};

// [bravel]: the 8-bit family's debug monitor behind the maker's TAP (client select 0), its 20-bit
// target and core (see sim/boards/MAKER-DEVICES.md, "8-bit family"). The RAM and flash are the
// board's [memory] ranges, which must lie below 0x100000.
struct BravelSetup {
  bool present = false;        // the board has a [bravel] section
  bool monitorReset = false;   // [bravel] monitor_reset: the protected write of 0x80 to 0x4F177 resets into the monitor
  bool highPage = false;       // [bravel] high_page: the control and hit cells lie at 0xF80F1/0xF80F2
  unsigned longOpWords = 40;   // [bravel] long_op: words a long operation delays its byte's echo
  unsigned stepsPerWord = 4;   // [bravel] steps_per_word: bytes the running core executes per link word
};

// [zircel]: the second-generation 32-bit core behind the IO-client block and the bus-master block
// (see sim/boards/MAKER-DEVICES.md, "32-bit core" and "Bus-master block").
struct ZircelSetup {
  bool present = false;             // the board has a [zircel] section
  unsigned cores = 1;               // [zircel] cores: 1
  uint32_t regsBase = 0;            // [zircel] regs_base: the 64 KiB debug window
  uint32_t boot = 0;                // [zircel] boot: the reset address (default: the flash base)
  uint32_t vglBase = 0xF0000400;    // [zircel] vgl_base: the bus-master block
  unsigned stepsPerBatch = 0;       // [zircel] steps_per_batch: instructions per probe batch
  std::vector<uint32_t> protectedRegs;  // [zircel] protected: writes only while protection is open
};

struct Board {
  enum class Chain { Arm, Maker };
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
  PinRef hold;                // [probe] hold: the 16-bit families' hold line (low: the core waits after reset)
  PinRef mode;                // [probe] mode: the 8-bit family's mode line (low at reset release: the monitor)
  // [jtag]
  uint32_t dpIdcode = 0x4BA00477;
  uint32_t vendorIdcode = 0x0601F083;
  unsigned vendorIr = 8;
  Chain chain = Chain::Arm;   // [jtag] chain: arm (JTAG-DP and vendor TAP) or maker (the maker's TAP alone)
  MakerSetup maker;
  QlkSetup qlk;               // [qlk] (needs the maker's chain)
  BravelSetup bravel;         // [bravel] (needs the maker's chain)
  ZircelSetup zircel;         // [zircel] (needs the maker's chain)
  // [core]
  std::string coreType = "CORTEXM3";
  unsigned fpbCode = 6;
  unsigned fpbLit = 2;
  unsigned dwtComparators = 4;
  uint32_t romTable = 0xE00FF000;
  uint32_t cpuid = 0x412FC231;
  unsigned stepsPerBatch = 0;      // instructions a running core retires per probe batch (0: none)
  uint16_t dwtFunctions = 0x00F1;  // DWT FUNCTION values the comparators accept, bit n = value n (0 always)
  unsigned dwtMaskMax = 31;        // the largest DWT MASK the comparators take
  bool fpu = false;                // S0-S31 and FPSCR
  // ARMv6-M by CPUID's architecture field (0xC); otherwise ARMv7-M.
  bool V6m() const { return ((cpuid >> 16) & 0xFU) == 0xCU; }
  // [memory]
  uint32_t flashBase = 0x00000000;
  uint32_t flashSize = 0x40000;
  std::vector<std::pair<uint32_t, uint32_t>> sectors;  // (count, size) groups in address order
  uint32_t ramBase = 0x20000000;
  uint32_t ramSize = 0x10000;
  // [memory] extra_ram=BASE,SIZE (any number of lines): more RAM on the bus, for data only (the
  // flash driver and its buffers stay in the RAM above).
  std::vector<std::pair<uint32_t, uint32_t>> extraRam;  // (base, size)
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
