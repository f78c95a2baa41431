// The files generated from one board file, so that the target database, the driver library and
// the simulator cannot drift apart: the driver image krvsim and the host share, the target
// configuration (.cfg), krv.ini, an example Intel hex image, and the text descriptions of the
// types storage and the driver library that krvdatgen turns into data files (format: README.md).
#pragma once

#include <string>

#include "sim/Board.h"
#include "sim/DriverImage.h"

namespace sim::gen {

class BoardFiles {
 public:
  // What the generator writes for one kind of board, by its core (or its serial boot): the one
  // table that decides a board's files. The first row whose test the board passes is its row; a
  // board that passes none (a core without its row) is refused rather than given another core's files.
  struct CoreFamily {
    const char* name;
    bool (*present)(const Board& board);
    std::string (BoardFiles::*cfg)() const;
    std::string (BoardFiles::*types)(const std::string& sectors) const;
    std::string (BoardFiles::*driverKey)() const;  // the driver library's internal entry
    DriverImage::Kind driver;                      // the driver image krvsim and the host share
    bool driverBehindStub;  // the driver goes behind the 16-bit core's stub (else at the RAM's start)
    bool vectorTable;       // the example image starts with a Cortex-M vector table
  };
  // The board's row, or null.
  static const CoreFamily* CoreFamilyOf(const Board& board);

  // `name` names the board's files ("cm-sim" gives Targets/cm-sim.cfg, examples/cm-sim-demo.hex).
  BoardFiles(const Board& board, std::string name);

  std::string Cfg() const;
  // krv.ini for a share folder `out` (absolute): where the driver library, the types storage and
  // the targets library are.
  std::string KrvIni(const std::string& out) const;
  // The board file's text as the generated folder holds it: a [driver] section without an image
  // names the generated one.
  std::string BoardCopy(const std::string& text) const;
  std::string TypesDescription() const;
  // `image` is the driver image's path relative to the description's folder.
  std::string DriverLibDescription(const std::string& image) const;
  // The targets library (Targets.dat) offering the board's configuration as a default one, in
  // the folder "Simulated boards".
  std::string TargetsLibDescription() const;

  // Writes every file into `out`: sim/NAME.ini (the board file itself, `boardPath`), sim/IMAGE,
  // Targets/NAME.cfg, krv.ini, examples/NAME-demo.hex, gen/NAME-types.txt, gen/NAME-flashdrv.txt,
  // gen/NAME-targets.txt.
  bool WriteAll(const std::string& boardPath, const std::string& out, std::string* error) const;

 private:
  std::string Mcu() const;
  std::string ImageName() const;
  // The board's row of the table; the board is known to have one (WriteAll refuses the others).
  const CoreFamily& Core() const;
  static const CoreFamily kCoreFamilies[];
  std::string CortexCfg() const;
  std::string CortexTypes(const std::string& sectors) const;
  std::string SerialDriverKey() const;
  std::string OstrelDriverKey() const;
  // The setup section of a core's target interface (`intf` names it), as every board has it.
  std::string SetupSection(const std::string& core, const std::string& intf) const;
  // Boards with [zircel]: the controller, its cores, the co-processor and the timer's registers.
  std::string ZircelCfg() const;
  // The core entries "NumOfBcr", "NumOfWcr" and "ContextMask" from [target] num_of_bcr, num_of_wcr
  // and context_mask, where the board gives them (a Cortex-A/R core's trigger unit).
  std::string TriggerUnitEntries() const;
  std::string ZircelTypes(const std::string& flash) const;
  // First-generation boards ([zircel] first_generation): the core (types "ZR-1-3", "ZR-1-3-1",
  // "ZR-1-6") with its base addresses, the controller's cache invalidation, workaround
  // permissions (`[target] allow`), time measurement, suspend and clock entries, and the register
  // names the first-generation target interface resolves.
  std::string FirstGenCfg() const;
  std::string FirstGenCoreType() const;
  std::string FirstGenRegisters() const;
  // The board's own register names, `[target] register=NAME,ADDR` lines, as types entries.
  std::string TargetRegisters() const;
  // Boards with [core16] (`[target] family` OstrelS-V2 or QZV-Ostrelx): the 16-bit core and its
  // flash device; the driver library's entry under the key the driver library handler looks for.
  std::string OstrelCfg() const;
  std::string OstrelTypes(const std::string& sectors) const;
  // The flash device's module class (boards without [core16]; those write it themselves), its
  // password size and parts, protection areas and protection time-out from [target].
  std::string ProtectionEntries() const;
  // A controller's clock entries: "IntClock" and "ExtClock" (kHz) and the limits the controller
  // accepts a clock between ("IntClockMin", "IntClockMax", "ExtClockMin", "ExtClockMax"), wide
  // enough for the board's own clocks.
  static std::string ClockEntries(uint32_t intKhz, uint32_t extKhz);
  std::string ClockEntries() const;
  // A debug protocol's key of "Protocols": the target interfaces it is served by and the text the
  // new-target wizard shows for it.
  static std::string ProtocolKey(const std::string& name, const std::string& targIntf);
  std::string DriverKey() const;
  uint32_t DriverStart() const;
  // Boards with [serial] (SerialFiles.cpp): the family its boot belongs to, the monitor target
  // interface's configuration and types, the monitor library description (gen/NAME-skiffif.txt)
  // with the image files (sim/serial/NAME-VARIANT-loader.bin, -monitor.bin) and the monitor as
  // Intel hex (examples/NAME-monitor.hex).
  bool Serial() const;
  std::string SerialFamily() const;
  std::string SerialPrefix() const;
  std::string SerialImageName() const;
  std::string SerialCfg() const;
  std::string SerialTypes(const std::string& sectors) const;
  bool WriteSerial(const std::string& root, std::string* error) const;

 public:
  std::string SkiffLibDescription() const;

 private:

  const Board& board_;
  std::string name_;
};

}  // namespace sim::gen
