// The flash module base: one flash module stands for one flash or OTP memory device of the
// target. The base builds the sector table from the target information database (the sector list
// "Sector%d" or the block form "Sector%dBlock%d..."), keeps the module's settings under the
// workspace key "FlashMod_<device>", reports readiness and raises its events towards its owner.
// Derived modules (the driver-based module, the family modules) fill in the target operations.
//
// Calling order of the owner: construct; Init (on failure Exit and delete); OnTargetAttached /
// OnTargetReleased as the target comes and goes (the derived module sets the state ready once
// its target side works); jobs while ready; Exit; delete. One thread at a time uses a module;
// Cancel may come from any thread.
#pragma once

#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "components/korvan/engine/FlashModSettings.h"
#include "components/korvan/engine/FlashSector.h"
#include "framework/base/storage/ZEBStorageWrapper.h"
#include "framework/base/wrappers/ZEBTargetInfoWrappers.h"
#include "framework/header/ZEBDiagHelper.h"
#include "interfaces/ZEBMemoryMap.h"
#include "platform/com/Automation.h"

class CDrvLibHandler;
class CExtFlashDatHandler;
class CFlashIntf;
namespace Win32Ext {
class CFile;
}

// The result of every job loop and abstract target operation.
enum FlashJobResult : int32_t {
  FlashJobFailed = -1,     // a message or error info was recorded
  FlashJobCancelled = 0,   // cancelled, or (empty test) not erased
  FlashJobDone = 1,
  FlashJobGoOn = 99,       // only from the safe boot header programming: go on with the normal steps
};

enum FlashModState : int32_t {
  FlashModIdle = 0,
  FlashModAttached = 1,
  FlashModReady = 2,
  FlashModBusy = 3,
};

// What a module tells its owner while it works (the COM face fires these as its events).
class CFlashModOwner {
 public:
  virtual ~CFlashModOwner() = default;
  virtual void OnActionText(const char* text) = 0;
  virtual void OnInfoText(const char* text) = 0;
  // Percent, fractions dropped.
  virtual void OnProgress(LONG percent) = 0;
};

// What a module needs of its server: the list of target memory that jobs changed and the
// checksum mode of the server's options.
class CFlashModServer {
 public:
  virtual ~CFlashModServer() = default;
  virtual void ClearChangedRanges() = 0;
  virtual void AddChangedRange(ULONG address, ULONG length) = 0;
  virtual void ReportChangedRanges() = 0;
  // The checksum calculator mode of the checksum jobs.
  virtual ULONG GetChecksumMode() = 0;
  // A boot header file name as the path of an existing file: a full path stays as it is, a
  // relative one is looked for below the installation's folders. FALSE when none is found.
  virtual BOOL ResolvePath(const char* name, std::string& path);
  // Reads the section list value at a dot-separated key path of the flash driver library
  // ("Key.Sub.Value") into the list, with its data. FALSE when it cannot be read.
  virtual BOOL ReadLibrarySectionList(const char* /*keyPath*/, SectionList::CSectionList& /*list*/) { return FALSE; }
  // The open flash driver library; null when none is open.
  virtual CDrvLibHandler* GetDriverLibrary() { return nullptr; }
  // The external flash database, opened on first need; null when there is none.
  virtual CExtFlashDatHandler* GetExtFlashDatabase() { return nullptr; }
  // The controller's default driver placement ("DefDrvStart", "DefTrBufSize", "DefTrBufStart");
  // 0xFFFFFFFF for each value that has none.
  virtual void GetDefaultPlacement(ULONG& drvStart, ULONG& trBufSize, ULONG& trBufStart) {
    drvStart = trBufSize = trBufStart = 0xFFFFFFFFu;
  }
  // The installation folder; FALSE when it is not known.
  virtual BOOL GetInstallFolder(std::string& folder);
  // A module's action or info text that no sink of the module took: the server's own events.
  virtual void OnModuleActionText(const char* /*text*/) {}
  virtual void OnModuleInfoText(const char* /*text*/) {}
};

