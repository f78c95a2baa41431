/*
 * Maps COM names to tty device paths and drives one tty as a raw serial line. Names pinned in the
 * registry come first, and the remaining tty nodes get the free COM numbers. An open line is
 * non-blocking, and the waiting in reads and writes is done with poll around it. Calls that return
 * a DWORD give 0 or a Win32 error code, and `fd_` is -1 while the line is closed. Nothing here
 * locks, so callers sharing a line between threads must order their calls.
 */
#include "platform/devices/SerialLine.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <set>

#include "platform/core/HResult.h"
#include "platform/devices/DeviceSource.h"
#include "platform/registry/Registry.h"

namespace platform::devices {

// SerialLineRate.cpp.
int SetSerialLineAnyRate(int fd, DWORD baud);

namespace {

// Call it right after the failing call: a later one, such as close, may change errno. That is why
// Open stores the error before it closes the descriptor.
DWORD LastErrno() { return Win32ErrorFromErrno(errno); }

}  // namespace

// Each string value under the key is one port: its name is the port name, its data the device
// path. A missing key means no pinned ports.
std::vector<std::pair<std::string, std::string>> PinnedPorts() {
  std::vector<std::pair<std::string, std::string>> ports;
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_CURRENT_USER, kSerialPortsKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return ports;
  for (DWORD index = 0;; ++index) {
    char name[64];
    BYTE data[1024];
    // Set anew in each round, because RegEnumValue overwrites the sizes with the lengths it found.
    // The data size is one less than the buffer to leave room for the zero added below.
    DWORD nameSize = sizeof name, dataSize = sizeof data - 1, type = 0;
    const LONG result = RegEnumValue(key, index, name, &nameSize, nullptr, &type, data, &dataSize);
    if (result == ERROR_NO_MORE_ITEMS) break;
    // An entry that cannot be used is passed over and the index still moves on, so it does not
    // hide those after it.
    if (result != ERROR_SUCCESS || type != REG_SZ || nameSize == 0) continue;
    data[dataSize] = 0;
    ports.emplace_back(name, reinterpret_cast<const char*>(data));
  }
  RegCloseKey(key);
  return ports;
}

namespace {

// The number of a name "COMn" (any letter case), 0 for other names.
unsigned ComNumber(const std::string& name) {
  unsigned number = 0;
  char rest = 0;
  // The %c catches trailing text: "COM12" converts one item and gives 12, while "COM12x" converts
  // two and gives 0.
  if (name.size() > 3 && (name[0] == 'C' || name[0] == 'c') && (name[1] == 'O' || name[1] == 'o') &&
      (name[2] == 'M' || name[2] == 'm') && std::sscanf(name.c_str() + 3, "%u%c", &number, &rest) == 1)
    return number;
  return 0;
}

// B0 means the rate is not in the table. It must not be set as a speed, since on a terminal it
// asks for a hang-up.
speed_t Speed(DWORD baud) {
  static const std::pair<DWORD, speed_t> kRates[] = {
      {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
      {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
      {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
      {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
      {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
      {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
  };
  for (auto [rate, code] : kRates)
    if (rate == baud) return code;
  return B0;
}

// A deadline already passed gives 0 and not a negative number, which poll would take as no limit.
// Part of a millisecond counts as 0 too.
int MillisecondsLeft(std::chrono::steady_clock::time_point end) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

// With COM1 and COM3 pinned, two further nodes become COM2 and COM4. Pinned entries are listed
// without checking that their device is present.
std::vector<std::pair<std::string, std::string>> SerialPortNames() {
  std::vector<std::pair<std::string, std::string>> names = PinnedPorts();
  std::set<unsigned> taken;
  std::set<std::string> known;
  for (auto& [name, path] : names) {
    // A pinned name of another form reserves no number, but its path still counts as known and
    // gets no second name.
    if (const unsigned number = ComNumber(name)) taken.insert(number);
    known.insert(path);
  }
  unsigned next = 1;
  for (const std::string& node : SerialTtyNodes()) {
    if (known.count(node)) continue;
    while (taken.count(next)) ++next;
    names.emplace_back("COM" + std::to_string(next), node);
    taken.insert(next);
  }
  return names;
}

std::vector<std::pair<unsigned, std::string>> ComPorts() {
  std::vector<std::pair<unsigned, std::string>> ports;
  for (auto& [name, path] : SerialPortNames())
    if (const unsigned number = ComNumber(name)) ports.emplace_back(number, path);
  // Sorted by number, so COM10 comes after COM2, which text order would reverse.
  std::sort(ports.begin(), ports.end());
  return ports;
}

std::string ComPortPath(unsigned number) {
  // ComNumber gives 0 for names that are not COMn, so without this test 0 would match such a
  // pinned name.
  if (number == 0) return {};
  // The pinned names are asked first: no device enumeration for them.
  for (auto& [name, path] : PinnedPorts())
    if (ComNumber(name) == number) return path;
  for (auto& [listed, path] : ComPorts())
    if (listed == number) return path;
  return {};
}

// The descriptor stays local until every step has worked, and each failure closes it, so a failed
// Open leaves the line closed.
DWORD SerialLine::Open(const std::string& path) {
  Close();
  heldByAnother_ = false;
  if (path.empty()) return ERROR_FILE_NOT_FOUND;
  // O_NOCTTY keeps the line from becoming the process's controlling terminal. O_NONBLOCK keeps the
  // open from waiting for a carrier, and the loops in Read and Write depend on it.
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // A line in exclusive mode (another user's open below) refuses the open with EBUSY.
    heldByAnother_ = errno == EBUSY;
    return heldByAnother_ ? ERROR_ACCESS_DENIED : LastErrno();
  }
  // TIOCEXCL keeps other users out but not root; the lock keeps out every open through this
  // class.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    heldByAnother_ = errno == EWOULDBLOCK;
    const DWORD error = heldByAnother_ ? ERROR_ACCESS_DENIED : LastErrno();
    ::close(fd);
    return error;
  }
  if (!::isatty(fd)) {
    ::close(fd);
    return ERROR_NOT_SUPPORTED;
  }
  ::ioctl(fd, TIOCEXCL);
  termios settings{};
  if (::tcgetattr(fd, &settings) != 0) {
    const DWORD error = LastErrno();
    ::close(fd);
    return error;
  }
  ::cfmakeraw(&settings);
  // CLOCAL ignores the modem status lines, so a device that drives no carrier still works; CREAD
  // turns the receiver on.
  settings.c_cflag |= CLOCAL | CREAD;
  // Clears whatever an earlier user left: flow control, parity and the second stop bit. The size
  // bits must be cleared before CS8 is set.
  settings.c_cflag &= ~(CRTSCTS | CSIZE | CSTOPB | PARENB | PARODD | CMSPAR);
  settings.c_cflag |= CS8;
  settings.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK);
  settings.c_cc[VMIN] = 0;
  settings.c_cc[VTIME] = 0;
  if (::tcsetattr(fd, TCSANOW, &settings) != 0) {
    const DWORD error = LastErrno();
    ::close(fd);
    return error;
  }
  fd_ = fd;
  return 0;
}

void SerialLine::Close() {
  if (fd_ >= 0) {
    // The exclusive mode stays with the terminal after the close (a pseudo-terminal keeps it while
    // its other end is open), so the next open of this line would fail: give it up first.
    ::ioctl(fd_, TIOCNXCL);
    ::close(fd_);
  }
  fd_ = -1;
}

// Parity is 0 none, 1 odd, 2 even, 3 mark, 4 space. Stop bits are 0 for one and 2 for two; the
// value 1 is refused. The data size stays at the 8 bits set by Open.
DWORD SerialLine::SetLine(DWORD baud, BYTE parity, BYTE stopBits) {
  if (fd_ < 0) return ERROR_INVALID_HANDLE;
  const speed_t speed = Speed(baud);
  if (baud == 0 || parity > 4 || stopBits > 2 || stopBits == 1) return ERROR_INVALID_PARAMETER;
  termios settings{};
  if (::tcgetattr(fd_, &settings) != 0) return LastErrno();
  // For a rate outside the table the old speed stays in place here, and the rate is set after
  // parity and stop bits have been applied.
  if (speed != B0) {
    ::cfsetispeed(&settings, speed);
    ::cfsetospeed(&settings, speed);
  }
  settings.c_cflag &= ~(CSTOPB | PARENB | PARODD | CMSPAR);
  if (stopBits == 2) settings.c_cflag |= CSTOPB;
  // Indexed by `parity`, which was checked to be at most 4. CMSPAR makes the parity bit constant,
  // and PARODD then selects mark over space.
  static const tcflag_t kParity[5] = {0, PARENB | PARODD, PARENB, PARENB | PARODD | CMSPAR, PARENB | CMSPAR};
  settings.c_cflag |= kParity[parity];
  if (::tcsetattr(fd_, TCSANOW, &settings) != 0) return LastErrno();
  if (speed != B0) return 0;
  // A rate outside the table goes through termios2.
  const int error = SetSerialLineAnyRate(fd_, baud);
  // The helper returns an errno value itself, so errno is not consulted.
  return error == 0 ? 0 : Win32ErrorFromErrno(error);
}

DWORD SerialLine::InputCount(DWORD& count) const {
  int waiting = 0;
  if (fd_ < 0) return ERROR_INVALID_HANDLE;
  if (::ioctl(fd_, FIONREAD, &waiting) != 0) return LastErrno();
  // A negative count would turn into a huge DWORD.
  count = static_cast<DWORD>(std::max(waiting, 0));
  return 0;
}

DWORD SerialLine::OutputCount(DWORD& count) const {
  int waiting = 0;
  if (fd_ < 0) return ERROR_INVALID_HANDLE;
  if (::ioctl(fd_, TIOCOUTQ, &waiting) != 0) return LastErrno();
  count = static_cast<DWORD>(std::max(waiting, 0));
  return 0;
}

DWORD SerialLine::OutputPending(bool& pending) const {
  pending = false;
  DWORD count = 0;
  if (const DWORD error = OutputCount(count)) return error;
  pollfd watch{fd_, POLLOUT, 0};
  const int ready = ::poll(&watch, 1, 0);
  if (ready < 0) return LastErrno();
  if (watch.revents & (POLLERR | POLLHUP)) return ERROR_BROKEN_PIPE;
  // Output also counts as pending when the queue reads 0 but the line does not accept more yet.
  pending = count > 0 || !(watch.revents & POLLOUT);
  return 0;
}

// Returns once the line's queue has taken everything, which can be before the bytes are sent.
// There is no time limit. On an error `written` tells how much was taken.
DWORD SerialLine::Write(const BYTE* data, DWORD count, DWORD& written) {
  written = 0;
  if (fd_ < 0) return ERROR_INVALID_HANDLE;
  while (written < count) {
    const ssize_t n = ::write(fd_, data + written, count - written);
    if (n > 0) {
      written += static_cast<DWORD>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return errno == EIO ? ERROR_BROKEN_PIPE : LastErrno();
    // The queue is full: wait until the line takes more.
    pollfd watch{fd_, POLLOUT, 0};
    const int ready = ::poll(&watch, 1, -1);
    if (ready < 0 && errno != EINTR) return LastErrno();
    if (watch.revents & (POLLERR | POLLHUP)) return ERROR_BROKEN_PIPE;
  }
  return 0;
}

// Takes what is waiting before it looks at the clock, so a time-out of 0 still drains the queue.
// If 8 bytes are wanted and only 5 come in time, it returns 0 with `read` at 5, so the caller must
// check `read`.
DWORD SerialLine::Read(BYTE* data, DWORD count, DWORD& read, DWORD timeoutMs) {
  read = 0;
  if (fd_ < 0) return ERROR_INVALID_HANDLE;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (read < count) {
    const ssize_t n = ::read(fd_, data + read, count - read);
    if (n > 0) {
      read += static_cast<DWORD>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // In raw mode without a minimum a read of nothing answers 0: no end of file on a tty. A line
    // whose other end went away answers EIO.
    if (n < 0 && errno != EAGAIN) return errno == EIO ? ERROR_BROKEN_PIPE : LastErrno();
    const int left = MillisecondsLeft(end);
    if (left == 0) break;
    pollfd watch{fd_, POLLIN, 0};
    const int ready = ::poll(&watch, 1, left);
    if (ready < 0 && errno != EINTR) return LastErrno();
    // The read just before found nothing, so a hang-up means nothing more will come.
    if (ready > 0 && (watch.revents & (POLLHUP | POLLERR))) return ERROR_BROKEN_PIPE;
  }
  return 0;
}

DWORD SerialLine::Purge(bool input, bool output) {
  if (fd_ < 0) return ERROR_INVALID_HANDLE;
  if (!input && !output) return 0;
  // Input flushing drops bytes received but not read; output flushing drops bytes written but not
  // sent.
  const int which = input && output ? TCIOFLUSH : input ? TCIFLUSH : TCOFLUSH;
  return ::tcflush(fd_, which) == 0 ? 0 : LastErrno();
}

void SerialLine::SetDtr(bool on) {
  int bit = TIOCM_DTR;
  // TIOCMBIS and TIOCMBIC change only the bits passed, so RTS keeps its state. On a closed line
  // nothing happens.
  if (fd_ >= 0) ::ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bit);
}

void SerialLine::SetRts(bool on) {
  int bit = TIOCM_RTS;
  if (fd_ >= 0) ::ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bit);
}

DWORD SerialLine::WaitForByte(DWORD timeoutMs, bool& arrived) {
  arrived = false;
  if (fd_ < 0) return ERROR_INVALID_HANDLE;
  pollfd watch{fd_, POLLIN, 0};
  // A larger value would turn negative as an int, and poll would wait without end. The cap of
  // 0x7FFFFFFF ms is about 24.8 days.
  const int ready = ::poll(&watch, 1, static_cast<int>(std::min<DWORD>(timeoutMs, 0x7FFFFFFF)));
  if (ready < 0) return LastErrno();
  arrived = ready > 0 && (watch.revents & POLLIN);
  // A line whose other end hung up shows itself readable for ever but brings no byte any more;
  // what still waits in the queue is read first.
  if (ready > 0 && (watch.revents & (POLLHUP | POLLERR))) {
    DWORD waiting = 0;
    // With 3 bytes still queued the hang-up is not reported yet; once they are read, the next call
    // gives ERROR_BROKEN_PIPE. A failed count is treated as an empty queue.
    if (InputCount(waiting) != 0 || waiting == 0) {
      arrived = false;
      return ERROR_BROKEN_PIPE;
    }
  }
  return 0;
}

}  // namespace platform::devices
