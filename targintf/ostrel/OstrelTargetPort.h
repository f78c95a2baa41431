// The port classes of the 16-bit family above the shared port contract (CTargetPort):
// COstrelxTargetPort (the family's identification: context record, chip and manufacturer ids),
// CJtagTargetPort (the JTAG connection facts, embedded) and COstrelV2TargetPort (the OstrelV2
// core's run control, trigger registers, suspend, monitor extension, clock parameters). The
// concrete port over device access is CZanOstrelV2TargetPort.
//
// The target interface object owns the port, sets its context records and family variant after
// Init and talks to it only through the virtual operations; nothing here throws.
#pragma once

#include <string>

#include "platform/core/Types.h"
#include "targintf/common/TargetPort.h"

class CSetup;
class CInfo;
class CZEBStdioFileWrapper;

// The 13 words of a clock programming (p0-p12): see COstrelV2TargetPort::CalcClockParams.
struct tagOstrelClockParams {
  WORD p[13];
};

// One item of a suspend configuration: the register address and the handling value (-1: not
// handled, 0: run on, nonzero: suspend while halted).
struct tagOstrelSuspendItem {
  DWORD address;
  LONG value;
};

class COstrelxTargetPort : public CTargetPort {
 public:
  // The user context record: the 16-bit words c0 to c32.
  static constexpr int kContextWords = 33;

  // Slots 41-43: the correction of extended sequences and the monitor extension.
  virtual BOOL SetExtSeqCorrection(BOOL on) = 0;
  virtual BOOL StartMonitorExtension(DWORD function, const WORD values[8]) = 0;
  virtual BOOL GetMonitorExtensionResult(BOOL* done, WORD values[8]) = 0;

  // "Ostrelx target infos".
  void WriteDiagInfo(CZEBStdioFileWrapper& file, DWORD argument) override;

  void SetContextRecord(WORD* context) {
    m_pContext = context;
    m_dwContextCompanion = 0;
  }
  WORD* GetContextRecord() const { return m_pContext; }
  WORD GetChipId() const { return m_wChipId; }
  WORD GetManufacturerId() const { return m_wManufId; }

 protected:
  WORD* m_pContext = nullptr;
  DWORD m_dwContextCompanion = 0;
  WORD m_wChipId = 0;
  WORD m_wManufId = 0;
};

class CJtagTargetPort {
 public:
  // "JTAG target infos".
  void WriteDiagInfo(CZEBStdioFileWrapper& file);
  // Bit 15: internal voltage used; bits 0-14: tenths of a volt.
  void SetVoltageWord(WORD word);
  static const char* ClientTypeName(LONG type);

  DWORD m_dwJtagId = 0;
  BOOL m_bClientsValid = FALSE;
  LONG m_lClientTypes[4] = {131, 131, 131, 131};
  // Values up to 50 are MHz, larger values kHz.
  DWORD m_dwUsedJtagClk = 0;
  BOOL m_bIntVoltageUsed = FALSE;
  float m_fExtVoltage = 0.0f;
};

class COstrelV2TargetPort : public COstrelxTargetPort {
 public:
  // The register-bank record: the 16-bit words r0 to r9.
  static constexpr int kRegBankWords = 10;

  COstrelV2TargetPort(CSetup* setup, CInfo* info) : m_pSetup(setup), m_pInfo(info) {}

  // ---- CTargetPort ----
  // The Ostrelx dump, then the JTAG dump.
  void WriteDiagInfo(CZEBStdioFileWrapper& file, DWORD argument) override;
  BOOL StartUserApp(DWORD start, DWORD delayMs, BOOL* running) override { return Run(start, delayMs, FALSE, running); }
  BOOL IsUserAppRunning(BOOL* running) override { return QueryRunState2(0, running); }

  // ---- the OstrelV2 slots ----
  virtual BOOL ApplySettings() { return TRUE; }
  virtual BOOL ReadRegisterBank(DWORD bank, WORD* buffer) = 0;
  virtual BOOL WriteRegisterBank(DWORD bank, const WORD* buffer) = 0;
  virtual BOOL WriteTriggerRegisters(const WORD* image, DWORD, DWORD) = 0;
  virtual BOOL ApplySuspend(const tagOstrelSuspendItem* items, DWORD count) = 0;
  // Synchronisation signals are not supported.
  virtual BOOL SetSyncSignal(const BYTE*) { return FALSE; }
  // start 0xFFFFFFFF: continue where the core halted.
  virtual BOOL Run(DWORD start, DWORD delayMs, BOOL breakPreset, BOOL* running) = 0;
  virtual BOOL QueryRunState2(DWORD mode, BOOL* running) {
    BOOL lost = FALSE;
    return QueryRunState(mode, running, &lost);
  }
  virtual BOOL QueryRunState(DWORD mode, BOOL* running, BOOL* lost) = 0;

  // Bit 0 of r0; 0 without a register-bank record.
  BOOL GetRegBankFlag() const { return m_pRegBank ? (m_pRegBank[0] & 1) : 0; }
  // The clock parameters for a target frequency from an oscillator frequency (both in Hz); FALSE
  // when no divider set fits.
  static BOOL CalcClockParams(DWORD targetHz, DWORD oscillatorHz, tagOstrelClockParams* params);

  void SetRegBankRecord(WORD* regBank) { m_pRegBank = regBank; }
  void SetFamilyVariant(BOOL newer) { m_bFamilyVariant = newer; }
  BOOL GetFamilyVariant() const { return m_bFamilyVariant; }
  LONG GetHaltCause() const { return m_lHaltCause; }
  void SetChannelSetting(int channel, LONG address) {
    if (channel >= 0 && channel < 4) m_lChannels[channel] = address;
  }
  LONG GetChannelSetting(int channel) const { return channel >= 0 && channel < 4 ? m_lChannels[channel] : -1; }
  DWORD GetSpareWord(int index) const { return index >= 0 && index < 3 ? m_dwSpare[index] : 0; }
  void SetSpareWord(int index, DWORD value) {
    if (index >= 0 && index < 3) m_dwSpare[index] = value;
  }
  BOOL IsReducedJtagClock() const { return m_bReducedJtagClock; }
  CJtagTargetPort& Jtag() { return m_jtag; }
  const CJtagTargetPort& Jtag() const { return m_jtag; }

 protected:
  CJtagTargetPort m_jtag;
  WORD* m_pRegBank = nullptr;
  LONG m_lHaltCause = 0;
  LONG m_lChannels[4] = {-1, -1, -1, -1};
  CSetup* m_pSetup;
  CInfo* m_pInfo;
  DWORD m_dwSpare[3] = {0, 0, 0};
  BOOL m_bFamilyVariant = FALSE;
  BOOL m_bReducedJtagClock = FALSE;
};
