// The serial port of the 16-bit families (classic Ostrelx, Pemrelx, Fennicx): boots the Skiff
// monitor through the controller's bootstrap loader on a COM port (or attaches to a monitor that
// already runs) and then speaks the monitor's command protocol with 3-byte addresses and 16-bit
// words. The COM port and its settings come from the setup; the clocks and the baud rate in use
// are written back into the runtime information.
//
//   COstrelxRs232SkiffTargetPort port(&setup, &info);
//   port.SetChipKind(0x100);
//   port.SetTargMon(&mon);
//   port.Init(&diag);
//   BOOL running = FALSE;
//   if (port.Connect(0, &running)) port.ReadBlock(0, 0, 0xFF0000, 64, buffer, nullptr, &ok);
#pragma once

#include <memory>
#include <string>

#include "framework/header/SerialPort.h"
#include "targintf/monitor/Setup.h"
#include "targintf/monitor/SkiffMemoryTargetPort.h"

class COstrelxRs232SkiffTargetPort : public CSkiffWord16TargetPort {
 public:
  // The monitor's function codes.
  enum : BYTE {
    kFuncEInit = 0x31,
    kFuncSrst = 0x32,
    kFuncScrm = 0x33,
    kFuncOstrelInit = 0x34,
  };
  static constexpr DWORD kPieceSize = 4096;
  static constexpr DWORD kBootBufferSize = 256;

  COstrelxRs232SkiffTargetPort(CSetup* setup, CInfo* info);
  ~COstrelxRs232SkiffTargetPort() override;

  void Close() override;
  BOOL Connect(DWORD option, BOOL* running) override;
  void Disconnect() override;
  BOOL CheckConnection() override;
  BOOL StartUserApp(DWORD start, DWORD waitMs, BOOL* running) override;
  BOOL WriteMonExtData(DWORD address, DWORD elementSize, DWORD count, const BYTE* data) override;
  BOOL ReadMonExtData(DWORD timeoutMs, DWORD elementSize, DWORD count, BYTE* buffer, BOOL* done) override;

  int GetComPortNumber() const override { return m_nComPort; }
  void SetComPortNumber(int number) override { m_nComPort = number; }
  CommDev::CSerPortWin32* GetSerialPort() const { return m_pSerPort.get(); }
  BOOL IsKLine() const { return m_bKLine; }

  // ---- the monitor commands ----
  BOOL SendBytes(DWORD count, const BYTE* data);
  BOOL SendCommand(BYTE command);
  BOOL WaitCommandEnd(DWORD timeoutMs);
  BOOL CallFunction(BYTE function, DWORD timeoutMs);
  BOOL CallFunctionWord(BYTE function, WORD word, DWORD timeoutMs);
  BOOL ReadWord(DWORD address, WORD& value) override;
  BOOL WriteWord(DWORD address, WORD value, WORD mask) override;
  BOOL WriteBlockChunk(DWORD address, DWORD length, const BYTE* data) override;
  BOOL ReadBlockChunk(DWORD address, DWORD length, BYTE* buffer) override;
  using CSkiffWord16TargetPort::ReadBlockRetry;
  BOOL WriteData(DWORD address, DWORD count, const BYTE* data);

 protected:
  BOOL HasLink() const override { return m_pSerPort ? TRUE : FALSE; }
  // Block reads in pieces of 4096 bytes at the most.
  DWORD MaxReadPiece() const override { return kPieceSize; }
  // A 16-bit value whose word read failed is reported as not read (0x8000) rather than as a
  // failure.
  BOOL FailedWordValue(BOOL* valid) override;

 private:
  BOOL OpenPort();
  void ClosePort();
  void RunCtrlCmds(const CCtrlCmdList& list);
  void ExecCtrlCmd(const CCtrlCmdList::Cmd& cmd);
  BOOL ReportPortError();
  // Up to count bytes within timeoutMs (plus the per-byte time); FALSE (reported) when the
  // read itself failed.
  BOOL ReadBytes(DWORD count, BYTE* buffer, DWORD& read, DWORD timeoutMs);
  BOOL SendAddress(DWORD address, const BYTE* tail, DWORD tailCount);
  BOOL Boot();
  // A monitor that runs but answers no ping, taken over (see the source): 1 it answers the
  // ping now, 0 it answered something but not the ping, -1 the line stayed silent.
  int TakeOverMonitor();
  BOOL SendLoader();
  BOOL ExecInitCmds();
  BOOL ExecScrm();
  // Disconnect, then FALSE.
  BOOL FailConnect();

  int m_nComPort = 1;
  std::unique_ptr<CommDev::CSerPortWin32> m_pSerPort;
  BOOL m_bKLine = FALSE;
  BYTE m_bootBuffer[kBootBufferSize] = {};
  DWORD m_dwBootBytes = 0;
};
