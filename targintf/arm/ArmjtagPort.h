// Target ports: the transport between the Cortex target interface and one target. CTargetPort
// (targintf/common/TargetPort.h) is the contract every port offers; CArmjtagPort adds the Cortex
// operations (reset with run state, start and step, monitor extensions, hardware debug registers,
// cache and trace registers) and keeps the Cortex state of the connection (JTAG identification,
// clock, voltage, halt cause).
//
// Operations answer TRUE on success and report their own failure through the owner's diagnostic
// helper; nothing is thrown. The owner serialises all calls of a port.
#pragma once

#include <cstdint>
#include <string>

#include <cstdio>

#include "platform/core/Types.h"
#include "platform/core/WindowTypes.h"
#include "targintf/common/TargetPort.h"

class CZEBDiagHelper;
class CZEBStdioFileWrapper;
class CZEBStorageWrapper;
struct IZEBFlagArray;
struct IUnknown;
class CSetup;
class CInfo;

// The second base of the Cortex port: cache maintenance.
class CZEBMmuManagerPort {
 public:
  virtual ~CZEBMmuManagerPort() = default;
  virtual BOOL FlushCache(DWORD cache, DWORD reserved, DWORD address, DWORD count, void* buffer) = 0;
  virtual BOOL InvalidateCache(DWORD cache, DWORD reserved, DWORD address, DWORD count, void* buffer) = 0;
};

class CArmjtagPort : public CTargetPort, public CZEBMmuManagerPort {
 public:
  // The register context of a core: 40 32-bit words (words 0-14 R0-R14, 15 MSP, 16 PSP, 17 the
  // CONTROL/FAULTMASK/BASEPRI/PRIMASK word, 38 xPSR, 39 PC).
  static constexpr int kContextWords = 40;

  CArmjtagPort(CSetup* setup, CInfo* info, DWORD* context);

  virtual BOOL IsInReset() { return FALSE; }
  virtual BOOL ResetTargetEx(DWORD option, BOOL* running) = 0;
  // start 0xFFFFFFFF: continue at the context's PC; step: one instruction instead of running.
  virtual BOOL StartUserAppEx(DWORD start, DWORD waitMs, BOOL step, BOOL reserved, BOOL* running) = 0;
  virtual BOOL ExecuteSyncGo() { return FALSE; }
  virtual BOOL ExecuteSyncBreak() { return FALSE; }
  virtual BOOL IsRunningEx(BOOL repeat, BOOL* running);
  // state: 0 halted, 1 running, 2 the break failed with the core clock off.
  virtual BOOL GetRunState(BOOL repeat, DWORD* state) = 0;
  virtual BOOL StartMonExt(DWORD entry, const WORD params[8]) = 0;
  virtual BOOL CheckMonExt(BOOL* finished, WORD results[8]) = 0;
  virtual BOOL BreakMonExt() = 0;
  virtual BOOL WriteHwDebugRegs(const DWORD* image) = 0;
  virtual BOOL ReadHwDebugRegs(DWORD* image) = 0;
  virtual BOOL QueryReady() { return TRUE; }
  virtual BOOL ReadCacheMmuInfo() = 0;
  virtual BOOL ReadCacheData(DWORD, DWORD, DWORD, DWORD, void*) = 0;
  virtual BOOL WriteCacheData(DWORD, DWORD, DWORD, DWORD, const void*) = 0;
  virtual BOOL ReadCacheTag(DWORD, DWORD, void*) = 0;
  virtual BOOL ReadCacheTagEx(DWORD, DWORD, DWORD, void*) = 0;
  virtual BOOL ReadTlb(DWORD, DWORD, void*) = 0;
  virtual BOOL ReadTlbEx(DWORD, DWORD, DWORD, void*) = 0;
  virtual BOOL ReadEtmReg(DWORD offset, DWORD* value) = 0;
  virtual BOOL WriteEtmReg(DWORD offset, DWORD value) = 0;
  virtual BOOL ReadEtbReg(DWORD offset, DWORD* value) = 0;
  virtual BOOL WriteEtbReg(DWORD offset, DWORD value) = 0;
  virtual BOOL ReadEtbData(DWORD offset, DWORD* buffer, DWORD count) = 0;
  virtual BOOL ReadRegister64(DWORD index, DWORD* low, DWORD* high) = 0;
  virtual BOOL WriteRegister64(DWORD index, DWORD low, DWORD high) = 0;
  virtual BOOL SetSyncConfig(const DWORD*) { return FALSE; }
  // Non-zero while the port keeps a synchronisation configuration of its own; this port never does.
  virtual DWORD GetSyncWord() const { return 0; }
  virtual void SetHaltCause(DWORD cause) { m_dwHaltCause = cause; }
  // The stored cause, left in place.
  DWORD GetHaltCause() const { return m_dwHaltCause; }
  virtual DWORD FetchHaltCause() {
    const DWORD cause = m_dwHaltCause;
    m_dwHaltCause = 0;
    return cause;
  }
  virtual void SetCoreInaccessible(BOOL flag) { m_bCoreInaccessible = flag; }
  virtual BOOL IsCoreInaccessible() { return m_bCoreInaccessible; }

