// Test helper: an in-process model of the default board, powered on.
#pragma once

#include <gtest/gtest.h>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "sim/Model.h"

namespace sim::test {

inline Board DefaultBoard(const std::string& extra = {}) {
  Board board;
  IniFile ini;
  std::string error;
  std::ifstream f(std::string(KRV_SOURCE_DIR) + "/sim/boards/cm-sim.ini");
  std::stringstream ss;
  ss << f.rdbuf() << "\n" << extra;
  EXPECT_TRUE(ini.Parse(ss.str(), &error)) << error;
  EXPECT_TRUE(board.FromIni(ini, &error)) << error;
  board.folder = std::string(KRV_BIN_DIR) + "/../share/sim";  // where the build put the driver image
  return board;
}

}  // namespace sim::test
