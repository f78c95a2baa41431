// CoOstrelV2TargIntf, the target interface of the 16-bit family ("KRV.OstrelV2TargIntf.4.5",
// ostreltarg.so): the outer object of an aggregate over the generic target interface
// "KRV.TargIntf.4.5" (TargIntfBaseImpl). It answers the family interfaces of the OstrelV2 core:
// component initialisation and clean-up, connect, disconnect, test and reset over the device
// access port (CZanOstrelV2TargetPort) with the retry loop around every port access, memory by
// value, list and block, the CRC, registers, register banks and the monitor extension, and the
// memory access objects it hands out as services; every other interface is the inner object's.
//
//   ComPtr<IZEBComponent> component;                     // KRV.OstrelV2TargIntf.4.5 by ProgID
//   component->Init(coreDescription, empty, host);        // the inner object calls Init
//   managed->Connect(1);                                  // ... Connect creates the port
//   component->Cleanup();                                 // Detach
//
// The members are grouped by concern in their own files:
//   OstrelV2TargIntf.cpp            creation, services, component operations, Init and clean-up
//   OstrelV2TargIntfConnection.cpp  port, connect, disconnect, test, reset, setup apply, retry loop
//   OstrelV2TargIntfMemory.cpp      memory, registers, register banks, monitor extension, CoMemAccess
//   OstrelV2TargIntfRun.cpp         run control, halt evaluation, user streams, breakpoints, TTF,
//                                   the trigger dialog
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "framework/header/ZEBCompSetupImpl.h"
#include "interfaces/ZEBArmTrace.h"
#include "interfaces/ZEBMemAccess.h"
#include "interfaces/ZEBMemoryMap.h"
#include "interfaces/ZEBMonExt.h"
#include "interfaces/ZEBPravCfg.h"
#include "interfaces/ZEBTargIntfArch.h"
#include "interfaces/ZEBTargIntfBrp.h"
#include "interfaces/ZEBTtfCtrl.h"
#include "targintf/common/TargIntfBaseImpl.h"
#include "targintf/common/ZEBPllCalcWrapper.h"
#include "targintf/ostrel/OstrelV2PravCfg.h"
#include "targintf/ostrel/OstrelV2TargIntfGui.h"
#include "targintf/ostrel/Setup.h"
#include "targintf/ostrel/ZanOstrelV2TargetPort.h"

class CoOstrelV2TargIntf;

KRV_DEFINE_GUID(CLSID_ZEBOstrelV2TargIntf, "25FD099D-1488-4B01-A581-85146AB1AD14");
inline constexpr const char* kOstrelV2TargIntfProgId = "KRV.OstrelV2TargIntf.4.5";
inline constexpr const char* kOstrelV2TargIntfName = "OstrelV2TargIntf";
inline constexpr const char* kOstrelV2TargIntfDescription = "KRV OstrelV2 JTAG/PRAV Target Interface";
inline constexpr const char* kOstrelV2TargIntfVersion = "2.9.5";
inline constexpr const char* kOstrelV2TargIntfProduct = "OstrelV2 JTAG/PRAV Target Interface";

// The services the object answers through IOuterServiceProvider: the memory access objects.
KRV_DEFINE_GUID(SID_OstrelMemAccessPath0, "8B925F11-9638-46C6-B907-7B2C772A5500");
KRV_DEFINE_GUID(SID_OstrelMemAccessPath1, "8998B930-DD4E-4539-AEB2-F54FFC0DDC7A");

// The family's own in-process interface; the object's plain members serve it.
struct IOstrelV2TargIntf : IUnknown {};
KRV_INTERFACE_IID(IOstrelV2TargIntf, "21980074-6DC0-4C34-8887-E5512CA5AA67")

// The memory access object of one path (0 or 1): block reads and writes through the owner's
// MemAccess_Read / MemAccess_Write under the object's lock; E_FAIL once detached.
class CoMemAccess : public platform::ObjectRoot, public IZebMemAccess {
 public:
  DECLARE_NOT_AGGREGATABLE(CoMemAccess)
  BEGIN_COM_MAP(CoMemAccess)
  COM_INTERFACE_ENTRY(IZebMemAccess)
  END_COM_MAP()

  // The owner is not counted: it detaches the object before it goes.
  void Attach(CoOstrelV2TargIntf* owner, DWORD path);
  void Detach();

