// The target port contract that the family target interfaces share: the transport between a target
// interface and one target (connection, memory, user program, breakpoints, user streams, time
// measurement). Each family derives its own port classes from it.
//
// Operations answer TRUE on success and report their own failure through the owner's diagnostic
// helper; nothing is thrown. The owner serialises all calls of a port.
#pragma once

#include <string>

#include "platform/core/Types.h"
#include "platform/core/WindowTypes.h"

class CZEBDiagHelper;
class CZEBStdioFileWrapper;
struct IZEBFlagArray;
struct IUnknown;

class CTargetPort {
 public:
  CTargetPort() = default;
  CTargetPort(const CTargetPort&) = delete;
  CTargetPort& operator=(const CTargetPort&) = delete;
  virtual ~CTargetPort() = default;

  virtual BOOL Init(CZEBDiagHelper* owner) {
    m_pOwner = owner;
    return TRUE;
  }
  virtual void Close() {}
  virtual BOOL ShowCommDevSetup(HWND) { return FALSE; }
  virtual void SetOwner(CZEBDiagHelper* owner) { m_pOwner = owner; }
  virtual BOOL SetLogLevel(DWORD, IUnknown*) { return TRUE; }
  virtual BOOL SetErrorInfoSink(IUnknown*) { return TRUE; }
  virtual BOOL IsChannelOpen() { return FALSE; }
  virtual std::string GetCommDevTypeName() { return {}; }
  virtual DWORD GetCommDevSerialNumber() { return 0; }
  virtual IUnknown* GetCommDev() { return nullptr; }
  virtual LONG GetChannel() { return -1; }
  virtual BOOL Connect(DWORD option, BOOL* running) = 0;
  virtual void Disconnect() = 0;
  virtual BOOL CheckConnection() = 0;
  virtual BOOL ResetTarget(DWORD option) = 0;
  virtual void WriteDiagInfo(CZEBStdioFileWrapper&, DWORD) {}
  virtual BOOL WriteValue(DWORD mode, DWORD space, DWORD address, DWORD value, DWORD mask, BOOL* ok) = 0;
  virtual BOOL ReadValue(DWORD mode, DWORD space, DWORD address, DWORD* value, BOOL* valid) = 0;
  virtual BOOL WriteValues(DWORD mode, DWORD space, DWORD count, const DWORD* addresses, const DWORD* values,
                           const DWORD* masks, IZEBFlagArray* flags, BOOL* ok) = 0;
  virtual BOOL ReadValues(DWORD mode, DWORD space, DWORD count, const DWORD* addresses, DWORD* values,
                          IZEBFlagArray* flags, BOOL* ok) = 0;
  virtual BOOL WriteBlock(DWORD mode, DWORD space, DWORD address, DWORD length, const BYTE* data, IZEBFlagArray* flags,
                          BOOL* ok) = 0;
  virtual BOOL ReadBlock(DWORD mode, DWORD space, DWORD address, DWORD length, BYTE* buffer, IZEBFlagArray* flags,
                         BOOL* ok) = 0;
  virtual BOOL FillMemory(DWORD mode, DWORD space, DWORD address, DWORD count, DWORD pattern) = 0;
  virtual BOOL CopyMemory(DWORD space, DWORD source, DWORD destination, DWORD length) = 0;
  virtual BOOL CalcCrc16(DWORD space, DWORD address, DWORD length, WORD* crc) = 0;
  virtual DWORD FamilyQuery() { return 0; }
  virtual BOOL StartUserApp(DWORD start, DWORD waitMs, BOOL* running) = 0;
  virtual BOOL IsUserAppRunning(BOOL* running) = 0;
  virtual BOOL BreakUserApp() = 0;
  virtual BOOL FamilyOption(DWORD, DWORD) { return FALSE; }
  virtual BOOL FamilyControl1() = 0;
  virtual BOOL FamilyControl2(DWORD value, BOOL* valid) = 0;
  virtual BOOL FamilyControl3(DWORD) { return FALSE; }
  // status: 1 set, 2 read failed, 3 write failed or read-back differs, 4 already a breakpoint.
  virtual BOOL SetSwBreakpoint(DWORD address, DWORD* saved, DWORD* status) {
    (void)address, (void)saved, (void)status;
    return FALSE;
  }
  // status: 1 restored, 2 read failed, 3 write failed or read-back differs, 5 no breakpoint there.
  virtual BOOL ClearSwBreakpoint(DWORD address, DWORD saved, DWORD* status) {
    (void)address, (void)saved, (void)status;
    return FALSE;
  }
  virtual BOOL WriteUserStream(DWORD channel, DWORD length, const BYTE* data, DWORD* written) = 0;
  virtual BOOL ReadUserStream(DWORD channel, DWORD size, BYTE* buffer, DWORD* read) = 0;
  virtual BOOL EnableTimeMeasurement(BOOL on) = 0;
  virtual BOOL PrepareTimeMeasurement(DWORD setting) = 0;
  virtual BOOL ReadTimeMeasurement(DWORD flag, DWORD* ticks) = 0;

  CZEBDiagHelper* GetOwner() const { return m_pOwner; }

 protected:
  CZEBDiagHelper* m_pOwner = nullptr;
  DWORD m_bBaseConnected = 0;
};
