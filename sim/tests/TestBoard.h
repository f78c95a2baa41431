// Test helper: an in-process model of the default board, powered on.
#pragma once

#include <gtest/gtest.h>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "sim/Model.h"

namespace sim::test {

// A board file of sim/boards with `extra` appended.
inline Board NamedBoard(const std::string& file, const std::string& extra = {}) {
  Board board;
  IniFile ini;
  std::string error;
  std::ifstream f(std::string(KRV_SOURCE_DIR) + "/sim/boards/" + file);
  std::stringstream ss;
  ss << f.rdbuf() << "\n" << extra;
  EXPECT_TRUE(ini.Parse(ss.str(), &error)) << error;
  EXPECT_TRUE(board.FromIni(ini, &error)) << error;
  board.folder = std::string(KRV_BIN_DIR) + "/../share/sim";  // where the build put the driver image
  return board;
}

inline Board DefaultBoard(const std::string& extra = {}) { return NamedBoard("cm-sim.ini", extra); }

}  // namespace sim::test
