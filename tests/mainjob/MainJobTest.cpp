// The main job end to end: krvhost as a process, on the generated files of the simulated board,
// with the components registered in a private registry, a private broker and device access
// installation, and krvsim as the probe and board. Each test reads krvhost's exit code, its
// stdout and stderr, and the board's state over krvsim's control channel.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry/Registry.h"
#include "sim/tests/SimBoard.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/ComponentRegistry.h"
#include "tests/support/ProcessRig.h"
#include "tests/support/TempDir.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

const std::string kShare = std::string(KRV_BIN_DIR) + "/../share";
const std::string kDemo = kShare + "/examples/cm-sim-demo.hex";
constexpr const char* kSuiteKey = "Software\\Quendra\\Korvan4\\4.5";

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

void SetRegistryString(HKEY root, const char* name, const std::string& value) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyEx(root, kSuiteKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>(value.size() + 1)),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

// One krvhost run: its exit code (-1 when it did not end within the bound), stdout and stderr.
struct HostRun {
  int code = -1;
  std::string out, err;
  double seconds = 0;
};

class MainJobTest : public sim::test::SimBoard {
 protected:
  void SetUp() override {
    SimBoard::SetUp();
    if (HasFatalFailure()) return;
    setenv("HOME", home_.Path().c_str(), 1);
    for (const char* module : {"krvutils.so", "targbase.so", "krvtarg.so", "armjtag.so", "korvan.so"})
      ASSERT_NE(registry_.Register(std::string(KRV_BIN_DIR) + "/" + module), nullptr) << registry_.error;
    ASSERT_NO_FATAL_FAILURE(SetRegistryString(HKEY_LOCAL_MACHINE, "Path", KRV_BIN_DIR));
    ASSERT_NO_FATAL_FAILURE(SetRegistryString(HKEY_CURRENT_USER, "ZebIni", kShare + "/krv.ini"));
    ASSERT_TRUE(broker_.Start());
    std::filesystem::create_directories(broker_.home.Path() + "/servers/LOMA");
    std::filesystem::create_symlink(KRV_BIN_DIR "/LOMA", broker_.home.Path() + "/servers/LOMA/LOMA");
    cfg_ = work_.Path() + "/cm-sim.cfg";
    std::filesystem::copy_file(kShare + "/Targets/cm-sim.cfg", cfg_);
    cfgText_ = ReadFile(cfg_);
  }
  void TearDown() override {
    // No run may change the target configuration.
    EXPECT_EQ(ReadFile(cfg_), cfgText_);
    SimBoard::TearDown();
  }

  // Starts krvhost with its output in files of the work folder; answers its pid.
  pid_t StartHost(const std::vector<std::string>& args) {
    ++runs_;
    outPath_ = work_.Path() + "/out" + std::to_string(runs_) + ".txt";
    errPath_ = work_.Path() + "/err" + std::to_string(runs_) + ".txt";
    std::vector<std::string> all = {KRV_BIN_DIR "/krvhost", "-t", cfg_};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    started_ = Clock::now();
    return pid;
  }
  // Waits for the run (bounded) and collects what it wrote.
  HostRun Finish(pid_t pid, int boundSeconds = 120) {
    HostRun run;
    int status = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(boundSeconds);
    while (pid > 0) {
      const pid_t done = waitpid(pid, &status, WNOHANG);
      if (done == pid) {
        run.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        break;
      }
      if (Clock::now() > deadline) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        ADD_FAILURE() << "krvhost did not end within " << boundSeconds << " s";
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    run.seconds = std::chrono::duration<double>(Clock::now() - started_).count();
    run.out = ReadFile(outPath_);
    run.err = ReadFile(errPath_);
    return run;
  }
  HostRun Host(const std::vector<std::string>& args) { return Finish(StartHost(args)); }

  // Restarts krvsim on the default board with texts of the board file replaced.
  void RestartBoard(const std::vector<std::pair<std::string, std::string>>& replace) {
    StopSim();
    std::string text = BoardText();
    for (const auto& [from, to] : replace) {
      const size_t at = text.find(from);
      ASSERT_NE(at, std::string::npos) << from;
      text.replace(at, from.size(), to);
    }
    std::ofstream(boardPath_) << text;
    ASSERT_NO_FATAL_FAILURE(StartSim());
  }

  // The board's flash compared with objcopy's image of the hex file (erased bytes around it).
  void ExpectFlashHolds(const std::string& hex) {
    const std::string dump = work_.Path() + "/flash.bin", image = work_.Path() + "/objcopy.bin";
    ASSERT_EQ(Control("flash-dump " + dump).rfind("ok base=0x00000000 size=0x40000", 0), 0u);
    ASSERT_EQ(std::system(("objcopy -I ihex -O binary --gap-fill 0xFF --pad-to 0x40000 " + hex + " " + image).c_str()),
              0);
    EXPECT_TRUE(ReadFile(dump) == ReadFile(image)) << "the flash differs from objcopy's image of " << hex;
  }
  std::string DriverState(const char* key) { return StateField(Control("state"), key); }

  TempDir home_, work_;
  ComponentRegistry registry_;
  krvtest::Broker broker_;
  std::string cfg_, cfgText_, outPath_, errPath_;
  int runs_ = 0;
  Clock::time_point started_;
};

TEST_F(MainJobTest, EveryCommandAndItsExitCode) {
  HostRun r = Host({"program", kDemo});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("programmed " + kDemo), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("verify: no differences"), std::string::npos) << r.out;
  const size_t at = r.out.find("checksum: target ");
  ASSERT_NE(at, std::string::npos) << r.out;
  EXPECT_EQ(r.out.substr(at + 17, 6), r.out.substr(r.out.find("host ", at) + 5, 6));
  EXPECT_NE(r.err.find("Programming 00000000h"), std::string::npos) << "one progress line per action: " << r.err;
  ExpectFlashHolds(kDemo);

