// The serial target's pseudo-terminal takes any rate the host sets, not only the classic table:
// the host here sets its rates with the kernel's termios2 (asm/termbits.h, which cannot share a
// unity batch with termios.h).
#include <asm/termbits.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>

#include "sim/tests/SimBoard.h"

namespace sim::test {
namespace {

class SerialAnyRate : public SimBoard {
 protected:
  std::string BoardText() override { return BoardFileText("skiff-ostrelx.ini"); }
  bool SetRate(unsigned rate) {
    struct termios2 t {};
    if (ioctl(fd_, TCGETS2, &t) != 0) return false;
    t.c_iflag = 0;
    t.c_oflag = 0;
    t.c_lflag = 0;
    t.c_cflag = (t.c_cflag & ~static_cast<tcflag_t>(CBAUD | CSIZE | PARENB)) | BOTHER | CS8 | CREAD | CLOCAL;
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

}  // namespace
}  // namespace sim::test
