// The driver-based flash module: every flash or OTP memory device whose module class names no
// family class. It downloads a flash driver program into target RAM and commands it through the
// parameter block protocol (FlashDrvProtocol.h), keeps the memory access filters that route the
// debugger's accesses to the module, and serves three kinds of device: on-chip flash (driver
// from the driver library or a file, sectors from the target information database), external
// flash chips (detected through the driver, sectors from the chip or the external flash
// database) and external "RAM" (written directly, no driver).
//
// Calling order of the owner, beyond the base's: Activate when the target is attached (state 2
// when ready); around every job BeginTargetAccess / EndTargetAccess, and inside the job frame
// BeginJob / EndJob start and stop the driver; Reset or Deactivate when the target goes.
#pragma once

#include <map>
#include <string>
#include <thread>
#include <vector>

#include "components/korvan/engine/FlashDrvProtocol.h"
#include "components/korvan/engine/FlashIntf.h"
#include "components/korvan/engine/FlashMod.h"
#include "framework/seclist/SectionList.h"

class CDrvLibHandler;
class CExtFlashDatHandler;
class CFlashInfoDlg;
class CFlashSetupDlg;

class CStdFlashMod : public CFlashMod {
 public:
  static constexpr ULONG kNotSet = 0xFFFFFFFFu;
  // The largest exchange of monitor mode and its data part.
  static constexpr ULONG kMonitorBuffer = 4096;
  static constexpr ULONG kMonitorData = kMonitorBuffer - FlashDrvParamBlock::kSize;
  // The data part of a monitor-mode exchange without exact exchanges (FlashCaps2 bit 15).
  static constexpr ULONG kMonitorDataShort = 1024;
  static constexpr ULONG kVerifyPiece = 2048;
  static constexpr ULONG kPollInterval = 10;  // ms
  // The time-out of a short polled exchange (a read piece, a bad block check).
  static constexpr ULONG kShortTimeout = 1000;  // ms

  CStdFlashMod();
  ~CStdFlashMod() override;

  // ---- set-up and life cycle ----
  HRESULT Init(const CFlashModInitParams& params) override;
  void Exit() override;
  // Selects and starts the driver, learns the placement and capabilities, builds the sectors of
  // an external flash and installs the memory filters. Whether the module is ready (state 2).
  BOOL Activate();
  // Back to state 1: protection marks, filters, driver information and capability words cleared.
  void Reset();
  // State 0: chip identity forgotten, a command sequence this thread opened is closed.
  void Deactivate();
  // Switches the module on or off; with a target, activates or resets. A failed activation
  // switches it off again. Whether the module is enabled afterwards.
  BOOL Enable(BOOL enable, BOOL haveTarget) override;
  // State 1 and, when enabled, the activation with its readiness report.
  void OnTargetAttached() override;
  // The deactivation report when enabled; state 0.
  void OnTargetReleased() override;
  // Around every job: opens the command sequence and removes the memory filters (lock), and
  // installs them again and closes the sequence (unlock).
  BOOL BeginTargetAccess(BOOL lock) override;
  void EndTargetAccess(BOOL unlock) override;
  // Applies changed settings: the remap (sections removed, range table rebuilt, filters again)
  // and the driver (reset and activate again). S_OK, or the failure code.
  HRESULT ApplySettings(BOOL remapChanged, BOOL driverChanged) override;
  // Puts file data at a (remapped) data address into the sectors; the bytes taken in taken.
  // FALSE when the data reach a locked sector or a range fails; data over loaded bytes that
  // differ are skipped with a warning.
  BOOL LoadData(ULONG address, ULONG length, const BYTE* data, ULONG* taken) override;
  // The memory filter's read: target memory into the buffer, with the driver started around it
  // when reads go through the driver.
  BOOL FilterRead(BYTE* buffer, ULONG address, ULONG length, ULONG flags) override;
  // The object that handles the debugger's accesses to the module's memory (the COM face).
  void SetFilterHandler(IZEBMemoryAccessFilter* handler) override { m_filterHandler = handler; }

