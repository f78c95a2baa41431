// CoCortexTargIntf, the Cortex target interface "KRV.ArmjtagIntf.4.5": a family target interface
// that aggregates the generic target interface "KRV.TargIntf.4.5" and answers the family
// interfaces for ARM Cortex cores. It owns the setup and the information objects, the one target
// port (the device access port, created at the first connect), the register-context port and
// the trigger resources; every other interface is the inner object's.
//
//   ComPtr<IZEBComponent> component;                       // KRV.ArmjtagIntf.4.5 by ProgID
//   component->Init(coreDescription, empty, host);          // the inner object calls InitComponent
//   managed->Connect(1);                                    // ... Connect creates the port
//   component->Cleanup();                                   // CleanupComponent, the port closed
//
// The members are grouped by concern in their own files:
//   CortexTargIntf.cpp            creation, aggregation, component life cycle, capabilities, port
//   CortexTargIntfConnection.cpp  connection, reset, run control, user streams
//   CortexTargIntfMemory.cpp      memory, registers, monitor extensions, small queries
//   CortexTargIntfBreakpoints.cpp software breakpoints
#pragma once

#include <map>
#include <memory>
#include <string>

#include "components/targintf/zanclient/ZanSetup.h"
#include "framework/commands/BasicOleTarCmdClass.h"
#include "framework/header/ZEBCompSetupImpl.h"
#include "framework/header/ZEBDiagHelper.h"
#include "interfaces/ZEBArmTrace.h"
#include "interfaces/ZEBSyncSig.h"
#include "interfaces/ZEBTargIntfBrp.h"
#include "interfaces/ZEBTargIntfFamily.h"
#include "interfaces/ZEBUserStream.h"
#include "platform/com/Com.h"
#include "platform/com/StdInterfaces.h"
#include "targintf/arm/CortexContextPort.h"
#include "targintf/arm/CortexTriggerResources.h"
#include "targintf/arm/Setup.h"
#include "targintf/common/TargIntfBaseImpl.h"
#include "targintf/common/ZEBInstructionPointerTraceImpl.h"

class CArmjtagPort;
class CCortexHwTriggerResources;
class CSetupDlg;
class CZEBCoreInfoWrapper;
class CZEBMcuInfoWrapper;

// The family interface of the Cortex object itself.
struct ICortexTargIntf : IUnknown {
  // The object's ITargIntfComponent, no reference added.
  virtual ITargIntfComponent* GetComponent() = 0;
  virtual HRESULT QueryCommandStatus(const GUID* group, ULONG count, OLECMD* commands, OLECMDTEXT* text) = 0;
  virtual HRESULT ExecCommand(const GUID* group, DWORD command, DWORD options, VARIANT* in, VARIANT* out) = 0;
};
KRV_INTERFACE_IID(ICortexTargIntf, "C77557AA-6A10-447E-A83A-C33250276409")

// The byte order of the core: 1 little endian, 2 big endian.
struct IZebEndian2 : IUnknown {
  virtual HRESULT GetEndian(ULONG reserved, ULONG* endian) = 0;
};
KRV_INTERFACE_IID(IZebEndian2, "09587A7E-E6EE-4C6B-966E-B17FC8336833")

KRV_DEFINE_GUID(CLSID_ZEBCortexTargIntf, "80D9F2B8-42DC-47E2-8F6F-D3FFE8E58A41");
inline constexpr const char* kCortexTargIntfProgId = "KRV.ArmjtagIntf.4.5";
inline constexpr const char* kCortexTargIntfName = "ArmjtagIntf";
inline constexpr const char* kCortexTargIntfDescription = "Cortex JTAG Target Interface";
inline constexpr const char* kCortexTargIntfVersion = "2.5.10";

// The command group of the object's menu commands.
KRV_DEFINE_GUID(CMDGROUP_CortexTargIntf, "B5B2F2A7-009A-4881-A07C-475DE308F147");
// The local command ids of the two menu commands.
enum : ULONG { kCortexCmdTriggerSetup = 3, kCortexCmdTargetSetup = 6 };

