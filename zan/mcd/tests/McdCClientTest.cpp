// mcdxzan.so as a debugger sees it: the independent C client loads it with dlopen, finds every
// export by name and walks a session against LOMA on krvsim's Cortex-M4 and Cortex-M0 boards,
// driving the core (registers, memory, stop, a software trigger, a step, resets); the library's
// dynamic symbol table holds exactly the 55 exports.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/OutsideTool.h"
#include "zan/mcd/tests/McdLomaRig.h"

namespace {

// The name contains spaces, so RunClient wraps it in single quotes to pass it as one argument.
constexpr const char* kClientAccHw = "ZAN JTAG SIM SIMJ0001";

// One transcript serves both boards: Expected takes the four texts that differ and fixes the rest.
// A test must start LOMA before RunClient, since the client connects to that running server.
class McdCClient : public McdLomaRig {
 protected:
  std::vector<std::string> RunClient(int* status) {
    // The 1000000 passed here comes back in the transcript as McdAccHw.Frequency, so the two must
    // change together.
    const std::string command = std::string(KRV_TEST_BIN_DIR) + "/mcd_c_client " + KRV_BIN_DIR + "/mcdxzan.so LOMA '" +
                                kClientAccHw + "' 1000000 core";
    return McdCommandLines(command, status);
  }
  // The session's lines for a board whose device has this IDCODE, name and core.
  std::vector<std::string> Expected(const std::string& id, const std::string& device, const std::string& core,
                                    const std::string& registers) {
    // The tests compare this list whole and in order, so a line added, dropped or moved in the
    // client fails both boards. The step line follows from the trigger line: 0x20000120 plus one
    // 2-byte Thumb instruction gives 0x20000122.
    return {
        "exports 55 of 55",
        "initialize 1.1 SPRINT Release implementation 1.7.0 Quendra Technologies Aug  9 2013",
        "startable servers 0",
        "running server LOMA \"" + std::string(kClientAccHw) + "\"",
        "open server localhost",
        "configuration McdHostName=\"localhost\"",
        "configuration McdServerName=\"LOMA\"",
        "configuration McdExitIfLastClient=true",
        "configuration McdAccHw=\"" + std::string(kClientAccHw) + "\"",
        "configuration McdAccHw.AutoDetect=true",
        "configuration McdAccHw.DeviceId=" + id,
        "configuration McdAccHw.Device=\"" + device + "\"",
        "configuration McdAccHw.Frequency=1000000",
        "configuration McdAccHw.PostRstDelay=700",
        "systems 1 \"Real HW\"",
        "device \"" + device + "\" " + id + " on \"" + std::string(kClientAccHw) + "\"",
        "core \"" + core + "\" type 40",
        "open core",
        registers,
        "register group 1 3 error 5185 Only group 0 exists.",
        "memory 4096 equal",
        "register while running 3 error 8448 Core registers can only be accessed while the core is in debug state",
        "stopped state 3 event 0x10",
        "trigger 0x51C00000 hit: event 0x8 trigger 0x51C00000 pc 0x20000120",
        "step pc 0x20000122",
        "reset and halt state 3",
        "reset class 1 3 error 258 Parameter passed is not correct",
        "close core",
        "close server",
        "exit",
    };
  }
};

class McdCClientM0 : public McdCClient {
 protected:
  const char* Board() override { return "cortex-m0.ini"; }
};

}  // namespace

TEST_F(McdCClient, WalksASessionOnTheCortexM4Board) {
  // A fatal failure inside StartLoma returns only from that helper; the macro also ends the test,
  // which would otherwise run the client without a server.
  ASSERT_NO_FATAL_FAILURE(StartLoma());
  // Starts at -1 so that a status never filled in cannot pass as exit code 0.
  int status = -1;
  const std::vector<std::string> lines = RunClient(&status);
  EXPECT_EQ(lines, Expected("0x0411F083", "SarnB-Family", "Core 0: Cortex M4", "registers 57 in \"SarnB registers\""));
  EXPECT_EQ(status, 0);
  // What the client wrote is what the simulated RAM holds.
  const std::vector<uint8_t> ram = Peek(0x20000000, 256);
  ASSERT_EQ(ram.size(), 256u);
  // The pattern must match the client's. The cast wraps it at 256: index 36 gives 255, index 37
  // gives 262, stored as 6. As 7 is odd, all 256 values differ, so a shifted or swapped byte
  // shows.
  for (size_t i = 0; i < ram.size(); ++i) EXPECT_EQ(ram[i], static_cast<uint8_t>(i * 7 + 3)) << i;
}

TEST_F(McdCClientM0, WalksASessionOnTheCortexM0Board) {
  ASSERT_NO_FATAL_FAILURE(StartLoma());
  int status = -1;
  const std::vector<std::string> lines = RunClient(&status);
  EXPECT_EQ(lines, Expected("0x0402F083", "SarnA-Family", "Core 0: Cortex M0", "registers 24 in \"SarnA registers\""));
  EXPECT_EQ(status, 0);
}

TEST(McdExports, TheDynamicSymbolTableHoldsExactlyTheExports) {
  KRV_NEED_TOOL(access("/usr/bin/nm", X_OK) == 0, "nm (binutils)");
  int status = -1;
  // --defined-only leaves out symbols the library imports, which would break the equality below.
  const std::vector<std::string> lines =
      McdCommandLines(std::string("nm -D --defined-only ") + KRV_BIN_DIR + "/mcdxzan.so 2>/dev/null", &status);
  ASSERT_EQ(status, 0);
  std::set<std::string> names;
  // The name follows the last space of an nm line. Names are not filtered by prefix, so a leaked
  // internal symbol fails the test too.
  for (const std::string& line : lines) names.insert(line.substr(line.rfind(' ') + 1));
  std::ifstream map(std::string(KRV_SOURCE_DIR) + "/zan/mcd/mcdxzan.map");
  std::set<std::string> expected;
  // Splitting at whitespace turns "mcd_initialize_f;" into the bare name and skips braces and
  // keywords.
  for (std::string word; map >> word;) {
    if (word.rfind("mcd_", 0) != 0) continue;
    if (word.back() == ';') word.pop_back();
    expected.insert(word);
  }
  // An unreadable map leaves the set empty and fails here.
  EXPECT_EQ(expected.size(), 55u);
  EXPECT_EQ(names, expected);
}
