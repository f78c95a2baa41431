// Each generated board as a user gets it: the build's files of the board (build/share/<board>)
// used as they are, a private registry and the installation registered by `register`, the device
// access installation (the broker and LOMA where a target interface starts them), no broker or
// server started by the test, krvsim on the generated board file, and krvhost on the generated
// target configuration: program, verify and checksum of the board's example image, the flash
// compared with objcopy's image of it, one byte changed behind the job's back caught by verify
// (exit 3). Afterwards nothing of the run is left running and the generated files are byte for
// byte what the build wrote. The rows are grouped into several programs (KRV_SHIPPED_GROUP), each
// registering once.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/registry/Registry.h"
#include "sim/tests/SimBoard.h"
#include "tests/mainjob/MainJobShared.h"
#include "tests/support/ProcessRig.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/SerialPortPin.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TempDir.h"

namespace shipped_test {

// One row of the table: a generated board (its folder below build/share and its name).
struct Row {
  const char* group;  // the test program that runs the row
  const char* board;
  const char* folder;    // below build/share: "" for the default board
  bool driver = true;    // false: no job runs on the board here (`why` says why)
  bool checksum = true;  // the target's flash modules compute checksums
  bool readBack = true;  // verify --read: the flash can be read back
  char erased = '\xFF';  // what erased flash reads
  const char* why = "";
};

// Every generated board.
inline const std::vector<Row>& Rows() {
  static const std::vector<Row> rows = {
      {"cortex", "cm-sim", ""},
      {"cortex", "cm-sim-areas", "cm-sim-areas"},
      {"cortex2", "cm-sarna", "cm-sarna"},
      {"cortex2", "cm-sarnb", "cm-sarnb"},
      {"zr2", "zr2-multi", "zr2-multi"},
      {"zr2", "zr2-zrsb", "zr2-zrsb"},
      {"zrnewer", "zr-newer", "zr-newer"},
      {"zrnewer", "zr-newer-ptm", "zr-newer-ptm"},
      {"zrfirst", "zr16-first", "zr16-first"},
      {"zrfirst", "zr13", "zr13", false, false, false, '\xFF', "the board plays no flash driver"},
      {"zrfirst", "zr131", "zr131", false, false, false, '\xFF', "the board plays no flash driver"},
      {"ostrel", "pemrel", "pemrel"},
      {"ostrel", "fennic", "fennic"},
      {"ostrel2", "fennic-l", "fennic-l"},
      {"ostrel2", "ostreld-otp", "ostreld-otp"},
      {"serial", "skiff-ostrelx", "skiff-ostrelx"},
      {"serial", "skiff-fennic", "skiff-fennic"},
      {"serial2", "skiff-zircel", "skiff-zircel"},
      {"serial2", "skiff-ppc", "skiff-ppc"},
      {"serial3", "skiff-cortexm", "skiff-cortexm"},
      {"serial3", "skiff-sarna", "skiff-sarna"},
      {"pin", "skiff-fennic-pin", "skiff-fennic-pin"},
      {"pin", "skiff-sarna-pin", "skiff-sarna-pin"},
      {"pin", "skiff-ppc-cd", "skiff-ppc-cd", false, false, false, '\xFF',
       "its monitor is reached through the communication-device probe, not a port of the machine"},
      {"bravel", "bravel-bsl", "bravel-bsl", true, false, false, '\0'},
  };
  return rows;
}

inline std::vector<Row> RowsOf(const std::string& group) {
  std::vector<Row> rows;
  for (const Row& row : Rows())
    if (group == row.group) rows.push_back(row);
  return rows;
}

inline std::string PrintRow(const ::testing::TestParamInfo<Row>& info) {
  std::string name = info.param.board;
  for (char& c : name)
    if (c == '-') c = '_';
  return name;
}

using HostResult = mainjob_test::ProgramRun;

// Every file below a folder with its bytes.
inline std::map<std::string, std::string> Snapshot(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) files[entry.path().string()] = mainjob_test::ReadFile(entry.path().string());
  return files;
}

class ShippedBoardTest : public ::testing::TestWithParam<Row> {
 protected:
  std::string Share() const {
    const std::string folder = GetParam().folder;
    return std::string(KRV_BIN_DIR) + "/../share" + (folder.empty() ? "" : "/" + folder);
  }
  std::string Name() const { return GetParam().board; }
  std::string Cfg() const { return Share() + "/Targets/" + Name() + ".cfg"; }
  std::string Demo() const { return Share() + "/examples/" + Name() + "-demo.hex"; }

