// The device access Cortex port: reaches a Cortex-M core through a device access server with
// transaction lists, over the memory-mapped debug registers only (DHCSR, DCRSR/DCRDR, DEMCR,
// DFSR, FPB, DWT, the CoreSight ROM table). It keeps the debug state of the connected core in its
// core context: the register block, the cached DHCSR, the halt reason and the component
// addresses.
//
//   CZanArmjtagPort port(&setup, &info, context, &diag);
//   if (port.InitPort(&diag) && port.Connect(1, &running)) {   // 1: reset and halt
//     port.WriteBlock(3, 0, 0x20000000, size, data, nullptr, &ok);
//     port.StartMonExt(entry, params); ... port.CheckMonExt(&finished, results);
//     port.Disconnect();
//   }
//   port.Close();
//
// Register transfers go as one grouped list each way, and a start writes back only the register
// words that differ from those read at the last halt. With grouped commands (the default) a
// status read and the processing of a halt each take one list and a start two: the start's status
// read, first DHCSR write, DFSR and DEMCR writes travel with its registers and the DHCSR write that
// lets the core go follows once the core was found halted and every access confirmed; a status
// read takes DEMCR and DFSR along while an extension runs or a halt waits, and the halt's DHCSR
// and DEMCR writes travel with the register reads. The
// environment variable KRV_DRIVER_CMD_CLASSIC=1 keeps one access per list for them (the
// benchmark's side-by-side figures).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "components/targintf/zanclient/ZanClient.h"
#include "targintf/arm/ArmjtagPort.h"

class CZEBTargInitCmdList;

class CZanArmjtagPort : public CArmjtagPort {
 public:
  // Core types of a core name.
  enum CoreType : DWORD {
    kCoreUnknown = 0, kCortexM0 = 1, kCortexM1 = 2, kCortexM3 = 3, kCortexM4 = 4, kCortexR4 = 5, kCortexA8 = 6,
    kCortexA9 = 7,
  };
  // Debug registers.
  static constexpr DWORD kDHCSR = 0xE000EDF0, kDCRSR = 0xE000EDF4, kDCRDR = 0xE000EDF8, kDEMCR = 0xE000EDFC;
  static constexpr DWORD kDFSR = 0xE000ED30, kAIRCR = 0xE000ED0C, kSCR = 0xE000ED10;
  static constexpr DWORD kFP_CTRL = 0xE0002000, kFP_REMAP = 0xE0002004, kFP_COMP0 = 0xE0002008;
  static constexpr DWORD kFP_LIT0 = 0xE0002020;
  static constexpr DWORD kDWT_CTRL = 0xE0001000, kDWT_CYCCNT = 0xE0001004, kDWT_COMP0 = 0xE0001020;
  static constexpr DWORD kDefaultRomTable = 0xE00FF000, kDefaultExecOpcodeAddr = 0x20000000;
  static constexpr DWORD kBufferSize = 16384;
  static constexpr DWORD kChunk = 1024;
  // Block write lists sent before the oldest is waited for.
  static constexpr int kQueuedLists = 8;

  // The port's image of the connected core.
  struct CoreContext {
    DWORD coreType;
    DWORD dpType;
    BOOL haltPending;
    DWORD statusFailures;
    DWORD dhcsr;
    BOOL resetSeen;
    BOOL sleeping;
    DWORD haltReason;
    DWORD dfsr;
    DWORD regs[kContextWords];
    DWORD vectorCatch;
    BOOL bigEndian;
    BOOL simioAvailable;
    DWORD simioChannels;
    DWORD etm[4];
    DWORD etb;
    DWORD tpiu;
    DWORD cti[4];
    DWORD funnel;
    DWORD romTable;
    DWORD execOpcodeAddr;
    DWORD bkpt16;
    DWORD bkpt32;
    DWORD nopPair;
    BOOL reconfigBmiForDebug;
    DWORD reconfigBmiPinSet;
    BOOL clearRstStatusBeforeReset;
    DWORD secureDebug;
    DWORD secureTrace;
  };

  CZanArmjtagPort(CSetup* setup, CInfo* info, DWORD* context, CZEBDiagHelper* owner);
  ~CZanArmjtagPort() override;

