// The administration tool's batch requests on a full disk: krvadmin runs with a file-size limit
// (writes beyond it fail as on a full disk), must fail the run naming the file and leave the file
// it was to write as it was.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "tools/admin/tests/AdminProgramFixture.h"

namespace fs = std::filesystem;

namespace {

class AdminFullDiskTest : public AdminProgramFixture {
 protected:
  // Runs krvadmin in work_ with files limited to `limit` bytes (0: no limit); its standard error
  // goes to `output`. The exit code, or -1 when it did not end normally within a minute.
  int Run(const std::vector<std::string>& args, rlim_t limit, std::string* output) {
    const std::string out = work_ / "output.txt";
    const std::string program = KRV_BIN_DIR "/krvadmin";
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      FILE* f = std::fopen(out.c_str(), "w");
      if (f == nullptr || chdir(work_.Path().c_str()) != 0) _exit(126);
      dup2(fileno(f), 1);
      dup2(fileno(f), 2);
      if (limit != 0) {
        // The signal a write beyond the limit raises keeps its default (ending the process): the
        // tool itself takes such a write for a failed one.
        signal(SIGXFSZ, SIG_DFL);
        const rlimit r{limit, limit};
        setrlimit(RLIMIT_FSIZE, &r);
      }
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    *output = ReadAll(out);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::vector<std::string> FilesInWork() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(work_.Path())) {
      const std::string name = e.path().filename().string();
      if (name != "output.txt") names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(AdminFullDiskTest, AFailedWriteFailsTheRunAndKeepsTheEarlierFile) {
  struct Case {
    const char* file;
    std::vector<std::string> args;
    bool keepsOtherSections;
  };
  const std::vector<Case> cases = {
      {"out.ver", {"/GenReleaseVer=out.ver", "/Version=4.5", KRV_BIN_DIR}, true},
      {"r.rpt", {"/GenAdminReport=r.rpt", KRV_BIN_DIR}, false},
      {"p.ini", {"/PathInfo=p.ini"}, true},
  };
  const std::string earlier = "[Other]\r\nKeep=1\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // The size of a whole file, written where nothing was before.
    std::vector<std::string> whole_args;
    for (const auto& a : c.args) {
      std::string arg = a;
      if (const size_t at = arg.find(c.file); at != std::string::npos) arg.replace(at, std::strlen(c.file), "whole");
      whole_args.push_back(arg);
    }
    std::string output;
    ASSERT_EQ(Run(whole_args, 0, &output), 0) << output;
    const uintmax_t whole = fs::file_size(work_ / "whole");
    fs::remove(work_ / "whole");
    ASSERT_GT(whole / 2, earlier.size() + 16);

    // With room for half of it, the run fails and the earlier file stays as it was.
    work_.Write(c.file, earlier);
    EXPECT_EQ(Run(c.args, whole / 2, &output), 1);
    EXPECT_NE(output.find(std::string("krvadmin: cannot write ") + c.file), std::string::npos) << output;
    EXPECT_EQ(ReadAll(work_ / c.file), earlier);
    EXPECT_EQ(FilesInWork(), std::vector<std::string>{c.file}) << "no temporary file left behind";

    // With room, it succeeds; the release and path files keep what the tool does not write.
    EXPECT_EQ(Run(c.args, 0, &output), 0) << output;
    const std::string written = ReadAll(work_ / c.file);
    EXPECT_GT(written.size(), earlier.size());
    EXPECT_EQ(written.find("Keep=1") != std::string::npos, c.keepsOtherSections) << written;
    fs::remove(work_ / c.file);
  }
}

}  // namespace
