// The flash driver, played honestly. krvsim executes no code; instead it recognises the driver
// image in RAM when the debugger lets the core go at its first byte, takes the parameter block
// from the core's eight parameter registers (R0-R7 of a Cortex-M core, D0-D7 of the maker's 32-bit
// core: eight 16-bit words in the low halves), does the command on the flash array once the
// command's board time has passed in wall time, puts the answer into those registers and stops
// the core at the image's stop halfword (BKPT #0 with DFSR.BKPT; the debug instruction with stop
// cause 2). An image runs only on the kind of core it records. Anything else in RAM at the PC runs on like crashed code
// until the debugger halts it, and so does a step instead of a run.
//
// Words in (w0..w7; w7 is preset by the host):
//   Init         w2 clock kHz (low half), w3 1,000,000 / kHz, w4 MHz      -> w0 TrBufSize, w1:w2 TrBufStart,
//                                                                           w3 burst code << 8 | fill,
//                                                                           w4 caps, w5 caps2, w6 cfg
//   ChipErase    -
//   SectorErase  w2:w3 start, w4 index, w5:w6 size
//   Program      w2:w3 address, w4 bursts, w5:w6 buffer, w7 burst size    -> 0x800F: w2:w3 address, w5 new, w6 current
//   Verify       w2:w3 address, w4 count, w5:w6 buffer                    -> 0x8014: w0 differences
//   ChipProt     w2 1 set, 2 clear (erases the array)                     -> w0 1 protected, 0 not
//   SectorProt   w4 index, w5 0 query, 1 set, 2 clear (erases the sector) -> w0 the mark
//   GetType      -                                                        -> w0..w3 the board's ids
//   CalcCrc      w1 address low, w2 address high, w3 count, w4 mode, w5 start value -> w0 checksum
//   Cleanup      -
//   TestEmpty    w2:w3 address, w5:w6 count                               -> w7 0 erased, 0x800C not
// w7 is 0 on success. Upper halves of R0-R7 not 0, a clock of 0, bursts beyond the buffer, a w7
// other than the burst size and ranges outside the memories answer 0x8017; a wrong sector 0x8008;
// a protected sector 0x8011; a code it does not know 0x8002. Protection (12), GetBmiCfg (22) and the
// OTP's ChipProt follow the board's family protection (FlashProtection.h); SectorProt's query
// answers a sector that protection keeps from writing as protected, and its clear refuses it.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/Board.h"
#include "sim/Core.h"
#include "sim/DriverImage.h"
#include "sim/Faults.h"
#include "sim/FlashProtection.h"
#include "sim/MemoryBus.h"
#include "sim/Trace.h"

namespace sim {

class FlashDriver : public RunHook {
 public:
  using Clock = std::chrono::steady_clock;
  using Words = std::array<uint16_t, 8>;

  // Result codes the driver answers.
  static constexpr uint16_t kUnknownCommand = 0x8002, kInvalidSector = 0x8008, kNotErased = 0x800C,
                            kCannotProgram = 0x800F, kProtected = 0x8011, kDiffers = 0x8014,
                            kInvalidArgument = 0x8017;

  FlashDriver(const Board& board, MemoryBus& bus, Faults& faults, Trace& trace);

  // The image the RAM must hold for the driver to run. Without one every start runs away.
  void SetImage(DriverImage image) { image_ = std::move(image); }
  bool HasImage() const { return !image_.Bytes().empty(); }
  DriverImage::Kind ImageKind() const { return image_.CoreKind(); }

  // RunHook
  bool Released(DriverCore& core) override;
  void Stopped() override;
  void Advance(DriverCore& core) override;
  // Finishes a command whose time is over on the core that runs it.
  void Tick() {
    if (host_) Advance(*host_);
  }

  // Milliseconds until the running command ends (rounded up), or -1 when none runs.
  int MsUntilDone() const;
  // The fault drv-slow CMD lifted: a command CMD running now for the fault's time ends at its
  // board time instead (at once when that is over), so a test can hold a command as long as it
  // needs and no longer.
  void SlowLifted(uint16_t cmd);
  // A sector protected from outside (fault drv-protect); false for a wrong index.
  bool ProtectSector(uint32_t index);
  // "driver=idle|busy|hung|none drv_running=NAME|- chip_prot=0|1 sector_prot=0b..." for the
  // control channel's state (drv_running: the command running now).
  std::string StateText() const;

  // The command's name as traces show it, or its number; and back (names without regard to case).
  static std::string CommandName(uint16_t code);
  static bool CommandCode(const std::string& text, uint16_t* code);

 private:
  uint64_t BoardTimeUs(const Words& w) const;
  // Does the command on the flash array; returns the answer words.
  Words Execute(Words w);
  uint16_t Program(Words& w);
  uint16_t Verify(Words& w);
  uint16_t SectorProt(Words& w);
  void Erase(uint32_t start, uint32_t size);
  // A range inside the flash (or, for `orRam`, also inside the RAM); points at its bytes.
  const uint8_t* Range(uint32_t addr, uint32_t count, bool orRam) const;
  const uint8_t* RamRange(uint32_t addr, uint32_t count) const;
  bool AnyProtected(uint32_t addr, uint32_t count) const;
  void LogWords(const char* what, const Words& w);

  const DriverSetup& setup_;
  std::vector<std::pair<uint32_t, uint32_t>> sectors_;
  MemoryBus& bus_;
  Faults& faults_;
  Trace& trace_;
  DriverImage image_;

  enum class Run { Idle, Busy, Hung } run_ = Run::Idle;
  DriverCore* host_ = nullptr;  // the core the last start ran on
  Words in_{};
  bool upperSet_ = false;       // an upper half of R0-R7 was not 0
  uint32_t start_ = 0;          // where the image sits in RAM this run
  uint64_t durationUs_ = 0;
  Clock::time_point startedAt_;
  Clock::time_point deadline_;
  bool slowed_ = false;  // the running command takes a drv-slow fault's time
  bool chipProtected_ = false;
  std::vector<bool> sectorProtected_;
  FlashProtection protection_;  // the family protection of [driver] protection
};

}  // namespace sim
