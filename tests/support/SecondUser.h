// Test support: a second Unix user of the machine, made for one test and removed afterwards, and
// the built programs run as that user. The tests that show what another user of a shared host
// can and cannot do with this user's probe, broker, servers and folders use it.
//
//   krvtest::SecondUser other;
//   KRV_NEED_SECOND_USER(other);                                   // skipped visibly otherwise
//   const std::string home = other.Folder();                       // a folder of that user's
//   krvtest::ProgramRun run = other.Run({KRV_BIN_DIR "/zan_stop"}, {"ZAN_HUB_PORT=" + port}, out);
//
// The user gets a unique name, no home folder and no login shell; Remove() (also on destruction)
// ends what still runs as that user, deletes the user and the folders made for it. Runs use
// runuser(1) and env(1) as programs, never a shell: the user's environment is exactly the one
// given (plus PATH), so nothing of the test's own settings reaches it.
#pragma once

#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/core/Process.h"
#include "tests/support/OutsideTool.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TempDir.h"

namespace krvtest {

class SecondUser {
 public:
  // What a test that needs a second user names when it cannot have one.
  static constexpr const char* kNeeds = "a second Unix user (root, useradd, userdel, runuser)";

  SecondUser() = default;
  SecondUser(const SecondUser&) = delete;
  SecondUser& operator=(const SecondUser&) = delete;
  ~SecondUser() { Remove(); }

  // Makes the user; false when this process may not (not root, or the tools are missing).
  bool Create() {
    if (geteuid() != 0) return false;
    for (const char* tool : {kUseradd, kUserdel, kRunuser, kEnv})
      if (access(tool, X_OK) != 0) return false;
    std::random_device random;
    name_ = "krvt" + std::to_string(getpid()) + "x" + std::to_string(random() % 100000);
    TempDir log;
    const ProgramRun made =
        RunProgramIn({kUseradd, "--no-create-home", "--shell", "/usr/sbin/nologin", name_}, log.Path(), 60);
    if (made.code != 0) {
      name_.clear();
      return false;
    }
    passwd* entry = getpwnam(name_.c_str());
    if (entry == nullptr) {
      Remove();
      return false;
    }
    uid_ = entry->pw_uid;
    gid_ = entry->pw_gid;
    return true;
  }

  const std::string& Name() const { return name_; }
  uint32_t Uid() const { return uid_; }

  // A fresh folder owned by the user, mode 0700, removed with the user.
  std::string Folder() {
    folders_.push_back(std::make_unique<TempDir>());
    const std::string& path = folders_.back()->Path();
    if (chown(path.c_str(), uid_, gid_) != 0) ADD_FAILURE() << "cannot give " << path << " to " << name_;
    return path;
  }
  // Copies a file into one of the user's folders, owned by the user.
  std::string Copy(const std::string& file, const std::string& folder, const std::string& name) {
    const std::string to = folder + "/" + name;
    std::filesystem::copy_file(file, to, std::filesystem::copy_options::overwrite_existing);
    if (chown(to.c_str(), uid_, gid_) != 0) ADD_FAILURE() << "cannot give " << to << " to " << name_;
    return to;
  }

  // Runs `args` as the user with the environment `env` ("NAME=value"; PATH is added), in
  // `workingDir` (empty: the user's own folder made for it), its output in `outFolder`.
  ProgramRun Run(const std::vector<std::string>& args, const std::vector<std::string>& env,
                 const std::string& outFolder, const std::string& workingDir = {}, int boundSeconds = 120) {
    std::vector<std::string> all = {kRunuser, "-u", name_, "--", kEnv, "-i", "PATH=/usr/bin:/bin",
                                    // The sanitizers' leak check needs to stop the process's threads,
                                    // which another user's run may not be allowed to do.
                                    "ASAN_OPTIONS=detect_leaks=0"};
    all.insert(all.end(), env.begin(), env.end());
    all.insert(all.end(), args.begin(), args.end());
    const std::string dir = workingDir.empty() ? Folder() : workingDir;
    return RunProgramIn(all, outFolder, boundSeconds, dir);
  }
  // Starts `args` the same way and leaves it running (the caller finishes it).
  bool Start(StartedProgram& program, const std::vector<std::string>& args, const std::vector<std::string>& env,
             const std::string& outPath, const std::string& workingDir) {
    std::vector<std::string> all = {kRunuser, "-u", name_, "--", kEnv, "-i", "PATH=/usr/bin:/bin",
                                    "ASAN_OPTIONS=detect_leaks=0"};
    all.insert(all.end(), env.begin(), env.end());
    all.insert(all.end(), args.begin(), args.end());
    return program.Start(all, outPath, {}, workingDir);
  }

  // Ends what still runs as the user, deletes the user and its folders.
  void Remove() {
    if (name_.empty()) return;
    if (uid_ != 0) EndProcessesOf(uid_);
    TempDir log;
    RunProgramIn({kUserdel, name_}, log.Path(), 60);
    name_.clear();
    folders_.clear();
  }

 private:
  static constexpr const char* kUseradd = "/usr/sbin/useradd";
  static constexpr const char* kUserdel = "/usr/sbin/userdel";
  static constexpr const char* kRunuser = "/usr/sbin/runuser";
  static constexpr const char* kEnv = "/usr/bin/env";

  // The processes whose real user is `uid`: asked to end, killed when they do not.
  static void EndProcessesOf(uid_t uid) {
    std::vector<pid_t> left;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
      const std::string pid = entry.path().filename().string();
      if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
      struct stat st {};
      if (stat(entry.path().c_str(), &st) != 0 || st.st_uid != uid) continue;
      if (kill(static_cast<pid_t>(std::stol(pid)), SIGTERM) == 0) left.push_back(static_cast<pid_t>(std::stol(pid)));
    }
    for (const pid_t pid : left) {
      // Ended counts before reaped (no child of the test: the system's init reaps it, in its time).
      for (int i = 0; i < 100 && platform::Process::StartTicks(pid) != 0; ++i) usleep(50000);
      if (platform::Process::StartTicks(pid) != 0) kill(pid, SIGKILL);
    }
  }

  std::string name_;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  std::vector<std::unique_ptr<TempDir>> folders_;
};

}  // namespace krvtest

// Makes the user, or skips the case visibly (CTest lists the program as skipped, the line names
// what was missing). Unlike an outside tool, root cannot be installed by `make test`: the case is
// skipped, not failed, even where outside tools are required. Use in a test body or SetUp.
#define KRV_NEED_SECOND_USER(user)                                                           \
  if ((user).Create()) {                                                                     \
  } else                                                                                     \
    GTEST_SKIP() << ::krvtest::MissingToolReport::Instance().Note(::krvtest::SecondUser::kNeeds)
