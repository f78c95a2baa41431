/*
 * Reads the environment for the installation root and the broker port, starts detached programs,
 * and turns result codes and command lines into exit statuses. The three public start functions
 * all end in RunProgram, which keeps its process records in one list behind a mutex. Environment
 * settings are read again on each call, so a changed variable takes effect at once.
 */
#include "zan/common/ZanHost.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/core/Process.h"
#include "platform/core/Time.h"

size_t zan_read_home(char* out) {
  out[0] = 0;
  const char* home = std::getenv("ZAN_HOME");
  if (home == nullptr) return 0;
  const size_t size = std::strlen(home) + 1;
  // The size counts the NUL, so 1 means an empty setting; a path of 259 characters still fits and
  // one of 260 is refused.
  if (size <= 1 || size > ZAN_HOME_BUFFER_SIZE) return 0;
  std::memcpy(out, home, size);
  return size;
}

std::string zan_home() {
  char buf[ZAN_HOME_BUFFER_SIZE];
  if (zan_read_home(buf) == 0) return {};
  std::string home = buf;
  for (char& c : home)
    if (c == '\\') c = '/';
  return home;
}

namespace {

bool RunProgram(const std::string& path, const std::vector<std::string>& args, const std::string& working_dir) {
  // Started programs run on their own, detached from the caller's streams (a broker or server
  // outlives the client that started it); their process records are kept only so that ended
  // ones are reaped instead of lingering.
  static std::mutex lock;
  static std::vector<platform::Process> started;
  std::lock_guard<std::mutex> guard(lock);
  // The index moves on only past a running process: erasing shifts the next record into the same
  // place.
  for (size_t i = 0; i < started.size();) {
    if (!started[i].IsRunning()) {
      started.erase(started.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
  if (path.empty()) return false;
  platform::Process process;
  process.Detach();
  if (!process.Start(path, args, working_dir)) return false;
  started.push_back(std::move(process));
  return true;
}

}  // namespace

bool zan_run_program_in(const std::string& path, const std::string& working_dir) {
  return RunProgram(path, {}, working_dir);
}

bool zan_run_program_with(const std::string& path, const std::vector<std::string>& args) {
  return RunProgram(path, args, {});
}

bool zan_run_program(const std::string& path) { return zan_run_program_in(path, {}); }

uint64_t zan_time_stamp() {
  // Initialised once, on the first call, before the second clock reading below, so the difference
  // starts near zero.
  static const uint64_t start = platform::MonotonicMicroseconds();
  return platform::MonotonicMicroseconds() - start;
}

uint16_t zan_broker_port() {
  const char* text = std::getenv("ZAN_HUB_PORT");
  if (text == nullptr || *text == 0) return 3498;
  // Digits only: strtoul would take a sign or leading blanks as well.
  if (std::strspn(text, "0123456789") != std::strlen(text) || std::strlen(text) > 5) return 0;
  // At most five digits reach this point, so the conversion cannot overflow; 70000 gives 0, just
  // as the text "0" does.
  const unsigned long port = std::strtoul(text, nullptr, 10);
  return port <= 0xFFFF ? static_cast<uint16_t>(port) : 0;
}

std::string zan_broker_port_problem() {
  // An unset or empty variable gives 3498, so a port of 0 means the variable has text and getenv
  // below cannot return null.
  if (zan_broker_port() != 0) return {};
  return std::string("ZAN_HUB_PORT=") + std::getenv("ZAN_HUB_PORT") + " is not a port number (1 to 65535)";
}

int zan_exit_status(uint32_t code) {
  // Bytes are tried from the lowest up: 0x00030000 passes two zero bytes and gives 3 at shift 16.
  for (int shift = 0; shift < 32; shift += 8)
    if ((code >> shift) & 0xFF) return static_cast<int>((code >> shift) & 0xFF);
  return 0;
}

int zan_check_no_arguments(int argc, char** argv, const char* program, const char* usage) {
  if (argc <= 1) return -1;
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(usage, stdout);
    return 0;
  }
  const char* first = std::strcmp(argv[1], "--help") == 0 && argc > 2 ? argv[2] : argv[1];
  std::fprintf(stderr, "%s: unknown argument '%s' (the program takes none)\n", program, first);
  std::fputs(usage, stderr);
  return 2;
}