  // ---- the driver protocol ----
  // Downloads the driver and sends Init; readInfo takes the placement and capabilities of the
  // answer. 1 started, 0 ended without a report of its own, -1 failed (reported).
  LONG StartDriver(BOOL readInfo, BOOL removeProtection);
  BOOL StopDriver();
  BOOL DownloadDriver(SectionList::CSectionList& image, ULONG& drvStart, BOOL backupRam, BOOL verify);
  // One exchange: true when the driver finished within the time-out. Throws nothing; a failure of
  // the target interface answers false.
  BOOL ExecDrvCmdWait(ULONG start, ULONG count, BYTE* buffer, ULONG timeout);
  // A waiting exchange of one block with its traces: true when the driver answered within the
  // time-out (the block then holds the answer); a failure is reported (0x9110) when asked.
  BOOL ExecDrvCmdWaitBlock(FlashDrvParamBlock& block, ULONG timeout, BOOL reportFailure);
  // 1 answered, 0 cancelled, -1 failed (reported).
  LONG ExecDrvCmdPolled(FlashDrvParamBlock& block, ULONG timeout, BOOL reportProgress, BOOL timeoutIsDone);
  // The exchange as it polled before the expected times: a 10 ms first wait in the target
  // interface, then a 10 ms sleep before every poll.
  LONG ExecDrvCmdPolledClassic(FlashDrvParamBlock& block, ULONG timeout, BOOL reportProgress, BOOL timeoutIsDone);
  // Both polled exchanges after a poll that found the driver running: the share of the time-out
  // passed as progress when asked; TRUE once the time-out has passed, `ended` then FlashJobDone
  // when that counts as done, else FlashJobFailed (reported).
  BOOL PollTimedOut(ULONG elapsed, ULONG timeout, BOOL reportProgress, BOOL timeoutIsDone, LONG& shown, LONG& ended);
  LONG ExecDrvCmdSendData(FlashDrvParamBlock& block, const BYTE* data, ULONG length, ULONG timeout);
  LONG ExecDrvCmdReadData(FlashDrvParamBlock& block, BYTE* data, ULONG length, ULONG timeout);
  BOOL CheckDrvResult(USHORT command, const FlashDrvParamBlock& block);
  // The text of a result code: the table, the device's "Message_%04X", else the unknown text.
  std::string GetDrvResultText(USHORT result);
  BOOL TestTransferBuffer();
  BOOL WriteTransferBuffer(ULONG length, const BYTE* data, BOOL verify);
  BOOL RestoreDriverRam();
  // GetType: vendor id, chip id and the two further ids; false reported.
  BOOL SendGetType(ULONG timeout, USHORT ids[4]);

