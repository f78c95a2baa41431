// The maker's IO-client debug block (sim/boards/MAKER-DEVICES.md, "IO-client debug block"): one
// or two clients of the 32-bit or the 16-bit kind that reach the bus, the IO status, the lock with
// its key, the supervisor command, the resets of the families with their hold line, and a minimal
// core state. It knows nothing of its carrier: the JTAG port
// (MakerTap) hands it client selects and IO instructions, and the QLK wire (QlkDevice) does the
// same.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "sim/Board.h"
#include "sim/FamilyRegisters.h"
#include "sim/Faults.h"
#include "sim/MemoryBus.h"
#include "sim/Trace.h"

namespace sim {

// What a 16-bit client reaches before the register page and the bus: the 16-bit core's debug unit
// and its word-only RAM window (OstrelCore.h).
class PageHook {
 public:
  virtual bool Claims(uint32_t addr) const = 0;
  virtual bool Read(uint32_t addr, uint32_t* value) = 0;  // a 16-bit word
  // Whether a write of `size` bytes is taken there (refusals are traced).
  virtual bool WriteAllowed(uint32_t addr, unsigned size) = 0;
  virtual void Write(uint32_t addr, unsigned size, uint32_t value) = 0;

 protected:
  ~PageHook() = default;
};

class IoClientBlock {
 public:
  // Held: out of reset, but the hold line keeps the core from starting.
  enum class CoreState { Running, Halted, InReset, Held };
  static constexpr unsigned kNone = 255;
  static constexpr uint16_t kStatusHalted = 0x04, kStatusReset = 0x40, kStatusLocked = 0x80;
  // The low-power states (control channel `power`): IO status bits 0, 1 and 8.
  static constexpr uint16_t kPowerIdle = 0x01, kPowerDown = 0x02, kPowerSleep = 0x100;
  static constexpr uint16_t kSupervisorRun = 0x4501, kSupervisorHalt = 0x4503;
  // The reset request's values (IR 0x10 and the supervisor) and the supervisor's forced halts.
  static constexpr uint16_t kRequestRun = 2, kRequestHalt = 3, kForceHalt = 0x3F, kForceHalt2 = 0x2B;
  // What the client probe (code 15) answers: kind 50 (32-bit) or 22 (16-bit).
  static constexpr uint16_t kClientKind = 0x0032, kClientKind16 = 0x0016;
  static constexpr uint32_t kTop16 = 0xFFFFFF;  // the 16-bit client's highest address
  static constexpr uint16_t kSpecialConfig = 0x41;  // the 16-bit client's special-register window
  // The latency of a read that a slow window answers too late for any scan or reply window.
  static constexpr unsigned kTooLate = 4096;

  // The device's answer to an IO instruction whose code has arrived: whether it acknowledges,
  // after how many clocks of ones, and for reads the value.
  struct Reply {
    bool ack = false;
    bool read = false;
    unsigned width = 0;     // bits of the data field
    unsigned latency = 0;
    uint32_t value = 0;
  };

  IoClientBlock(const Board& board, MemoryBus& bus, Faults& faults, Trace& trace);

  // The data field width of a code for a client of that kind (32 or 16 bits), 0 for a code the
  // kind does not have; the selected client's kind (32 with none selected) without one.
  static unsigned Width(unsigned code, unsigned kind);
  unsigned Width(unsigned code) const { return Width(code, SelectedKind()); }
  static bool IsRead(unsigned code) {
    return code == 3 || code == 5 || code == 7 || code == 11 || code == 12 || code == 15;
  }
  unsigned SelectedKind() const { return selected_ == kNone ? 32 : setup_.kinds[selected_]; }

  // The client select register: the board's client numbers (1 and 2 unless `client_numbers`)
  // select clients 0 and 1 (when the board has it); any other number selects none.
  // On boards with the 8-bit monitor, number 0 selects the monitor link instead of a client.
  void Select(unsigned number);
  bool LinkSelected() const { return linkSelected_; }
  // An IO instruction starts: reads happen now (status bit 6 is cleared, the address advances),
  // writes are checked (a locked device, a bus fault or a refusing register withholds the
  // acknowledge). `value`: a write's value where the carrier has it before the acknowledge.
  Reply Begin(unsigned code, const uint32_t* value = nullptr);
  // The scan of an acknowledged write ends with its value.
  void Finish(unsigned code, uint32_t value);

