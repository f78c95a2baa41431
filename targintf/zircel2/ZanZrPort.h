// The device access port of a second-generation 32-bit core: CZircelPort over a device access
// server. Every target access is a transaction list (at most 32 entries, at most 1024 bytes an
// entry; address map 1 for path 2, else 0; path-1 addresses translated) queued and waited for
// within the call; every debug sequence (debug enable, halt, go, single step, target routines,
// the reset request, the PLL change, the init scripts) is composed here from single register
// accesses of the core's debug window and the bus-master block.
//
//   CZanZrQVYPort port(&setup, &info, &diag);
//   port.SetBaseAddresses(0xF8810000, scu, stm, 0xF0000400);
//   port.SetContextBuffer(context);
//   port.Init(0, nullptr);
//   if (port.Connect(1, 0, nullptr, &running)) { port.ReadBlockCore(...); port.Go(...); }
//   port.Exit();   // disconnects, closes the server port, ends a started server, unloads
//
// A failed Connect leaves the device disconnected and the server port open. Nothing throws.
#pragma once

#include <string>

#include "components/targintf/zanclient/ZanClient.h"
#include "targintf/zircel2/ZircelPort.h"

class CZEBTargInitCmdList;

class CZanZrQVYPort : public CZircelPort {
 public:
  // String resources of the port's errors and its warning line.
  enum : UINT {
    IDS_ZR_NO_ZAN_SERVER = 33889,
    IDS_ZR_DISABLE_WDT = 33819,
    IDS_ZR_CHANGE_PLL = 33820,
    IDS_ZR_LOAD_INIT_CMDS = 33822,
    IDS_ZR_EXEC_INIT_CMDS = 33794,
    IDS_ZR_HALT_AFTER_RESET = 33832,
    IDS_ZR_UNEXPECTED_RESET = 33922,
    IDS_ZR_CONNECTION_LOST = 33028,
    IDS_ZR_WRITE_SWEVT = 35843,
    IDS_ZR_HANDLE_FLASH = 35859,
    IDS_ZR_ENABLE_EBU = 35876,
  };
  // The reset request word (the control unit's) and the co-processor's reset word.
  static constexpr DWORD kResetRequest = 0xF000047C, kPvxReset = 0xF0043F10;
  // The PLL words.
  static constexpr DWORD kPllStatus = 0xF0000514, kPllCon0 = 0xF0000518, kPllCon1 = 0xF000051C;
  // Offsets of the bus-master block.
  static constexpr DWORD kVglEnable = 0x78, kVglControl = 0x7C, kVglStatus = 0x80, kVglConfig0 = 0x90,
                         kVglConfig1 = 0x98;
  // The stream descriptor's magic: the bytes 'J', 'T', 'A', 'G'.
  static constexpr DWORD kStreamMagic = 0x4741544A;
  static constexpr DWORD kMaxEntries = 32, kMaxEntryBytes = 1024, kListWaitMs = 1000;

  CZanZrQVYPort(CSetup* setup, CInfo* info, CZEBDiagHelper* diag);
  virtual ~CZanZrQVYPort();  // slot 68

  BOOL Init(DWORD flags, CZEBStorageWrapper* storage) override;
  BOOL Exit() override;
  BOOL Connect(DWORD option, DWORD pravConfig, IUnknown* targIntf, BOOL* running) override;
  BOOL DisconnectDevice() override;
  BOOL QueryStateFlag() override { return TRUE; }
  BOOL Reset(BOOL* running) override;
  BOOL EnablePrav(BOOL report, BOOL* running) override;
  BOOL OpenTrace(DWORD*) override { return TRUE; }
  BOOL GetTraceStatus(BYTE* record20) override;
  BOOL ReadTraceRecords(DWORD first, DWORD count, BYTE* records, DWORD* read) override;
  void GetTraceInfo(WORD* info) override {
    if (info) *info = 0;
  }
  BOOL EnableTrace() override { return TRUE; }
  BOOL DisableTrace() override { return TRUE; }
  BOOL WriteStream(DWORD channel, DWORD count, const BYTE* data, DWORD* written) override;
  BOOL ReadStream(DWORD channel, DWORD maximum, BYTE* buffer, DWORD* read) override;
  BOOL ApplySuspend(DWORD path, CoSuspendCfg* config) override;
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
  int Reserved56() override { return 0; }
  BOOL GetHaltPc(DWORD* pc) override;
  void SetPortOption(DWORD option) override { m_dwPortOption = option; }
  int Reserved62() override { return 0; }
  int Reserved63() override { return 0; }
  BOOL EmemCtrl(DWORD view, BOOL enable, BOOL setZero, DWORD offset, DWORD size) override;
  BOOL ReadDBGSR(BOOL report) override;
  // Slots 69 to 72.
  virtual BOOL Reserved69() { return TRUE; }
  virtual BOOL Reserved70() { return TRUE; }
  virtual BOOL Reserved71() { return TRUE; }
  virtual BOOL Reserved72() { return TRUE; }

