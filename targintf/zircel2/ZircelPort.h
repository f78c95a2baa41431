// The target port of a 32-bit core of either generation: the one seam between the core target
// interface and the probe. The core owns one port, made at connect from "PortType" (2: the device
// access port CZanZrQVYPort, ZanZrPort.h); every target access of the core, its co-processor and
// its trace and trigger set-up goes through the 68 operations below, in slot order, and on the
// older first-generation cores WritePravRegs after them. The generation is the information
// object's core generation: 1 to 5 the first (5 the 1.6 core), 6 the second.
//
// The class also carries what plain memory accesses build: software breakpoints of the core
// (0xA000) and of the co-processor (0xFC01), the trigger registers of core version 6 with the mask
// of programmed registers, the register context, target routines and the path-1 address
// translation; a transport supplies the primitives.
//
//   CZanZrQVYPort port(&setup, &info, &diag);   // no virtual destructor: end a port with Exit
//   port.SetBaseAddresses(regs, scu, stm, vgl);
//   port.SetContextBuffer(context);
//   if (port.Init(0, nullptr) && port.Connect(1, 0, nullptr, &running)) { ... }
//   port.Exit();
//
// Conventions of the memory operations: path 1 is the core's own view, 2 the second path, bit 15
// a repeated attempt; width 1, 2, 3 for 8, 16, 32 bits with bit 29 a protected write; results 0
// done, 1 failed, 2 partly unreadable (the reporter's SetFlag told each byte), -1 the connection
// is in doubt. Most other operations answer 1 (TRUE) or 0. Nothing throws; the owner serialises
// every call.
#pragma once

#include <cstdint>
#include <string>

#include "platform/core/Types.h"

class CSetup;
class CInfo;
class CZEBDiagHelper;
class CZEBStdioFileWrapper;
class CZEBStorageWrapper;
class CoSuspendCfg;
struct IZEBFlagArray;
struct IUnknown;

class CZircelPort {
 public:
  // The register context: words 0-15 A0-A15 (+0xFF80), 16-31 D0-D15 (+0xFF00), 32-34 +0xFE00,
  // +0xFE04 (status), +0xFE08 (PC), 35-38 +0xFE28, +0xFE2C, +0xFE3C, +0xFE38.
  static constexpr int kContextWords = 39;
  static constexpr int kContextBytes = kContextWords * 4;
  // Trigger record: words 0-7 TRnEVT, 8-15 TRnADR, 16 SWEVT, 17 EXEVT, 18 CREVT, 20 the mask of
  // registers to program (bits 0-7 the pairs, 8 SWEVT, 9 EXEVT, 10 CREVT).
  static constexpr int kTriggerWords = 25;
  static constexpr int kTriggerMaskWord = 20;
  // Offsets of the core's debug window (from the core register base).
  static constexpr DWORD kDBGSR = 0xFD00, kEXEVT = 0xFD08, kCREVT = 0xFD0C, kSWEVT = 0xFD10, kPC = 0xFE08;
  static constexpr DWORD kICR = 0xFE2C, kDataRegs = 0xFF00, kAddrRegs = 0xFF80, kTrEvt = 0xF000, kTrAdr = 0xF004;
  // Widths and the protected-write bit of the width word.
  static constexpr DWORD kWidth8 = 1, kWidth16 = 2, kWidth32 = 3, kProtectedWrite = 0x20000000;
  // The width word of a write from a memory operation's access mode: the width code of the low
  // byte and the protected-write bit a register description passes through.
  static constexpr DWORD WriteWidthOf(DWORD mode) { return mode & (0xFF | kProtectedWrite); }
  // Memory results.
  static constexpr int kMemOk = 0, kMemFailed = 1, kMemPartly = 2, kMemInDoubt = -1;
  // The client types of a JTAG scan.
  static constexpr DWORD kNoJtag = 128;

