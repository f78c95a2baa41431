// The 8-bit family's target as its debug monitor sees it (sim/boards/MAKER-DEVICES.md, "8-bit
// family"): a 20-bit address space with the board's RAM and flash, the monitor's cells, four
// comparators, and a core that executes straight-line code, one byte per instruction, until a
// break byte, a comparator or a break request puts it into the monitor.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "sim/Board.h"
#include "sim/MemoryBus.h"
#include "sim/Trace.h"

namespace sim {

class BravelTarget {
 public:
  enum class State { Running, Monitor, InReset };
  // What a control write asks for once its answer is out.
  enum class Action { None, Go, Step };

  static constexpr uint8_t kBreakByte = 0xA5;
  static constexpr uint32_t kWorkArea = 0x1F000, kWorkSize = 16;
  static constexpr uint32_t kComparators = 0x22208, kLongOp1 = 0x22323, kLongOp2 = 0x22324, kStoppedAt = 0x22333;
  static constexpr uint32_t kModeByte = 0x780F3, kModeByte2 = 0x780E9, kResetCell = 0x4F177;
  static constexpr uint8_t kHaltConnect = 0x20, kRun = 0xC0, kGo = 0xE0, kStep = 0xF0, kResetValue = 0x80;
  // Stop causes (24 bits at the control cell) and hit flags (the byte after it).
  static constexpr uint32_t kCauseBreakByte = 1U << 4, kCauseCode = 1U << 8, kCauseDataRead = 1U << 12,
                            kCauseDataWrite = 1U << 13;
  static constexpr uint8_t kHitBreakByte = 0x10;

  BravelTarget(const Board& board, MemoryBus& bus, Trace& trace);

  uint32_t ControlCell() const { return setup_.highPage ? 0xF80F1 : 0x780F1; }
  uint32_t HitCell() const { return ControlCell() + 1; }

  // Whether every byte of [addr, addr + count) answers a monitor access of that direction.
  bool Mapped(uint32_t addr, uint32_t count, bool write) const;
  // One byte of a monitor transfer that starts at `start` (the control cell read or written as
  // the first byte of a transfer is the 24-bit stop cause).
  uint8_t Read(uint32_t addr, uint32_t start);
  // A write the monitor has taken (its frame checked); `protectedWrite`: command 5. A control
  // write returns what the core is to do once the answer is out.
  Action Write(uint32_t addr, uint32_t start, uint8_t value, bool protectedWrite);
  bool IsLongOp(uint32_t addr) const { return addr == kLongOp1 || addr == kLongOp2; }

  // The monitor answered a frame: right after it was entered, the monitor now takes its work area.
  void FrameAnswered();
  // Running: execute up to `count` bytes (stops when the monitor is entered); nothing while
  // `lowPower` says the device is in a low-power state.
  void Run(unsigned count);
  std::function<bool()> lowPower;
  void BreakRequest();
  void Go();
  void Step();
  // The protected write of 0x80 to 0x4F177 (monitor-reset parts) and the reset line, whose release
  // starts the core in the monitor when the mode line is low.
  void MonitorReset();
  void SetResetPin(bool asserted);
  void SetModeLine(bool low);
  void PowerOn();
  // Called on every reset (the reset line either way, the monitor reset): the link drops.
  std::function<void()> onReset;

  State Core() const { return state_; }
  uint16_t Pc() const;
  uint32_t Cause() const { return cause_; }
  uint8_t Hits() const { return hits_; }
  uint8_t Page(uint32_t addr) const { return (addr >> 12) == 0xF8 ? high_[addr & 0xFF] : page_[addr & 0xFF]; }
  std::string StateText() const;

 private:
  void Enter(uint32_t cause, uint16_t stoppedAt, uint8_t hit, const char* why);
  void ExecuteOne();
  void SetPc(uint16_t pc);
  uint16_t Comparator(unsigned i) const;
  uint8_t* Cell(uint32_t addr);

  const BravelSetup& setup_;
  MemoryBus& bus_;
  Trace& trace_;
  State state_ = State::Running;
  uint32_t cause_ = 0;
  uint8_t hits_ = 0;
  bool workPending_ = false;  // entered; the next answered frame hands the work area to the monitor
  bool skipCompare_ = false;  // the first byte after the monitor is not compared
  bool resetPin_ = false, modeLow_ = false;
  uint8_t cells_[0x400] = {};  // 0x22000-0x223FF
  uint8_t page_[0x100] = {};   // 0x78000-0x780FF
  uint8_t high_[0x100] = {};   // 0xF8000-0xF80FF (high-page parts)
};

const char* BravelStateName(BravelTarget::State s);

}  // namespace sim
