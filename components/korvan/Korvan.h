// CoKorvan, "KRV.Korvan.4.5": the flash programming server. A host creates it, initialises it
// with a target configuration (stand-alone) or its own host object (embedded in the debugger
// framework), connects the target, feeds it a program file and drives programming jobs.
//
// It owns one flash interface (the single access path of its modules to the target), one flash
// module object (CoFlashMod) per enabled flash or OTP memory device whose handler is "Korvan",
// the file section list, the options, the driver library and the external flash database, and
// the event connection points. Every public operation runs inside the component frame's call
// lock; Cancel and the "SCRIPTISRUNNING" parameter are reached without it.
//
// The members are grouped by concern, each group in its own source file:
//   Korvan.cpp            the component: life cycle, IZEBKorvan, module list, error and log sinks
//   KorvanData.cpp        the data files: target configuration, driver library, external flash database
//   KorvanEvents.cpp      the events and the log file
//   KorvanConnection.cpp  the flash interface and the target connection
//   KorvanFiles.cpp       the program file and its sections
//   KorvanJobs.cpp        the whole-target jobs, cancel, the changed ranges
//   KorvanOptions.cpp     the options and configuration parameters
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "components/korvan/FlashModWrapper.h"
#include "components/korvan/KorvanDlgHandler.h"
#include "components/korvan/KorvanProgFile.h"
#include "components/korvan/LogListWrapper.h"
#include "components/korvan/StdFlashIntf.h"
#include "components/korvan/engine/DrvLibHandler.h"
#include "components/korvan/engine/ExtFlashDatHandler.h"
#include "components/korvan/engine/FlashMod.h"
#include "components/korvan/engine/KorvanSection.h"
#include "framework/base/wrappers/RelPathHelper.h"
#include "framework/base/wrappers/ZEBTargbaseWrapper.h"
#include "framework/header/ZEBComponentImpl.h"
#include "framework/header/ZebPatternSink.h"
#include "framework/seclist/SectionList.h"
#include "interfaces/ZEBCompSetup.h"
#include "interfaces/ZEBErrorInfoSink.h"
#include "interfaces/ZEBKorvan.h"
#include "platform/com/Com.h"

class CFlashIntf;
class CoFlashMod;
class CoKorvan;

// The job wrapper of the whole-target jobs: attached to the module a job works on, it relays the
// module's action text and progress as the server's events 3 and 4 (its info text stays here).
class CFlashModWrapperEx : public CFlashModWrapper {
 public:
  explicit CFlashModWrapperEx(CoKorvan& server) : m_server(server) {}
  HRESULT OnActionText(BSTR text) override;
  HRESULT OnProgress(LONG percent) override;

 private:
  CoKorvan& m_server;
};

// The server's receiver of the host's target-pattern events (embedded mode): the end of a
// pattern, which follows a download of the host, offers programming (AfterDownload).
class CKorvanPatternSink : public CZebPatternSink {
 public:
  explicit CKorvanPatternSink(CoKorvan& server) : m_server(server) {}

 protected:
  void OnPatternEnd(UINT pattern, UINT reason) override;

 private:
  CoKorvan& m_server;
};

// The numbers of the component frame's messages in the server's string table.
inline constexpr ZEBComponentMessages kKorvanFrameMessages{0x8000, 0x8001, 0x8004, 0x8008};