  CZircelPort(CSetup* setup, CInfo* info, CZEBDiagHelper* diag);
  CZircelPort(const CZircelPort&) = delete;
  CZircelPort& operator=(const CZircelPort&) = delete;

  // ---- the 68 operations, in slot order ----
  virtual DWORD GetPortWord();                                                                         // 0
  virtual BOOL Init(DWORD flags, CZEBStorageWrapper* storage) = 0;                                     // 1
  virtual int Reserved2();                                                                             // 2
  virtual BOOL Exit();                                                                                 // 3
  virtual BOOL Connect(DWORD option, DWORD pravConfig, IUnknown* targIntf, BOOL* running) = 0;         // 4
  virtual BOOL DisconnectDevice() = 0;                                                                 // 5
  virtual BOOL QueryStateFlag();                                                                       // 6
  virtual BOOL Reset(BOOL* running) = 0;                                                               // 7
  virtual BOOL EnablePrav(BOOL report, BOOL* running) = 0;                                             // 8
  virtual BOOL ApplySetup();                                                                           // 9
  virtual BOOL OpenTrace(DWORD* config);                                                               // 10
  virtual void CloseTrace();                                                                           // 11
  virtual BOOL GetTraceStatus(BYTE* record20) = 0;                                                     // 12
  virtual BOOL ReadTraceRecords(DWORD first, DWORD count, BYTE* records, DWORD* read) = 0;             // 13
  virtual void GetTraceInfo(WORD* info) = 0;                                                           // 14
  virtual BOOL EnableTrace() = 0;                                                                      // 15
  virtual BOOL DisableTrace() = 0;                                                                     // 16
  virtual IUnknown* GetCommDev();                                                                      // 17
  virtual LONG GetChannel();                                                                           // 18
  virtual BOOL WriteStream(DWORD channel, DWORD count, const BYTE* data, DWORD* written) = 0;          // 19
  virtual BOOL ReadStream(DWORD channel, DWORD maximum, BYTE* buffer, DWORD* read) = 0;                // 20
  virtual int SetSwBreakpoint(DWORD address, DWORD* saved);                                            // 21
  virtual BOOL ClearSwBreakpoint(DWORD address, DWORD saved);                                          // 22
  virtual BOOL InvalidateCache();                                                                      // 23
  virtual BOOL ClearTriggers();                                                                        // 24
  virtual BOOL SetTriggers(const DWORD* record);                                                       // 25
  virtual BOOL GetTriggers(DWORD* record);                                                             // 26
  virtual BOOL ApplySuspend(DWORD path, CoSuspendCfg* config);                                         // 27
  virtual BOOL ReadPvxContext(DWORD path, DWORD* record);                                              // 28
  virtual int SetPvxBreakpoint(DWORD path, DWORD address, DWORD* saved);                               // 29
  virtual BOOL ClearPvxBreakpoint(DWORD path, DWORD address, DWORD saved);                             // 30
  virtual BOOL TriggerPvxChannel(DWORD path, const DWORD* request, int* result);                       // 31
  virtual BOOL StartTargetRoutine(DWORD start, const DWORD* data);                                     // 32
  virtual BOOL PollTargetRoutine(BOOL* finished, DWORD* data);                                         // 33
  virtual BOOL QueryCapability();                                                                      // 34
  virtual int Write(DWORD path, DWORD width, DWORD address, DWORD value, DWORD mask, BOOL quiet) = 0;  // 35
  virtual int Read(DWORD path, DWORD width, DWORD address, DWORD* value) = 0;                          // 36
  virtual int WriteList(DWORD path, DWORD width, DWORD count, const DWORD* addresses, const DWORD* values,
                        const DWORD* masks, DWORD reserved) = 0;  // 37
  virtual int ReadList(DWORD path, DWORD width, DWORD count, const DWORD* addresses, DWORD* values,
                       IZEBFlagArray* reporter) = 0;                                                             // 38
  virtual int WriteBlock(DWORD path, DWORD address, DWORD size, const BYTE* data, IZEBFlagArray* reporter) = 0;  // 39
  virtual int ReadBlock(DWORD path, DWORD address, DWORD size, BYTE* buffer, IZEBFlagArray* reporter) = 0;       // 40
  virtual int Checksum(DWORD path, DWORD address, DWORD size, DWORD* checksum) = 0;                              // 41
  virtual int WriteCore(DWORD width, DWORD address, DWORD value, DWORD mask);                                    // 42
  virtual int ReadCore(DWORD width, DWORD address, DWORD* value);                                                // 43
  virtual int WriteListCore(DWORD width, DWORD count, const DWORD* addresses, const DWORD* values, const DWORD* masks,
                            DWORD reserved);  // 44
  virtual int ReadListCore(DWORD width, DWORD count, const DWORD* addresses, DWORD* values,
                           IZEBFlagArray* reporter);                                                 // 45
  virtual int WriteBlockCore(DWORD address, DWORD size, const BYTE* data, IZEBFlagArray* reporter);  // 46
  virtual int ReadBlockCore(DWORD address, DWORD size, BYTE* buffer, IZEBFlagArray* reporter);       // 47
  virtual int ChecksumCore(DWORD address, DWORD size, DWORD* checksum);                              // 48
  virtual void WriteDiagInfo(CZEBStdioFileWrapper& file, DWORD flags) = 0;                           // 49
  virtual BOOL Start(DWORD start, DWORD initialWait, DWORD pravConfig, BOOL* running);               // 50
  // start 0xFFFFFFFF: go on at the PC; stepTrigger: the trigger pair of a single step.
  virtual BOOL Go(DWORD start, DWORD initialWait, BOOL singleStep, int stepTrigger, DWORD pravConfig,
                  BOOL maskInterrupts, BOOL* running) = 0;                                                       // 51
  virtual BOOL IsRunning(BOOL repeat, BOOL* running);                                                            // 52
  virtual BOOL GetRunState(BOOL repeat, DWORD option, BOOL* running, BOOL* unsettled, BOOL* resetDetected) = 0;  // 53
  virtual BOOL Break(int stepTrigger) = 0;                                                                       // 54
  virtual BOOL InitCodeRange();                                                                                  // 55
  virtual int Reserved56();                                                                                      // 56
  virtual BOOL GetHaltPc(DWORD* pc);                                                                             // 57
  virtual void SetPortOption(DWORD option);                                                                      // 58
  virtual BOOL SupportsTimeMeasurement();                                                                        // 59
  virtual BOOL RequestArbitration(BOOL request, BOOL* granted);                                                  // 60
  virtual BOOL GetArbitration(BOOL* granted);                                                                    // 61
  virtual int Reserved62();                                                                                      // 62
  virtual int Reserved63();                                                                                      // 63
  // The data cache handler of the core's memory access object (opaque here).
  virtual BOOL SetDcacheRanges(void* handler);                                             // 64
  virtual BOOL TransferRecords(BYTE* record136, BYTE* record36);                           // 65
  virtual BOOL EmemCtrl(DWORD view, BOOL enable, BOOL setZero, DWORD offset, DWORD size);  // 66
  virtual BOOL ReadDBGSR(BOOL report);                                                     // 67
  // The trigger and protection registers of the older core (core generations 1 to 4): restores
  // what the last programming changed, then programs the 112-byte PRAV block (kPrav*) into the
  // protection register sets of setMask (bit s: set s). A failed access restores again and
  // answers FALSE; the other generations answer FALSE.
  virtual BOOL WritePravRegs(const BYTE* block, DWORD setMask);