// The command handler of the object: the host's menu commands. Its container holds one command
// handler (CCortexTargIntfDlgHandler, CortexTargIntfGui.cpp) with the target interface setup and
// the trigger setup; the handler's own server is the object's controlling unknown.
class CCortexTargIntfGuiItemList : public CBasicOleTarCmdClass {
 public:
  CCortexTargIntfGuiItemList();
  // The controlling unknown, handed to the command handler (no reference).
  void SetOuter(IUnknown* outer);
  void SetHostUnknown(IUnknown* host) { m_pHost = host; }
  void Detach() { SetOuter(nullptr); }
  IUnknown* GetHost() const { return m_pHost.Get(); }

 private:
  platform::ComPtr<IUnknown> m_pHost;
};

// How the object creates its inner object (tests hand in their own).
using CortexInnerCreator = HRESULT (*)(IUnknown* outer, IUnknown** inner);
void SetCortexInnerCreator(CortexInnerCreator creator);
// How InitComponent creates the trigger resources of a core (null: CreateCortexCoreTriggers).
using CortexTriggerResourcesFactory = std::unique_ptr<CCortexTriggerResources> (*)(const CortexCoreKind& kind,
                                                                                  CInfo& info);
void SetCortexTriggerResourcesFactory(CortexTriggerResourcesFactory factory);

