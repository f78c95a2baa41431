#include "framework/header/SerialPort.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>

#include "platform/core/HResult.h"

namespace CommDev {

namespace {

ULONGLONG Ticks() {
  return static_cast<ULONGLONG>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

constexpr ULONGLONG kDrainLimit = 5000;

}  // namespace

int CSerPortWin32::Open(int portNumber, DWORD baudRate, DWORD /*outputQueueSize*/, DWORD /*inputQueueSize*/,
                        BYTE parity, BYTE stopBits) {
  if (IsOpen()) return TRUE;
  if (!OnPreOpen()) {
    Close();
    return FALSE;
  }
  m_dwBaudRate = baudRate;
  m_byStopBits = stopBits;
  m_byParity = parity;
  // The queues are the line's own; their sizes are not settable here.
  const std::string path = portNumber > 0 ? platform::devices::ComPortPath(static_cast<unsigned>(portNumber)) : "";
  DWORD error = path.empty() ? ERROR_FILE_NOT_FOUND : m_line.Open(path);
  if (error == 0) {
    error = m_line.SetLine(baudRate, parity, stopBits);
    // DTR and RTS stay off, as the line's flow control does.
    if (error == 0) {
      m_line.SetDtr(false);
      m_line.SetRts(false);
    }
  }
  if (error != 0) {
    StoreSystemError(error);
    Close();
    return FALSE;
  }
  if (!OnPostOpen()) {
    Close();
    return FALSE;
  }
  return TRUE;
}

int CSerPortWin32::Close() {
  if (m_line.IsOpen()) {
    OnPreClose();
    const ULONGLONG start = Ticks();
    for (;;) {
      bool pending = false;
      if (m_line.OutputPending(pending) != 0 || !pending || Ticks() - start > kDrainLimit) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    m_line.Close();
  }
  m_dwBaudRate = 0;
  m_dwLastWait = 0;
  return TRUE;
}

int CSerPortWin32::ChangeLine(DWORD baud, BYTE parity, BYTE stopBits) {
  const DWORD error = m_line.SetLine(baud, parity, stopBits);
  if (error != 0) {
    StoreSystemError(error);
    Close();
    return FALSE;
  }
  m_dwBaudRate = baud;
  m_byParity = parity;
  m_byStopBits = stopBits;
  return TRUE;
}

int CSerPortWin32::SetBaudRate(DWORD baud) {
  if (!IsOpen()) return FALSE;
  if (baud == m_dwBaudRate) return TRUE;
  return ChangeLine(baud, m_byParity, m_byStopBits);
}

int CSerPortWin32::SetStopBits(BYTE code) {
  if (!IsOpen()) return FALSE;
  if (code == m_byStopBits) return TRUE;
  return ChangeLine(m_dwBaudRate, m_byParity, code);
}

int CSerPortWin32::SetParity(BYTE code) {
  if (!IsOpen()) return FALSE;
  if (code == m_byParity) return TRUE;
  return ChangeLine(m_dwBaudRate, code, m_byStopBits);
}

int CSerPortWin32::Write(DWORD count, const BYTE* buffer, DWORD* written) {
  if (!IsOpen()) return FALSE;
  if (count == 0 || !buffer) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DWORD done = 0;
  const DWORD error = m_line.Write(buffer, count, done);
  if (written) *written = done;
  if (error != 0) {
    StoreSystemError(error);
    Close();
    return FALSE;
  }
  return TRUE;
}

DWORD CSerPortWin32::GetTransferTime(DWORD count) {
  if (!IsOpen() || m_dwBaudRate == 0) return 0;
  // count x 12000 passes 32 bits from 357,914 bytes on: counted in 64 bits, and a time beyond
  // 32 bits is held at the largest one.
  const uint64_t milliseconds = (uint64_t{count} * 12000 / m_dwBaudRate) * 2 + 10;
  return static_cast<DWORD>(std::min<uint64_t>(milliseconds, 0xFFFFFFFFu));
}

DWORD CSerPortWin32::GetByteTime() {
  if (!IsOpen() || m_dwBaudRate == 0) return 0;
  return (12000 / m_dwBaudRate) * 2 + 2;
}

DWORD CSerPortWin32::GetInputCount() {
  DWORD count = 0;
  m_line.InputCount(count);
  return count;
}

DWORD CSerPortWin32::WaitForInput(DWORD count, DWORD timeout) {
  if (!IsOpen()) return 0;
  DWORD found = GetInputCount();
  if (found >= count) return found;
  const DWORD total = GetTransferTime(count) + timeout;
  DWORD step = std::min<DWORD>(10, total);
  const ULONGLONG start = Ticks();
  DWORD elapsed = 0;
  do {
    // An empty queue is watched for its first byte, so that an answer is taken when it arrives
    // rather than at the end of the step; a part of the count wanted waits the whole step.
    const ULONGLONG before = Ticks();
    bool arrived = false;
    const DWORD error = found != 0 ? 0 : m_line.WaitForByte(step, arrived);
    if (error == ERROR_BROKEN_PIPE) {
      // The line's other end hung up: no further byte comes, the wait ends now.
      StoreSystemError(error);
      elapsed = static_cast<DWORD>(Ticks() - start);
      break;
    }
    if (found != 0 || error != 0 || !arrived) {
      const ULONGLONG spent = Ticks() - before;
      if (spent < step) std::this_thread::sleep_for(std::chrono::milliseconds(step - spent));
    }
    found = GetInputCount();
    if (found >= count) break;
    elapsed = static_cast<DWORD>(Ticks() - start);
    if (elapsed < total && total - elapsed < step) step = total - elapsed;
  } while (elapsed <= total);
  m_dwLastWait = elapsed;
  return found;
}

int CSerPortWin32::Read(DWORD count, BYTE* buffer, DWORD* read, DWORD timeout) {
  if (!IsOpen() || !read) return FALSE;
  *read = 0;
  // The whole read may take the time-out plus the per-byte time of every byte; a time-out of 0
  // hands out only what waits.
  const DWORD limit = timeout == 0 ? 0 : timeout + GetByteTime() * count;
  DWORD done = 0;
  const DWORD error = m_line.Read(buffer, count, done, limit);
  *read = done;
  if (error != 0) {
    StoreSystemError(error);
    Close();
    return FALSE;
  }
  return TRUE;
}

int CSerPortWin32::Purge(int input, int output) {
  if (!IsOpen()) return FALSE;
  const DWORD error = m_line.Purge(input != 0, output != 0);
  if (error != 0) StoreSystemError(error);
  return error == 0;
}

void CSerPortWin32::SetDTR(int on) {
  if (IsOpen()) m_line.SetDtr(on != 0);
}

void CSerPortWin32::SetRTS(int on) {
  if (IsOpen()) m_line.SetRts(on != 0);
}

int CSerPortWin32::WaitForRxChar(DWORD timeout) {
  if (!IsOpen()) return FALSE;
  bool arrived = false;
  const DWORD error = m_line.WaitForByte(timeout, arrived);
  if (error != 0) {
    StoreSystemError(error);
    return FALSE;
  }
  return arrived;
}

int CSerPortWin32::GetProperties(COMMPROP& properties) {
  if (!IsOpen()) return FALSE;
  properties = COMMPROP{};
  properties.wPacketLength = sizeof(COMMPROP);
  properties.wPacketVersion = 2;
  properties.dwServiceMask = 1;          // serial communication
  properties.dwMaxBaud = 0x10000000;     // programmable rates
  properties.dwProvSubType = 1;          // RS-232
  properties.dwProvCapabilities = 0x3F;  // DTR/DSR, RTS/CTS, RLSD, parity check, XON/XOFF, settable XON/XOFF
  properties.dwSettableParams = 0x7F;    // parity, baud, data bits, stop bits, handshaking, parity check, RLSD
  properties.dwSettableBaud = 0x10000000;
  properties.wSettableData = 0x0008;        // 8 data bits
  properties.wSettableStopParity = 0x1F05;  // one and two stop bits; none, odd, even, mark, space
  DWORD count = 0;
  m_line.InputCount(count);
  properties.dwCurrentRxQueue = count;
  m_line.OutputCount(count);
  properties.dwCurrentTxQueue = count;
  return TRUE;
}

}  // namespace CommDev
