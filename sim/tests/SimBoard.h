// GoogleTest fixture that runs krvsim as its own process for a test.
//
//   class MyTest : public sim::test::SimBoard {};
//   TEST_F(MyTest, Works) {
//     // krvsim is running; KRV_FTDI_SIM points at its bridge port.
//     EXPECT_EQ(Control("fault tdo-stuck 1"), "ok");
//   }
//
// SetUp writes the board file (BoardText(), by default sim/boards/cm-sim.ini plus Extra()) and
// the generated driver image into a fresh temporary folder, starts krvsim with --listen 127.0.0.1:0 --control 127.0.0.1:0, reads
// its single start-up line "krvsim ftdi=127.0.0.1:P control=127.0.0.1:Q" with a bound and sets
// KRV_FTDI_SIM=127.0.0.1:P for child processes (krvtest::SimProcess of the test bench). A board
// with a [box] section also gets --usb 127.0.0.1:0, and KRV_USB_SIM=127.0.0.1:U names that bridge
// (usbPort_). A fixture that passes --commdev 127.0.0.1:0 gets KRV_COMMDEV_SIM=127.0.0.1:R for
// that link (commdevPort_). TearDown
// stops krvsim by its pid (SIGTERM, then a bounded wait, SIGKILL as the last resort) and removes
// the folder.
// Needs KRV_BIN_DIR and KRV_SOURCE_DIR (krv_add_test defines both).
#pragma once

#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <optional>

#include "tests/support/SimProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/ScopedEnv.h"

namespace sim::test {

// A TCP connection to 127.0.0.1:port with bounded blocking reads.
class TcpLink {
 public:
  TcpLink() = default;
  TcpLink(const TcpLink&) = delete;
  TcpLink& operator=(const TcpLink&) = delete;
  ~TcpLink() { Close(); }

  bool Connect(int port) {
    Close();
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return fd_ >= 0 && connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  bool SendAll(const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
      ssize_t n = send(fd_, p, size, MSG_NOSIGNAL);
      if (n <= 0) return false;
      p += n;
      size -= static_cast<size_t>(n);
    }
    return true;
  }
  // Reads exactly `size` bytes, waiting at most `timeoutMs` in all.
  bool ReadExact(void* data, size_t size, int timeoutMs = 10000) {
    char* p = static_cast<char*>(data);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (size > 0) {
      int left = static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
      pollfd pfd{fd_, POLLIN, 0};
      if (left <= 0 || poll(&pfd, 1, left) <= 0) return false;
      ssize_t n = recv(fd_, p, size, 0);
      if (n <= 0) return false;
      p += n;
      size -= static_cast<size_t>(n);
    }
    return true;
  }
  bool ReadLine(std::string* line, int timeoutMs = 10000) {
    line->clear();
    char c;
    while (ReadExact(&c, 1, timeoutMs)) {
      if (c == '\n') return true;
      *line += c;
    }
    return false;
  }
  int Fd() const { return fd_; }

