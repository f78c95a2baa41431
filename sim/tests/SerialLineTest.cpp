// krvsim's serial target through its pseudo-terminal, with a small termios client as the host.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "sim/tests/SimBoard.h"
#include "sim/tests/TestBoard.h"

namespace sim::test {
namespace {

using Bytes = std::vector<uint8_t>;

// The host's end: the slave opened raw at a classic rate.
class PtyHost {
 public:
  ~PtyHost() { Close(); }
  // O_NOCTTY keeps the line from becoming the test's controlling terminal. fd_ is overwritten
  // without a close, so a reopen comes after Close().
  bool Open(const std::string& path, speed_t rate) {
    fd_ = open(path.c_str(), O_RDWR | O_NOCTTY);
    return fd_ >= 0 && SetRate(rate);
  }
  void Close() {
    if (fd_ >= 0) close(fd_);
    // Marks the descriptor as gone, so the destructor does not close it a second time after an
    // explicit Close().
    fd_ = -1;
  }
  bool SetRate(speed_t rate) {
    termios t{};
    if (tcgetattr(fd_, &t) != 0) return false;
    // Without raw mode the line discipline would echo, wait for line ends and translate control
    // bytes of the binary protocol.
    cfmakeraw(&t);
    cfsetispeed(&t, rate);
    cfsetospeed(&t, rate);
    return tcsetattr(fd_, TCSANOW, &t) == 0;
  }
  bool Write(const Bytes& bytes) {
    return write(fd_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  }
  // Up to n bytes within the time; fewer when they do not come.
  Bytes Read(size_t n, int ms = 2000) {
    Bytes out;
    // One deadline covers the whole answer: each poll gets what is left of it, so bytes trickling
    // in cannot stretch the wait.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (out.size() < n) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      pollfd p{fd_, POLLIN, 0};
      if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      uint8_t buf[4096];
      // Capped at the bytes still wanted; later ones stay in the terminal for the next Read.
      const ssize_t got = read(fd_, buf, std::min(sizeof buf, n - out.size()));
      if (got <= 0) break;
      out.insert(out.end(), buf, buf + got);
    }
    return out;
  }
  Bytes Ask(const Bytes& bytes, size_t n, int ms = 2000) { return Write(bytes) ? Read(n, ms) : Bytes{}; }

