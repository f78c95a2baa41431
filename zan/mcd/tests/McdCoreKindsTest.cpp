// The independent C client (tests/c_client/mcd_c_client.c) against every core kind the library
// offers, one row per kind: the Cortex-M4 and M0 boards, the 32-bit family's 1.3 and 1.6 cores
// and the first core of its second-generation two-core part, the 16-bit core and the 8-bit core.
// Each row runs the client's "checks" session: a stop and at once the whole register map read and
// written back, a step and a run; then the requests that must be refused, each with an error
// code and text. The kinds' full sessions run in mcd_zan_tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "zan/mcd/tests/McdLomaRig.h"

namespace {

struct McdKind {
  const char* name;
  const char* board;
  const char* accHw;
  uint32_t registers;
  const char* unmapped;  // an address no memory answers
  const char* key;       // the device key text ("" for none)
  const char* from;      // a board line to replace, or null
  const char* to;
};

// The second-generation part's key as the library's device key text carries it: three words.
constexpr const char* kKindsKeyText = "0x11223344 0x55667788 0x99AABBCC";

const McdKind kKinds[] = {
    {"CortexM4", "cortex-m4.ini", "ZAN JTAG SIM SIMJ0001", 57, "0x60000000", "", nullptr, nullptr},
    {"CortexM0", "cortex-m0.ini", "ZAN JTAG SIM SIMJ0001", 24, "0x60000000", "", nullptr, nullptr},
    {"Zircel13", "zr13.ini", "ZAN JTAG over USB SIM SIMZ0013", 40, "0x30000000", "", nullptr, nullptr},
    {"Zircel16", "zr16-first.ini", "ZAN JTAG over USB SIM SIMZ0016", 40, "0x30000000", "", "idcode=0x0145C083",
     "idcode=0x0140C083"},
    {"Zircel2", "zr2-dual.ini", "ZAN JTAG over USB SIM SIMZ0022", 40, "0x30000000", kKindsKeyText,
     "key=0x11223344,0x55667788,0x99AABBCC,0xDDEEFF00", "key=0x11223344,0x55667788,0x99AABBCC,0x00000000"},
    {"Core16", "pemrel.ini", "ZAN JTAG over USB SIM SIMP0001", 19, "0x400000", "", nullptr, nullptr},
    {"Core8", "bravel.ini", "ZAN JTAG over USB SIM SIMB0001", 1, "0x60000", "", nullptr, nullptr},
};

class McdKinds : public McdLomaRig, public ::testing::WithParamInterface<McdKind> {
 protected:
  std::string BoardText() override {
    std::string text = sim::test::BoardFileText(GetParam().board);
    if (GetParam().from) {
      const size_t at = text.find(GetParam().from);
      if (at != std::string::npos) text.replace(at, std::string(GetParam().from).size(), GetParam().to);
    }
    return text;
  }

  // The client's lines from "open core" on, and its exit status.
  std::vector<std::string> RunClient(const std::string& mode, int* status) {
    const McdKind& k = GetParam();
    std::string command = std::string(KRV_TEST_BIN_DIR) + "/mcd_c_client " + KRV_BIN_DIR + "/mcdxzan.so LOMA '" +
                          k.accHw + "' 1000000 " + mode;
    if (*k.key) command += std::string(" '") + k.key + "'";
    const std::vector<std::string> lines = McdCommandLines(command, status);
    const auto at = std::find(lines.begin(), lines.end(), "open core");
    return std::vector<std::string>(at, lines.end());
  }
};

std::string KindName(const ::testing::TestParamInfo<McdKind>& info) { return info.param.name; }
void PrintTo(const McdKind& kind, std::ostream* os) { *os << kind.name; }

}  // namespace

TEST_P(McdKinds, StopThenRegistersStepAndRunAtOnceAndEveryBadRequestRefused) {
  ASSERT_NO_FATAL_FAILURE(StartLoma());
  const McdKind& k = GetParam();
  int status = -1;
  const std::vector<std::string> lines = RunClient(std::string("checks ") + k.unmapped, &status);
  const std::string all = [&] {
    std::string s;
    for (const std::string& line : lines) s += line + "\n";
    return s;
  }();
  const std::string n = std::to_string(k.registers);
  const std::vector<std::string> head = {
      "open core",
      "registers " + n + " read " + n + " written back " + n,
      "step after stop",
  };
  ASSERT_GE(lines.size(), head.size() + 2) << all;
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + head.size()), head) << all;
  // The run started: the core left debug state (a Cortex-M core running the board's erased flash
  // locks up, 256).
  const std::string run = lines[head.size()];
  EXPECT_TRUE(run == "run state 1" || run == "run state 256") << all;
  EXPECT_EQ(lines[head.size() + 1], "stop state 3") << all;
  // Every refusal: result 3, a code and a text.
  const char* const refusals[] = {"null list",
                                  "null transactions",
                                  "unmapped address",
                                  "huge register read",
                                  "huge memory read",
                                  "null state",
                                  "unknown register group",
                                  "null register count",
                                  "unknown trigger state",
                                  "unknown trigger removal",
                                  "null trigger",
                                  "unknown reset class"};
  for (const char* name : refusals) {
    const std::string prefix = std::string("bad ") + name + " 3 error ";
    const auto line =
        std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
    ASSERT_NE(line, lines.end()) << name << "\n" << all;
    const std::string rest = line->substr(prefix.size());
    const size_t space = rest.find(' ');
    ASSERT_NE(space, std::string::npos) << *line;
    EXPECT_NE(std::stoul(rest.substr(0, space)), 0u) << *line;
    EXPECT_FALSE(rest.substr(space + 1).empty()) << *line;
  }
  // A list without transactions asks for nothing: it succeeds with nothing done.
  EXPECT_NE(all.find("\nzero transactions 0 done 0\n"), std::string::npos) << all;
  EXPECT_EQ(lines.back(), "exit") << all;
  EXPECT_EQ(status, 0) << all;
}

INSTANTIATE_TEST_SUITE_P(EveryCoreKind, McdKinds, ::testing::ValuesIn(kKinds), KindName);