// How the software write protection dialog is shown: it edits the sectors' software
// protection marks and answers TRUE for OK. The user-interface layer installs it; without it
// there is no display and the dialog answers as cancelled. Returns the hook installed before.
using SWProtDialogHook = BOOL (*)(HWND parent, const std::vector<CoFlashSector*>& sectors);
SWProtDialogHook SetSWProtDialogHook(SWProtDialogHook hook);

// The four numbers of a "ProtArea%d" entry, in their order; the family modules interpret them.
struct ProtAreaRecord {
  ULONG values[4] = {};
};

// The arguments of Init, in their order.
struct CFlashModInitParams {
  CFlashModOwner* owner = nullptr;  // must not be null
  CFlashModServer* server = nullptr;
  const char* deviceName = "";
  IZEBMemDevInfo* memDev = nullptr;
  IUnknown* targetData = nullptr;  // for derived modules
  CZEBMcuInfoWrapper* mcuData = nullptr;
  const char* coreType = "";
  CZEBStorageWrapper* settingsStorage = nullptr;  // the workspace; may be invalid
  CZEBDiagHelper* diag = nullptr;
  BOOL insideZeb = FALSE;
  CFlashIntf* flashIntf = nullptr;  // must not be null
};

class CFlashMod {
 public:
  // Log levels: results and warnings, per-step lines, set-up details.
  static constexpr DWORD kLevelResults = 10;
  static constexpr DWORD kLevelSteps = 50;
  static constexpr DWORD kLevelSetup = 75;
  static constexpr const char* kDefaultExtType = "AM29FX";

  CFlashMod();
  CFlashMod(const CFlashMod&) = delete;
  CFlashMod& operator=(const CFlashMod&) = delete;
  virtual ~CFlashMod();

  // ---- set-up ----
  // Family hook between opening the settings key and reading the settings.
  virtual void InitFamily() {}
  // 0 on success, a failure HRESULT otherwise.
  virtual HRESULT Init(const CFlashModInitParams& params);
  virtual void Exit();
  // Resets the settings to their defaults; unless resetOnly, loads the device's defaults and the
  // stored settings. 0 when the stored settings could not be read (the defaults stay).
  virtual BOOL LoadSettings(BOOL resetOnly);
  virtual BOOL StoreSettings();
  // Whether the module is ready; logs it either way.
  BOOL ReportReady();
  void ReportDeactivated();
  // The last step of a driver start: notes whether the target runs in alternate boot mode.
  void CheckAbmMode();
  // The first and last data address of the first sector that holds the address.
  virtual BOOL FindSectorRange(ULONG address, ULONG* first, ULONG* last);
  // External devices: gives the ranges their running target and data addresses.
  void SetRunTimeAddresses();
  // The software write protection dialog over the sector table; with OK every sector's mark is
  // stored as the flag "SWProt%d" of the settings key. Whether OK was chosen.
  BOOL ShowSWProtDialog(HWND parent);
  // A read-only value by name (compared without case); FALSE for a name the module does not know.
  virtual BOOL GetInternalValue(VARIANT& value, const char* name);
  // The configuration parameters of the settings; derived modules handle further names first.
  // Get: FALSE for an unknown name. Set: S_OK, E_INVALIDARG, or E_NOTIMPL for an unknown name.
  virtual BOOL GetConfigParam(VARIANT& value, const char* name);
  virtual HRESULT SetConfigParam(const VARIANT& value, const char* name);

