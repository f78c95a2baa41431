// The serial target's pseudo-terminal takes any rate the host sets, not only the classic table:
// the host here sets its rates with the kernel's termios2 (asm/termbits.h, which cannot share a
// unity batch with termios.h).
#include <asm/termbits.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>

#include <chrono>

#include "sim/tests/SimBoard.h"

namespace sim::test {
namespace {

class SerialAnyRate : public SimBoard {
 protected:
  std::string BoardText() override { return BoardFileText("skiff-ostrelx.ini"); }
  // `format`: flags on top of 8 data bits (CSTOPB: two stop bits).
  bool SetRate(unsigned rate, tcflag_t format = 0) {
    struct termios2 t {};
    if (ioctl(fd_, TCGETS2, &t) != 0) return false;
    t.c_iflag = 0;
    t.c_oflag = 0;
    t.c_lflag = 0;
    t.c_cflag =
        (t.c_cflag & ~static_cast<tcflag_t>(CBAUD | CSIZE | PARENB | CSTOPB)) | BOTHER | CS8 | CREAD | CLOCAL | format;
    t.c_ispeed = t.c_ospeed = rate;
    return ioctl(fd_, TCSETS2, &t) == 0;
  }
  std::vector<uint8_t> Ask(uint8_t byte, size_t n, int firstMs = 1000) {
    std::vector<uint8_t> out;
    if (write(fd_, &byte, 1) != 1) return out;
    pollfd p{fd_, POLLIN, 0};
    while (out.size() < n && poll(&p, 1, out.empty() ? firstMs : 200) > 0) {
      uint8_t b;
      if (read(fd_, &b, 1) != 1) break;
      out.push_back(b);
    }
    return out;
  }
  void TearDown() override {
    if (fd_ >= 0) close(fd_);
    SimBoard::TearDown();
  }
  int fd_ = -1;
};

TEST_F(SerialAnyRate, RatesOutsideTheClassicTableAreMeasuredAndChecked) {
  fd_ = open(serialPath_.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd_, 0) << serialPath_;
  for (unsigned rate : {14400U, 28800U, 156000U, 200000U}) {
    ASSERT_EQ(Control("serial-reset"), "ok");
    ASSERT_TRUE(SetRate(rate));
    EXPECT_EQ(Ask(0x00, 1), std::vector<uint8_t>{0xD5}) << rate;
    EXPECT_EQ(StateField(Control("state"), "rate"), std::to_string(rate));
    // 5 % off: a framing error, no answer.
    ASSERT_TRUE(SetRate(rate + rate / 20));
    EXPECT_TRUE(Ask(0x33, 1, 100).empty()) << rate;
  }
  EXPECT_EQ(StateField(Control("state"), "framing_errors"), "4");
}

// The line's figures for a link model: characters each way, the turns of the line (the host
// sending after an answer) and their time at the host's rate and character format.
TEST_F(SerialAnyRate, LineCountersFollowTheHostsRateAndCharacterFormat) {
  fd_ = open(serialPath_.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd_, 0) << serialPath_;
  ASSERT_EQ(Control("serial-reset"), "ok");
  // 1 start, 8 data, 2 stop bits: 11 (the pseudo-terminal keeps no parity bit to count)
  ASSERT_TRUE(SetRate(19200, CSTOPB));
  EXPECT_EQ(Ask(0x00, 1), std::vector<uint8_t>{0xD5});
  std::string state = Control("state");
  EXPECT_EQ(StateField(state, "serial_in"), "1");
  EXPECT_EQ(StateField(state, "serial_out"), "1");
  EXPECT_EQ(StateField(state, "serial_turns"), "0");
  EXPECT_EQ(StateField(state, "serial_baud"), "19200");
  EXPECT_EQ(StateField(state, "serial_frame_bits"), "11");
  EXPECT_EQ(StateField(state, "serial_line_ns"), "1145834");  // 2 x 11 bits at 19200 bd, each to the ns
  // The host speaks again after the answer: the line turned round once.
  const uint8_t more[3] = {0x01, 0x02, 0x03};
  ASSERT_EQ(write(fd_, more, sizeof more), 3);
  bool seen = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!seen && std::chrono::steady_clock::now() < deadline) {
    state = Control("state");
    seen = StateField(state, "serial_in") == "4";
    if (!seen) poll(nullptr, 0, 5);
  }
  ASSERT_TRUE(seen) << state;
  EXPECT_EQ(StateField(state, "serial_turns"), "1");
}

}  // namespace
}  // namespace sim::test
