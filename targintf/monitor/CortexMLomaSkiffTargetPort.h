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
#include "targintf/monitor/SkiffMemoryTargetPort.h"

class CZanClient;

class CCortexMLomaSkiffTargetPort : public CSkiffWord32TargetPort {
 public:
  enum : BYTE {
    kCmdReadData = 0x99,
    kFuncExecOpcode = 0x41,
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
  BOOL StartUserApp(DWORD start, DWORD waitMs, BOOL* running) override;
  BOOL WriteMonExtData(DWORD address, DWORD elementSize, DWORD count, const BYTE* data) override;
  BOOL ReadMonExtData(DWORD timeoutMs, DWORD elementSize, DWORD count, BYTE* buffer, BOOL* done) override;

  virtual BOOL BootSarnA();

  CZanClient* GetClient() const { return m_pClient.get(); }

  // ---- the monitor commands over the channel ----
  BOOL ReadWord(DWORD address, DWORD& value) override;
  BOOL WriteWord(DWORD address, DWORD value, DWORD mask) override;
  BOOL WriteBlockChunk(DWORD address, DWORD length, const BYTE* data) override;
  BOOL ReadBlockChunk(DWORD address, DWORD length, BYTE* buffer) override;
  BOOL CallFunction(BYTE function, DWORD argument, const DWORD* second, DWORD* result);

 protected:
  BOOL HasLink() const override { return m_pClient ? TRUE : FALSE; }
  // Block reads in pieces of 512 bytes at the most.
  DWORD MaxReadPiece() const override { return kBlockSize; }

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