  // ---- target events and state ----
  // The target was connected (the derived module activates); released (it deactivates).
  virtual void OnTargetAttached() {
    if (m_state == FlashModIdle) m_state = FlashModAttached;
  }
  virtual void OnTargetReleased() { m_state = FlashModIdle; }
  // Switches the module on or off; with a target, the derived module activates or resets.
  // Whether the module is enabled afterwards.
  virtual BOOL Enable(BOOL enable, BOOL /*haveTarget*/) { return m_enabled = enable ? TRUE : FALSE; }
  // Around every job of the COM face; FALSE when the target access is refused.
  virtual BOOL BeginTargetAccess(BOOL /*lock*/) { return TRUE; }
  virtual void EndTargetAccess(BOOL /*unlock*/) {}
  // Puts file data at a (remapped) data address into the sectors; the bytes taken in taken.
  virtual BOOL LoadData(ULONG /*address*/, ULONG /*length*/, const BYTE* /*data*/, ULONG* taken) {
    if (taken) *taken = 0;
    return FALSE;
  }
  // The memory filter's read of target memory.
  virtual BOOL FilterRead(BYTE* /*buffer*/, ULONG /*address*/, ULONG /*length*/, ULONG /*flags*/) { return FALSE; }
  // The object that handles the debugger's accesses to the module's memory (the COM face).
  virtual void SetFilterHandler(IZEBMemoryAccessFilter* /*handler*/) {}
  // The setup sheet (TRUE when closed with OK) and the information dialog; the user-interface
  // layer provides them, without it there is nothing to show.
  virtual BOOL ShowSetup(HWND /*parent*/, BOOL /*start*/) { return FALSE; }
  // The setup sheet shows the SarnA series' protection page for this module.
  virtual BOOL IsSarnASeries() const { return FALSE; }
  virtual void ShowInfo(HWND /*parent*/) {}
  // Applies changed settings (the remap, the driver); S_OK or the failure code.
  virtual HRESULT ApplySettings(BOOL /*remapChanged*/, BOOL /*driverChanged*/) { return S_OK; }

  // ---- the loaded data over all sectors ----
  ULONG GetNumOfSections() const;
  // The section object of the running index over the sectors in order; E_INVALIDARG past the end.
  HRESULT GetSection(LONG index, IDispatch** section);
  // Any sector holds sections (fillOnly: selected fill sections).
  BOOL HasLoadedData(BOOL fillOnly) const;
  BOOL IsAddressInModule(ULONG address) const;
  // The sector of a (mapped) data address: the last one found, the one after it, then all.
  CoFlashSector* FindSectorCached(ULONG address, LONG* index);
  // Feeds a raw image into the sectors from the address on; a locked sector ends it unless
  // skipLocked, then the image goes on at the next sector that is not locked. The bytes taken
  // (0 on a load error); next gets the address after the last byte taken.
  ULONG LoadImage(ULONG address, ULONG length, const BYTE* data, BOOL skipLocked, ULONG* next);
  // Removes the loaded sections of every sector (selectedOnly: the selected ones).
  void ClearLoadedData(BOOL selectedOnly);
  FlashModState GetState() const { return m_state; }
  void SetState(FlashModState state) { m_state = state; }
  BOOL IsEnabled() const { return m_enabled; }
  void SetEnabled(BOOL enabled) { m_enabled = enabled ? TRUE : FALSE; }

  // ---- cancel ----
  void Cancel() { m_cancel.store(true); }
  BOOL IsCancelled() const { return m_cancel.load() ? TRUE : FALSE; }
  void ResetCancel() { m_cancel.store(false); }

  // ---- what the owner and the tests read ----
  const std::string& GetName() const { return m_name; }
  CFlashIntf* GetFlashIntf() const { return m_flashIntf; }
  // The memory device's description text; FALSE when it is not valid or cannot be read.
  BOOL GetDescription(std::string& text);
  const std::string& GetMcuFamily() const { return m_mcuFamily; }
  const std::string& GetMcuType() const { return m_mcuType; }
  const std::string& GetCoreType() const { return m_coreType; }
  ULONG GetIntMcuClock() const { return m_intMcuClock; }
  BOOL IsOnChip() const { return m_onChip; }
  BOOL IsUserRemapAllowed() const { return m_userRemapAllowed; }
  BOOL IsInsideZeb() const { return m_insideZeb; }
  ULONG GetStartAddr() const { return m_startAddr; }
  const std::string& GetExtType() const { return m_extType; }
  LONG GetExtMode() const { return m_extMode; }
  BOOL IsAutoDetect() const { return m_autoDetect; }
  ULONG GetPasswordSize() const { return m_passwordSize; }
  ULONG GetPasswordParts() const { return m_passwordParts; }
  CFlashModSettings& Settings() { return m_settings; }
  CZEBStorageWrapper& SettingsStorage() { return m_settingsStg; }
  const std::vector<CoFlashSector*>& Sectors() const { return m_sectors; }
  CoFlashSector* GetSector(ULONG index) const { return index < m_sectors.size() ? m_sectors[index] : nullptr; }
  const std::vector<ProtAreaRecord>& ProtAreas() const { return m_protAreas; }
  BOOL CanAbmHeaderHandling() const { return m_canAbmHeaderHandling; }
  BOOL IsAbmModeDetected() const { return m_abmModeDetected; }
  ULONG GetAbmHeader1Offset() const { return m_abmHeader1Offset; }
  ULONG GetAbmHeader2Offset() const { return m_abmHeader2Offset; }
  const std::string& GetDefAbmHeader1() const { return m_defAbmHeader1; }
  const std::string& GetDefAbmHeader2() const { return m_defAbmHeader2; }