  // "JTAG target infos" and the information object's items.
  void WriteDiagInfo(CZEBStdioFileWrapper& file, DWORD argument) override;

  // The state the target interface sets and reads.
  BOOL IsConnected() const { return m_bConnected; }
  DWORD GetSimioAddress(DWORD channel) const { return channel < 4 ? m_dwSimioAddr[channel] : 0xFFFFFFFF; }
  void SetSimioAddress(DWORD channel, DWORD address) {
    if (channel < 4) m_dwSimioAddr[channel] = address;
  }
  DWORD GetSimioChannelMask() const { return m_dwSimioChannelMask; }
  void SetSimioChannelMask(DWORD mask) { m_dwSimioChannelMask = mask; }
  DWORD GetJtagId() const { return m_dwJtagId; }
  DWORD GetUsedJtagClock() const { return m_dwUsedJtagClk; }
  // Bit 15: internal voltage used; bits 0-14: tenths of a volt.
  void SetVoltageWord(WORD word);
  BOOL IsIntVoltageUsed() const { return m_bIntVoltageUsed; }
  float GetExtVoltage() const { return m_fExtVoltage; }
  void SetTimeMeasurement(BOOL on) { m_bTimeMeasurement = on; }
  DWORD GetMeasuredCycles() const { return m_dwMeasuredCycles; }
  DWORD GetHaltStatus() const { return m_dwHaltStatus; }

 protected:
  BOOL m_bConnected = FALSE;
  CSetup* m_pSetup;
  CInfo* m_pInfo;
  DWORD* m_pContext;
  DWORD m_dwHaltStatus = 0;
  DWORD m_dwSimioAddr[4] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
  DWORD m_dwSimioChannelMask = 0;
  DWORD m_dwJtagId = 0;
  DWORD m_dwUsedJtagClk = 0;
  BOOL m_bIntVoltageUsed = FALSE;
  float m_fExtVoltage = 0.0f;
  BOOL m_bTimeMeasurement = FALSE;
  DWORD m_dwMeasuredCycles = 0;
  DWORD m_dwHaltCause = 0;
  BOOL m_bCoreInaccessible = FALSE;
};

// The reset options of a target port: loaded from and saved to the component's setup storage.
class CTargetSetup {
 public:
  virtual ~CTargetSetup() = default;
  virtual void SetDefaults() {
    m_bResetOnConnect = TRUE;
    m_dwResetWaitTime = 500;
  }
  virtual void CopyFrom(const CTargetSetup& other) {
    m_bResetOnConnect = other.m_bResetOnConnect;
    m_dwResetWaitTime = other.m_dwResetWaitTime;
  }
  virtual BOOL Load(CZEBStorageWrapper& storage, CZEBDiagHelper* owner);
  virtual BOOL Save(CZEBStorageWrapper& storage, CZEBDiagHelper* owner);
  virtual void Print(std::FILE* file) const;

  BOOL m_bResetOnConnect = TRUE;
  DWORD m_dwResetWaitTime = 500;
};
