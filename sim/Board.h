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

  // The family protection the driver plays ([driver] protection=pemrelx|fennic|sarna|sarnb|otp|
  // zrsa|zrsb|zrsc; none by default) with the description data the generator writes too: the
  // password's size ([target] password_bits) and the protection areas ([target]
  // prot_area=A,B,WORD,MASK, one line per area in index order: the PROCON word of the area and
  // its mask bits).
  enum class Protection { None, Pemrelx, Fennic, SarnA, SarnB, Otp, Zrsa, Zrsb, Zrsc } protection = Protection::None;
  bool bmiRestart = false;  // [driver] bmi_restart=on: a SarnA BMI install never answers
  // [driver] margin_refuse=on: the 32-bit family's margin control words read 0 whatever was
  // written (boards of the maker's 32-bit chain; see MemoryBus.h).
  bool marginRefuse = false;
  unsigned passwordBits = 0;
  struct ProtArea {
    uint32_t values[4] = {};
  };
  std::vector<ProtArea> protAreas;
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

// [xwp]: the single XWP pin (sim/boards/MAKER-DEVICES.md, "XWP"): the direction line as for QLK
// (TDI the probe's level, TDO the device's), the wake-up rule, the device's clock skew and the
// target UART's rate on the same pin.
struct XwpSetup {
  QlkSetup::Dir dir = QlkSetup::Dir::None;  // None: the board has no XWP pin
  bool wakeRequired = false;  // [xwp] xwp_wake=required|off: silent until the wake-up run
  int skewPpm = 0;            // [xwp] xwp_skew_ppm: the device's time base stretched by N millionths
  unsigned uartBaud = 100000; // [xwp] uart_baud: the target UART's bit rate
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
  static constexpr unsigned kMaxCores = 3;
  bool present = false;             // the board has a [zircel] section
  unsigned cores = 1;               // [zircel] cores: 1 to 3; core 0 is the master
  uint32_t regsBase = 0;            // [zircel] regs_base: core 0's 64 KiB debug window
  std::vector<uint32_t> regsBases;  // [zircel] regs_base=B0,B1,B2: one window per core
  uint32_t boot = 0;                // [zircel] boot: the reset address (default: the flash base)
  uint32_t bootLoop = 0xAFFF0000;   // [zircel] boot_loop: where a slave waits after a reset
  uint32_t vglBase = 0xF0000400;    // [zircel] vgl_base: the bus-master block
  unsigned stepsPerBatch = 0;       // [zircel] steps_per_batch: instructions per probe batch
  std::vector<uint32_t> protectedRegs;  // [zircel] protected: writes only while protection is open
  // The core's generation (sim/boards/MAKER-DEVICES.md, "Generations of the 32-bit core").
  enum class Generation { V12, V13, V131, V16, V20 };
  Generation generation = Generation::V16;  // [zircel] generation=1.2|1.3|1.3.1|1.6|2.0
  uint32_t idWord = 0;                      // [zircel] id_word: the identification word (1.x)
  unsigned pairs = 4;                       // [zircel] pairs: comparator pairs of a 2.0 core (1 to 8)
  // [zircel] halt_bits: the IO status's halt bits besides bit 2: none, core (bit 12: core 0) or
  // per_core (bit 10 + n: core n).
  enum class HaltBits { None, Core, PerCore };
  HaltBits haltBits = HaltBits::None;
  bool monitor = false;                     // [zircel] monitor: a halted core may sit in the monitor
  uint32_t monitorBase = 0xAFF00000;        // [zircel] monitor_window=BASE,SIZE
  uint32_t monitorSize = 0x80000;
  std::vector<uint32_t> cacheWords;  // [zircel] cache_words: maintenance words (request bits 0-7)
  // First-generation boards (sim/boards/MAKER-DEVICES.md, "First-generation boards").
  bool firstGeneration = false;  // [zircel] first_generation: default on for the 1.x cores
  unsigned prsActive = 0;        // [zircel] prs_active: the protection register set that triggers (1.3, 1.3.1)
  uint32_t flashReady = 0;       // [zircel] flash_ready: the flash ready word (0: none)
  unsigned flashReadyPolls = 2;  // [zircel] flash_ready_polls: reads that see it busy after a reset
};