  // The client, for the owner's information dump and the tests.
  CZanClient& Client() { return m_client; }
  // TRUE while a finished routine is held: the core keeps the routine's registers, and the
  // context saved at its start is written back before anything else reaches the core.
  BOOL IsRoutineHeld() const { return m_bRoutineHeld; }
  DWORD GetPortOption() const { return m_dwPortOption; }
  DWORD GetPravConfig() const { return m_dwPravConfig; }
  const DWORD* GetTriggerAddressTable() const { return m_dwTriggerAddr; }
  const DWORD* GetRoutineContext() const { return m_dwRoutineContext; }
  BOOL StreamsEnabled() const { return m_bStreamsEnabled; }
  BOOL IsResetWatchArmed() const { return m_bResetWatchArmed; }
  // The protected write of the bus-master block (core version 6 only).
  BOOL ProtectedWrite(BYTE map, DWORD address, DWORD value);
  // Runs a command list of the family's scripts: SET, COPY and WAIT; an empty list succeeds.
  BOOL ExecInitCmdList(const CZEBTargInitCmdList& list);
  BOOL StartTargetRoutine(DWORD start, const DWORD* data) override;
  BOOL PollTargetRoutine(BOOL* finished, DWORD* data) override;
  // The routine of the cores with trigger units (the 1.6 core of the first generation, the
  // second generation) in three lists and a poll in one: the start's reads (the side writes'
  // registers, ICR, the context), then its writes (side writes, parameters, PC, trigger, ICR),
  // then the DBGSR write that lets the core go, sent only once every write before it is
  // confirmed (a server runs a list on past a failed entry). A poll reads DBGSR, the results and
  // the side writes' registers; a finished routine's context and side writes go in one list. A
  // read list that fails writes nothing and answers kRoutineStepByStep. KRV_DRIVER_CMD_CLASSIC=1
  // takes the step-by-step operations always (the benchmark's side-by-side figures).
  // A finished routine is held: its end leaves the context saved at its start and the end's side
  // writes owed. A routine started next with the same side writes goes on from it: one list
  // with a read of where the core stands, the parameters and the start address, and the go once
  // the read shows the core still halted where the routine ended (the context, the side writes,
  // the interrupt control word and the trigger stay as they are). Plain memory accesses (the
  // transfer buffer's) leave it held; any other use of the link writes the context and then the
  // side writes back first (the link below): a register or peripheral access, a go, a reset or a
  // disconnect, another routine.
  RoutineAnswer StartTargetRoutineQueued(DWORD start, const DWORD* data, const SideWrite* writes, int count) override;
  RoutineAnswer PollTargetRoutineQueued(BOOL* finished, DWORD* data, const SideWrite* writes, int count) override;
  static constexpr int kMaxSideWrites = 4;

  // ---- the first generation ----
  // The probe flags of a description text: the first for " MiniDrubble " or " miniDrubble ", the
  // second for " QF ", " Calvora " or " XJ " (the second generation also " Application Kit ").
  static void MatchProbeDescription(const char* text, BOOL firstGeneration, BOOL* first, BOOL* second);
  BOOL GetProbeFlag(int index) const { return index == 0 ? m_bProbeFirst : m_bProbeSecond; }
  // A 32-bit write into a register protected against plain writes: generations 4 to 6 through
  // the bus-master control word, the older ones through the watchdog word pair at ScuBaseAddr.
  BOOL WriteProtectedReg(DWORD path, DWORD address, DWORD value);
  // Handling non-zero sets the suspend bits (0x14) of the register, 0 clears bit 2 (keeps 0x10);
  // a register already as asked is not written.
  BOOL SetPeripheralSuspend(DWORD address, DWORD handling);
  // Halts at the next instruction through trigger position p: units p and p + 1 of the 1.6 core
  // (p 0 to 6), code range p of the older core's sets in setMask (p 0 or 1).
  BOOL ArmBreakTrigger(int position, DWORD setMask);
  // After a halt on a software breakpoint of the first generation: runs the core once over a
  // scratch word holding the debug instruction so that the cache drops the breakpoint.
  BOOL RepairSwBreakpointCache(DWORD haltAddress);
  BOOL IsTimerSuspended() const { return m_bTimerSuspended; }
  // What the core learns from the target database: the registers named PLL_CLC and EBU_CLC, the
  // flash ready word (bit 0: ready) and the reset helper's break address (-1: none).
  void SetClockControlAddresses(DWORD pllClc, DWORD ebuClc) { m_dwPllClc = pllClc, m_dwEbuClc = ebuClc; }
  void SetFlashReadyAddress(DWORD address) { m_dwFlashReady = address; }
  void SetResetBreakAddress(DWORD address) { m_dwResetBreak = address; }

