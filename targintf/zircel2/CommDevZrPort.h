// The communication-device port of a second-generation core: CZircelPort over a communication
// device whose probe runs the debug sequences itself. Every operation is one command (or a few,
// split by the channel description) on the device's command channel, sent and waited for within
// the call (CommDevProtocol.h has the codes and blocks); the trace has a channel of its own.
//
//   CCommDevZrQVYPort port(&setup, &info, &diag);
//   port.SetBaseAddresses(regs, scu, stm, vgl);
//   port.SetContextBuffer(context);
//   port.InitCommDev(device);                  // the IZEBCommDev the core chose
//   if (port.Connect(1, 0, targIntf, &running)) { port.ReadBlock(...); port.Go(...); }
//   port.DisconnectDevice();
//   port.Exit();                               // releases the device
//
// A failure of the channel itself (the device lost, a reply of the wrong length where one length
// is needed) records "Connection to communication device lost" and never leaves an exception.
#pragma once

#include <string>
#include <vector>

#include "targintf/zircel2/CommDevProtocol.h"
#include "targintf/zircel2/ZircelPort.h"
#include "targintf/zircel2/ZrCommDevWrapper.h"

class CZEBTargInitCmdList;

class CCommDevZrQVYPort : public CZircelPort {
 public:
  // String resources of the port's messages.
  enum : UINT {
    IDS_CD_BREAK_FAILED = 33052,
    IDS_CD_NO_DIAGNOSTICS = 33067,
    IDS_CD_JTAG_LOCKED = 33816,
    IDS_CD_LOAD_INIT_CMDS = 33822,
    IDS_CD_LOAD_ONHALT_CMDS = 33823,
    IDS_CD_LOAD_ONSTART_CMDS = 33824,
    IDS_CD_IDLE_OR_SLEEP = 33826,
    IDS_CD_OPEN_CHANNEL = 33857,
    IDS_CD_DEVICE_LOST = 33858,
    IDS_CD_SIMIO_FAILED = 33920,
    IDS_CD_RUN_STATE_UNKNOWN = 33921,
    IDS_CD_UNEXPECTED_RESET = 33922,
  };
  // The 32-byte probe diagnostics block.
  struct ProbeDiag {
    DWORD lastAddr, ioinfo, lastQvyError, lastSupervisorQvyError, qvyErrorLine, protErrorLine, addInfo4, addInfo5;
  };

  CCommDevZrQVYPort(CSetup* setup, CInfo* info, CZEBDiagHelper* diag);
  virtual ~CCommDevZrQVYPort();

  // Attaches the device with its event connections; 1 when initialized already, 0 on a failure.
  BOOL InitCommDev(IUnknown* device);
  void SetLogSource(DWORD source) { m_dwLogSource = source; }
  // The owner's helper: its error-info sink, and its log level and sink, go to the device.
  void SetOwnerDiag(CZEBDiagHelper* helper);
  void SetCommDevLogLevel(DWORD level);
  // The object the device's news is forwarded to.
  void SetEventClient(IUnknown* client) { m_device.SetClient(client); }

  BOOL Init(DWORD flags, CZEBStorageWrapper* storage) override;
  BOOL Exit() override;
  BOOL Connect(DWORD option, DWORD pravConfig, IUnknown* targIntf, BOOL* running) override;
  BOOL DisconnectDevice() override;
  BOOL Reset(BOOL* running) override;
  BOOL EnablePrav(BOOL report, BOOL* running) override;
  BOOL ApplySetup() override;
  BOOL OpenTrace(DWORD* config) override;
  void CloseTrace() override;
  BOOL GetTraceStatus(BYTE* record20) override;
  BOOL ReadTraceRecords(DWORD first, DWORD count, BYTE* records, DWORD* read) override;
  void GetTraceInfo(WORD* info) override {
    if (info) *info = m_wTraceWord;
  }
  BOOL EnableTrace() override { return SwitchTrace(TRUE); }
  BOOL DisableTrace() override { return SwitchTrace(FALSE); }
  IUnknown* GetCommDev() override { return m_device.GetUnknown(); }
  LONG GetChannel() override { return m_lCmdChannel; }
  BOOL WriteStream(DWORD channel, DWORD count, const BYTE* data, DWORD* written) override;
  BOOL ReadStream(DWORD channel, DWORD maximum, BYTE* buffer, DWORD* read) override;
  int SetSwBreakpoint(DWORD address, DWORD* saved) override;
  BOOL ClearSwBreakpoint(DWORD address, DWORD saved) override;
  BOOL InvalidateCache() override;
  BOOL ClearTriggers() override;
  BOOL SetTriggers(const DWORD* record) override;
  BOOL GetTriggers(DWORD* record) override;
  BOOL ApplySuspend(DWORD path, CoSuspendCfg* config) override;
  BOOL ReadPvxContext(DWORD path, DWORD* record) override;
  int SetPvxBreakpoint(DWORD path, DWORD address, DWORD* saved) override;
  BOOL ClearPvxBreakpoint(DWORD path, DWORD address, DWORD saved) override;
  BOOL TriggerPvxChannel(DWORD path, const DWORD* request, int* result) override;
  BOOL StartTargetRoutine(DWORD start, const DWORD* data) override;
  BOOL PollTargetRoutine(BOOL* finished, DWORD* data) override;
  int Write(DWORD path, DWORD width, DWORD address, DWORD value, DWORD mask, BOOL quiet) override;
  int Read(DWORD path, DWORD width, DWORD address, DWORD* value) override;
  int WriteList(DWORD path, DWORD width, DWORD count, const DWORD* addresses, const DWORD* values, const DWORD* masks,
                DWORD reserved) override;
  int ReadList(DWORD path, DWORD width, DWORD count, const DWORD* addresses, DWORD* values,
               IZEBFlagArray* reporter) override;
  int WriteBlock(DWORD path, DWORD address, DWORD size, const BYTE* data, IZEBFlagArray* reporter) override;
  int ReadBlock(DWORD path, DWORD address, DWORD size, BYTE* buffer, IZEBFlagArray* reporter) override;
  int Checksum(DWORD path, DWORD address, DWORD size, DWORD* checksum) override;
  void WriteDiagInfo(CZEBStdioFileWrapper& file, DWORD flags) override;
  BOOL Go(DWORD start, DWORD initialWait, BOOL singleStep, int stepTrigger, DWORD pravConfig, BOOL maskInterrupts,
          BOOL* running) override;
  BOOL GetRunState(BOOL repeat, DWORD option, BOOL* running, BOOL* unsettled, BOOL* resetDetected) override;
  BOOL Break(int stepTrigger) override;
  // The run-state reply carries the timer snapshots.
  BOOL SupportsTimeMeasurement() override { return TRUE; }
  BOOL RequestArbitration(BOOL request, BOOL* granted) override;
  BOOL GetArbitration(BOOL* granted) override;
  BOOL SetDcacheRanges(void* handler) override;
  BOOL TransferRecords(BYTE* record136, BYTE* record36) override;
  BOOL EmemCtrl(DWORD view, BOOL enable, BOOL setZero, DWORD offset, DWORD size) override;