  // ---- target routines in few lists (after the operation slots) ----
  // A masked 32-bit write of the core's view that travels with a routine's start or end: the
  // bits of `mask` take those of `value` (mask 0 or all ones: the whole value).
  struct SideWrite {
    DWORD address, value, mask;
  };
  // Answers of the queued routine operations: done, failed as the step-by-step operation would
  // have failed, or not offered (nothing was written: the caller takes the step-by-step way).
  enum RoutineAnswer { kRoutineDone, kRoutineFailed, kRoutineStepByStep };
  // StartTargetRoutine with the side writes before it (whose own failures do not stop the
  // start). This port offers none.
  virtual RoutineAnswer StartTargetRoutineQueued(DWORD start, const DWORD* data, const SideWrite* writes, int count);
  // PollTargetRoutine with the side writes after a finished routine (whose own failures do not
  // fail the poll). This port offers none.
  virtual RoutineAnswer PollTargetRoutineQueued(BOOL* finished, DWORD* data, const SideWrite* writes, int count);

  // ---- the first generation (core generations 1 to 5; 5 is the 1.6 core, 1 to 4 the older core) ----
  static BOOL IsFirstGenerationCore(int coreGeneration) { return coreGeneration >= 1 && coreGeneration <= 5; }
  BOOL IsFirstGeneration() const { return IsFirstGenerationCore(CoreVersion()); }
  // The PRAV block: offsets of its words and the bits of its flags word (offset 104).
  static constexpr int kPravBlockBytes = 112;
  static constexpr DWORD kPravDataLower = 0, kPravDataUpper = 16, kPravDataMode = 32, kPravCodeLower = 36,
                         kPravCodeUpper = 52, kPravCodeMode = 68, kPravTrEvt = 72, kPravEvents = 88, kPravSbsrc = 100,
                         kPravFlags = 104;
  // The registers of the older core, filled from the core register base (all 0 before).
  struct PravAddressTable {
    DWORD dataLower[4][2], dataUpper[4][2], dataMode[4];
    DWORD codeLower[4][2], codeUpper[4][2], codeMode[4];
    DWORD trEvt[2];
    DWORD events[3];  // +0xFD10, +0xFD08, +0xFD0C
    DWORD sbsrc;
  };
  void BuildPravAddressTable();
  const PravAddressTable& GetPravAddressTable() const { return m_pravAddr; }
  // Writes 0 to what the records name (mode bytes cleared in their words); the records end 0.
  // FALSE when an access failed (SBSRC ends it at once, the others go on).
  BOOL RestorePravRegs();
  // Set record s: bit 0/1 data range 0/1 and its mode byte written, bit 8/9 the code ones; the
  // event record: bit 0/1 TR0EVT/TR1EVT, 8/9/10 +0xFD10/+0xFD08/+0xFD0C, 16 SBSRC.
  DWORD GetPravSetRecord(int set) const { return set >= 0 && set < 4 ? m_dwPravSetRecord[set] : 0; }
  DWORD GetPravEventRecord() const { return m_dwPravEventRecord; }
  // The cache maintenance of InvalidateCache: type 1 sets bit 5 of address + 16, type 2 writes 1
  // and then 0 to address + 20, other types do nothing.
  void SetInvalidateCache(DWORD type, DWORD address) {
    m_dwInvalidateCacheType = type, m_dwInvalidateCacheAddr = address;
  }

