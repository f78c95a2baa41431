// The framework's serial port: CommDev::CSerialPort states the operations, CommDev::CSerPortWin32
// implements them (the name stays, the line is the host's serial line of platform/devices).
// Ports are numbered: COMn is the line platform::devices::ComPortPath(n) finds.
//
// Every failure of Open, the setters, Write and Read closes the port, so the caller opens it
// again. No lock: one caller at a time uses a port object.
//
//   CommDev::CSerPortWin32 port;
//   if (port.Open(3, 115200, 1000, 1000, 0, 0)) {
//     DWORD written = 0;
//     port.Write(4, bytes, &written);
//   }
#pragma once

#include "platform/core/Types.h"
#include "platform/devices/SerialLine.h"

namespace CommDev {

// The communication properties of an open port (the platform's COMMPROP record).
struct COMMPROP {
  WORD wPacketLength;
  WORD wPacketVersion;
  DWORD dwServiceMask;
  DWORD dwReserved1;
  DWORD dwMaxTxQueue;
  DWORD dwMaxRxQueue;
  DWORD dwMaxBaud;
  DWORD dwProvSubType;
  DWORD dwProvCapabilities;
  DWORD dwSettableParams;
  DWORD dwSettableBaud;
  WORD wSettableData;
  WORD wSettableStopParity;
  DWORD dwCurrentTxQueue;
  DWORD dwCurrentRxQueue;
  DWORD dwProvSpec1;
  DWORD dwProvSpec2;
  WCHAR wcProvChar[1];
};

class CSerialPort {
 public:
  virtual ~CSerialPort() = default;
  virtual int Open() = 0;
  virtual int Close() = 0;
  virtual int IsOpen() = 0;
  virtual DWORD GetBaudRate() = 0;
  virtual int SetBaudRate(DWORD baud) = 0;
  virtual int SetStopBits(BYTE) { return FALSE; }
  virtual int SetParity(BYTE) { return FALSE; }
  virtual int Write(DWORD count, const BYTE* buffer, DWORD* written) = 0;
  virtual DWORD WaitForInput(DWORD count, DWORD timeout) = 0;
  virtual int Read(DWORD count, BYTE* buffer, DWORD* read, DWORD timeout) = 0;
  virtual int Purge(int input, int output) = 0;
  virtual DWORD GetTransferTime(DWORD count) = 0;
};

class CSerPortWin32 : public CSerialPort {
 public:
  CSerPortWin32() = default;
  CSerPortWin32(const CSerPortWin32&) = delete;
  CSerPortWin32& operator=(const CSerPortWin32&) = delete;
  ~CSerPortWin32() override { CSerPortWin32::Close(); }

  // Port 1, 9600 baud, queues of 1000 bytes, no parity, one stop bit.
  int Open() override { return Open(1, 9600, 1000, 1000, 0, 0); }
  // parity: 0 none, 1 odd, 2 even, 3 mark, 4 space; stopBits: 0 one, 1 one and a half (refused
  // with the 8 data bits every port uses), 2 two. An open port stays as it is.
  int Open(int portNumber, DWORD baudRate, DWORD outputQueueSize, DWORD inputQueueSize, BYTE parity, BYTE stopBits);
  // Waits up to 5 s for the output to drain.
  int Close() override;
  int IsOpen() override { return m_line.IsOpen(); }
  DWORD GetBaudRate() override { return m_dwBaudRate; }
  int SetBaudRate(DWORD baud) override;
  int SetStopBits(BYTE code) override;
  int SetParity(BYTE code) override;
  // count at least 1; written may be null.
  int Write(DWORD count, const BYTE* buffer, DWORD* written) override;
  // The bytes in the input queue once count are there or the transfer time of count bytes plus
  // timeout has passed (in 10 ms steps, of which the first byte into an empty queue ends one at
  // once), or at once when the line's other end has hung up (the last error is then
  // ERROR_BROKEN_PIPE); 0 when closed.
  DWORD WaitForInput(DWORD count, DWORD timeout) override;
  // Up to count bytes within timeout plus the per-byte time; timeout 0 takes only what waits.
  // TRUE also when fewer bytes came.
  int Read(DWORD count, BYTE* buffer, DWORD* read, DWORD timeout) override;
  int Purge(int input, int output) override;
  // (count × 12000 / baud) × 2 + 10 ms; 0 while closed.
  DWORD GetTransferTime(DWORD count) override;
  virtual int OnPreOpen() { return TRUE; }
  virtual int OnPostOpen() { return TRUE; }
  virtual void OnPreClose() {}

  int GetProperties(COMMPROP& properties);
  void SetDTR(int on);
  void SetRTS(int on);
  int WaitForRxChar(DWORD timeout);
  // Bytes in the input queue (0 when it cannot be asked).
  DWORD GetInputCount();
  // (12000 / baud) × 2 + 2 ms; 0 while closed.
  DWORD GetByteTime();

  DWORD StoreSystemError(DWORD error) { return m_dwLastError = error; }
  void SetLastError(DWORD code) { m_dwLastError = code; }
  DWORD GetLastError() const { return m_dwLastError; }
  // The last Open failed because another program has the port open.
  BOOL IsHeldByAnother() const { return m_line.HeldByAnother() ? TRUE : FALSE; }
  DWORD GetLastWait() const { return m_dwLastWait; }

 private:
  int ChangeLine(DWORD baud, BYTE parity, BYTE stopBits);

  platform::devices::SerialLine m_line;
  DWORD m_dwBaudRate = 0;
  DWORD m_dwLastError = 0;
  DWORD m_dwLastWait = 0;
  BYTE m_byStopBits = 0;
  BYTE m_byParity = 0;
};

}  // namespace CommDev