class CoKorvan : public ZEBComponentImpl<IZEBKorvan>,
                 public platform::DispatchImpl<DIZEBKorvan>,
                 public platform::SupportErrorInfoImpl<DIZEBKorvan, IZEBComponent, IZEBKorvan>,
                 public IZEBErrorInfoSource,
                 public IOleCommandTarget,
                 public IPersistZebStorage,
                 public CFlashModServer,
                 public CKorvanProgFileServer,
                 public CKorvanSectionServer,
                 public CTargetEventHandler {
 public:
  static constexpr const char* kName = "ZEBKorvan";
  static constexpr const char* kDescription = "KRV FLASH/OTP Memory Programming Tool";
  static constexpr const char* kVersion = "1.28.6";
  // The diagnostic source name of the host program.
  static constexpr const char* kHostSource = "korvanhost";

  CoKorvan();
  ~CoKorvan() override;

  BEGIN_COM_MAP(CoKorvan)
    COM_INTERFACE_ENTRY(ISupportErrorInfo)
    COM_INTERFACE_ENTRY(IZEBErrorInfoSource)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    COM_INTERFACE_ENTRY(DIZEBKorvan)
    COM_INTERFACE_ENTRY2(IDispatch, DIZEBKorvan)
    COM_INTERFACE_ENTRY(IZEBKorvan)
    COM_INTERFACE_ENTRY(IZEBComponent)
    COM_INTERFACE_ENTRY(IOleCommandTarget)
    COM_INTERFACE_ENTRY(IPersistZebStorage)
  END_COM_MAP()

  HRESULT FinalConstruct();
  void FinalRelease();

  // ---------------------------------------------------------------- Korvan.cpp
  // IZEBComponent (the frame's), with the server's own SetErrorInfoSink.
  using ZEBComponentImpl::GetVersion;
  using ZEBComponentImpl::Init;
  using ZEBComponentImpl::ShowAbout;
  HRESULT SetErrorInfoSink(IZEBErrorInfoSink* sink) override;
  HRESULT Cleanup() override { return FrameCleanup(); }
  // IZEBKorvan
  HRESULT GetTargIntf(IUnknown** targetInterface) override;
  HRESULT GetWorkspace(DIZEBStorage** storage) override;
  HRESULT GetParentWindow(HWND* parent) override;
  HRESULT StartAfterDownload() override;
  HRESULT Test_IZEBKorvan() override;
  // IZEBErrorInfoSource
  HRESULT GetErrorInfoSink(IZEBErrorInfoSink** sink) override;
  // IOleCommandTarget: the GUI item list (the dialog command handler).
  HRESULT QueryStatus(const GUID* group, ULONG count, OLECMD* commands, OLECMDTEXT* text) override {
    return m_guiItems.QueryStatus(group, count, commands, text);
  }
  HRESULT Exec(const GUID* group, DWORD command, DWORD options, VARIANT* in, VARIANT* out) override {
    return m_guiItems.Exec(group, command, options, in, out);
  }
  // IPersistZebStorage
  HRESULT Load(IUnknown* storage) override;
  HRESULT Save(IUnknown* storage, LONG flags) override;
  // DIZEBKorvan: the component's own members
  HRESULT GetVersion(BSTR* text) override { return FrameGetVersion(nullptr, text); }
  HRESULT NotImplemented(LONG) override { return E_NOTIMPL; }
  HRESULT ShowAbout() override { return FrameShowAbout(nullptr); }
  HRESULT Init(BSTR configFile) override;
  HRESULT GetChecksumMode(LONG* mode) override;
  HRESULT PutChecksumMode(LONG mode) override;
  HRESULT GetNumOfFlashMods(LONG* count) override;
  HRESULT GetFlashMod(VARIANT selector, IDispatch** module) override;
  HRESULT get_FlashMod(VARIANT selector, IDispatch** module) override { return GetFlashMod(selector, module); }
  HRESULT GetTargetDescription(BSTR* text) override;
  HRESULT SetErrorInfoSink(IUnknown* sink) override;
  HRESULT SetLogSink(IUnknown* sink, LONG level) override;
  HRESULT AnyFlashModCanEraseChip(LONG* can) override;
  HRESULT AnyFlashModCanEraseSector(LONG* can) override;
  HRESULT AnyFlashModCanProgram(LONG* can) override;
  HRESULT AnyFlashModCanVerify(LONG* can) override;
  HRESULT AnyFlashModCanCalcCheckSum(LONG* can) override;
  HRESULT Reserved53() override { return E_NOTIMPL; }
  HRESULT GetFlashModByAddr(ULONG address, IDispatch** module) override;
  // Component frame hooks.
  // The about box of the server library under the parent (none: no parent window).
  HRESULT OnShowAbout(HWND parent) override;
  HRESULT OnInit(VARIANT setup1, VARIANT setup2, IUnknown* host) override;
  HRESULT OnCleanup() override;
  // The server's menus go into the GUI frame the host gave at Init (the host's command target
  // when it offers IGUIFrame); the workspace storage, when there is one, goes with them.
  HRESULT OnRestoreSettings() override;
  void OnSetLogLevel(ULONG level, IZEBLogSink* sink) override;
  // CFlashModServer
  ULONG GetChecksumMode() override;
  CDrvLibHandler* GetDriverLibrary() override { return m_drvLib.IsOpen() ? &m_drvLib : nullptr; }
  CExtFlashDatHandler* GetExtFlashDatabase() override;
  void GetDefaultPlacement(ULONG& drvStart, ULONG& trBufSize, ULONG& trBufStart) override;
  BOOL ResolvePath(const char* name, std::string& path) override;
  // For the server's own parts and the tests.
  const std::vector<CoFlashMod*>& FlashMods() const { return m_flashMods; }
  CFlashIntf* FlashIntf() const { return m_flashIntf; }
  BOOL IsEmbedded() const { return m_embedded; }
  const std::string& TargetConfigPath() const { return m_cfgPath; }

  // ---------------------------------------------------------------- KorvanData.cpp
  // Stand-alone: the target configuration named by the first Init argument, the target database
  // loaded from it and the file as workspace storage when none is attached.
  BOOL LoadTargetConfig(const VARIANT& setup1);
  BOOL LocateDriverLibrary();
  BOOL LocateExtFlashDatabase();

  // ---------------------------------------------------------------- KorvanEvents.cpp
  HRESULT FireTargetAttached();
  HRESULT FireTargetReleased();
  HRESULT FireActionText(const char* text);
  HRESULT FireProgress(LONG percent);
  HRESULT FireFlashModName(const char* text);
  HRESULT FireInfoText(const char* text);
  void OnModuleActionText(const char* text) override { FireActionText(text); }
  void OnModuleInfoText(const char* text) override { FireInfoText(text); }
  HRESULT SetLogFile(BSTR fileName, LONG level) override;

  // ---------------------------------------------------------------- KorvanConnection.cpp
  BOOL CreateFlashIntf(const std::string& coreType);
  // Attaches every module to the target and fires the attached event; the host's target
  // interface in embedded mode (no reference), else null.
  IUnknown* AttachTarget();
  void ReleaseTarget();
  BOOL IsConnected(BOOL check);
  LONG IsAbmModeDetected();
  // CTargetEventHandler: the target interface's attach and release events.
  void OnTargetAttached() override { AttachTarget(); }
  void OnTargetReleased() override { ReleaseTarget(); }
  HRESULT ConnectTarget(LONG* connected) override;
  HRESULT DisconnectTarget() override;
  HRESULT IsTargetConnected(LONG check, LONG* connected) override;
  HRESULT ShowTargetSetup(LONG parent) override;
  HRESULT ShowTargetSetupStandalone(LONG parent, LONG* changed) override;
  HRESULT GetFlashIntfCap3(LONG* can) override;
  HRESULT GetFlashIntfCap20(LONG* can) override;
  HRESULT GetTargetCompInfo(IUnknown** info) override;
  HRESULT WriteMem(ULONG address, VARIANT value, LONG elementSize) override;
  HRESULT ReadMem(ULONG address, VARIANT* value, LONG elementSize) override;

  // ---------------------------------------------------------------- KorvanFiles.cpp
  HRESULT OpenFile(BSTR fileName, LONG load, VARIANT offset) override;
  HRESULT SaveFileDefault(BSTR fileName) override;
  HRESULT SaveFile(BSTR fileName, VARIANT format) override;
  HRESULT GetNumOfFileSections(LONG* count) override;
  HRESULT GetFileSection(LONG index, IDispatch** section) override;
  HRESULT get_FileSection(LONG index, IDispatch** section) override { return GetFileSection(index, section); }
  HRESULT SelectAllFileSections() override;
  HRESULT UnselectAllFileSections() override;
  HRESULT RemoveFileSections(LONG selectedOnly) override;
  HRESULT AddFileSections(LONG selectedOnly, VARIANT_BOOL* added) override;
  HRESULT CalcFileSectionsCheckSum(LONG selectedOnly, LONG startValue, LONG* checksum) override;
  HRESULT AddFileSection(VARIANT start, VARIANT size, IDispatch** section) override;
  HRESULT ReadFileSections(LONG ignoreMapping) override;
  HRESULT RemoveLoadedSections(LONG selectedOnly) override;
  HRESULT LoadBinaryFile(BSTR fileName, VARIANT address, VARIANT_BOOL overwrite, VARIANT_BOOL* loaded) override;
  HRESULT AddSectorSections(VARIANT start, VARIANT size, VARIANT_BOOL skipBad, VARIANT_BOOL* added) override;
  // CKorvanProgFileServer
  KorvanFileOptions GetFileOptions() override;
  HRESULT RecordFileError(HRESULT hr, ULONG code, const char* argument) override;
  void TraceFile(ULONG level, const std::string& line) override;
  void FireFileActionText(const std::string& text) override;
  void FireFileProgress(LONG percent) override;
  BOOL IsFileReadCancelled() override;
  void ClearFileReadCancel() override;
  // Offers program data to the modules in list order: each takes what falls into it from the
  // start of what is left. S_OK with the bytes taken, or the first module's error.
  HRESULT WriteToFlashModules(ULONG address, ULONG length, const BYTE* data, ULONG* taken) override;
  // CKorvanSectionServer: checksum mode 1 is the byte sum; the file's data on demand.
  BOOL UsesByteSum() override;
  BOOL LoadFileData() override;
  const CKorvanProgFile& ProgramFile() const { return m_progFile; }
  // The first module (list order) whose range holds the address; null when none does.
  CoFlashMod* FlashModAt(ULONG address) const;

  // ---------------------------------------------------------------- KorvanJobs.cpp
  HRESULT EraseChip() override;
  HRESULT EraseSelectedSectors() override;
  HRESULT ProgramSections() override;
  HRESULT VerifySections(BSTR logFile, LONG* differences) override;
  HRESULT CalcSectionsCheckSum(LONG onTarget, LONG unused, LONG* checksum) override;
  HRESULT Cancel() override;
  void AfterDownload();
  void ClearChangedRanges() override;
  void AddChangedRange(ULONG address, ULONG length) override;
  void ReportChangedRanges() override;

  // ---------------------------------------------------------------- KorvanOptions.cpp
  HRESULT GetConfigParam(BSTR name, VARIANT* value) override;
  HRESULT PutConfigParam(BSTR name, VARIANT value) override;
  HRESULT get_ConfigParam(BSTR name, VARIANT* value) override { return GetConfigParam(name, value); }
  HRESULT put_ConfigParam(BSTR name, VARIANT value) override { return PutConfigParam(name, value); }
  // Embedded mode: the options file, then the workspace's "Frontend" key; Cleanup writes it back.
  void ReadOptions();
  void WriteFrontendOptions();
  // The word of an option name (case-blind); null for any other name.
  ULONG* OptionWord(const char* name);

 private:
  // Korvan.cpp
  // A module flag over the list: S_OK as soon as one module answers yes.
  HRESULT AnyFlashMod(LONG* can, HRESULT (CoFlashMod::*query)(LONG*));
  // Creates and initialises the modules of the controller's devices; S_OK or the failure.
  HRESULT CreateFlashMods(const std::string& coreType, ULONG coreHsm);
  void ReleaseFlashMods();
  // KorvanJobs.cpp: the frame of the whole-target jobs.
  template <class J>
  HRESULT WholeTargetJob(J&& job);
  // KorvanOptions.cpp: a parameter of the target interface's component setup, read (put null)
  // or written.
  HRESULT TargetSetupParam(const std::string& name, VARIANT& value, const VARIANT* put);
  // Records an error of the string table (formatted with the arguments) and answers code; the
  // record's help context is the error's code.
  template <class... A>
  HRESULT Report(UINT id, HRESULT code, A... args) {
    return m_diag.FormatResourceError(id, code, id, args...);
  }

  // ---- target database and target (stand-alone or the host's) ----
  CZEBTargbaseWrapper m_targbase;
  BOOL m_ownTargbase = FALSE;
  CZEBCoreInfoWrapper m_core;
  CZEBMcuInfoWrapper m_mcu;
  std::atomic<BOOL> m_cancel{FALSE};
  BOOL m_embedded = FALSE;
  BOOL m_workspaceIsCfg = FALSE;  // the workspace is the configuration file (none was given)
  std::string m_cfgPath;
  std::atomic<ULONG> m_scriptRunning{0};
  // ---- data files ----
  CDrvLibHandler m_drvLib;
  ULONG m_defDrvStart = 0xFFFFFFFFu, m_defTrBufStart = 0xFFFFFFFFu, m_defTrBufSize = 0xFFFFFFFFu;
  CExtFlashDatHandler m_extFlashDb;
  BOOL m_extFlashLocated = FALSE;
  CRelPathHelper m_relPath;
  // ---- modules and the flash interface ----
  std::vector<CoFlashMod*> m_flashMods;  // one reference each, in creation order
  CFlashIntf* m_flashIntf = nullptr;     // owned
  BOOL m_ownTargIntf = FALSE;
  // ---- program file ----
  CKorvanProgFile m_progFile;
  // ---- options ----
  ULONG m_checksumMode = 0;
  ULONG m_autoStartProgAfterDownload = 0;
  ULONG m_autoCloseExecCmdDialog = 0;
  ULONG m_allowOverwrite = 0;
  ULONG m_ignoreErrorsInHexFiles = 0;
  ULONG m_ignoreReadMemErrors = 0;
  ULONG m_ignoreMappingErrors = 0;
  ULONG m_hideOnMulticoreLoad = 0;
  // ---- jobs ----
  SectionList::CSectionList m_changedRanges;
  std::atomic<CoFlashMod*> m_jobModule{nullptr};  // the module a whole-target job works on
  // ---- events and log ----
  CZEBLogListWrapper m_logList;
  // The command target of the host: the dialog command handler; its view server is the host
  // object of Init (cleared at Cleanup).
  CKorvanGuiItemList m_guiItems;
  // Advised on the host object while embedded.
  CKorvanPatternSink m_patternSink{*this};
  platform::DispEventSource m_korvanEvents{this, DIID__DZEBKorvanEvents};
};

// How the server's about box is shown over a module's version resource: the box's result, -1
// when it could not be shown. The user-interface layer installs it (InstallKorvanDialogHooks);
// without it there is no display and the box cannot be shown. Returns the hook installed before.
using KorvanAboutBoxHook = INT_PTR (*)(HWND parent, HINSTANCE module);
KorvanAboutBoxHook SetKorvanAboutBoxHook(KorvanAboutBoxHook hook);
