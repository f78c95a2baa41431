// The device access port of the 16-bit target interface: loads the device access client library by
// the path in "ZanDllPath", finds a JTAG server (starting LOMA on the local host when allowed),
// connects the device and brings the core up, and then does every debug operation of the OstrelV2
// core as 16-bit reads and writes of its memory-mapped debug and system registers in device
// access lists (map 0 the target, map 132 the probe, where 0xB0100 holds the instruction
// pointer): one entry a list, except the monitor extension's start (its writes in one list, the go
// and the status read-back in a second) and result (the halted core's words in one list).
//
//   CZanOstrelV2TargetPort port(&setup, &info);
//   port.Init(&diag);
//   port.SetContextRecord(context);            // c0-c32
//   if (port.Connect(1, &unused)) {            // 1: with a device reset
//     port.WriteBlock(1, 0, 0xFF8000, size, data, nullptr, &ok);
//     port.Run(0xFFFFFFFF, 0, FALSE, &running);
//     port.QueryRunState(0, &running, &lost);
//   }
//   port.Close();                              // also done by the destructor
//
// Failures are reported through the owner (CZEBDiagHelper) with the component's texts; the last
// library call's error word and function stay in the port. No lock and no thread of its own.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "components/targintf/zanclient/ZanClient.h"
#include "targintf/ostrel/OstrelTargetPort.h"

class CZEBTargInitCmdList;

class CZanOstrelV2TargetPort : public COstrelV2TargetPort {
 public:
  // The debug and system registers the port uses (16-bit, map 0).
  static constexpr DWORD kChipId = 0xF07C, kManufId = 0xF07E, kClockStatus = 0xF0BC, kProtCommand = 0xF0C0,
                         kProtStatus = 0xF0C2, kSpare0 = 0xF0D8, kTrigSelect = 0xF0EC, kTrigData = 0xF0EE,
                         kTrigControl = 0xF0F0, kTrigFirst = 0xF0F2, kSoftwareEvent = 0xF0F4, kBreakLevel = 0xF0FA,
                         kDebugStatus = 0xF0FC, kOldClock = 0xF1D0, kOpsen = 0xFE58, kStatusCompanion = 0xFF10,
                         kSuspend = 0xFF16, kBreakQualifier = 0xFFAC;
  // The instruction pointer in the probe's map.
  static constexpr uint8_t kProbeMap = 132;
  static constexpr DWORD kIpAddress = 0xB0100;
  // The probe's IO status of the core (map 132), read at each poll of a running core.
  static constexpr DWORD kIoInfoOption = 0xC8200;
  static constexpr WORD kBreakInstruction = 0x008C;
  static constexpr DWORD kChunk = 1024;
  static constexpr uint32_t kWaitMs = 1000;
  // Bit 29 of a width word: a protected write.
  static constexpr DWORD kProtectedWrite = 0x20000000;
  static const BYTE kMonExtStub[16];
  // The oldest library version the port expects.
  static constexpr const char* kExpectedApiVersion = "1.12.0.0";

  CZanOstrelV2TargetPort(CSetup* setup, CInfo* info);
  ~CZanOstrelV2TargetPort() override;

  // The device access setup dialog ShowCommDevSetup shows on the setup model (the component's
  // window); none: the device access client library's dialog.
  using SetupDialogFunc = BOOL (*)(CSetup& setup, HWND parent);
  static void SetSetupDialog(SetupDialogFunc show) { s_setupDialog = show; }