  HRESULT Read(ULONG address, ULONG count, BYTE* buffer) override;
  HRESULT Write(ULONG address, ULONG count, const BYTE* buffer) override;

 private:
  CoOstrelV2TargIntf* m_pOwner = nullptr;
  DWORD m_dwPath = 0;
};

// The filter of the controller's cached program window (0x00800000, 2 MiB): every access goes to
// the target interface's own memory operations 0x00400000 higher, the uncached alias. It lives
// inside its handler (AddRef answers 1, Release 0).
class CIcacheAccessFilter : public IZEBMemoryAccessFilter {
 public:
  static constexpr ULONG kOffset = 0x00400000;

  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 0; }

  HRESULT WriteMem(ULONG mode, ULONG address, ULONG value, ULONG mask) override;
  HRESULT ReadMem(ULONG mode, ULONG address, ULONG* value) override;
  HRESULT WriteMemMulti(ULONG mode, ULONG count, const ULONG* addresses, const ULONG* values,
                        IUnknown* progress) override;
  HRESULT ReadMemMulti(ULONG mode, ULONG count, const ULONG* addresses, ULONG* values, IZEBFlagArray* flags) override;
  HRESULT WriteBlock(ULONG mode, ULONG start, ULONG count, const BYTE* data, IUnknown* progress) override;
  HRESULT ReadBlock(ULONG mode, ULONG start, ULONG count, BYTE* data, IZEBFlagArray* flags) override;

  // The memory operations the filter forwards to (null: reads answer zeros, writes nothing).
  void SetMemAccess(ITargIntfMemAccess* memory) { m_pMemAccess = memory; }

 private:
  platform::ComPtr<ITargIntfMemAccess> m_pMemAccess;
};

// The instruction-cache handler: the generic object's filter list and the object's own memory
// operations; the filter is installed at every connect and removed at every disconnect.
struct COstrelIcacheHandler {
  static constexpr ULONG kWindowStart = 0x00800000, kWindowSize = 0x00200000, kWindowEnd = 0x009FFFFF;

  BOOL Init(ITargIntfBase* base, ITargIntfMemAccess* memory);
  void Install();
  void Remove();
  void Release();
  BOOL IsInitialised() const { return m_pFilters && m_pMemAccess; }

  platform::ComPtr<IZEBHandleMemoryFilter> m_pFilters;
  platform::ComPtr<ITargIntfMemAccess> m_pMemAccess;
  CIcacheAccessFilter m_filter;
  ULONG m_cookie = 0;
};