  // ---- capabilities and state ----
  BOOL CanEraseChip() override { return Caps(CAPS_CHIP_ERASE); }
  BOOL CanEraseSector() override { return Caps(CAPS_SECTOR_ERASE); }
  BOOL CanProgram() override { return Caps(CAPS_PROGRAM); }
  BOOL CanVerifyByDriver() override { return Caps(CAPS_VERIFY); }
  BOOL CanReadFlash() override { return Caps(CAPS_READABLE); }
  BOOL CanReadFlashNow() override { return Caps(CAPS_READABLE) && !m_monExtMonitorMode; }
  BOOL FamilyCapability1() override { return Caps(CAPS_FAMILY1); }
  BOOL CanProtectChip() override { return Caps(CAPS_CHIP_PROT); }
  BOOL CanProtectSectors() override { return Caps(CAPS_SECTOR_PROT); }
  BOOL FamilyCapability2() override { return Caps(CAPS_FAMILY2); }
  BOOL CanChecksumByDriver() override { return Caps(CAPS_CALC_CRC); }
  BOOL ForbidIntfCrc32() override { return FALSE; }
  BOOL CanReadByDriver() override { return Caps(CAPS_READ); }
  BOOL CanInstallRemoveProtection() override { return Caps(CAPS_PROTECTION); }
  BOOL FamilyCapability3() override { return Caps(CAPS_TICKS); }
  BOOL ConstCapability1() override { return TRUE; }
  BOOL ConstCapability2() override { return TRUE; }
  BOOL WantsExitCommand() override { return Caps(CAPS_CLEANUP); }
  BOOL CanTestEmptyByDriver() override { return (m_flashCaps2 & CAPS2_TEST_EMPTY) ? TRUE : FALSE; }
  BOOL CanSetMarginLevel() override { return (m_flashCaps2 & CAPS2_MARGIN_CTRL) ? TRUE : FALSE; }
  BOOL FamilyState() override { return (m_flashCfg & CFG_RUNTIME_REMAP) ? TRUE : FALSE; }
  BOOL IsChipProtectionActive() override { return (m_flashCfg & CFG_CHIP_PROT_ACTIVE) ? TRUE : FALSE; }
  BOOL IsProtectionInstalled() override { return (m_flashCfg & CFG_PROT_INSTALLED) ? TRUE : FALSE; }
  BOOL IsPasswordNeeded() override { return m_passwordSize != 0; }
  BOOL IsReadProtectionInstalled() override { return m_readProtInstalled; }
  BOOL IsReadProtectionDisabled() override { return m_readProtDisabled; }
  BOOL CanReadCfi() const { return (m_flashCaps2 & CAPS2_READ_CFI) ? TRUE : FALSE; }
  BOOL CanCheckBadBlocks() const { return (m_flashCaps2 & CAPS2_BAD_BLOCK_CHECK) ? TRUE : FALSE; }
  BOOL CanGetType2() const { return (m_flashCaps2 & CAPS2_GET_TYPE2) ? TRUE : FALSE; }
  ULONG GetBadBlocksCaps() const { return m_flashCaps2 & CAPS2_GET_BAD_BLOCKS_MASK; }
  BOOL HasExactExchange() const { return (m_flashCaps2 & CAPS2_EXACT_EXCHANGE) ? TRUE : FALSE; }

  // ---- target operations ----
  BOOL BeginJob(ULONG flags, BOOL removeProtection) override;
  void EndJob() override;
  BOOL ReadMemory(ULONG address, ULONG length, BYTE* buffer, ULONG flags) override;
  LONG EraseChipOnTarget() override;
  LONG EraseSectorOnTarget(ULONG index, CoFlashSector* sector) override;
  LONG ChecksumByDriver(ULONG address, ULONG length, ULONG mode, ULONG* checksum) override;
  LONG TestEmptyByDriver(ULONG address, ULONG length) override;
  LONG ProtectChipOnTarget() override;
  LONG ProtectSectorOnTarget(ULONG index, CoFlashSector* sector) override;
  LONG RemoveProtectionOnTarget(ULONG) override { return FlashJobFailed; }
  LONG InstallProtectionOnTarget(ULONG, ULONG) override { return FlashJobFailed; }
  LONG DisableProtectionOnTarget() override { return FlashJobFailed; }
  // The protection status query of a driver start that found an installed protection.
  virtual LONG QueryProtection() { return FlashJobDone; }
  // ChipProt disable: 1 disabled, 0 still protected, -1 failed.
  virtual LONG DisableChipProtection();
  ULONG GetMaxBursts() override;
  LONG ProgramBlock(ULONG address, ULONG length, ULONG bursts, const BYTE* data) override;
  LONG VerifyBlockByDriver(ULONG address, ULONG length, const BYTE* data, ULONG* differences) override;
  LONG UnlockSector(ULONG index, CoFlashSector* sector) override;
  BOOL SetMarginLevel(ULONG level, ULONG index, CoFlashSector* sector) override;
  ULONG MapAddress(ULONG address) override;
  BOOL FindSectorRange(ULONG address, ULONG* first, ULONG* last) override;

