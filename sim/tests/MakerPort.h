// Test helper: the maker's JTAG port driven bit by bit in-process, with IO instructions built and
// decoded the way both probe sides do (sim/boards/MAKER-DEVICES.md).
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sim/Model.h"
#include "sim/tests/SimBoard.h"

namespace sim::test {

constexpr uint32_t kMakerKey[4] = {0x11223344, 0x55667788, 0x99AABBCC, 0xDDEEFF00};
constexpr unsigned kWait = 34;  // the probes' default reply wait
// The part of the newer 32-bit boards (zr-newer-locked.ini, zr-newer.ini, the QLK variants) and
// where their RAM starts.
constexpr uint32_t kMakerPart = 0x1153C083;
constexpr uint32_t kMakerRam = 0xD0000000;

inline std::string MakerBoardText(const char* file = "zr-newer-locked.ini") { return BoardFileText(file) + "\n"; }

inline Board MakerBoard(const std::string& extra, const char* file = "zr-newer-locked.ini") {
  IniFile ini;
  std::string error;
  Board board;
  EXPECT_TRUE(ini.Parse(MakerBoardText(file) + extra, &error)) << error;
  EXPECT_TRUE(board.FromIni(ini, &error)) << error;
  return board;
}

// What a probe gets back from one IO instruction, decoded the way both servers decode it.
struct IoResult {
  bool echoOk = false;
  bool ack = false;
  int ackAt = -1;  // bit position of the acknowledge
  uint32_t value = 0;
};

class MakerPort : public ::testing::Test {
 protected:
  explicit MakerPort(const std::string& extra = "[maker]\nactivation=off\n", const char* file = "zr-newer-locked.ini")
      : model(MakerBoard(extra, file)) {
    std::string error;
    EXPECT_TRUE(model.Start(&error)) << error;
    Tms(std::vector<int>{1, 1, 1, 1, 1, 0});
  }

  // The model's trace of the layers `level` into a fresh file of the test folder; its path.
  std::string TraceTo(const char* name, const char* level) {
    const std::string path = ::testing::TempDir() + "/" + name;
    std::remove(path.c_str());
    EXPECT_TRUE(model.trace.OpenFile(path));
    EXPECT_TRUE(model.trace.SetLevel(level));
    return path;
  }
  static std::string Text(const std::string& path) {
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }

  void Tms(const std::vector<int>& bits) {
    for (int b : bits) model.chain.Clock(b != 0, true);
  }
  // From Run-Test/Idle through a shift state and back; returns the bits out, LSB first.
  std::vector<bool> Scan(bool ir, const std::vector<bool>& in) {
    Tms(ir ? std::vector<int>{1, 1, 0, 0} : std::vector<int>{1, 0, 0});
    std::vector<bool> out;
    for (size_t i = 0; i < in.size(); ++i) out.push_back(model.chain.Clock(i + 1 == in.size(), in[i]));
    Tms({1, 0});
    return out;
  }
  static std::vector<bool> Bits(uint64_t value, unsigned n) {
    std::vector<bool> v;
    for (unsigned i = 0; i < n; ++i) v.push_back((value >> i) & 1U);
    return v;
  }
  static uint64_t Value(const std::vector<bool>& bits, unsigned from, unsigned n) {
    uint64_t v = 0;
    for (unsigned i = 0; i < n && from + i < bits.size(); ++i) v |= static_cast<uint64_t>(bits[from + i]) << i;
    return v;
  }
  uint32_t Ir(uint32_t ir) { return static_cast<uint32_t>(Value(Scan(true, Bits(ir, 8)), 0, 8)); }
  void SelectClient(unsigned number) {
    Ir(0xC0);
    Scan(false, Bits(number, 3));
    Ir(0xC1);
  }
  // One IO instruction with a data field of `width` bits: code in bits 0-3, ones, the value in
  // the `width` bits before the last bit, which is `last`.
  IoResult Io(unsigned code, unsigned width, uint32_t value = 0, bool last = true, unsigned wait = kWait) {
    const unsigned n = wait + width + 6;
    std::vector<bool> in(n, true);
    for (unsigned i = 0; i < 4; ++i) in[i] = (code >> i) & 1U;
    for (unsigned i = 0; i < width; ++i) in[n - width - 1 + i] = (value >> i) & 1U;
    in[n - 1] = last;
    return Decode(Scan(false, in), code, width, wait);
  }
  static IoResult Decode(const std::vector<bool>& out, unsigned code, unsigned width, unsigned wait) {
    IoResult r;
    r.echoOk = Value(out, 1, 4) == code;
    for (unsigned i = 5; i < 5 + wait && i < out.size(); ++i) {
      if (!out[i]) {
        r.ack = true;
        r.ackAt = static_cast<int>(i);
        r.value = static_cast<uint32_t>(Value(out, i + 1, width));
        break;
      }
    }
    return r;
  }
  uint32_t Read(unsigned code, uint32_t addr, unsigned width = 32) {
    Io(1, 32, addr);
    IoResult r = Io(code, width);
    EXPECT_TRUE(r.ack && r.echoOk) << "code " << code << " at 0x" << std::hex << addr;
    return r.value;
  }
  uint16_t Status() {
    IoResult r = Io(11, 16);
    EXPECT_TRUE(r.ack);
    return static_cast<uint16_t>(r.value);
  }
  void Unlock() {
    for (uint32_t w : kMakerKey) EXPECT_TRUE(Io(4, 32, w).ack);
  }

  Model model;
};

}  // namespace sim::test
