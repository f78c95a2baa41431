// The maker's IO-client debug block (sim/boards/MAKER-DEVICES.md, "IO-client debug block"): one
// or two clients of the 32-bit kind that reach the bus, the IO status, the lock with its key, the
// supervisor command and a minimal core state. It knows nothing of its carrier: the JTAG port
// (MakerTap) hands it client selects and IO instructions, and the QLK wire (QlkDevice) does the
// same.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "sim/Board.h"
#include "sim/Faults.h"
#include "sim/MemoryBus.h"
#include "sim/Trace.h"

namespace sim {

class IoClientBlock {
 public:
  enum class CoreState { Running, Halted, InReset };
  static constexpr unsigned kNone = 255;
  static constexpr uint16_t kStatusReset = 0x40, kStatusLocked = 0x80;
  static constexpr uint16_t kSupervisorRun = 0x4501, kSupervisorHalt = 0x4503;
  static constexpr uint16_t kClientKind = 0x0032;  // what the client probe (code 15) answers: kind 50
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

  // The data field width of a code for a 32-bit client, 0 for a code the client does not have.
  static unsigned Width(unsigned code);
  static bool IsRead(unsigned code) { return code == 3 || code == 5 || code == 7 || code == 11 || code == 15; }

  // The client select register: 1 selects client 0, 2 client 1 (when the board has it); any other
  // number selects none.
  void Select(unsigned number);
  // An IO instruction starts: reads happen now (status bit 6 is cleared, the address advances),
  // writes are checked (a locked device or a bus fault withholds the acknowledge).
  Reply Begin(unsigned code);
  // The scan of an acknowledged write ends with its value.
  void Finish(unsigned code, uint32_t value);

  void PowerOn();
  void SetResetPin(bool asserted);
  void SetLocked(bool locked);

  CoreState Core() const { return core_; }
  bool Locked() const { return locked_; }
  unsigned Selected() const { return selected_; }
  uint16_t Configuration(unsigned client) const { return clients_[client & 1].config; }
  uint32_t Address(unsigned client) const { return clients_[client & 1].address; }
  std::string StateText() const;

  // The TCK frequency the probe clocks at (for the board's slow windows).
  std::function<double()> tckHz;

 private:
  struct Client {
    uint16_t config = 0;
    uint32_t address = 0;
    bool resetSeen = false;
  };
  void Reset(bool halt, const char* why);
  void Communicate(uint32_t value);
  void Supervisor(uint16_t value);
  bool Slow(uint32_t addr) const;
  bool Read(unsigned size, uint32_t addr, uint32_t* value);

  const MakerSetup& setup_;
  MemoryBus& bus_;
  Faults& faults_;
  Trace& trace_;
  Client clients_[2];
  unsigned selected_ = kNone;
  bool locked_ = false;
  unsigned keyProgress_ = 0;
  bool resetPin_ = false;
  CoreState core_ = CoreState::Running;
};

const char* CoreStateName(IoClientBlock::CoreState s);

}  // namespace sim