  // ---- values and parameters ----
  BOOL GetInternalValue(VARIANT& value, const char* name) override;
  BOOL GetConfigParam(VARIANT& value, const char* name) override;
  HRESULT SetConfigParam(const VARIANT& value, const char* name) override;

  // ---- the setup sheet ----
  // The sheet over a copy of the settings (start: at the protection page), through the setup
  // hook; with OK the copy is taken back and applied as a configuration change. Whether OK closed
  // it.
  BOOL ShowSetup(HWND parent, BOOL start) override;
  // The sheet's values from the module: the pages and what they show of it.
  void FillSetup(CFlashSetupDlg& sheet);
  // The driver page is shown for every module that runs a driver (all but external RAM).
  BOOL HasDriverPage() const;

  // ---- the information dialog ----
  // The dialog through the info hook.
  void ShowInfo(HWND parent) override;
  // The dialog's texts: "?" for what an unready module does not know yet.
  void FillInfo(CFlashInfoDlg& dialog);
  // The name of an external bus mode (ExtMode); 1 for any unknown value.
  static const char* BusModeText(LONG mode);

  // ---- what the owner and the tests read ----
  ULONG GetDrvStart() const { return m_drvStart; }
  ULONG GetTrBufStart() const { return m_trBufStart; }
  ULONG GetTrBufSize() const { return m_trBufSize; }
  ULONG GetBurstSize() const { return m_burstSize; }
  BYTE GetFillByte() const { return m_fillByte; }
  ULONG GetFlashCaps() const { return m_flashCaps; }
  ULONG GetFlashCaps2() const { return m_flashCaps2; }
  ULONG GetFlashCfg() const { return m_flashCfg; }
  ULONG GetFilterLevel() const { return m_filterLevel; }
  BOOL IsMonitorMode() const { return m_monExtMonitorMode; }
  BOOL IsRamType() const { return m_ramType; }
  const std::string& GetDrvPath() const { return m_drvPath; }
  const std::vector<FlashMemRange>& RangeTable() const { return m_rangeTable; }
  ULONG GetLastDrvTicks() const { return m_lastDrvTicks; }
  LONG GetSectorsSkipped() const { return m_sectorsSkipped; }
  USHORT GetChipId2() const { return m_chipId2; }
  USHORT GetChipId3() const { return m_chipId3; }
  const std::string& GetExtFlashName() const { return m_extFlashName; }
  const std::string& GetExtTypeId() const { return m_extTypeId; }
  LONG GetBmiCfgRead() const { return m_bmiCfgRead; }
  LONG GetBmiBlsRead() const { return m_bmiBlsRead; }

  // The nine time-outs, in their order.
  enum Timeout { InitTO, ChipEraseTO, SectorEraseTO, ProgBurstTO, QueryStateTO, ChipProtTO, SectorProtTO,
                 PasswordTO, GetTypeTO, TimeoutCount };
  static const char* const kTimeoutNames[TimeoutCount];
  static const ULONG kTimeoutDefaults[TimeoutCount];
  ULONG GetTimeout(Timeout which) const { return m_timeouts[which]; }

 protected:
  BOOL Caps(ULONG bit) const { return (m_flashCaps & bit) ? TRUE : FALSE; }
  // The flash interface answers a failure by an exception in other implementations: every
  // exchange goes through these.
  BOOL IntfRead(ULONG address, ULONG length, BYTE* buffer);
  BOOL IntfWrite(ULONG address, ULONG length, const BYTE* data);

  // ---- driver selection ----
  void ClearDriverInfo();
  // Selects and loads the driver and chooses its placement and time-outs; failure reported.
  BOOL SelectAndLoadDriver();
  BOOL LoadLibraryDriver(const std::string& entry);
  BOOL LoadDriverFile(const std::string& path);
  // The path of a driver file: a full path as it is, a relative one below the installation.
  BOOL ResolveDriverFile(const std::string& name, std::string& path);
  void ChoosePlacement();
  void ReadTimeouts();
  // The ExtType "auto" driver: GetType and the family look-up; the family becomes ExtType.
  BOOL AutoDetect();

