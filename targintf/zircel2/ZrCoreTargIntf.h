// CoZrCoreTargIntf, the core target interface of the second generation
// ("KRV.Zr2CoreTargIntf.4.5"): the outer object of an aggregate over the generic target interface
// "KRV.TargIntf.4.5" (TargIntfBaseImpl). It answers the family interfaces of one core: component
// initialisation and exit, connect and disconnect over the core's port, memory with its retries,
// the emulation memory rules, the mirrored download and the memory access filter, the core's
// registers, reset, the setup apply and the object access interfaces; every other interface is
// the inner object's.
//
//   ComPtr<IZEBComponent> component;                       // KRV.Zr2CoreTargIntf.4.5 by ProgID
//   component->Init(coreDescription, empty, host);          // the inner object calls InitComponent
//   managed->Connect(1);                                    // ... Connect prepares the port
//   component->Cleanup();                                   // ExitComponent
//
// The members are grouped by concern in their own files:
//   ZrCoreTargIntf.cpp            creation, aggregation, services, initialisation and exit
//   ZrCoreTargIntfConnection.cpp  port, connect, disconnect, reset, setup apply, TTF
//   ZrCoreTargIntfMemory.cpp      memory, the retrying port primitives, registers
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "framework/header/ZEBCompSetupImpl.h"
#include "framework/header/ZebCfgProfileClient.h"
#include "interfaces/ZEBArmTrace.h"
#include "interfaces/ZEBDebugArbitration.h"
#include "interfaces/ZEBMonExt.h"
#include "interfaces/ZEBTargIntfArch.h"
#include "interfaces/ZEBTargIntfBrp.h"
#include "interfaces/ZEBTtfCtrl.h"
#include "interfaces/ZEBZircel.h"
#include "targintf/common/SuspendCfg.h"
#include "targintf/common/TargIntfBaseImpl.h"
#include "targintf/common/ZEBInstructionPointerTraceImpl.h"
#include "targintf/common/ZEBPllCalcWrapper.h"
#include "targintf/common/ZircelPravCfgWrapper.h"
#include "targintf/zircel2/DcacheHandler.h"
#include "targintf/zircel2/DebugSystemWrapper.h"
#include "targintf/zircel2/MemoryAccessFilter.h"
#include "targintf/zircel2/Setup.h"
#include "targintf/zircel2/SetupDlg.h"
#include "targintf/zircel2/Trace.h"
#include "targintf/zircel2/ZircelException.h"
#include "targintf/zircel2/ZircelPort.h"
#include "targintf/zircel2/ZrMemAccess.h"
#include "targintf/zircel2/ZrTargIntfGui.h"

class CZEBQueryEntryWrapper;
class CZEBMcuInfoWrapper;

KRV_DEFINE_GUID(CLSID_ZrCoreTargIntf, "6FD33617-DD39-409F-B81A-DB2D9C3E6F63");
inline constexpr const char* kZrCoreTargIntfProgId = "KRV.Zr2CoreTargIntf.4.5";
inline constexpr const char* kZrCoreTargIntfName = "Zr2CoreTargIntf";
inline constexpr const char* kZrCoreTargIntfDescription = "Zircel2-Core Target Interface";
inline constexpr const char* kZrCoreTargIntfVersion = "0.6.11";
inline constexpr const char* kZrCoreTargIntfProduct = "Zircel2 JTAG/PRAV Target Interface";
// The first generation's core object (zirctarg.so) is the same class made with ZircelGen1.
KRV_DEFINE_GUID(CLSID_ZrCoreTargIntfGen1, "C2B7E1CB-C207-4BB3-A816-5912810C9903");
inline constexpr const char* kZrCoreTargIntfGen1ProgId = "KRV.ZrCoreTargIntf.4.5";
inline constexpr const char* kZrCoreTargIntfGen1Name = "ZrCoreTargIntf";
inline constexpr const char* kZrCoreTargIntfGen1Description = "KRV Zircel-Core Target Interface";
inline constexpr const char* kZrCoreTargIntfGen1Version = "3.14.11";
inline constexpr const char* kZrCoreTargIntfGen1Product = "Zircel JTAG/PRAV Target Interface";

// Marks size bytes done in a block access's progress object (an IZEBFlagArray; null or another
// object: nothing).
void ZrAdvanceProgress(IUnknown* progress, ULONG size);

// The services the object answers through IOuterServiceProvider.
KRV_DEFINE_GUID(SID_ZrMemAccessPath0, "8B925F11-9638-46C6-B907-7B2C772A5500");
KRV_DEFINE_GUID(SID_ZrMemAccessPath1, "8998B930-DD4E-4539-AEB2-F54FFC0DDC7A");
KRV_DEFINE_GUID(SID_ZrPravCfg, "BF792255-EB71-40AB-9FA0-59C318B94F60");