  r = Host({"verify", kDemo});
  EXPECT_EQ(r.code, 0) << r.err;
  r = Host({"checksum", kDemo});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find(", file 0x"), std::string::npos) << r.out;
  r = Host({"empty"});
  EXPECT_EQ(r.code, 3) << r.err;
  EXPECT_NE(r.out.find("not empty"), std::string::npos);

  // Sector 1 alone, then the chip.
  r = Host({"--sectors", "1", "erase"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Peek(0x8000, 4), std::vector<uint8_t>(4, 0xFF));
  EXPECT_NE(Peek(0x0000, 4), std::vector<uint8_t>(4, 0xFF));
  r = Host({"--sectors", "1", "empty"});
  EXPECT_EQ(r.code, 0) << r.err;
  r = Host({"verify", kDemo});
  EXPECT_EQ(r.code, 3) << r.err;
  EXPECT_NE(r.out.find("difference"), std::string::npos) << r.out;
  r = Host({"erase"});
  EXPECT_EQ(r.code, 0) << r.err;
  r = Host({"empty"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find(": empty"), std::string::npos) << r.out;

  // A binary image at an address, programmed without verify.
  const std::string bin = work_.Path() + "/image.bin";
  std::ofstream(bin, std::ios::binary) << std::string("\x11\x22\x33\x44\x55\x66\x77", 7);
  r = Host({"--base", "0x10000", "--no-verify", "program", bin});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Peek(0x10000, 8), (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0xFF}));

  // Usage and setup errors.
  EXPECT_EQ(Host({"flash"}).code, 2);
  EXPECT_EQ(Host({"--sectors", "9", "erase"}).code, 2);
  r = Host({"program", work_.Path() + "/missing.hex"});
  EXPECT_EQ(r.code, 4);
  EXPECT_NE(r.err.find("no such file"), std::string::npos) << r.err;
}

TEST_F(MainJobTest, ProtectionIsLiftedByTheNextJobWhenTheDriverCanDoIt) {
  ASSERT_EQ(Host({"--sectors", "0,2", "protect"}).code, 0);
  EXPECT_EQ(DriverState("sector_prot"), "0,2");
  HostRun r = Host({"program", kDemo});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(DriverState("sector_prot"), "-");
  ExpectFlashHolds(kDemo);

  ASSERT_EQ(Host({"protect"}).code, 0);
  EXPECT_EQ(DriverState("chip_prot"), "1");
  r = Host({"program", kDemo});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(DriverState("chip_prot"), "0");
  ExpectFlashHolds(kDemo);
}