  // ---- external flash ----
  // Detection and the sector list of an external device (RAM, database, CFI, geometry).
  BOOL DetectExternalFlash();
  struct PendingSector {
    ULONG start = 0, size = 0;
    ULONG start2 = 0, size2 = 0;  // the lower part of a sector split by the reorder
    bool dummy = false;
    bool swProtFlags = true;  // takes "SWProt%d" of the settings
  };
  BOOL ReadCfiSectors(std::vector<PendingSector>& sectors);
  BOOL ParseCfi(const BYTE* data, std::vector<PendingSector>& sectors, ULONG& size);
  BOOL GetType2Sectors(std::vector<PendingSector>& sectors, ULONG& size);
  BOOL LayoutSectors(const std::string& section, std::vector<PendingSector>& sectors);
  void ReorderMisaligned(std::vector<PendingSector>& sectors, ULONG alignment);
  BOOL CreatePendingSectors(const std::vector<PendingSector>& sectors);
  BOOL CheckBadBlocks();
  BOOL TwoChips() const { return m_extMode == 2 || m_extMode == 5 || m_extMode == 7; }

  // ---- sectors, ranges, filters ----
  BOOL SetUpOnChipSectors();
  void BuildRangeTable();
  BOOL InstallFilters();
  void RemoveFilters();
  // Reports an error of the string table; -1.
  template <class... A>
  LONG Fail(UINT id, A... args) {
    ReportError(id, E_FAIL, args...);
    return FlashJobFailed;
  }
  // The upper half of the module's start address, word 1 of every command.
  USHORT Upper() const { return static_cast<USHORT>(m_startAddr >> 16); }
  void TraceBlock(const FlashDrvParamBlock& block, bool before, ULONG ms);
  // Stages the password of PasswordSize bits in the transfer buffer; false reported.
  BOOL StagePassword();
  static BOOL ClassicPollFromEnvironment();
  ULONG MonitorDataLimit() const { return HasExactExchange() ? kMonitorData : kMonitorDataShort; }

  // ---- the family protection command (driver command Protection) ----
  // A block of the command: word 1 the module's upper half, word 2 the sub-command (0 query,
  // 1 install, 2 remove, 3 disable).
  FlashDrvParamBlock ProtectionBlock(USHORT subCommand) const;
  // The polled exchange with ChipProtTimeout, then the result check: 1, or the exchange's 0 or
  // -1 unchanged, -1 for a result the check refuses (reported).
  LONG ProtectionCommand(FlashDrvParamBlock& block);
  // The protection area of a sector: null when its parameter lies outside the areas.
  virtual const ProtAreaRecord* AreaOfSector(const CoFlashSector* sector) const;
  // The warning and reset hint after an installed or removed protection (log level 10).
  void LogProtectionChange(const char* done);

  // ---- the protection of the program flashes shaped like the ZRSA series ----
  // The status query, install, remove and disable over Protection as those flashes answer it;
  // the families differ only as the shape says.
  struct ProgFlashShape {
    bool wide = false;                   // 32-bit PROCON0 and install flags, the global flag bit 31
    bool pemrelx = false;                // 16-bit FSR and PROCON with the Pemrelx bits and sector rules
    DWORD installedLevel = kLevelSteps;  // "Protection is installed"
    DWORD disabledLevel = kLevelSteps;   // "Protection successfully disabled"
    bool successLineOnly = false;        // install and remove log only their success line (level 50)
  };
  LONG ProgFlashQuery(const ProgFlashShape& shape);
  LONG ProgFlashInstall(const ProgFlashShape& shape, ULONG global);
  LONG ProgFlashRemove(const ProgFlashShape& shape, ULONG quiet);
  LONG ProgFlashDisable(const ProgFlashShape& shape);