  // ---- jobs: each resets the cancel mark, brackets its work with BeginJob/EndJob and answers
  // S_OK when done, S_FALSE when cancelled (or, for the empty tests, not erased), E_FAIL on failure.
  HRESULT EraseChipJob();
  HRESULT EraseSectorJob(ULONG index);
  HRESULT EraseSelectedJob();
  // Programs the loaded data with the automatic steps of the settings (erase, verify, protect,
  // skipping unchanged sectors, the safe boot header handling).
  HRESULT ProgramSectionsJob();
  // Whether the settings fit the capabilities; the program job is refused otherwise.
  BOOL CheckOptions();
  // Compares the loaded data with the target; with a log path (may be empty) every differing
  // byte is appended to that file. The count of differing bytes in differences.
  HRESULT VerifyJob(const char* logPath, ULONG* differences);
  // The host's checksum of the loaded data, from the start value in checksum.
  HRESULT CalcLoadedChecksum(ULONG* checksum);
  // The target's checksum under the loaded data, and over every byte of the module.
  HRESULT CalcSectionsChecksumJob(ULONG* checksum);
  HRESULT CalcChecksumJob(ULONG* checksum);
  HRESULT EmptyTestChipJob();
  HRESULT EmptyTestSectorJob(ULONG index);
  HRESULT EmptyTestSelectedJob();
  HRESULT ProtectChipJob();
  HRESULT ProtectSelectedJob();
  HRESULT ProtectSectorJob(ULONG /*index*/) { return E_NOTIMPL; }
  HRESULT InstallProtectionJob(ULONG a, ULONG b);
  HRESULT RemoveProtectionJob();
  HRESULT DisableProtectionJob();
  HRESULT FamilyCommandJob(ULONG argument);

  // ---- job loops (FlashJobResult) ----
  LONG EraseSectors(BOOL selectedOnly, BOOL force);
  LONG EraseChipSteps();
  LONG ReadSectors();
  // The loaded data of every sector with data (selected ones only when asked). Fails (-1) after
  // the other sectors when loaded bytes of a protected sector were skipped.
  LONG ProgramSectors(BOOL selectedOnly);
  // Adds the differing bytes to differences; with stopAtFirst a section ends at its first
  // difference. Fails (-1) after the other sectors when loaded bytes of a locked or protected
  // sector could not be compared.
  LONG VerifySectors(BOOL selectedOnly, ULONG* differences, Win32Ext::CFile* log, BOOL stopAtFirst);
  // VerifySectors between BeginVerify and EndVerify.
  LONG VerifySectorsLocked(BOOL selectedOnly, ULONG* differences, Win32Ext::CFile* log, BOOL stopAtFirst);
  // Compares the selected sectors: those equal to the target lose their selection and are
  // marked unchanged. allUnchanged tells whether no compared sector differs.
  LONG MarkUnchangedSectors(BOOL* allUnchanged);
  ULONG GetLastMarginCtrlVal() const { return m_lastMarginCtrlVal; }
  LONG TestEmptySector(ULONG index);
  LONG ProtectSectors(BOOL selectedOnly);
  LONG ChecksumSections(ULONG* checksum);
  LONG ChecksumAll(ULONG* checksum);
  LONG GetSkipCount() const { return m_skipCount; }