  // ---- for the owner's dump and the tests ----
  const ProbeDiag& GetProbeDiag() const { return m_diagBlock; }
  BOOL IsDiagValid() const { return m_bDiagValid; }
  BOOL IsChannelOpen() const { return m_bChannelOpen; }
  BOOL IsArbitrationGranted() const { return m_bArbitrationGranted; }
  const std::string& GetFirmwareText() const { return m_strFirmware; }
  const ULONG* GetChannelDescription() const { return m_dwChannelInfo; }
  DWORD GetLastCmd() const { return m_dwLastCmd; }
  DWORD GetLastResult() const { return m_dwLastResult; }
  CZrCommDevWrapper& Device() { return m_device; }
  // The connect block the port sends for an option and PRAV configuration word (option 4
  // already turned into 1 with its flag).
  CdProt::CdBlock BuildConnectBlock(DWORD option, DWORD pravConfig) const;
  // The setup flags word of 0x414 and the connect block.
  WORD SetupFlagsWord() const;
  // The ETK rule: the addresses per list read and the bytes per block read it allows, 0 when
  // the rule does not apply.
  DWORD EtkListLimit() const;
  DWORD EtkBlockLimit(DWORD address, DWORD size) const;

 private:
  // One command: records the bookkeeping fields and returns the probe status; raises on a
  // failure of the channel.
  DWORD Command(WORD code, const CdProt::CdBlock& param, DWORD timeout = CdProt::kDefaultTimeout, DWORD expected = 0,
                BYTE* reply = nullptr, ULONG* got = nullptr, const BYTE* data = nullptr, DWORD dataBytes = 0,
                LONG channel = -2);
  // A reply of exactly `expected` bytes or the channel counts as lost (raises).
  DWORD ExactCommand(WORD code, const CdProt::CdBlock& param, DWORD expected, BYTE* reply,
                     DWORD timeout = CdProt::kDefaultTimeout);
  BOOL SendCmdList(WORD code, const CZEBTargInitCmdList& list);
  // The probe error report; `text` replaces the status's message.
  void ReportProbeError(DWORD status, const char* text = nullptr);
  void ReportDeviceLost();
  BOOL ResourceError(UINT id);
  BOOL LogLevel(DWORD level) const;
  BOOL RunStateReply(const BYTE* reply, BOOL* resetDetected);
  void CopyContext(const BYTE* from);
  int ReadErrorMap(DWORD count, DWORD firstElement, IZEBFlagArray* reporter);
  BOOL SwitchTrace(BOOL on);
  DWORD MaxParam() const { return m_dwChannelInfo[1]; }
  DWORD MaxReply() const { return m_dwChannelInfo[2]; }
  BOOL IsMaster() const;
  static WORD ProbeWidth(DWORD width);

  LONG m_lCmdChannel = -1;
  LONG m_lTraceChannel = -1;
  WORD m_wTraceWord = 0;
  CZrCommDevWrapper m_device;
  BOOL m_bCleanup = TRUE;
  DWORD m_dwLogSource = 0;
  ULONG m_dwChannelInfo[3] = {};
  BOOL m_bChannelOpen = FALSE;
  DWORD m_dwLastCmd = 0, m_dwLastResult = 0, m_dwExpBytes = 0, m_dwRetBytes = 0, m_dwLastTimeout = 0;
  ProbeDiag m_diagBlock = {};
  BOOL m_bDiagValid = FALSE;
  BOOL m_bArbitrationGranted = FALSE;
  std::string m_strFirmware;
  CZEBDiagHelper* m_pOwnerDiag = nullptr;
};