class CoCortexTargIntf : public platform::ObjectRoot,
                         public ISupportErrorInfo,
                         public ITargIntfComponent,
                         public ITargIntfConnection,
                         public ITargIntfMemAccess,
                         public ITargIntfUserApp,
                         public ITargIntfMonExt,
                         public ITargIntfBreakpoints,
                         public ITargIntfGetCompSetup,
                         public IZebEndian2,
                         public ITargIntfRegAccess,
                         public ITargIntfCommDev,
                         public ITargIntfDownloadEvents,
                         public ITargIntfStateAfterReset,
                         public ITargIntfHWCodeBreakpoints,
                         public ITargIntfDataBreakpoints,
                         public IZEBArmEtmAccess,
                         public IZEBArmEtbAccess,
                         public IZebTraceResourceAllocator,
                         public ITargIntfSyncGroupHandling,
                         public ITargIntfRunCtrlCoreSyncHelper,
                         public ITargIntfCompSetupDlg,
                         public IZEBTargIntfTriggerDlg,
                         public ICortexTargIntf,
                         public IOleCommandTarget,
                         public ZEBInstructionPointerTraceImpl<CoCortexTargIntf>,
                         public TargIntfInnerInterfaces {
 public:
  DECLARE_NOT_AGGREGATABLE(CoCortexTargIntf)

  BEGIN_COM_MAP(CoCortexTargIntf)
    COM_INTERFACE_ENTRY(ITargIntfComponent)
    COM_INTERFACE_ENTRY(ITargIntfConnection)
    COM_INTERFACE_ENTRY(ITargIntfMemAccess)
    COM_INTERFACE_ENTRY(ITargIntfUserApp)
    COM_INTERFACE_ENTRY(ITargIntfMonExt)
    COM_INTERFACE_ENTRY(ITargIntfBreakpoints)
    COM_INTERFACE_ENTRY(ICortexTargIntf)
    COM_INTERFACE_ENTRY(IOleCommandTarget)
    COM_INTERFACE_ENTRY(ITargIntfGetCompSetup)
    COM_INTERFACE_ENTRY(IZebEndian2)
    COM_INTERFACE_ENTRY(ITargIntfRegAccess)
    COM_INTERFACE_ENTRY(ITargIntfCommDev)
    COM_INTERFACE_ENTRY(ITargIntfDownloadEvents)
    COM_INTERFACE_ENTRY(ITargIntfStateAfterReset)
    COM_INTERFACE_ENTRY(ITargIntfHWCodeBreakpoints)
    COM_INTERFACE_ENTRY(ITargIntfDataBreakpoints)
    COM_INTERFACE_ENTRY(IZEBArmEtmAccess)
    COM_INTERFACE_ENTRY(IZEBArmEtbAccess)
    COM_INTERFACE_ENTRY(IZebTraceResourceAllocator)
    COM_INTERFACE_ENTRY(ITargIntfSyncGroupHandling)
    COM_INTERFACE_ENTRY(ITargIntfRunCtrlCoreSyncHelper)
    COM_INTERFACE_ENTRY(ITargIntfCompSetupDlg)
    COM_INTERFACE_ENTRY(IZEBTargIntfTriggerDlg)
    COM_INTERFACE_ENTRY(IZEBIPTrace)
    COM_INTERFACE_ENTRY(ISupportErrorInfo)
    COM_INTERFACE_ENTRY_AGGREGATE_BLIND(m_pInner.Get())
  END_COM_MAP()

  CoCortexTargIntf();
  ~CoCortexTargIntf();

  HRESULT FinalConstruct();
  void FinalRelease();

  // ---- ISupportErrorInfo ----
  HRESULT InterfaceSupportsErrorInfo(REFIID iid) override;

  // ---- ITargIntfComponent ----
  HRESULT Init() override;  // InitComponent
  HRESULT Detach() override;  // CleanupComponent
  HRESULT SetLogLevel(ULONG level, IZEBLogSink* sink) override;
  HRESULT LogLevelChanged(ULONG level) override;
  HRESULT SetErrorInfoSink(IZEBErrorInfoSink* sink) override;
  HRESULT ShowSetup(HWND parent, LONG flag) override;
  HRESULT RestoreSettings(IUnknown* guiFrame, IUnknown* workspace) override;
  HRESULT StoreSettings(IUnknown* guiFrame, IUnknown* workspace) override;
  HRESULT QueryCapability(ULONG id, ULONG* value) override;
  HRESULT WriteReport(IUnknown* file, LONG flags) override;
  HRESULT GetVersion(IZEBVersionInfo** info, BSTR* text) override;

  // ---- ITargIntfConnection ----
  HRESULT Connect(LONG option) override;
  HRESULT Disconnect() override;
  HRESULT TestConnection() override;
  HRESULT ResetTarget() override;

  // ---- ITargIntfUserApp ----
  HRESULT Start(ULONG address, LONG userBreakpoints) override;
  HRESULT Break() override;
  HRESULT Check() override;
  HRESULT SingleStep(ULONG address) override;
  HRESULT UpdateBreakpoints(LONG userBreakpoints) override;

  // ---- ITargIntfStateAfterReset, ITargIntfDownloadEvents ----
  HRESULT GetStateAfterReset() override;
  HRESULT OnPatternStart() override { return S_OK; }
  HRESULT OnPatternStop() override;

  // ---- ITargIntfMemAccess ----
  HRESULT WriteMem(ULONG mode, ULONG address, ULONG value, ULONG mask) override;
  HRESULT ReadMem(ULONG mode, ULONG address, ULONG* value) override;
  HRESULT WriteMemMulti(ULONG mode, ULONG count, const ULONG* addresses, const ULONG* values,
                        IUnknown* flags) override;
  HRESULT ReadMemMulti(ULONG mode, ULONG count, const ULONG* addresses, ULONG* values, IZEBFlagArray* flags) override;
  HRESULT WriteBlock(ULONG mode, ULONG start, ULONG count, const BYTE* data, IUnknown* flags) override;
  HRESULT ReadBlock(ULONG mode, ULONG start, ULONG count, BYTE* data, IZEBFlagArray* flags) override;
  HRESULT FillBlock(ULONG mode, ULONG start, ULONG count, ULONG pattern) override;
  HRESULT CopyBlock(ULONG mode, ULONG source, ULONG destination, ULONG count) override;
  HRESULT CalcCRC(ULONG mode, ULONG start, ULONG count, ULONG* checksum) override;

  // ---- ITargIntfRegAccess ----
  HRESULT GetRegister(const char* name, IUnknown* description, VARIANT* value) override;
  HRESULT SetRegister(const char* name, IUnknown* description, VARIANT value) override;

  // ---- ITargIntfMonExt ----
  HRESULT StartMonExt(ULONG entry, ULONG bytes, void* params, ULONG flags) override;
  HRESULT GetMonExtResult(ULONG bytes, void* buffer, ULONG timeout, ULONG* count) override;

  // ---- ITargIntfBreakpoints (software breakpoints) ----
  HRESULT CheckSwBreakpoint(ULONG address, ULONG flags) override;
  HRESULT SetSwBreakpoint(ULONG address, ULONG flags, ULONG* saved) override;
  HRESULT ClearSwBreakpoint(ULONG address, ULONG flags, ULONG saved) override;
  HRESULT Reserved(ULONG) override { return E_NOTIMPL; }
  HRESULT CommitBreakpoints() override { return S_OK; }

  // ---- ITargIntfHWCodeBreakpoints, ITargIntfDataBreakpoints (CortexTargIntfTrace.cpp) ----
  HRESULT SetHwCodeBreakpoint(ULONG address, ULONG type, ULONG* handle) override;
  HRESULT RemoveHwCodeBreakpoint(ULONG handle) override;
  HRESULT IsHwBreakpointHit(ULONG handle) override;
  HRESULT SetDataBreakpoint(ULONG start, ULONG end, ULONG value, ULONG mask, ULONG type, ULONG* handle) override;
  HRESULT RemoveDataBreakpoint(ULONG handle) override;
  HRESULT IsDataBreakpointHit(ULONG handle) override;
  HRESULT ReservedHwCode() override { return S_OK; }
  HRESULT ReservedData() override { return E_NOTIMPL; }

  // ---- IZEBArmEtmAccess, IZEBArmEtbAccess, IZebTraceResourceAllocator ----
  HRESULT GetEtm(ULONG index, ULONG* value) override;
  HRESULT SetEtm(ULONG index, ULONG value) override;
  HRESULT GetEtb(ULONG index, ULONG* value) override;
  HRESULT SetEtb(ULONG index, ULONG value) override;
  HRESULT GetEtbBlock(ULONG start, ULONG count, ULONG* buffer) override;
  HRESULT AllocProgramTraceTrigger(ULONG kind, ULONG address, ULONG, ULONG, ULONG* handle) override;
  HRESULT FreeProgramTraceTrigger(ULONG handle) override;
  HRESULT AllocDataTraceTrigger(ULONG kind, ULONG address, ULONG, ULONG, ULONG* handle) override;
  HRESULT FreeDataTraceTrigger(ULONG) override { return E_NOTIMPL; }
  HRESULT AllocDataTraceRange(ULONG start, ULONG end, ULONG, ULONG, ULONG* handle) override;
  HRESULT FreeDataTraceRange(ULONG) override { return E_NOTIMPL; }
  HRESULT UpdateResources() override;
  HRESULT Reserved10() override { return E_NOTIMPL; }
  HRESULT Reserved11() override { return E_NOTIMPL; }
  HRESULT CommitResources() override { return UpdateResources(); }

  // ---- ITargIntfSyncGroupHandling, ITargIntfRunCtrlCoreSyncHelper (CortexTargIntfSync.cpp) ----
  HRESULT CanSyncGo(LONG reserved) override;
  HRESULT CanSyncQuery(LONG) override { return E_FAIL; }
  HRESULT CanSyncBreak(LONG reserved) override;
  HRESULT PrepareSyncGo(LONG group, LONG kind) override;
  HRESULT ExecuteSyncGo(LONG group) override;
  HRESULT PrepareSyncBreak(LONG group) override;
  HRESULT ExecuteSyncBreak(LONG group) override;
  HRESULT UndoPrepareSync(LONG group) override;
  HRESULT SetRunCtrlGroupSyncObj(LONG group, IUnknown* object) override;
  HRESULT GetRunCtrlSyncObject(IUnknown** object) override;
  HRESULT CheckRunCtrlSync(IUnknown* object) override;

  // ---- ITargIntfGetCompSetup, IZebEndian2 ----
  HRESULT GetCompSetup(IDispatch** setup) override;
  HRESULT GetCompInfo(IDispatch** info) override;
  HRESULT GetEndian(ULONG reserved, ULONG* endian) override;

  // ---- ITargIntfCompSetupDlg: the setup sheet over a working copy (CortexTargIntfGui.cpp) ----
  HRESULT PrepareSetup(HWND parent) override { return CreateSetupDlg(parent); }
  HRESULT ShowSetup(HWND) override { return RunSetupDlg(0); }
  HRESULT ApplySetup(tagTargIntfSetupApply* apply) override { return ApplySetupDlg(apply ? &apply->apply : nullptr); }
  HRESULT SaveSetup(DIZEBStorage* storage) override { return StoreSetupDlg(storage); }
  HRESULT CreateSetupDlg(HWND parent);
  // S_OK when the sheet ended with OK, S_FALSE otherwise; E_FAIL without a sheet.
  HRESULT RunSetupDlg(LONG reserved);
  HRESULT ApplySetupDlg(LONG* reconnect);
  HRESULT StoreSetupDlg(IUnknown* storage);
  // The general page's device access settings: the working setup's through the generic object's
  // device access dialog; TRUE when it was confirmed.
  BOOL EditZanServerSettings(HWND parent);
  CSetup& WorkingSetup() { return m_workingSetup; }

  // ---- IZEBTargIntfTriggerDlg: the trigger dialog over a working copy of the trigger setup
  // (CortexTargIntfGui.cpp); OK copies it back and saves it into the workspace, the registers
  // follow at the next start, reset or breakpoint update. S_FALSE (changed 0) without OK or for
  // a core without a trigger setup.
  HRESULT ShowTriggerDialog(HWND parent, LONG* changed) override;
  CSetupDlg* SetupSheet() const { return m_pSetupSheet.get(); }
  CCortexTargIntfGuiItemList& GuiItemList() { return m_guiItemList; }

  // ---- ICortexTargIntf, IOleCommandTarget ----
  ITargIntfComponent* GetComponent() override { return this; }
  HRESULT QueryCommandStatus(const GUID* group, ULONG count, OLECMD* commands, OLECMDTEXT* text) override;
  HRESULT ExecCommand(const GUID* group, DWORD command, DWORD options, VARIANT* in, VARIANT* out) override;
  HRESULT QueryStatus(const GUID* group, ULONG count, OLECMD* commands, OLECMDTEXT* text) override;
  HRESULT Exec(const GUID* group, DWORD command, DWORD options, VARIANT* in, VARIANT* out) override;

  // ---- for the other parts of the object and the tests ----
  // The generic object's command section around operations a host calls on this object directly.
  BOOL BeginTargetAccess();
  void EndTargetAccess();
  CArmjtagPort* Port() const { return m_pPort.get(); }
  CSetup* Setup() const { return m_pSetup ? &m_pSetup->Collection() : nullptr; }
  CInfo* Info() const { return m_pInfo ? &m_pInfo->Collection() : nullptr; }
  CZEBDiagHelper& Diag() { return m_diag; }
  // The generic object's base interface (the instruction-pointer trace's source).
  ITargIntfBase* Base() const { return m_pBase.Get(); }
  const CortexCoreKind& CoreKind() const { return m_coreKind; }
  CCortexTriggerResources* TriggerResources() const { return m_pTriggers.get(); }
  BOOL IsSetHwBreakpointsByDefault() const { return m_bSetHwBreakpointsByDefault; }

  // Port creation and deletion (Connect creates the port when the setup asks for a new one).
  BOOL CreatePort();
  void DeletePort();

  // Writes the trigger register image through the port (FALSE and 17542 on failure).
  BOOL UpdateTriggerRegisters();
  // The trigger resources of this component's own kind; null for a core without them.
  CCortexHwTriggerResources* HwTriggers() const;
  // Takes a port made elsewhere (tests hand in their own) as if Connect had created it.
  void AdoptPort(std::unique_ptr<CArmjtagPort> port);
  // Frees what the multi-core synchronisation holds (the halt and restart connections).
  void FreeSyncResources();
  // A Cortex-M core runs Thumb code only: the type with the Thumb flag, which a Cortex-M request
  // without it gets with a warning.
  ULONG ThumbRule(ULONG type);

 private:
  // ---- creation and component life cycle (CortexTargIntf.cpp) ----
  BOOL OuterInit();
  void ReleaseInner();
  void DeclareCapabilities();
  void ReadFrameworkIni();
  void ReadTargetDatabase();
  void CreateCoreObjects();
  // The numeric entry of the controller, else of the core (controllerFirst), or the other way round.
  ULONG QueryNum(const char* name, ULONG defaultValue, bool controllerFirst);
  std::string QueryText(const char* name, bool controllerFirst);

  // ---- connection and run control (CortexTargIntfConnection.cpp) ----
  BOOL CopyOptionsFromMaster();
  BOOL CopyConnOptionFromMaster();
  BOOL CopyMasterValue(DIZEBCompSetup* master, const char* name);
  BOOL GetMasterSetup(platform::ComPtr<DIZEBCompSetup>& setup);
  BOOL HandleHwResetMode();
  void SetStartAddressFromReset(BOOL connect, DWORD option);
  void OnConnectedRunning(const char* allocationFailure,
                          const char* resolveFailure = "Resolving TriggerSetup symbols failed !");
  HRESULT StartCore(ULONG address, LONG userBreakpoints, BOOL step);
  HRESULT PollRunState(BOOL step);
  HRESULT OnUserAppHalted(BOOL step, BOOL breakRequested);
  void CheckInactiveState(BOOL* breakRequest);
  BOOL PumpUserStreamsOut();
  BOOL PumpUserStreamsIn();
  BOOL PrepareSimio(BOOL quiet);
  void AllocateTriggers(const char* failureText,
                        const char* resolveFailureText = "Resolving TriggerSetup symbols failed !");
  void FreeTriggers();
  BOOL IsRunning();
  BOOL IsMasterRunning();
  HRESULT NoPort();
  ULONG ReadPC();
  void Trace(DWORD above, int kind, const char* format, ...) __attribute__((format(printf, 4, 5)));

  // ---- trace registers and multi-core synchronisation (CortexTargIntfTrace.cpp, CortexTargIntfSync.cpp) ----
  HRESULT TraceRegister(BOOL etb, BOOL write, ULONG index, ULONG* value);
  LONG SyncMode();
  BOOL WriteSyncArm();
  BOOL WriteSyncBreak();
  void SendSyncConfig(BOOL clear);
  HRESULT AllocateSyncBreak(const char* failureText);

  // ---- memory (CortexTargIntfMemory.cpp) ----
  HRESULT MemoryFailure(BOOL write, const char* text, ULONG address, IZEBFlagArray* flags, ULONG count,
                        HRESULT inaccessible);
  HRESULT CheckAlignment(ULONG mode, ULONG count, const ULONG* addresses);

  // Aggregation state (the inner object's sixteen interfaces: TargIntfInnerInterfaces).
  CCortexTargIntfGuiItemList* m_pCommandHandler;
  platform::ComPtr<IUnknown> m_pInner;
  // The open setup property sheet, between CreateSetupDlg and RunSetupDlg.
  std::unique_ptr<CSetupDlg> m_pSetupSheet;

  CZEBDiagHelper m_diag;

  BOOL m_bShowHiddenPages = FALSE;
  platform::ComPtr<IZEBDebugServer> m_pSymbolService;
  platform::ComPtr<IUnknown> m_pMaster;
  DWORD* m_pArmContext = nullptr;
  platform::ComPtr<ZEBCompSetupImpl<CSetup>> m_pSetup;
  platform::ComPtr<ZEBCompInfoImpl<CInfo>> m_pInfo;
  DWORD m_dwPortKind = 0;
  std::unique_ptr<CArmjtagPort> m_pPort;
  CortexCoreKind m_coreKind;
  // The trigger setup and the hardware debug configuration of the core (none for other cores).
  std::unique_ptr<CCortexTriggerResources> m_pTriggers;
  BOOL m_bTriggerSymbolsUnresolved = FALSE;
  DWORD m_dwResourceNameCounters[4] = {};
  std::unique_ptr<CCortexContextPort> m_pContextPort;
  std::map<std::string, CortexExtensionRegister> m_extensionRegisters;
  CCortexTargIntfGuiItemList m_guiItemList;
  CSetup m_workingSetup;
  BOOL m_bMmuInfoValid = FALSE;
  std::string m_strLastConnectText;
  // Multi-core synchronisation: kind, go pending, break pending, active.
  DWORD m_dwSyncKind = 0;
  BOOL m_bSyncGoPending = FALSE;
  BOOL m_bSyncBreakPending = FALSE;
  BOOL m_bSyncActive = FALSE;
  platform::ComPtr<IUnknown> m_pSyncGroup;
  BOOL m_bSetHwBreakpointsByDefault = FALSE;
  // Trace capability bits declared (the generic object keeps no word for them).
  ULONG m_dwTraceCaps = 0;
  // The core description and its controller while InitComponent reads the database.
  CZEBCoreInfoWrapper* m_pCoreEntry = nullptr;
  CZEBMcuInfoWrapper* m_pMcuEntry = nullptr;
};