  // ---- safe boot headers ----
  // Whether the 32 bytes at the address, on the target or in the loaded data, hold a valid header.
  virtual BOOL IsValidHeaderOnTarget(ULONG address);
  virtual BOOL IsValidHeaderInData(ULONG address);
  // The handling is active and the sector holds a boot header location whose header on the
  // target is valid: erasing it would leave the target without a bootable header.
  virtual BOOL SectorHoldsActiveHeader(CoFlashSector* sector);
  BOOL SafeHeaderHandlingActive() const { return m_settings.abmHeaderHandling && m_abmModeDetected; }
  ULONG Header1Address() const { return m_startAddr + m_abmHeader1Offset; }
  ULONG Header2Address() const { return m_startAddr + m_abmHeader2Offset; }
  // The program job's strategy while the handling is active; FlashJobGoOn: go on with the
  // normal program steps.
  virtual LONG ProgramWithSafeHeaders();
  // The location (1 or 2) whose header on the target ProgramWithSafeHeaders tests first.
  virtual int FirstHeaderLocation() const { return 1; }
  // Programs the data while the valid header at kept stays, until the header at replaced is
  // proven on the target; then rewrites the sector of kept.
  virtual LONG ProgramKeepingHeader(ULONG kept, ULONG replaced);
  // Programs a temporary header from the file into the other location first, then the data;
  // the header at replaced must then be valid, and the temporary sector gets its contents back.
  virtual LONG ProgramViaTemporaryHeader(const std::string& file, ULONG replaced);
  // The chip erase while the handling is active: afterwards only the default header of
  // location 2 is on the target.
  LONG EraseChipWithSafeHeader();
  // Loads a header file into the sector that holds it (with backup, a sector that is not empty
  // keeps its target contents in its stash); that sector, or null with the failure reported.
  CoFlashSector* LoadHeaderFile(const std::string& file, BOOL backup);
  // The checks of LoadHeaderFile without loading anything or reporting: the name resolves, the
  // file reads, and a sector of the module holds its first section.
  BOOL IsValidHeaderFile(const std::string& file);
  // Loads the header file and programs it unless it is on the target already (programmed tells
  // which); the sector, or null on failure. The loaded data are cleared afterwards.
  CoFlashSector* ProgramHeaderFile(const std::string& file, BOOL backup, BOOL* programmed);
  BOOL StashAllSectors();
  // Puts back the stash of every sector but kept (all when null).
  BOOL RestoreSectorsExcept(CoFlashSector* kept);
  // Clears every selection, then selects each sector with loaded data.
  void SelectSectorsWithData();
  // The header file of location 1 or 2: the setting, else the device's default.
  std::string HeaderFile(int location) const;

  // ---- capabilities (the derived module answers them) ----
  virtual BOOL CanEraseChip() = 0;
  virtual BOOL CanEraseSector() = 0;
  virtual BOOL CanProgram() = 0;
  virtual BOOL CanVerifyByDriver() = 0;
  virtual BOOL CanReadFlash() = 0;
  virtual BOOL CanReadFlashNow() = 0;
  virtual BOOL CanProtectChip() = 0;
  virtual BOOL CanProtectSectors() = 0;
  virtual BOOL CanChecksumByDriver() = 0;
  virtual BOOL ForbidIntfCrc32() = 0;
  virtual BOOL CanReadByDriver() = 0;
  virtual BOOL CanInstallRemoveProtection() = 0;
  virtual BOOL CanTestEmptyByDriver() = 0;
  // The family's capabilities in their slots (the first after "read it now", the second after
  // sector protection, the third after install and remove) and the two constant ones.
  virtual BOOL FamilyCapability1() = 0;
  virtual BOOL FamilyCapability2() = 0;
  virtual BOOL FamilyCapability3() = 0;
  virtual BOOL ConstCapability1() = 0;
  virtual BOOL ConstCapability2() = 0;
  virtual BOOL WantsExitCommand() { return FALSE; }
  virtual BOOL CanSetMarginLevel() { return FALSE; }
  virtual BOOL IsMarginCtrlSupported() { return FALSE; }
  // ---- family state (published by the COM face) ----
  virtual BOOL FamilyState() = 0;
  virtual BOOL IsChipProtectionActive() = 0;
  virtual BOOL IsProtectionInstalled() = 0;
  virtual BOOL IsPasswordNeeded() = 0;
  virtual BOOL IsReadProtectionInstalled() = 0;
  virtual BOOL IsReadProtectionDisabled() = 0;
  virtual ULONG GetProtRegsCount() { return 0; }
  virtual ULONG GetProtRegsMask() { return 0; }
  virtual ULONG GetAddrOfMar() { return 0; }

