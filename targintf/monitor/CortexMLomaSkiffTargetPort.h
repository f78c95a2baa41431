// The Cortex-M port over the UART channel that a LOMA device access server offers on the probe's
// single pin: the device access client (created on the first connect, kept across connects)
// opens or starts the server, the SarnA bootstrap loader boots the monitor (or a running monitor
// answers), and the monitor's 32-bit commands travel as channel writes that announce how many
// reply bytes the server collects (500 ms plus 20 ms a byte), blocks in pieces of 512 bytes.
// Only chip kind 0x502 (SarnA) boots here.
//
//   CCortexMLomaSkiffTargetPort port(&setup, &info);
//   port.SetChipKind(0x502);
//   port.SetTargMon(&mon);
//   port.Init(&diag);
//   BOOL running = FALSE;
//   if (port.Connect(0, &running)) port.ReadBlock(0, 0, 0xFF8000, 64, buffer, nullptr, &ok);
//   port.Close();  // stops a server the client started
#pragma once

#include <memory>
#include <vector>

#include "targintf/monitor/Setup.h"
#include "targintf/monitor/SkiffTargetPort.h"

class CZanClient;

class CCortexMLomaSkiffTargetPort : public CSkiffTargetPort {
 public:
  enum : BYTE {
    kCmdWriteWord = 0x82,
    kCmdReadWord = 0x83,
    kCmdWriteBlock = 0x84,
    kCmdReadBlock = 0x85,
    kCmdPing = 0x93,
    kCmdReadData = 0x99,
    kCmdCall = 0x9D,
    kCmdStart = 0x9E,
    kCmdWriteData = 0x9F,
    kFuncExecOpcode = 0x41,
    kAck = 0xAA,
    kEnd = 0xEA,
  };
  static constexpr DWORD kBlockSize = 512;
  static constexpr DWORD kReplyMs = 500;
  // The SarnA loader's highest line speed.
  static constexpr DWORD kSarnAMaxBaud = 28800;

  CCortexMLomaSkiffTargetPort(CSetup* setup, CInfo* info);
  ~CCortexMLomaSkiffTargetPort() override;

  BOOL Init(CZEBDiagHelper* owner) override;
  void Close() override;
  BOOL Connect(DWORD option, BOOL* running) override;
  void Disconnect() override;
  BOOL CheckConnection() override;
  BOOL ResetTarget(DWORD) override { return FALSE; }
  BOOL WriteValue(DWORD mode, DWORD space, DWORD address, DWORD value, DWORD mask, BOOL* ok) override;
  BOOL ReadValue(DWORD mode, DWORD space, DWORD address, DWORD* value, BOOL* valid) override;
  BOOL WriteValues(DWORD mode, DWORD space, DWORD count, const DWORD* addresses, const DWORD* values,
                   const DWORD* masks, IZEBFlagArray* flags, BOOL* ok) override;
  BOOL ReadValues(DWORD mode, DWORD space, DWORD count, const DWORD* addresses, DWORD* values, IZEBFlagArray* flags,
                  BOOL* ok) override;
  BOOL WriteBlock(DWORD mode, DWORD space, DWORD address, DWORD length, const BYTE* data, IZEBFlagArray* flags,
                  BOOL* ok) override;
  BOOL ReadBlock(DWORD mode, DWORD space, DWORD address, DWORD length, BYTE* buffer, IZEBFlagArray* flags,
                 BOOL* ok) override;
  BOOL FillMemory(DWORD, DWORD, DWORD, DWORD, DWORD) override { return FALSE; }
  BOOL CopyMemory(DWORD, DWORD, DWORD, DWORD) override { return FALSE; }
  BOOL CalcCrc16(DWORD space, DWORD address, DWORD length, WORD* crc) override;
  BOOL StartUserApp(DWORD start, DWORD waitMs, BOOL* running) override;
  BOOL IsUserAppRunning(BOOL*) override { return FALSE; }
  BOOL BreakUserApp() override { return FALSE; }
  BOOL FamilyControl1() override { return FALSE; }
  BOOL FamilyControl2(DWORD, BOOL*) override { return FALSE; }
  BOOL WriteUserStream(DWORD, DWORD, const BYTE*, DWORD*) override { return FALSE; }
  BOOL ReadUserStream(DWORD, DWORD, BYTE*, DWORD*) override { return FALSE; }
  BOOL EnableTimeMeasurement(BOOL) override { return FALSE; }
  BOOL PrepareTimeMeasurement(DWORD) override { return FALSE; }
  BOOL ReadTimeMeasurement(DWORD, DWORD*) override { return FALSE; }
  BOOL AttachCommDev(CZEBDiagHelper*, IUnknown*) override { return FALSE; }
  BOOL WriteMonExtData(DWORD address, DWORD elementSize, DWORD count, const BYTE* data) override;
  BOOL ReadMonExtData(DWORD timeoutMs, DWORD elementSize, DWORD count, BYTE* buffer, BOOL* done) override;

  virtual BOOL BootSarnA();

  CZanClient* GetClient() const { return m_pClient.get(); }
  // The size of the block read pieces: "MaxReadBlockSize" between 1 and 511, else 512.
  DWORD ReadPieceSize() const;

  // ---- the monitor commands over the channel ----
  BOOL ReadWord(DWORD address, DWORD& value);
  BOOL WriteWord(DWORD address, DWORD value, DWORD mask);
  BOOL WriteBlockChunk(DWORD address, DWORD length, const BYTE* data);
  virtual BOOL ReadBlockChunk(DWORD address, DWORD length, BYTE* buffer);
  BOOL CallFunction(BYTE function, DWORD argument, const DWORD* second, DWORD* result);

 private:
  // Writes the bytes, the server collecting `replies` bytes within timeoutMs plus 20 ms a byte;
  // a failing transfer reports 0x8300.
  BOOL Send(const BYTE* data, DWORD count, DWORD replies, DWORD timeoutMs);
  // Up to count bytes; a failing transfer reports 0x8300.
  BOOL Receive(DWORD count, BYTE* buffer, DWORD& read, DWORD timeoutMs);
  BOOL SendCommand(BYTE command);
  BOOL WaitCommandEnd();
  BOOL OpenDeviceAccess();
  void ShowResetPrompt();
  BOOL ExecInitCmds();

  std::unique_ptr<CZanClient> m_pClient;
};