  BOOL InitPort(CZEBDiagHelper* owner);
  void ReleaseTarget(BOOL full);
  BOOL IsMiniDrubbleProbe() const { return m_bMiniProbe; }
  BOOL IsBoardProbe() const { return m_bBoardProbe; }
  static DWORD CoreTypeFromName(const std::string& name);
  // 4 external, 3 vector catch, 2 watchpoint, 1 breakpoint instruction, 0 halt request.
  static DWORD HaltReasonOf(DWORD dfsr) {
    return (dfsr & 0x10) ? 4 : (dfsr & 0x08) ? 3 : (dfsr & 0x04) ? 2 : (dfsr & 0x02) ? 1 : 0;
  }
  // The probe flags a probe name sets.
  void IdentifyProbe(const std::string& name);

  // ---- CTargetPort ----
  void Close() override;
  BOOL ShowCommDevSetup(HWND) override { return TRUE; }
  BOOL IsChannelOpen() override { return TRUE; }
  BOOL Connect(DWORD option, BOOL* running) override;
  void Disconnect() override { ReleaseTarget(TRUE); }
  BOOL CheckConnection() override;
  BOOL ResetTarget(DWORD option) override {
    BOOL running = FALSE;
    return ResetTargetEx(option, &running);
  }
  void WriteDiagInfo(CZEBStdioFileWrapper& file, DWORD argument) override;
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
  BOOL FillMemory(DWORD mode, DWORD space, DWORD address, DWORD count, DWORD pattern) override;
  BOOL CopyMemory(DWORD space, DWORD source, DWORD destination, DWORD length) override;
  BOOL CalcCrc16(DWORD space, DWORD address, DWORD length, WORD* crc) override;
  BOOL StartUserApp(DWORD start, DWORD waitMs, BOOL* running) override {
    return StartUserAppEx(start, waitMs, FALSE, FALSE, running);
  }
  BOOL IsUserAppRunning(BOOL* running) override {
    DWORD state = 0;
    const BOOL ok = GetRunState(FALSE, &state);
    if (running) *running = state != 0;
    return ok;
  }
  BOOL BreakUserApp() override;
  BOOL FamilyControl1() override { return FALSE; }
  BOOL FamilyControl2(DWORD, BOOL*) override { return FALSE; }
  BOOL SetSwBreakpoint(DWORD address, DWORD* saved, DWORD* status) override;
  BOOL ClearSwBreakpoint(DWORD address, DWORD saved, DWORD* status) override;
  BOOL WriteUserStream(DWORD channel, DWORD length, const BYTE* data, DWORD* written) override;
  BOOL ReadUserStream(DWORD channel, DWORD size, BYTE* buffer, DWORD* read) override;
  BOOL EnableTimeMeasurement(BOOL) override { return FALSE; }
  BOOL PrepareTimeMeasurement(DWORD) override { return FALSE; }
  BOOL ReadTimeMeasurement(DWORD, DWORD*) override { return FALSE; }

  // ---- CArmjtagPort ----
  BOOL ResetTargetEx(DWORD option, BOOL* running) override;
  BOOL StartUserAppEx(DWORD start, DWORD waitMs, BOOL step, BOOL reserved, BOOL* running) override;
  BOOL GetRunState(BOOL repeat, DWORD* state) override;
  BOOL StartMonExt(DWORD entry, const WORD params[8]) override;
  BOOL CheckMonExt(BOOL* finished, WORD results[8]) override;
  BOOL BreakMonExt() override;
  BOOL WriteHwDebugRegs(const DWORD* image) override;
  BOOL ReadHwDebugRegs(DWORD* image) override;
  BOOL ReadCacheMmuInfo() override;
  BOOL ReadCacheData(DWORD, DWORD, DWORD, DWORD, void*) override { return FALSE; }
  BOOL WriteCacheData(DWORD, DWORD, DWORD, DWORD, const void*) override { return FALSE; }
  BOOL ReadCacheTag(DWORD, DWORD, void*) override { return FALSE; }
  BOOL ReadCacheTagEx(DWORD, DWORD, DWORD, void*) override { return FALSE; }
  BOOL ReadTlb(DWORD, DWORD, void*) override { return FALSE; }
  BOOL ReadTlbEx(DWORD, DWORD, DWORD, void*) override { return FALSE; }
  BOOL ReadEtmReg(DWORD offset, DWORD* value) override;
  BOOL WriteEtmReg(DWORD offset, DWORD value) override;
  BOOL ReadEtbReg(DWORD offset, DWORD* value) override;
  BOOL WriteEtbReg(DWORD offset, DWORD value) override;
  BOOL ReadEtbData(DWORD offset, DWORD* buffer, DWORD count) override;
  BOOL ReadRegister64(DWORD, DWORD*, DWORD*) override { return FALSE; }
  BOOL WriteRegister64(DWORD, DWORD, DWORD) override { return FALSE; }
  BOOL FlushCache(DWORD, DWORD, DWORD, DWORD, void*) override { return FALSE; }
  BOOL InvalidateCache(DWORD, DWORD, DWORD, DWORD, void*) override { return FALSE; }

