// The main job end to end: krvhost as a process, on the generated files of the simulated board,
// with the components registered in a private registry, a private broker and device access
// installation, and krvsim as the probe and board. Each test reads krvhost's exit code, its
// stdout and stderr, and the board's state over krvsim's control channel.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include <optional>

#include "platform/registry/Registry.h"
#include "sim/tests/SimBoard.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/ComponentRegistry.h"
#include "tests/support/ProcessRig.h"
#include "tests/mainjob/CmSimRig.h"
#include "tests/mainjob/MainJobShared.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TempDir.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/ScopedEnv.h"

namespace {

using Clock = std::chrono::steady_clock;

using mainjob_test::IntelHexText;
using mainjob_test::kDemo;
using mainjob_test::kShare;
using mainjob_test::ReadFile;
using mainjob_test::SetSuiteString;
using mainjob_test::SetUpCmSimInstallation;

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
    ASSERT_NO_FATAL_FAILURE(SetUpCmSimInstallation(home_.Path(), homeEnv_, registry_, broker_));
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
    auto host = std::make_unique<krvtest::StartedProgram>();
    if (!host->Start(all, outPath_, errPath_)) return -1;
    const pid_t pid = host->Pid();
    hosts_[pid] = std::move(host);
    return pid;
  }
  // Waits for the run (bounded) and collects what it wrote.
  HostRun Finish(pid_t pid, int boundSeconds = 120) {
    HostRun run;
    const auto host = hosts_.find(pid);
    if (host == hosts_.end()) return run;
    const krvtest::ProgramRun ended = host->second->Finish(boundSeconds * 1000);
    hosts_.erase(host);
    if (ended.timedOut) ADD_FAILURE() << "krvhost did not end within " << boundSeconds << " s";
    run.code = ended.code;
    run.out = ended.out;
    run.err = ended.err;
    run.seconds = ended.seconds;
    return run;
  }
  HostRun Host(const std::vector<std::string>& args) { return Finish(StartHost(args)); }

  // Restarts krvsim on a board file of sim/boards (a variant of the fixture's board), or on the
  // fixture's board again.
  void RestartBoard(const char* file = nullptr) {
    StopSim();
    std::ofstream(boardPath_) << (file ? sim::test::BoardFileText(file) : BoardText());
    ASSERT_NO_FATAL_FAILURE(StartSim());
  }
  // Restarts krvsim on `file`, whose driver image is flashdrv-corrupt.bin: the generated image
  // `image` with its last byte changed.
  void RestartWithCorruptDriver(const char* file, const char* image) {
    std::string bytes = ReadFile(folder_ + "/" + image);
    ASSERT_FALSE(bytes.empty()) << image;
    bytes.back() ^= 0x5A;
    std::ofstream(folder_ + "/flashdrv-corrupt.bin", std::ios::binary) << bytes;
    ASSERT_NO_FATAL_FAILURE(RestartBoard(file));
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
  // Changes bytes of the board's flash behind the driver's back (the bus refuses flash writes):
  // the flash is dumped, patched and loaded again.
  void PokeFlash(uint32_t address, const std::vector<uint8_t>& bytes) {
    const std::string path = work_.Path() + "/flash-poke.bin";
    ASSERT_EQ(Control("flash-dump " + path).rfind("ok ", 0), 0u);
    std::string image = ReadFile(path);
    ASSERT_LE(address + bytes.size(), image.size());
    std::copy(bytes.begin(), bytes.end(), image.begin() + address);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << image;
    ASSERT_EQ(Control("flash-load " + path), "ok");
  }

  TempDir home_, work_;
  std::optional<ScopedEnv> homeEnv_;  // HOME at home_ while the test runs
  ComponentRegistry registry_;
  krvtest::Broker broker_;
  std::string cfg_, cfgText_, outPath_, errPath_;
  int runs_ = 0;
  std::map<pid_t, std::unique_ptr<krvtest::StartedProgram>> hosts_;  // started, not finished yet
};

TEST_F(MainJobTest, EveryCommandAndItsExitCode) {
  HostRun r = Host({"program", kDemo});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("programmed " + kDemo), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("verify: 6 pieces, CRC-16 equal"), std::string::npos) << r.out;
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

// Whether a line of `out` starts with `prefix` and its rest matches `rest`.
bool HasResultLine(const std::string& out, const std::string& prefix, const std::regex& rest) {
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind(prefix, 0) == 0 && std::regex_match(line.substr(prefix.size()), rest)) return true;
  return false;
}