  void PowerOn();
  void SetResetPin(bool asserted);
  void SetHoldLine(bool low);
  void SetLocked(bool locked);
  // The reset request (the 16-bit family's IR 0x10, or the supervisor): 3 halt, 2 run.
  void ResetRequest(unsigned value, const char* source);
  // A rising edge of TCK driven as a pin (not clocked by the probe's engine). On boards with
  // `pulse_halt`, every eighth such edge after the reset line's release, before the engine has
  // clocked, is a halting attempt.
  void TckPinRise();
  static constexpr unsigned kPulseBurst = 8;

  // The low-power state (one of the kPower bits, or 0 for `power on`): only a running core enters
  // one; nothing executes while it is set; `power on` and every reset end it.
  bool SetPower(uint16_t bits);
  uint16_t Power() const { return power_; }
  // The 16-bit core's debug unit halts a running core or lets a halted one run; false (traced by
  // the caller) when the core is neither.
  bool DebugHalt(const char* why);
  bool DebugResume(const char* why);

  FamilyRegisters& Registers() { return regs_; }
  PageHook* pageHook = nullptr;
  uint16_t Special(unsigned r) const { return special_[r & 0xFF]; }

  CoreState Core() const { return core_; }
  bool Locked() const { return locked_; }
  unsigned Selected() const { return selected_; }
  uint16_t Configuration(unsigned client) const { return clients_[client & 1].config; }
  uint32_t Address(unsigned client) const { return clients_[client & 1].address; }
  std::string StateText() const;

  // The TCK frequency the probe clocks at (for the board's slow windows).
  std::function<double()> tckHz;
  // The TCK cycles the probe's engine has clocked so far (tells pin pulses from clocking).
  std::function<uint64_t()> engineClocks;
  // The device behind the block: every reset (whether it halts, whether the reset line still holds
  // the core), the core's start when the reset line (or the hold line) lets it go, and on boards
  // with the 32-bit core its halted bit for status bit 2.
  std::function<void(bool halt, bool inReset, const char* why)> onReset;
  std::function<void(bool halt, const char* why)> onStart;
  std::function<bool()> coreHalted;
  // Further status bits of the cores (the 32-bit cores' halt bits), or none.
  std::function<uint16_t()> coreStatusBits;
  // The supervisor's reset codes 0x300 and 0xC000 ORed with 3 (halt) or 1 (run) reset the device
  // (the 32-bit boards).
  bool resetCodes = false;

 private:
  struct Client {
    uint16_t config = 0;
    uint32_t address = 0;
    bool resetSeen = false;
  };
  void Reset(bool halt, const char* why);
  void Communicate(uint32_t value);
  void Supervisor(uint16_t value);
  bool HaltAttempt(const char* source);
  void ForceHalt(const char* source);
  bool Slow(uint32_t addr) const;
  bool InRange(uint32_t addr) const;
  bool Read(unsigned size, uint32_t addr, uint32_t* value);
  bool CanWrite(unsigned size, uint32_t addr, const uint32_t* value);
  void Write(unsigned size, uint32_t addr, uint32_t value);
  bool Sixteen() const { return SelectedKind() == 16; }

  const MakerSetup& setup_;
  FamilyRegisters regs_;
  uint16_t special_[256] = {};  // the 16-bit parts' special-register file
  MemoryBus& bus_;
  Faults& faults_;
  Trace& trace_;
  Client clients_[2];
  unsigned selected_ = kNone;
  bool linkSelected_ = false;
  bool hasLink_ = false;  // the board has the 8-bit monitor link
  bool locked_ = false;
  unsigned keyProgress_ = 0;
  bool resetPin_ = false;
  bool holdLow_ = false;
  enum class Decision { None, Run, Halt } decision_ = Decision::None;  // what a reset request decided
  unsigned haltFailures_ = 0;  // halting attempts that still fail since power-on
  // The pulse-train window: open from the reset line's release until the engine clocks TCK, the
  // core halts or the reset line falls again.
  bool pulseWindow_ = false;
  unsigned pulseEdges_ = 0;
  uint64_t pulseClocks_ = 0;  // the engine's clock count at the release
  CoreState core_ = CoreState::Running;
  uint16_t power_ = 0;
};

const char* CoreStateName(IoClientBlock::CoreState s);

}  // namespace sim
