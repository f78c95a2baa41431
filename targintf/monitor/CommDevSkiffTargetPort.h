// The monitor ports over a communication device: each embeds one monitor firmware handler and
// holds the device's ProgID. The PowerPC port connects: it opens the monitor channel, hands the
// firmware the loader and monitor sections, the init commands and the 80-byte boot parameter
// block, and the firmware boots the monitor over the controller's serial or CAN bootstrap loader.
// The Ostrelx, Cortex-M and Zircel ports serve the setup dialog only (the device's own dialog).
#pragma once

#include <string>

#include "targintf/monitor/CommDevSkiffProtHandler.h"
#include "targintf/monitor/SkiffTargetPort.h"

class CCommDevSkiffTargetPort : public CSkiffTargetPort {
 public:
  // The device clock of the fixed-clock PC card (named by the start of its type text).
  static constexpr DWORD kFixedCardClock = 16000000;
  static constexpr const char* kFixedCardType = "KWMB";

  CCommDevSkiffTargetPort(CSetup* setup, CInfo* info, const char* progId)
      : CSkiffTargetPort(setup, info), m_strProgId(progId ? progId : "") {}
  ~CCommDevSkiffTargetPort() override = default;

  // Creates the device by the ProgID (no configuration object).
  BOOL Init(CZEBDiagHelper* owner) override;
  BOOL AttachCommDev(CZEBDiagHelper* owner, IUnknown* commDev) override;
  void Close() override { m_handler.Close(); }
  BOOL ShowCommDevSetup(HWND parent) override { return m_handler.ShowCommDevSetup(parent) != 0; }
  BOOL IsChannelOpen() override { return m_handler.IsChannelOpen(); }
  std::string GetCommDevTypeName() override { return m_handler.GetTypeText(); }
  DWORD GetCommDevSerialNumber() override { return m_handler.GetSerialNumber(); }
  IUnknown* GetCommDev() override;
  LONG GetChannel() override { return -1; }
  BOOL Connect(DWORD, BOOL* running) override;
  void Disconnect() override;
  BOOL CheckConnection() override;
  BOOL ResetTarget(DWORD) override { return FALSE; }
  void WriteDiagInfo(CZEBStdioFileWrapper& file, DWORD flags) override;
  BOOL WriteValue(DWORD mode, DWORD space, DWORD address, DWORD value, DWORD mask, BOOL* ok) override {
    return m_handler.WriteValue(mode, space, address, value, mask, ok);
  }
  BOOL ReadValue(DWORD mode, DWORD space, DWORD address, DWORD* value, BOOL* valid) override {
    return m_handler.ReadValue(mode, space, address, value, valid);
  }
  BOOL WriteValues(DWORD mode, DWORD space, DWORD count, const DWORD* addresses, const DWORD* values,
                   const DWORD* masks, IZEBFlagArray* flags, BOOL* ok) override {
    return m_handler.WriteValues(mode, space, count, addresses, values, masks, flags, ok);
  }
  BOOL ReadValues(DWORD mode, DWORD space, DWORD count, const DWORD* addresses, DWORD* values, IZEBFlagArray* flags,
                  BOOL* ok) override {
    return m_handler.ReadValues(mode, space, count, addresses, values, flags, ok);
  }
  BOOL WriteBlock(DWORD mode, DWORD space, DWORD address, DWORD length, const BYTE* data, IZEBFlagArray* flags,
                  BOOL* ok) override {
    return m_handler.WriteBlock(mode, space, address, length, data, flags, ok);
  }
  BOOL ReadBlock(DWORD mode, DWORD space, DWORD address, DWORD length, BYTE* buffer, IZEBFlagArray* flags,
                 BOOL* ok) override {
    return m_handler.ReadBlock(mode, space, address, length, buffer, flags, ok);
  }
  BOOL FillMemory(DWORD mode, DWORD space, DWORD address, DWORD count, DWORD pattern) override {
    return m_handler.FillMemory(mode, space, address, count, pattern);
  }
  BOOL CopyMemory(DWORD space, DWORD source, DWORD destination, DWORD length) override {
    return m_handler.CopyMemory(space, source, destination, length);
  }
  BOOL CalcCrc16(DWORD space, DWORD address, DWORD length, WORD* crc) override {
    return m_handler.CalcCrc16(space, address, length, crc);
  }
  BOOL StartUserApp(DWORD start, DWORD, BOOL* running) override { return m_handler.StartProgram(start, running); }
  BOOL IsUserAppRunning(BOOL*) override { return FALSE; }
  BOOL BreakUserApp() override { return FALSE; }
  BOOL FamilyOption(DWORD, DWORD) override { return FALSE; }
  BOOL FamilyControl1() override { return FALSE; }
  BOOL FamilyControl2(DWORD, BOOL*) override { return FALSE; }
  BOOL WriteUserStream(DWORD, DWORD, const BYTE*, DWORD*) override { return FALSE; }
  BOOL ReadUserStream(DWORD, DWORD, BYTE*, DWORD*) override { return FALSE; }
  BOOL EnableTimeMeasurement(BOOL) override { return FALSE; }
  BOOL PrepareTimeMeasurement(DWORD) override { return FALSE; }
  BOOL ReadTimeMeasurement(DWORD, DWORD*) override { return FALSE; }
  BOOL WriteMonExtData(DWORD address, DWORD elementSize, DWORD count, const BYTE* data) override {
    return m_handler.WriteMonExtData(address, elementSize, count, data);
  }
  BOOL ReadMonExtData(DWORD timeoutMs, DWORD elementSize, DWORD count, BYTE* buffer, BOOL* done) override {
    return m_handler.ReadMonExtData(timeoutMs, elementSize, count, buffer, done);
  }
  // The device's system clock: the handler's second channel value.
  virtual DWORD GetSystemClock() { return m_handler.GetSecondChannelValue(); }

  CCommDevSkiffProtHandler& Handler() { return m_handler; }
  const std::string& GetProgId() const { return m_strProgId; }
  // The port type (2 to 4) the port was made for.
  void SetPortType(LONG type) { m_nPortType = type; }

 protected:
  CCommDevSkiffProtHandler m_handler;
  std::string m_strProgId;
  LONG m_nPortType = 0;
};

// The PowerPC port: the one that connects.
class CPpcCommDevSkiffTargetPort : public CCommDevSkiffTargetPort {
 public:
  using CCommDevSkiffTargetPort::CCommDevSkiffTargetPort;
  // The serial loader's line rate after the boot.
  static constexpr DWORD kLoaderBaud = 115200;

  BOOL Connect(DWORD option, BOOL* running) override;
  // The boot parameter block of the setup (monitor type 1 serial, 2 CAN; another leaves the
  // loader fields 0); the CAN timing from the device clock. Sets the information's CurrBaudRate.
  void BuildBootBlock(BYTE (&block)[CCommDevSkiffProtHandler::kBootBlockBytes]);
};

class COstrelxCommDevSkiffTargetPort : public CCommDevSkiffTargetPort {
 public:
  using CCommDevSkiffTargetPort::CCommDevSkiffTargetPort;
};

class CCortexMCommDevSkiffTargetPort : public CCommDevSkiffTargetPort {
 public:
  using CCommDevSkiffTargetPort::CCommDevSkiffTargetPort;
};

class CZrCommDevSkiffTargetPort : public CCommDevSkiffTargetPort {
 public:
  using CCommDevSkiffTargetPort::CCommDevSkiffTargetPort;
};