  // One registration by `register` for the rows of the program: a private registry and HOME.
  static inline std::optional<ScopedEnv> registryEnv_, homeEnv_, configEnv_;
  static void SetUpTestSuite() {
    user_ = new TempDir;
    registryEnv_.emplace("KRV_REGISTRY_DIR", user_->Path() + "/registry");
    homeEnv_.emplace("HOME", user_->Path() + "/home");
    configEnv_.emplace("XDG_CONFIG_HOME", user_->Path() + "/home/.config");
    std::filesystem::create_directories(user_->Path() + "/registry");
    std::filesystem::create_directories(user_->Path() + "/home/.config");
  }
  static void TearDownTestSuite() {
    configEnv_.reset();
    homeEnv_.reset();
    registryEnv_.reset();
    delete user_;
    user_ = nullptr;
    registered_ = false;
  }

  void SetUp() override {
    if (!GetParam().driver) GTEST_SKIP() << Name() << " is programmed nowhere here: " << GetParam().why;
    generated_ = Snapshot(Share());
    if (!registered_) {
      const HostResult reg = Run({KRV_BIN_DIR "/register", "/s", KRV_BIN_DIR});
      ASSERT_EQ(reg.code, 0) << reg.out << reg.err;
      registered_ = true;
    }
    // The device access installation: the broker where a server starts it, LOMA where a target
    // interface starts it, and the broker's list of the servers it may start.
    broker_.ProvideForServers();
    std::filesystem::create_directories(broker_.home.Path() + "/servers/LOMA");
    std::filesystem::create_symlink(KRV_BIN_DIR "/LOMA", broker_.home.Path() + "/servers/LOMA/LOMA");
    std::ofstream(broker_.home.Path() + "/zanhpas/zan_hub.ids") << "LOMA\n";
    // The suite's settings of this user: the board's krv.ini (driver library, target database).
    ASSERT_NO_FATAL_FAILURE(mainjob_test::SetSuiteString(HKEY_CURRENT_USER, "ZebIni", Share() + "/krv.ini"));
  }

  void TearDown() override {
    if (!GetParam().driver) return;
    sim_.Stop();
    // The servers and the broker the first server started end on request, as `make run` ends them.
    const HostResult stop = Run({KRV_BIN_DIR "/zan_stop"});
    EXPECT_EQ(stop.code, 0) << stop.out << stop.err;
    EXPECT_TRUE(krvtest::WaitFor([&] { return LeftRunning().empty(); }, 20000))
        << "still running: " << ::testing::PrintToString(LeftRunning());
    broker_.Stop();
    EXPECT_TRUE(Snapshot(Share()) == generated_) << "a generated file of " << Share() << " changed";
  }

