// A program for the registration tool's tests that stands in for another program (an older
// installation's registration tool, a host program): it appends its arguments and its working
// folder, one per line, to the file of its own path with ".args" added, and ends with 0. With
// the environment variable REGTEST_HANG set it then waits until that file exists (at most 60 s).
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

int main(int argc, char** argv) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  {
    std::ofstream out(self + ".args", std::ios::app);
    for (int i = 1; i < argc; ++i) out << argv[i] << "\n";
    out << "cwd=" << std::filesystem::current_path().string() << "\n";
  }
  if (const char* release = std::getenv("REGTEST_HANG"); release && *release) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!std::filesystem::exists(release) && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  return 0;
}
