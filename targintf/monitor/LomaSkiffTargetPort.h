// The 16-bit port over the UART channel that a LOMA device access server offers on the probe's
// single pin: loads the device access client library itself (one library and one function table
// per process, shared with the plain device access functions), finds or starts LOMA on the local
// host, keeps the first ports whose probe offers the single-pin access and whose bootstrap loader
// answers, sends the loader and the monitor, and then speaks the monitor's compact commands
// (3-byte addresses, 16-bit words, no acknowledges), each one transaction list of header,
// transmitted bytes and the reply read.
//
//   CLomaSkiffTargetPort port(&setup, &info);
//   port.SetTargMon(&mon);
//   if (port.Init(&diag) && port.Connect(0, &running)) port.ReadBlock(0, 0, 0xFF8000, 64, buffer, nullptr, &ok);
//   port.Disconnect();
//   port.Close();
#pragma once

#include <vector>

#include "targintf/monitor/Setup.h"
#include "targintf/monitor/SkiffTargetPort.h"
#include "zan/include/ZanApi.h"

class CLomaSkiffTargetPort : public CSkiffTargetPort {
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
    kFuncEInit = 0x31,
    kFuncSrst = 0x32,
    kFuncOstrelInit = 0x34,
    kAck = 0xAA,
    kEnd = 0xEA,
    kLoaderAck = 0xD5,
  };
  static constexpr DWORD kBlockSize = 1000;
  static constexpr DWORD kBootBufferSize = 256;
  static constexpr DWORD kExtDataSize = 16;
  static constexpr int kMaxPorts = 4;

  CLomaSkiffTargetPort(CSetup* setup, CInfo* info);
  ~CLomaSkiffTargetPort() override;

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

  // The client record registered with the library.
  static zan_client_info ClientRecord();
  const zan_api_table* Api() const { return m_pApi; }
  zan_port* Port() const { return m_pPort; }
  // The size of the block read pieces: "MaxReadBlockSize" between 1 and 999, else 1000.
  DWORD ReadPieceSize() const;

  // ---- the compact commands ----
  // One list: header (line speed, timeoutMs), the bytes, the read of `replies` bytes; TRUE when
  // the list reports no error and every reply byte arrived.
  BOOL Exchange(const std::vector<BYTE>& bytes, DWORD replies, DWORD timeoutMs, BYTE* reply);
  BOOL ReadWord(DWORD address, WORD& value);
  BOOL WriteWord(DWORD address, WORD value, WORD mask);
  BOOL WriteBlockChunk(DWORD address, DWORD length, const BYTE* data);
  virtual BOOL ReadBlockChunk(DWORD address, DWORD length, BYTE* buffer);
  BOOL CallFunction(BYTE function, const WORD* argument);

 private:
  BOOL OpenDeviceAccess();
  // The loader handshake on one port: TRUE when the port is taken.
  BOOL LoaderHandshake(zan_port* port);
  void ClosePort(zan_port* port);
  // Bytes without header and reply, in pieces of at most 1000.
  BOOL Transmit(const BYTE* data, DWORD count);
  BOOL ReceiveByte(BYTE& value, DWORD timeoutMs);
  BOOL SendLoader();
  BOOL SendMonitor();
  BOOL ExecInitCmds();
  BOOL ReadBlockRetry(DWORD address, DWORD length, BYTE* buffer);
  void ReleaseLibrary();

  void* m_hModule = nullptr;
  const zan_api_table* m_pApi = nullptr;
  BOOL m_bPublished = FALSE;
  zan_port* m_pPort = nullptr;
  BYTE m_byLineKhz = 0;
};