  // ---- CTargetPort ----
  void Close() override;
  BOOL ShowCommDevSetup(HWND parent) override;
  BOOL IsChannelOpen() override { return !m_strProbeDescription.empty(); }
  std::string GetCommDevTypeName() override { return m_strProbeDescription; }
  BOOL Connect(DWORD mode, BOOL* out) override;
  void Disconnect() override;
  BOOL CheckConnection() override;
  BOOL ResetTarget(DWORD mode) override;
  void WriteDiagInfo(CZEBStdioFileWrapper& file, DWORD argument) override;
  BOOL WriteValue(DWORD width, DWORD space, DWORD address, DWORD value, DWORD mask, BOOL* ok) override;
  BOOL ReadValue(DWORD width, DWORD space, DWORD address, DWORD* value, BOOL* ok) override;
  BOOL WriteValues(DWORD width, DWORD space, DWORD count, const DWORD* addresses, const DWORD* values,
                   const DWORD* masks, IZEBFlagArray* ignored, BOOL* ok) override;
  BOOL ReadValues(DWORD width, DWORD space, DWORD count, const DWORD* addresses, DWORD* values, IZEBFlagArray* marker,
                  BOOL* ok) override;
  BOOL WriteBlock(DWORD kind, DWORD space, DWORD address, DWORD length, const BYTE* data, IZEBFlagArray* ignored,
                  BOOL* ok) override;
  BOOL ReadBlock(DWORD kind, DWORD space, DWORD address, DWORD length, BYTE* buffer, IZEBFlagArray* marker,
                 BOOL* ok) override;
  BOOL FillMemory(DWORD, DWORD, DWORD, DWORD, DWORD) override { return FALSE; }
  BOOL CopyMemory(DWORD, DWORD, DWORD, DWORD) override { return FALSE; }
  BOOL CalcCrc16(DWORD ignored, DWORD address, DWORD length, WORD* crc) override;
  BOOL BreakUserApp() override { return Halt(); }
  BOOL FamilyControl1() override { return FALSE; }
  BOOL FamilyControl2(DWORD, BOOL*) override { return FALSE; }
  // status: 1 when the break instruction is in place (or, for the clear, the word written back).
  BOOL SetSwBreakpoint(DWORD address, DWORD* saved, DWORD* status) override;
  BOOL ClearSwBreakpoint(DWORD address, DWORD saved, DWORD* status) override;
  BOOL WriteUserStream(DWORD channel, DWORD length, const BYTE* data, DWORD* written) override;
  BOOL ReadUserStream(DWORD channel, DWORD length, BYTE* buffer, DWORD* read) override;
  BOOL EnableTimeMeasurement(BOOL) override { return FALSE; }
  BOOL PrepareTimeMeasurement(DWORD) override { return FALSE; }
  BOOL ReadTimeMeasurement(DWORD, DWORD*) override { return FALSE; }

  // ---- COstrelxTargetPort, COstrelV2TargetPort ----
  BOOL SetExtSeqCorrection(BOOL) override { return FALSE; }
  BOOL StartMonitorExtension(DWORD function, const WORD values[8]) override;
  BOOL GetMonitorExtensionResult(BOOL* done, WORD values[8]) override;
  BOOL ReadRegisterBank(DWORD, WORD*) override { return FALSE; }
  BOOL WriteRegisterBank(DWORD, const WORD*) override { return FALSE; }
  BOOL WriteTriggerRegisters(const WORD* image, DWORD, DWORD) override;
  BOOL ApplySuspend(const tagOstrelSuspendItem* items, DWORD count) override;
  BOOL Run(DWORD start, DWORD delayMs, BOOL breakPreset, BOOL* running) override;
  BOOL QueryRunState(DWORD mode, BOOL* running, BOOL* lost) override;
  // The second owner setter.
  virtual BOOL Init2(CZEBDiagHelper* owner) {
    m_pOwner = owner;
    return TRUE;
  }

  BOOL Halt();
  // The internal procedures the connect uses too.
  BOOL BreakSequence();
  BOOL ReadContext();
  BOOL ReadClockConfig();
  BOOL ExecuteCmdList(const CZEBTargInitCmdList& list);
  BOOL ProgramClock(const tagOstrelClockParams& params);
  BOOL ProtectedWrite16(DWORD address, WORD value);

