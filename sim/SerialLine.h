// The serial target's line on a pseudo-terminal pair: krvsim holds the master, the host opens the
// slave as its COM port. The rate the host set on the slave is read with the kernel's termios2
// (any rate, not only the classic table); parity and the modem lines do not exist on a
// pseudo-terminal. While no host holds the slave the master reports a hang-up, which the line waits
// out on a timer instead of polling it again at once. A host that closes the slave and opens it
// again at once is not seen as a hang-up; the line watches the slave's opens and closes, so such a
// new open counts as a host arriving too.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/SerialTarget.h"
#include "sim/Trace.h"

namespace sim {

class SerialLine {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int kHangUpWaitMs = 20;

  SerialLine(SerialTarget& target, Trace& trace) : target_(target), trace_(trace) {}
  ~SerialLine();
  SerialLine(const SerialLine&) = delete;
  SerialLine& operator=(const SerialLine&) = delete;

  // Creates the pair (the master raw, 8 data bits, 9600 baud until the host sets its rate).
  bool Open(std::string* error);
  const std::string& Path() const { return path_; }
  // The descriptor to poll now: -1 while a hang-up is waited out. Events to ask for.
  int PollFd() const;
  short Events() const;
  // Milliseconds until the hang-up wait ends, or -1.
  int MsUntilRetry() const;
  // After poll(): reads what the host sent, feeds the target, writes what waits.
  void Service(short revents);

 private:
  unsigned HostRate() const;
  unsigned HostFrameBits() const;
  // Counts bytes the host sent for the line's figures (bytes, turns, rate, character bits).
  void Count(size_t fromHost);
  // Adds the line time of `bytes` at the host's rate and character bits.
  void LineTime(size_t bytes);
  void Flush();
  // Reads the slave's open and close notices; true when it was opened again after a close.
  bool ReopenedSinceLastLook();

  SerialTarget& target_;
  Trace& trace_;
  int fd_ = -1;
  int watch_ = -1;  // inotify descriptor watching the slave's opens and closes
  bool closed_ = false;
  std::string path_;
  std::vector<uint8_t> out_;
  bool hungUp_ = false;
  bool answered_ = false;  // the target sent since the host last did
  Clock::time_point retryAt_;
};

}  // namespace sim