class CoOstrelV2TargIntf : public platform::ObjectRoot,
                           public ISupportErrorInfo,
                           public ITargIntfComponent,
                           public ITargIntfConnection,
                           public ITargIntfMemAccess,
                           public ITargIntfUserApp,
                           public ITargIntfMonExt,
                           public ITargIntfOv2RegBank,
                           public ITargIntfCommDev,
                           public ITargIntfBreakpoints,
                           public ITargIntfHWCodeBreakpoints,
                           public ITargIntfDataBreakpoints,
                           public IZEBTtfCtrl,
                           public IZEBTargIntfTriggerDlg,
                           public IZEBHandlePeripheralSuspend,
                           public ITargIntfGetCompSetup,
                           public ITargIntfGetPravCfg,
                           public ITargIntfGetSuspendCfg,
                           public ITargIntfDownloadEvents,
                           public ITargIntfCompSetupDlg,
                           public ITargIntfRegAccess2,
                           public IOuterServiceProvider,
                           public TargIntfBaseImpl<CoOstrelV2TargIntf, IOstrelV2TargIntf> {
 public:
  DECLARE_NOT_AGGREGATABLE(CoOstrelV2TargIntf)

  BEGIN_COM_MAP(CoOstrelV2TargIntf)
  COM_INTERFACE_ENTRY(ITargIntfComponent)
  COM_INTERFACE_ENTRY(ITargIntfConnection)
  COM_INTERFACE_ENTRY(ITargIntfMemAccess)
  COM_INTERFACE_ENTRY(ITargIntfUserApp)
  COM_INTERFACE_ENTRY(ITargIntfMonExt)
  COM_INTERFACE_ENTRY(ITargIntfOv2RegBank)
  COM_INTERFACE_ENTRY(ITargIntfCommDev)
  COM_INTERFACE_ENTRY(ITargIntfBreakpoints)
  COM_INTERFACE_ENTRY(ITargIntfHWCodeBreakpoints)
  COM_INTERFACE_ENTRY(ITargIntfDataBreakpoints)
  COM_INTERFACE_ENTRY(IZEBTtfCtrl)
  COM_INTERFACE_ENTRY(IZEBTargIntfTriggerDlg)
  COM_INTERFACE_ENTRY(IOstrelV2TargIntf)
  COM_INTERFACE_ENTRY(IZEBHandlePeripheralSuspend)
  COM_INTERFACE_ENTRY(ITargIntfGetCompSetup)
  COM_INTERFACE_ENTRY(ITargIntfGetPravCfg)
  COM_INTERFACE_ENTRY(ITargIntfGetSuspendCfg)
  COM_INTERFACE_ENTRY(ITargIntfDownloadEvents)
  COM_INTERFACE_ENTRY(IOleCommandTarget)
  COM_INTERFACE_ENTRY(ITargIntfCompSetupDlg)
  COM_INTERFACE_ENTRY(ITargIntfRegAccess2)
  COM_INTERFACE_ENTRY(IOuterServiceProvider)
  COM_INTERFACE_ENTRY_AGGREGATE_BLIND(m_pInner.Get())
  END_COM_MAP()

  // The object's messages (res/OstrelV2TargIntf.rc).
  enum : UINT {
    IDS_OV2_RUNNING = 16645,
    IDS_OV2_WRITE_BLOCK = 16656,
    IDS_OV2_READ_BLOCK = 16657,
    IDS_OV2_NO_SETUP_OBJECT = 16699,
    IDS_OV2_NO_INFO_OBJECT = 16700,
    IDS_OV2_NO_PRAV_HANDLER = 17165,
    IDS_OV2_INFO_QUERY = 17166,
    IDS_OV2_EXT_SEQ_CORRECTION = 17167,
    IDS_OV2_PRAV_PREPARE = 17168,
    IDS_OV2_RUN_STATE_UNKNOWN = 17183,
    IDS_OV2_RECONNECTED = 17184,
    IDS_OV2_TARGET_TEXT = 104,
  };
  // Status codes of the memory operations.
  static constexpr HRESULT kNotDone = 0x40400, kPartlyDone = 0x40402;
  // Internal error: an operation that needs the port found none.
  static constexpr DWORD kNoPort = 0x01000001;
  // Internal errors of the user-stream transfers: the stream took fewer bytes than the port gave,
  // gave fewer than it announced.
  static constexpr DWORD kStreamTookLess = 0x01000002, kStreamGaveLess = 0x01000003;
  // Status codes of the run control: started while running, breakpoints not all set.
  static constexpr HRESULT kAlreadyRunning = 0x40403, kBreakpointsNotSet = 0x40404;
  // The TTF capability word.
  static constexpr DWORD kTtfCapabilities = 0x8302;

  CoOstrelV2TargIntf();
  ~CoOstrelV2TargIntf();
  HRESULT FinalConstruct();
  void FinalRelease();

  // ---- ISupportErrorInfo, IOuterServiceProvider ----
  HRESULT InterfaceSupportsErrorInfo(REFIID iid) override;
  HRESULT QueryService(REFGUID service, REFIID iid, void** object) override;

  // ---- ITargIntfComponent ----
  HRESULT Init() override;
  HRESULT Detach() override;  // Cleanup
  HRESULT SetLogLevel(ULONG level, IZEBLogSink* sink) override;
  HRESULT LogLevelChanged(ULONG level) override;
  HRESULT SetErrorInfoSink(IZEBErrorInfoSink* sink) override;
  HRESULT ShowSetup(HWND, LONG) override { return E_NOTIMPL; }
  HRESULT RestoreSettings(IUnknown* guiFrame, IUnknown* workspace) override;
  HRESULT StoreSettings(IUnknown*, IUnknown*) override { return StoreGuiSettings(); }
  HRESULT QueryCapability(ULONG, ULONG*) override { return S_FALSE; }
  HRESULT WriteReport(IUnknown* file, LONG flags) override;
  HRESULT GetVersion(IZEBVersionInfo** info, BSTR* text) override;

  // ---- ITargIntfConnection (OstrelV2TargIntfConnection.cpp) ----
  HRESULT Connect(LONG option) override;
  HRESULT Disconnect() override;
  HRESULT TestConnection() override;
  HRESULT ResetTarget() override;

  // ---- ITargIntfMemAccess (OstrelV2TargIntfMemory.cpp) ----
  HRESULT WriteMem(ULONG mode, ULONG address, ULONG value, ULONG mask) override;
  HRESULT ReadMem(ULONG mode, ULONG address, ULONG* value) override;
  HRESULT WriteMemMulti(ULONG mode, ULONG count, const ULONG* addresses, const ULONG* values,
                        IUnknown* results) override;
  HRESULT ReadMemMulti(ULONG mode, ULONG count, const ULONG* addresses, ULONG* values, IZEBFlagArray* results) override;
  HRESULT WriteBlock(ULONG mode, ULONG start, ULONG count, const BYTE* data, IUnknown* flags) override;
  HRESULT ReadBlock(ULONG mode, ULONG start, ULONG count, BYTE* data, IZEBFlagArray* progress) override;
  HRESULT FillBlock(ULONG mode, ULONG start, ULONG count, ULONG pattern) override;
  HRESULT CopyBlock(ULONG mode, ULONG source, ULONG destination, ULONG count) override;
  HRESULT CalcCRC(ULONG mode, ULONG start, ULONG count, ULONG* checksum) override;

  // ---- ITargIntfRegAccess2: registers by address (bit 31: register space) ----
  HRESULT ReadRegister(ULONG width, ULONG address, ULONG* value) override;
  HRESULT WriteRegister(ULONG width, ULONG address, ULONG value) override;

  // ---- ITargIntfUserApp (OstrelV2TargIntfRun.cpp) ----
  HRESULT Start(ULONG address, LONG userBreakpoints) override;  // StartUserApp
  HRESULT Break() override;                                     // BreakUserApp
  HRESULT Check() override;                                     // CheckUserApp
  HRESULT SingleStep(ULONG address) override;
  HRESULT UpdateBreakpoints(LONG userBreakpoints) override;

  // ---- ITargIntfBreakpoints, ITargIntfHWCodeBreakpoints, ITargIntfDataBreakpoints ----
  HRESULT CheckSwBreakpoint(ULONG, ULONG) override { return S_OK; }
  HRESULT SetSwBreakpoint(ULONG address, ULONG type, ULONG* saved) override;
  HRESULT ClearSwBreakpoint(ULONG address, ULONG type, ULONG saved) override;
  HRESULT Reserved(ULONG) override { return E_NOTIMPL; }
  HRESULT CommitBreakpoints() override { return S_OK; }
  HRESULT SetHwCodeBreakpoint(ULONG address, ULONG type, ULONG* handle) override;
  HRESULT RemoveHwCodeBreakpoint(ULONG) override { return S_OK; }
  HRESULT IsHwBreakpointHit(ULONG handle) override;
  HRESULT ReservedHwCode() override { return S_OK; }
  HRESULT SetDataBreakpoint(ULONG start, ULONG end, ULONG value, ULONG mask, ULONG type, ULONG* handle) override;
  HRESULT RemoveDataBreakpoint(ULONG) override { return S_OK; }
  HRESULT IsDataBreakpointHit(ULONG kind) override;
  HRESULT ReservedData() override { return S_OK; }

  // ---- IZEBTtfCtrl: enable, active, address text, event mask, capabilities ----
  HRESULT SetTtfRequested(LONG on) override;
  HRESULT GetTtfActive(LONG* on) override;
  HRESULT SetTtfAddress(const char* text) override;
  HRESULT GetTtfAddress(BSTR* text) override;
  HRESULT ResolveTtfAddress(ULONG* address) override;
  HRESULT SetTtfFlags(ULONG mask) override;
  HRESULT GetTtfFlags(ULONG* mask) override;
  HRESULT GetTtfStatus(ULONG* capabilities) override;

  // ---- IZEBTargIntfTriggerDlg ----
  HRESULT ShowTriggerDialog(HWND parent, LONG* changed) override;

  // ---- ITargIntfOv2RegBank, ITargIntfMonExt ----
  HRESULT ReadRegBank(LONG bank, USHORT* words) override;
  HRESULT WriteRegBank(LONG bank, const USHORT* words) override;
  HRESULT StartMonExt(ULONG start, ULONG bytes, void* params, ULONG flags) override;  // ExecMonExt
  HRESULT GetMonExtResult(ULONG bytes, void* buffer, ULONG timeout, ULONG* count) override;

  // ---- ITargIntfCommDev: the setup model's three communication-device values ----
  HRESULT GetCommDevSerialNumber(ULONG* value) override;
  HRESULT GetCommDev(IUnknown** device) override;
  HRESULT GetChannel(LONG* channel) override;

  // ---- ITargIntfGetCompSetup, ITargIntfDownloadEvents ----
  HRESULT GetCompSetup(IDispatch** setup) override;
  HRESULT GetCompInfo(IDispatch** info) override;
  HRESULT OnPatternStart() override { return S_OK; }
  HRESULT OnPatternStop() override;

  // ---- the setup sheet, the PRAV configuration, peripheral suspend (OstrelV2TargIntfGui.cpp) ----
  HRESULT PrepareSetup(HWND parent) override { return CreateSetupDialog(parent); }
  HRESULT ShowSetup(HWND) override { return RunSetupDialog(0); }
  HRESULT ApplySetup(tagTargIntfSetupApply* apply) override {
    return ApplySetupDialog(apply ? &apply->apply : nullptr);
  }
  HRESULT SaveSetup(DIZEBStorage* storage) override { return StoreSetupDialog(storage); }
  HRESULT CreateSetupDialog(HWND parent);
  HRESULT RunSetupDialog(LONG);
  HRESULT ApplySetupDialog(LONG* reconnect);
  HRESULT StoreSetupDialog(IUnknown* storage);
  // The device access setup dialog on a setup model (the general page's "Setup").
  BOOL ShowZanSetupDialog(CSetup& setup, HWND parent);
  HRESULT GetPravCfg(IUnknown** object) override;
  HRESULT GetSuspendCfg(IUnknown** object) override;
  HRESULT ShowSuspendDialog(HWND parent) override;
  HRESULT IsSuspendSupported() override { return m_bFennic ? S_OK : S_FALSE; }
  BOOL IsTargetAttached();
  BOOL ApplySuspendConfig();
  // IOleCommandTarget: the menu commands of the GUI item list.
  HRESULT QueryStatus(const GUID* group, ULONG count, OLECMD* commands, OLECMDTEXT* text) override;
  HRESULT Exec(const GUID* group, DWORD command, DWORD options, VARIANT* in, VARIANT* out) override;
  COstrelV2TargIntfGuiItemList& GuiItemList() { return m_guiItemList; }
  COstrelV2PravCfgWrapper& PravMaster() { return m_pravMaster; }
  COstrelV2PravCfgWrapper& PravRun() { return m_pravRun; }
  CSetup& WorkingSetup() { return m_workingSetup; }
  OstrelV2::CSetupDlg* SetupSheet() const { return m_pSetupSheet; }

  // ---- for the memory access objects and the tests ----
  HRESULT MemAccess_Read(DWORD path, DWORD start, DWORD count, BYTE* buffer);
  HRESULT MemAccess_Write(DWORD path, DWORD start, DWORD count, const BYTE* buffer);
  CSetup* Setup() const { return m_pSetup ? &m_pSetup->Collection() : nullptr; }
  CInfo* Info() const { return m_pInfo ? &m_pInfo->Collection() : nullptr; }
  CZanOstrelV2TargetPort* Port() const { return m_pPort.get(); }
  BOOL IsFennic() const { return m_bFennic; }
  BOOL ShowHiddenPages() const { return m_bShowHiddenPages; }
  const std::string& PravName() const { return m_strPravName; }
  CZEBPllCalcWrapper& PllCalc() { return m_pllCalc; }
  COstrelIcacheHandler& IcacheHandler() { return m_icache; }
  // Pauses of the retry loop (tests count them).
  std::function<void(DWORD)> m_sleep;
  BOOL IsRunStateUnknown() const { return m_bRunStateUnknown; }
  BOOL IsBreakPending() const { return m_bBreakPending; }

  // ---- connection helpers (OstrelV2TargIntfConnection.cpp) ----
  BOOL CreatePort();
  void ClosePort();
  BOOL ApplySetupChanges();
  void SetupTimeMeasurement();
  void ResetTimeMeasurement();
  void ReadClock(BOOL* changed);
  void UpdateRegisterBankFlag();
  // The port's reduced-JTAG-clock state against the last one reported.
  void CheckJtagClock();
  // The power mode of a running controller from "CurrentIoinfo" (low four bits) when it changed.
  void ReportPowerMode();
  // The synchronisation signals: after a connect the generic object learns whether the controller
  // supports them and the port gets the settings; before a start the changed settings go again.
  void ConfigureSyncSignals();
  BOOL ApplySyncSignals();
  // The retry loop around one port operation: attempts "MaxAccRetry" + 1; the operation gets the
  // retry marker (bit 15 of its mode) from the second attempt on.
  template <class Op>
  BOOL Retry(Op&& op);

 private:
  HRESULT InitSteps();
  void CleanupSteps();
  BOOL CreateMemAccessObjects();
  void ReleaseMemAccessObjects();
  // Init's PRAV configuration (master wrapper) and its release at clean-up.
  HRESULT CreatePravCfg(DIZEBStorage* workspace);
  void ReleasePravCfg();
  void DeleteSetupSheet();

  // ---- memory (OstrelV2TargIntfMemory.cpp) ----
  HRESULT Prologue();
  HRESULT LostConnection();
  BOOL IsHaltedNow();
  BOOL IsRunningNow();
  BOOL IsBlockedWhileRunning();

  // ---- run control (OstrelV2TargIntfRun.cpp) ----
  HRESULT StartCore(ULONG address, LONG userBreakpoints, BOOL step);
  HRESULT EvaluateHalt(BOOL stepped, BOOL userBreak);
  BOOL SyncSimio(BOOL suppressMessages);
  BOOL TransferToHost();
  BOOL TransferToTarget();
  // The TTF address text as a number, else as a symbol.
  BOOL ResolveTtf(ULONG* address);
  // The run copy becomes a fresh clone of the master (none when there is no master).
  void CloneRunCopy();
  // The kind of the data breakpoint the port's debug status reports: 0-2 an equal comparator,
  // 3 the range comparator, -1 none.
  LONG DataHitKind() const;

  platform::ComPtr<ZEBCompSetupImpl<CSetup>> m_pSetup;
  platform::ComPtr<ZEBCompInfoImpl<CInfo>> m_pInfo;
  std::unique_ptr<CZanOstrelV2TargetPort> m_pPort;
  DWORD m_dwPortKind = 0;
  DWORD m_dwSuspCaps = 0;
  BOOL m_bShowHiddenPages = FALSE;
  BOOL m_bAllowPtm = FALSE;
  BOOL m_bFennic = FALSE;
  BOOL m_bBreakPending = FALSE;
  BOOL m_bRunStateUnknown = FALSE;
  BOOL m_bTtfEnable = FALSE;
  BOOL m_bTtfActive = FALSE;
  std::string m_strTtfAddress;
  DWORD m_dwTtfEventMask = 0;
  BOOL m_bReducedJtagClock = FALSE;
  DWORD m_dwTtfCaps = 0;
  std::string m_strPravName;
  CZEBPllCalcWrapper m_pllCalc;
  platform::ComPtr<CoMemAccess> m_pMemAccess[2];
  platform::ComPtr<IUnknown> m_pHost;
  COstrelIcacheHandler m_icache;
  COstrelV2PravCfgWrapper m_pravMaster;
  COstrelV2PravCfgWrapper m_pravRun;
  COstrelV2TargIntfGuiItemList m_guiItemList;
  CSetup m_workingSetup;
  OstrelV2::CSetupDlg* m_pSetupSheet = nullptr;
};

template <class Op>
BOOL CoOstrelV2TargIntf::Retry(Op&& op) {
  CSetup* setup = Setup();
  CInfo* info = Info();
  const DWORD attempts = (setup ? setup->m_maxAccRetry.GetItemValue() : 0) + 1;
  const DWORD delay = setup ? setup->m_accRetryDelay.GetItemValue() : 0;
  BOOL done = FALSE;
  for (DWORD attempt = 0; attempt < attempts; ++attempt) {
    done = op(attempt ? 0x8000u : 0u);
    if (done) break;
    if (info) info->m_accessErrorCounter.SetItemValue(info->m_accessErrorCounter.GetItemValue() + 1);
    if (delay) m_sleep(delay);
  }
  return done;
}
