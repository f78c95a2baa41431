// The whole simulated board wired together: probe chip, JTAG chain, debug port, access port,
// target bus and core. No sockets: the server and the unit tests both drive it.
#pragma once

#include <string>

#include "sim/Board.h"
#include "sim/BravelTarget.h"
#include "sim/Bridge.h"
#include "sim/BusMasterBlock.h"
#include "sim/Core.h"
#include "sim/Faults.h"
#include "sim/FlashDriver.h"
#include "sim/Ft2232.h"
#include "sim/IoClient.h"
#include "sim/JtagChain.h"
#include "sim/JtagDp.h"
#include "sim/MemAp.h"
#include "sim/MemoryBus.h"
#include "sim/MonitorLink.h"
#include "sim/QlkDevice.h"
#include "sim/QlkWire.h"
#include "sim/Trace.h"
#include "sim/ZircelCore.h"

namespace sim {

class Model {
 public:
  explicit Model(const Board& board);

  // Loads the board's flash image and driver image, then applies its [faults]. false with `error`
  // on failure.
  bool Start(std::string* error);
  // Applies one fault as "NAME ARGS" (the control channel's `fault` command).
  bool ApplyFault(const std::string& name, const std::string& args, std::string* error);
  // flash-load: an Intel hex file (.hex) or a raw image placed at the flash base.
  bool LoadFlash(const std::string& path, std::string* error);
  std::string StateText();
  // The HDL port holds the reset line (or lets it go); the probe's pin holds it too.
  void SetHdlReset(bool asserted);
  // A reset from outside the probe (a reset button, a watchdog, another debugger): the reset line
  // is pulsed, so the target resets and comes out of reset at once unless the line is held.
  void PulseReset();
  bool HasQlk() const { return board.qlk.dir != QlkSetup::Dir::None; }
  // Lets time pass: a driver command whose board time is over finishes now.
  void Tick() { driver.Advance(core); }

  Board board;
  Trace trace;
  Faults faults;
  MemoryBus bus;
  Core core;
  FlashDriver driver;
  MemAp ap;
  JtagDp dp;
  IoClientBlock io;  // the maker's IO clients (boards with `chain=maker`)
  BusMasterBlock vgl;  // the bus-master block (boards with `chain=maker`)
  ZircelCore zircel;   // the 32-bit core and its debug window (boards with [zircel])
  BravelTarget bravel;  // the 8-bit target and its monitor link (boards with [bravel])
  MonitorLink link;
  JtagChain chain;
  QlkDevice qlk;     // the maker's QLK telegrams (boards with [qlk]; the HDL port uses it too)
  QlkWire qlkWire;
  Ft2232 chip;
  Bridge bridge;

 private:
  void ApplyReset();
  // The device behind the IO-client block resets (the bus-master block and the 32-bit core), and
  // its core starts unless a reset request of the bus-master block still holds it.
  void ResetDevice(bool halt, bool inReset, const char* why);
  void StartCore(bool halt, const char* why);
  bool probeReset_ = false, hdlReset_ = false, pulseReset_ = false;
  bool systemRequest_ = false, appRequest_ = false;
};

}  // namespace sim