// Program, verify and checksum end with a result line that tells the bytes the modules took (the
// demo's 67071), the job's wall time and the rate; -q drops the progress and keeps these lines.
TEST_F(MainJobTest, ResultLinesTellBytesTimeAndRateWithAndWithoutQuiet) {
  const std::string summary = "67071 bytes in [0-9]+\\.[0-9]{2} s \\(([0-9]+ KiB/s|[0-9]+\\.[0-9]{2} MiB/s)\\)";
  const std::regex summaryOnly(summary);
  const std::regex checksum("target 0x[0-9A-F]+, host 0x[0-9A-F]+; " + summary);
  const std::regex checksumWithFile("target 0x[0-9A-F]+, host 0x[0-9A-F]+, file 0x[0-9A-F]+; " + summary);
  const std::pair<std::string, const std::regex*> programmed{"programmed " + kDemo + ": ", &summaryOnly},
      verified{"verify: 6 pieces, CRC-16 equal; ", &summaryOnly};
  const struct {
    std::vector<std::string> args;
    std::vector<std::pair<std::string, const std::regex*>> lines;
  } kRuns[] = {
      {{"program", kDemo}, {programmed, verified, {"checksum: ", &checksum}}},
      {{"-q", "program", kDemo}, {programmed, verified, {"checksum: ", &checksum}}},
      {{"verify", kDemo}, {verified}},
      {{"-q", "checksum", kDemo}, {{"checksum: ", &checksumWithFile}}},
  };
  for (const auto& run : kRuns) {
    const HostRun r = Host(run.args);
    EXPECT_EQ(r.code, 0) << r.err;
    for (const auto& [prefix, rest] : run.lines)
      EXPECT_TRUE(HasResultLine(r.out, prefix, *rest)) << run.args[0] << ": no line " << prefix << "...:\n" << r.out;
    if (run.args[0] == "-q")
      EXPECT_EQ(r.err, "") << "-q: no progress";
    else
      EXPECT_NE(r.err.find("loaded " + kDemo), std::string::npos) << "progress: " << r.err;
  }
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
  ASSERT_NO_FATAL_FAILURE(RestartBoard("cm-sim-no-sector-prot.ini"));
  ASSERT_EQ(Control("fault drv-protect 1"), "ok");
  HostRun r = Host({"--sectors", "1", "erase"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("FLASH protection is active"), std::string::npos) << r.err;

  // Programming over data without erasing first.
  ASSERT_NO_FATAL_FAILURE(RestartBoard());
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
  ASSERT_NO_FATAL_FAILURE(RestartWithCorruptDriver("cm-sim-corrupt-driver.ini", "flashdrv-cm-sim.bin"));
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
  // The driver runs other commands before the erase (Init at connect): the cancel comes once the
  // erase itself runs, so the flash has begun to change.
  ASSERT_TRUE(krvtest::WaitFor([&] { return DriverState("drv_running") == "ChipErase"; }, 60000));
  const auto interrupted = Clock::now();
  kill(pid, SIGINT);
  const HostRun r = Finish(pid, 30);
  const double seconds = std::chrono::duration<double>(Clock::now() - interrupted).count();
  EXPECT_EQ(r.code, 130) << r.err;
  EXPECT_NE(r.err.find("krvhost: cancelled: the flash may now be partly erased; run the job again\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.out.find("erased"), std::string::npos) << "a cancelled erase reports no result";
  // The erase takes 20 s; the run ends long before it (the bound leaves room for a loaded machine).
  EXPECT_LT(seconds, 5.0);
  RecordProperty("seconds_from_ctrl_c_to_exit", std::to_string(seconds));

  const HostRun next = Host({"program", kDemo});
  EXPECT_EQ(next.code, 0) << next.err;
  ExpectFlashHolds(kDemo);
}

// The other ways a run is ended from outside end it as Ctrl-C does: the job cancelled, the line that
// says what the flash may now hold, 128 + the signal's number, the target disconnected and the
// next job served at once. SIGPIPE and SIGXFSZ come when output goes to a reader that left or a
// file past the size limit; they are sent directly here.
TEST_F(MainJobTest, TermHangupPipeAndFileSizeSignalsCancelAsCtrlCDoes) {
  const struct {
    int signal;
    const char* name;
  } cases[] = {{SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}, {SIGPIPE, "SIGPIPE"}, {SIGXFSZ, "SIGXFSZ"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Control("fault drv-slow ChipErase 20000 1"), "ok");
    const pid_t pid = StartHost({"erase"});
    ASSERT_GT(pid, 0);
    // As for Ctrl-C: the driver is busy with its Init at connect before the erase itself runs.
    ASSERT_TRUE(krvtest::WaitFor([&] { return DriverState("drv_running") == "ChipErase"; }, 60000));
    kill(pid, c.signal);
    const HostRun r = Finish(pid, 30);
    EXPECT_EQ(r.code, 128 + c.signal) << r.err;
    EXPECT_NE(r.err.find(std::string("krvhost: cancelled by ") + c.name +
                         ": the flash may now be partly erased; run the job again\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.out.find("erased"), std::string::npos) << "a cancelled erase reports no result";
  }
  const HostRun next = Host({"program", kDemo});
  EXPECT_EQ(next.code, 0) << next.err;
  ExpectFlashHolds(kDemo);
}

TEST_F(MainJobTest, ALostLinkIsAClearErrorNotAHang) {
  // Every call of the probe's link from the 300th on fails: the job cannot end well.
  ASSERT_EQ(Control("fault link-lost any 300"), "ok");
  const HostRun r = Host({"program", kDemo});
  ASSERT_NE(r.code, -1);
  // Lost during the connect (the modules not ready: 4) or during the job (1).
  EXPECT_TRUE(r.code == 0 || r.code == 1 || r.code == 4) << r.code << "\n" << r.err;
  if (r.code == 0) {
    // The device access server opened the probe again and the job went through: then the flash
    // must hold the image.
    ExpectFlashHolds(kDemo);
    return;
  }
  EXPECT_NE(r.err.find("krvhost: "), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find(" equal"), std::string::npos);
}

TEST_F(MainJobTest, ADeviceWithoutDriverEntryIsASetupErrorAndTheConfigurationStaysAsItWas) {
  // A driver library without the device's entry, named by a krv.ini of this test.
  const std::string description = work_.Path() + "/empty-lib.txt", library = work_.Path() + "/empty-lib.dat";
  std::ofstream(description) << "[/]\nSignature = str:ZEB_FLASHLIB_1.0\nVersion = str:1.0\n";
  const krvtest::ProgramRun made =
      krvtest::RunProgramIn({KRV_BIN_DIR "/krvdatgen", "--in", description, "--out", library}, work_.Path(), 60);
  ASSERT_EQ(made.code, 0) << made.err;
  std::ofstream(work_.Path() + "/krv.ini") << "[Korvan]\nDrvLib=" << library << "\n[Targbase]\nTypesStgPath=" << kShare
                                           << "/Types_KRV.dat\n";
  ASSERT_NO_FATAL_FAILURE(SetSuiteString(HKEY_CURRENT_USER, "ZebIni", work_.Path() + "/krv.ini"));
  const HostRun r = Host({"--set", "AutoErase=0", "program", kDemo});
  EXPECT_EQ(r.code, 4) << r.err;
  EXPECT_NE(r.err.find("krvhost: connect"), std::string::npos) << r.err;
  // TearDown compares the configuration byte for byte.
}

// An Intel hex file of (address, bytes) records, with an extended linear address record before
// each 64 KiB segment.
void WriteHexRecords(const std::string& path, const std::vector<std::pair<uint32_t, std::vector<uint8_t>>>& records) {
  std::ofstream(path) << mainjob_test::IntelHexText(records, false);
}

TEST_F(MainJobTest, VerifySaysWhatItComparedAndReadComparesByteForByte) {
  ASSERT_EQ(Host({"program", kDemo}).code, 0);
  // Two bit flips whose changes of the 16-bit signature cancel: bit 0 of one word and bit 1 of
  // the next, inside the demo's section in sector 1 (one 32 KiB piece from 0x8000).
  std::vector<uint8_t> bytes = Peek(0x8100, 3), flipped = bytes;
  ASSERT_EQ(bytes.size(), 3u);
  flipped[0] ^= 0x01;
  flipped[2] ^= 0x02;
  ASSERT_NO_FATAL_FAILURE(PokeFlash(0x8100, flipped));

  HostRun r = Host({"verify", kDemo});
  EXPECT_EQ(r.code, 0) << r.err;
  // Sector 0 holds two sections far apart, sectors 1 to 4 one each.
  EXPECT_NE(r.out.find("verify: 6 pieces, CRC-16 equal; "), std::string::npos) << r.out;
  r = Host({"verify", "--read", kDemo});
  EXPECT_EQ(r.code, 3) << r.err;
  EXPECT_NE(r.out.find("verify: 2 differences"), std::string::npos) << r.out;

  ASSERT_NO_FATAL_FAILURE(PokeFlash(0x8100, bytes));
  r = Host({"verify", "--read", kDemo});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("verify: 67071 bytes, equal byte for byte; 67071 bytes in "), std::string::npos) << r.out;
  EXPECT_EQ(Host({"--read", "checksum", kDemo}).code, 2);
  // TearDown: --read changed nothing in the configuration.
}

TEST_F(MainJobTest, SparseImagesCostWhatDenseOnesDoAndGapsStayOutOfVerifyAndChecksum) {
  // 128 one-byte records 32 bytes apart, and an image of 16-byte records over the same span.
  const std::string sparse = work_.Path() + "/sparse.hex", dense = work_.Path() + "/dense.hex";
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> records;
  for (uint32_t i = 0; i < 128; ++i) records.push_back({32 * i, {static_cast<uint8_t>(i * 37 + 5)}});
  WriteHexRecords(sparse, records);
  records.clear();
  for (uint32_t i = 0; i < 255; ++i) records.push_back({16 * i, std::vector<uint8_t>(16, static_cast<uint8_t>(i))});
  records.push_back({16 * 255, {0x5A}});
  WriteHexRecords(dense, records);

  // Program with the module's own verify, krvhost's verify and the checksums: the sparse image
  // takes no more driver commands than the dense one.
  auto commands = [&](const std::string& image) {
    const unsigned long before = std::stoul(DriverState("drv_cmds"));
    const HostRun run = Host({"--set", "AutoVerify=1", "program", image});
    EXPECT_EQ(run.code, 0) << run.err;
    return std::stoul(DriverState("drv_cmds")) - before;
  };
  const unsigned long denseCommands = commands(dense), sparseCommands = commands(sparse);
  EXPECT_LE(sparseCommands, denseCommands);
  RecordProperty("driver_commands_dense", std::to_string(denseCommands));
  RecordProperty("driver_commands_sparse", std::to_string(sparseCommands));
  ExpectFlashHolds(sparse);

  // A byte between the records is no image data: neither verify nor checksum sees it.
  ASSERT_NO_FATAL_FAILURE(PokeFlash(0x21, {0x00}));
  HostRun r = Host({"verify", sparse});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("verify: 128 bytes, equal byte for byte; 128 bytes in "), std::string::npos) << r.out;
  r = Host({"checksum", sparse});
  EXPECT_EQ(r.code, 0) << r.out << r.err;  // the target's checksum equals the host's
  EXPECT_NE(r.out.find("checksum: target "), std::string::npos) << r.out;

  // A changed record is one difference and a checksum mismatch.
  ASSERT_NO_FATAL_FAILURE(PokeFlash(0x20, {0xFF}));
  r = Host({"verify", sparse});
  EXPECT_EQ(r.code, 3) << r.err;
  EXPECT_NE(r.out.find("verify: 1 difference\n"), std::string::npos) << r.out;
  r = Host({"checksum", sparse});
  EXPECT_EQ(r.code, 3) << r.out << r.err;
}

// The first line krvhost reports an error with ("krvhost: ..."), empty when none.
std::string FirstHostError(const std::string& err) {
  const size_t at = err.find("krvhost: ");
  return at == std::string::npos ? std::string() : err.substr(at, err.find('\n', at) - at);
}

// A driver start that cannot read the core's status fails the job: here the status reads that
// follow the host's write of a whole transfer buffer (its last word at 0x2000FFFC) fail for a
// while, so the Program of sector 1 must not take the answer of the erase before it.
TEST_F(MainJobTest, ADriverStartThatCannotReadTheCoreStatusFailsTheJob) {
  const std::string bin = work_.Path() + "/sector1.bin";
  std::string image(0x8000, '\0');
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>(i * 7 + 3);
  std::ofstream(bin, std::ios::binary) << image;
  ASSERT_EQ(Control("fault bus-fault 0xE000EDF0 4 60 after 0x2000FFFC"), "ok");
  const HostRun r = Host({"--base", "0x8000", "--no-verify", "program", bin});
  EXPECT_EQ(r.code, 1) << r.out << r.err;
  EXPECT_NE(r.err.find("(0x9110"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("programmed"), std::string::npos) << r.out;
}

// A reset during a slow chip erase fails the erase with its reason instead of "erased". The reset
// ends the erase at once. A second job on the same probe meanwhile is refused as "in use" and
// leaves the erase running; its minute leaves a loaded machine's second krvhost the time to start.
TEST_F(MainJobTest, AResetDuringADriverCommandFailsTheJob) {
  for (const bool secondJob : {false, true}) {
    SCOPED_TRACE(secondJob ? "a second job tries first" : "a reset from outside");
    ASSERT_EQ(Control("fault drv-slow ChipErase 60000 1"), "ok");
    const pid_t pid = StartHost({"erase"});
    ASSERT_GT(pid, 0);
    const std::string out = outPath_, err = errPath_;
    ASSERT_TRUE(krvtest::WaitFor([&] { return DriverState("drv_running") == "ChipErase"; }, 60000));
    if (secondJob) {
      const HostRun second = Host({"empty"});
      EXPECT_EQ(second.code, 4) << second.out << second.err;
      EXPECT_NE(second.err.find("The target is in use by another program"), std::string::npos) << second.err;
      EXPECT_EQ(DriverState("drv_running"), "ChipErase");
    }
    ASSERT_EQ(Control("reset"), "ok");
    outPath_ = out, errPath_ = err;
    const HostRun r = Finish(pid, 120);
    EXPECT_EQ(r.code, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("the target was reset during the FLASH driver command"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("erased"), std::string::npos) << r.out;
  }
}

// A probe or device access server lost during a slow chip erase ends the job within seconds,
// with the lost connection as the first error and 0x9110, not after the erase's time-out.
TEST_F(MainJobTest, ALostProbeOrServerDuringADriverCommandEndsTheJobAtOnce) {
  for (const bool probe : {false, true}) {
    SCOPED_TRACE(probe ? "krvsim killed" : "LOMA killed");
    // For the server case the job uses a LOMA this test started, so that the test can kill it.
    std::unique_ptr<krvtest::Server> loma;
    if (!probe) {
      loma = std::make_unique<krvtest::Server>();
      ASSERT_TRUE(loma->Start(broker_.port, "LOMA")) << loma->Output();
    }
    ASSERT_EQ(Control("fault drv-slow ChipErase 20000 1"), "ok");
    const pid_t pid = StartHost({"erase"});
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(krvtest::WaitFor([&] { return DriverState("drv_running") == "ChipErase"; }, 60000));
    if (probe) {
      StopSim();
    } else {
      kill(loma->process.Pid(), SIGKILL);
      loma->process.Wait(5000);
    }
    const auto lost = Clock::now();
    const HostRun r = Finish(pid, 60);
    const double seconds = std::chrono::duration<double>(Clock::now() - lost).count();
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_EQ(FirstHostError(r.err).rfind("krvhost: erase: Connection to target lost", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("(0x9110"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("erased"), std::string::npos) << r.out;
    EXPECT_LT(seconds, 10.0) << r.err;
    RecordProperty(probe ? "seconds_from_probe_loss_to_exit" : "seconds_from_server_loss_to_exit",
                   std::to_string(seconds));
    // The next case starts on a fresh board (the erase of this one would still run).
    StopSim();
    ASSERT_NO_FATAL_FAILURE(StartSim());
  }
}

// ---------------------------------------------------------------- loading, the configuration, --set

// Every file and folder below a folder, with the files' contents.
std::map<std::string, std::string> FolderContents(const std::string& folder) {
  std::map<std::string, std::string> contents;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    contents[entry.path().string()] = entry.is_regular_file() ? ReadFile(entry.path().string()) : "(folder)";
  return contents;
}

class MainJobSetupTest : public MainJobTest {
 protected:
  // A run that fails: it leaves the registry folder and HOME as they were (TearDown compares the
  // target configuration).
  HostRun FailingHost(const std::vector<std::string>& args) {
    const auto registry = FolderContents(registry_.Path()), home = FolderContents(home_.Path());
    HostRun r = Host(args);
    EXPECT_NE(r.code, 0) << r.err;
    EXPECT_EQ(FolderContents(registry_.Path()), registry) << "the registry folder changed";
    EXPECT_EQ(FolderContents(home_.Path()), home) << "HOME changed";
    return r;
  }
  std::string WriteFile(const std::string& name, const std::string& content) {
    const std::string path = work_.Path() + "/" + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
};

TEST_F(MainJobSetupTest, DataOutsideEveryFlashModuleFailsTheLoadBeforeAnythingIsErased) {
  ASSERT_EQ(Host({"program", kDemo}).code, 0);
  // 16 bytes in flash, a record across the flash end (0x40000) and 32 bytes of RAM in two records.
  const std::vector<uint8_t> sixteen(16, 0x5A);
  const std::string hex =
      WriteFile("outside.hex",
                IntelHexText({{0x100, sixteen}, {0x3FFF8, sixteen}, {0x20000000, sixteen}, {0x20000010, sixteen}}));
  const std::string expected =
      "krvhost: load " + hex +
      ": 40 bytes at 0x00040000-0x00040007, 0x20000000-0x2000001F lie outside every flash module";
  for (const char* command : {"program", "verify", "checksum"}) {
    SCOPED_TRACE(command);
    const HostRun r = FailingHost({command, hex});
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_NE(r.err.find(expected + "\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("loaded "), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  // Nothing was erased or programmed.
  ExpectFlashHolds(kDemo);

  // Told to, the job programs what lies in the flash, and "loaded" counts only that.
  const HostRun r = Host({"--set", "IgnoreMappingErrors=1", "program", hex});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("loaded " + hex + ": 24 bytes in 2 sections\n"), std::string::npos) << r.err;
  EXPECT_EQ(Peek(0x100, 16), sixteen);
  EXPECT_EQ(Peek(0x3FFF8, 8), std::vector<uint8_t>(8, 0x5A));
}

TEST_F(MainJobSetupTest, AFileWithoutDataIsNoDataInFile) {
  ASSERT_EQ(Host({"program", kDemo}).code, 0);
  const struct {
    const char* name;
    const char* content;
    bool binary;
  } cases[] = {{"empty.hex", "", false}, {"end-only.hex", ":00000001FF\n", false}, {"empty.bin", "", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = WriteFile(c.name, c.content);
    std::vector<std::string> args = {"program", file};
    if (c.binary) args.insert(args.begin(), {"--base", "0x8000"});
    const HostRun r = FailingHost(args);
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_NE(r.err.find("krvhost: no data in " + file + "\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("programmed"), std::string::npos) << r.out;
  }
  ExpectFlashHolds(kDemo);
}

// An input krvhost cannot use is named with the reason in one line, and nothing is written.
TEST_F(MainJobSetupTest, AnUnusableInputIsNamedWithItsReason) {
  ASSERT_EQ(Host({"program", kDemo}).code, 0);
  // A character that is no hex digit: here 'G' decodes to the value of '0', so that the record's
  // checksum still adds up and only the check of the digits sees it.
  const std::string letter = WriteFile("letter.hex", ":10000000G0000000000000000000000000000000F0\n:00000001FF\n");
  const std::string blank = WriteFile("blank.hex", ":10000000000000 0000000000000000000000000F0\n:00000001FF\n");
  const std::string sum =
      WriteFile("sum.hex", ":020000040000FA\n:10000000000000000000000000000000000000000F\n:00000001FF\n");
  const std::string big = WriteFile("big.bin", std::string(0x40000 + 16, '\x5A'));
  const std::string folder = work_.Path() + "/folder";
  std::filesystem::create_directories(folder);
  const std::string missing = work_.Path() + "/missing";
  const struct {
    std::vector<std::string> args;
    int code;
    std::string err;
  } cases[] = {
      {{"program", folder}, 4, "krvhost: " + folder + ": is a folder, not a program file\n"},
      {{"program", letter}, 1, "krvhost: load " + letter + ": line 1: 'G' is not a hex digit\n"},
      {{"verify", blank}, 1, "krvhost: load " + blank + ": line 1: ' ' is not a hex digit\n"},
      // The server's text breaks its line before the detail: one blank stands for the break.
      {{"program", sum},
       1,
       "krvhost: load " + sum + ": Loading file failed: invalid checksum in line 2 (0x9001, korvanhost)\n"},
      {{"--base", "0x8", "program", big},
       1,
       "krvhost: load " + big +
           ": its 262160 bytes from --base 0x00000008 (0x00000008-0x00040017) do not lie wholly in the flash of one "
           "module: FLASH 0x00000000-0x0003FFFF\n"},
      {{"--log", missing + "/run.log", "program", kDemo},
       4,
       "krvhost: --log " + missing + "/run.log: the folder " + missing + " does not exist\n"},
      {{"--log", folder, "program", kDemo}, 4, "krvhost: --log " + folder + ": is a folder\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[c.args.size() - 1]);
    const HostRun r = FailingHost(c.args);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
  EXPECT_FALSE(std::filesystem::exists(missing));
  ExpectFlashHolds(kDemo);
}

TEST_F(MainJobSetupTest, AFileThatIsNoTargetConfigurationIsNamedSo) {
  const struct {
    const char* name;
    std::string content;
  } cases[] = {{"empty.cfg", ""},
               {"garbage.cfg", std::string("\x7F"
                                           "ELF\x02\x01\x01\0\0\0\xFF\xFE[Main]\nSignature\x01",
                                           22)},
               {"unsigned.cfg", "[Main]\nMCUs=CMSIM\n[Other]\nSignature=ZEB_TARGBASE_2.0\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string cfg = WriteFile(c.name, c.content);
    const HostRun r = FailingHost({"-t", cfg, "erase"});
    EXPECT_EQ(r.code, 4) << r.err;
    EXPECT_EQ(r.err, "krvhost: " + cfg + " is not a target configuration (no ZEB_TARGBASE signature)\n");
    EXPECT_EQ(ReadFile(cfg), c.content);
  }
}

TEST_F(MainJobSetupTest, SetReachesTheTargetInterfaceForThisRunOnly) {
  // The configuration's MaxJtagClk is 10000 kHz: the probe's clock while the driver runs shows
  // what the run used.
  auto clockWhileTheDriverRuns = [&](const std::vector<std::string>& args) {
    EXPECT_EQ(Control("fault drv-slow TestEmpty 1500 1"), "ok");
    const pid_t pid = StartHost(args);
    EXPECT_TRUE(krvtest::WaitFor([&] { return DriverState("drv_running") == "TestEmpty"; }, 60000));
    const std::string hz = DriverState("tck_hz");
    const HostRun r = Finish(pid);
    EXPECT_EQ(r.code, 0) << r.err;
    return hz;
  };
  EXPECT_EQ(clockWhileTheDriverRuns({"--set", "MaxJtagClk=1000", "empty"}), "1000000");
  EXPECT_EQ(clockWhileTheDriverRuns({"empty"}), "10000000");

  // A name no one knows, and a value the target interface refuses.
  HostRun r = FailingHost({"--set", "NoSuchParameter=1", "empty"});
  EXPECT_EQ(r.code, 2) << r.err;
  EXPECT_NE(r.err.find("krvhost: --set NoSuchParameter: Unknown configuration parameter 'NoSuchParameter'"),
            std::string::npos)
      << r.err;
  r = FailingHost({"--set", "DpType=banana", "empty"});
  EXPECT_EQ(r.code, 2) << r.err;
  EXPECT_NE(r.err.find("krvhost: --set DpType: Invalid value for configuration parameter 'DpType'"), std::string::npos)
      << r.err;
  // TearDown compares the configuration byte for byte.
}

TEST_F(MainJobSetupTest, SetOfANameTheModuleAndTheServerKnowSetsBoth) {
  // Two records over the same bytes: the server's reader and the module must both allow it.
  const std::string hex = WriteFile(
      "overwrite.hex", IntelHexText({{0x200, std::vector<uint8_t>(8, 0x11)}, {0x204, {0x22, 0x22, 0x22, 0x22}}}));
  HostRun r = FailingHost({"program", hex});
  EXPECT_EQ(r.code, 1) << r.err;
  r = Host({"--set", "AllowOverwrite=1", "program", hex});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Peek(0x200, 8), (std::vector<uint8_t>{0x11, 0x11, 0x11, 0x11, 0x22, 0x22, 0x22, 0x22}));

  // A value the module refuses is its "Invalid value", not an unknown name.
  r = FailingHost({"--set", "AutoErase=banana", "erase"});
  EXPECT_EQ(r.code, 2) << r.err;
  EXPECT_NE(r.err.find("Invalid value for configuration parameter 'AutoErase' (0x900F"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("Unknown"), std::string::npos) << r.err;
}

// The main job on the generated three-core Zircel board: korvan's standard module starts the
// generated driver on core 0 through the core target interface's monitor extensions, and krvsim
// runs its driver on the core (parameters in D0-D7).
class ZircelMainJobTest : public MainJobTest {
 protected:
  std::string BoardText() override { return sim::test::BoardFileText(BoardFile()); }
  virtual const char* BoardFile() { return "zr2-multi.ini"; }
  void SetUp() override {
    MainJobTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NE(registry_.Register(std::string(KRV_BIN_DIR) + "/zirctarg2.so"), nullptr) << registry_.error;
    ASSERT_NO_FATAL_FAILURE(SetSuiteString(HKEY_CURRENT_USER, "ZebIni", kZrShare + "/krv.ini"));
    // krvhost takes this board's configuration as the build wrote it.
    cfg_ = work_.Path() + "/zr2-multi.cfg";
    std::filesystem::copy_file(kZrShare + "/Targets/zr2-multi.cfg", cfg_);
    cfgText_ = ReadFile(cfg_);
  }
  const std::string kZrShare = std::string(KRV_BIN_DIR) + "/../share/zr2-multi";
  const std::string kZrDemo = kZrShare + "/examples/zr2-multi-demo.hex";
};

// The same board with a device key: the zero key the client sends leaves it locked, and the job
// says so.
class LockedZircelMainJobTest : public ZircelMainJobTest {
 protected:
  const char* BoardFile() override { return "zr2-multi-locked.ini"; }
};

TEST_F(LockedZircelMainJobTest, ALockedDeviceIsReportedAsLocked) {
  const HostRun r = Host({"program", kZrDemo});
  EXPECT_EQ(r.code, 4) << r.out << r.err;
  EXPECT_NE(r.err.find("The target device is locked"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("programmed"), std::string::npos) << r.out;
  EXPECT_EQ(StateField(Control("state"), "locked"), "1");
}

TEST_F(ZircelMainJobTest, ACorruptedDriverImageNeverSucceeds) {
  ASSERT_NO_FATAL_FAILURE(RestartWithCorruptDriver("zr2-multi-corrupt-driver.ini", "flashdrv-zr2-multi.bin"));
  const HostRun r = Host({"program", kZrDemo});
  // The driver never answers its Init: the modules do not become ready at connect.
  EXPECT_EQ(r.code, 4) << r.out << r.err;
  EXPECT_NE(r.err.find("Initializing FLASH driver on target failed"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("programmed"), std::string::npos) << r.out;
}

// The same board with a ZRSB program flash: korvan's ZRSB module sets the margin level in the
// flash's margin control word before it verifies.
class ZrsbMainJobTest : public MainJobTest {
 protected:
  // The generated board whose files the test uses.
  virtual std::string Name() const { return "zr2-zrsb"; }
  std::string BoardText() override { return sim::test::BoardFileText(Name() + ".ini"); }
  void SetUp() override {
    MainJobTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NE(registry_.Register(std::string(KRV_BIN_DIR) + "/zirctarg2.so"), nullptr) << registry_.error;
    ASSERT_NO_FATAL_FAILURE(SetSuiteString(HKEY_CURRENT_USER, "ZebIni", Share() + "/krv.ini"));
    cfg_ = work_.Path() + "/" + Name() + ".cfg";
    std::filesystem::copy_file(Share() + "/Targets/" + Name() + ".cfg", cfg_);
    cfgText_ = ReadFile(cfg_);
  }
  std::string Share() const { return std::string(KRV_BIN_DIR) + "/../share/" + Name(); }
  std::string Demo() const { return Share() + "/examples/" + Name() + "-demo.hex"; }
  // The flash as krvsim holds it equals objcopy's image of the example.
  void ExpectTheFlashHoldsTheExample() {
    const std::string dump = work_.Path() + "/zrsb-flash.bin", image = work_.Path() + "/zrsb-objcopy.bin";
    ASSERT_EQ(Control("flash-dump " + dump).rfind("ok base=0x80000000 size=0x40000", 0), 0u);
    ASSERT_EQ(
        std::system(("objcopy -I ihex -O binary --gap-fill 0xFF --pad-to 0x80040000 " + Demo() + " " + image).c_str()),
        0);
    EXPECT_TRUE(ReadFile(dump) == ReadFile(image)) << "the flash differs from objcopy's image";
  }
};

TEST_F(ZrsbMainJobTest, ProgramAndVerifyWithTheMarginLevelOfWeakZeros) {
  const std::string log = work_.Path() + "/korvan.log";
  HostRun r = Host({"--set", "MarginControl=2", "--log", log, "--log-level", "100", "program", Demo()});
  ASSERT_EQ(r.code, 0) << r.out << r.err << "\nLOG:\n" << ReadFile(log);
  std::string text = ReadFile(log);
  EXPECT_NE(text.find("  Margin control set to 'Detect weak zeros' mode"), std::string::npos) << text;
  EXPECT_NE(text.find("  WriteReg: 0xf8002018, 0x00008001"), std::string::npos) << text;
  ASSERT_NO_FATAL_FAILURE(ExpectTheFlashHoldsTheExample());
  r = Host({"--set", "MarginControl=2", "verify", Demo()});
  EXPECT_EQ(r.code, 0) << r.out << r.err;

  // A margin control word that does not read back fails the verify.
  ASSERT_NO_FATAL_FAILURE(RestartBoard("zr2-zrsb-margin-refuse.ini"));
  r = Host({"--set", "MarginControl=2", "verify", Demo()});
  EXPECT_EQ(r.code, 1) << r.out << r.err;
  EXPECT_NE((r.out + r.err).find("Failed to set margin level control !"), std::string::npos) << r.out << r.err;
}

// The same board whose cores suspend modules: the master core's suspend handling arms it on the
// trigger switch, and the flash driver's commands still run on it.
class ZrsbSuspendMainJobTest : public ZrsbMainJobTest {
 protected:
  std::string Name() const override { return "zr2-zrsb-suspend"; }
};

TEST_F(ZrsbSuspendMainJobTest, ABoardWithSuspendedModulesIsProgrammedAndVerified) {
  const std::string log = work_.Path() + "/korvan.log";
  HostRun r = Host({"--log", log, "--log-level", "100", "program", Demo()});
  ASSERT_EQ(r.code, 0) << r.out << r.err << "\nLOG:\n" << ReadFile(log);
  EXPECT_NE(ReadFile(log).find("Update suspend handling"), std::string::npos) << ReadFile(log);
  EXPECT_EQ(Control("peek 0xF0000420 4"), "ok 00010000");  // core 0 is armed
  ASSERT_NO_FATAL_FAILURE(ExpectTheFlashHoldsTheExample());
  r = Host({"verify", Demo()});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
}

}  // namespace
