// CoZEBTargIntf, the generic target interface "KRV.TargIntf.4.5": the object every family
// target interface creates as its aggregated inner object (interfaces/ZEBTargIntfFamily.h).
// It carries the component frame, binds itself to the family's interfaces at Init, keeps the
// connection and run state, traces the public operations, fires the events, writes the
// connection-failed report, and serves the family through ITargIntfBase.
//
// Interfaces whose services come later answer E_NOTIMPL (or only QueryInterface) until then.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "components/targintf/FrameMessages.h"
#include "components/targintf/TargIntfArch.h"
#include "components/targintf/brp/Arm7CtxObject.h"
#include "components/targintf/brp/EtpuBrpTable.h"
#include "components/targintf/brp/GTMBrpTable.h"
#include "components/targintf/brp/OstrelxCtxObject.h"
#include "components/targintf/brp/PpcBrpTable.h"
#include "components/targintf/brp/SuperHBrpTable.h"
#include "components/targintf/brp/ZEBBrpTable.h"
#include "components/targintf/brp/ZrCoreBrpTable.h"
#include "components/targintf/brp/ZrPVXBrpTable.h"
#include "components/targintf/memmap/MemMapHandler.h"
#include "components/targintf/monext/MonExt.h"
#include "components/targintf/streams/AddressResolutionCache.h"
#include "components/targintf/streams/TargIntfUserStream.h"
#include "components/targintf/streams/TargetExprHolder.h"
#include "components/targintf/streams/UserStreamHandler.h"
#include "components/targintf/timing/SyncSigSetup.h"
#include "components/targintf/timing/TimeMeasurement.h"
#include "components/targintf/wrappers/CommDevWrapper.h"
#include "components/targintf/wrappers/TargetManagerWrappers.h"
#include "components/targintf/zanclient/ZanSetup.h"
#include "framework/base/profile/IniProfile.h"
#include "framework/base/storage/ZEBStorageWrapper.h"
#include "framework/base/wrappers/ZEBTargetInfoWrappers.h"
#include "framework/header/SetupItem.h"
#include "framework/header/ZEBCompSetupImpl.h"
#include "framework/header/ZEBComponentImpl.h"
#include "framework/header/ZebCfgProfileClient.h"
#include "interfaces/ZEBExpressionTrace.h"
#include "interfaces/ZEBSyncSig.h"
#include "interfaces/ZEBTargIntfFamily.h"
#include "interfaces/ZEBTimeMeasurement.h"

// The statistics of the target interface, its status information object.
class CStatInfo : public CSetupItemCollection {
 public:
  CStatInfo();
  ~CStatInfo() override { RemoveAll(); }

  CSetupItem_int m_lastRunningTime;    // "LastRunningTime"
  CSetupItem_int m_checkUserAppCount;  // "CheckUserAppCount"
  CSetupItem_int m_lastAccessTime;     // "LastAccessTime"
};

// Time for the connect retries: tick count and sleep. Tests drive their own.
struct CTargIntfClock {
  std::function<DWORD()> ticks;
  std::function<void(DWORD)> sleep;
};
// The clock every target interface of the process uses; null restores the system clock.
void SetTargIntfClock(const CTargIntfClock* clock);

// An interface the object offers through one of its parts.
#define KRV_TARGINTF_PART(I, part) \
  if (krvMap.Offer(::platform::IidOf<I>(), static_cast<I*>(&part))) return S_OK;

