// Every program the build installs follows the suite's one rule, run as a user runs it: `--help`
// prints the usage on standard output and exits 0; an unknown switch is named on standard error,
// followed by the usage, and exits 2; a folder or an empty file where a file is expected is
// refused with one line. None of these starts or stops anything: a broker of the test's own runs
// throughout and lists no server afterwards.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "tests/support/ProcessRig.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// The programs of the build, each run from the build's bin folder.
const std::vector<std::string> kPrograms = {
    "krvhost", "register", "krvadmin", "probeupdate", "krvsim", "krvsimgen", "krvdatgen", "zan_hub", "LOMA",
    "LOMA_Console", "zan_server_jtag_over_usb_chip", "zan_server_usb11_jtag_over_usb_box",
    "zan_server_usb11_jtag_over_sorbin", "zan_stop", "zan_perfmeter"};
// Programs of the bin folder that only the tests run (helpers of a test program) or the build
// runs on its own sources: not the suite's programs.
const std::set<std::string> kNotInstalled = {"krvrc", "krvwin_message_only", "zsl_test_server", "mcd_c_client",
                                             "regtest_recorder"};

std::string Bin(const std::string& program) { return std::string(KRV_BIN_DIR) + "/" + program; }

size_t Lines(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

class ProgramRuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(broker_.Start()) << "the test's broker did not start";
    pid_ = krvtest::BrokerPid(broker_.port);
  }
  void TearDown() override {
    // Nothing was stopped and nothing registered.
    EXPECT_EQ(krvtest::BrokerPid(broker_.port), pid_) << "the broker was ended or replaced";
    std::vector<zan_server_info> list;
    EXPECT_TRUE(krvtest::BrokerList(broker_.port, 1, &list));
    EXPECT_TRUE(list.empty()) << zan_text(list.front().name) << " registered with the broker";
  }

  // Runs `args` in `folder` (empty: the test's own), bounded: a program that would serve instead
  // of ending is killed at the bound and fails the case.
  krvtest::ProgramRun Run(const std::vector<std::string>& args, const std::string& folder = {}) {
    return krvtest::RunProgramIn(args, work_.Path(), 30, folder.empty() ? work_.Path() : folder);
  }

  krvtest::Broker broker_;
  uint32_t pid_ = 0;
  TempDir work_;
};

TEST_F(ProgramRuleTest, EveryProgramOfTheBinFolderIsInTheTable) {
  for (const auto& entry : fs::directory_iterator(KRV_BIN_DIR)) {
    const std::string name = entry.path().filename().string();
    if (!entry.is_regular_file() || access(entry.path().c_str(), X_OK) != 0 || name.find('.') != std::string::npos)
      continue;
    EXPECT_TRUE(std::find(kPrograms.begin(), kPrograms.end(), name) != kPrograms.end() || kNotInstalled.count(name))
        << name << " is a program of the build that this table does not run";
  }
}

TEST_F(ProgramRuleTest, HelpPrintsTheUsageAndUnknownSwitchesAreNamed) {
  for (const std::string& program : kPrograms) {
    SCOPED_TRACE(program);
    const krvtest::ProgramRun help = Run({Bin(program), "--help"});
    EXPECT_EQ(help.code, 0) << help.err;
    EXPECT_NE(help.out.find("usage"), std::string::npos) << help.out;
    EXPECT_EQ(help.err, "");

    const krvtest::ProgramRun bogus = Run({Bin(program), "--no-such-switch"});
    EXPECT_EQ(bogus.code, 2) << bogus.out << bogus.err;
    EXPECT_EQ(bogus.out, "");
    const std::string first = bogus.err.substr(0, bogus.err.find('\n'));
    EXPECT_NE(first.find("--no-such-switch"), std::string::npos) << bogus.err;
    EXPECT_NE(bogus.err.find("usage"), std::string::npos) << bogus.err;
  }
}