  // ---- state for the target interface and the tests ----
  CZanClient& Client() { return m_client; }
  const CoreContext& Context() const { return m_ctx; }
  DWORD GetRunStateWord() const { return m_dwRunState; }
  DWORD GetStatusWord() const { return m_dwStatus; }
  BOOL IsMonExtRunning() const { return m_bMonExtRunning; }
  DWORD GetFpbCodeCount() const { return m_dwFpbCode; }
  DWORD GetDwtCount() const { return m_dwDwtCount; }
  // Lists and units the port sent since construction (the cost of an operation).
  DWORD ListsSent() const { return m_dwListsSent; }
  // Starts, status reads and halts in grouped lists (TRUE) or one access per list.
  void SetGroupedCommands(BOOL grouped) { m_bGroupedCommands = grouped; }
  BOOL GroupedCommands() const { return m_bGroupedCommands; }
  // Time source and pause of the debug sequences (tests shorten them).
  std::function<std::chrono::steady_clock::time_point()> m_now = [] { return std::chrono::steady_clock::now(); };
  std::function<void(DWORD)> m_sleep;

  // The core register transfer and status sequences, public for the target interface's register
  // access and the tests.
  BOOL ReadCoreRegister(DWORD n, DWORD* value);
  BOOL WriteCoreRegister(DWORD n, DWORD value);
  BOOL TransferRegisterBlock(BOOL write, zan_transaction* head = nullptr, int headCount = 0,
                             zan_transaction* tail = nullptr, int tailCount = 0, BOOL retrySingly = TRUE);
  BOOL ReadCoreStatus(BOOL update);
  BOOL PollCore(BOOL update);
  BOOL RequestHalt();
  BOOL GoCore(DWORD mode);
  BOOL ScanRomTable();
  BOOL ExecuteCommandList(CZEBTargInitCmdList& list);
  BOOL ProgramHwDebugRegs(BOOL write, DWORD mask, DWORD* image, BOOL record);

  // Unit transfers: width 1, 2 or 3 (8, 16, 32 bits).
  BOOL WriteUnit(DWORD width, DWORD space, DWORD address, DWORD value, BOOL report);
  BOOL ReadUnit(DWORD width, DWORD space, DWORD address, DWORD* value);
  BOOL WriteUnits(DWORD width, DWORD space, DWORD address, DWORD length, const BYTE* data, IZEBFlagArray* flags);
  BOOL ReadUnits(DWORD width, DWORD space, DWORD address, DWORD length, BYTE* data, IZEBFlagArray* flags);

 private:
  BOOL Fail(const char* text);
  BOOL Log(DWORD level, const char* text);
  void Pause(DWORD ms);
  DWORD ElapsedMs(std::chrono::steady_clock::time_point since) const;
  BOOL Rd32(DWORD address, DWORD* value) { return ReadUnit(3, 0, address, value); }
  BOOL Wr32(DWORD address, DWORD value, BOOL report = TRUE) { return WriteUnit(3, 0, address, value, report); }
  // One list of one entry, sent up to `attempts` times while wait_list answers 8 or 9.
  BOOL ExchangeEntry(zan_transaction& entry, BOOL report, int attempts = 3);
  // The chunks of a block write with up to kQueuedLists lists queued; `done` the bytes written
  // before the first chunk that failed.
  BOOL WriteChunksQueued(uint8_t op, DWORD address, DWORD length, const BYTE* data, DWORD* done);
  // A grouped list of entries run as one batch; FALSE when any entry failed.
  BOOL ExchangeGroup(zan_transaction* entries, int count);
  // The entry's access happened: no error and every byte done.
  static bool EntryDone(const zan_transaction& t) { return t.error == 0 && t.done == t.count; }
  BOOL CheckMemoryCall(DWORD space);
  BOOL CheckModeAlignment(DWORD mode, DWORD address);
  BOOL FinishFlags(BOOL result, IZEBFlagArray* flags, BOOL* ok, BOOL report);

