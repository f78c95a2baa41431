#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/core/HResult.h"
#include "platform/core/NamedMutex.h"
#include "platform/core/Process.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;

TEST(ProcessTest, RunsWithArgumentsInFolderWithoutShell) {
  TempDir dir;
  platform::Process p;
  // The argument holds shell syntax; without a shell it reaches the program as plain text.
  ASSERT_TRUE(p.Start("/bin/sh", {"-c", "pwd > out.txt; printf %s \"$0\" >> out.txt", "a;b $(x)"},
                      dir.Path()));
  ASSERT_EQ(p.Wait(10000), WAIT_OBJECT_0);
  EXPECT_EQ(p.ExitCode(), 0u);
  std::ifstream in(dir / "out.txt");
  std::string line1, line2;
  std::getline(in, line1);
  std::getline(in, line2);
  EXPECT_EQ(fs::canonical(line1), fs::canonical(dir.Path()));
  EXPECT_EQ(line2, "a;b $(x)");
}

TEST(ProcessTest, ExitCodeTimeoutAndTerminate) {
  platform::Process quick;
  ASSERT_TRUE(quick.Start("/bin/sh", {"-c", "exit 7"}));
  EXPECT_EQ(quick.Wait(10000), WAIT_OBJECT_0);
  EXPECT_EQ(quick.ExitCode(), 7u);

  platform::Process slow;
  ASSERT_TRUE(slow.Start("sleep", {"30"}));
  EXPECT_EQ(slow.Wait(50), WAIT_TIMEOUT);
  EXPECT_EQ(slow.ExitCode(), STILL_ACTIVE);
  slow.Terminate(2000);
  EXPECT_FALSE(slow.IsRunning());
  EXPECT_EQ(slow.ExitCode(), 128u + 15u);
}

TEST(ProcessTest, MissingProgramFails) {
  platform::Process p;
  EXPECT_FALSE(p.Start("/no/such/program", {}));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(p.Wait(0), WAIT_FAILED);
}

TEST(NamedMutexTest, ExcludesOtherHoldersAcrossProcesses) {
  TempDir dir;
  ScopedEnv runtime("KRV_RUNTIME_DIR", dir.Path());
  {
    platform::NamedMutex a("LOMA/../server"), b("LOMA/../server");
    EXPECT_EQ(fs::path(a.Path()).parent_path(), fs::path(dir.Path()));  // the name cannot leave the folder
    ASSERT_TRUE(a.TryLock());
    EXPECT_FALSE(b.TryLock());
    EXPECT_EQ(b.Lock(30), WAIT_TIMEOUT);

    // Another process sees the lock too: flock(1) with -n fails while we hold it.
    platform::Process other;
    ASSERT_TRUE(other.Start("flock", {"-n", a.Path(), "true"}));
    ASSERT_EQ(other.Wait(10000), WAIT_OBJECT_0);
    EXPECT_NE(other.ExitCode(), 0u);

    a.Unlock();
    EXPECT_TRUE(b.TryLock());
  }
}

TEST(ProcessTest, RedirectsOutputAndErrorToAFile) {
  TempDir dir;
  platform::Process p;
  const std::string out = dir / "log.txt";
  p.RedirectOutput(out);
  ASSERT_TRUE(p.Start("/bin/sh", {"-c", "echo to-out; echo to-err >&2"}));
  ASSERT_EQ(p.Wait(10000), static_cast<DWORD>(WAIT_OBJECT_0));
  std::ifstream f(out);
  std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "to-out\nto-err\n");

  // With a file of its own for the errors, each output goes to its file.
  const std::string err = dir / "err.txt";
  p.RedirectOutput(out, err);
  ASSERT_TRUE(p.Start("/bin/sh", {"-c", "echo to-out; echo to-err >&2"}));
  ASSERT_EQ(p.Wait(10000), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(ReadAll(out), "to-out\n");
  EXPECT_EQ(ReadAll(err), "to-err\n");
}

// A program started on demand may outlive its starter: a reader of the starter's output, or of a
// pipe the starter holds, must see the end when the starter lets go, not when the program ends.
TEST(ProcessTest, AStartedProgramHoldsNoDescriptorOfItsStarter) {
  for (const bool detached : {false, true}) {
    SCOPED_TRACE(detached ? "detached, the pipe as standard output and error" : "a pipe beside the streams");
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);  // inheritable, as a library's descriptor may be
    const int savedOut = dup(STDOUT_FILENO), savedErr = dup(STDERR_FILENO);
    if (detached) {
      dup2(fds[1], STDOUT_FILENO);
      dup2(fds[1], STDERR_FILENO);
    }
    platform::Process p;
    if (detached) p.Detach();
    const bool started = p.Start("/bin/sleep", {"30"});
    dup2(savedOut, STDOUT_FILENO);
    dup2(savedErr, STDERR_FILENO);
    close(savedOut);
    close(savedErr);
    close(fds[1]);
    ASSERT_TRUE(started);
    pollfd reader{fds[0], POLLIN, 0};
    EXPECT_EQ(poll(&reader, 1, 10000), 1) << "no end of the pipe while the program runs";
    char c = 0;
    EXPECT_EQ(read(fds[0], &c, 1), 0);
    EXPECT_TRUE(p.IsRunning());
    p.Terminate();
    close(fds[0]);
  }
}
