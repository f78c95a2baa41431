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

#include <memory>
#include <string>
#include <vector>

#include "targintf/monitor/Setup.h"
#include "targintf/monitor/SkiffMemoryTargetPort.h"
#include "zan/include/ZanApi.h"

namespace platform {
class Process;
}

class CLomaSkiffTargetPort : public CSkiffWord16TargetPort {
 public:
  enum : BYTE {
    kCmdReadData = 0x99,
    kFuncEInit = 0x31,
    kFuncSrst = 0x32,
    kFuncOstrelInit = 0x34,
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
  BOOL StartUserApp(DWORD start, DWORD waitMs, BOOL* running) override;
  BOOL WriteMonExtData(DWORD address, DWORD elementSize, DWORD count, const BYTE* data) override;
  BOOL ReadMonExtData(DWORD timeoutMs, DWORD elementSize, DWORD count, BYTE* buffer, BOOL* done) override;

  // The client record registered with the library.
  static zan_client_info ClientRecord();
  const zan_api_table* Api() const { return m_pApi; }
  zan_port* Port() const { return m_pPort; }

  // ---- the compact commands ----
  // One list: header (line speed, timeoutMs), the bytes, the read of `replies` bytes; TRUE when
  // the list reports no error and every reply byte arrived.
  BOOL Exchange(const std::vector<BYTE>& bytes, DWORD replies, DWORD timeoutMs, BYTE* reply);
  BOOL ReadWord(DWORD address, WORD& value) override;
  BOOL WriteWord(DWORD address, WORD value, WORD mask) override;
  BOOL WriteBlockChunk(DWORD address, DWORD length, const BYTE* data) override;
  BOOL ReadBlockChunk(DWORD address, DWORD length, BYTE* buffer) override;
  BOOL CallFunction(BYTE function, const WORD* argument);

 protected:
  BOOL HasLink() const override { return m_pPort ? TRUE : FALSE; }
  // Block reads in pieces of 1000 bytes at the most.
  DWORD MaxReadPiece() const override { return kBlockSize; }

 private:
  BOOL OpenDeviceAccess();
  // The loader handshake on one port: TRUE when the port is taken.
  BOOL LoaderHandshake(zan_port* port);
  void ClosePort(zan_port* port);
  // Another program's job holds the board: the line every family gives a second user; FALSE.
  BOOL ReportInUse(const std::string& holder);
  // Bytes without header and reply, in pieces of at most 1000.
  BOOL Transmit(const BYTE* data, DWORD count);
  BOOL ReceiveByte(BYTE& value, DWORD timeoutMs);
  BOOL SendLoader();
  BOOL SendMonitor();
  BOOL ExecInitCmds();
  void ReleaseLibrary();

  void* m_hModule = nullptr;
  const zan_api_table* m_pApi = nullptr;
  BOOL m_bPublished = FALSE;
  zan_port* m_pPort = nullptr;
  BYTE m_byLineKhz = 0;
  // The server program this port started (kept when the setup stops it on exit), and whether
  // the last open failed because no server could be started.
  std::unique_ptr<platform::Process> m_pServerProcess;
  BOOL m_bNoServer = FALSE;
};