 private:
  // The connect sequence after the server port is open.
  BOOL ConnectSequence(DWORD option, BOOL pvxReset, BOOL* running);
  BOOL ConnectSequenceGen1(DWORD option, BOOL pvxReset, BOOL* running);
  BOOL ResetHelperGen1();
  BOOL HandleFlashPowerOn();
  BOOL ProgramPllGen1();
  // SuspSTMOnHalt taken over; with it in force the system timer is suspended.
  BOOL TakeOverTimerSuspend();
  // The halt handling of GetRunState and Break after the core stopped.
  BOOL AfterHaltGen1(BOOL fromBreak);
  BOOL StartAtGen1(DWORD pc, const DWORD* registers);
  BOOL GoGen1(DWORD start, DWORD initialWait, BOOL arm, int position, DWORD setMask, BOOL* running);
  BOOL SwBrpCacheRepairAsked() const;
  BOOL EnableDebug();
  // Halts the core (flag: even when it is halted already); stepTrigger >= 0 halts through that
  // trigger pair.
  BOOL BreakCore(BOOL flag, int stepTrigger);
  BOOL ProgramStepTrigger(int index);
  BOOL ChangePll(DWORD con0, DWORD con1);
  void FillTriggerAddressTable();
  BOOL ReportError(const char* text);
  BOOL ReportResourceError(UINT id);
  BOOL LogLevel(DWORD level) const;
  void ExecScriptQuietly(BOOL exec, const CZEBTargInitCmdList& list);

  // Memory helpers: the map of a path, the address after the path's translation.
  static BYTE MapOf(DWORD path) { return (path & 0x7FFF) == 2 ? 1 : 0; }
  DWORD TargetAddress(DWORD path, DWORD address, DWORD* size) const {
    return (path & 0x7FFF) == 1 ? TranslateLocalAddress(address, size) : address;
  }
  // One list: 0 done, 1 the transfer failed (after up to three tries while the server answers
  // device data, or a held routine's context could not be written back first), -1 not queued.
  // RunRoutineList sends a routine's own lists as they are.
  int RunList(zan_transaction* entries, DWORD count, int tries);
  int RunRoutineList(zan_transaction* entries, DWORD count, int tries);
  // Writes a held routine's context back, when the core still stands halted where the routine
  // ended (not at all when it `left` the routine), and then the held side writes. An access waits
  // for it and fails when it fails (the context stays owed for the next attempt); with giveUp the
  // routine is let go either way.
  BOOL LetRoutineGo(BOOL giveUp, BOOL left = FALSE);
  BOOL HeldCoreIsOurs(DWORD status, DWORD pc) const;
  RoutineAnswer GoOnFromHeldRoutine(DWORD start, const DWORD* data);
  // Plain memory (map 0, below the peripherals at 0xF0000000) holds none of the core's registers
  // and no word that resets or starts it: its accesses leave a held routine held.
  static BOOL IsPlainMemory(uint8_t map, uint32_t address, uint32_t bytes) {
    return map == 0 && address < 0xF0000000 && bytes <= 0xF0000000 - address;
  }
  BOOL LetRoutineGoFor(uint8_t map, uint32_t address, uint32_t bytes) {
    return IsPlainMemory(map, address, bytes) || LetRoutineGo(FALSE);
  }
  BOOL LetRoutineGoForList(const zan_transaction* entries, DWORD count);