  // ---- target operations (the derived module implements them; FlashJobResult unless said) ----
  // Non-zero on success.
  virtual BOOL BeginJob(ULONG flags, BOOL driverNeeded) = 0;
  virtual void EndJob() = 0;
  // Non-zero on success.
  virtual BOOL ReadMemory(ULONG address, ULONG length, BYTE* buffer, ULONG flags) = 0;
  virtual LONG EraseChipOnTarget() = 0;
  virtual LONG EraseSectorOnTarget(ULONG index, CoFlashSector* sector) = 0;
  // Continues from the value passed in.
  virtual LONG ChecksumByDriver(ULONG address, ULONG length, ULONG mode, ULONG* checksum) = 0;
  // 1 erased, 0 not erased, -1 failed.
  virtual LONG TestEmptyByDriver(ULONG address, ULONG length) = 0;
  virtual LONG ProtectChipOnTarget() = 0;
  virtual LONG ProtectSectorOnTarget(ULONG index, CoFlashSector* sector) = 0;
  virtual LONG RemoveProtectionOnTarget(ULONG flags) = 0;
  virtual LONG InstallProtectionOnTarget(ULONG a, ULONG b) = 0;
  virtual LONG DisableProtectionOnTarget() = 0;
  virtual LONG FamilyCommand(ULONG /*argument*/) { return FlashJobFailed; }
  // Bursts that fit the transfer buffer.
  virtual ULONG GetMaxBursts() = 0;
  virtual LONG ProgramBlock(ULONG address, ULONG length, ULONG bursts, const BYTE* data) = 0;
  // Compares [address, address + length) with data; the driver's count in differences.
  virtual LONG VerifyBlockByDriver(ULONG address, ULONG length, const BYTE* data, ULONG* differences) = 0;
  virtual LONG BeginVerify() { return FlashJobDone; }
  virtual LONG EndVerify() { return FlashJobDone; }
  // Removes the protection of a protected sector for programming.
  virtual LONG UnlockSector(ULONG index, CoFlashSector* sector) = 0;
  // Sets a read margin level before a sector is verified; the value the target took in
  // m_marginCtrlPending. Non-zero on success.
  virtual BOOL SetMarginLevel(ULONG /*level*/, ULONG /*index*/, CoFlashSector* /*sector*/) { return FALSE; }
  // Data address to flash address.
  virtual ULONG MapAddress(ULONG address) { return address; }
  // Copies loaded data at a data address; non-zero when all of it lies in loaded sections.
  virtual BOOL ReadLoadedData(ULONG address, ULONG length, BYTE* buffer);
  // The sector that holds the data address has loaded data.
  virtual BOOL HasLoadedDataAt(ULONG address);
  // Records target memory that a job changed (the server's changed-range list).
  virtual void AddModifiedRange(ULONG address, ULONG length);

  // ---- texts of the safe boot header steps (a family replaces the wording) ----
  virtual const char* EraseSkippedText() const { return "Erase sector %d skipped due to active ABM header on target !"; }
  virtual const char* AbmModeText() const { return "Alternate Boot Mode detected"; }
  virtual const char* RecommendSafeText() const {
    return "It is recommended to use option 'Safe ABM header handling' !";
  }
  virtual const char* LoadingHeaderText() const { return "Loading ABM header file %s"; }
  virtual const char* ProgramSafeHeaderText() const { return "Program safe ABM header ..."; }
  virtual const char* ReplacingSafeHeaderText() const { return "Replacing safe ABM header ..."; }
  virtual const char* CheckHeader1Text() const { return "Check ABM header 1 ..."; }
  virtual const char* CheckHeader2Text() const { return "Check ABM header 2 ..."; }
  virtual const char* NoAbmModeText() const { return "No Alternate Boot Mode: Switching off 'Safe ABM header handling'"; }
  virtual const char* IgnoringSafeText() const {
    return "Info: No alternate Boot Mode !\nIgnoring option 'Safe ABM Header handling' !";
  }
  // ---- error ids of the safe boot header steps ----
  virtual UINT MissingHeaderFileError() const;
  virtual UINT LoadHeaderFileError() const;
  virtual UINT InvalidHeaderFileError() const;
  virtual UINT NoValidHeadersError() const;
  virtual UINT AbmModeError() const;
  virtual UINT InvalidHeaderSelectedError() const;

