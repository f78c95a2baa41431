// The files generated from one board file, so that the target database, the driver library and
// the simulator cannot drift apart: the driver image krvsim and the host share, the target
// configuration (.cfg), krv.ini, an example Intel hex image, and the text descriptions of the
// types storage and the driver library that krvdatgen turns into data files (format: README.md).
#pragma once

#include <string>

#include "sim/Board.h"

namespace sim::gen {

class BoardFiles {
 public:
  // `name` names the board's files ("cm-sim" gives Targets/cm-sim.cfg, examples/cm-sim-demo.hex).
  BoardFiles(const Board& board, std::string name);

  std::string Cfg() const;
  // krv.ini for a share folder `out` (absolute): where the driver library and the types storage are.
  std::string KrvIni(const std::string& out) const;
  std::string TypesDescription() const;
  // `image` is the driver image's path relative to the description's folder.
  std::string DriverLibDescription(const std::string& image) const;

  // Writes every file into `out`: sim/NAME.ini (the board file itself, `boardPath`), sim/IMAGE,
  // Targets/NAME.cfg, krv.ini, examples/NAME-demo.hex, gen/NAME-types.txt, gen/NAME-flashdrv.txt.
  bool WriteAll(const std::string& boardPath, const std::string& out, std::string* error) const;

 private:
  std::string Mcu() const;
  std::string ImageName() const;

  const Board& board_;
  std::string name_;
};

}  // namespace sim::gen