  // ---- plain operations ----
  // The 156-byte context through the core's view; 1 without a buffer.
  BOOL SaveContext(DWORD* buffer);
  BOOL RestoreContext(const DWORD* buffer);
  // The path-1 translation; `size` (may be null, then 1) is shortened to stay in one region.
  // Without an info object the result is 0.
  DWORD TranslateLocalAddress(DWORD address, DWORD* size) const;
  DWORD GetClientType(int index) const { return index >= 0 && index < 4 ? m_dwClientType[index] : kNoJtag; }
  static const char* GetClientName(DWORD type);
  const char* GetClientNameAt(int index) const { return GetClientName(GetClientType(index)); }
  // The target information part of WriteDiagInfo.
  void WriteJtagTargetInfo(CZEBStdioFileWrapper& file);

  // ---- what the core sets ----
  void SetBaseAddresses(DWORD coreRegs, DWORD scu, DWORD stm, DWORD vgl) {
    m_dwCoreRegBase = coreRegs, m_dwScuBase = scu, m_dwStmBase = stm, m_dwVglBase = vgl;
  }
  DWORD GetScuBase() const { return m_dwScuBase; }
  DWORD GetStmBase() const { return m_dwStmBase; }
  DWORD GetVglBase() const { return m_dwVglBase; }
  // The level-2 trace flag (the trace part sets it for source 0); a port that starts the core
  // by a probe command sends it as bit 0 of the command's flags.
  void SetLevel2Trace(BOOL on) { m_bLevel2Trace = on; }
  BOOL GetLevel2Trace() const { return m_bLevel2Trace; }
  void SetContextBuffer(DWORD* context) { m_pContext = context; }
  DWORD* GetContextBuffer() const { return m_pContext; }
  void SetProgressSink(void* sink) { m_pProgressSink = sink; }
  DWORD GetStreamChannelAddress(int channel) const { return channel >= 0 && channel < 4 ? m_dwSimio[channel] : ~0u; }
  void SetStreamChannelAddress(int channel, DWORD address) {
    if (channel >= 0 && channel < 4) m_dwSimio[channel] = address;
  }
  void SetTimerWord(DWORD address) { m_dwTimerWord = address; }
  void SetTtf(BOOL enabled, DWORD address) { m_bTtfEnabled = enabled, m_dwTtfAddress = address; }
  void SetTimeMeasurement(BOOL on) { m_bTimeMeasurement = on; }
  // The words sampled at go (stop FALSE) or at the stop: the STM clock control word, the STM
  // suspend control word and the selected timer word.
  const DWORD* GetTimerSamples(BOOL stop) const { return stop ? m_dwStopTimer : m_dwStartTimer; }
  void SetTimerSamples(BOOL stop, DWORD clockControl, DWORD suspendControl, DWORD timer) {
    DWORD* words = stop ? m_dwStopTimer : m_dwStartTimer;
    words[0] = clockControl, words[1] = suspendControl, words[2] = timer;
  }
  void SetAllowHaltAfterReset(BOOL allow) { m_bAllowHaltAfterReset = allow; }