 protected:
  // ---- hooks of the sector table ----
  virtual void OnSectorCreated(CoFlashSector* /*sector*/, ULONG /*index*/) {}
  virtual void OnRangeCreated(CoFlashRange* /*range*/, CoFlashSector* /*sector*/, ULONG /*index*/) {}

  // Reports an error by its code (the string table's text, formatted with the arguments) under
  // the device name; answers the HRESULT (E_FAIL when no diagnostic helper is attached). The
  // record's help context is the code, so that a host can tell which error it was.
  template <class... A>
  HRESULT ReportError(UINT id, HRESULT code = E_FAIL, A... args) {
    if (!m_diag) return E_FAIL;
    return m_diag->FormatResourceErrorEx(id, code, m_name.c_str(), nullptr, id, args...);
  }
  // A log line of the kind (0 error, 1 warning, 2 information) when the log level is at least
  // level; the device name is the source.
  void Log(DWORD level, int kind, const char* format, ...) __attribute__((format(printf, 4, 5)));
  BOOL IsLogLevel(DWORD level) const;
  // The device's description, or its name when it has none.
  std::string DeviceText();

  // ---- events towards the owner ----
  void FireActionText(const char* text);
  void FireInfoText(const char* text);
  void FireProgress(LONG percent);

  // ---- the sector table ----
  BOOL ReadSectorTable();
  BOOL ReadSectorList();
  BOOL ReadBlockTable();
  void ReadProtAreas();
  CoFlashSector* CreateSector(ULONG index, LONG parameter);
  CoFlashRange* CreateRange(CoFlashSector* sector, ULONG index, ULONG size, ULONG start, ULONG remapStart);
  void DeleteSectors();

  CFlashModOwner* m_owner = nullptr;
  CFlashIntf* m_flashIntf = nullptr;
  BOOL m_enabled = FALSE;
  FlashModState m_state = FlashModIdle;
  BOOL m_insideZeb = FALSE;
  std::atomic<bool> m_cancel{false};
  CFlashModServer* m_server = nullptr;
  CZEBDiagHelper* m_diag = nullptr;
  CZEBMemDevInfoWrapper m_memDev;
  std::string m_name;
  std::string m_mcuFamily, m_mcuType, m_coreType;
  ULONG m_intMcuClock = 0;
  BOOL m_onChip = FALSE;
  BOOL m_userRemapAllowed = FALSE;
  ULONG m_startAddr = 0;
  std::string m_extType;
  std::string m_extTypeId;
  LONG m_extMode = 0;
  std::string m_extFlashName;
  BOOL m_autoDetect = FALSE;
  ULONG m_passwordSize = 0;
  ULONG m_passwordParts = 0;
  ULONG m_burstSize = 0;
  BYTE m_erasedByte = 0;
  ULONG m_familyFlag = 0;
  ULONG m_familyCfg = 0xFFFFFFFFu;
  ULONG m_familyValue = 0;
  CZEBStorageWrapper m_settingsStg;
  CFlashModSettings m_settings;
  USHORT m_vendorId = 0, m_chipId = 0;
  std::vector<CoFlashSector*> m_sectors;  // one reference each
  CoFlashSector* m_cachedSector = nullptr;
  LONG m_cachedSectorIndex = -1;
  std::vector<ProtAreaRecord> m_protAreas;
  BOOL m_canAbmHeaderHandling = FALSE;
  BOOL m_abmModeDetected = FALSE;
  ULONG m_abmHeader1Offset = 0, m_abmHeader2Offset = 0;
  std::string m_defAbmHeader1, m_defAbmHeader2;
  LONG m_skipCount = 0;
  ULONG m_lastMarginCtrlVal = 0, m_marginCtrlPending = 0;
  // What the last verify compared: pieces by a CRC-16 or CRC-32 of both sides, bytes one by one
  // (by reading them back or by the driver).
  ULONG m_verifiedCrc16Pieces = 0, m_verifiedCrc32Pieces = 0, m_verifiedBytes = 0;

