// The whole simulated board wired together: probe chip, JTAG chain, debug port, access port,
// target bus and core. No sockets: the server and the unit tests both drive it.
#pragma once

#include <memory>
#include <string>
#include <vector>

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
#include "sim/OstrelCore.h"
#include "sim/PvxCoprocessor.h"
#include "sim/QlkDevice.h"
#include "sim/QlkWire.h"
#include "sim/SerialTarget.h"
#include "sim/XwpWire.h"
#include "sim/SystemTimer.h"
#include "sim/Trace.h"
#include "sim/UsbBridge.h"
#include "sim/ZircelCore.h"
#include "sim/ZircelSideWord.h"
#include "sim/LocalAlias.h"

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
  bool HasXwp() const { return board.xwp.dir != QlkSetup::Dir::None; }
  // Lets time pass: a driver command whose board time is over finishes now.
  void Tick() {
    driver.Tick();
    usb.Tick();
    serial.Tick();
  }
  // The 32-bit core n (0: `zircel`, the master; 1 and 2: `slaves`), or null.
  ZircelCore* Zircel(unsigned n);
  // One data access of the running program (the control channel's `access`), made by the board's
  // program core: the first core of the table in Model.cpp that the board has. Null when done,
  // else why it was refused; `layer` the trace layer of that core.
  const char* ProgramDataAccess(uint32_t addr, unsigned size, bool write, uint32_t* value, Layer* layer);

  Board board;
  Trace trace;
  Faults faults;
  MemoryBus bus;
  Core core;
  FlashDriver driver;
  SerialTarget serial;  // the controller on a serial line (boards with [serial])
  MemAp ap;
  JtagDp dp;
  IoClientBlock io;  // the maker's IO clients (boards with `chain=maker`)
  OstrelCore ostrel;  // the 16-bit core's debug unit (boards with a 16-bit client)
  BusMasterBlock vgl;  // the bus-master block (boards with `chain=maker`)
  ZircelCore zircel;   // the 32-bit core and its debug window (boards with [zircel]); core 0, the master
  std::vector<std::unique_ptr<ZircelCore>> slaves;  // cores 1 and 2 ([zircel] cores)
  // The generation's words outside the window: identification and cache maintenance words, and
  // the 1.x cores' local-memory aliases ([zircel] generation).
  std::vector<std::unique_ptr<ZircelSideWord>> sideWords;
  std::unique_ptr<LocalAlias> localAlias;
  PvxCoprocessor pvx;  // the co-processor (boards with [pvx])
  SystemTimer stm;     // the system timer (boards with [stm])
  BravelTarget bravel;  // the 8-bit target and its monitor link (boards with [bravel])
  MonitorLink link;
  JtagChain chain;
  QlkDevice qlk;     // the maker's QLK telegrams (boards with [qlk]; the HDL port uses it too)
  QlkWire qlkWire;
  XwpWire xwpWire;   // the single XWP pin and the target UART on it (boards with [xwp])
  Ft2232 chip;
  Bridge bridge;
  UsbBridge usb;  // the USB boxes of the board's [box] sections and their bridge

 private:
  void ApplyReset();
  // The device behind the IO-client block resets (the bus-master block and the 32-bit core), and
  // its core starts unless a reset request of the bus-master block still holds it.
  void ResetDevice(bool halt, bool inReset, const char* why);
  void StartCore(bool halt, const char* why);
  // Before each probe batch: the 32-bit cores, the co-processor and the timer.
  void ZircelBatch();
  // The IO status bits of the halted cores ([zircel] halt_bits): bit 12 for core 0, or bit 10 + n.
  uint16_t ZircelHaltBits();
  // `state`'s words of the boards around the 32-bit cores: cache maintenance requests, the watchdog
  // disable, the trace routing byte of the bus-master control word.
  std::string ZircelBoardState();
  bool probeReset_ = false, hdlReset_ = false, pulseReset_ = false;
  bool systemRequest_ = false, appRequest_ = false;
};

}  // namespace sim
