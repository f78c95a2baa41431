// A controller on a serial line ([serial]; sim/boards/MAKER-DEVICES.md, "Serial targets"): its
// bootstrap loader, the loader and monitor the host downloads (recognised byte for byte, never
// executed), the Skiff monitor's command set in its three framings, and the flash driver behind
// the monitor's data commands. The line itself (a pseudo-terminal, or the probe's pin UART) hands
// over the bytes the host sent at the rate it sent them; the target answers through `onSend`.
//
// Rates: the bootstrap loader takes the rate of its detection byte; bytes at a rate more than
// `tolerance` off the target's are framing errors (dropped, traced), and answers while the host
// listens at such a rate are lost on the line.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "sim/Board.h"
#include "sim/BravelLoader.h"
#include "sim/Core.h"
#include "sim/Faults.h"
#include "sim/FlashDriver.h"
#include "sim/MemoryBus.h"
#include "sim/Trace.h"

namespace sim {

// [serial]
struct SerialSetup {
  enum class Boot { Asc16, Asc32, Stm, SarnA, SarnB, Bam, Bravel };
  enum class Framing { Word16, Word32, Compact };
  enum class Scrm { None, Classic, Pemrel, Fennic, Zircel };
  enum class Carrier { Pty, Pin, CommDev };
  enum class MonType { Asc = 1, Can = 2 };
  bool present = false;               // the board has a [serial] section
  Boot boot = Boot::Asc16;            // boot=asc16|asc32|stm|sarna|sarnb|bam|bravel
  Framing monitor = Framing::Word16;  // monitor=16|32|compact
  Scrm scrm = Scrm::None;             // scrm=none|classic|pemrel|fennic|zircel: how SCRM words select a rate
  Carrier carrier = Carrier::Pty;     // carrier=pty|pin|commdev
  // The loader the communication-device probe reaches (carrier=commdev): mon_type=asc|can; the CAN
  // loader's rate in kbit/s, acknowledge code and bit timing value (can_kbit, can_ack, can_btr).
  MonType monType = MonType::Asc;
  uint32_t canKbit = 500, canAck = 0x0055, canBtr = 0x1C49;
  double tolerance = 0.03;            // tolerance=3 (per cent)
  bool kline = false;                 // kline=on: every host byte comes back first
  unsigned loaderSize = 32;           // loader_size: the loader's length in bytes (asc16, asc32, bam)
  uint32_t monitorSize = 512;         // monitor_size: the monitor's length in bytes
  uint32_t loaderAddr = 0,
           monitorAddr = 0;        // loader_addr, monitor_addr (default: the RAM base, + 0x100 behind a loader)
  std::vector<uint8_t> ack{0xD5};  // ack=B[,B...]: the loader's answer to the zero byte (up to ten)
  bool bslErratum = false;         // bsl_erratum=on: the loader is the 31 bytes after its first
  bool lumeraEd = false, zrkdBug = false, lumeraKline = false;  // lumera_ed, zrkd_bug, lumera_kline
  uint64_t password = 0;                                        // password: bam's eight bytes, most significant first
  uint32_t extClockHz = 8000000;                                // ext_clock_hz: the oscillator
  uint32_t intClockHz = 20000000;  // int_clock_hz: the clock the baud rate generator divides
  unsigned pllValues = 1;          // pll_values: PLL words of the Zircel SCRM block (1 to 3)

  bool Parse(const Board& board, std::string* error);
};

// The images the host downloads, as the generator writes them: one per board, boot and transport
// (`Def` a plain line, `K` a K-line, `Loma` the probe's pin). They differ, so the wrong pick fails.
enum class SerialVariant { Def, K, Loma };
std::vector<uint8_t> SerialLoaderImage(const SerialSetup& setup, SerialVariant variant);
std::vector<uint8_t> SerialMonitorImage(const SerialSetup& setup, SerialVariant variant);
const char* SerialVariantKey(SerialVariant variant);  // "Def", "K", "LOMA"

class SerialTarget : public DriverCore {
 public:
  enum class Phase { Bsl, Loader, Monitor, User };

  SerialTarget(const Board& board, MemoryBus& bus, FlashDriver& driver, Faults& faults, Trace& trace);

  bool Present() const { return setup_.present; }
  // Why the board's [serial] section was refused (empty: it was taken or is absent).
  const std::string& SetupError() const { return setupError_; }
  const SerialSetup& Setup() const { return setup_; }
  // The transport the target's images are for (the line sets it: pin, or K-line).
  SerialVariant Variant() const;

