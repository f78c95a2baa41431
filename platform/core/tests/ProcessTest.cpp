#include <gtest/gtest.h>

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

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

// A runtime folder that is not the user's own (made by another user in a shared place, open to
// others, or a link) could swap the lock files: nothing is taken or written there, one line on
// standard error says why, and a wait for such a lock fails at once instead of never ending.
TEST(NamedMutexTest, RefusesARuntimeFolderThatIsNotTheUsersOwn) {
  TempDir base;
  const std::string open = base / "open", real = base / "real", link = base / "link", other = base / "other";
  ASSERT_EQ(mkdir(open.c_str(), 0700), 0);
  ASSERT_EQ(chmod(open.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(real.c_str(), 0700), 0);
  ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
  ASSERT_EQ(mkdir(other.c_str(), 0700), 0);
  const bool root = geteuid() == 0;
  if (root) ASSERT_EQ(chown(other.c_str(), 54321, 54321), 0);
  const struct {
    std::string dir;
    const char* says;
  } cases[] = {
      {open, "has mode 0755"},
      {link, "is a link"},
      {other, "belongs to uid 54321"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dir);
    if (c.dir == other && !root) continue;  // giving a folder another owner needs root
    ScopedEnv runtime("KRV_RUNTIME_DIR", c.dir);
    platform::NamedMutex mutex("ZAN_ZANHPAS_Server");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(mutex.TryLock());
    EXPECT_FALSE(mutex.TryLock());
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(mutex.Problem().find(c.dir), std::string::npos) << mutex.Problem();
    EXPECT_NE(mutex.Problem().find(c.says), std::string::npos) << mutex.Problem();
    EXPECT_EQ(mutex.Problem(), platform::RuntimeDirectoryProblem(c.dir));
    EXPECT_EQ(said, mutex.Problem() + "\n");  // one line, once
    EXPECT_EQ(mutex.Lock(20000), WAIT_FAILED);
    EXPECT_TRUE(fs::is_empty(c.dir == link ? real : c.dir));
  }
  // The user's own folder, 0700, is taken.
  ScopedEnv runtime("KRV_RUNTIME_DIR", real);
  EXPECT_EQ(platform::RuntimeDirectoryProblem(real), "");
  platform::NamedMutex mutex("ZAN_ZANHPAS_Server");
  EXPECT_TRUE(mutex.TryLock());
}

// Inside the user's folder, the lock file is opened only as a plain file of the user's: a link
// (to a file the user may write), a pipe, a folder or another user's file is refused with the
// path and the reason, and never truncated or written.
TEST(NamedMutexTest, ALockFileThatIsNoPlainFileOfTheUsersIsNeverWritten) {
  TempDir dir, elsewhere;
  ScopedEnv runtime("KRV_RUNTIME_DIR", dir.Path());
  const std::string victim = elsewhere.Write("precious.txt", "keep me\n");
  const bool root = geteuid() == 0;
  const struct {
    const char* name;
    std::function<void(const std::string&)> make;
    const char* says;
  } cases[] = {
      {"link", [&](const std::string& p) { ASSERT_EQ(symlink(victim.c_str(), p.c_str()), 0); }, "it is a link"},
      {"dangling", [&](const std::string& p) { ASSERT_EQ(symlink((elsewhere / "new.txt").c_str(), p.c_str()), 0); },
       "it is a link"},
      {"pipe", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }, "not a plain file"},
      {"folder", [](const std::string& p) { ASSERT_EQ(mkdir(p.c_str(), 0700), 0); }, "cannot be opened"},
      {"foreign",
       [](const std::string& p) {
         std::ofstream(p) << "keep me\n";
         ASSERT_EQ(chown(p.c_str(), 54321, 54321), 0);
       },
       "not a plain file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (std::string(c.name) == "foreign" && !root) continue;  // another owner needs root
    platform::NamedMutex mutex(c.name);
    ASSERT_NO_FATAL_FAILURE(c.make(mutex.Path()));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(mutex.TryLock());
    testing::internal::GetCapturedStderr();
    EXPECT_NE(mutex.Problem().find(mutex.Path()), std::string::npos) << mutex.Problem();
    EXPECT_NE(mutex.Problem().find(c.says), std::string::npos) << mutex.Problem();
    EXPECT_EQ(mutex.Lock(20000), WAIT_FAILED);
    EXPECT_EQ(ReadAll(victim), "keep me\n");
    EXPECT_FALSE(fs::exists(elsewhere / "new.txt"));
    if (std::string(c.name) == "foreign") EXPECT_EQ(ReadAll(mutex.Path()), "keep me\n");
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
