// The kernel's termios2 (asm/termbits.h) cannot live beside the C library's termios.h, so this
// file is compiled on its own (SKIP_UNITY_BUILD_INCLUSION) and includes only the former.
#include "sim/SerialLine.h"

#include <asm/termbits.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace sim {

SerialLine::~SerialLine() {
  if (watch_ >= 0) close(watch_);
  if (fd_ >= 0) close(fd_);
}

bool SerialLine::Open(std::string* error) {
  fd_ = posix_openpt(O_RDWR | O_NOCTTY);
  char name[128];
  if (fd_ < 0 || grantpt(fd_) != 0 || unlockpt(fd_) != 0 || ptsname_r(fd_, name, sizeof name) != 0) {
    *error = std::string("cannot create a pseudo-terminal: ") + strerror(errno);
    return false;
  }
  fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
  fcntl(fd_, F_SETFD, FD_CLOEXEC);
  path_ = name;
  // The master's settings are the slave's: raw bytes until the host sets its own.
  struct termios2 t {};
  if (ioctl(fd_, TCGETS2, &t) == 0) {
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CBAUD);
    t.c_cflag |= CS8 | BOTHER;
    t.c_ispeed = t.c_ospeed = 9600;
    ioctl(fd_, TCSETS2, &t);
  }
  watch_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watch_ >= 0 && inotify_add_watch(watch_, name, IN_OPEN | IN_CLOSE) < 0) {
    close(watch_);
    watch_ = -1;
  }
  target_.linePath = path_;
  target_.onSend = [this](const std::vector<uint8_t>& bytes) {
    if (hungUp_) {
      trace_.Log(Layer::Serial, "%zu bytes to no host: dropped", bytes.size());
      return;
    }
    trace_.counters.serialOut += bytes.size();
    LineTime(bytes.size());
    answered_ = true;
    out_.insert(out_.end(), bytes.begin(), bytes.end());
    Flush();
  };
  trace_.Log(Layer::Serial, "line on %s", path_.c_str());
  return true;
}

unsigned SerialLine::HostRate() const {
  struct termios2 t {};
  if (ioctl(fd_, TCGETS2, &t) != 0) return 0;
  return t.c_ospeed;
}

// Bits per character as the host set the line: start bit, data bits, parity bit, stop bits. The
// kernel keeps no parity on a pseudo-terminal, so a host's parity bit is not seen here.
unsigned SerialLine::HostFrameBits() const {
  struct termios2 t {};
  if (ioctl(fd_, TCGETS2, &t) != 0) return 0;
  const tcflag_t size = t.c_cflag & CSIZE;
  const unsigned data = size == CS5 ? 5 : size == CS6 ? 6 : size == CS7 ? 7 : 8;
  return 1 + data + ((t.c_cflag & PARENB) ? 1 : 0) + ((t.c_cflag & CSTOPB) ? 2 : 1);
}

int SerialLine::PollFd() const {
  if (hungUp_ && Clock::now() < retryAt_) return -1;
  return fd_;
}

short SerialLine::Events() const { return static_cast<short>(POLLIN | (out_.empty() ? 0 : POLLOUT)); }

int SerialLine::MsUntilRetry() const {
  if (!hungUp_) return -1;
  auto left = std::chrono::ceil<std::chrono::milliseconds>(retryAt_ - Clock::now()).count();
  return left <= 0 ? -1 : static_cast<int>(left);  // past it the descriptor is polled again
}

bool SerialLine::ReopenedSinceLastLook() {
  bool reopened = false;
  alignas(inotify_event) char buf[4096];
  for (;;) {
    const ssize_t n = watch_ < 0 ? -1 : read(watch_, buf, sizeof buf);
    if (n <= 0) break;
    for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buf + at);
      if (event->mask & IN_CLOSE) closed_ = true;
      if ((event->mask & IN_OPEN) && closed_) {
        closed_ = false;
        reopened = true;
      }
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  return reopened;
}

void SerialLine::Service(short revents) {
  if (fd_ < 0) return;
  uint8_t buf[4096];
  bool gone = false;
  // The open comes before anything the host sends after it: a host that opened the line again
  // without a hang-up seen in between arrives before its bytes are read.
  if (ReopenedSinceLastLook() && !hungUp_) {
    trace_.Log(Layer::Serial, "a host opened the line again");
    target_.HostArrived();
  }
  if (revents & (POLLIN | POLLHUP | POLLERR)) {
    for (;;) {
      ssize_t n = read(fd_, buf, sizeof buf);
      if (n > 0) {
        if (hungUp_) {
          trace_.Log(Layer::Serial, "a host holds the line");
          target_.HostArrived();
        }
        hungUp_ = false;
        target_.SetHostRate(HostRate());
        trace_.Dump(Layer::Serial, "from host", buf, static_cast<size_t>(n));
        Count(static_cast<size_t>(n));
        for (ssize_t i = 0; i < n; ++i) target_.Receive(buf[i]);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      gone = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
      break;
    }
  }
  if (gone || (revents & POLLHUP)) {
    if (!hungUp_) {
      trace_.Log(Layer::Serial, "no host holds the line");
      if (!out_.empty()) trace_.Log(Layer::Serial, "%zu bytes to no host: dropped", out_.size());
    }
    hungUp_ = true;
    out_.clear();
    retryAt_ = Clock::now() + std::chrono::milliseconds(kHangUpWaitMs);
    return;
  }
  if (hungUp_) {
    trace_.Log(Layer::Serial, "a host holds the line");
    hungUp_ = false;
    target_.HostArrived();
  }
  target_.SetHostRate(HostRate());
  Flush();
}

void SerialLine::Count(size_t fromHost) {
  Counters& c = trace_.counters;
  c.serialIn += fromHost;
  if (answered_) ++c.serialTurns;
  answered_ = false;
  LineTime(fromHost);
}

void SerialLine::LineTime(size_t bytes) {
  Counters& c = trace_.counters;
  c.serialBaud = HostRate();
  c.serialFrameBits = HostFrameBits();
  if (c.serialBaud) c.serialLineNs += (bytes * c.serialFrameBits * 1000000000ULL + c.serialBaud / 2) / c.serialBaud;
}

void SerialLine::Flush() {
  while (!out_.empty()) {
    ssize_t n = write(fd_, out_.data(), out_.size());
    if (n > 0) {
      out_.erase(out_.begin(), out_.begin() + n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return;  // full, or gone: poll() tells
  }
}

}  // namespace sim