  // ---- state for the target interface and the tests ----
  BOOL IsConnected() const { return m_bBaseConnected != 0; }
  BOOL IsDeviceConnected() const { return m_bDeviceConnected; }
  WORD GetDebugStatus() const { return m_wDebugStatus; }
  BOOL IsHalted() const { return (m_wDebugStatus & 0x000C) != 0; }
  WORD GetBreakQualifier() const { return m_wBreakQualifier; }
  const std::string& GetLibraryVersion() const { return m_strLibraryVersion; }
  zan_error_word GetLastErrorWord() const { return m_pClient ? m_pClient->LastError() : 0; }
  std::string GetLastFunction() const { return m_pClient ? m_pClient->LastFunction() : std::string(); }
  int GetServerIndex() const { return m_nServerIndex; }
  std::string GetStartedServerPath() const { return m_pClient ? m_pClient->StartedServerPath() : std::string(); }
  zan_port* GetPortHandle() const { return m_pPort; }
  const std::string& GetProbeDescription() const { return m_strProbeDescription; }
  // Pauses of the connect and the clock programming (tests shorten them).
  std::function<void(DWORD)> m_sleep;

 private:
  enum class Xfer { kOk, kSendFailed, kWaitFailed };
  Xfer Exchange(uint8_t op, uint8_t map, DWORD address, void* data, uint16_t count, BOOL read, BOOL reportWait);
  // `count` entries in one list (op: bits 0-1 the access, 4 / 8 16- / 32-bit units); `waitError`,
  // when given, gets the list's error word.
  Xfer ExchangeList(zan_transaction* entries, uint8_t count, BOOL read, BOOL reportWait,
                    zan_error_word* waitError = nullptr);
  static void SetEntry(zan_transaction* entry, uint8_t op, uint8_t map, DWORD address, void* data, uint16_t count);
  BOOL Read16(DWORD address, WORD* value);
  BOOL Write16(DWORD address, WORD value);
  // A read through the protocol's lost-connection rule: FALSE only when the connection is gone.
  BOOL Raw16(DWORD address, WORD* value) { return Exchange(4, 0, address, value, 2, TRUE, FALSE) == Xfer::kOk; }
  // "Connection to target lost !" when the target is halted and the connection check fails.
  BOOL IsLost();
  BOOL LoadApiLibrary();
  BOOL ChooseServer(BOOL* found);
  BOOL ConnectDevice(DWORD mode);
  BOOL BringUp();
  BOOL Report(const char* text);
  void Pause(DWORD ms);
  void SetRunIndicator(BOOL on);
  BOOL ProtectionSequence(WORD level);
  BOOL WriteTrapVectors();
  BOOL Resume();
  BOOL Go();
  BOOL DividerStep(WORD k);
  BOOL LockWait(BOOL set);
  BOOL WaitClockStatus(WORD mask, BOOL set);
  BOOL CheckStreamDescriptor();
  BOOL ReadRingHeader(DWORD ring, WORD* readIndex, WORD* writeIndex);

  // The library's client: loading, result checks, the server start; made with the owner at the
  // first connect and dropped by Close.
  CZanClient& Client();
  const zan_api_table* Api() const { return m_pClient ? m_pClient->Api() : nullptr; }

  std::unique_ptr<CZanClient> m_pClient;
  WORD m_wDebugStatus = 0;
  WORD m_wStatusCompanion = 0;
  WORD m_wBreakQualifier = 0;
  WORD m_wVectorControl = 0;
  WORD m_wVectorSegment = 0;
  std::string m_strLibraryVersion;
  zan_server_list m_servers;
  int m_nServerIndex = -1;
  uint8_t m_byPortType = 3;
  zan_port* m_pPort = nullptr;
  BOOL m_bDeviceConnected = FALSE;
  BOOL m_bStreamEnabled = FALSE;
  BOOL m_bStreamDescValid = FALSE;
  BYTE m_streamDesc[20] = {};
  std::string m_strProbeDescription;
  // The records the port reads into until the target interface gives its own.
  WORD m_ownContext[kContextWords] = {};
  WORD m_ownRegBank[kRegBankWords] = {};
  static inline SetupDialogFunc s_setupDialog = nullptr;
};