  void InitCoreContext(DWORD coreType, DWORD dpType);
  BOOL IsCortexM() const { return m_ctx.coreType >= kCortexM0 && m_ctx.coreType <= kCortexM4; }
  BOOL IsCortexAR() const { return m_ctx.coreType >= kCortexR4 && m_ctx.coreType <= kCortexA9; }
  BOOL ReopenAndEnable();
  BOOL ProcessHalt();
  BOOL ReadStatusGroup();
  void TakeStatusReads(DWORD first, DWORD second);
  BOOL ProcessHaltGrouped();
  BOOL GoCoreGrouped(DWORD mode);
  BOOL EnableDebug(BOOL halt);
  BOOL LeaveDebug(BOOL full);
  BOOL AttachCore(DWORD mode, BOOL* running);
  BOOL CoreConnect(BOOL reset, BOOL halt);
  BOOL AfterHaltedConnect(BOOL reset, BOOL halt);
  BOOL SarnAConnect(BOOL reset);
  BOOL ReconfigureBootMode();
  BOOL SystemInit();
  BOOL SmartFusionStart();
  BOOL ClearHwDebugRegs();
  BOOL StartCycleCounter();
  BOOL StopCycleCounter();
  BOOL UpdateStatus(BOOL halt);
  DWORD EvaluateStatus();
  void ReportStateChanges(DWORD status);
  BOOL MarkSimio();
  void DisableSimio();
  BOOL CopyBlockToContext();
  BOOL CopyContextToBlock();
  // Ends the running monitor extension with an error.
  BOOL FailMonExt(const char* text);
  // The upper or lower halfword of the word read at an address, as the breakpoint rule places it.
  BOOL UpperHalf(DWORD address) const;
  void PublishFaults();

  CZanClient m_client;
  DWORD m_dwRunState = 0;
  DWORD m_dwStatus = 0;
  DWORD m_dwLastWatchData = 0;
  DWORD m_dwLastHaltPc = 0;
  DWORD m_dwLastWatchPc = 0;
  DWORD m_dwFpbCode = 0xFFFFFFFF;
  DWORD m_dwDwtCount = 0xFFFFFFFF;
  DWORD m_dwFpbLit = 0xFFFFFFFF;
  CoreContext m_ctx{};
  DWORD m_dwSimioAddr0 = 0;
  DWORD m_dwSimioMask = 0;
  BOOL m_bMonExtRunning = FALSE;
  // GoCore's last call let the core go (a start that found the core running, or could not read
  // its status, did not).
  BOOL m_bCoreReleased = FALSE;
  // A reset seen since the monitor extension started: S_RESET_ST in a status read, or a reset the
  // server reports (another client's, through the list control that asks for it).
  BOOL m_bResetSinceMonExt = FALSE;
  std::unique_ptr<BYTE[]> m_pBuffer;
  BOOL m_bMiniProbe = FALSE;
  BOOL m_bBoardProbe = FALSE;
  DWORD m_dwReportedState = 0;
  // The register words as read at the last halt (valid while m_bRegsAtHalt).
  DWORD m_regsAtHalt[kContextWords] = {};
  BOOL m_bRegsAtHalt = FALSE;
  BOOL m_bBmiReconfigFailed = FALSE;
  BYTE m_bmiProgram[16] = {0xFF, 0x20, 0x01, 0x30, 0x81, 0x68, 0x01, 0x48,
                           0x88, 0x47, 0x00, 0x00, 0xC7, 0xF8, 0x00, 0x00};
  DWORD m_dwListsSent = 0;
  BOOL m_bGroupedCommands = TRUE;
  // DEMCR and DFSR as the last grouped status read found them, for the halt processing or the
  // start that follows it at once (valid only then).
  struct StatusExtras {
    BOOL valid;
    DWORD demcr;
    DWORD dfsr;
  } m_status{};
  // The DEMCR word the last processed halt wrote; a start checks it against a read of its own.
  struct {
    BOOL valid;
    DWORD value;
  } m_demcrWritten{};
};