  // driver
  std::string m_drvPath, m_drvVersion, m_drvTitle;
  BOOL m_useExtDrv = FALSE;
  SectionList::CSectionList m_driverImage;
  ULONG m_drvStart = kNotSet, m_trBufSize = kNotSet, m_trBufStart = kNotSet;
  ULONG m_timeouts[TimeoutCount] = {};
  ULONG m_burstSizeFromFile = 0;
  // The driver's erased value: the fill of the ranges and the value the empty test compares with.
  BYTE m_fillByte = 0xFF;
  void SetFillByte(BYTE value) { m_fillByte = m_erasedByte = value; }
  ULONG m_flashCaps = 0, m_flashCaps2 = 0, m_flashCfg = 0;
  BOOL m_monExtMonitorMode = FALSE;
  BOOL m_monitorPrepared = FALSE;
  BOOL m_ramType = FALSE;
  BOOL m_arbitrationLocked = FALSE;
  // The polled exchange's first poll waits for the time the same command took last (per burst for
  // Program), in microseconds by command code; polls the target interface at once when nothing is
  // known. KRV_DRIVER_CMD_CLASSIC=1 keeps the fixed 10 ms sleep before every poll instead.
  std::map<USHORT, double> m_expectedUs;
  BOOL m_classicPoll = ClassicPollFromEnvironment();
  // RAM backup
  SectionList::CSectionList m_backupRam;
  std::vector<BYTE> m_backupTrBuf;
  BOOL m_bakDrvRamValid = FALSE;
  // filters
  ULONG m_writeFilter = 0, m_readFilter = 0;
  ULONG m_filterLevel = 0;
  std::vector<FlashMemRange> m_rangeTable;
  IZEBMemoryAccessFilter* m_filterHandler = nullptr;
  // jobs
  ULONG m_lastDrvTicks = 0;
  LONG m_sectorsSkipped = 0;
  BOOL m_cmdSequenceOpen = FALSE;
  std::thread::id m_cmdSequenceThread;
  // external chip
  USHORT m_chipId2 = 0, m_chipId3 = 0;
  BOOL m_readProtInstalled = FALSE, m_readProtDisabled = FALSE;
  BOOL m_bmiSupported = FALSE;
  // The boot mode configuration and boot-loader flag the last status query read (-1 and 1 when
  // unknown).
  LONG m_bmiCfgRead = -1;
  LONG m_bmiBlsRead = 1;
};

// How the standard module's setup sheet and information dialog are shown. The setup hook runs the
// sheet over the module and a copy of its settings (start: at the protection page) and answers
// whether OK closed it; the info hook shows the dialog. The user-interface layer installs them
// (InstallKorvanDialogHooks); without them there is no display: the sheet answers as cancelled
// and the dialog shows nothing. Each returns the hook installed before.
using StdFlashModSetupHook = BOOL (*)(CStdFlashMod& module, HWND parent, BOOL start, CFlashModSettings& settings);
using StdFlashModInfoHook = void (*)(CStdFlashMod& module, HWND parent);
StdFlashModSetupHook SetStdFlashModSetupHook(StdFlashModSetupHook hook);
StdFlashModInfoHook SetStdFlashModInfoHook(StdFlashModInfoHook hook);

// A module whose protection is the program-flash protection of one shape: Mod names the shape as
// its static kShape, Base is the module class it builds on.
template <class Mod, class Base = CStdFlashMod>
class CProgFlashProtectedMod : public Base {
 public:
  using Base::Base;
  LONG QueryProtection() override { return this->ProgFlashQuery(Mod::kShape); }
  LONG InstallProtectionOnTarget(ULONG global, ULONG /*areas*/) override {
    return this->ProgFlashInstall(Mod::kShape, global);
  }
  LONG RemoveProtectionOnTarget(ULONG quiet) override { return this->ProgFlashRemove(Mod::kShape, quiet); }
  LONG DisableProtectionOnTarget() override { return this->ProgFlashDisable(Mod::kShape); }
};
