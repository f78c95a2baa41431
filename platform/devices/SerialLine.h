// Serial lines of the host: a tty (or a pty's slave) opened exclusively, in raw mode with 8 data
// bits, and the machine's COM port names. Results are system error codes (0 for success), as
// the serial port classes of the framework keep them.
//
//   platform::devices::SerialLine line;
//   if (line.Open(platform::devices::ComPortPath(3)) == 0 && line.SetLine(115200, 0, 0) == 0) ...
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/core/Types.h"

namespace platform::devices {

// Where the port names of the machine are pinned: value "COMn" = a device path.
inline constexpr const char* kSerialPortsKey = "Software\\Quendra\\Korvan4\\4.5\\SerialPorts";

// The names pinned in the registry, as written, with their device paths.
std::vector<std::pair<std::string, std::string>> PinnedPorts();
// The COM ports of the machine, by number: first the names pinned in the registry, then the
// serial ttys the device manager reports (those with a parent device), sorted by device name and
// numbered to the lowest free numbers.
std::vector<std::pair<unsigned, std::string>> ComPorts();
// Every named serial line as {name, device path}: the names pinned in the registry as written
// (COMn, or another name such as LPT1), then the serial ttys not pinned, as COMn with the lowest
// free numbers, in the order of ComPorts.
std::vector<std::pair<std::string, std::string>> SerialPortNames();
// The device path of COMn; empty when there is none.
std::string ComPortPath(unsigned number);

class SerialLine {
 public:
  SerialLine() = default;
  SerialLine(const SerialLine&) = delete;
  SerialLine& operator=(const SerialLine&) = delete;
  ~SerialLine() { Close(); }

  // Opens path for reading and writing, for this line alone: a second open of the same device
  // fails with ERROR_ACCESS_DENIED (for every user: the exclusive lock holds for root too).
  DWORD Open(const std::string& path);
  // The last Open failed because another program has the line open (as ERROR_ACCESS_DENIED, which
  // a line without access rights gives as well).
  bool HeldByAnother() const { return heldByAnother_; }
  // Gives up the exclusive mode, then closes: the line opens again afterwards.
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  int Descriptor() const { return fd_; }

  // 8 data bits; parity 0 none, 1 odd, 2 even, 3 mark, 4 space; stop bits 0 one, 2 two (1, one
  // and a half, is refused with 8 data bits). Any baud rate but 0 (rates outside the classic
  // table through the kernel's termios2).
  DWORD SetLine(DWORD baud, BYTE parity, BYTE stopBits);
  DWORD InputCount(DWORD& count) const;
  DWORD OutputCount(DWORD& count) const;
  // Whether output still waits: bytes in the output queue, or a line that takes no more now
  // (a pty keeps no output queue of its own; its other end's buffer is full).
  DWORD OutputPending(bool& pending) const;
  // Writes what the line takes within its output queue; waits until at least one byte went.
  DWORD Write(const BYTE* data, DWORD count, DWORD& written);
  // Reads up to count bytes, waiting at most timeoutMs in all (0: only what waits already).
  // A line that broke (the other end gone) answers ERROR_BROKEN_PIPE.
  DWORD Read(BYTE* data, DWORD count, DWORD& read, DWORD timeoutMs);
  DWORD Purge(bool input, bool output);
  // Modem lines (DTR, RTS); a line without them (a pty) ignores the request.
  void SetDtr(bool on);
  void SetRts(bool on);
  // Whether a byte arrives within timeoutMs; ERROR_BROKEN_PIPE when the line's other end has hung
  // up and nothing waits in the input queue.
  DWORD WaitForByte(DWORD timeoutMs, bool& arrived);

 private:
  int fd_ = -1;
  bool heldByAnother_ = false;
};

}  // namespace platform::devices