  // ---- state ----
  BOOL IsInitialized() const { return m_bInitialized; }
  BOOL IsConnected() const { return m_bConnected; }
  DWORD GetDebugStatus() const { return m_dwDebugStatus; }
  DWORD GetSuspendOnRun() const { return m_dwSuspendOnRun; }
  BOOL IsTraceOpen() const { return m_bTraceOpen; }
  DWORD GetTriggersInUse() const { return m_dwTriggerInUse; }
  DWORD GetLastStartAddress() const { return m_dwLastStartAddress; }
  const std::string& GetAdditionalText() const { return m_strAdditional; }
  const std::string& GetDeviceText() const { return m_strDevice; }
  DWORD GetSerialNumber() const { return m_dwSerialNumber; }

  // ---- the JTAG target information, for the setup pages ----
  DWORD GetJtagId() const { return m_dwJtagId; }
  BOOL GetClientsValid() const { return m_bClientsValid; }
  DWORD GetUsedJtagClock() const { return m_dwUsedJtagClk; }
  BOOL GetIntVoltageUsed() const { return m_bIntVoltageUsed; }
  float GetExtVoltage() const { return m_fExtVoltage; }
  DWORD GetPvxCipId() const { return m_dwPvxCipId; }
  void SetJtagId(DWORD id) { m_dwJtagId = id; }
  void SetClientsValid(BOOL valid) { m_bClientsValid = valid; }
  void SetClientType(int index, DWORD type) {
    if (index >= 0 && index < 4) m_dwClientType[index] = type;
  }
  void SetUsedJtagClock(DWORD clock) { m_dwUsedJtagClk = clock; }
  void SetIntVoltageUsed(BOOL used) { m_bIntVoltageUsed = used; }
  void SetExtVoltageTenths(DWORD tenths) { m_fExtVoltage = static_cast<float>(tenths) / 10.0f; }
  void SetPvxCipId(DWORD id) { m_dwPvxCipId = id; }