  // The link to the server: the client, whose operations that reach the device first let a held
  // routine go. Only a routine's own lists and go bypass it (through CZanClient's members).
  class CZrLink : public CZanClient {
   public:
    CZrLink(CZanZrQVYPort* port, CZEBDiagHelper* diag) : CZanClient(diag), m_pPort(port) {}
    BOOL WriteU8(uint8_t map, uint32_t address, uint8_t value, BOOL report) {
      return m_pPort->LetRoutineGoFor(map, address, 1) && CZanClient::WriteU8(map, address, value, report);
    }
    BOOL WriteU16(uint8_t map, uint32_t address, uint16_t value, BOOL report) {
      return m_pPort->LetRoutineGoFor(map, address, 2) && CZanClient::WriteU16(map, address, value, report);
    }
    BOOL WriteU32(uint8_t map, uint32_t address, uint32_t value, BOOL report) {
      return m_pPort->LetRoutineGoFor(map, address, 4) && CZanClient::WriteU32(map, address, value, report);
    }
    BOOL ReadU8(uint8_t map, uint32_t address, uint8_t* value) {
      return m_pPort->LetRoutineGoFor(map, address, 1) && CZanClient::ReadU8(map, address, value);
    }
    BOOL ReadU16(uint8_t map, uint32_t address, uint16_t* value) {
      return m_pPort->LetRoutineGoFor(map, address, 2) && CZanClient::ReadU16(map, address, value);
    }
    BOOL ReadU32(uint8_t map, uint32_t address, uint32_t* value) {
      return m_pPort->LetRoutineGoFor(map, address, 4) && CZanClient::ReadU32(map, address, value);
    }
    // A list refused for the context reads as a failed send_list (the link is in doubt).
    zan_error_word SendList(zan_list* list) {
      return m_pPort->LetRoutineGoForList(list->entries, list->count) ? CZanClient::SendList(list) : ZAN_ERR_FATAL;
    }
    // The device connected, let go, reset or the link ended: the routine is let go either way.
    BOOL ConnectDevice(int reset, int unused, uint32_t* id) {
      m_pPort->LetRoutineGo(TRUE);
      return CZanClient::ConnectDevice(reset, unused, id);
    }
    BOOL DisconnectDevice() {
      m_pPort->LetRoutineGo(TRUE);
      return CZanClient::DisconnectDevice();
    }
    void ReinitDevice(uint32_t timeout_ms) {
      m_pPort->LetRoutineGo(TRUE);
      CZanClient::ReinitDevice(timeout_ms);
    }
    void Exit() {
      m_pPort->LetRoutineGo(TRUE);
      CZanClient::Exit();
    }
    void KillServer() {
      m_pPort->LetRoutineGo(TRUE);
      CZanClient::KillServer();
    }

   private:
    CZanZrQVYPort* m_pPort;
  };
  // Appends a 32-bit access (`word`) or a block of the core's view to a routine's list; FALSE
  // when the list is full or the address would be translated in part or a block read padded.
  BOOL AddCoreEntry(zan_transaction* entries, DWORD* count, BOOL write, BOOL word, DWORD address, DWORD bytes,
                    void* data) const;
  // The context's accesses in SaveContext's order over its 156-byte image.
  BOOL AddContextEntries(zan_transaction* entries, DWORD* count, BOOL write, BYTE* context) const;
  BOOL QueuedRoutinesOffered() const;
  BOOL ReadWord(DWORD path, DWORD address, DWORD* value);
  BOOL WriteWord(DWORD path, DWORD address, DWORD value);
  // Block write failure: 1 while the target still answers, else -1.
  int WriteFailure();
  // The stream descriptor of channel 0, read once after each go; FALSE when it is not valid.
  BOOL LoadStreamDescriptor();
  BOOL RingUsable(DWORD ring, DWORD size) const;

  CZrLink m_client;
  DWORD m_dwRoutineContext[kContextWords] = {};
  BOOL m_bRoutineHeld = FALSE;
  DWORD m_dwRoutineEndPc = 0;
  DWORD m_dwHeldStartPc = 0;
  BOOL m_bPartlyWrittenBack = FALSE;
  SideWrite m_heldWrites[kMaxSideWrites] = {};
  int m_nHeldWrites = 0;
  SideWrite m_startWrites[kMaxSideWrites] = {};
  int m_nStartWrites = 0;
  DWORD m_dwTriggerAddr[22] = {};
  DWORD m_dwPortOption = 0xFFFFFFFF;
  BOOL m_bTimerSuspendRequest = FALSE;
  BOOL m_bTimerSuspended = FALSE;
  BOOL m_bStreamsEnabled = FALSE;
  BOOL m_bStreamDescriptorValid = FALSE;
  struct StreamDescriptor {
    DWORD magic;
    WORD sizeA;
    WORD sizeB;
    DWORD ringA;
    DWORD ringB;
    DWORD reserved;
  } m_streamDescriptor = {};
  DWORD m_dwPravConfig = 0;
  DWORD m_dwSavedInterruptEnable = 0;
  BOOL m_bResetWatchArmed = FALSE;
  BOOL m_bProbeFirst = FALSE;
  BOOL m_bProbeSecond = FALSE;
  BOOL m_bRoutineContextSaved = FALSE;
  BOOL m_bQueuedRoutines = TRUE;
  DWORD m_dwPllClc = 0;
  DWORD m_dwEbuClc = 0;
  DWORD m_dwFlashReady = 0;
  DWORD m_dwResetBreak = 0xFFFFFFFF;
};