class CoZrCoreTargIntf : public platform::ObjectRoot,
                         public ISupportErrorInfo,
                         public IOuterConnectionPointContainer,
                         public CoTrace,
                         public IOuterServiceProvider,
                         public ITargIntfComponent,
                         public ITargIntfComponentExt,
                         public ITargIntfConnection,
                         public ITargIntfMemAccessExt,
                         public ITargIntfUserApp,
                         public ITargIntfMonExt,
                         public ITargIntfCommDev,
                         public ITargIntfBreakpoints,
                         public ITargIntfHWCodeBreakpoints,
                         public ITargIntfDataBreakpoints,
                         public IZEBHandleDebugEvents,
                         public IZEBHandleTargetExceptions,
                         public IZEBHandlePeripheralSuspend,
                         public ICoreToPvxTargIntfBridge,
                         public IZEBTtfCtrl,
                         public IZEBDebugArbitration,
                         public IZEBTargIntfTriggerDlg,
                         public ITargIntfGetCompSetup,
                         public ITargIntfCompSetupDlg,
                         public ITargIntfRegAccess2,
                         public ITargIntfGetPravCfg,
                         public ITargIntfGetSuspendCfg,
                         public ITargIntfUnprotectedEvents,
                         public ITargIntfSyncGroupHandling,
                         public ITargIntfRunCtrlCoreSyncHelper,
                         public ITargIntfDebugSystemHandling,
                         public ITargIntfDownloadEvents,
                         public ITargIntfPreInit,
                         public ITargIntfStateAfterReset,
                         public TargIntfBaseImpl<CoZrCoreTargIntf, IZrCoreTargIntf>,
                         public ZEBInstructionPointerTraceImpl<CoZrCoreTargIntf>,
                         public CSetupDlgCore {
 public:
  DECLARE_NOT_AGGREGATABLE(CoZrCoreTargIntf)

  BEGIN_COM_MAP(CoZrCoreTargIntf)
    // The first generation offers ITargIntfMemAccess in place of the extended one and leaves the
    // interfaces it does not offer to the inner object.
    if (!krvMap.identity && m_generation == ZircelGen1) {
      const HRESULT krvGen1 = QueryFirstGeneration(krvIid, krvOut, krvAddRef);
      if (krvGen1 != S_FALSE) return krvGen1;
    }
    COM_INTERFACE_ENTRY(ITargIntfComponent)
    COM_INTERFACE_ENTRY(ITargIntfComponentExt)
    COM_INTERFACE_ENTRY(ITargIntfConnection)
    COM_INTERFACE_ENTRY(ITargIntfMemAccessExt)
    COM_INTERFACE_ENTRY(ITargIntfUserApp)
    COM_INTERFACE_ENTRY(ITargIntfMonExt)
    COM_INTERFACE_ENTRY(ITargIntfCommDev)
    COM_INTERFACE_ENTRY(ITargIntfBreakpoints)
    COM_INTERFACE_ENTRY(ITargIntfHWCodeBreakpoints)
    COM_INTERFACE_ENTRY(ITargIntfDataBreakpoints)
    COM_INTERFACE_ENTRY(IZrCoreTargIntf)
    COM_INTERFACE_ENTRY(IZrPravL2)
    COM_INTERFACE_ENTRY(IZebTraceResource)
    COM_INTERFACE_ENTRY(IOleCommandTarget)
    COM_INTERFACE_ENTRY(ISupportErrorInfo)
    COM_INTERFACE_ENTRY(IOuterConnectionPointContainer)
    COM_INTERFACE_ENTRY(IOuterServiceProvider)
    COM_INTERFACE_ENTRY(IZEBHandleDebugEvents)
    COM_INTERFACE_ENTRY(IZEBHandleTargetExceptions)
    COM_INTERFACE_ENTRY(IZEBHandlePeripheralSuspend)
    COM_INTERFACE_ENTRY(ICoreToPvxTargIntfBridge)
    COM_INTERFACE_ENTRY(IZEBTtfCtrl)
    COM_INTERFACE_ENTRY(IZEBTargIntfTriggerDlg)
    COM_INTERFACE_ENTRY(ITargIntfGetCompSetup)
    COM_INTERFACE_ENTRY(IZEBDebugArbitration)
    COM_INTERFACE_ENTRY(IZEBIPTrace)
    COM_INTERFACE_ENTRY(ITargIntfCompSetupDlg)
    COM_INTERFACE_ENTRY(ITargIntfRegAccess2)
    COM_INTERFACE_ENTRY(ITargIntfGetPravCfg)
    COM_INTERFACE_ENTRY(ITargIntfGetSuspendCfg)
    COM_INTERFACE_ENTRY(ITargIntfUnprotectedEvents)
    COM_INTERFACE_ENTRY(ITargIntfSyncGroupHandling)
    COM_INTERFACE_ENTRY(ITargIntfRunCtrlCoreSyncHelper)
    COM_INTERFACE_ENTRY(ITargIntfDebugSystemHandling)
    COM_INTERFACE_ENTRY(ITargIntfDownloadEvents)
    COM_INTERFACE_ENTRY(ITargIntfPreInit)
    COM_INTERFACE_ENTRY(ITargIntfStateAfterReset)
    COM_INTERFACE_ENTRY_AGGREGATE_BLIND(m_pInner.Get())
  END_COM_MAP()

  // The object's messages (res/Zirctarg2.rc).
  enum : UINT {
    IDS_ZRC_NO_SETUP_OBJECT = 33083,
    IDS_ZRC_NO_INFO_OBJECT = 33084,
    IDS_ZRC_NO_DEFAULT_COMMDEV = 33090,
    IDS_ZRC_CANT_CONNECT = 33792,
    IDS_ZRC_CORE_TYPE = 33802,
    IDS_ZRC_INFO_ENTRY = 33810,
    IDS_ZRC_NO_PRAV_HANDLER = 33815,
    IDS_ZRC_CONNECTION_LOST = 33817,
    IDS_ZRC_NO_BREAK_SWITCH = 33830,
    IDS_ZRC_DTAR_CFG = 33831,
    IDS_ZRC_EXCEPTION_ACTIVATE = 33805,
    IDS_ZRC_TRIGGER_PREPARE = 33806,
    IDS_ZRC_TRIGGER_DOWNLOAD = 33807,
    IDS_ZRC_SIMIO_TRANSFER = 33808,
    IDS_ZRC_START_FAILED = 33809,
    IDS_ZRC_RUN_STATE_UNKNOWN = 33921,
    IDS_ZRC_NO_TRIGGER_FOR_BRP = 33923,
    IDS_ZRC_RECONNECTED = 33924,
    IDS_ZRC_NO_TRIGGER_FOR_STEP = 33926,
    IDS_ZRC_TARGET_RUNNING = 33029,
    IDS_ZRC_REGISTER_ADDRESS = 33811,
    IDS_ZRC_CLC_REGISTERS = 33818,
    IDS_ZRC_BLOCKED_WHILE_RUNNING = 33828,
    IDS_ZRC_CONNECTION_TEXT = 101,
    IDS_ZRC_UNALIGNED = 33036,
    IDS_ZRC_WRITE_BLOCK = 33040,
    IDS_ZRC_READ_BLOCK = 33041,
  };
  // Status codes of the memory and register operations.
  static constexpr HRESULT kNotDone = 0x40400, kAccessError = 0x40402, kAlreadyRunning = 0x40403,
                            kBreakpointsNotSet = 0x40404;
  // Where a port ends up: its concrete type destroys it.
  using PortDestroyer = void (*)(CZircelPort* port);

  explicit CoZrCoreTargIntf(ZircelGeneration generation = ZircelGen2);
  ~CoZrCoreTargIntf();
  HRESULT FinalConstruct();
  void FinalRelease();

  // ---- ISupportErrorInfo, IOuterConnectionPointContainer, IOuterServiceProvider ----
  HRESULT InterfaceSupportsErrorInfo(REFIID iid) override;
  // The number of code triggers of the trigger configuration (0 when it cannot tell).
  virtual DWORD GetNumCodeTriggers();
  HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) override;
  HRESULT QueryService(REFGUID service, REFIID iid, void** object) override;

  // ---- IZrCoreTargIntf ----
  HRESULT IsAvailable() override { return m_dwReserved ? 0 : 1; }
  HRESULT Reserved4() override { return S_OK; }
  HRESULT Reserved5() override { return E_NOTIMPL; }
  HRESULT Reserved6() override { return E_NOTIMPL; }
  HRESULT Reserved7() override { return E_NOTIMPL; }

  // ---- ITargIntfComponent ----
  HRESULT Init() override;    // InitComponent
  HRESULT Detach() override;  // ExitComponent
  HRESULT SetLogLevel(ULONG level, IZEBLogSink* sink) override;
  HRESULT LogLevelChanged(ULONG level) override;
  HRESULT SetErrorInfoSink(IZEBErrorInfoSink* sink) override;
  HRESULT ShowSetup(HWND, LONG) override { return E_NOTIMPL; }
  HRESULT RestoreSettings(IUnknown* guiFrame, IUnknown* workspace) override;
  HRESULT StoreSettings(IUnknown* guiFrame, IUnknown* workspace) override;
  HRESULT QueryCapability(ULONG id, ULONG* value) override;
  HRESULT WriteReport(IUnknown* file, LONG flags) override;
  HRESULT GetVersion(IZEBVersionInfo** info, BSTR* text) override;

  // ---- ITargIntfComponentExt, ITargIntfPreInit ----
  HRESULT OnInitialized() override { return S_OK; }
  HRESULT GetProfileSection(BSTR family, BSTR* section, BSTR* key) override;

  // ---- ITargIntfConnection (ZrCoreTargIntfConnection.cpp) ----
  HRESULT Connect(LONG option) override;
  HRESULT Disconnect() override;
  HRESULT TestConnection() override;
  HRESULT ResetTarget() override;

  // ---- ITargIntfStateAfterReset, ITargIntfDownloadEvents, ITargIntfUnprotectedEvents ----
  HRESULT GetStateAfterReset() override;
  HRESULT OnPatternStart() override;
  HRESULT OnPatternStop() override;
  HRESULT OnConnected() override;
  HRESULT OnDisconnecting() override;
  HRESULT OnStateChanged() override { return S_OK; }
  HRESULT OnHalted() override { return S_OK; }

  // ---- ITargIntfMemAccessExt (ZrCoreTargIntfMemory.cpp) ----
  HRESULT WriteMem(ULONG path, ULONG mode, ULONG address, ULONG value, ULONG mask) override;
  HRESULT ReadMem(ULONG path, ULONG mode, ULONG address, ULONG* value) override;
  HRESULT WriteMemMulti(ULONG path, ULONG mode, ULONG count, const ULONG* addresses, const ULONG* values,
                        IUnknown* last) override;
  HRESULT ReadMemMulti(ULONG path, ULONG mode, ULONG count, const ULONG* addresses, ULONG* values,
                       IZEBFlagArray* last) override;
  HRESULT WriteBlock(ULONG path, ULONG mode, ULONG start, ULONG count, const BYTE* data, IUnknown* progress) override;
  HRESULT ReadBlock(ULONG path, ULONG mode, ULONG start, ULONG count, BYTE* data, IZEBFlagArray* progress) override;
  HRESULT FillBlock(ULONG, ULONG, ULONG, ULONG, ULONG) override { return E_NOTIMPL; }
  HRESULT CopyBlock(ULONG, ULONG, ULONG, ULONG, ULONG) override { return E_NOTIMPL; }
  HRESULT CalcCRC(ULONG path, ULONG mode, ULONG start, ULONG count, ULONG* checksum) override;

  // ITargIntfMemAccess of the first generation: the extended primitives without an address map,
  // every access on path 1 of the port (a part of the object, its IUnknown the object's).
  class CFirstGenMemAccess : public ITargIntfMemAccess {
   public:
    explicit CFirstGenMemAccess(CoZrCoreTargIntf& owner) : m_owner(owner) {}
    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT WriteMem(ULONG mode, ULONG address, ULONG value, ULONG mask) override;
    HRESULT ReadMem(ULONG mode, ULONG address, ULONG* value) override;
    HRESULT WriteMemMulti(ULONG mode, ULONG count, const ULONG* addresses, const ULONG* values,
                          IUnknown* progress) override;
    HRESULT ReadMemMulti(ULONG mode, ULONG count, const ULONG* addresses, ULONG* values, IZEBFlagArray* flags) override;
    HRESULT WriteBlock(ULONG mode, ULONG start, ULONG count, const BYTE* data, IUnknown* progress) override;
    HRESULT ReadBlock(ULONG mode, ULONG start, ULONG count, BYTE* data, IZEBFlagArray* flags) override;
    HRESULT FillBlock(ULONG, ULONG, ULONG, ULONG) override { return E_NOTIMPL; }
    HRESULT CopyBlock(ULONG, ULONG, ULONG, ULONG) override { return E_NOTIMPL; }
    HRESULT CalcCRC(ULONG mode, ULONG start, ULONG count, ULONG* checksum) override;

   private:
    CoZrCoreTargIntf& m_owner;
  };

  // IZrCoreTargIntf of the first generation (a part of the object, its IUnknown the object's).
  class CFirstGenOwn : public IZrCoreTargIntf1 {
   public:
    explicit CFirstGenOwn(CoZrCoreTargIntf& owner) : m_owner(owner) {}
    HRESULT QueryInterface(REFIID iid, void** object) override {
      return m_owner.GetControllingUnknown()->QueryInterface(iid, object);
    }
    ULONG AddRef() override { return m_owner.GetControllingUnknown()->AddRef(); }
    ULONG Release() override { return m_owner.GetControllingUnknown()->Release(); }
    HRESULT Reserved3() override { return S_OK; }
    HRESULT Reserved4() override { return E_NOTIMPL; }
    HRESULT Reserved5() override { return E_NOTIMPL; }
    HRESULT Reserved6() override { return E_NOTIMPL; }

   private:
    CoZrCoreTargIntf& m_owner;
  };

  // ---- ITargIntfRegAccess2 ----
  HRESULT ReadRegister(ULONG width, ULONG address, ULONG* value) override;
  HRESULT WriteRegister(ULONG width, ULONG address, ULONG value) override;

  // ---- ITargIntfUserApp (ZrCoreTargIntfRun.cpp) ----
  HRESULT Start(ULONG address, LONG userBreakpoints) override;  // StartUserApp
  HRESULT Break() override;                                     // BreakUserApp
  HRESULT Check() override;                                     // CheckUserApp
  HRESULT SingleStep(ULONG address) override;                   // StepUserApp
  HRESULT UpdateBreakpoints(LONG userBreakpoints) override;

  // ---- ITargIntfMonExt (ZrCoreTargIntfMonitor.cpp) ----
  HRESULT StartMonExt(ULONG start, ULONG bytes, void* params, ULONG flags) override;
  HRESULT GetMonExtResult(ULONG bytes, void* buffer, ULONG timeout, ULONG* count) override;

  // ---- ITargIntfBreakpoints, ITargIntfHWCodeBreakpoints, ITargIntfDataBreakpoints ----
  HRESULT CheckSwBreakpoint(ULONG address, ULONG type) override;
  HRESULT SetSwBreakpoint(ULONG address, ULONG type, ULONG* saved) override;
  HRESULT ClearSwBreakpoint(ULONG address, ULONG type, ULONG saved) override;
  HRESULT Reserved(ULONG) override { return E_NOTIMPL; }
  HRESULT CommitBreakpoints() override { return S_OK; }
  HRESULT SetHwCodeBreakpoint(ULONG address, ULONG type, ULONG* handle) override;
  HRESULT RemoveHwCodeBreakpoint(ULONG) override { return S_OK; }
  HRESULT IsHwBreakpointHit(ULONG handle) override;
  HRESULT ReservedHwCode() override { return E_NOTIMPL; }
  HRESULT SetDataBreakpoint(ULONG start, ULONG end, ULONG value, ULONG mask, ULONG type, ULONG* handle) override;
  HRESULT RemoveDataBreakpoint(ULONG) override { return S_OK; }
  HRESULT IsDataBreakpointHit(ULONG) override { return E_FAIL; }
  HRESULT ReservedData() override { return E_NOTIMPL; }

  // ---- IZEBTargIntfTriggerDlg, IZEBHandleDebugEvents ----
  HRESULT ShowTriggerDialog(HWND parent, LONG* changed) override;
  HRESULT ShowDebugEventsDialog(HWND parent) override { return ShowTriggerDialog(parent, nullptr); }

  // ---- the windows (ZrCoreTargIntfGui.cpp) ----
  // IZEBHandleTargetExceptions: the trap settings dialog over the core's trap settings, stored
  // into the workspace after OK (S_OK; S_FALSE when cancelled).
  HRESULT ShowTargetExceptionsDialog(HWND parent) override;
  // ITargIntfCompSetupDlg: the setup sheet over the working copy of the setup. Build (closing an
  // open one), run it modally (S_OK after OK, S_FALSE otherwise; E_FAIL without a sheet), apply
  // the copy (the reconnect word only ever cleared) and save the copy into a storage node.
  HRESULT PrepareSetup(HWND parent) override { return CreateSetupDlg(parent); }
  HRESULT ShowSetup(HWND) override { return RunSetupDlg(0); }
  HRESULT ApplySetup(tagTargIntfSetupApply* apply) override { return ApplySetupDlg(apply ? &apply->apply : nullptr); }
  HRESULT SaveSetup(DIZEBStorage* storage) override { return StoreSetupDlg(storage); }
  HRESULT CreateSetupDlg(HWND parent);
  HRESULT RunSetupDlg(LONG reserved);
  HRESULT ApplySetupDlg(LONG* reconnect);
  HRESULT StoreSetupDlg(IUnknown* storage);
  CSetupDlg* SetupSheet() const { return m_pSetupSheet.get(); }
  CSetup& WorkingSetup() { return m_workingSetup; }
  // The device access settings of the working setup in the generic object's dialog (help context
  // 7600); TRUE when confirmed, the answers then taken back. EditZanSetup is the setup sheet's
  // name for it.
  BOOL EditZanSettings(HWND parent);
  BOOL EditZanSetup(HWND parent) { return EditZanSettings(parent); }
  // CSetupDlgCore: what the setup sheet's creator and pages ask of the core.
  CSetup& GetSetupObject() override { return m_workingSetup; }
  CInfo& GetInfoObject() override { return *Info(); }
  BOOL GetShowHiddenPages() override { return m_bShowHiddenPages; }
  std::string GetPendingMessage() override { return std::string(); }
  IDispatch* GetCommDevManager() override { return nullptr; }
  BOOL EditZanSettings(CSetup& setup, HWND owner) override;
  // The menu commands (IOleCommandTarget, ITargIntfComponent 9 and 10) through the GUI item list.
  HRESULT QueryStatus(const GUID* group, ULONG count, OLECMD* commands, OLECMDTEXT* text) override;
  HRESULT Exec(const GUID* group, DWORD id, DWORD option, VARIANT* in, VARIANT* out) override;
  HRESULT InitGuiFrame(IUnknown* frame, IUnknown* storage);
  HRESULT StoreGuiSettings();
  CZrCoreTargIntfGuiItemList& GuiItemList() { return m_guiItemList; }

  // ---- IZEBHandlePeripheralSuspend (ZrCoreTargIntfSuspend.cpp) ----
  HRESULT ShowSuspendDialog(HWND parent) override;
  HRESULT IsSuspendSupported() override { return S_OK; }

  // ---- ITargIntfCommDev ----
  HRESULT GetCommDevSerialNumber(ULONG* value) override;
  HRESULT GetCommDev(IUnknown** device) override;
  HRESULT GetChannel(LONG* channel) override;

  // ---- IZEBTtfCtrl (ZrCoreTargIntfConnection.cpp) ----
  HRESULT SetTtfRequested(LONG on) override;
  HRESULT GetTtfActive(LONG* on) override;
  HRESULT SetTtfAddress(const char* text) override;
  HRESULT GetTtfAddress(BSTR* text) override;
  HRESULT ResolveTtfAddress(ULONG* address) override;
  HRESULT SetTtfFlags(ULONG flags) override;
  HRESULT GetTtfFlags(ULONG* flags) override;
  HRESULT GetTtfStatus(ULONG* status) override;

  // ---- IZEBDebugArbitration: the debug port shared with another tool (ZrCoreTargIntfConnection.cpp) ----
  // The setup's "EtksArbiterMode".
  HRESULT IsArbitrationNeeded(LONG* mode) override;
  // Asks the port for the debug port in this mode: S_OK granted, 1 not granted.
  HRESULT Lock(LONG mode) override;
  // S_OK while held, 1 while not.
  HRESULT GetArbitration(LONG* granted) override;

  // ---- ICoreToPvxTargIntfBridge (ZrCoreTargIntfBridge.cpp) ----
  HRESULT ConnectPvx(ULONG mode, ULONG* id, LONG* running) override;
  HRESULT DisconnectPvx() override;
  HRESULT ReadPvxContext(ULONG client, DWORD* record) override;
  HRESULT SetPvxBreakpoint(ULONG client, ULONG address, ULONG* saved) override;
  HRESULT ClearPvxBreakpoint(ULONG client, ULONG address, ULONG saved) override;
  HRESULT StartPvx(ULONG client, const DWORD* record, LONG* running) override;
  HRESULT WriteWord(ULONG client, ULONG mode, ULONG address, ULONG value, ULONG mask) override;
  HRESULT ReadWord(ULONG client, ULONG mode, ULONG address, ULONG* value) override;
  HRESULT WriteList(ULONG client, ULONG mode, ULONG count, const ULONG* addresses, const ULONG* values,
                    const ULONG* masks, ULONG last) override;
  HRESULT ReadList(ULONG client, ULONG mode, ULONG count, const ULONG* addresses, ULONG* values,
                   IUnknown* option) override;
  HRESULT WriteBlock(ULONG client, ULONG address, ULONG size, const BYTE* data, IUnknown* progress) override;
  HRESULT ReadBlock(ULONG client, ULONG address, ULONG size, BYTE* data, IUnknown* progress) override;
  HRESULT Checksum(ULONG client, ULONG address, ULONG size, ULONG* checksum) override;
  HRESULT GetSecondaryStatus(LONG* status) override;
  HRESULT CheckReadable(ULONG client, ULONG address) override;
  HRESULT GetFilterMemAcc(LONG* value) override;
  HRESULT AttachCoprocessor(IUnknown* component) override;
  HRESULT DetachCoprocessor(IUnknown* component) override;
  // A port result (0 done, 1 not done, 2 done after a retry-class event, else failed) as the
  // bridge's status.
  static HRESULT AccessResultToStatus(int result);
  // Tells the attached co-processors that asked for it of a connect (their IZrPVXTargIntf 3).
  void NotifyCoprocessors();
  // Before a disconnect: asks each attached co-processor whether it wants the next connect told
  // (its IZrPVXTargIntf 4; the first generation's co-processor disconnects there as well).
  void PollCoprocessors();
  void ReleaseCoprocessors();
  LONG GetPvxConnectCount() const { return m_nPvxConnectCount; }
  size_t GetCoprocessorCount() const { return m_coprocessors.size(); }

  // ---- ITargIntfSyncGroupHandling, ITargIntfRunCtrlCoreSyncHelper (ZrCoreTargIntfSync.cpp) ----
  HRESULT CanSyncGo(LONG reserved) override;
  HRESULT CanSyncQuery(LONG reserved) override;
  HRESULT CanSyncBreak(LONG reserved) override;
  HRESULT PrepareSyncGo(LONG group, LONG kind) override;
  HRESULT ExecuteSyncGo(LONG group) override;
  HRESULT PrepareSyncBreak(LONG group) override;
  HRESULT ExecuteSyncBreak(LONG group) override;
  HRESULT UndoPrepareSync(LONG group) override;
  HRESULT SetRunCtrlGroupSyncObj(LONG group, IUnknown* object) override;
  HRESULT GetRunCtrlSyncObject(IUnknown** object) override;
  HRESULT CheckRunCtrlSync(IUnknown* object) override;
  // The synchronous start state (for the tests): pending, mode, armed, group bit set.
  BOOL IsSyncGoPending() const { return m_bSyncGoPending; }
  LONG GetSyncMode() const { return m_lSyncMode; }
  BOOL IsSyncArmed() const { return m_bSyncArmed; }
  BOOL IsGroupBitSet() const { return m_bGroupBitSet; }

  // ---- object access ----
  HRESULT GetCompSetup(IDispatch** setup) override;
  HRESULT GetCompInfo(IDispatch** info) override;
  HRESULT GetPravCfg(IUnknown** object) override;
  HRESULT GetSuspendCfg(IUnknown** object) override;
  HRESULT GetDebugSystem(IUnknown** object) override;

  // ---- for the other parts of the object and the tests ----
  // The generation the object was made for (zirctarg2: ZircelGen2, zirctarg: ZircelGen1).
  ZircelGeneration Generation() const { return m_generation; }
  BOOL IsFirstGeneration() const { return m_generation == ZircelGen1; }
  // The hardware breakpoints of the core: 8, on the first generation's older cores 4.
  DWORD HwBreakpointCount() const;
  // The first generation's answer to an interface request: S_FALSE for the common map.
  HRESULT QueryFirstGeneration(REFIID iid, void** object, bool addRef);
  CSetup* Setup() const { return m_pSetup ? &m_pSetup->Collection() : nullptr; }
  CInfo* Info() const { return m_pInfo ? &m_pInfo->Collection() : nullptr; }
  CZircelPort* Port() const { return m_pPort; }
  const std::string& RegistrationName() const { return m_strRegistrationName; }
  CMyMemoryAccessFilter& Filter() { return m_filter; }
  // The trap vector breakpoints of the core.
  CZircelException& Exception() { return m_exception; }
  // The trigger configuration of the core.
  CZircelPravCfgWrapper& Prav() { return m_prav; }
  // Run control (ZrCoreTargIntfRun.cpp).
  BOOL StartCore(DWORD address, LONG userBreakpoints, BOOL singleStep);
  BOOL OnCoreHalted(BOOL byBreak);
  int FindFreeTriggerUnit();
  BOOL DownloadFirstGenTriggers(DWORD setMask);
  BOOL UpdatePvxSuspend();
  LONG FirstGenEventSource();
  BOOL CheckBreakpointHit(BOOL removeOnly);
  BOOL CheckTrap();
  void ReportControllerMode();
  BOOL IsRestartWhileRunning();
  BOOL CopyMasterConnOptions();
  static BOOL IsInactiveAfterResetState(DWORD pc, DWORD debugStatus);
  BOOL RefreshInactiveAfterReset();
  BOOL AutostartHsm();
  BOOL SetHsmRunControl(BOOL enter, BOOL follow, BOOL leave);
  BOOL IsBreakPending() const { return m_bBreakPending; }
  BOOL UpdateSuspendHandling();
  // The peripheral suspend configuration from the core description's "Suspend" modules, their
  // "<module>_OCS" registers resolved through the controller information (ZrCoreTargIntfSuspend.cpp).
  BOOL BuildSuspendCfg(CZEBQueryEntryWrapper& core, IUnknown* controllerInfo);
  BOOL IsSuspendEnabled() const { return m_bSuspendEnabled; }
  // The core's GTM flag: set at initialisation when the controller lists a core of the "GTM" core
  // family (HasGtmCore); the suspend configuration then skips the module "GTM".
  static BOOL HasGtmCore(CZEBMcuInfoWrapper& mcu);
  BOOL IsGtmCore() const { return m_bGtmCore; }
  void SetGtmCore(BOOL set) { m_bGtmCore = set; }
  CoSuspendCfg* SuspendCfg() const { return m_pSuspendCfg.Get(); }
  // The trap code of the last halt (113: none).
  DWORD GetLastPortStatus() const { return m_dwLastPortStatus; }
  // User streams and the monitor extension (ZrCoreTargIntfMonitor.cpp).
  BOOL SetupSimioSync(BOOL messages);
  BOOL TransferSimioToTarget();
  BOOL TransferSimioToHost();
  BOOL RestoreMonitorContext();
  // The data cache handler (created at initialisation; null before and after).
  CoDcacheHandler* DcacheHandler() const { return m_pDcacheHandler.Get(); }
  // The controller's clock calculator ("PllCalc"; empty without one) and the profile client of
  // the default hardware breakpoint entry, bound to the owner's profile at initialisation.
  CZEBPllCalcWrapper& PllCalc() { return m_pllCalc; }
  CZebCfgProfileClientImpl& ProfileClient() { return m_profileClient; }
  void SetKeepPort(BOOL keep) { m_bKeepPort = keep; }
  // Takes a port made elsewhere (tests hand in their own) as the prepared port of the setup's type.
  void AdoptPort(CZircelPort* port, PortDestroyer destroy);
  // The timer mode and words the core description gave (0: no target timer).
  DWORD GetTimerMode() const { return m_dwTimerMode; }
  DWORD GetTimerWord(int index) const { return index >= 0 && index < 4 ? m_dwTimerWords[index] : 0; }
  // The timer mode and words as the initialisation leaves them (tests hand in their own).
  void SetTimerMode(DWORD mode, const DWORD words[4]) {
    m_dwTimerMode = mode;
    for (int i = 0; i < 4; ++i) m_dwTimerWords[i] = words[i];
  }
  // The first generation's STM_CLC address as the initialisation leaves it (tests hand in their own).
  void SetStmClockControl(DWORD address) { m_dwStmClc = address; }
  // The selected timer word's divider (1, 16, 256 or 4096).
  DWORD GetTimerDivider() const { return m_dwTimerDivider; }
  // Time measurement around a run: the ticks per second of the stop's samples, and the result of
  // a run handed to the execution-time service (clockChanged: the clocks changed during the run).
  DWORD PrepareTimeMeasurement();
  // Refreshes "IntClock", "SysClock" and "StmClock" from the clock calculator; FALSE without one
  // or when it could not read the target.
  BOOL UpdateStmClock(BOOL* clockChanged);
  void FinishTimeMeasurement(BOOL clockChanged);
  // The mirror table's records (start, size, count, four destinations) and their number.
  int GetDtarCount() const { return m_nDtarCount; }
  const DWORD* GetDtarRecord(int index) const { return index >= 0 && index < 4 ? m_dtar[index] : nullptr; }
  // The ends of an open setup sheet: the object keeps its window itself.
  void CloseSetupSheet(HWND sheet);

  // ---- the retrying port primitives (ZrCoreTargIntfMemory.cpp) ----
  int PortWrite(DWORD mode, DWORD width, DWORD address, DWORD value, DWORD mask);
  int PortRead(DWORD mode, DWORD width, DWORD address, DWORD* value);
  int PortWriteList(DWORD mode, DWORD width, DWORD count, const DWORD* addresses, const DWORD* values,
                    const DWORD* masks, DWORD last);
  int PortReadList(DWORD mode, DWORD width, DWORD count, const DWORD* addresses, DWORD* values, IZEBFlagArray* last);
  int PortWriteBlock(DWORD mode, DWORD address, DWORD count, const BYTE* data, IUnknown* progress, BOOL ignore);
  int PortReadBlock(DWORD mode, DWORD address, DWORD count, BYTE* data, IZEBFlagArray* progress, BOOL ignore);
  int PortChecksum(DWORD mode, DWORD address, DWORD count, DWORD* checksum);
  BOOL PortSetSwBreakpoint(DWORD address, DWORD* saved, int* answer);
  BOOL PortClearSwBreakpoint(DWORD address, DWORD saved);
  BOOL PortSetTriggers(const DWORD* image);
  BOOL PortClearTriggers();
  // The memory access objects' block accesses (path 0 or 1).
  HRESULT MemAccess_Read(DWORD path, DWORD start, DWORD count, BYTE* buffer);
  HRESULT MemAccess_Write(DWORD path, DWORD start, DWORD count, const BYTE* buffer);
  // The cold start translation and the emulation memory rules (path and address in place).
  static void TranslateColdStartAddress(DWORD& path, DWORD& address);
  BOOL PrepareEmemWrite(DWORD& path, DWORD& address);
  BOOL IsAccessBlockedByTtf();
  // TTF active: set by the start when it armed the TTF trigger, cleared by the next start.
  void SetTtfActive(BOOL active) { m_bTtfActive = active; }
  BOOL ApplySetupChanges();
  void ConfigureTimeMeasurement();
  BOOL ReadSocBaseAddresses();
  BOOL InitEmem();
  BOOL DetectActiveHsm();
  // The mirror table from the texts "start,size[,destination]..." (FALSE at the first bad one).
  BOOL LoadDtarCfg(CZEBQueryEntryWrapper& core);
  void ClearDtarCfg();

 private:
  // ---- initialisation (ZrCoreTargIntf.cpp) ----
  HRESULT InitSteps();
  BOOL LoadTimerMode(CZEBCoreInfoWrapper& core);
  // The first generation's STM: "UseStmForPtm" of the controller entry and STM_CLC, STM_TIM0..3
  // resolved by name (timer mode 1 when all five resolve).
  BOOL LoadStmRegisters(CZEBQueryEntryWrapper& mcu);
  // The first generation's STM ticks per second for a clock divider field (0 without a clock).
  DWORD StmTicksPerSecond(DWORD field);
  // The first generation's STM samples (clock control and the selected timer) into the port.
  void SampleStm(BOOL stop);
  void FinishStmMeasurement(BOOL invalid);
  // The value of the connect handed to the generic object: with "HandleAbmHeader" the program
  // counter, else the port's halt address (-1 without one).
  void PassHaltAddress(BOOL query);
  void PassResetBreakAddress();
  void ResetTimeMeasurement();
  void ResetAccessErrorCounter();
  BOOL CreateMemAccessObjects();
  void ReleaseMemAccessObjects();

  // ---- connection (ZrCoreTargIntfConnection.cpp) ----
  BOOL PreparePort();
  // The communication-device port of port types other than 2: the master's device from the
  // setup's selection (type 1: the default device of protocol 39), another core's its master's.
  BOOL PrepareCommDevPort(DWORD type);
  void ReleasePort();
  HRESULT ConnectSequence(DWORD option);
  BOOL CheckInactiveAfterReset(BOOL running);
  int PortGetRunState(BOOL improved, BOOL* running, BOOL* unsettled, BOOL* resetDetected);
  void WriteArmRegisters();
  BOOL IsMasterCore();
  BOOL ReadDebugStatus();
  void Trace(DWORD above, int kind, const char* text);

  // ---- memory (ZrCoreTargIntfMemory.cpp) ----
  DWORD GetAccessAttempts() const;
  void CountAccessError();
  void WaitBeforeRetry() const;
  int EndRetries(int answer);
  BOOL IsZr028Guarded(DWORD address);
  int WriteBlockAligned(DWORD mode, DWORD address, DWORD count, const BYTE* data);
  void ReportAccessFailure(DWORD address);
  HRESULT CheckAligned(ULONG width, ULONG count, const ULONG* addresses);
  HRESULT Prologue();
  HRESULT LostConnection();
  void TellContext(ULONG width, ULONG address, ULONG value, ULONG mask);
  void MirrorDownload(DWORD mode, DWORD address, DWORD count, const BYTE* data);
  // The port's access path: the first generation always takes path 1.
  DWORD PortMode(DWORD path) const { return path == 1 && !IsFirstGeneration() ? 2 : 1; }

  ZircelGeneration m_generation;
  platform::ComPtr<ZEBCompSetupImpl<CSetup>> m_pSetup;
  platform::ComPtr<ZEBCompInfoImpl<CInfo>> m_pInfo;
  // The memory access objects of path 0 and path 1 (each holds a reference to this object until
  // exit detaches it) and the data cache handler.
  platform::ComPtr<CoMemAccess> m_pMemAccess[2];
  platform::ComPtr<CoDcacheHandler> m_pDcacheHandler;
  CZEBPllCalcWrapper m_pllCalc;
  CZebCfgProfileClientImpl m_profileClient{ZEBCFG_SYSTEM_DEFAULT_HW_BREAKPOINT};
  // The peripheral suspend configuration (built at initialisation when the core description lists
  // modules) and the callbacks it calls.
  class CZrSuspendHandler : public CSuspendHandler {
   public:
    explicit CZrSuspendHandler(CoZrCoreTargIntf& owner) : m_owner(owner) {}
    BOOL CanApply(CoSuspendCfg&) override;
    BOOL Apply(CoSuspendCfg&) override;

   private:
    CoZrCoreTargIntf& m_owner;
  };
  platform::ComPtr<CoSuspendCfg> m_pSuspendCfg;
  CZrSuspendHandler m_suspendHandler{*this};
  BOOL m_bSuspendEnabled = FALSE;
  BOOL m_bGtmCore = FALSE;
  CZircelPort* m_pPort = nullptr;
  PortDestroyer m_pDestroyPort = nullptr;
  DWORD m_dwPortType = 0;
  DWORD m_dwReserved = 0;
  DWORD m_dwLastPortStatus = 113;
  DWORD m_dwRegsBase = 0;
  std::string m_strRegistrationName, m_strSetupName, m_strConnectFailure;
  BOOL m_bShowHiddenPages = FALSE;
  BOOL m_bKeepPort = FALSE;
  BOOL m_bForceDisconnect = FALSE;
  BOOL m_bConnectPending = FALSE;
  BOOL m_bConnectNotifyPending = FALSE;
  BOOL m_bSecondaryStatus = FALSE;
  BOOL m_bSlaveCoresSuspended = FALSE;
  BOOL m_bBreakPending = FALSE;
  BOOL m_bNotAccessible = FALSE;
  BOOL m_bRestart = FALSE;
  BOOL m_bReconnect = FALSE;
  BOOL m_bRestoreInactive = FALSE;
  BOOL m_bStartState = FALSE;
  BOOL m_bMonitorRan = FALSE;
  BOOL m_bStarted = FALSE;
  BOOL m_bSyncGoPending = FALSE;
  BOOL m_bSyncArmed = FALSE;
  BOOL m_bGroupBitSet = FALSE;
  BOOL m_bTriggerSwitchUsed = FALSE;
  // The co-processor bridge: successful co-processor connects, the notification under way and the
  // attached co-processors (one reference each).
  LONG m_nPvxConnectCount = 0;
  BOOL m_bNotifyingCoprocessors = FALSE;
  // A co-processor is told of the first connect after its attachment, and of a later one when
  // it asked for it before the disconnect.
  struct CAttachedCoprocessor {
    platform::ComPtr<IUnknown> object;
    BOOL pending = TRUE;
  };
  std::vector<CAttachedCoprocessor> m_coprocessors;
  // The mode of the last synchronous prepare and the sync group's synchronisation object.
  LONG m_lSyncMode = 0;
  platform::ComPtr<ITargIntfRunCtrlGroupSync> m_pGroupSync;
  CZircelException m_exception;
  LONG m_nStatusWord = -1;
  CMyMemoryAccessFilter m_filter;
  CZircelPravCfgWrapper m_prav;
  CMyDebugSystemWrapper m_debugSystem;
  platform::ComPtr<IUnknown> m_pOwner;
  platform::ComPtr<IUnknown> m_pControllerInfo;
  CSetup m_workingSetup;
  // The open setup sheet, between CreateSetupDlg and RunSetupDlg.
  std::unique_ptr<CSetupDlg> m_pSetupSheet;
  CZrCoreTargIntfGuiItemList m_guiItemList;
  // The mirror table: start, size, destination count, four destinations.
  DWORD m_dtar[4][7] = {};
  int m_nDtarCount = 0;
  BOOL m_bDownloading = FALSE;
  // Time measurement: mode, TIM0..TIM3, the selected word and its divider.
  DWORD m_dwTimerMode = 0;
  DWORD m_dwTimerWords[4] = {};
  DWORD m_dwTimerWord = 0;
  DWORD m_dwTimerDivider = 1;
  // TTF: requested, active, address text, flag word, status word.
  BOOL m_bTtfRequested = FALSE;
  BOOL m_bTtfActive = FALSE;
  std::string m_strTtfAddress;
  DWORD m_dwTtfFlags = 0;
  DWORD m_dwTtfStatus = 0;
  // The first generation's retry marker (see EndRetries).
  BOOL m_bRetryMarker = FALSE;
  CFirstGenMemAccess m_firstGenMemAccess{*this};
  CFirstGenOwn m_firstGenOwn{*this};
  // The first generation's co-processor suspend while halted is switched on.
  BOOL m_bPvxSuspendActive = FALSE;
  // The first generation's halt address of the connect, and the address of STM_CLC.
  DWORD m_dwHaltAddress = 0xFFFFFFFF;
  DWORD m_dwStmClc = 0;
};
