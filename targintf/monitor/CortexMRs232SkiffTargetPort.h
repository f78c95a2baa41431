// The serial port of the Cortex-M controllers: boots the Skiff monitor through the controller's
// own bootstrap loader (the system loader of chip kind 0x500, the SarnA and SarnB loaders of
// 0x502 and 0x501) or attaches to a monitor that already runs, then speaks the monitor's command
// protocol with 4-byte addresses and 4-byte words. The PowerPC and Zircel serial ports share its
// framing and differ in their boot (CPpcRs232SkiffTargetPort, CZrRs232SkiffTargetPort).
//
//   CCortexMRs232SkiffTargetPort port(&setup, &info);
//   port.SetChipKind(0x500);
//   port.SetTargMon(&mon);
//   port.Init(&diag);
//   BOOL running = FALSE;
//   if (port.Connect(0, &running)) port.ReadBlock(0, 0, 0x20000000, 64, buffer, nullptr, &ok);
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "framework/header/SerialPort.h"
#include "targintf/monitor/Setup.h"
#include "targintf/monitor/SkiffMemoryTargetPort.h"

namespace SectionList {
class CSectionList;
}

class CCortexMRs232SkiffTargetPort : public CSkiffWord32TargetPort {
 public:
  // The monitor's function codes.
  enum : BYTE {
    kFuncExecOpcode = 0x41,
    kFuncWriteReg = 0x42,
    kFuncReadReg = 0x43,
  };
  static constexpr DWORD kPieceSize = 4096;

  CCortexMRs232SkiffTargetPort(CSetup* setup, CInfo* info);
  ~CCortexMRs232SkiffTargetPort() override;

  void Close() override;
  BOOL Connect(DWORD option, BOOL* running) override;
  void Disconnect() override;
  BOOL CheckConnection() override;
  BOOL StartUserApp(DWORD start, DWORD waitMs, BOOL* running) override;
  BOOL WriteMonExtData(DWORD address, DWORD elementSize, DWORD count, const BYTE* data) override;
  BOOL ReadMonExtData(DWORD timeoutMs, DWORD elementSize, DWORD count, BYTE* buffer, BOOL* done) override;
  int GetComPortNumber() const override { return m_nComPort; }
  void SetComPortNumber(int number) override { m_nComPort = number; }

  // The three boots, by chip kind.
  virtual BOOL BootStm32();
  virtual BOOL BootSarnA();
  virtual BOOL BootSarnB();

  CommDev::CSerPortWin32* GetSerialPort() const { return m_pSerPort.get(); }
  BOOL IsKLine() const { return m_bKLine; }

  // ---- the monitor commands ----
  BOOL SendBytes(DWORD count, const BYTE* data);
  BOOL SendCommand(BYTE command);
  BOOL WaitCommandEnd(DWORD timeoutMs);
  // Function call 0x9D: the code, the argument, an optional second argument and result.
  virtual BOOL CallFunction(BYTE function, DWORD argument, const DWORD* second, DWORD* result, DWORD timeoutMs);
  BOOL ReadWord(DWORD address, DWORD& value) override;
  BOOL WriteWord(DWORD address, DWORD value, DWORD mask) override;
  BOOL WriteBlockChunk(DWORD address, DWORD length, const BYTE* data) override;
  BOOL ReadBlockChunk(DWORD address, DWORD length, BYTE* buffer) override;
  using CSkiffWord32TargetPort::ReadBlockRetry;

 protected:
  BOOL HasLink() const override { return m_pSerPort ? TRUE : FALSE; }
  // Block reads in pieces of 4096 bytes at the most.
  DWORD MaxReadPiece() const override { return kPieceSize; }
  // The wait for acknowledges, command ends, words and block sums.
  virtual DWORD ReplyMs() const { return 500; }
  // The wait for a block write's sum.
  virtual DWORD BlockSumMs(DWORD) { return ReplyMs(); }
  // The rate the port opens at.
  virtual DWORD OpenBaudRate() const;
  virtual BOOL ReportPortError();
  // One init command; FALSE (reported) for a kind the port does not execute.
  virtual BOOL ExecInitCmd(CInitCmdList& list, int index, const InitCmdEntry& cmd);
  BOOL ExecInitCmds();
  BOOL OpenPort();
  void ClosePort();
  void ShowResetPrompt();
  // Up to count bytes within timeoutMs; FALSE (reported) when the read itself failed.
  BOOL ReadBytes(DWORD count, BYTE* buffer, DWORD& read, DWORD timeoutMs);
  // The first section of a list as bytes with its start address; FALSE without one or its data.
  static BOOL FirstSection(SectionList::CSectionList& list, DWORD& start, std::vector<BYTE>& bytes);
  // The monitor answers: "Connected to already running Target".
  BOOL AttachRunning();

  int m_nComPort = 1;
  std::unique_ptr<CommDev::CSerPortWin32> m_pSerPort;
  BOOL m_bKLine = FALSE;

 private:
  BOOL StmAck(DWORD timeoutMs = 100);
  BOOL StmCommand(BYTE code);
  BOOL StmAddress(DWORD address);
  BOOL BootSarn(BOOL sarnA);
  void RunCtrlCmds(const CCtrlCmdList& list);
};