  // ---- helpers of the jobs ----
  // Resets the cancel mark, BeginJob, the work, EndJob; the work's result as an HRESULT. No work
  // when BeginJob fails (E_FAIL).
  template <class F>
  HRESULT RunJob(ULONG flags, BOOL driverNeeded, F&& work);
  // The action text of the string table, formatted with the arguments.
  void FireAction(UINT id, ...);
  void AddSectorModified(CoFlashSector* sector);
  void ClearSelection();
  // The calculator mode of the server's checksum option.
  ULONG ChecksumMode() const;
  LONG ChecksumTarget(ULONG target, ULONG dataAddress, ULONG size, ULONG& value, ULONG& done, ULONG total,
                      BOOL actionByDriver);
  template <class F>
  LONG TestEmptySectors(F&& take);
  template <class R, class S>
  LONG WalkSections(BOOL fillOnly, R&& onRange, S&& onSection);
  // Reads target memory [target, target + size) in pieces, each announced by the action text
  // with its data addresses; take (offset, piece, bytes) sees every piece and answers whether to
  // go on. A failed read is reported (-1); a cancel answers 0.
  template <class F>
  LONG ReadPieces(ULONG target, ULONG dataAddress, ULONG size, UINT action, F&& take);
  // The work of the program job between BeginJob and EndJob.
  LONG ProgramSteps();
  // Compares one section of a range by the methods the settings and capabilities allow; the
  // differing bytes in count.
  LONG VerifySection(CoFlashRange* range, ULONG first, ULONG last, ULONG& count, Win32Ext::CFile* log,
                     BOOL stopAtFirst, ULONG& done, ULONG total);
  LONG VerifyByCrc(CoFlashRange* range, ULONG first, ULONG size, ULONG& count, BOOL& readNeeded, ULONG base,
                   ULONG total);
  // Compares the sections of a run (first and last data address each: one section, or several with
  // gaps between them) by one read of the run's span.
  LONG VerifyByRead(CoFlashRange* range, const std::vector<std::pair<ULONG, ULONG>>& run, ULONG& count,
                    Win32Ext::CFile* log, BOOL stopAtFirst, ULONG base, ULONG total);
  // Verify and checksum of a run of sections (first and last data address each) with gaps between
  // them, by one read of the run's span; only the sections' bytes are compared or counted.
  LONG VerifyRunByRead(CoFlashRange* range, const std::vector<std::pair<ULONG, ULONG>>& run, ULONG& count,
                       Win32Ext::CFile* log, BOOL stopAtFirst, ULONG& done, ULONG total);
  LONG ChecksumRunByRead(CoFlashRange* range, const std::vector<std::pair<ULONG, ULONG>>& run, ULONG& value,
                         ULONG& done, ULONG total);
  // The sector whose ranges hold the target address; null when none does.
  CoFlashSector* SectorOfTarget(ULONG target) const;
  // The answer of a safe header step that failed with differences.
  LONG ReportDifferences(LONG verifyResult, ULONG differences);
 private:
  // The header file's section list and the sector that holds its first section (index in
  // index); null with the failure's error id in error (0 when it was found).
  CoFlashSector* FindHeaderFile(const std::string& file, SectionList::CSectionList& list, std::string& resolved,
                                ULONG& index, UINT& error);
  // Reads Type, Mode and the start address of an external device; 0 or the failure reported.
  HRESULT InitExternal();
  // The "AbmHeaderAt" and "DefAbmHeader1/2" entries of the device (on-chip) or the controller.
  void ReadAbmHeaderEntries(CZEBQueryEntryWrapper& source);
  // Loads the settings record from a storage of the device's defaults; then its
  // "EnableKorvanByDefault" flag becomes the Enabled default.
  void LoadDefaultsFrom(DIZEBStorage* storage, int& enabledDefault);
};