TEST_F(MainJobTest, DriverFailuresAreReportedWithTheirTexts) {
  // Without sector protection among the driver's capabilities a sector protected from outside
  // stays protected, and its erase fails with the driver's text.
  ASSERT_NO_FATAL_FAILURE(RestartBoard({{"caps=0x84DF", "caps=0x845F"}}));
  ASSERT_EQ(Control("fault drv-protect 1"), "ok");
  HostRun r = Host({"--sectors", "1", "erase"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("FLASH protection is active"), std::string::npos) << r.err;

  // Programming over data without erasing first.
  ASSERT_NO_FATAL_FAILURE(RestartBoard({}));
  ASSERT_EQ(Host({"program", kDemo}).code, 0);
  const std::string other = work_.Path() + "/other.hex";
  std::ofstream(other) << ":0400000055555555A8\n:00000001FF\n";  // bits the demo cleared
  r = Host({"--set", "AutoErase=0", "program", other});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("Can't program at address"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("programmed"), std::string::npos);

  // A checksum whose CalcCrc fails is a failure, not a value.
  ASSERT_EQ(Control("fault drv-result CalcCrc 0x8017"), "ok");
  r = Host({"checksum", kDemo});
  EXPECT_EQ(r.code, 1) << r.out << r.err;
  EXPECT_NE(r.err.find("0x910F"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("checksum: target"), std::string::npos);
}

TEST_F(MainJobTest, ACorruptedDriverImageNeverEndsInSuccess) {
  // krvsim runs its driver only when the RAM holds its own image: the host's image differs.
  std::string image = ReadFile(folder_ + "/flashdrv-cm-sim.bin");
  image[image.size() - 1] ^= 0x5A;
  std::ofstream(folder_ + "/corrupt.bin", std::ios::binary) << image;
  ASSERT_NO_FATAL_FAILURE(RestartBoard({{"image=flashdrv-cm-sim.bin", "image=corrupt.bin"}}));
  const HostRun r = Host({"program", kDemo});
  // The driver never answers its Init: the module does not become ready at connect.
  EXPECT_EQ(r.code, 4) << r.err;
  EXPECT_NE(r.err.find("Initializing FLASH driver on target failed (0x910E, FLASH)"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("programmed"), std::string::npos);
}

TEST_F(MainJobTest, CtrlCCancelsASlowChipEraseAndTheNextJobTakesNoStaleResult) {
  ASSERT_EQ(Control("fault drv-slow ChipErase 20000 1"), "ok");
  const pid_t pid = StartHost({"erase"});
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(krvtest::WaitFor([&] { return DriverState("driver") == "busy"; }, 60000));
  const auto interrupted = Clock::now();
  kill(pid, SIGINT);
  const HostRun r = Finish(pid, 30);
  const double seconds = std::chrono::duration<double>(Clock::now() - interrupted).count();
  EXPECT_EQ(r.code, 130) << r.err;
  EXPECT_NE(r.err.find("krvhost: cancelled"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("erased"), std::string::npos) << "a cancelled erase reports no result";
  // The erase takes 20 s; the run ends long before it (the bound leaves room for a loaded machine).
  EXPECT_LT(seconds, 5.0);
  RecordProperty("seconds_from_ctrl_c_to_exit", std::to_string(seconds));

  const HostRun next = Host({"program", kDemo});
  EXPECT_EQ(next.code, 0) << next.err;
  ExpectFlashHolds(kDemo);
}

TEST_F(MainJobTest, ALostLinkIsAClearErrorNotAHang) {
  // Every call of the probe's link from the 300th on fails: the job cannot end well.
  ASSERT_EQ(Control("fault link-lost any 300"), "ok");
  const HostRun r = Host({"program", kDemo});
  ASSERT_NE(r.code, -1);
  if (r.code == 0) {
    // The device access server opened the probe again and the job went through: then the flash
    // must hold the image.
    ExpectFlashHolds(kDemo);
    return;
  }
  EXPECT_NE(r.err.find("krvhost: "), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("verify: no differences"), std::string::npos);
}

TEST_F(MainJobTest, ADeviceWithoutDriverEntryIsASetupErrorAndTheConfigurationStaysAsItWas) {
  // A driver library without the device's entry, named by a krv.ini of this test.
  const std::string description = work_.Path() + "/empty-lib.txt", library = work_.Path() + "/empty-lib.dat";
  std::ofstream(description) << "[/]\nSignature = str:ZEB_FLASHLIB_1.0\nVersion = str:1.0\n";
  ASSERT_EQ(std::system((std::string(KRV_BIN_DIR) + "/krvdatgen --in " + description + " --out " + library).c_str()), 0);
  std::ofstream(work_.Path() + "/krv.ini") << "[Korvan]\nDrvLib=" << library << "\n[Targbase]\nTypesStgPath=" << kShare
                                           << "/Types_KRV.dat\n";
  ASSERT_NO_FATAL_FAILURE(SetRegistryString(HKEY_CURRENT_USER, "ZebIni", work_.Path() + "/krv.ini"));
  const HostRun r = Host({"--set", "AutoErase=0", "program", kDemo});
  EXPECT_EQ(r.code, 4) << r.err;
  EXPECT_NE(r.err.find("krvhost: connect"), std::string::npos) << r.err;
  // TearDown compares the configuration byte for byte.
}

}  // namespace
