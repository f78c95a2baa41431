// Test support, linked into every test program (cmake/Krv.cmake): the sanitizer reports of every
// process the program starts, directly or through a program it starts (servers started on demand,
// the broker, krvsim, scripts' runs), are read and fail the program.
//
// At start the program gives its children a folder of its own for their reports: the sanitizer
// runtimes' log_path (ASAN_OPTIONS and UBSAN_OPTIONS, passed on with the environment) points into
// KRV_TEST_BIN_DIR/sanitizer-reports/PROGRAM/PID, one file a reporting process, named after its
// program and its process id. A process whose standard error goes nowhere (a server started on
// demand writes to /dev/null) still leaves its report there. The program's own reports stay on
// its standard error, where CTest shows them.
//
// After each case a report that appeared during it fails that case, naming the process and the
// report's first lines; one that appears after the last case fails the program. A folder without
// reports is removed at the end; one with reports is kept for reading in full.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

// The runtimes' call that sends this process's own reports to a path ("stderr" for standard error);
// absent from a build without sanitizers.
extern "C" void __sanitizer_set_report_path(const char* path) __attribute__((weak));

namespace {

namespace fs = std::filesystem;

// The lines of a report a failure shows; the rest is in the kept file.
constexpr int kShownLines = 12;

std::string ProgramName() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string("test-program") : exe.filename().string();
}

// True in a child a death test started by running this program again.
bool IsDeathTestChild() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string arg;
  while (std::getline(in, arg, '\0'))
    if (arg.rfind("--gtest_internal_run_death_test", 0) == 0) return true;
  return false;
}

// Adds `option` to the options in the environment variable `name`, after what is there.
void AddOption(const char* name, const std::string& option) {
  const char* old = std::getenv(name);
  std::string value = old && *old ? std::string(old) + ":" + option : option;
  setenv(name, value.c_str(), 1);
}

class SanitizerReports : public ::testing::EmptyTestEventListener {
 public:
  explicit SanitizerReports(fs::path folder) : folder_(std::move(folder)) {}

  // Fails the running case (or, after the last case, the program) for every report not seen yet.
  void CheckNewReports(const char* when) {
    std::error_code ec;
    std::set<fs::path> found;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder_, ec))
      if (entry.is_regular_file()) found.insert(entry.path());
    for (const fs::path& report : found) {
      if (!seen_.insert(report).second) continue;
      ADD_FAILURE() << "sanitizer report of " << ProcessOf(report) << " " << when << " (" << report.string()
                    << "):\n"
                    << FirstLines(report);
    }
  }

  void OnTestEnd(const ::testing::TestInfo&) override { CheckNewReports("during this case"); }


  void OnTestProgramEnd(const ::testing::UnitTest&) override {
    std::error_code ec;
    if (seen_.empty()) fs::remove_all(folder_, ec);
  }

 private:
  // "report.PROGRAM.PID" names the process as "PROGRAM (process PID)".
  static std::string ProcessOf(const fs::path& report) {
    const std::string name = report.filename().string();
    const size_t first = name.find('.'), last = name.rfind('.');
    if (first == std::string::npos || last == first) return name;
    return name.substr(first + 1, last - first - 1) + " (process " + name.substr(last + 1) + ")";
  }

  static std::string FirstLines(const fs::path& report) {
    std::ifstream in(report);
    std::ostringstream shown;
    std::string line;
    int n = 0;
    while (n < kShownLines && std::getline(in, line)) {
      shown << "  " << line << "\n";
      ++n;
    }
    if (n == 0) shown << "  (empty so far: the process may still be writing it)\n";
    return shown.str();
  }

  fs::path folder_;
  std::set<fs::path> seen_;
};

// Removes the folders of this program's earlier runs whose process is gone: the reports of a
// failed run stay until the program runs again.
void RemoveEndedRuns(const fs::path& programFolder) {
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(programFolder, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(name));
    if (kill(pid, 0) != 0 && errno == ESRCH) fs::remove_all(entry.path(), ec);
  }
}

// Run before main: the runtimes of this process read their options already, so the log path set
// here holds for the children only.
const bool kInstalled = [] {
  // This program's own reports go to its standard error, also in a death test's child, which
  // inherits the children's options.
  if (__sanitizer_set_report_path) __sanitizer_set_report_path("stderr");
  if (IsDeathTestChild()) return false;
  const fs::path programFolder = fs::path(KRV_TEST_BIN_DIR) / "sanitizer-reports" / ProgramName();
  RemoveEndedRuns(programFolder);
  const fs::path folder = programFolder / std::to_string(getpid());
  std::error_code ec;
  fs::remove_all(folder, ec);
  fs::create_directories(folder, ec);
  if (ec) {
    std::fprintf(stderr, "cannot make the sanitizer report folder %s: %s\n", folder.c_str(), ec.message().c_str());
    std::exit(1);
  }
  // exitcode: a process a sanitizer ends exits with a code no program of the suite gives, so that
  // no test that expects a program's failure takes a sanitizer's end for it.
  const std::string option = "log_path=" + (folder / "report").string() + ":log_exe_name=1:exitcode=86:print_suppressions=0";
  AddOption("ASAN_OPTIONS", option);
  AddOption("UBSAN_OPTIONS", option);
  AddOption("LSAN_OPTIONS", option);
  auto* reports = new SanitizerReports(folder);
  ::testing::UnitTest::GetInstance()->listeners().Append(reports);  // owned by GoogleTest
  // A global environment's TearDown comes after the last case, and a failure there fails the
  // program: a process that ended late (a server stopped at the program's end).
  struct AfterLastCase : ::testing::Environment {
    explicit AfterLastCase(SanitizerReports* r) : reports(r) {}
    void TearDown() override { reports->CheckNewReports("after the last case"); }
    SanitizerReports* reports;
  };
  ::testing::AddGlobalTestEnvironment(new AfterLastCase(reports));
  return true;
}();

}  // namespace