TEST_F(ProgramRuleTest, AFolderOrAnEmptyFileWhereAFileIsExpectedIsRefusedInOneLine) {
  const std::string folder = work_.Path() + "/a-folder";
  const std::string empty = work_.Path() + "/empty.ini";
  fs::create_directories(folder);
  std::ofstream(empty).close();
  const std::string out = work_.Path() + "/generated";
  // A server's configuration file that is a folder, in the server's working folder.
  TempDir serverFolder;
  fs::create_directories(serverFolder.Path() + "/zan_server_config.ini");

  struct Row {
    std::vector<std::string> args;
    std::string folder;  // the working folder, empty: the test's
    int code;
    std::string says;
  };
  const std::string cfg = std::string(KRV_BIN_DIR "/../share") + "/Targets/cm-sim.cfg";
  const std::vector<Row> rows = {
      {{Bin("krvhost"), "-t", folder, "checksum", std::string(KRV_BIN_DIR "/../share") + "/examples/cm-sim-demo.hex"},
       "", 4, folder + ": is a folder"},
      {{Bin("krvhost"), "-t", cfg, "program", folder}, "", 4, folder + ": is a folder"},
      {{Bin("krvsim"), "--board", folder}, "", 1, "is a folder"},
      {{Bin("krvsim"), "--board", "/"}, "", 1, "is a folder"},
      {{Bin("krvsim"), "--board", empty}, "", 1, "is empty"},
      {{Bin("krvsimgen"), "--board", folder, "--name", "x", "--out", out}, "", 1, "is a folder"},
      {{Bin("krvdatgen"), "--in", folder, "--out", out + ".dat"}, "", 1, "is a folder"},
      {{Bin("krvdatgen"), "--in", empty, "--out", out + ".dat"}, "", 1, "is empty"},
      {{Bin("LOMA")}, serverFolder.Path(), 2, "zan_server_config.ini is a folder"},
      {{Bin("zan_server_jtag_over_usb_chip")}, serverFolder.Path(), 2, "zan_server_config.ini is a folder"},
      {{Bin("zan_server_usb11_jtag_over_usb_box")}, serverFolder.Path(), 2, "zan_server_config.ini is a folder"},
  };
  for (const Row& row : rows) {
    std::string line;
    for (const std::string& a : row.args) line += a + " ";
    SCOPED_TRACE(line);
    const krvtest::ProgramRun run = Run(row.args, row.folder);
    EXPECT_EQ(run.code, row.code) << run.out << run.err;
    EXPECT_EQ(Lines(run.err), 1u) << run.err;
    EXPECT_NE(run.err.find(row.says), std::string::npos) << run.err;
  }
  EXPECT_FALSE(fs::exists(out)) << "krvsimgen wrote files from a folder";
  EXPECT_FALSE(fs::exists(out + ".dat")) << "krvdatgen wrote a file from a folder";
}

// krvhost refuses a run whose log would overwrite one of its inputs, before it writes anything.
TEST_F(ProgramRuleTest, ALogOverAnInputIsRefusedAndBothFilesStayAsTheyWere) {
  const std::string image = work_.Path() + "/app.hex", config = work_.Path() + "/board.cfg";
  const std::string imageText = ":0400000001020304F2\n:00000001FF\n", configText = "[Main]\nSignature=ZEB_TARGBASE_1.0\n";
  std::ofstream(image) << imageText;
  std::ofstream(config) << configText;
  const struct {
    std::vector<std::string> args;
    std::string says;
  } rows[] = {
      {{"-t", config, "--log", image, "program", image}, "--log " + image + " is the run's input " + image},
      {{"-t", config, "--log", config, "erase"}, "--log " + config + " is the run's input " + config},
      {{"-t", config, "--log", work_.Path() + "/./board.cfg", "erase"}, "is the run's input " + config},
  };
  for (const auto& row : rows) {
    std::vector<std::string> args = {Bin("krvhost")};
    args.insert(args.end(), row.args.begin(), row.args.end());
    const krvtest::ProgramRun run = Run(args);
    EXPECT_EQ(run.code, 2) << run.err;
    EXPECT_EQ(Lines(run.err), 1u) << run.err;
    EXPECT_NE(run.err.find(row.says), std::string::npos) << run.err;
    EXPECT_EQ(ReadAll(image), imageText);
    EXPECT_EQ(ReadAll(config), configText);
  }
}

// zan_stop says what it found: no broker on its port is nothing to stop (exit 0, a line on
// standard output); a port held by something else is not ended (exit 1, one line).
TEST_F(ProgramRuleTest, ZanStopSaysWhatItFoundAndStopsNothingElse) {
  krvtest::PortClaim claim;
  const uint16_t free = krvtest::FreePort(&claim);
  {
    ScopedEnv port("ZAN_HUB_PORT", std::to_string(free));
    const krvtest::ProgramRun none = Run({Bin("zan_stop")});
    EXPECT_EQ(none.code, 0) << none.err;
    EXPECT_NE(none.out.find("no broker runs on port " + std::to_string(free)), std::string::npos) << none.out;
    EXPECT_EQ(none.err, "");

    int listener = zan_listen_tcp("127.0.0.1", free);
    ASSERT_GE(listener, 0);
    const krvtest::ProgramRun other = Run({Bin("zan_stop")});
    zan_close_socket(listener);
    EXPECT_EQ(other.code, 1);
    EXPECT_EQ(Lines(other.err), 1u) << other.err;
    EXPECT_NE(other.err.find("is held by a program that is not the broker"), std::string::npos) << other.err;
  }
  ScopedEnv bad("ZAN_HUB_PORT", "abc");
  const krvtest::ProgramRun abc = Run({Bin("zan_stop")});
  EXPECT_EQ(abc.code, 2);
  EXPECT_EQ(Lines(abc.err), 1u) << abc.err;
  EXPECT_NE(abc.err.find("ZAN_HUB_PORT=abc is not a port number"), std::string::npos) << abc.err;
}

}  // namespace