  // The rate the host's side of the line runs at now; a byte from the host at that rate.
  void SetHostRate(unsigned baud) { hostRate_ = baud; }
  void Receive(uint8_t byte);
  // Back to the bootstrap loader (a reset with the boot-mode lines): rate undetected, monitor gone.
  void Reset(const char* why);
  // The CAN bootstrap loader (carrier=commdev, mon_type=can): an init frame at kbit is
  // acknowledged with the loader's code and bit timing when the rate is the loader's; then the
  // loader and the monitor arrive as frames. false: no acknowledge, or the target ran away.
  bool CanInit(double kbit, uint16_t* ack, uint16_t* btr);
  bool CanDownload(uint32_t loaderAddr, const std::vector<uint8_t>& loader, uint32_t monitorAddr,
                   const std::vector<uint8_t>& monitor);
  // A host opened the line: the 8-bit loader is entered (a pseudo-terminal has no RTS or DTR).
  void HostArrived();
  // An answer held back (the 8-bit loader's late synchronisation) goes out once it is due.
  void Tick();
  // Milliseconds until that answer is due, or -1.
  int MsUntilDue() const;
  // The 8-bit loader (boot=bravel).
  const BravelLoader& Bravel() const { return bravel_; }

  Phase CurrentPhase() const { return phase_; }
  unsigned Rate() const { return rate_; }
  bool Crashed() const { return crashed_; }
  unsigned FramingErrors() const { return framingErrors_; }
  // "serial=bsl|loader|monitor|user rate=N kline=on|off crashed=0|1 framing_errors=N[ tty=PATH]"
  std::string StateText() const;
  // Special-register file of the 32-bit monitor's functions 0x42/0x43 (SPR n: n, DCR n: 0x10000 + n).
  uint32_t Register(uint32_t key) const;

  // Bytes to the host, and the rate they go out at.
  std::function<void(const std::vector<uint8_t>&)> onSend;
  std::string linePath;  // the pseudo-terminal's slave, for `state`

  // DriverCore: the 16-byte block of the monitor's data command.
  DriverImage::Kind DriverKind() const override;
  uint32_t DriverPc() const override { return driverAt_; }
  uint32_t DriverParam(unsigned i) const override { return words_[i & 7]; }
  void SetDriverParam(unsigned i, uint32_t value) override { words_[i & 7] = static_cast<uint16_t>(value); }
  void StopAtDriverEnd(uint32_t pc) override;

 private:
  void Send(std::vector<uint8_t> bytes);
  void Crash(const std::string& why);
  bool RateOk(uint8_t byte);
  void BslByte(uint8_t b);
  void AscByte(uint8_t b);
  void StmByte(uint8_t b);
  void SarnByte(uint8_t b);
  void BamByte(uint8_t b);
  void MonitorStarted();
  void MonitorByte(uint8_t b);
  size_t Needed() const;
  void Execute();
  void Function();
  void Scrm(const uint8_t* p, size_t n);
  size_t ScrmBytes() const;
  void DataWrite(uint32_t addr, const uint8_t* block);
  // Memory through the monitor: reads beyond the map give zeros, writes outside RAM are dropped
  // (both traced).
  std::vector<uint8_t> ReadMem(uint32_t addr, uint32_t n);
  bool WriteMem(uint32_t addr, const uint8_t* data, uint32_t n);
  uint32_t Le(size_t at, size_t n) const;
  void PutLe(std::vector<uint8_t>& out, uint32_t v, size_t n) const;

  SerialSetup setup_;
  std::string setupError_;
  MemoryBus& bus_;
  FlashDriver& driver_;
  Faults& faults_;
  Trace& trace_;
  std::vector<uint8_t> loader_, monitor_;
  SerialVariant imagesFor_ = SerialVariant::Def;
  BravelLoader bravel_;
  std::vector<uint8_t> late_;
  std::chrono::steady_clock::time_point lateAt_;

  Phase phase_ = Phase::Bsl;
  unsigned rate_ = 0, hostRate_ = 0;
  bool crashed_ = false, userAnnounced_ = false;
  unsigned framingErrors_ = 0;
  // Boot progress: the step within the boot and the bytes of the current piece.
  unsigned step_ = 0, pass_ = 0;
  std::vector<uint8_t> got_;
  uint32_t count_ = 0, addr_ = 0;
  uint8_t stmCmd_ = 0;
  bool firstZero_ = false;  // the system loader's monitor answers its first zero byte
  // Monitor
  uint8_t cmd_ = 0;
  bool inCommand_ = false;
  std::vector<uint8_t> buf_;
  std::map<uint32_t, uint32_t> registers_;
  // Driver
  enum class Drv { Idle, Busy, Done } drv_ = Drv::Idle;
  uint32_t driverAt_ = 0;
  std::array<uint16_t, 8> words_{};
};

}  // namespace sim