class CoZEBTargIntf : public ZEBComponentImpl<IZEBOstrelxTargIntf>,
                      public IServiceProvider,
                      public IOleCommandTarget,
                      public IBaseCompInit,
                      public ITargIntfBase,
                      public IZEBManagedTargIntf,
                      public ITargIntfAsyncHelper,
                      public IZEBProgExecTime,
                      public IZEBTargIntfConnFailedReport,
                      public IZEBTargIntfPreSelCommDev,
                      public IZEBTargIntfResConnProb,
                      public _IZEBLogSinkEvents,
                      public ITargIntfSyncSigSetup,
                      public IZEBSyncSigSetupDlg,
                      public IZEBExpressionTrace,
                      public TargIntfUserStreamImpl<CoZEBTargIntf>,
                      public platform::DispatchImpl<DIZEBTargIntf>,
                      // Interfaces of the map whose operations come with their services.
                      public IZEBHandleMemoryFilter,
                      public IZEBHandleMemoryFilterExt,
                      public IZEBHandleMonExt2,
                      public IZEBOstrelV2RegAcc,
                      public IZEBTargIntfSetupDlg,
                      public IZEBCommDevClient,
                      public IZEBCompSetup,
                      public IRegister2,
                      public ITargIntfDbgSrvProps,
                      public TargIntfZanSetupImpl<CoZEBTargIntf>,
                      public IZEBTargIntfSyncGroupHandling {
 public:
  static constexpr const char* kVersion = "1.10.12";

  CoZEBTargIntf();
  ~CoZEBTargIntf() override;

  BEGIN_COM_MAP(CoZEBTargIntf)
    COM_INTERFACE_ENTRY(IZEBComponent)
    COM_INTERFACE_ENTRY(IZEBTargIntf)
    COM_INTERFACE_ENTRY(IZEBOstrelxTargIntf)
    KRV_TARGINTF_PART(IZEBZrCoreTargIntf, m_zrCoreClient)
    KRV_TARGINTF_PART(IZEBZrPVXTargIntf, m_zrPVXClient)
    KRV_TARGINTF_PART(IZEBGTMTargIntf, m_gtmClient)
    KRV_TARGINTF_PART(IZEBArm7TargIntf, m_arm7Client)
    KRV_TARGINTF_PART(IZEBPpcTargIntf, m_ppcClient)
    KRV_TARGINTF_PART(IZEBEtpuTargIntf, m_etpuClient)
    KRV_TARGINTF_PART(IZEBSuperHTargIntf, m_superHClient)
    COM_INTERFACE_ENTRY(IZEBHandleMemoryFilter)
    COM_INTERFACE_ENTRY(IZEBHandleMemoryFilterExt)
    COM_INTERFACE_ENTRY(IZEBHandleMonExt2)
    COM_INTERFACE_ENTRY(IZEBUserStream)
    COM_INTERFACE_ENTRY(IZEBUserStream2)
    COM_INTERFACE_ENTRY(IZEBTargetFileSystem)
    COM_INTERFACE_ENTRY(IZEBProgExecTime)
    COM_INTERFACE_ENTRY(IZEBOstrelV2RegAcc)
    KRV_TARGINTF_PART(IZEBTargIntfCommDev, m_commDevClient)
    COM_INTERFACE_ENTRY(IZEBTargIntfSetupDlg)
    COM_INTERFACE_ENTRY(IZEBCommDevClient)
    COM_INTERFACE_ENTRY(IZEBCompSetup)
    COM_INTERFACE_ENTRY(IRegister2)
    COM_INTERFACE_ENTRY(IBaseCompInit)
    COM_INTERFACE_ENTRY(ITargIntfBase)
    KRV_TARGINTF_PART(IProgExecTime, m_progExecTime)
    KRV_TARGINTF_PART(IOstrelxTargIntfBase, m_ostrelxBase)
    KRV_TARGINTF_PART(IZircelTargIntfBase, m_zircelBase)
    KRV_TARGINTF_PART(IPVXTargIntfBase, m_pvxBase)
    KRV_TARGINTF_PART(IGTMTargIntfBase, m_gtmBase)
    KRV_TARGINTF_PART(IArmTargIntfBase, m_armBase)
    KRV_TARGINTF_PART(IPpcTargIntfBase, m_ppcBase)
    KRV_TARGINTF_PART(IEtpuTargIntfBase, m_etpuBase)
    KRV_TARGINTF_PART(ISuperHTargIntfBase, m_superHBase)
    KRV_TARGINTF_PART(ITargIntfContext, m_context)
    KRV_TARGINTF_PART(ITargIntfBrpTable, m_brpTable)
    COM_INTERFACE_ENTRY(ITargIntfAsyncHelper)
    COM_INTERFACE_ENTRY(ITargIntfUserStream)
    COM_INTERFACE_ENTRY(ITargIntfDbgSrvProps)
    COM_INTERFACE_ENTRY(ITargIntfSyncSigSetup)
    COM_INTERFACE_ENTRY(ITargIntfZanSetup)
    COM_INTERFACE_ENTRY(IServiceProvider)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    COM_INTERFACE_ENTRY(IZEBExpressionTrace)
    COM_INTERFACE_ENTRY(IZEBTargIntfPreSelCommDev)
    COM_INTERFACE_ENTRY(IZEBTargIntfConnFailedReport)
    COM_INTERFACE_ENTRY(IZEBSyncSigSetupDlg)
    COM_INTERFACE_ENTRY(IZEBTargIntfResConnProb)
    COM_INTERFACE_ENTRY(_IZEBLogSinkEvents)
    COM_INTERFACE_ENTRY(IZEBManagedTargIntf)
    COM_INTERFACE_ENTRY(IZEBTargIntfSyncGroupHandling)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(DIZEBTargIntf)
  END_COM_MAP()

  HRESULT FinalConstruct();
  void FinalRelease();

  // ---- component frame hooks ----
  HRESULT OnGetVersion(IZEBVersionInfo** info, BSTR* text) override;
  HRESULT OnShowAbout(HWND) override { return E_NOTIMPL; }
  HRESULT OnInit(VARIANT setup1, VARIANT setup2, IUnknown* host) override;
  HRESULT OnInitialized() override;
  HRESULT OnCleanup() override;
  HRESULT OnRestoreSettings() override;
  HRESULT OnStoreSettings() override;
  HRESULT OnShowSetup(HWND parent) override;
  HRESULT OnShowDiagSetup(HWND) override { return E_NOTIMPL; }
  BOOL OnQueryCapability(ULONG id, ULONG* value) override;
  void OnSetErrorInfoSink(IZEBErrorInfoSink* sink) override;
  void OnSetLogLevel(ULONG level, IZEBLogSink* sink) override;

  // ---- IConnectionPointContainer: the outer object's container for points not known here ----
  HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) override;

  // ---- IServiceProvider ----
  HRESULT QueryService(REFGUID service, REFIID iid, void** object) override;

  // ---- IOleCommandTarget: no command handler in this component ----
  HRESULT QueryStatus(const GUID*, ULONG, OLECMD*, OLECMDTEXT*) override { return OLECMDERR_E_UNKNOWNGROUP; }
  HRESULT Exec(const GUID*, DWORD, DWORD, VARIANT*, VARIANT*) override { return OLECMDERR_E_UNKNOWNGROUP; }

  // ---- IBaseCompInit (SetName also serves ITargIntfBase) ----
  HRESULT CheckVersion(LONG version) override { return version == kTargIntfContractVersion ? S_OK : S_FALSE; }
  HRESULT SetName(const char* name) override;
  HRESULT SetDescription(const char* text) override;
  HRESULT SetVersion(const char* text) override;

  // ---- IZEBTargIntf / IZEBOstrelxTargIntf ----
  HRESULT GetConnectionState(BSTR* text, LONG* state) override;
  HRESULT Connect(LONG mode, ULONG* state) override;
  HRESULT Disconnect(LONG mode) override;
  HRESULT GetTargetVersion(BSTR* version) override;
  HRESULT TestConnection(ULONG* state) override;
  HRESULT ResetTarget(ULONG* state) override;
  HRESULT ExecSpecialCmd(BSTR command) override;
  // The memory primitives: forwarded to the memory map of the mode's space.
  HRESULT WriteMem(ULONG mode, ULONG address, ULONG value, ULONG mask) override;
  HRESULT ReadMem(ULONG mode, ULONG address, ULONG* value) override;
  HRESULT ModifyMem(ULONG mode, ULONG command, ULONG address, ULONG mask) override;
  HRESULT WriteMemMulti(ULONG mode, ULONG count, const ULONG* addresses, const ULONG* values,
                        IUnknown* progress) override;
  HRESULT ReadMemMulti(ULONG mode, ULONG count, const ULONG* addresses, ULONG* values,
                       IZEBFlagArray* flags) override;
  HRESULT ModifyMemMulti(ULONG mode, ULONG command, ULONG count, const ULONG* addresses, ULONG mask,
                         IUnknown* progress) override;
  HRESULT WriteBlock(ULONG mode, ULONG start, ULONG count, const BYTE* data, IUnknown* progress) override;
  HRESULT ReadBlock(ULONG mode, ULONG start, ULONG count, BYTE* data, IZEBFlagArray* flags) override;
  HRESULT FillBlock(ULONG mode, ULONG start, ULONG count, ULONG pattern) override;
  HRESULT CopyBlock(ULONG mode, ULONG source, ULONG destination, ULONG count) override;
  HRESULT CalcTargetCRC(ULONG mode, ULONG start, ULONG count, ULONG* checksum) override;
  HRESULT CalcBlockCRC(ULONG start, ULONG count, const BYTE* data, ULONG* checksum) override;
  HRESULT CalcPatternCRC(ULONG start, ULONG count, BYTE pattern, ULONG* checksum) override;
  HRESULT LoadFile(VARIANT file, ULONG a, ULONG b) override;
  HRESULT CreateBreakpoint(IZEBBrpObject** breakpoint) override;
  HRESULT CreateCodeBreakpoint(ULONG count, const ULONG* addresses, LONG hardware,
                               IZEBBrpObject** breakpoint) override;
  HRESULT CreateDataBreakpoint(ULONG address, ULONG range, LONG write, LONG read,
                               IZEBBrpObject** breakpoint) override;
  HRESULT GetFirstBreakpoint(IZEBBrpObject** breakpoint) override;
  HRESULT GetNextBreakpoint(IZEBBrpObject** breakpoint) override;
  HRESULT FindBreakpointByAddress(ULONG address, IZEBBrpObject** breakpoint) override;
  HRESULT FindBreakpointByName(BSTR name, IZEBBrpObject** breakpoint) override;
  HRESULT GetHitBreakpoint(IZEBBrpObject** breakpoint) override;
  HRESULT GetFailedBreakpoint(IZEBBrpObject** breakpoint) override;
  HRESULT GetBreakpointCount(LONG* count) override;
  HRESULT RemoveBreakpoint(IZEBBrpObject* breakpoint) override;
  HRESULT RemoveAllBreakpoints() override;
  HRESULT GetTargetState(BSTR* text, ULONG* state) override;
  HRESULT GetUserAppPC(ULONG* address) override;
  HRESULT StartUserApp(ULONG address, LONG userBreakpoints, ULONG* state) override;
  HRESULT BreakUserApp(ULONG* state) override;
  HRESULT CheckUserApp(ULONG* state) override;
  HRESULT SingleStep(ULONG address, ULONG* state) override;
  HRESULT UpdateBreakpoints(LONG userBreakpoints) override;
  HRESULT Reserved41() override { return E_NOTIMPL; }
  HRESULT GetOstrelxContext(IUnknown** context) override;
  HRESULT GetTrapCode(ULONG* code) override;
  HRESULT SetOstrelxRecord(ULONG count, const USHORT* words) override;
  HRESULT GetClassQuery1(ULONG a, ULONG b, ULONG* value) override;
  HRESULT GetClassQuery2(ULONG a, ULONG* value) override;
  HRESULT ClassCall3(void* data) override;
  HRESULT GetOstrelxConnection(ULONG* connection) override;
  HRESULT Reserved49() override { return E_NOTIMPL; }

  // ---- IZEBHandleMonExt2 ----
  HRESULT LoadMonExt(VARIANT file, ULONG reserved1, ULONG reserved2) override;
  HRESULT CheckMonExt(ULONG value) override;
  HRESULT ExecMonExt(ULONG start, ULONG bytes, void* params, ULONG timeout, ULONG flags) override;
  HRESULT GetMonExtResult(ULONG bytes, void* buffer, ULONG timeout, ULONG* count) override;
  HRESULT SetMonExtClient(IZEBMonExtClient* client) override;
  HRESULT ReleaseMonExtClient() override;
  HRESULT MonExtCommand(ULONG value) override;
  HRESULT MonExtCommandEnd() override;

  // ---- IRegister2, IZEBOstrelV2RegAcc ----
  HRESULT GetRegister(LPCOLESTR name, VARIANT* value) override;
  HRESULT SetRegister(LPCOLESTR name, VARIANT value) override;
  HRESULT GetRegBank(LONG* bank) override;
  HRESULT ReadRegBank(LONG bank, USHORT* words) override;
  HRESULT WriteRegBank(LONG bank, const USHORT* words) override;

  // ---- IZEBCompSetup ----
  HRESULT Load(IUnknown* storage) override;
  HRESULT Save(IUnknown* storage, LONG* flag) override;
  HRESULT LoadDefaults(IUnknown* storage) override;
  HRESULT QuerySetup(IUnknown* storage, LONG value, LONG* result) override;
  HRESULT GetSetupValue(BSTR name, VARIANT* value) override;
  HRESULT SetSetupValue(BSTR name, LONG a, LONG b, LONG c, LONG d) override;

  // ---- IZEBManagedTargIntf ----
  HRESULT Connect(LONG option) override;
  HRESULT Disconnect() override;
  HRESULT ResetTarget() override;
  HRESULT TestConnection() override;
  HRESULT CheckUserApp() override;
  HRESULT WasReset() override { return m_bResetDone ? S_OK : S_FALSE; }
  HRESULT ConnectFailed() override { return m_bConnectFailed ? S_OK : S_FALSE; }
  HRESULT ClearConnectFailed() override {
    m_bConnectFailed = FALSE;
    return S_OK;
  }

  // ---- ITargIntfBase ----
  HRESULT GetCoreInfo(IZEBCoreInfo** info) override;
  HRESULT GetMcuInfo(IZEBMcuInfo** info) override;
  HRESULT GetWorkspaceStorageWrapper(CZEBLegacyStorageWrapper** wrapper) override;
  HRESULT GetWorkspaceOleStorage(IStorage** storage) override;
  HRESULT GetWorkspaceStorage(DIZEBStorage** storage) override;
  HRESULT GetTargetProfile(DIZEBStorage** storage) override;
  HRESULT QueryDebugServer(IUnknown** server) override;
  HRESULT GetDebugServer(IZEBDebugServer** server) override;
  HRESULT NotifyDebugServer() override;
  HRESULT BeginTargetAccess() override;
  HRESULT EndTargetAccess() override;
  HRESULT BeginTargetCommand() override;
  HRESULT EndTargetCommand() override;
  HRESULT SetConnectState(LONG state) override {
    m_nConnectState = state;
    return S_OK;
  }
  HRESULT ResolveAddress(const char* text, ULONG* address) override;
  HRESULT GetFixedValue(LONG* value) override;
  HRESULT Lock() override;
  HRESULT Unlock() override;
  HRESULT SetConnectOptions(ULONG options) override { return Store(m_dwConnectOptions, options); }
  HRESULT AddConnectOptions(ULONG bits) override { return Store(m_dwConnectOptions, m_dwConnectOptions | bits); }
  HRESULT RemoveConnectOptions(ULONG bits) override { return Store(m_dwConnectOptions, m_dwConnectOptions & ~bits); }
  // The settings of the default memory map (the handler's own while it has no map).
  HRESULT SetMemMapOptions(ULONG options) override;
  HRESULT SetMemMapOptionBits(ULONG bits) override;
  HRESULT ClearMemMapOptionBits(ULONG bits) override;
  HRESULT SetMemMapDefaultMode(ULONG mode) override;
  HRESULT GetMemMapDefaultMode(ULONG* mode) override;
  HRESULT SetMemMapCap265Value(ULONG value) override;
  HRESULT GetMemMapCap265Value(ULONG* value) override;
  HRESULT SetCapabilities1(ULONG value) override { return Store(m_dwCapabilities1, value); }
  HRESULT AddCapabilities1(ULONG bits) override { return Store(m_dwCapabilities1, m_dwCapabilities1 | bits); }
  HRESULT RemoveCapabilities1(ULONG bits) override { return Store(m_dwCapabilities1, m_dwCapabilities1 & ~bits); }
  HRESULT SetCapabilities2(ULONG value) override { return Store(m_dwCapabilities2, value); }
  HRESULT AddCapabilities2(ULONG bits) override { return Store(m_dwCapabilities2, m_dwCapabilities2 | bits); }
  HRESULT RemoveCapabilities2(ULONG bits) override { return Store(m_dwCapabilities2, m_dwCapabilities2 & ~bits); }
  HRESULT SetOptionWord(ULONG value) override { return Store(m_dwOptionWord, value); }
  HRESULT SetConnectionType(ULONG value) override { return Store(m_dwConnectionType, value); }
  HRESULT ClearFeatures() override { return Store(m_dwFeatures, 0); }
  HRESULT AddFeatures(ULONG bits) override { return Store(m_dwFeatures, m_dwFeatures | bits); }
  HRESULT RemoveFeatures(ULONG bits) override { return Store(m_dwFeatures, m_dwFeatures & ~bits); }
  HRESULT SetFeatures(ULONG value) override { return Store(m_dwFeatures, value); }
  HRESULT HasFeatures(ULONG bits) override { return (m_dwFeatures & bits) == bits ? S_OK : S_FALSE; }
  HRESULT SetTargetVersion(const char* text) override;
  HRESULT SetRunState(LONG state) override {
    m_nRunState = state;
    return S_OK;
  }
  HRESULT GetRunState(LONG* state) override;
  HRESULT GetRunStateLow(LONG* state) override;
  HRESULT RequestConnectionCheck() override { return Store(m_bCheckRequested, TRUE); }
  HRESULT ReportConnectionLost() override { return Store(m_bLostReported, TRUE); }
  HRESULT IsConnectionLost() override { return m_bConnectionLost ? S_OK : S_FALSE; }
  HRESULT CheckConnection(BOOL force, BOOL report) override;
  HRESULT IsHalted() override { return (m_nRunState & 0xFF) == 1 ? S_OK : S_FALSE; }
  HRESULT IsRunning() override { return (m_nRunState & 0xFF) == 2 ? S_OK : S_FALSE; }
  HRESULT IsDisconnected() override { return m_nConnectState == 0 ? S_OK : S_FALSE; }
  HRESULT IsMemRangeWritable(ULONG start, ULONG size) override;
  HRESULT IsMemAccessAligned(ULONG address, ULONG width) override;
  HRESULT CreateCommDev(const char* progId, IZEBCommDev** device) override;
  HRESULT ReleaseCommDev() override;
  HRESULT GetCommDev(IZEBCommDev** device) override;
  HRESULT GetCommDevDeviceName(LONG index, LONG kind, BSTR* name) override;
  HRESULT FireProgress(LONG a, LONG b) override;
  HRESULT BeginDebugServerBracket() override;
  HRESULT EndDebugServerBracket() override;
  HRESULT ResolveSymbolicValue(const char* text, ULONG* value, LONG* second) override;
  HRESULT GetCore(IDispatch** core) override;
  HRESULT GetMemMapHandler(IUnknown** handler) override;
  HRESULT AttachCommDevByName(const char* name, IZEBCommDev** device) override;
  HRESULT AttachCommDevByProtocol(ULONG low, ULONG high, IZEBCommDev** device) override;
  HRESULT GetCommDevManager(IDispatch** manager) override;
  HRESULT GetCoreInfoDisp(IDispatch** info) override;
  HRESULT GetMcuInfoDisp(IDispatch** info) override;
  HRESULT CallCommDevManager(ULONG a, ULONG b, LONG c) override;
  HRESULT SetConnectionFailureClass(LONG value) override { return Store(m_nFailureClass, value); }
  HRESULT SetCapability313(LONG value) override { return Store(m_nCapability313, value); }
  HRESULT AttachMasterCommDev(const char* coreName, IZEBCommDev** device) override;
  HRESULT GetMasterTargIntf(IUnknown** targIntf) override;
  HRESULT SetAuxText(const char* text) override;
  HRESULT GetControllerInfo(IUnknown** info) override;
  HRESULT SetCapability316(LONG value) override { return Store(m_nCapability316, value); }

  // ---- IZEBHandleMemoryFilter: the default memory map's (index 0) ----
  HRESULT InstallFilter(ULONG level, ULONG count, const tagZEBMemRange* ranges, ULONG rights, ULONG mode,
                        IZEBMemoryAccessFilter* filter, ULONG* id) override {
    return InstallFilter(0, level, count, ranges, rights, mode, filter, id);
  }
  HRESULT RemoveFilter(ULONG id) override { return RemoveFilter(0, id); }
  HRESULT WriteMemDirect(ULONG mode, ULONG address, ULONG value, ULONG mask) override {
    return WriteMemDirect(0, mode, address, value, mask);
  }
  HRESULT ReadMemDirect(ULONG mode, ULONG address, ULONG* value) override { return ReadMemDirect(0, mode, address, value); }
  HRESULT WriteBlockDirect(ULONG mode, ULONG start, ULONG count, const BYTE* data) override {
    return WriteBlockDirect(0, mode, start, count, data);
  }
  HRESULT ReadBlockDirect(ULONG mode, ULONG start, ULONG count, BYTE* data) override {
    return ReadBlockDirect(0, mode, start, count, data);
  }
  HRESULT CalcCRCDirect(ULONG mode, ULONG start, ULONG count, ULONG* checksum) override {
    return CalcCRCDirect(0, mode, start, count, checksum);
  }
  HRESULT SetFilterName(ULONG id, BSTR name) override { return SetFilterName(0, id, name); }
  HRESULT GetFilterName(ULONG id, BSTR* name) override { return GetFilterName(0, id, name); }

  // ---- IZEBHandleMemoryFilterExt: any memory map by its index ----
  HRESULT InstallFilter(ULONG map, ULONG level, ULONG count, const tagZEBMemRange* ranges, ULONG rights, ULONG mode,
                        IZEBMemoryAccessFilter* filter, ULONG* id) override;
  HRESULT RemoveFilter(ULONG map, ULONG id) override;
  HRESULT WriteMemDirect(ULONG map, ULONG mode, ULONG address, ULONG value, ULONG mask) override;
  HRESULT ReadMemDirect(ULONG map, ULONG mode, ULONG address, ULONG* value) override;
  HRESULT WriteBlockDirect(ULONG map, ULONG mode, ULONG start, ULONG count, const BYTE* data) override;
  HRESULT ReadBlockDirect(ULONG map, ULONG mode, ULONG start, ULONG count, BYTE* data) override;
  HRESULT CalcCRCDirect(ULONG map, ULONG mode, ULONG start, ULONG count, ULONG* checksum) override;
  HRESULT SetFilterName(ULONG map, ULONG id, BSTR name) override;
  HRESULT GetFilterName(ULONG map, ULONG id, BSTR* name) override;

  // ---- ITargIntfDbgSrvProps ----
  HRESULT IsNewWorkspace() override;
  HRESULT PrepareSave(LONG kind) override;

  // ---- for TargIntfZanSetupImpl: the device access setup's dialog reports here ----
  CZEBDiagHelper* GetZanDiagHelper() { return &m_diag; }

  // ---- ITargIntfAsyncHelper ----
  HRESULT NotifyConnected(LONG runState) override;
  HRESULT NotifyDisconnected() override;
  HRESULT NotifyStateChanged() override;
  HRESULT NotifyHalted() override;

  // ---- IZEBProgExecTime (the clients' side): forwarded inside a target command ----
  HRESULT IsSupported(ULONG* supported) override;
  HRESULT GetFrequency(ULONG* frequency) override;
  HRESULT Enable(ULONG enable) override;
  HRESULT GetTicks(BOOL clear, ULONG* ticks) override;
  HRESULT SetTicks(ULONG ticks) override;

  // ---- IZEBTargIntfConnFailedReport, IZEBTargIntfPreSelCommDev, IZEBTargIntfResConnProb ----
  HRESULT GetReportPath(BSTR* path) override;
  HRESULT SetPreSelection(LONG value) override { return Store(m_nPreSelection, value); }
  HRESULT GetPreSelection(LONG* value) override;
  HRESULT HasConnectionProblem() override;
  HRESULT ResolveConnectionProblem(HWND parent) override;

  // ---- _IZEBLogSinkEvents ----
  HRESULT OnLogLevelChanged(LONG level) override;

  // ---- ITargIntfSyncSigSetup, IZEBSyncSigSetupDlg ----
  HRESULT SetSyncSigSupported(ULONG supported) override;
  HRESULT GetSyncSigMasks(ULONG* masks, BOOL clear) override;
  HRESULT IsSyncSigSetupAvailable() override;
  HRESULT ShowSyncSigSetup(HWND parent, BOOL* changed) override;

  // ---- IZEBTargIntfSetupDlg: the target interface setup with the no-notify and save flags ----
  HRESULT ShowSetupDlg(HWND parent, LONG noNotify, LONG save, LONG* changed) override;

  // ---- IZEBExpressionTrace: exchanges on the trace channel of the communication device ----
  HRESULT Register(DWORD param1, DWORD param2, DWORD param3, ULONG count, const tagTargetExprDescriptor* descriptors,
                   DWORD* handle, DWORD* result12, DWORD* result8) override;
  HRESULT GetNextRequest(DWORD handle, DWORD mask, ULONG capacity, LONG* found, LONG* remaining, DWORD* header,
                         DWORD* data) override;
  HRESULT ReadSamples(DWORD handle, DWORD mask, LONG maximum, LONG words, LONG* count, LONG* remaining,
                      DWORD* headers, DWORD* data) override;
  HRESULT ResetRequests(DWORD handle, DWORD mask, DWORD* result12) override;
  HRESULT ReadLatest(DWORD handle, ULONG capacity, DWORD* header, DWORD* data) override;
  HRESULT Unregister(DWORD handle) override;
  HRESULT ModifyRegistration(DWORD handle, DWORD param1, DWORD param2, DWORD param3, DWORD* result8) override;
  HRESULT GetVersion(DWORD* version) override;
  // The records fetched and not yet delivered.
  size_t GetPendingRequestCount() const { return m_pendingRequests.size(); }

  // ---- IZEBCommDevClient: the held device has news (event 5 of _IZEBTargIntfEvents) ----
  HRESULT OnCommDevEvent() override;
  // ---- IZEBTargIntfCommDev (a part: its GetCommDev differs from the automation member's) ----
  HRESULT ClientGetCommDev(IUnknown** device);
  HRESULT ClientGetCommDevValue(LONG* value);
  HRESULT ClientCommDevCall(LONG a, LONG b, bool first);
  CCommDevWrapper& CommDev() { return m_commDev; }
  BOOL IsCommDevInitialized() const { return m_bCommDevInitialized; }
  CMyCoreWrapper& Core() { return m_core; }
  // How long the primary connect, disconnect and reset wait on the core in target manager mode.
  static constexpr ULONG kMasterConnectWaitMs = 10000;
  static constexpr ULONG kSlavesDisconnectWaitMs = 500;
  static constexpr ULONG kMasterResetWaitMs = 5000;
  // A wait of the core wrapper; E_FAIL when it raised.
  HRESULT WaitOnCore(HRESULT (CZEBCoreWrapper::*wait)(ULONG), ULONG ms);

  // ---- IZEBTargIntfSyncGroupHandling ----
  HRESULT IsSyncGroupSupported() override;
  HRESULT CanSyncGo(LONG value) override;
  HRESULT CanSyncQuery(LONG value) override;
  HRESULT CanSyncBreak(LONG value) override;
  HRESULT PrepareSyncGo(LONG group, LONG kind) override;
  HRESULT ExecuteSyncGo(LONG group) override;
  HRESULT PrepareSyncBreak(LONG group) override;
  HRESULT ExecuteSyncBreak(LONG group) override;
  HRESULT UndoPrepareSync(LONG group) override;
  HRESULT SetRunCtrlGroupSyncObj(LONG group, IUnknown* object) override;

  // ---- DIZEBTargIntf ----
  HRESULT GetVersionText(BSTR* text) override;
  HRESULT GetCompSetup(IUnknown** setup) override;
  HRESULT GetCompInfo(IUnknown** info) override;
  HRESULT Connect(VARIANT option, VARIANT_BOOL* done) override;
  HRESULT Disconnect(VARIANT reserved) override;
  HRESULT IsConnected(VARIANT_BOOL* connected) override;
  HRESULT Reserved7(LONG) override;
  HRESULT ResetTarget(VARIANT_BOOL* done) override;
  HRESULT WriteMem(VARIANT address, VARIANT value, VARIANT mode, VARIANT_BOOL* done) override;
  HRESULT ReadMem(VARIANT address, VARIANT mode, VARIANT* value) override;
  HRESULT WriteArray(VARIANT address, IUnknown* array, VARIANT_BOOL* done) override;
  HRESULT ReadArray(VARIANT address, IUnknown* array, VARIANT_BOOL* done) override;
  HRESULT WriteSections(IUnknown* sectionList, LONG verify, VARIANT option, VARIANT_BOOL* done) override;
  HRESULT ReadSections(IUnknown* sectionList, VARIANT option, VARIANT_BOOL* done) override;
  HRESULT Reserved15(LONG) override;
  HRESULT GetUserAppPC(VARIANT* address) override;
  HRESULT StartUserApp(VARIANT address, VARIANT_BOOL* done) override;
  HRESULT BreakUserApp(VARIANT reserved, VARIANT_BOOL* done) override;
  HRESULT IsUserAppRunning(VARIANT_BOOL* running) override;
  HRESULT GetCommDev(IUnknown** device) override;
  HRESULT GetPravCfg(IUnknown** object) override;
  HRESULT Reserved22(IUnknown** object) override;
  HRESULT GetSuspendCfg(IUnknown** object) override;
  HRESULT GetMemMapHandler(IDispatch** handler) override;
  HRESULT GetCoreInfo(IDispatch** info) override;
  HRESULT GetName(BSTR* name) override;
  HRESULT GetUserStreamHandler(IDispatch** handler) override;
  HRESULT IsRunning(VARIANT_BOOL* running) override;
  HRESULT GetTimeMeasurement(IDispatch** object) override;
  HRESULT GetSyncSigSetup(IDispatch** object) override;
  HRESULT GetStatistics(IDispatch** object) override;
  HRESULT CanStepToAddress(VARIANT_BOOL* can) override;
  HRESULT SingleStep(VARIANT address, VARIANT_BOOL* done) override;
  HRESULT GetDebugSystem(IUnknown** object) override;

  // ---- for TargIntfUserStreamImpl ----
  CoUserStreamHandler* GetUserStreamHandler() { return m_pUserStreamHandler.Get(); }
  BOOL ResolveUserStreamSymbol(const char* text, DWORD* value);

  // ---- state, for the tests and the services of later issues ----
  LONG GetConnectState() const { return m_nConnectState; }
  LONG GetNestingCount() const { return m_nNesting; }
  LONG GetProblemKind() const { return m_nProblemKind; }
  LONG GetProblemData() const { return m_nProblemData; }
  // The statistics object (null outside Init .. Cleanup).
  ZEBCompInfoImpl<CStatInfo>* GetStatistics() { return m_pStatInfo.Get(); }
  CZEBBrpTableBase* GetBrpTable() { return m_pBrpTable.get(); }
  CoArm7CtxObject* GetArm7Context() { return m_pArm7Context.Get(); }
  CoOstrelxCtxObject* GetOstrelxContext() { return m_pOstrelxContext.Get(); }
  CoZrCoreContext* GetZrCoreContext() { return m_pZrCoreContext.Get(); }
  CoZrPVXContext* GetZrPVXContext() { return m_pZrPVXContext.Get(); }
  CoGTMContext* GetGTMContext() { return m_pGTMContext.Get(); }
  CoPpcCtxObject* GetPpcContext() { return m_pPpcContext.Get(); }
  CoEtpuCtxObject* GetEtpuContext() { return m_pEtpuContext.Get(); }
  CoSuperHCtxObject* GetSuperHContext() { return m_pSuperHContext.Get(); }
  COstrelxBasePart& OstrelxBase() { return m_ostrelxBase; }
  CZircelBasePart& ZircelBase() { return m_zircelBase; }
  CZEBMonExt& MonExtImage() { return m_monExt; }
  IZEBMonExtClient* GetMonExtClient() { return m_pMonExtClient.Get(); }
  CZebPatternSink& PatternSink() { return m_patternSink; }
  // The target interface setup (IZEBTargIntfSetupDlg): S_OK when the settings were applied.
  HRESULT ShowTargetSetup(HWND parent, LONG noNotify, LONG save);
  CoTimeMeasurement* GetTimeMeasurement() { return m_pTimeMeasurement.Get(); }
  // The memory map handler (null outside Init .. Cleanup).
  CoMemMapHandler* GetMemMapHandlerObject() { return m_pMemMapHandler.Get(); }
  CoSyncSigSetup* GetSyncSigSetup() { return m_pSyncSigSetup.Get(); }
  const std::string& GetControllerName() const { return m_strControllerName; }
  const std::string& GetCoreName() const { return m_strCoreName; }
  const std::string& GetFamilySection() const { return m_strFamilySection; }
  BOOL IsSaveAlways() const { return m_bSaveAlways; }
  BOOL HasIniProfile() const { return m_pIniProfile != nullptr; }
  CZEBStorageWrapper& TargetProfile() { return m_targetProfile; }

  // The state text of a run state word ("halted by user breakpoint", ...).
  static std::string StateText(LONG state);
  // The init command keywords: "DISWDT" 256, "EINIT" 257, "SRST" 258, "SET" 1, else 0.
  static ULONG InitCommandKeyword(const char* word);
  // The connection-failed report (connectFailed: 1 after a failed connect, 0 for a lost
  // connection); TRUE when it was written.
  BOOL CreateConnFailedReport(int connectFailed);
  // After a failed connect: the first record of the error-info sink that describes a
  // connection problem gives its kind (1 or 2) and data, unless a problem is known already.
  void ScanConnectionProblem();

 private:
  friend class COstrelxBasePart;
  friend class CZircelBasePart;
  friend class CArmBasePart;
  friend class CContextPart;
  friend class CBrpTablePart;
  friend class CZrCoreClientPart;
  friend class CZrPVXClientPart;
  friend class CArm7ClientPart;
  friend HRESULT ClientContextCall(CoZEBTargIntf& owner, IUnknown** context, REFIID iid,
                                   IUnknown* (*get)(CoZEBTargIntf&));
  friend IUnknown* TargIntfPartOwner(CoZEBTargIntf& owner);

  template <class W, class V>
  static HRESULT Store(W& field, V value) {
    field = value;
    return S_OK;
  }
  template <class F>
  HRESULT MeasureCommand(F&& op);

  // IProgExecTime, the family's side of the time measurement: its members share names with
  // IZEBProgExecTime, so it is a part of the object with the object's identity.
  class CProgExecTime : public IProgExecTime {
   public:
    explicit CProgExecTime(CoZEBTargIntf& owner) : m_owner(owner) {}
    HRESULT QueryInterface(REFIID iid, void** object) override {
      return m_owner.GetControllingUnknown()->QueryInterface(iid, object);
    }
    ULONG AddRef() override { return m_owner.GetControllingUnknown()->AddRef(); }
    ULONG Release() override { return m_owner.GetControllingUnknown()->Release(); }
    HRESULT SetSupported(ULONG value) override { return Set(&CoTimeMeasurement::m_dwSupported, value); }
    HRESULT IsSupported() override { return Test(&CoTimeMeasurement::m_dwSupported); }
    HRESULT SetEnabled(ULONG value) override { return Set(&CoTimeMeasurement::m_dwEnabled, value); }
    HRESULT IsEnabled() override { return Test(&CoTimeMeasurement::m_dwEnabled); }
    HRESULT SetTicks(ULONG value) override;
    HRESULT GetTicks(ULONG* value) override { return Get(&CoTimeMeasurement::m_dwTicks, value); }
    HRESULT SetFrequency(ULONG value) override { return Set(&CoTimeMeasurement::m_dwFrequency, value); }
    HRESULT GetFrequency(ULONG* value) override { return Get(&CoTimeMeasurement::m_dwFrequency, value); }
    HRESULT AddTicks(ULONG value) override;
    HRESULT SetValid(ULONG value) override { return Set(&CoTimeMeasurement::m_dwValid, value); }
    HRESULT SetRangeTicks(ULONG value) override { return Set(&CoTimeMeasurement::m_dwRangeTicks, value); }

   private:
    using Field = std::atomic<ULONG> CoTimeMeasurement::*;
    HRESULT Set(Field field, ULONG value) {
      if (CoTimeMeasurement* t = m_owner.m_pTimeMeasurement.Get()) t->*field = value;
      return S_OK;
    }
    HRESULT Get(Field field, ULONG* value) {
      if (CoTimeMeasurement* t = m_owner.m_pTimeMeasurement.Get(); t && value) *value = t->*field;
      return S_OK;
    }
    HRESULT Test(Field field) {
      CoTimeMeasurement* t = m_owner.m_pTimeMeasurement.Get();
      return t && (t->*field) != 0 ? S_OK : S_FALSE;
    }
    CoZEBTargIntf& m_owner;
  };
  CProgExecTime m_progExecTime{*this};

  // The per-architecture parts.
  COstrelxBasePart m_ostrelxBase{*this};
  CZircelBasePart m_zircelBase{*this};
  CPVXBasePart m_pvxBase{*this};
  CGTMBasePart m_gtmBase{*this};
  CArmBasePart m_armBase{*this};
  CImageBasePart<IPpcTargIntfBase, CoPpcCtxObject> m_ppcBase{*this};
  CImageBasePart<IEtpuTargIntfBase, CoEtpuCtxObject> m_etpuBase{*this};
  CImageBasePart<ISuperHTargIntfBase, CoSuperHCtxObject> m_superHBase{*this};
  CContextPart m_context{*this};
  CBrpTablePart m_brpTable{*this};
  CZrCoreClientPart m_zrCoreClient{*this};
  CZrPVXClientPart m_zrPVXClient{*this};
  CGTMClientPart m_gtmClient{*this};
  CArm7ClientPart m_arm7Client{*this};
  CPpcClientPart m_ppcClient{*this};
  CEtpuClientPart m_etpuClient{*this};
  CSuperHClientPart m_superHClient{*this};

  // The debug server's target-pattern events, handed to the family's ITargIntfDownloadEvents.
  class CMyPatternSink : public CZebPatternSink {
   public:
    explicit CMyPatternSink(CoZEBTargIntf& owner) : m_owner(owner) {}
   protected:
    void OnPatternEnd(UINT pattern, UINT reason) override;
    void OnPatternStart(UINT pattern) override;
    HRESULT OnPatternQuery(UINT, UINT, UINT) override { return S_OK; }
    void OnPatternLevel(int, BYTE) override {}
   private:
    CoZEBTargIntf& m_owner;
  };
  CMyPatternSink m_patternSink{*this};

  // IZEBTargIntfCommDev, a part with the object's identity.
  class CCommDevClientPart : public IZEBTargIntfCommDev {
   public:
    explicit CCommDevClientPart(CoZEBTargIntf& owner) : m_owner(owner) {}
    HRESULT QueryInterface(REFIID iid, void** object) override {
      return m_owner.GetControllingUnknown()->QueryInterface(iid, object);
    }
    ULONG AddRef() override { return m_owner.GetControllingUnknown()->AddRef(); }
    ULONG Release() override { return m_owner.GetControllingUnknown()->Release(); }
    HRESULT GetCommDev(IUnknown** device) override { return m_owner.ClientGetCommDev(device); }
    HRESULT GetCommDevValue(LONG* value) override { return m_owner.ClientGetCommDevValue(value); }
    HRESULT CommDevCall1(LONG a, LONG b) override { return m_owner.ClientCommDevCall(a, b, true); }
    HRESULT CommDevCall2(LONG a) override { return m_owner.ClientCommDevCall(a, 0, false); }

   private:
    CoZEBTargIntf& m_owner;
  };
  CCommDevClientPart m_commDevClient{*this};

  // The communication device.
  void AttachCommDev(IUnknown* device);
  HRESULT RecordCommDevError(UINT id, const char* argument);
  platform::ComPtr<ITargIntfCommDev> FamilyCommDev();
  // Target manager mode: the core's objects (binding); the host the core gives.
  IUnknown* BindTargetManager(IUnknown* host, std::string& family, platform::ComPtr<IUnknown>& coreHost);

  // The expression trace.
  struct CTraceChannel {
    LONG channel = -1;
    ULONG info[3] = {0, 0, 0};
  };
  // The preconditions: capability bit 9 and a trace channel; E_FAIL when one is missing.
  HRESULT TraceChannel(CTraceChannel& channel);
  // One exchange: S_OK with the reply; the status otherwise (stored as the last channel result).
  HRESULT TraceExchange(const CTraceChannel& channel, ULONG code, const std::vector<DWORD>& params,
                        const BYTE* data, ULONG dataBytes, std::vector<BYTE>* reply, ULONG capacity);
  void ReportTraceResult();
  // Reads a request reply into records of handle; FALSE when the reply does not add up.
  static BOOL ParseRequestReply(const std::vector<BYTE>& reply, DWORD handle,
                                std::vector<std::unique_ptr<CTargetExprReqDataHolder>>& records);
  HRESULT FetchRequests(const CTraceChannel& channel, DWORD handle, DWORD mask, LONG* waiting);
  HRESULT DeliverRequest(DWORD handle, DWORD mask, ULONG capacity, LONG* found, LONG* remaining, DWORD* header,
                         DWORD* data);

  // The sync group frames.
  template <class F>
  HRESULT SyncGroupCall(bool bracket, F&& call);
  // Automation helpers.
  // The family's component setup (info: its information) object.
  HRESULT FamilyCompObject(bool info, IUnknown** object);
  template <class I>
  HRESULT ForwardFamilyObject(HRESULT without, HRESULT (I::*get)(IUnknown**), IUnknown** object);
  HRESULT QueryAuxiliary(IUnknown* object, HRESULT without, REFIID iid, IDispatch** out);
  HRESULT MapCall(VARIANT_BOOL* done, const std::function<HRESULT(DIZEBMemoryMap*)>& call);

  // Binding steps.
  HRESULT BindProfile(VARIANT setup1, VARIANT setup2, IUnknown* host);
  void QueryFamilyInterfaces(IUnknown* outer);
  HRESULT CreateArchitectureObjects(const std::string& family, const std::string& coreFamily);
  // The architectures' table (ZEBTargIntfObject.cpp): one row per controller and core family with
  // what makes its context and breakpoint table and what lets the context go.
  struct ArchitectureRow;
  static const ArchitectureRow kArchitectures[];
  template <class Context, class Table, HRESULT (*Create)(Context**), platform::ComPtr<Context> CoZEBTargIntf::*Slot>
  HRESULT MakeArchitecture(const std::string& family);
  template <class Context, platform::ComPtr<Context> CoZEBTargIntf::*Slot>
  void ReleaseArchitecture() {
    (this->*Slot) = nullptr;
  }
  void ReadSaveAlways();
  void ReleaseFamilyInterfaces();
  // The memory map handler (binding step 10), the default map with the controller's filters
  // (step 14), and their end at clean-up.
  HRESULT CreateMemMapHandler();
  HRESULT CreateDefaultMemMap();
  void ReleaseMemMapHandler();
  // The memory capability codes through the handler; without one the code is known and the
  // value left as it came.
  BOOL QueryMemMapCapability(ULONG id, ULONG* value);
  // Runs op on the handler once the init requirement is met (the call lock is not held while it
  // runs: a memory map takes its own lock before the call lock); without a handler: without.
  template <class F>
  HRESULT OnMemMapHandler(HRESULT without, F&& op);

  // The class's own steps of the connection.
  HRESULT FamilyDisconnect();
  HRESULT FamilyTestConnection();
  void SetLastAccessTime(DWORD start);
  const std::string& CurrentStateText();
  HRESULT OpenTargetBracket();
  void CloseTargetBracket();
  void AfterOperationCheck();
  // FALSE when the connection is lost (16644 recorded, report made when asked).
  BOOL LostConnectionCheck(BOOL forceTest, BOOL report);
  void RunningAfterResetNotification();
  // Tells the debug server that the target runs on its own after a reset (exceptions swallowed).
  void TellDebugServerRunningAfterReset();
  HRESULT FireTargIntfEvent(HRESULT (_IZEBTargIntfEvents::*event)());
  DWORD Ticks() const;
  void Pause(DWORD ms) const;

  // The target operations (run control, program files, registers).
  static constexpr HRESULT kStartReported = 0x40403;   // started, the state change was reported
  static constexpr HRESULT kStartCancelled = 0x40404;  // not every breakpoint could be set
  std::function<void()> RecordError(UINT id);
  std::function<void()> RecordBankError(UINT id, LONG bank);
  // The frame of a traced target operation: bracket, trace lines, the call, on failure the
  // error and the lost-connection check, "LastAccessTime", the after-operation check.
  HRESULT RunTargetOperation(const std::string& callLine, const char* name, const std::function<void()>& recordError,
                             const std::function<HRESULT()>& call,
                             const std::function<std::string()>& extras = nullptr);
  // A run command taken over by the core's sync group: cancelled set, the group's answer.
  HRESULT SyncCancellation(const char* name, ULONG* state, BOOL* cancelled);
  HRESULT RunApplication(const char* name, ULONG address, LONG userBreakpoints, ULONG* state);
  void NotifyStateChange();
  void NotifyHalt();
  void SetStatistic(CSetupItem_int CStatInfo::*item, int value);
  void ApplicationStopped();
  // Reads a program file (a string variant) into list; 16643 when it cannot be read.
  HRESULT ReadProgramFile(const VARIANT& file, SectionList::CSectionList& list);
  // Every section in list order into memory space 0.
  HRESULT WriteSections(SectionList::CSectionList& list);
  HRESULT WriteBlockToSpace0(ULONG start, ULONG count, const BYTE* data);
  template <class F>
  HRESULT MemoryPrimitive(ULONG mode, F&& op);

  // Breakpoints.
  template <class F>
  HRESULT BreakpointCall(F&& body);
  HRESULT CreateTypedBreakpoint(ULONG type, IZEBBrpObject** breakpoint,
                                const std::function<HRESULT(IZEBBrpObject*)>& fill);

  // The monitor extension.
  HRESULT FailWithConnectionCheck(HRESULT result, UINT error);
  template <class F>
  HRESULT MonExtFrame(const std::string& entry, const char* name, F&& body,
                      const std::function<std::string()>& extras = nullptr);
  HRESULT MonExtResultWait(ULONG bytes, void* buffer, ULONG timeout, ULONG* count);

  // Registers and the component setup.
  struct CRegisterDescription {
    ULONG address = 0xFFFFFFFF;
    ULONG space = 0xFFFFFFFF;
    ULONG width = 32;
    BOOL special = FALSE;
  };
  BOOL FindRegisterDescription(const std::string& name, CRegisterDescription& description);
  HRESULT RegisterAccess(LPCOLESTR name, VARIANT* value, bool write);
  HRESULT DescribedRegisterAccess(const CRegisterDescription& description, VARIANT* value, bool write);
  // body inside the call lock (refused: the stored last error); exceptions E_UNEXPECTED.
  template <class F>
  HRESULT GuardedCall(BOOL needsInit, F&& body) {
    if (!EnterCallLock(needsInit)) return GetLastErrorCode();
    HRESULT hr;
    try {
      hr = body();
    } catch (...) {
      hr = Fail(E_UNEXPECTED);
    }
    LeaveCallLock();
    return hr;
  }

  // Host and target description.
  CZEBCoreInfoWrapper m_coreInfo;
  platform::ComPtr<IUnknown> m_pControllerInfo;
  std::string m_strControllerName, m_strCoreName, m_strFamilySection, m_strSelectionKey;
  CZEBStorageWrapper m_targetProfile;
  std::unique_ptr<Profile::CIniProfile> m_pIniProfile;
  // The debug server's options this object follows in the host's configuration profile,
  // connected to the host at the binding.
  CZebCfgProfileClientImpl m_cfgClients[6]{
      CZebCfgProfileClientImpl(ZEBCFG_SYSTEM_SERVICE), CZebCfgProfileClientImpl(ZEBCFG_MONITOR_CRC_CHECK),
      CZebCfgProfileClientImpl(ZEBCFG_SYSTEM_IGNOREPROGRAMFROMWSP),
      CZebCfgProfileClientImpl(ZEBCFG_MONITOR_VIRTUAL_SECTION_UPDATE),
      CZebCfgProfileClientImpl(ZEBCFG_SYSTEM_EXISTING_CODE), CZebCfgProfileClientImpl(ZEBCFG_SYSTEM_DONTSTOPP_PROGRAM)};

  // Family interfaces.
  platform::ComPtr<ITargIntfComponent> m_pComponent;
  platform::ComPtr<ITargIntfComponentExt> m_pComponentExt;
  platform::ComPtr<ITargIntfConnection> m_pConnection;
  platform::ComPtr<ITargIntfMemAccess> m_pMemAccess;
  platform::ComPtr<ITargIntfMemAccessExt> m_pMemAccessExt;
  platform::ComPtr<ITargIntfMemModify> m_pMemModify;
  platform::ComPtr<ITargIntfUserApp> m_pUserApp;
  platform::ComPtr<ITargIntfBreakpoints> m_pBreakpoints;
  platform::ComPtr<ITargIntfStateAfterReset> m_pStateAfterReset;
  platform::ComPtr<ITargIntfMonExt> m_pMonExt;
  platform::ComPtr<ITargIntfMonExtCommand> m_pMonExtCommand;
  platform::ComPtr<ITargIntfOv2RegBank> m_pOv2RegBank;
  platform::ComPtr<ITargIntfSetupValue> m_pSetupValue;
  platform::ComPtr<ITargIntfPVX> m_pPVX;
  platform::ComPtr<ITargIntfPVXCore> m_pPVXCore;
  platform::ComPtr<ITargIntfDownloadEvents> m_pDownloadEvents;
  platform::ComPtr<ITargIntfCompSetupDlg> m_pCompSetupDlg;
  platform::ComPtr<ITargIntfRegAccess> m_pRegAccess;
  platform::ComPtr<ITargIntfRegAccess2> m_pRegAccess2;
  platform::ComPtr<ITargIntfRunCtrlCoreSyncHelper> m_pRunCtrlSync;
  platform::ComPtr<ITargIntfUnprotectedEvents> m_pUnprotectedEvents;
  platform::ComPtr<IOuterServiceProvider> m_pOuterServices;
  platform::ComPtr<IOuterConnectionPointContainer> m_pOuterPoints;
  // The further family interfaces the binding keeps, in its order, with the identifier each
  // answered.
  std::vector<std::pair<IID, platform::ComPtr<IUnknown>>> m_keptFamily;
  // A kept family interface; null when the family did not offer it.
  template <class I>
  I* Kept() const {
    for (const auto& [iid, p] : m_keptFamily)
      if (iid == platform::IidOf<I>()) return reinterpret_cast<I*>(p.Get());
    return nullptr;
  }

  // Per-architecture and helper objects.
  platform::ComPtr<CoArm7CtxObject> m_pArm7Context;
  platform::ComPtr<CoOstrelxCtxObject> m_pOstrelxContext;
  platform::ComPtr<CoZrCoreContext> m_pZrCoreContext;
  platform::ComPtr<CoZrPVXContext> m_pZrPVXContext;
  platform::ComPtr<CoGTMContext> m_pGTMContext;
  platform::ComPtr<CoPpcCtxObject> m_pPpcContext;
  platform::ComPtr<CoEtpuCtxObject> m_pEtpuContext;
  platform::ComPtr<CoSuperHCtxObject> m_pSuperHContext;
  // The monitor extension: the image of the last loaded file and the client.
  CZEBMonExt m_monExt;
  platform::ComPtr<IZEBMonExtClient> m_pMonExtClient;
  // When the running user application was started (for "LastRunningTime").
  DWORD m_dwRunStart = 0;
  std::unique_ptr<CZEBBrpTableBase> m_pBrpTable;
  platform::ComPtr<CoMemMapHandler> m_pMemMapHandler;
  platform::ComPtr<CoTimeMeasurement> m_pTimeMeasurement;
  platform::ComPtr<CoSyncSigSetup> m_pSyncSigSetup;
  platform::ComPtr<ZEBCompInfoImpl<CStatInfo>> m_pStatInfo;
  platform::ComPtr<CoUserStreamHandler> m_pUserStreamHandler;
  CSimpleAddressResolutionCache m_addressCache;

  // Connection and target state.
  std::atomic<LONG> m_nConnectState{0};
  std::atomic<LONG> m_nRunState{0};
  LONG m_nNesting = 0;
  LONG m_nDisconnectMode = 0;
  LONG m_nStateTextWord = -1;
  std::string m_strStateText = "unknown";
  std::string m_strTargetVersion, m_strAuxText, m_strReportPath;
  BOOL m_bResetDone = FALSE, m_bConnectFailed = FALSE, m_bRunningAfterReset = FALSE;
  BOOL m_bNoTest = FALSE;
  std::atomic<BOOL> m_bCheckRequested{FALSE}, m_bLostReported{FALSE}, m_bConnectionLost{FALSE};
  LONG m_nProblemKind = 0, m_nProblemData = 0;
  // The communication device number the pre-selection gives (-1: none).
  LONG m_nPreSelection = -1;
  LONG m_nFailureClass = 0, m_nCapability313 = 0, m_nCapability316 = 0;
  std::atomic<ULONG> m_dwConnectOptions{0}, m_dwCapabilities1{0}, m_dwCapabilities2{0}, m_dwFeatures{0};
  std::atomic<ULONG> m_dwOptionWord{0}, m_dwConnectionType{0};
  BOOL m_bSaveAlways = FALSE;

  // The communication device and the target manager's objects (target manager mode).
  CCommDevWrapper m_commDev;
  BOOL m_bCommDevPresent = FALSE, m_bCommDevInitialized = FALSE;
  CZEBCommDevManagerWrapper m_commDevManager;
  CMyCoreWrapper m_core;
  // The expression trace: the last channel result and the records fetched, oldest first.
  HRESULT m_hrTraceResult = S_OK;
  std::deque<std::unique_ptr<CTargetExprReqDataHolder>> m_pendingRequests;

  platform::EventSource<_IZEBTargIntfEvents> m_targIntfEvents{this};
  platform::EventSource<_IZEBTargIntfProgressEvents> m_progressEvents{this};
};