 private:
  int fd_ = -1;
};

// The text of a board file of sim/boards ("cm-sim.ini", "zr-newer.ini").
inline std::string BoardFileText(const std::string& name) {
  std::ifstream f(std::string(KRV_SOURCE_DIR) + "/sim/boards/" + name);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

class SimBoard : public ::testing::Test {
 protected:
  // The board file krvsim gets. Override to change it; Extra() is appended to the default.
  virtual std::string BoardText() { return BoardFileText("cm-sim.ini") + "\n" + Extra(); }
  virtual std::string Extra() { return {}; }

  void SetUp() override {
    folder_ = temp_.Path();
    boardPath_ = folder_ + "/board.ini";
    std::ofstream(boardPath_) << BoardText();
    // The driver images the build generated next to the default board file, the three-core
    // board's (also with a ZRSB flash), the first-generation 1.6 board's and the 16-bit boards'
    // (where the test program needs them), and the 8-bit verification routine go beside this one.
    std::error_code ec;
    for (const char* image :
         {"sim/flashdrv-cm-sim.bin", "zr2-multi/sim/flashdrv-zr2-multi.bin", "zr2-zrsb/sim/flashdrv-zr2-zrsb.bin",
          "zr16-first/sim/flashdrv-zr16-first.bin", "pemrel/sim/flashdrv-pemrel.bin", "fennic/sim/flashdrv-fennic.bin",
          "fennic-l/sim/flashdrv-fennic-l.bin", "ostreld-otp/sim/flashdrv-ostreld-otp.bin",
          "zr-newer/sim/flashdrv-zr-newer.bin", "sim/BravelVerify.bin"})
      std::filesystem::copy_file(std::string(KRV_BIN_DIR) + "/../share/" + image,
                                 folder_ + "/" + std::filesystem::path(image).filename().string(), ec);
    ASSERT_NO_FATAL_FAILURE(StartSim());
  }

  void TearDown() override {
    StopSim();
  }

  void StartSim() {
    // A board with boxes ([box], [box.2], ...) gets the USB bridge too.
    std::vector<std::string> args = ExtraArgs();
    std::ifstream board(boardPath_);
    for (std::string line; std::getline(board, line);)
      if (line.rfind("[box]", 0) == 0 || line.rfind("[box.", 0) == 0) {
        args.insert(args.end(), {"--usb", "127.0.0.1:0"});
        break;
      }
    ASSERT_TRUE(sim_.Start(boardPath_, folder_, args)) << sim_.error;
    pid_ = sim_.pid;
    startLine_ = sim_.startLine;
    ftdiPort_ = sim_.ftdiPort;
    controlPort_ = sim_.controlPort;
    serialPath_ = sim_.serialPath;
    usbPort_ = 0;
    if (size_t at = startLine_.find(" usb=127.0.0.1:"); at != std::string::npos) {
      usbPort_ = std::atoi(startLine_.c_str() + at + 15);
      usbEnv_.emplace("KRV_USB_SIM", "127.0.0.1:" + std::to_string(usbPort_));
    }
    commdevPort_ = 0;
    if (size_t at = startLine_.find(" commdev=127.0.0.1:"); at != std::string::npos) {
      commdevPort_ = std::atoi(startLine_.c_str() + at + 19);
      commdevEnv_.emplace("KRV_COMMDEV_SIM", "127.0.0.1:" + std::to_string(commdevPort_));
    }
  }

  void StopSim() {
    control_.Close();
    if (!sim_.Running()) return;
    usbEnv_.reset();
    commdevEnv_.reset();
    if (!sim_.Stop()) ADD_FAILURE() << "krvsim did not stop on SIGTERM";
    exitStatus_ = sim_.exitStatus;
    pid_ = -1;
  }

  // One control channel command; returns its answer line ("ok ..." or "error ...").
  std::string Control(const std::string& command) {
    if (control_.Fd() < 0 && !control_.Connect(controlPort_)) return "error: cannot connect";
    std::string line = command + "\n";
    std::string answer;
    if (!control_.SendAll(line.data(), line.size()) || !control_.ReadLine(&answer)) return "error: no answer";
    return answer;
  }

  // Bytes of the simulated memory over the control channel ("peek"); empty when refused.
  std::vector<uint8_t> Peek(uint32_t address, uint32_t count) {
    const std::string answer = Control("peek " + std::to_string(address) + " " + std::to_string(count));
    std::vector<uint8_t> bytes;
    if (answer.rfind("ok ", 0) != 0) return bytes;
    for (size_t i = 3; i + 1 < answer.size(); i += 2)
      bytes.push_back(static_cast<uint8_t>(std::stoul(answer.substr(i, 2), nullptr, 16)));
    return bytes;
  }

  // The value of `key` in a "state" answer (" key=value" up to the next space); empty when absent.
  static std::string StateField(const std::string& state, const std::string& key) {
    size_t at = state.find(" " + key + "=");
    if (at == std::string::npos) return {};
    at += key.size() + 2;
    return state.substr(at, state.find(' ', at) - at);
  }

  virtual std::vector<std::string> ExtraArgs() { return {}; }

  // krvsim's trace in a file of the fixture's folder: a fixture that wants it returns TraceArgs()
  // from ExtraArgs() and reads what krvsim wrote so far with Trace().
  std::vector<std::string> TraceArgs() const { return {"--trace-file", folder_ + "/trace.txt"}; }
  std::string Trace() const {
    std::ifstream f(folder_ + "/trace.txt");
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }

  TempDir temp_;  // the board file and krvsim's pid file, removed afterwards
  krvtest::SimProcess sim_;
  std::string folder_, boardPath_, startLine_;
  std::string serialPath_;  // a board with [serial]: its pseudo-terminal (` serial=PATH`)
  pid_t pid_ = -1;
  int ftdiPort_ = 0, controlPort_ = 0;
  int usbPort_ = 0;      // the USB bridge of a board with boxes (KRV_USB_SIM), else 0
  int commdevPort_ = 0;  // the communication-device link of a fixture that asks for it (KRV_COMMDEV_SIM)
  std::optional<ScopedEnv> usbEnv_, commdevEnv_;  // those variables while krvsim runs
  int exitStatus_ = 0;
  TcpLink control_;
};

}  // namespace sim::test