  // The programs of the device access installation still running.
  std::vector<std::string> LeftRunning() const {
    std::vector<std::string> left;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
      const std::string pid = entry.path().filename().string();
      if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
      std::ifstream cmdline(entry.path() / "cmdline", std::ios::binary);
      std::string program;
      std::getline(cmdline, program, '\0');
      if (program.rfind(broker_.home.Path() + "/", 0) == 0) left.push_back(pid + " " + program);
    }
    return left;
  }

  // Starts krvsim on the generated board file (or on `boardFile`, a form of it); a serial board's
  // pseudo-terminal becomes the COM port its configuration names (the user's serial port list).
  void StartBoard(const std::string& boardFile = "") {
    ASSERT_TRUE(sim_.Start(boardFile.empty() ? Share() + "/sim/" + Name() + ".ini" : boardFile, root_.Path()))
        << sim_.error;
    if (sim_.serialPath.empty()) return;
    const std::string cfg = mainjob_test::ReadFile(Cfg());
    const size_t at = cfg.find("PortSel=COM");
    ASSERT_NE(at, std::string::npos) << "a serial board's configuration names its COM port";
    ASSERT_TRUE(PinComPort(cfg.substr(at + 8, cfg.find_first_of("\r\n", at) - at - 8), sim_.serialPath));
  }

  HostResult Run(const std::vector<std::string>& args) { return krvtest::RunProgramIn(args, root_.Path()); }
  HostResult Host(const std::vector<std::string>& args) {
    std::vector<std::string> all = {KRV_BIN_DIR "/krvhost", "-t", Cfg()};
    all.insert(all.end(), args.begin(), args.end());
    return Run(all);
  }

  std::string Control(const std::string& command) {
    if (control_.Fd() < 0 && !control_.Connect(sim_.controlPort)) return "error: cannot connect";
    const std::string line = command + "\n";
    std::string answer;
    if (!control_.SendAll(line.data(), line.size()) || !control_.ReadLine(&answer)) return "error: no answer";
    return answer;
  }

  // The board's flash, with its base address.
  std::string FlashDump(uint32_t* base) {
    const std::string path = root_.Path() + "/flash.bin";
    const std::string answer = Control("flash-dump " + path);
    unsigned long long b = 0, size = 0;
    if (std::sscanf(answer.c_str(), "ok base=%llx size=%llx", &b, &size) != 2) {
      ADD_FAILURE() << "flash-dump: " << answer;
      return {};
    }
    *base = static_cast<uint32_t>(b);
    return mainjob_test::ReadFile(path);
  }

  // objcopy's image of the example from its lowest address up to the flash end (the gaps read
  // erased), and that address.
  std::string ObjcopyImage(uint32_t flashEnd, uint32_t* lowest) {
    const std::string path = root_.Path() + "/objcopy.bin";
    const std::string command = "objcopy -I ihex -O binary --gap-fill " +
                                std::to_string(static_cast<uint8_t>(GetParam().erased)) + " --pad-to " +
                                std::to_string(flashEnd) + " '" + Demo() + "' '" + path + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    const std::string bytes = mainjob_test::ReadFile(path);
    *lowest = flashEnd - static_cast<uint32_t>(bytes.size());
    return bytes;
  }

  // The whole row: program, the flash against objcopy's image, verify, checksum, verify --read,
  // and one changed byte caught by verify.
  void ProgramVerifyChecksumAsShipped() {
    const Row& row = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartBoard());
    const std::string log = root_.Path() + "/korvan.log";
    HostResult r = Host({"--log", log, "--log-level", "100", "program", Demo()});
    ASSERT_EQ(r.code, 0) << r.out << r.err << "\nLOG:\n" << mainjob_test::ReadFile(log);
    EXPECT_NE(r.out.find("programmed " + Demo()), std::string::npos) << r.out;

    uint32_t base = 0, lowest = 0;
    std::string flash = FlashDump(&base);
    ASSERT_FALSE(flash.empty());
    const std::string image = ObjcopyImage(base + static_cast<uint32_t>(flash.size()), &lowest);
    ASSERT_GE(lowest, base);
    const size_t first = lowest - base;
    EXPECT_TRUE(flash.substr(first) == image) << "the flash differs from objcopy's image of " << Demo();
    EXPECT_EQ(flash.substr(0, first), std::string(first, row.erased));

    r = Host({"verify", Demo()});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    if (row.checksum) {
      r = Host({"checksum", Demo()});
      EXPECT_EQ(r.code, 0) << r.out << r.err;
      EXPECT_NE(r.out.find("checksum: target "), std::string::npos) << r.out;
    }
    if (!row.readBack) {
      // A flash that cannot be read back is named so, not by the module parameter --read sets.
      r = Host({"verify", "--read", Demo()});
      EXPECT_EQ(r.code, 2) << r.out << r.err;
      EXPECT_NE(r.err.find("krvhost: verify --read: the flash of this target cannot be read back"), std::string::npos)
          << r.err;
      EXPECT_EQ(r.err.find("VerifyByCrc"), std::string::npos) << r.err;
    }

    // One byte of the image changed in the flash behind the job's back.
    flash[first] = static_cast<char>(flash[first] ^ 0x01);
    const std::string changed = root_.Path() + "/changed.bin";
    std::ofstream(changed, std::ios::binary | std::ios::trunc) << flash;
    ASSERT_EQ(Control("flash-load " + changed), "ok");
    r = Host({"verify", Demo()});
    EXPECT_EQ(r.code, 3) << r.out << r.err;
  }

  static inline TempDir* user_ = nullptr;
  static inline bool registered_ = false;
  TempDir root_;
  krvtest::Broker broker_;  // the device access installation; never started by the test
  krvtest::SimProcess sim_;
  sim::test::TcpLink control_;
  std::map<std::string, std::string> generated_;
};

}  // namespace shipped_test