// [pvx]: the peripheral co-processor of the second-generation parts (see
// sim/boards/MAKER-DEVICES.md, "Co-processor"); its data and code memories are RAM of the bus.
struct PvxSetup {
  bool present = false;           // the board has a [pvx] section
  uint32_t regsBase = 0;          // [pvx] regs_base: its register block (0x100 bytes)
  uint32_t data = 0;              // [pvx] data: the channel contexts, 32 bytes per channel
  uint32_t code = 0;              // [pvx] code: the code memory its PCs count from (2-byte units)
  uint32_t srn = 0;               // [pvx] srn: the service request register that starts a channel
  unsigned stepsPerBatch = 16;    // [pvx] steps_per_batch: instructions a channel runs per probe batch
};

// [stm]: the system timer (see sim/boards/MAKER-DEVICES.md, "System timer").
struct StmSetup {
  bool present = false;           // the board has an [stm] section
  uint32_t base = 0;              // [stm] base: its register block (0x100 bytes)
  uint32_t ticksPerBatch = 1000;  // [stm] ticks_per_batch: counts per probe batch while core 0 runs
};

// [commdev]: the probe behind a communication device (`--commdev`, see sim/CommDevLink.h and
// sim/boards/MAKER-DEVICES.md, "Communication-device probe"): its channel description and texts.
struct CommDevSetup {
  bool present = false;             // the board has a [commdev] section
  uint32_t maxParam = 2048;         // [commdev] max_param: the largest parameter block of a command
  uint32_t maxReply = 4096;         // [commdev] max_reply: the largest reply
  std::string type = "ZAN COMMDEV SIM Rev. 1";  // [commdev] type: the type and revision text
  uint32_t serial = 1001;           // [commdev] serial: the serial number
  std::string firmware = "krvsim probe firmware 1.0";  // [commdev] firmware: the firmware text
};

// [core16]: the 16-bit core as its target interface drives it (see sim/boards/MAKER-DEVICES.md,
// "The 16-bit core as its target interface drives it"): the context words' values after a reset,
// the monitor-extension stub's address and the clock unit.
struct Core16Setup {
  bool present = false;        // the board has a [core16] section
  uint16_t cp = 0xF600;        // [core16] cp: 0xFE10, where R0-R15 lie in the register page
  uint16_t sp = 0xFC00;        // [core16] sp: 0xFE12, the stack pointer
  uint16_t stackPage = 0x0000; // [core16] stack_page: 0xFF0C, the stack's 64 KiB segment (low byte)
  uint16_t vectorSegment = 0x00E0;  // [core16] vector_segment: 0xFF12, the trap vectors' segment
  uint16_t vectorControl = 0x0000;  // [core16] vector_control: 0xFE18 (bits 5-6 the vector spacing)
  uint32_t ip = 0;             // [core16] ip: the instruction pointer after a reset (default: the flash base)
  uint32_t stub = 0xE007F0;    // [core16] stub: the monitor-extension stub's address
  bool clockUnit = false;      // [core16] clock_unit=on: the newer parts' clock generation unit
  unsigned clockStepReads = 1; // [core16] clock_step_reads: 0xF0BC reads until a divider step ends
  uint32_t oscillatorHz = 8000000;  // [core16] oscillator_hz: the clock unit's input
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
  XwpSetup xwp;               // [xwp] (needs the maker's chain)
  BravelSetup bravel;         // [bravel] (needs the maker's chain)
  ZircelSetup zircel;         // [zircel] (needs the maker's chain)
  PvxSetup pvx;               // [pvx] (needs [zircel])
  StmSetup stm;               // [stm] (needs [zircel])
  CommDevSetup commdev;        // [commdev] (needs [zircel] or [serial])
  Core16Setup core16;         // [core16] (needs a 16-bit client)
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
  // The protection area each group names (COUNTxSIZE@AREA), -1 for none; description data only:
  // the model ignores it, the generator writes it as the fourth field of "Sector%d".
  std::vector<int32_t> sectorAreas;
  uint32_t ramBase = 0x20000000;
  uint32_t ramSize = 0x10000;
  // [memory] extra_ram=BASE,SIZE (any number of lines): more RAM on the bus, for data only (the
  // flash driver and its buffers stay in the RAM above).
  std::vector<std::pair<uint32_t, uint32_t>> extraRam;  // (base, size)
  // [memory] word=ADDR,VALUE (any number of lines): a 32-bit word of the extra RAM at start.
  std::vector<std::pair<uint32_t, uint32_t>> words;     // (address, value)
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
