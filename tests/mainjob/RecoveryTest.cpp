// After an interrupted run, a lost broker or a disk that takes no log, on the generated boards as
// a user gets them (ShippedBoard.h): the device access servers and broker that krvhost starts on
// demand, the board's monitor, and the next run that has to work without a manual step.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/mainjob/ShippedBoard.h"
#include "tests/support/OutsideTool.h"

namespace shipped_test {
namespace {

using mainjob_test::ReadFile;

const Row& RowOf(const std::string& board) {
  for (const Row& row : Rows())
    if (board == row.board) return row;
  static const Row none{};
  return none;
}

// A program started and left running, its output in files of a folder; killed at destruction.
struct Started {
  krvtest::StartedProgram program;
  pid_t pid = -1;
  std::string out, err;
  Started(const std::vector<std::string>& args, const std::string& folder)
      : out(folder + "/started.out"), err(folder + "/started.err") {
    if (program.Start(args, out, err)) pid = program.Pid();
  }
  void Kill() {
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    program.Finish(10000);
    pid = -1;
  }
};

class JtagRecoveryTest : public ShippedBoardTest {
 protected:
  // Asks the servers and the broker of the run to end, as `make run` ends them.
  void StopServers() {
    const HostResult stop = Run({KRV_BIN_DIR "/zan_stop"});
    EXPECT_EQ(stop.code, 0) << stop.out << stop.err;
    ASSERT_TRUE(krvtest::WaitFor([&] { return LeftRunning().empty(); }, 20000))
        << "still running: " << ::testing::PrintToString(LeftRunning());
  }
};

// A shell that reads krvhost's output sees its end when krvhost ends, although the broker and
// LOMA that krvhost started stay for the next run.
TEST_P(JtagRecoveryTest, ReadersOfKrvhostsOutputSeeItsEnd) {
  ASSERT_NO_FATAL_FAILURE(StartBoard());
  const std::string tee = root_.Path() + "/tee.log";
  const std::vector<std::string> scripts = {
      R"(out=$("$0" -t "$1" -q program "$2" 2>&1); printf '%s\n' "$out")",
      R"("$0" -t "$1" -q program "$2" 2>&1 | tee "$3")",
  };
  for (const std::string& script : scripts) {
    SCOPED_TRACE(script);
    int pipeFds[2];
    ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
    std::vector<std::string> args = {"/bin/sh", "-c", script, KRV_BIN_DIR "/krvhost", Cfg(), Demo(), tee};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    pid_t shell = -1;
    ASSERT_EQ(posix_spawn(&shell, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    std::string output;
    const bool ended = krvtest::WaitFor(
        [&] {
          pollfd p{pipeFds[0], POLLIN, 0};
          if (poll(&p, 1, 100) <= 0) return false;
          char buffer[4096];
          const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
          if (n > 0) output.append(buffer, static_cast<size_t>(n));
          return n == 0;
        },
        180000);
    close(pipeFds[0]);
    int status = 0;
    EXPECT_TRUE(krvtest::WaitFor([&] { return waitpid(shell, &status, WNOHANG) == shell; }, 10000));
    EXPECT_TRUE(ended) << "the reader saw no end of krvhost's output; it read:\n" << output;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    EXPECT_NE(output.find("programmed " + Demo()), std::string::npos) << output;
    EXPECT_FALSE(LeftRunning().empty()) << "the servers started on demand stay for the next run";
    ASSERT_NO_FATAL_FAILURE(StopServers());
  }
}

// A log that cannot be written whole (a full disk) is said so, and the run ends with the code of
// a job done with its log incomplete, not with success; the job itself is done.
TEST_P(JtagRecoveryTest, LogOnAFullDiskIsReportedIncomplete) {
  ASSERT_NO_FATAL_FAILURE(StartBoard());
  const HostResult r = Host({"--log", "/dev/full", "--log-level", "100", "program", Demo()});
  EXPECT_EQ(r.code, 5) << r.out << r.err;
  EXPECT_NE(r.err.find("krvhost: warning: the log /dev/full is incomplete: it could not be written whole (the disk "
                       "is full)"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.out.find("programmed " + Demo()), std::string::npos) << r.out;
  // A log that could be written is no warning.
  const std::string log = root_.Path() + "/korvan.log";
  const HostResult whole = Host({"--log", log, "--log-level", "100", "verify", Demo()});
  EXPECT_EQ(whole.code, 0) << whole.out << whole.err;
  EXPECT_EQ(whole.err.find("warning"), std::string::npos) << whole.err;
  EXPECT_FALSE(ReadFile(log).empty());
}

// krvhost killed in the middle of a job leaves LOMA with its broker; when the broker then dies,
// LOMA ends too (no broker lists it any more, and it holds the probe), so the next run works.
TEST_P(JtagRecoveryTest, ARunAfterAnInterruptedJobAndALostBrokerPrograms) {
  ASSERT_NO_FATAL_FAILURE(StartBoard());
  {
    Started host({KRV_BIN_DIR "/krvhost", "-t", Cfg(), "program", Demo()}, root_.Path());
    ASSERT_GT(host.pid, 0);
    ASSERT_TRUE(krvtest::WaitFor([&] { return ReadFile(host.err).find("loaded ") != std::string::npos; }, 120000))
        << ReadFile(host.err);
    host.Kill();
  }
  const uint32_t broker = krvtest::BrokerPid(broker_.port);
  ASSERT_NE(broker, 0u) << "the broker LOMA started";
  ASSERT_EQ(LeftRunning().size(), 2u) << ::testing::PrintToString(LeftRunning());
  kill(static_cast<pid_t>(broker), SIGKILL);
  EXPECT_TRUE(krvtest::WaitFor([&] { return LeftRunning().empty(); }, 20000))
      << "still running after the broker died: " << ::testing::PrintToString(LeftRunning());
  const HostResult r = Host({"program", Demo()});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
}

// krvhost killed in the middle of a job (no shutdown of its own) leaves the LOMA it started to be
// stopped on exit: the next run uses that LOMA and ends it as it ends one it started itself.
TEST_P(JtagRecoveryTest, ALomaLeftByAKilledHostEndsWithTheNextRun) {
  ASSERT_NO_FATAL_FAILURE(StartBoard());
  const auto lomaRuns = [&] {
    for (const std::string& left : LeftRunning())
      if (left.size() > 5 && left.compare(left.size() - 5, 5, "/LOMA") == 0) return true;
    return false;
  };
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "LOMA started by the killed run" : "LOMA taken over, and its taker killed as well");
    {
      Started host({KRV_BIN_DIR "/krvhost", "-t", Cfg(), "program", Demo()}, root_.Path());
      ASSERT_GT(host.pid, 0);
      ASSERT_TRUE(krvtest::WaitFor([&] { return ReadFile(host.err).find("loaded ") != std::string::npos; }, 120000))
          << ReadFile(host.err);
      host.Kill();
    }
    ASSERT_TRUE(lomaRuns()) << ::testing::PrintToString(LeftRunning());
  }
  const HostResult r = Host({"program", Demo()});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_TRUE(krvtest::WaitFor([&] { return !lomaRuns(); }, 20000))
      << "LOMA still runs after the next run: " << ::testing::PrintToString(LeftRunning());
  // The run after that starts a LOMA of its own and ends it.
  const HostResult again = Host({"verify", Demo()});
  EXPECT_EQ(again.code, 0) << again.out << again.err;
  EXPECT_FALSE(lomaRuns()) << ::testing::PrintToString(LeftRunning());
}

// A workspace is written whole or not at all: with too little room (a file-size limit, as a full
// disk) a new workspace is not made and an existing one stays as it was, the run fails with a line
// that says so, and no temporary file is left beside it.
TEST_P(JtagRecoveryTest, AWorkspaceIsWrittenWholeOrNotAtAll) {
  KRV_NEED_TOOL(std::filesystem::exists("/usr/bin/prlimit"), "prlimit");
  ASSERT_NO_FATAL_FAILURE(StartBoard());
  ScopedEnv offscreen("QT_QPA_PLATFORM", "offscreen");
  const std::string folder = root_.Path() + "/workspaces", workspace = folder + "/new.ini";
  std::filesystem::create_directories(folder);
  const auto files = [&] {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  };
  // The window shown and its picture taken (to no file), with files limited to `limit` bytes.
  const auto show = [&](const char* window, uintmax_t limit) {
    std::vector<std::string> args;
    if (limit != 0) args = {"/usr/bin/prlimit", "--fsize=" + std::to_string(limit)};
    for (const std::string& arg :
         {std::string(KRV_BIN_DIR "/krvhost"), std::string("-t"), Cfg(), std::string("show"), std::string(window),
          std::string("--workspace"), workspace, std::string("--shot"), std::string("/dev/null")})
      args.push_back(arg);
    return Run(args);
  };
  for (const char* window : {"main", "triggers"}) {
    SCOPED_TRACE(window);
    HostResult r = show(window, 0);
    ASSERT_TRUE(r.code == 0 || r.code == 1) << r.out << r.err;
    const std::string whole = ReadFile(workspace);
    ASSERT_GT(whole.size(), 64u) << whole;
    std::filesystem::remove(workspace);

    // A new workspace with room for half of it: none is made.
    r = show(window, whole.size() / 2);
    EXPECT_EQ(r.code, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("krvhost: show: " + std::string(window) + ": the workspace " + workspace +
                         " could not be written whole ("),
              std::string::npos)
        << r.err;
    EXPECT_EQ(files(), std::vector<std::string>{}) << "no partial or temporary file";

    // An existing workspace stays as it was.
    const std::string earlier = "[Other]\r\nKeep=1\r\n";
    std::ofstream(workspace, std::ios::binary) << earlier;
    r = show(window, whole.size() / 2);
    EXPECT_EQ(r.code, 1) << r.out << r.err;
    EXPECT_EQ(ReadFile(workspace), earlier);
    EXPECT_EQ(files(), std::vector<std::string>{"new.ini"});

    // With room the workspace is written, and keeps what the window does not write.
    r = show(window, 0);
    EXPECT_TRUE(r.code == 0 || r.code == 1) << r.out << r.err;
    EXPECT_NE(ReadFile(workspace).find("Keep=1"), std::string::npos);
    EXPECT_GT(ReadFile(workspace).size(), whole.size());
    EXPECT_EQ(files(), std::vector<std::string>{"new.ini"});
    std::filesystem::remove(workspace);
  }
}

// So are a window's picture and its layout report: a failed write leaves the earlier file as it was
// and nothing beside it.
TEST_P(JtagRecoveryTest, APictureAndItsLayoutReportAreWrittenWholeOrNotAtAll) {
  KRV_NEED_TOOL(std::filesystem::exists("/usr/bin/prlimit"), "prlimit");
  ScopedEnv offscreen("QT_QPA_PLATFORM", "offscreen");
  const std::string folder = root_.Path() + "/pictures", shot = folder + "/about.png", layout = folder + "/layout.txt";
  std::filesystem::create_directories(folder);
  const auto show = [&](uintmax_t limit) {
    std::vector<std::string> args;
    if (limit != 0) args = {"/usr/bin/prlimit", "--fsize=" + std::to_string(limit)};
    for (const std::string& arg : {std::string(KRV_BIN_DIR "/krvhost"), std::string("show"), std::string("about"),
                                   std::string("--shot"), shot, std::string("--layout"), layout})
      args.push_back(arg);
    return Run(args);
  };
  HostResult r = show(0);
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  const uintmax_t whole = std::filesystem::file_size(shot);
  ASSERT_GT(whole, 256u);
  const std::string earlier = "earlier picture", earlierLayout = "earlier report\n";
  std::ofstream(shot, std::ios::binary) << earlier;
  std::ofstream(layout, std::ios::binary) << earlierLayout;
  r = show(whole / 2);
  EXPECT_EQ(r.code, 1) << r.out << r.err;
  EXPECT_NE(r.err.find("krvhost: show: " + shot + ": the picture could not be written"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFile(shot), earlier);
  EXPECT_EQ(ReadFile(layout), earlierLayout);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"about.png", "layout.txt"})) << "no temporary file";
}

INSTANTIATE_TEST_SUITE_P(Recovery, JtagRecoveryTest, ::testing::Values(RowOf("cm-sim")), PrintRow);

using SerialRecoveryTest = ShippedBoardTest;

// The monitor of a serial board whose host was killed keeps running, maybe in the middle of a
// command (killed while it wrote a block), waiting for the rest of it: the next connect takes the
// running monitor over and programs, instead of sending the user to the power supply.
TEST_P(SerialRecoveryTest, AMonitorLeftInTheMiddleOfACommandIsTakenOver) {
  ASSERT_NO_FATAL_FAILURE(StartBoard());
  HostResult r = Host({"program", Demo()});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  ASSERT_NE(Control("state").find("serial=monitor"), std::string::npos) << Control("state");

  // krvhost killed while it downloads the flash driver and programs: the next run programs.
  {
    Started host({KRV_BIN_DIR "/krvhost", "-t", Cfg(), "program", Demo()}, root_.Path());
    ASSERT_GT(host.pid, 0);
    ASSERT_TRUE(krvtest::WaitFor([&] { return ReadFile(host.err).find("loaded ") != std::string::npos; }, 120000))
        << ReadFile(host.err);
    host.Kill();
  }
  r = Host({"program", Demo()});
  ASSERT_EQ(r.code, 0) << r.out << r.err;

  // What a killed host can leave on the line: a block write of 256 bytes to the RAM, cut after 10.
  const int line = open(sim_.serialPath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(line, 0) << sim_.serialPath;
  termios raw{};
  ASSERT_EQ(tcgetattr(line, &raw), 0);
  cfmakeraw(&raw);  // the speed stays the one the monitor runs at
  ASSERT_EQ(tcsetattr(line, TCSANOW, &raw), 0);
  std::vector<uint8_t> cut = {0x84, 0x00, 0x80, 0xFF, 0x00, 0x01};
  cut.resize(cut.size() + 10, 0x5A);
  ASSERT_EQ(write(line, cut.data(), cut.size()), static_cast<ssize_t>(cut.size()));
  tcdrain(line);
  close(line);

  r = Host({"program", Demo()});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(r.err.find("power supply"), std::string::npos) << r.err;
  r = Host({"verify", Demo()});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
}

INSTANTIATE_TEST_SUITE_P(Recovery, SerialRecoveryTest, ::testing::Values(RowOf("skiff-ostrelx")), PrintRow);

}  // namespace
}  // namespace shipped_test