 private:
  int fd_ = -1;
};

class SerialPty : public SimBoard {
 protected:
  std::string BoardText() override { return BoardFileText(File()) + "\n" + Extra(); }
  std::vector<std::string> ExtraArgs() override { return TraceArgs(); }
  virtual std::string File() { return "skiff-ostrelx.ini"; }
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(SimBoard::SetUp());
    tty_ = serialPath_;
    ASSERT_FALSE(tty_.empty()) << startLine_;
    // The same file and extra text as in BoardText(), so the images built from setup_ belong to
    // the board krvsim runs.
    const Board board = NamedBoard(File(), Extra());
    ASSERT_TRUE(setup_.Parse(board, &error_)) << error_;
  }
  SerialVariant Variant() const { return setup_.kline ? SerialVariant::K : SerialVariant::Def; }
  // CPU time krvsim used so far, in clock ticks.
  long CpuTicks() const {
    std::ifstream f("/proc/" + std::to_string(pid_) + "/stat");
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // The process name stands in parentheses and may itself hold spaces, so counting starts after
    // the last ')'. The 2 steps over ") " to field 3.
    std::istringstream in(text.substr(text.rfind(')') + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; in >> field; ++i) {
      if (i == 14) utime = std::stol(field);
      if (i == 15) stime = std::stol(field);
    }
    return utime + stime;
  }

  std::string tty_, error_;
  SerialSetup setup_;
};

TEST_F(SerialPty, BootAt9600ScrmTo19200AndBlocks) {
  EXPECT_EQ(StateField(Control("state"), "tty"), tty_);
  ASSERT_EQ(Control("trace serial"), "ok serial");
  PtyHost host;
  ASSERT_TRUE(host.Open(tty_, B9600));
  EXPECT_EQ(host.Ask({0x00}, 1), Bytes{0xD5});
  ASSERT_TRUE(host.Write(SerialLoaderImage(setup_, Variant())));
  EXPECT_EQ(host.Ask(SerialMonitorImage(setup_, Variant()), 1), Bytes{0xAA});
  EXPECT_EQ(StateField(Control("state"), "serial"), "monitor");
  // SCRM for 19200 baud at 20 MHz (S0BRL 32); the command end still comes at 9600.
  EXPECT_EQ(host.Ask({0x9D, 0x33, 0x00, 0x20}, 2), (Bytes{0xAA, 0xEA}));
  // Silence is the expected result, hence the short wait. This byte is also the one framing error
  // counted below.
  EXPECT_TRUE(host.Ask({0x93}, 2, 200).empty()) << "the target left 9600 baud";
  ASSERT_TRUE(host.SetRate(B19200));
  EXPECT_EQ(host.Ask({0x93}, 2), (Bytes{0xAA, 0xEA}));
  // 20e6 / (32 * (32 + 1)) = 18939, 1.4 % below the host's 19200 and close enough for the ping
  // above.
  EXPECT_EQ(StateField(Control("state"), "rate"), "18939");
  EXPECT_EQ(StateField(Control("state"), "framing_errors"), "1");
  // A block written and read back with their sums.
  Bytes data(1000);
  uint32_t sum = 0;
  // The assignment runs first, so the sum adds the byte as stored, after its cut to 8 bits.
  for (size_t i = 0; i < data.size(); ++i) sum += data[i] = static_cast<uint8_t>(i * 13 + 1);
  // Block write: the address 0xFF2000 low byte first, then the length 0x03E8 = 1000.
  Bytes write{0x84, 0x00, 0x20, 0xFF, 0xE8, 0x03};
  write.insert(write.end(), data.begin(), data.end());
  EXPECT_EQ(host.Ask(write, 4), (Bytes{0xAA, static_cast<uint8_t>(sum), static_cast<uint8_t>(sum >> 8), 0xEA}));
  // 1004 bytes: the acknowledge, 1000 of data, two of sum and the command end.
  const Bytes read = host.Ask({0x85, 0x00, 0x20, 0xFF, 0xE8, 0x03}, 1004);
  ASSERT_EQ(read.size(), 1004U);
  EXPECT_EQ(Bytes(read.begin() + 1, read.begin() + 1001), data);
  EXPECT_EQ(read[1001] | read[1002] << 8, static_cast<int>(sum & 0xFFFF));
  // An unknown command is ignored; it and the wrong-rate byte are in the trace.
  EXPECT_EQ(host.Ask({0x11, 0x93}, 2), (Bytes{0xAA, 0xEA}));
  const std::string trace = Trace();
  EXPECT_NE(trace.find("unknown command 0x11"), std::string::npos) << trace;
  EXPECT_NE(trace.find("framing error"), std::string::npos);
  // The host leaves and comes back: the line waits out the hang-up without spinning.
  host.Close();
  const long before = CpuTicks();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // At 100 ticks a second the limit is 10; a loop spinning through the 300 ms would use about 30.
  EXPECT_LT(CpuTicks() - before, sysconf(_SC_CLK_TCK) / 10) << "krvsim spun on the hang-up";
  // No boot sequence here: the monitor and its rate have to outlive the host's absence.
  ASSERT_TRUE(host.Open(tty_, B19200));
  EXPECT_EQ(host.Ask({0x93}, 2), (Bytes{0xAA, 0xEA}));
  EXPECT_EQ(Control("serial-reset"), "ok");
  ASSERT_TRUE(host.SetRate(B9600));
  EXPECT_EQ(host.Ask({0x00}, 1), Bytes{0xD5});
}

class SerialKLine : public SerialPty {
 protected:
  // SetUp() calls File() after construction, so this override decides both the board krvsim gets
  // and setup_.
  std::string File() override { return "skiff-fennic.ini"; }
};

TEST_F(SerialKLine, EveryHostByteComesBackFirst) {
  PtyHost host;
  ASSERT_TRUE(host.Open(tty_, B9600));
  EXPECT_EQ(host.Ask({0x00}, 2), (Bytes{0x00, 0xD5}));
  Bytes loader = SerialLoaderImage(setup_, Variant());
  loader.erase(loader.begin());  // the part's erratum: the 31 bytes after the first
  // The loader itself says nothing, so the 31 bytes are pure echo.
  EXPECT_EQ(host.Ask(loader, 31), loader);
  const Bytes monitor = SerialMonitorImage(setup_, Variant());
  Bytes expected = monitor;
  // The monitor's own acknowledge follows the echo of its whole image.
  expected.push_back(0xAA);
  EXPECT_EQ(host.Ask(monitor, expected.size()), expected);
  EXPECT_EQ(host.Ask({0x93}, 3), (Bytes{0x93, 0xAA, 0xEA}));
  EXPECT_EQ(StateField(Control("state"), "kline"), "on");
}

}  // namespace
}  // namespace sim::test