 protected:
  // The core version of the information object (6: the cores with trigger registers); 0 without.
  int CoreVersion() const;
  // One 32-bit access of the core's view (mask all ones, not quiet).
  BOOL WriteReg(DWORD address, DWORD value) { return WriteCore(kWidth32, address, value, 0xFFFFFFFF) == kMemOk; }
  BOOL ReadReg(DWORD address, DWORD* value) { return ReadCore(kWidth32, address, value) == kMemOk; }
  // Clears the programmed trigger registers of the in-use mask (the mask ends 0 on success).
  BOOL ClearTriggerRegisters();
  // The writes of ClearTriggerRegisters in its order: each a register set to 0 and the in-use
  // bit that ends once it is written (0: none yet); at most kTriggerClearWrites.
  struct TriggerClearWrite {
    DWORD address, bit;
  };
  static constexpr int kTriggerClearWrites = 19;
  int PlanTriggerClear(TriggerClearWrite* writes) const;
  // The cores with trigger units at +0xF000: the 1.6 core of both generations.
  BOOL HasTriggerUnits() const { return CoreVersion() == 5 || CoreVersion() == 6; }
  // The steps of WritePravRegs.
  BOOL ProgramPravRegs(const BYTE* block, DWORD setMask);
  BOOL SetModeBytes(int set, BOOL code, DWORD reg, DWORD value, DWORD mask);

  CSetup* m_pSetup;
  CInfo* m_pInfo;
  CZEBDiagHelper* m_pDiag;
  void* m_pProgressSink = nullptr;
  BOOL m_bInitialized = FALSE;
  BOOL m_bConnected = FALSE;
  DWORD m_dwPortWord = 0;
  DWORD m_dwDebugStatus = 0;
  DWORD m_dwSuspendOnRun = 0;
  BOOL m_bTraceOpen = FALSE;
  DWORD m_dwSimio[4] = {~0u, ~0u, ~0u, ~0u};
  DWORD m_dwRunOption = 0;
  DWORD* m_pContext = nullptr;
  DWORD m_dwCoreRegBase = 0;
  DWORD m_dwScuBase = 0;
  DWORD m_dwStmBase = 0;
  DWORD m_dwVglBase = 0;
  DWORD m_dwReserved1[2] = {};
  DWORD m_dwTimerWord = 0;
  BOOL m_bTtfEnabled = FALSE;
  DWORD m_dwTtfAddress = 0;
  BOOL m_bTimeMeasurement = FALSE;
  DWORD m_dwStartTimer[3] = {};
  DWORD m_dwStopTimer[3] = {};
  std::string m_strAdditional;
  std::string m_strDevice;
  DWORD m_dwSerialNumber = 0;
  DWORD m_dwJtagId = 0;
  BOOL m_bClientsValid = FALSE;
  DWORD m_dwClientType[4] = {kNoJtag, kNoJtag, kNoJtag, kNoJtag};
  DWORD m_dwUsedJtagClk = 0;
  BOOL m_bIntVoltageUsed = FALSE;
  float m_fExtVoltage = 0.0f;
  DWORD m_dwPvxCipId = 0;
  DWORD m_dwReserved2[2] = {};
  BOOL m_bAllowHaltAfterReset = FALSE;
  DWORD m_dwLastStartAddress = 0xFFFFFFFF;
  BOOL m_bLevel2Trace = FALSE;
  DWORD m_dwReserved3[4] = {};
  DWORD m_dwTriggerInUse = 0;
  PravAddressTable m_pravAddr = {};
  DWORD m_dwPravSetRecord[4] = {};
  DWORD m_dwPravEventRecord = 0;
  DWORD m_dwInvalidateCacheType = 0;
  DWORD m_dwInvalidateCacheAddr = 0;

  // A concrete port is ended by Exit and destroyed as itself.
  ~CZircelPort() = default;
};
